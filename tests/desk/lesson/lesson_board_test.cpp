// The lesson board on the packaged runtime with real compiled steps: loading (empty boards, a
// failing chunk among good ones, chunks that never end), rendering at lesson times and the view's
// geometry and paper.
#include "desk/lesson/lesson_board.h"
#include "whiteboard/wbc_engine.h"

#include "support/snapshot.h"
#include "support/wait_task.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quirn::lesson {
namespace {

// EXPECT is used because ASSERT works only in functions that return void. If the file cannot be
// opened the failure is recorded and the caller goes on with empty bytes.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}
// The folder macro must be a string literal, since it is joined to "/" at compile time. Names here
// include their extension, while script() below adds ".wbk" itself.
CadraBoardStep sample(const char* name) {
    return {fileBytes(QStringLiteral(QUIRN_WBC_SAMPLES "/") + QLatin1String(name))};
}
CadraBoardStep script(const char* name) {
    return {fileBytes(QStringLiteral(QUIRN_WB_SCRIPTS "/") + QLatin1String(name) + QStringLiteral(".wbk"))};
}

// Records what the board prints and how often it reports a change. Both lambdas hold this
// fixture's address, so it must stay where it was built.
struct BoardFixture {
    LessonBoardController board;
    QStringList lines;
    int notified = 0;
    BoardFixture() {
        board.setPrinter([this](const QString& line) { lines << line; });
        QObject::connect(&board, &LessonBoardController::changed, [this] { ++notified; });
    }
};

TEST(LessonBoard, BoardsWithoutBytecodeNeverTouchTheRuntime) {
    // Two ways to have nothing to run: no steps at all, and steps whose bytecode is empty.
    for (const auto& steps : {std::vector<CadraBoardStep>{}, std::vector<CadraBoardStep>{{}, {QByteArray()}}}) {
        BoardFixture f;
        int runtimeLoads = 0;
        f.board.setRuntimeLoader([&](whiteboard::WbcEngine&) -> QCoro::Task<void> {
            ++runtimeLoads;
            co_return;
        });
        test::waitTask(f.board.load(steps));
        EXPECT_FALSE(f.board.ready());
        // Even an empty load reports one change. The render after it must not add another.
        EXPECT_EQ(f.notified, 1);
        EXPECT_EQ(runtimeLoads, 0);
        f.board.renderAt(1000);
        EXPECT_EQ(f.notified, 1);
        EXPECT_TRUE(f.board.drawList()->empty());
    }
}

TEST(LessonBoard, RenderingBeforeTheLoadChangesNothing) {
    BoardFixture f;
    f.board.renderAt(500);
    EXPECT_EQ(f.notified, 0);
    EXPECT_TRUE(f.board.drawList()->empty());
}

TEST(LessonBoard, AFailingChunkIsSkippedAndTheOthersShow) {
    BoardFixture f;
    test::waitTask(
        f.board.load({sample("lesson_step1.wbk"), {QByteArray("not a chunk at all")}, sample("lesson_step2.wbk")}));
    EXPECT_TRUE(f.board.ready());
    EXPECT_EQ(f.notified, 1);
    // The bad chunk sits between two good ones, so the load has to carry on after the failure. It
    // costs one skipped count and one printed line.
    EXPECT_EQ(f.board.skippedChunks(), 1);
    ASSERT_EQ(f.lines.size(), 1);
    EXPECT_TRUE(f.lines[0].startsWith(QStringLiteral("[LessonBoard] chunk: "))) << f.lines[0].toStdString();

    // Both good steps draw: the complete drawing holds more than the first step alone.
    BoardFixture one;
    test::waitTask(one.board.load({sample("lesson_step1.wbk")}));
    // A time late enough for the steps to be finished, so the two drawings are compared complete.
    one.board.renderAt(3'600'000);
    f.board.renderAt(3'600'000);
    // One change from the load and one from the render.
    EXPECT_EQ(f.notified, 2);
    EXPECT_GT(f.board.drawList()->size(), one.board.drawList()->size());
    EXPECT_FALSE(one.board.drawList()->empty());
}

TEST(LessonBoard, ChunksThatNeverEndCostTheBudgetNotAHang) {
    BoardFixture f;
    QElapsedTimer timer;
    timer.start();
    test::waitTask(f.board.load({script("runaway_body"), sample("lesson_step1.wbk")}));
    // This is real time, not a test clock, so the limit is generous; it only has to tell a stopped
    // chunk from a hang.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(f.board.ready());
    ASSERT_EQ(f.lines.size(), 1);
    EXPECT_TRUE(f.lines[0].contains(QStringLiteral("ran too long"))) << f.lines[0].toStdString();
    // The good chunk after the runaway one must still have loaded and drawn.
    f.board.renderAt(3'600'000);
    EXPECT_FALSE(f.board.drawList()->empty());

    // A frame that loops is held at what it drew before the budget ran out.
    BoardFixture g;
    test::waitTask(g.board.load({script("runaway_frame")}));
    g.board.renderAt(1500);
    // A copy, not the pointer, so the next render cannot change what it is compared with.
    const auto held = *g.board.drawList();
    g.board.renderAt(2000);
    EXPECT_EQ(*g.board.drawList(), held);
    // One change from the load and one from each render, even though the second render left the
    // drawing as it was.
    EXPECT_EQ(g.notified, 3);
}

TEST(LessonBoard, ARuntimeThatCannotLoadLeavesTheLessonWithoutABoard) {
    BoardFixture f;
    f.board.setRuntimeLoader([](whiteboard::WbcEngine&) -> QCoro::Task<void> {
        throw whiteboard::WbcStateError("cannot read the asset wbc/core.wbc");
        // Never reached, but it makes the lambda a coroutine. Without it the body would be an
        // ordinary function that throws when called, and the error would not travel through the
        // task.
        co_return;
    });
    EXPECT_THROW(test::waitTask(f.board.load({sample("lesson_step1.wbk")})), whiteboard::WbcStateError);
    EXPECT_FALSE(f.board.ready());
    // The error leaves load() before any change is reported, so listeners hear nothing.
    EXPECT_EQ(f.notified, 0);
}

TEST(LessonBoard, ANewLoadStartsOverAndDisposeUnloads) {
    BoardFixture f;
    test::waitTask(f.board.load({sample("lesson_step1.wbk")}));
    f.board.renderAt(3'600'000);
    ASSERT_FALSE(f.board.drawList()->empty());
    // Loading no steps over a drawn board must clear both the ready flag and the old drawing.
    test::waitTask(f.board.load({}));
    EXPECT_FALSE(f.board.ready());
    EXPECT_TRUE(f.board.drawList()->empty());
    test::waitTask(f.board.load({sample("lesson_step1.wbk")}));
    EXPECT_TRUE(f.board.ready());
    f.board.dispose();
    EXPECT_FALSE(f.board.ready());
    f.board.renderAt(1000);
    EXPECT_TRUE(f.board.drawList()->empty());
}

TEST(LessonBoardView, ScalesTheBoardToItsWidthOnPaper) {
    LessonBoardController board;
    LessonBoardView view(&board);
    // The board keeps a shape of 4 to 3: 512 * 3 / 4 = 384.
    EXPECT_EQ(view.heightForWidth(512), 384);
    EXPECT_EQ(view.heightForWidth(2048), 1536);

    test::waitTask(board.load({sample("lesson_step1.wbk"), sample("lesson_step2.wbk")}));
    board.renderAt(3'600'000);
    view.resize(512, 384);
    const QImage half = test::snapshotWidget(view, QStringLiteral("lesson_board_512"));
    EXPECT_EQ(half.pixel(2, 2), kBoardPaper);
    view.resize(1024, 768);
    const QImage full = test::snapshotWidget(view, QStringLiteral("lesson_board_1024"));
    // The same drawing at twice the scale: where the half-size board has ink, so has the full one.
    int inked = 0, matched = 0;
    // Every third pixel is sampled to save time. Pixel (x, y) covers the 2 by 2 block at (2x, 2y)
    // in the larger picture, and two diagonal pixels of that block are checked.
    for (int y = 0; y < 384; y += 3)
        for (int x = 0; x < 512; x += 3)
            if (half.pixel(x, y) != kBoardPaper) {
                ++inked;
                const QRgb a = full.pixel(2 * x, 2 * y), b = full.pixel(2 * x + 1, 2 * y + 1);
                if (a != kBoardPaper || b != kBoardPaper) ++matched;
            }
    EXPECT_GT(inked, 20);
    // Thin strokes and soft edges do not land on the same pixels at both sizes, so 70 percent is
    // enough: of 100 inked samples at least 71 must match.
    EXPECT_GT(matched, inked * 7 / 10);
}

} // namespace
} // namespace quirn::lesson
