// A captured tutor lesson: every whiteboard step exactly as the tutor sent it, kept as one JSON
// file per lesson so that it can be replayed, validated and exported later without the tutor.
//
// The file is a stored format: keys in a fixed order, two-space indentation, chunks in padded
// standard Base64. Reading forgives missing keys and refuses wrong types or bad Base64 as a whole.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

namespace quirn::lab {

// A file that does not hold a lesson recording; the whole file is refused.
class RecordingFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WbStepRec {
    int step = 0;
    int total = 0;
    QString snippet;
    QString voiceover;
    int durationMs = 0;
    QByteArray wbc; // empty when the step carried no chunk

    nlohmann::ordered_json toJson() const;
    // Throws RecordingFormatError.
    static WbStepRec fromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const WbStepRec&, const WbStepRec&) = default;
};

struct LessonRecording {
    QString id;
    QString topic;
    qint64 createdAtMs = 0;
    std::vector<WbStepRec> steps;
    // Where the recording was read from (never written): deleting removes that file and no other.
    QString sourcePath;

    nlohmann::ordered_json toJson() const;
    QString toJsonString() const;
    // Throws RecordingFormatError.
    static LessonRecording fromJson(const nlohmann::ordered_json& json);
    // None when the text is not JSON, not an object or not a recording.
    static std::optional<LessonRecording> tryParse(const QString& text);
    int chunkCount() const;
    friend bool operator==(const LessonRecording& a, const LessonRecording& b) {
        return a.id == b.id && a.topic == b.topic && a.createdAtMs == b.createdAtMs && a.steps == b.steps;
    }
};

// Ids name files, so only the form this program makes is accepted: "lesson_" and decimal digits.
// An id read from a file ("../../chat_threads") would otherwise reach outside the lab's folders.
bool isLabRecordingId(const QString& id);

} // namespace quirn::lab
