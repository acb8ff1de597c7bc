/*
 * Converts lessons between their structs and JSON. Writing goes from the recording through its
 * steps; reading takes the same path back with small typed readers that supply defaults for
 * missing keys and throw on wrong types. tryParse() turns those exceptions into an empty result
 * for callers that only need to know whether a text is a recording. The id check is separate and
 * is not applied while reading.
 */
#include "lab/lesson_recording.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quirn::lab {

using nlohmann::ordered_json;

namespace {

// A null value counts as a missing key. The pointer leads into `object` and is valid only as long
// as that lives unchanged.
const ordered_json* member(const ordered_json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// The fallback stands in for a missing key only; an empty string in the file stays empty.
QString textOf(const ordered_json& object, const char* key, const QString& fallback = QString()) {
    const ordered_json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_string()) throw RecordingFormatError(std::string("\"") + key + "\" is not a string");
    return QString::fromStdString(value->get<std::string>());
}

// Any JSON number, truncated towards zero and held within the target's range.
template <typename Int> Int numberOf(const ordered_json& object, const char* key) {
    const ordered_json* value = member(object, key);
    if (!value) return 0;
    if (!value->is_number()) throw RecordingFormatError(std::string("\"") + key + "\" is not a number");
    if (value->is_number_integer()) {
        // Unsigned values are compared as unsigned, since one above the signed 64-bit range would
        // turn negative if read as int64. For an int, 3000000000 is held at 2147483647.
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            return u > std::uint64_t(std::numeric_limits<Int>::max()) ? std::numeric_limits<Int>::max() : Int(u);
        }
        const auto i = value->get<std::int64_t>();
        if (i > std::int64_t(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
        if (i < std::int64_t(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
        return Int(i);
    }
    const double d = std::trunc(value->get<double>());
    // For 64 bits the maximum rounds up to 2^63 as a double, so a value equal to it must be caught
    // as well: casting it would be undefined. 2.9 gives 2 and 1e30 gives the maximum.
    if (!(d < double(std::numeric_limits<Int>::max()))) return std::numeric_limits<Int>::max();
    if (!(d > double(std::numeric_limits<Int>::min()))) return std::numeric_limits<Int>::min();
    return Int(d);
}

} // namespace

// ordered_json keeps the order of insertion, so the order of these lines is the order of keys in
// the stored file.
ordered_json WbStepRec::toJson() const {
    ordered_json json = ordered_json::object();
    json["step"] = step;
    json["total"] = total;
    json["snippet"] = snippet.toStdString();
    json["voiceover"] = voiceover.toStdString();
    json["durationMs"] = durationMs;
    // An empty chunk is left out, and reading a step without the key gives an empty chunk again.
    if (!wbc.isEmpty()) json["wbc"] = wbc.toBase64().toStdString();
    return json;
}

WbStepRec WbStepRec::fromJson(const ordered_json& json) {
    if (!json.is_object()) throw RecordingFormatError("a step is not an object");
    WbStepRec rec;
    rec.step = numberOf<int>(json, "step");
    rec.total = numberOf<int>(json, "total");
    rec.snippet = textOf(json, "snippet");
    rec.voiceover = textOf(json, "voiceover");
    rec.durationMs = numberOf<int>(json, "durationMs");
    if (const ordered_json* wbc = member(json, "wbc"); wbc && wbc->is_string()) {
        const QByteArray text = QByteArray::fromStdString(wbc->get<std::string>());
        // By default Qt skips characters that are not Base64, and a damaged chunk would pass as a
        // shorter one.
        auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw RecordingFormatError("\"wbc\" is not valid Base64");
        rec.wbc = *decoded;
    }
    return rec;
}

// sourcePath is left out on purpose: it belongs to the place a file was read from, not to the
// lesson.
ordered_json LessonRecording::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = id.toStdString();
    json["topic"] = topic.toStdString();
    json["createdAtMs"] = createdAtMs;
    ordered_json list = ordered_json::array();
    for (const WbStepRec& step : steps) list.push_back(step.toJson());
    json["steps"] = std::move(list);
    return json;
}

QString LessonRecording::toJsonString() const {
    return QString::fromStdString(toJson().dump(2));
}

LessonRecording LessonRecording::fromJson(const ordered_json& json) {
    if (!json.is_object()) throw RecordingFormatError("a recording is not an object");
    LessonRecording rec;
    // "unknown" does not pass isLabRecordingId(), so a recording without an id has none that may
    // name a file.
    rec.id = textOf(json, "id", QStringLiteral("unknown"));
    rec.topic = textOf(json, "topic");
    rec.createdAtMs = numberOf<qint64>(json, "createdAtMs");
    if (const ordered_json* steps = member(json, "steps")) {
        if (!steps->is_array()) throw RecordingFormatError("\"steps\" is not an array");
        // One bad step throws out of the loop and the whole recording is refused. A missing list
        // gives a lesson without steps.
        for (const ordered_json& step : *steps) rec.steps.push_back(WbStepRec::fromJson(step));
    }
    return rec;
}

std::optional<LessonRecording> LessonRecording::tryParse(const QString& text) {
    const std::string utf8 = text.toStdString();
    // With exceptions switched off, a syntax error comes back as a discarded value; the catch
    // below is for what fromJson() throws.
    const ordered_json json = ordered_json::parse(utf8, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    try {
        return fromJson(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int LessonRecording::chunkCount() const {
    int n = 0;
    for (const WbStepRec& step : steps) n += step.wbc.isEmpty() ? 0 : 1;
    return n;
}

bool isLabRecordingId(const QString& id) {
    static const QLatin1String prefix("lesson_");
    // At least one digit and at most 19, as many as the largest 64-bit number has. "lesson_17"
    // passes, "lesson_" does not.
    if (!id.startsWith(prefix) || id.size() == prefix.size() || id.size() > prefix.size() + 19) return false;
    for (qsizetype i = prefix.size(); i < id.size(); ++i)
        if (id[i] < u'0' || id[i] > u'9') return false;
    return true;
}

} // namespace quirn::lab
