#pragma once
// A mark of one of the tutor's kinds that the student put on a phrase of lesson or question text.
// The open lesson's marks are stored as one JSON array per lesson; an exam attempt carries its own
// inside the attempt annotations.
#include "tutor/tutor_mark.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace quirn::reading {

// In the reading namespace: the capture's context packets have a StudentMark of their own.
struct StudentMark {
    QString anchor; // block id (a lesson block or "q{id}/prompt"); trimmed, never empty
    TutorMarkKind mark = TutorMarkKind::underline;
    QString phrase; // the marked words as they stand in the block's text; never empty

    friend bool operator==(const StudentMark&, const StudentMark&) = default;

    // StudentMark(anchor, kind, "phrase")
    QString toString() const;

    nlohmann::ordered_json toJson() const;
    // None for a value that is not an object, or lacks an anchor, a phrase or a known kind. A member
    // of the wrong JSON type throws StudentMarkFormatError: it spoils the whole list being read.
    static std::optional<StudentMark> fromJson(const nlohmann::ordered_json& value);
    // Every readable mark of an array, in order; not an array gives none.
    static std::vector<StudentMark> listFromJson(const nlohmann::ordered_json& value);

    static QString encode(const std::vector<StudentMark>& marks);
    // Any parse or reading error gives an empty list.
    static std::vector<StudentMark> decode(const std::optional<QString>& text);
};

struct StudentMarkFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace quirn::reading
