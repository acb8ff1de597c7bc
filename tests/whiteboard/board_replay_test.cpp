// Replaying a stretch of a recorded board in play time, how far its drawing reaches, and a board
// going on below an earlier one.
#include "whiteboard/board_replay.h"
#include "whiteboard/draw_cmd_json.h"

#include <gtest/gtest.h>

namespace quirn::whiteboard {
namespace {

// Checks the arithmetic that turns a recorded board into a replay, joins two boards and measures
// how far down a drawing reaches. The replay cases need only time stamps, so this helper wraps
// each time in a default rectangle. Joining rests on measuring: the second board moves down by the
// written extent of the first, so a change to boardWrittenExtent also shifts continued boards. The
// last test covers the stamping that gives commands their times while a board is being drawn.
std::vector<TimedCmd> at(std::vector<int64_t> times) {
    std::vector<TimedCmd> out;
    for (int64_t t : times) out.push_back({t, DrawCmd_Rect{}});
    return out;
}

TEST(BoardReplay, ShortensIdleGapsOrFollowsTheClips) {
    // Each replay point pairs a board time with a play time. The gap from 100 to 5100 is cut from
    // 5000 ms to 1500, so board time 5100 plays at 1600 and the end at 1700.
    const BoardReplay idle = BoardReplay::of(at({0, 100, 5100, 5200}), {}, 0, 5200);
    EXPECT_EQ(idle.replayPoints, (std::vector<ReplayPoint>{{0, 0}, {100, 100}, {5100, 1600}, {5200, 1700}}));
    EXPECT_EQ(idle.totalMs, 1700);
    // Play time 850 is halfway between 100 and 1600, which gives the board time halfway between
    // 100 and 5100. Times outside the replay are held to its two ends.
    EXPECT_DOUBLE_EQ(idle.boardMsAt(850), 2600);
    EXPECT_EQ(idle.boardMsAt(-5), 0);
    EXPECT_EQ(idle.boardMsAt(99999), 5200);

    // With a clip of known length the clip sets the pace: its 4000 ms cover the board from 2000 to
    // 5200, so play time 2000 falls at 2000 + 1600 = 3600.
    const BoardReplay clip =
        BoardReplay::of(at({0, 100, 5100, 5200}), {{2000, {}, QStringLiteral("a"), 4000}}, 0, 5200);
    EXPECT_EQ(clip.replayPoints, (std::vector<ReplayPoint>{{2000, 0}, {5200, 4000}}));
    EXPECT_EQ(clip.boardMsAt(0), 2000);
    EXPECT_DOUBLE_EQ(clip.boardMsAt(2000), 3600);

    const BoardReplay unknownLength =
        BoardReplay::of(at({0, 100, 5100, 5200}), {{2000, {}, {}, 4000}, {3000, {}, {}, 0}}, 0, 5200);
    EXPECT_EQ(unknownLength.totalMs, 1700); // one clip without a length: the idle-gap replay
    // The clip starts at 50, before the stretch does, so its first point is raised to the start at
    // 100.
    const BoardReplay early = BoardReplay::of({}, {{50, {}, {}, 1000}}, 100, 900);
    EXPECT_EQ(early.replayPoints.front().board, 100);

    // A stretch without commands counts as one long idle gap and is shortened like any other.
    const BoardReplay quiet = BoardReplay::of({}, {}, 0, 10000);
    EXPECT_EQ(quiet.replayPoints, (std::vector<ReplayPoint>{{0, 0}, {10000, 1500}}));
    EXPECT_EQ(quiet.totalMs, 1500);

    const BoardReplay none = BoardReplay::of(at({1, 2}), {}, 300, 300);
    EXPECT_EQ(none.totalMs, 0);
    EXPECT_EQ(none.boardMsAt(50), 300);
    // An end before the start is raised to the start, leaving an empty stretch instead of a
    // negative one.
    EXPECT_EQ(BoardReplay::of(at({1, 2}), {}, 500, 300).toMs, 500);
}

TEST(BoardContinued, EveryKindMovesDownWholeAndTheNextBoardFollowsTheFirst) {
    const DrawCmd kinds[] = {
        DrawCmd_Circle{10, 100, 20, "", false, 1},
        DrawCmd_Rect{0, 300, 10, 100, "", false, 1},
        DrawCmd_Line{0, 5, 9, 50, "", 1, 0, 0},
        DrawCmd_CubicBezier{0, 10, 0, 300, 0, 20, 0, 30, "", 1, 0, 0},
        DrawCmd_QuadBezier{0, 10, 0, 200, 0, 20, "", 1, 0, 0},
        DrawCmd_SimpleText{0, 100, "x", "", 20},
        DrawCmd_NativeText{0, 100, "x", "", "", 20, 400, false, 0, "left", 1},
        DrawCmd_Polygon{{{0, 5}, {0, 90}}, "", false},
        DrawCmd_FilledPath{0, 100, "", {{"M", {0, 5}}, {"L", {7, 50}}}},
        DrawCmd_GradientPath{{{"M", {0, 10}}, {"L", {99, 40}}}, 0, 100, 1, 2, {}},
        DrawCmd_Image{"a.png", 0, 40, 10, 10, 1},
        DrawCmd_HatchRect{0, 60, 10, 10, "", 1},
    };
    // A shift of 500 must lower the extent by exactly 500, so the coordinate that sets the extent
    // has to move and sizes must stay as they are. The rectangle, for instance, goes from 400 to
    // 900.
    for (const DrawCmd& c : kinds)
        EXPECT_DOUBLE_EQ(boardWrittenExtent({movedDown(c, 500)}), boardWrittenExtent({c}) + 500) << drawCmdType(c);

    BoardSession first;
    first.title = QStringLiteral("7 x 8");
    first.cmds = std::make_shared<const std::vector<TimedCmd>>(
        std::vector<TimedCmd>{{0, DrawCmd_Rect{0, 50, 10, 100, "", false, 1}}, {900, DrawCmd_Line{0, 200, 9, 200, "", 1, 0, 0}}});
    first.clips = std::make_shared<const std::vector<BoardClip>>(std::vector<BoardClip>{BoardClip{10, {}, "a", 800}});
    BoardSession next;
    next.cmds = std::make_shared<const std::vector<TimedCmd>>(
        std::vector<TimedCmd>{{0, DrawCmd_Rect{0, 40, 10, 10, "", false, 1}}, {300, DrawCmd_Circle{5, 70, 5, "", false, 1}}});
    next.clips = std::make_shared<const std::vector<BoardClip>>(std::vector<BoardClip>{BoardClip{20, {}, {}, 500}});
    next.remoteId = QStringLiteral("s-2");
    const BoardSession both = boardContinued(first, next);
    EXPECT_EQ(both.title, first.title);
    EXPECT_EQ(both.remoteId, QStringLiteral("s-2"));
    ASSERT_EQ(both.cmds->size(), 4u);
    EXPECT_EQ(both.cmds->at(1).c, first.cmds->at(1).c);
    // The second board's times move on by 901, one past the first board's last stamp of 900. Its
    // commands at 0 and 300 land at 901 and 1201, and its clip at 20 lands at 921.
    EXPECT_EQ(both.cmds->at(2).t, 901);
    EXPECT_EQ(both.cmds->at(3).t, 1201);
    // Below the first board's writing (200) with a line's gap.
    EXPECT_DOUBLE_EQ(std::get<DrawCmd_Rect>(both.cmds->at(2).c).y, 40 + 200 + kContinuedGap);
    ASSERT_EQ(both.clips->size(), 2u);
    EXPECT_EQ(both.clips->at(0).name, "a");
    EXPECT_DOUBLE_EQ(both.clips->at(1).atMs, 921);
    EXPECT_EQ(*both.commandsAt(900), *first.commandsAt(900)) << "the first board's cards show what they showed";
}

TEST(BoardExtent, WrittenExtentBandAndCardWindow) {
    EXPECT_EQ(boardWrittenExtent({}), 0);
    EXPECT_EQ(boardContentBottom({}), 768);
    EXPECT_EQ(boardVisibleHeight({}), 768);
    EXPECT_FALSE(boardBand({}).has_value());
    const auto emptyWindow = boardCardWindow({}, 100);
    EXPECT_DOUBLE_EQ(emptyWindow.height, 268.8);
    EXPECT_EQ(emptyWindow.top, 0);

    // The circle reaches 700 + 100 = 800. The written extent reports that in full, while the
    // content bottom and visible height stop at 768.
    const DrawCmds low{DrawCmd_Circle{0, 700, 100, "", false, 0}};
    EXPECT_EQ(boardWrittenExtent(low), 800);
    EXPECT_EQ(boardContentBottom(low), 768);
    EXPECT_EQ(boardVisibleHeight(low), 768);

    struct Row {
        DrawCmd cmd;
        double extent;
    };
    // Text of size 20 at 100 reaches 128 as native text but 120 as simple text. The gradient path
    // scales before it shifts, 100 + 2 * 40 = 180, and drawing wholly above the board counts as 0.
    const Row rows[] = {
        {DrawCmd_NativeText{0, 100, "x", "", "", 20, 400, false, 0, "left", 1}, 128},
        {DrawCmd_SimpleText{0, 100, "x", "", 20}, 120},
        {DrawCmd_Polygon{}, 0},
        {DrawCmd_Polygon{{{0, 5}, {0, 90}}, "", false}, 90},
        {DrawCmd_CubicBezier{0, 10, 0, 300, 0, 20, 0, 30, "", 1, 0, 0}, 300},
        {DrawCmd_FilledPath{0, 100, "", {{"M", {0, 5}}, {"L", {7, 50}}}}, 150},
        {DrawCmd_GradientPath{{{"M", {0, 10}}, {"L", {99, 40}}}, 0, 100, 1, 2, {}}, 180},
        {DrawCmd_Line{0, -50, 0, -10, "", 1, 0, 0}, 0},
    };
    for (const Row& row : rows) EXPECT_DOUBLE_EQ(boardWrittenExtent({row.cmd}), row.extent) << drawCmdType(row.cmd);

    const DrawCmds band{DrawCmd_Rect{0, 300, 10, 100, "", false, 1}};
    const auto window = boardCardWindow(band, 900);
    // The window ends at 179.2 + 268.8 = 448, which is 48 below the band's end at 400. For the
    // band ending at 120 the same sum would start above the board, so the top is held at 0.
    EXPECT_DOUBLE_EQ(window.top, 179.2);
    EXPECT_DOUBLE_EQ(window.height, 268.8);
    const auto top = boardCardWindow({DrawCmd_Rect{0, 50, 10, 70, "", false, 1}}, 900);
    EXPECT_DOUBLE_EQ(top.height, 268.8);
    EXPECT_EQ(top.top, 0);
    const auto above = boardBand({DrawCmd_Line{0, -40, 0, 60, "", 1, 0, 0}});
    EXPECT_EQ(above->top, 0);
    EXPECT_EQ(above->bottom, 60);
}

} // namespace
} // namespace quirn::whiteboard

#include "whiteboard/board_command_times.h"

namespace quirn::whiteboard {
namespace {

TEST(BoardCommandTimes, StampsOnlyCommandsPastTheKnownOnes) {
    BoardCommandTimes times;
    // The result tells whether new stamps were added. Times are rounded to whole milliseconds, so
    // 1234.5 becomes 1235 and 2500.4 becomes 2500.
    EXPECT_FALSE(times.note(10, 0));
    EXPECT_TRUE(times.note(1234.5, 5)); // five commands first seen in one frame share its time
    EXPECT_EQ(times.times(), std::vector<int64_t>(5, 1235));
    EXPECT_FALSE(times.note(2000, 5));
    EXPECT_FALSE(times.note(2000, 3)); // a shorter frame removes nothing
    EXPECT_TRUE(times.note(2500.4, 6));
    EXPECT_EQ(times.times().back(), 2500);
    times.clear();
    EXPECT_EQ(times.size(), 0u);
}

} // namespace
} // namespace quirn::whiteboard
