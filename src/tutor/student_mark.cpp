/*
 * Turns student marks into JSON and back, as single objects, as arrays and as stored text. Reading
 * has two grades of failure: an entry that lacks something is skipped, while a member of the wrong
 * type throws out of the list reader, and decode turns that into an empty list.
 */
#include "tutor/student_mark.h"

#include <nlohmann/json.hpp>

namespace quirn::reading {

namespace {

using Json = nlohmann::ordered_json;

// A string member, empty when absent or null; another type is a reading error.
QString textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw StudentMarkFormatError(std::string("student mark: ") + key + " is not a string");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString StudentMark::toString() const {
    return QStringLiteral("StudentMark(%1, %2, \"%3\")").arg(anchor, tutorMarkKindName(mark), phrase);
}

Json StudentMark::toJson() const {
    Json j = Json::object();
    j["anchor"] = anchor.toStdString();
    j["mark"] = tutorMarkKindName(mark).toStdString();
    j["phrase"] = phrase.toStdString();
    return j;
}

std::optional<StudentMark> StudentMark::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const QString anchor = textMember(value, "anchor").trimmed();
    // Only the anchor is trimmed. The phrase keeps its spaces, because it has to stand as it does
    // in the block's text.
    const QString phrase = textMember(value, "phrase");
    // A missing mark reads as an empty name, which is no kind, so the entry is skipped and not
    // taken for an underline.
    const auto kind = parseTutorMarkKind(textMember(value, "mark"));
    if (anchor.isEmpty() || phrase.isEmpty() || !kind) return std::nullopt;
    return StudentMark{anchor, *kind, phrase};
}

std::vector<StudentMark> StudentMark::listFromJson(const Json& value) {
    std::vector<StudentMark> marks;
    if (!value.is_array()) return marks;
    for (const auto& entry : value)
        if (auto mark = fromJson(entry)) marks.push_back(std::move(*mark));
    return marks;
}

QString StudentMark::encode(const std::vector<StudentMark>& marks) {
    Json array = Json::array();
    for (const auto& mark : marks) array.push_back(mark.toJson());
    return QString::fromStdString(array.dump());
}

std::vector<StudentMark> StudentMark::decode(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return {};
    // With exceptions switched off, broken text comes back as a discarded value, tested next.
    const Json value = Json::parse(text->toStdString(), nullptr, false);
    if (value.is_discarded()) return {};
    try {
        return listFromJson(value);
    } catch (const StudentMarkFormatError&) {
        return {};
    }
}

} // namespace quirn::reading
