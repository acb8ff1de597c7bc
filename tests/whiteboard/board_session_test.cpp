// Board sessions: queries, the version-2 JSON with its reader rules, and the mode rules.
#include "whiteboard/board_session.h"

#include <gtest/gtest.h>

namespace quirn::whiteboard {
namespace {

// Checks how a recorded board is queried by time, written to JSON, read back and given a mode.
// This helper makes a session with one circle per time stamp, numbered through its x, and the
// query and round-trip tests start from it. Reading is strict about types but lenient about absent
// fields, and a refused text comes back as an empty optional, so callers must test the result
// before using it. Times inside a session count milliseconds from its start, while startedAt is an
// instant that keeps microseconds.
BoardSession sessionAt(std::vector<int64_t> times) {
    auto cmds = std::make_shared<std::vector<TimedCmd>>();
    for (size_t i = 0; i < times.size(); ++i)
        cmds->push_back({times[i], DrawCmd_Circle{double(i), 0, 1, "#000000", true, 0}});
    BoardSession s;
    s.cmds = cmds;
    return s;
}

TEST(BoardSession, CommandsAtIncludesTheCommandsStampedUpToTheTime) {
    // A default session can be queried straight away: commandsAt returns an empty list to look
    // into, not a null pointer.
    const BoardSession empty;
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.commandsAt(1e9)->empty());

    const BoardSession s = sessionAt({0, 0, 400, 900});
    EXPECT_EQ(s.length(), 900);
    struct Row {
        double ms;
        size_t count;
    };
    // The bound is inclusive: 399.9 still gives the two commands stamped 0, and 400 adds the
    // third. A time before the start gives none.
    for (const Row row : {Row{-1, 0}, Row{0, 2}, Row{399.9, 2}, Row{400, 3}, Row{1e9, 4}})
        EXPECT_EQ(s.commandsAt(row.ms)->size(), row.count) << row.ms;
    EXPECT_EQ(s.commandsAt(-1), emptyDrawCmdList()); // the shared empty list
    EXPECT_EQ(s.drawCmds()->size(), 4u);
    const BoardSession copy = s.copyWith(7);
    EXPECT_EQ(copy.id, 7);
    EXPECT_EQ(copy.cmds, s.cmds); // lists are shared, not copied
    // Passing no value clears the id; it does not mean that the old one is kept.
    EXPECT_EQ(s.copyWith(std::nullopt).id, std::nullopt);
}

TEST(BoardSession, WritesVersionTwoAndReadsItBack) {
    BoardSession s = sessionAt({0, 250});
    s.mode = BoardMode::lecture;
    s.startedAt = boardInstantFromIso(QStringLiteral("2025-03-14T09:26:53.589123Z")).value();
    s.title = QStringLiteral("What is momentum?");
    s.remoteId = QStringLiteral("");
    s.clips = std::make_shared<std::vector<BoardClip>>(
        std::vector<BoardClip>{{1250, QByteArray("opus"), QStringLiteral("chat_clip_1"), 2500}});
    const std::string text = s.encode();
    // The comparison fixes the order of the keys as well as their values. The cut after 85
    // characters falls inside the title.
    EXPECT_EQ(text.substr(0, 85),
              R"({"v":2,"mode":"lecture","startedAt":"2025-03-14T09:26:53.589123Z","title":"What is mo)");
    EXPECT_NE(text.find(R"("remoteId":"","cmds":[{"t":0,"c":{"type":"circle")"), std::string::npos);
    EXPECT_NE(text.find(R"("clips":[{"atMs":1250.0,"durationMs":2500,"name":"chat_clip_1"}])"), std::string::npos);
    EXPECT_EQ(text.find("opus"), std::string::npos); // clip audio never goes into the text

    // The id comes from the second argument, not from the text.
    const auto back = BoardSession::decode(text, 42);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, 42);
    EXPECT_EQ(back->v, 2);
    EXPECT_EQ(back->mode, BoardMode::lecture);
    EXPECT_EQ(back->startedAt, s.startedAt);
    EXPECT_EQ(back->title, s.title);
    EXPECT_EQ(back->remoteId, QString());
    EXPECT_FALSE(back->canContinue());
    ASSERT_EQ(back->cmds->size(), 2u);
    EXPECT_EQ(back->cmds->at(1).t, 250);
    ASSERT_EQ(back->clips->size(), 1u);
    EXPECT_TRUE(back->clips->at(0).bytes.isEmpty());
    // The copy now has id 42 and no clip audio, yet it writes the same text, so neither of them is
    // part of the stored form.
    EXPECT_EQ(back->encode(), text);

    BoardSession bad = s;
    // The command list is shared between sessions, so it is copied before the bad command goes in.
    // NaN has no form in JSON, and encode throws instead of writing a text that could not be read
    // back.
    auto nan = std::make_shared<std::vector<TimedCmd>>(*s.cmds);
    nan->push_back({300, DrawCmd_Circle{NAN, 0, 1, "", false, 0}});
    bad.cmds = nan;
    EXPECT_THROW(bad.encode(), DrawCmdJsonError);
    BoardSession noRemote = s;
    // An unset remote id leaves the key out altogether.
    noRemote.remoteId.reset();
    EXPECT_EQ(noRemote.encode().find("remoteId"), std::string::npos);
}

