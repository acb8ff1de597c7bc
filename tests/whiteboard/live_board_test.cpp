// The live board's frame loop on the fake clock with the real engine and compiled steps.
#include "whiteboard/live_board.h"

#include "support/fake_clock.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <algorithm>

namespace quirn::whiteboard {
namespace {

QByteArray step(const char* name) {
    QFile f(QStringLiteral(QUIRN_WB_SCRIPTS "/") + QLatin1String(name) + QStringLiteral(".wbk"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// A packaged sample step: it keeps its values in a block, so it loads again on the same board.
QByteArray sample(const char* name) {
    QFile f(QStringLiteral(QUIRN_WBC_SAMPLES "/") + QLatin1String(name) + QStringLiteral(".wbk"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

struct Board {
    test::FakeClock clock;
    WbcEngine engine;
    int notifies = 0, firstSteps = 0, frames = 0;
    std::vector<std::string> logs;
    LiveBoard board{engine,
                    {[this] { ++notifies; }, [this](double) { ++frames; }, [this] { ++firstSteps; },
                     [this](const std::string& l) { logs.push_back(l); }},
                    clock};
};

TEST(LiveBoard, TheFirstStepStartsTheLoopAndACompleteSceneSettles) {
    Board b;
    b.clock.advance(5000);
    test::waitTask(b.board.loadStep(step("probe_step"), QString()));
    EXPECT_EQ(b.firstSteps, 1);
    EXPECT_TRUE(b.board.isRunning());
    EXPECT_EQ(b.board.boardMs(), 0); // the board clock starts with the first step
    b.clock.advance(16);
    EXPECT_EQ(b.board.commands()->size(), 6u);
    EXPECT_TRUE(b.board.isDrawing());
    const auto before = b.board.commands();
    b.clock.advance(16);
    EXPECT_NE(b.board.commands(), before); // a new list every frame

    b.clock.advance(4000 - 32); // the frame at board time 4000 completes the 4 s scene
    EXPECT_EQ(b.board.boardMs(), 4000);
    EXPECT_FALSE(b.board.isRunning()); // complete: paused
    const int notifiesAtPause = b.notifies;
    b.clock.advance(599);
    EXPECT_TRUE(b.board.isDrawing());
    b.clock.advance(1);
    EXPECT_EQ(b.notifies, notifiesAtPause + 1); // told once more after settling
    EXPECT_FALSE(b.board.isDrawing());

    test::waitTask(b.board.loadStep(step("zero_scene"), QString())); // a later step resumes
    EXPECT_EQ(b.firstSteps, 1);
    EXPECT_TRUE(b.board.isRunning());
    b.board.stop();
    EXPECT_TRUE(b.board.commands()->empty());
    EXPECT_FALSE(b.board.isRunning());
    EXPECT_FALSE(b.engine.isLoaded());
}

// A later board of a call, asked for after the board had finished drawing and stood quiet: its
// step is drawn from where the scene ended, over the step's own time, not shown whole at once.
TEST(LiveBoard, AStepAfterTheBoardFellQuietIsDrawnFromWhereTheSceneEnded) {
    Board b;
    std::vector<double> shown;
    LiveBoard board{b.engine, {{}, [&](double ms) { shown.push_back(ms); }, {}, {}}, b.clock};
    test::waitTask(board.loadStep(sample("lesson_step1"), QString()));
    b.clock.advance(3000);
    ASSERT_FALSE(board.isRunning()) << "the first step's scene is complete";
    const double sceneEnd = shown.back();
    b.clock.advance(12000); // the tutor is quiet
    test::waitTask(board.loadStep(sample("lesson_step1"), QString()));
    EXPECT_TRUE(board.isRunning());
    b.clock.advance(16);
    EXPECT_GE(shown.back(), sceneEnd);
    EXPECT_LT(shown.back(), sceneEnd + 100) << "the board's time went on from where its scene ended";
    b.clock.advance(500);
    EXPECT_TRUE(board.isRunning()) << "the second step is still being drawn";
    b.clock.advance(3000);
    EXPECT_FALSE(board.isRunning());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the board's time never goes back";
    board.stop();
}

TEST(LiveBoard, AZeroLengthSceneRunsUntilCollapsedAndAStepWhileCollapsedWaits) {
    Board b;
    b.board.setCollapsed(true);
    test::waitTask(b.board.loadStep(step("zero_scene"), QString()));
    EXPECT_FALSE(b.board.isRunning());
    b.clock.advance(1000);
    EXPECT_EQ(b.frames, 0);
    b.board.setCollapsed(false);
    b.clock.advance(160);
    EXPECT_EQ(b.frames, 10);
    b.clock.advance(10000);
    EXPECT_TRUE(b.board.isRunning());
}

TEST(LiveBoard, AStopWhileTheRuntimeLoadsDropsTheStep) {
    Board b;
    auto loading = b.board.loadStep(step("zero_scene"), QString());
    b.board.stop();
    test::waitTask(std::move(loading));
    EXPECT_FALSE(b.board.isRunning());
    b.clock.advance(100);
    EXPECT_EQ(b.frames, 0);
    EXPECT_TRUE(b.board.commands()->empty());
}

TEST(LiveBoard, AFailedFirstStepLetsTheNextStepStartTheLoop) {
    Board b;
    EXPECT_THROW(test::waitTask(b.board.loadStep(step("runaway_body"), QString())), WbcStateError);
    EXPECT_FALSE(b.board.isRunning());
    test::waitTask(b.board.loadStep(step("zero_scene"), QString()));
    EXPECT_TRUE(b.board.isRunning());
    EXPECT_EQ(b.firstSteps, 1);
    b.clock.advance(16);
    EXPECT_EQ(b.board.commands()->size(), 1u);
}

TEST(LiveBoard, AFailingFrameKeepsTheBoardAndPauses) {
    Board b;
    int calls = 0;
    b.board.start(
        [&](double) -> DrawCmds {
            if (++calls == 3) throw std::runtime_error("frame broke");
            return {DrawCmd_Circle{}};
        },
        [](double) { return false; });
    b.clock.advance(16 * 5);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(b.board.isRunning());
    EXPECT_EQ(b.board.commands()->size(), 1u);
    ASSERT_EQ(b.logs.size(), 1u);
    EXPECT_NE(b.logs[0].find("frame broke"), std::string::npos);
    b.board.resume();
    b.clock.advance(16);
    EXPECT_EQ(calls, 4);
}

} // namespace
} // namespace quirn::whiteboard
