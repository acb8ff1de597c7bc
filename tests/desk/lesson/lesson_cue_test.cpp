// The lesson timeline: beat lengths, cue offsets, event order and the fold at a moment.
#include "desk/lesson/lesson_cue.h"
#include "lesson_beats.h"

#include <gtest/gtest.h>

namespace quirn::lesson {
namespace {

using namespace test;
// Each call below that turns beats into milliseconds is given this same voice. stateAt takes none,
// because it works on events whose times are already set.
const std::optional<QString> kVoice = QString("v1");

// Untimed text counts 333 ms a word with a floor of 1200 ms: four words give 4 * 333 = 1332, while
// three would give 999 and are raised to 1200. A positive timing in seconds replaces the word
// count and is rounded, so 2.4996 s becomes 2500 ms. The wait of 2 in the first row adds nothing
// to the beat's own length.
TEST(LessonTimeline, BeatLengths) {
    struct Row {
        const char* name;
        CadraBeat beat;
        qint64 ms;
    } rows[] = {
        {"three words, no timing", beat("b", "one two three", 2), 1200},
        {"four words", beat("b", "one two three four"), 1332},
        {"ten words", beat("b", "a b c d e f g h i j"), 3330},
        {"timing rounds", withTiming(beat("b", "x"), 2.4996), 2500},
        {"zero duration uses words", withTiming(beat("b", "a b c d e f g h i j"), 0), 3330},
        {"blank text", beat("b", "   "), 1200},
    };
    for (const auto& row : rows) EXPECT_EQ(beatDurationMs(row.beat, kVoice), row.ms) << row.name;
    // A wait of 2 puts the next beat 3200 ms later.
    const auto starts = beatStartsMs({beat("a", "one two three", 2), beat("b", "x")}, kVoice);
    // The first beat lasts 1200 ms and its wait adds 2000 ms, so the second starts at 3200.
    EXPECT_EQ(starts, (std::vector<qint64>{0, 3200}));
    EXPECT_EQ(lessonDurationMs(lessonOf({beat("a", "one two three", 2), beat("b", "x")}), kVoice), 3200 + 1200);
}

TEST(LessonTimeline, CueOffsets) {
    const QString say = "the cell wall is made of cellulose";
    // One start time in seconds for each of the seven words of the sentence; "is made" begins at
    // index 3, hence 1.5 s.
    const std::vector<double> words{0.0, 0.4, 0.9, 1.5, 1.8, 2.2, 2.6};
    const CadraBeat timed = withTiming(beat("b", say), 3.0, words);
    const CadraBeat untimed = beat("b", say);
    // Without word times the offset is the word index times 333 ms, so index 3 gives 999. A phrase
    // that is missing, or differs only in case, falls back to the start of the beat.
    struct Row {
        const char* name;
        const CadraBeat& beat;
        std::optional<QString> when;
        qint64 ms;
    } rows[] = {
        {"timed word 3", timed, QString("is made"), 1500},
        {"untimed word 3", untimed, QString("is made"), 999},
        {"phrase absent", untimed, QString("nucleus"), 0},
        {"phrase at the start", timed, QString("the cell"), 0},
        {"no phrase", timed, std::nullopt, 0},
        {"case-sensitive", untimed, QString("Is made"), 0},
    };
    for (const auto& row : rows) {
        const CadraCue c = cue("highlight", QString("a"), row.when);
        EXPECT_EQ(cueOffsetMs(row.beat, cueWordIndex(row.beat, c), kVoice), row.ms) << row.name;
    }
    // Never past the beat's length.
    const CadraBeat shortBeat = beat("b", "a b c d e f g h i j k l m n o p");
    // Word 40 would fall at 40 * 333 = 13320 ms, but the sixteen words last only 5328 ms, so the
    // offset stops there.
    EXPECT_EQ(cueOffsetMs(shortBeat, 40, kVoice), beatDurationMs(shortBeat, kVoice));
}

TEST(LessonTimeline, EventsInTimeOrderWithCreationOrderOnTies) {
    const CadraLesson lesson = lessonOf({
        beat("b1", "one two three four", 0,
             {cue("highlight", QString("a1")), cue("wiggle", QString("a9")),
              cue("point", QString("a2"), QString("three"))},
             QString("f1")),
        beat("b2", "five six", 1, {cue("clear", std::nullopt)}),
    });
    // The wiggle cue yields no event, and b2, which has no focus, yields no focus event. "three"
    // is word 2 of b1, so its point lands at 666 ms; the clear lands at 1332, where b2 starts.
    const auto events = buildTimeline(lesson, kVoice);
    QStringList shown;
    for (const auto& e : events) shown << e.toString();
    EXPECT_EQ(shown,
              (QStringList{"LessonEvent(0, focus, f1, b1, s=null)", "LessonEvent(0, highlight, a1, b1, s=null)",
                           "LessonEvent(666, point, a2, b1, s=null)", "LessonEvent(1332, clear, null, b2, s=null)"}));
    // The highlight at offset 0 survives its beat's focus.
    const auto fold = stateAt(events, 0);
    // A focus wipes what is lit, so this holds only if the beat's focus is placed before its cues
    // when both fall at the same time.
    EXPECT_EQ(fold.highlighted, (std::vector<QString>{"a1"}));
    EXPECT_EQ(fold.focus, QString("a1"));
}

TEST(LessonTimeline, FoldAtAMoment) {
    const std::vector<LessonEvent> events{
        {100, "highlight", QString("a1"), "b1", 2},  {200, "point", QString("a2"), "b1", {}},
        {300, "highlight", QString("a1"), "b2", {}}, {400, "highlight", std::nullopt, "b3", {}},
        {500, "clear", std::nullopt, "b4", {}},      {600, "focus", QString("a3"), "b5", {}},
    };
    EXPECT_EQ(stateAt(events, 99), LessonFold{});
    // The event at exactly 300 ms already counts. Highlighting a1 again adds no second entry,
    // takes the focus back from a2, and keeps the 2 from the first highlight because the new event
    // carries no number.
    const LessonFold at300{"b2", {"a1", "a2"}, QString("a1"), {{"a1", 2}}};
    EXPECT_EQ(stateAt(events, 300), at300);
    // An anchorless highlight only moves the beat.
    LessonFold at400 = at300;
    at400.beatId = "b3";
    EXPECT_EQ(stateAt(events, 450), at400);
    // A clear empties both the lit anchors and their numbers but leaves the focus on a1.
    EXPECT_EQ(stateAt(events, 500), (LessonFold{"b4", {}, QString("a1"), {}}));
    EXPECT_EQ(stateAt(events, 10'000), (LessonFold{"b5", {}, QString("a3"), {}}));
}

// What a focus or clear wipes and what it keeps: an anchorless focus keeps the focus set before it,
// and only what was lit after the last wipe shows.
TEST(LessonTimeline, FoldAfterFocusesAndClears) {
    const std::vector<LessonEvent> events{
        {100, "highlight", QString("a1"), "b1", 1}, {200, "focus", QString("a2"), "b2", {}},
        {300, "highlight", QString("a3"), "b3", 4}, {400, "focus", std::nullopt, "b4", {}},
        {500, "point", QString("a4"), "b5", {}},    {600, "clear", std::nullopt, "b6", {}},
        {700, "highlight", std::nullopt, "b7", {}}, {800, "wiggle", QString("a5"), "b8", {}},
    };
    // Each moment lies 50 ms after one event, so each row shows what that event changed. At 450
    // the anchorless focus has wiped a3 and its 4; at 850 the wiggle has moved only the beat, and
    // a5 is neither lit nor focused.
    const struct {
        qint64 ms;
        LessonFold fold;
    } cases[] = {
        {150, {"b1", {"a1"}, QString("a1"), {{"a1", 1}}}},
        {250, {"b2", {}, QString("a2"), {}}},
        {350, {"b3", {"a3"}, QString("a3"), {{"a3", 4}}}},
        {450, {"b4", {}, QString("a3"), {}}},
        {550, {"b5", {"a4"}, QString("a4"), {}}},
        {650, {"b6", {}, QString("a4"), {}}},
        {750, {"b7", {}, QString("a4"), {}}},
        {850, {"b8", {}, QString("a4"), {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(stateAt(events, c.ms), c.fold) << c.ms;
}

} // namespace
} // namespace quirn::lesson
