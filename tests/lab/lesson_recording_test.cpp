// The recording file: written byte for byte as the golden file, read tolerantly where keys are
// missing and strictly where types are wrong, and ids that could name a path refused.
#include "lab/lesson_recording.h"
#include "support/snapshot.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace quirn::lab {
namespace {

// A fixed recording is written and compared with a golden file, then read back and compared field
// by field through equality. Small JSON texts then show where the reader fills in defaults and
// where it gives nothing, and a last table fixes which ids may name files. The sample holds one
// full step and one empty one, text outside ASCII, and a creation time one millisecond after the
// number in its id, so mixing up the two would show.
LessonRecording sample() {
    LessonRecording rec;
    rec.id = QStringLiteral("lesson_1700000012345");
    rec.topic = QStringLiteral("Derive the area of a circle — π r²");
    rec.createdAtMs = 1700000012346;
    // The byte count of 7 is given because the chunk contains a zero byte, where a plain C string
    // would end after three letters.
    rec.steps.push_back(
        {1, 2, QStringLiteral("title"), QStringLiteral("First, the title."), 1800, QByteArray("WBK\0\1\2\3", 7)});
    rec.steps.push_back({2, 2, QString(), QString(), 0, QByteArray()});
    return rec;
}

QString golden() {
    QFile file(test::sourcePath(QStringLiteral("tests/lab/fixtures/recording.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST(LessonRecording, WritesTheGoldenFileAndReadsItBack) {
    EXPECT_EQ(sample().toJsonString(), golden());
    const std::optional<LessonRecording> back = LessonRecording::tryParse(golden());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
    // The step without a chunk has no "wbc" key and reads back empty.
    EXPECT_FALSE(sample().toJson()["steps"][1].contains("wbc"));
    EXPECT_TRUE(back->steps[1].wbc.isEmpty());
}

// The expected id and time are compared for readable rows, so rows that must be refused leave them
// at their defaults.
struct ReadCase {
    const char* name;
    const char* json;
    bool readable;
    const char* id = "";
    qint64 createdAtMs = 0;
};

TEST(LessonRecording, ReadsMissingKeysAsDefaultsAndRefusesWrongTypes) {
    const ReadCase cases[] = {
        {"no keys at all", "{}", true, "unknown", 0},
        {"nulls read as missing", R"({"id":null,"topic":null,"createdAtMs":null,"steps":null})", true, "unknown", 0},
        {"a fractional time is truncated", R"({"id":"lesson_1","createdAtMs":12.9})", true, "lesson_1", 12},
        {"a wbc that is not text is ignored", R"({"id":"lesson_1","steps":[{"wbc":17}]})", true, "lesson_1", 0},
        {"a topic that is a number", R"({"id":"lesson_1","topic":5})", false},
        {"a time that is text", R"({"id":"lesson_1","createdAtMs":"5"})", false},
        {"steps that are not a list", R"({"id":"lesson_1","steps":{}})", false},
        {"a step that is not an object", R"({"id":"lesson_1","steps":[3]})", false},
        {"a wbc that is not Base64", R"({"id":"lesson_1","steps":[{"wbc":"@@@"}]})", false},
        {"not an object", R"([1,2])", false},
        {"not JSON", "{\"id\":", false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LessonRecording> rec = LessonRecording::tryParse(QString::fromUtf8(c.json));
        // A wrong outcome ends the whole test here, and the trace above names the row that caused
        // it.
        ASSERT_EQ(rec.has_value(), c.readable);
        if (!rec) continue;
        EXPECT_EQ(rec->id, QString::fromUtf8(c.id));
        EXPECT_EQ(rec->createdAtMs, c.createdAtMs);
    }
    const auto step = LessonRecording::tryParse(R"({"steps":[{"step":3.7,"total":5,"durationMs":-2.5}]})");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->steps[0].step, 3);
    EXPECT_EQ(step->steps[0].total, 5);
    // Fractions are cut towards zero, so -2.5 becomes -2, where rounding down would give -3.
    EXPECT_EQ(step->steps[0].durationMs, -2);
    EXPECT_TRUE(step->steps[0].snippet.isEmpty());
}

TEST(LessonRecording, OnlyIdsOfTheLabsOwnFormNameFiles) {
    // The whole id must match: "lesson_" in lower case, then one or more digits and nothing after
    // them. "lesson_12/../../x" starts well but fails on the rest. "unknown", the id given to a
    // recording read without one, is refused as well, so such a recording can be read but cannot
    // name a file.
    const std::pair<const char*, bool> cases[] = {
        {"lesson_1700000012345", true}, {"lesson_0", true},        {"lesson_", false}, {"../../chat_threads", false},
        {"lesson_12/../../x", false},   {"lesson_12.json", false}, {"unknown", false}, {"Lesson_12", false},
        {"lesson_-12", false},
    };
    for (const auto& [id, ok] : cases) EXPECT_EQ(isLabRecordingId(QString::fromUtf8(id)), ok) << id;
}

} // namespace
} // namespace quirn::lab