TEST(BoardSession, ReaderRules) {
    struct Row {
        const char* json;
        bool reads;
        int v = 0;
        size_t cmds = 0, clips = 0;
    };
    // A field of the wrong type refuses the whole session, even deep inside one command, while
    // missing fields take defaults. Version 2.7 is cut to 2 and version 3 is refused. A command of
    // unknown type is only dropped, so the row with the spiral keeps two of its three.
    const Row rows[] = {
        {R"({"v":2.7})", true, 2},
        {R"({"v":3})", false},
        {R"({})", true, 0},
        {R"([])", false},
        {R"(not json)", false},
        {R"({"title":5})", false},
        {R"({"mode":1})", false},
        {R"({"remoteId":[]})", false},
        {R"({"cmds":{}})", false},
        {R"({"cmds":[5]})", false},
        {R"({"cmds":[{"t":1}]})", false},
        {R"({"cmds":[{"t":"x","c":{"type":"rect"}}]})", false},
        {R"({"cmds":[{"t":1,"c":{"type":"rect","x":"a"}}]})", false},
        {R"({"v":2,"cmds":[{"t":1,"c":{"type":"spiral"}},{"t":2,"c":{"type":"rect"}},{"t":3,"c":{"type":"line"}}]})",
         true, 2, 2},
        {R"({"clips":[{"atMs":10,"durationMs":2500.9,"name":""},{"atMs":10,"durationMs":2500.9,"name":"c"}]})", true, 0,
         0, 1},
        {R"({"clips":[3]})", false},
        {R"({"clips":[{"name":5}]})", false},
    };
    for (const Row& row : rows) {
        const auto s = BoardSession::decode(row.json);
        // This has to be an ASSERT: if a row that should read were refused, the checks below would
        // have no session to look into.
        ASSERT_EQ(s.has_value(), row.reads) << row.json;
        if (!s) continue;
        EXPECT_EQ(s->v, row.v) << row.json;
        EXPECT_EQ(s->cmds->size(), row.cmds) << row.json;
        EXPECT_EQ(s->clips->size(), row.clips) << row.json;
    }
    const auto clip = BoardSession::decode(R"({"clips":[{"atMs":10,"durationMs":2500.9,"name":"c"}]})");
    EXPECT_EQ(clip->clips->at(0).atMs, 10.0);
    EXPECT_EQ(clip->clips->at(0).durationMs, 2500);
    // A date that cannot be parsed becomes 0 and does not refuse the session, unlike a field of
    // the wrong type.
    const auto noDate = BoardSession::decode(R"({"startedAt":"yesterday"})");
    EXPECT_EQ(noDate->startedAt, 0);
    // The version that was read is written back, not raised to 2.
    EXPECT_EQ(BoardSession::decode(R"({"v":0})")->encode().substr(0, 6), R"({"v":0)");
    // Nesting this deep must end in a refusal and not exhaust the stack.
    EXPECT_FALSE(BoardSession::decode(std::string(100000, '[')).has_value());
}

TEST(BoardSession, ModesFromNamesAndLearningChoices) {
    EXPECT_EQ(boardModeFromName("lecture"), BoardMode::lecture);
    // Stored names must match in case, and anything unknown falls back to practice. Learning
    // choices are free text: they are searched for phrases in several languages, ignoring case.
    EXPECT_EQ(boardModeFromName("Lecture"), BoardMode::practice);
    EXPECT_EQ(boardModeFromName(""), BoardMode::practice);
    struct Row {
        std::optional<QString> choice;
        BoardMode mode;
    };
    const Row rows[] = {
        {std::nullopt, BoardMode::practice},
        {QStringLiteral("   "), BoardMode::practice},
        {QStringLiteral("Please EXPLAIN it"), BoardMode::lecture},
        {QStringLiteral("walk me through"), BoardMode::lecture},
        {QString::fromUtf8("எனக்கு விளக்குங்கள்"), BoardMode::lecture},
        {QString::fromUtf8("मुझे समझाइए"), BoardMode::lecture},
        {QStringLiteral("let me try"), BoardMode::practice},
    };
    for (const Row& row : rows)
        EXPECT_EQ(boardModeFromLearningChoice(row.choice), row.mode) << row.choice.value_or("none").toStdString();
}

TEST(BoardSession, InstantsKeepTheirMicroseconds) {
    EXPECT_EQ(boardInstantToIso(boardInstantFromMs(1741944413589)), QStringLiteral("2025-03-14T09:26:53.589Z"));
    // 11:26 at two hours ahead of UTC is 09:26 UTC, so both spellings give the same instant.
    const auto withZone = boardInstantFromIso(QStringLiteral("2025-03-14T11:26:53.589+02:00"));
    EXPECT_EQ(withZone, boardInstantFromMs(1741944413589));
    EXPECT_FALSE(boardInstantFromIso(QStringLiteral("")).has_value());
    // Month 13, day 40 and hour 99 are refused, not carried over into a later date.
    EXPECT_FALSE(boardInstantFromIso(QStringLiteral("2025-13-40T99:00:00Z")).has_value());
    // Converting to local time changes the zone, not the moment, so this holds in whichever zone
    // the test runs.
    EXPECT_EQ(boardInstantToLocal(boardInstantFromMs(1741944413589)).toMSecsSinceEpoch(), 1741944413589);
}

} // namespace
} // namespace quirn::whiteboard
