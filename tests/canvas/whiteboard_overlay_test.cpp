// The tutor's board overlay offscreen: its geometry rules, the review label, the layouts for mode
// and window shape, following and the jump chip, the width handle, and what it draws (saved under
// build/test-artifacts/).
#include "canvas/whiteboard_overlay.h"

#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

namespace quirn {
namespace {

using namespace quirn::whiteboard;

// Checks the tutor's board at two levels: plain functions that turn numbers, commands and sessions
// into geometry and label text, and the live widget given an input state and then mouse and wheel
// events. Collapsing, revealing, restarting, closing and resizing leave the widget as action
// calls, which Overlay counts or stores, and a test answers with a new setInput() where it needs
// one. Scrolling stays inside the view: its offset runs from 0 at the top to -maxScroll at the
// newest drawing, and the distance from that end decides whether it follows.
TEST(WhiteboardOverlayGeometry, DrawingAreaAndScrollRange) {
    // s = 1: a board of nothing scrolls only when the view is lower than 48 plus both reserves.
    const BoardGeometry empty = boardGeometry(96, 0, 800, 1, 46);
    EXPECT_EQ(empty.topPad, 46);
    // The height is what the view leaves below the top pad: 800 - 46 = 754.
    EXPECT_EQ(empty.height, 754);
    EXPECT_EQ(empty.maxScroll, 0);
    const BoardGeometry low = boardGeometry(96, 0, 150, 1, 46);
    // 48 + 96 + 46 = 190 units against a view 150 high leave 40 to scroll.
    EXPECT_EQ(low.maxScroll, 40);
    const BoardGeometry tall = boardGeometry(96, 1500, 800, 0.5, 46);
    // The reserves are given in view pixels and divided by the scale, so at 0.5 the 46 becomes 92
    // and the 96 becomes 192. The scroll range is in view pixels again: (1740 + 92) * 0.5 - 800 =
    // 116.
    EXPECT_EQ(tall.topPad, 92);
    EXPECT_EQ(tall.height, 1500 + 48 + 192);
    EXPECT_EQ(tall.maxScroll, (tall.height + 92) * 0.5 - 800);

    EXPECT_EQ(boardContentBottom({DrawCmd_NativeText{0, 100, "x", "", "", 20, 400, false, 0, "left", 1}}), 128);
    EXPECT_EQ(boardContentBottom({DrawCmd_Polygon{}}), 0);
    // A filled path counts with its own y of 300; the point at 900 inside the path does not extend
    // the board.
    EXPECT_EQ(boardContentBottom({DrawCmd_FilledPath{0, 300, "", {{"M", {0, 900}}}}}), 300);
    EXPECT_EQ(boardContentBottom({}), 0);
}

TEST(WhiteboardOverlayGeometry, ReviewLabelTellsWhenItWasTaught) {
    struct Row {
        int h, m;
        const char* title;
        const char* label;
    };
    // The title follows the time only when there is one, so an empty title leaves no trailing dot.
    const Row rows[] = {
        {0, 5, "", "Taught at 12:05 am"},
        {12, 30, "", "Taught at 12:30 pm"},
        {13, 7, "Momentum", "Taught at 1:07 pm · Momentum"},
        {11, 59, "", "Taught at 11:59 am"},
    };
    for (const Row& row : rows) {
        BoardSession s;
        s.startedAt = boardInstantFromMs(QDateTime(QDate(2025, 3, 14), QTime(row.h, row.m)).toMSecsSinceEpoch());
        s.title = QString::fromUtf8(row.title);
        // As a std::string the label is compared with the expected text by content, in UTF-8.
        EXPECT_EQ(boardReviewLabel(s).toStdString(), row.label);
    }
}

DrawCmdList tallBoard() {
    DrawCmds cmds;
    for (int i = 0; i < 30; ++i)
        cmds.push_back(DrawCmd_NativeText{60, 60.0 + i * 60, "Line " + std::to_string(i + 1) + " of the **proof**",
                                          "rgba(31, 78, 140, 1.0)", "", 36, 400, false, 0, "left", 1});
    cmds.push_back(DrawCmd_Circle{700, 300, 80, "#e07a1f", false, 4});
    return makeDrawCmdList(std::move(cmds));
}

// The actions capture `this`, so an Overlay has to stay at its address. The counters and the width
// are declared before the view, so they are ready before it is built and outlive it.
struct Overlay {
    double widthFrac = 0.4;
    int reveals = 0, collapses = 0, restarts = 0, closes = 0;
    WhiteboardOverlay view{WhiteboardOverlayActions{[this] { ++reveals; }, [this] { ++collapses; },
                                                    [this] { ++restarts; }, [this] { ++closes; },
                                                    [this](double f) { widthFrac = f; }}};
    Overlay(QSize size, WhiteboardOverlayInput in) {
        view.resize(size);
        view.setInput(std::move(in));
        view.show();
    }
};

TEST(WhiteboardOverlay, LayoutFollowsModeAndWindowShape) {
    WhiteboardOverlayInput practice;
    practice.commands = tallBoard();
    // The commands are filled in here, yet nothing is laid out: `hasContent` decides, and it is
    // still false.
    Overlay wideEmpty({1200, 800}, practice);
    EXPECT_EQ(wideEmpty.view.layout(), WhiteboardOverlay::Layout::None);
    practice.collapsed = true;
    wideEmpty.view.setInput(practice);
    EXPECT_EQ(wideEmpty.view.layout(), WhiteboardOverlay::Layout::None); // not even the tab

    practice.collapsed = false;
    practice.hasContent = true;
    Overlay side({1200, 800}, practice);
    EXPECT_EQ(side.view.layout(), WhiteboardOverlay::Layout::Side);
    // The board takes 0.4 of the width at the right edge: 480 of 1200, starting at 720, over the
    // full height.
    EXPECT_EQ(side.view.boardRect(), QRectF(720, 0, 480, 800));
    test::snapshotWidget(side.view, QStringLiteral("whiteboard_overlay_side"));

    Overlay portrait({700, 900}, practice);
    // The same input that gave Side in a wide window fills one that is higher than it is wide.
    EXPECT_EQ(portrait.view.layout(), WhiteboardOverlay::Layout::Full);
    WhiteboardOverlayInput lecture = practice;
    lecture.mode = BoardMode::lecture;
    lecture.review = BoardSession{};
    lecture.review->title = QStringLiteral("Proof by induction");
    Overlay full({1200, 800}, lecture);
    EXPECT_EQ(full.view.layout(), WhiteboardOverlay::Layout::Full);
    test::snapshotWidget(full.view, QStringLiteral("whiteboard_overlay_lecture_review"));

    practice.collapsed = true;
    Overlay tab({1200, 800}, practice);
    EXPECT_EQ(tab.view.layout(), WhiteboardOverlay::Layout::Tab);
    // The tab is at the right edge, halfway down: a click 15 from the edge reveals the board,
    // while one in the middle of the window leaves the count alone.
    QTest::mouseClick(&tab.view, Qt::LeftButton, {}, QPoint(1185, 400));
    EXPECT_EQ(tab.reveals, 1);
    QTest::mouseClick(&tab.view, Qt::LeftButton, {}, QPoint(600, 400));
    EXPECT_EQ(tab.reveals, 1);
}

void wheel(QWidget& w, int pixels) {
    // Carries both a pixel delta, which is the distance the checks reckon with, and an angle
    // delta. The fixed position (900, 400) has to lie on the board of the widget under test.
    QWheelEvent e(QPointF(900, 400), w.mapToGlobal(QPointF(900, 400)), QPoint(0, pixels), QPoint(0, pixels * 8),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &e);
}

TEST(WhiteboardOverlay, FollowsTheNewestDrawingUntilScrolledBack) {
    WhiteboardOverlayInput in;
    in.mode = BoardMode::lecture;
    in.commands = tallBoard();
    Overlay o({1024, 700}, in);
    const double maxScroll = o.view.geometry().maxScroll;
    // The drag below moves the board by 100, which must not reach the top, or the exact offset
    // checked there would be cut short.
    ASSERT_GT(maxScroll, 100);
    EXPECT_TRUE(o.view.following());
    EXPECT_EQ(o.view.offset(), -maxScroll);

    wheel(o.view, 3); // content moves down 3 px: back from the newest drawing
    EXPECT_FALSE(o.view.following());
    EXPECT_FALSE(o.view.jumpChipShown());
    // 3 + 2 = 5 px back from the end shows the chip, while 3 px ended following without it, so the
    // two have separate thresholds.
    wheel(o.view, 2);
    EXPECT_TRUE(o.view.jumpChipShown());
    test::snapshotWidget(o.view, QStringLiteral("whiteboard_overlay_jump_chip"));
    // Holds the whole board's rect, not the chip's: the chip is hit at the horizontal centre, 34
    // above the bottom edge.
    const QRectF chip = o.view.boardRect().adjusted(0, 0, 0, 0);
    QTest::mouseClick(&o.view, Qt::LeftButton, {}, QPoint(int(chip.center().x()), int(chip.bottom() - 34)));
    EXPECT_TRUE(o.view.following());

    // A drag moves the board with the finger; dragging back to within 2 px resumes following.
    QTest::mousePress(&o.view, Qt::LeftButton, {}, QPoint(500, 300));
    QTest::mouseMove(&o.view, QPoint(500, 400));
    EXPECT_FALSE(o.view.following());
    EXPECT_DOUBLE_EQ(o.view.offset(), -maxScroll + 100);
    // One pixel from where the press began leaves the offset 1 from the end, inside the 2 px that
    // resume following.
    QTest::mouseMove(&o.view, QPoint(500, 301));
    QTest::mouseRelease(&o.view, Qt::LeftButton, {}, QPoint(500, 301));
    EXPECT_TRUE(o.view.following());

    for (int i = 0; i < 40; ++i) wheel(o.view, 120);
    EXPECT_EQ(o.view.offset(), 0); // the top is as far as it goes
}

TEST(WhiteboardOverlay, WidthHandleAndButtonsActThroughTheState) {
    WhiteboardOverlayInput in;
    in.hasContent = true;
    in.commands = tallBoard();
    Overlay o({1000, 600}, in);
    ASSERT_EQ(o.view.layout(), WhiteboardOverlay::Layout::Side);
    // The handle is grabbed 8 inside the board's left edge: with 0.4 of 1000 the edge is at 600,
    // so the press is at 608.
    const int handleX = int(o.view.boardRect().left()) + 8;
    QTest::mousePress(&o.view, Qt::LeftButton, {}, QPoint(handleX, 300));
    // 100 to the left makes the board 500 of 1000 wide, hence 0.5. Moving 900 to the left would
    // ask for 1.3 and is held at 0.7.
    QTest::mouseMove(&o.view, QPoint(handleX - 100, 300));
    EXPECT_NEAR(o.widthFrac, 0.5, 1e-9); // dragging left widens the board
    QTest::mouseMove(&o.view, QPoint(handleX - 900, 300));
    EXPECT_EQ(o.widthFrac, 0.7);
    QTest::mouseRelease(&o.view, Qt::LeftButton, {}, QPoint(handleX - 900, 300));

    // The board's edge is read afresh, so the click finds the button wherever the drag has left
    // the board.
    QTest::mouseClick(&o.view, Qt::LeftButton, {}, QPoint(int(o.view.boardRect().left()) + 23, 23));
    EXPECT_EQ(o.collapses, 1);
    // With a session under review, restart and close take the corner, at 23 and 59 from the edge,
    // and the spot that collapsed the board before no longer does. The counts do not tell which of
    // the two is which.
    in.review = BoardSession{};
    o.view.setInput(in);
    QTest::mouseClick(&o.view, Qt::LeftButton, {}, QPoint(int(o.view.boardRect().left()) + 23, 23));
    QTest::mouseClick(&o.view, Qt::LeftButton, {}, QPoint(int(o.view.boardRect().left()) + 59, 23));
    EXPECT_EQ(o.restarts, 1);
    EXPECT_EQ(o.closes, 1);
    EXPECT_EQ(o.collapses, 1);
}

} // namespace
} // namespace quirn
