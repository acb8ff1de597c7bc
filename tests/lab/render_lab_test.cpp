// The render lab: the ink cases' shapes, the Tamil and Hindi strings shaped without missing
// glyphs, and the page offscreen: the formulas typeset, the three boards loaded from the packaged
// samples, the ink switch redrawing them, each board zooming on its own and resetting on a double
// click, and a failed load showing only the failure line. Pictures go to build/test-artifacts/lab/.
#include "lab/render_lab.h"
#include "lab/render_lab_samples.h"
#include "support/snapshot.h"

#include "real_time_wait.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QPointingDevice>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

namespace quirn::lab {
namespace {

TEST(RenderLabSamples, InkCases) {
    const std::vector<SP> dot = inkDotCase(300, 92);
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot[0], (SP{150, 46, 7}));
    const std::vector<SP> accel = inkAccelCase(300, 92);
    ASSERT_EQ(accel.size(), 44u);
    EXPECT_DOUBLE_EQ(accel.front().x, 14);
    EXPECT_DOUBLE_EQ(accel.back().x, 300 - 14);
    EXPECT_GT(accel[43].x - accel[42].x, 5 * (accel[1].x - accel[0].x)) << "the gaps grow: the pen speeds up";
    const std::vector<SP> curve = inkCurveCase(300, 92);
    ASSERT_EQ(curve.size(), 52u);
    EXPECT_NEAR(curve.front().y, 46, 1e-9);
    EXPECT_NEAR(curve.back().y, 46, 1e-9);
    const std::vector<SP> loop = inkLoopCase(300, 92);
    ASSERT_EQ(loop.size(), 96u);
    for (const SP& end : {loop.front(), loop.back()}) {
        EXPECT_NEAR(end.x, 150, 1e-9);
        EXPECT_NEAR(end.y, 46, 1e-9);
    }
    const whiteboard::DrawCmds headings = tamilHeadings();
    ASSERT_EQ(headings.size(), 3u);
    EXPECT_EQ(std::get<whiteboard::DrawCmd_NativeText>(headings[1]).y, 180);
}

// Every glyph found in some font: no empty boxes where a vowel sign or conjunct should be.
TEST(RenderLabSamples, TamilAndHindiShapeWithoutMissingGlyphs) {
    for (const LabelledText& row : multilingualRows()) {
        QFont font;
        font.setPixelSize(15);
        const ShapedGlyphs shaped = shapedGlyphs(row.text, font);
        EXPECT_EQ(shaped.missing, 0) << row.label.toStdString();
        EXPECT_GT(shaped.glyphs, 10) << row.label.toStdString();
    }
    // A code point that no font can have (unassigned) is counted missing.
    QFont font;
    font.setPixelSize(15);
    EXPECT_EQ(shapedGlyphs(QStringLiteral("a\u0378b"), font).missing, 1);
}

class RenderLabView : public ::testing::Test {
protected:
    template <class F> bool until(F done, int limitMs = 10000) { return untilRealTime(done, limitMs); }
};

TEST_F(RenderLabView, BoardsFormulasAndZoom) {
    RenderLabPage page(MockPalette::lightBase());
    page.resize(700, 3400);
    page.show();
    EXPECT_TRUE(page.spinner()->isVisibleTo(&page));
    ASSERT_TRUE(until([&] { return page.boardsLoaded() || page.loadError(); }));
    ASSERT_FALSE(page.loadError()) << page.loadError()->toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.formulaErrors().isEmpty()) << page.formulaErrors().join(" | ").toStdString();
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("formula")).size(), 7);
    ASSERT_EQ(page.boards().size(), 3u);
    EXPECT_FALSE(page.spinner()->isVisibleTo(&page));
    test::snapshotWidget(page, QStringLiteral("lab/render_lab_page"));

    LabZoomBoard* latin = page.boards()[0];
    const QImage plain = latin->grab().toImage();
    EXPECT_EQ(page.inkState()->text(), QStringLiteral("uniform strokes"));
    QTest::mouseClick(page.inkSwitch(), Qt::LeftButton);
    EXPECT_EQ(page.inkState()->text(), QStringLiteral("pressure-tapered ink"));
    for (LabZoomBoard* b : page.boards()) EXPECT_TRUE(b->inked());
    const QImage inked = latin->grab().toImage();
    EXPECT_GT(test::differingFraction(plain, inked), 0.001) << "the inked board is drawn differently";
    test::snapshotWidget(*page.boardsArea(), QStringLiteral("lab/render_lab_boards_inked"));

    // Zoom one board about a point; the others keep theirs; a double click resets.
    const QPointF at(latin->width() / 4.0, latin->height() / 4.0);
    QWheelEvent wheel(at, latin->mapToGlobal(at), {}, {0, 480}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(latin, &wheel);
    EXPECT_GT(latin->zoom(), 1.5);
    EXPECT_LE(latin->zoom(), 8);
    EXPECT_EQ(page.boards()[1]->zoom(), 1);
    for (int i = 0; i < 20; ++i) latin->zoomBy(2, at);
    EXPECT_EQ(latin->zoom(), 8);
    test::snapshotWidget(*latin, QStringLiteral("lab/render_lab_board_zoomed"));
    QTest::mouseDClick(latin, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(latin->zoom(), 1);
    EXPECT_EQ(latin->pan(), QPointF(0, 0));
}

// On a touch screen: two fingers pinch the board's zoom about the point between them and pan it
// as they move together, one finger drags it, and a double tap goes back to the whole board.
TEST_F(RenderLabView, FingersPinchDragAndDoubleTapABoard) {
    static QPointingDevice* screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    LabZoomBoard board({}, nullptr);
    board.resize(400, 300);
    board.show();
    QTest::touchEvent(&board, screen).press(0, {150, 150}, &board).press(1, {250, 150}, &board);
    QTest::touchEvent(&board, screen).move(0, {100, 150}, &board).move(1, {300, 150}, &board);
    EXPECT_NEAR(board.zoom(), 2, 1e-9);
    // The board point that was between the fingers stays between them.
    EXPECT_NEAR(board.pan().x(), 200 - 200 * 2, 1e-9);
    EXPECT_NEAR(board.pan().y(), 150 - 150 * 2, 1e-9);
    QTest::touchEvent(&board, screen).move(0, {120, 160}, &board).move(1, {320, 160}, &board);
    EXPECT_NEAR(board.zoom(), 2, 1e-9);
    EXPECT_NEAR(board.pan().x(), -200 + 20, 1e-9);
    EXPECT_NEAR(board.pan().y(), -150 + 10, 1e-9);
    QTest::touchEvent(&board, screen).release(0, {120, 160}, &board).release(1, {320, 160}, &board);

    QTest::touchEvent(&board, screen).press(0, {200, 150}, &board);
    QTest::touchEvent(&board, screen).move(0, {170, 130}, &board);
    QTest::touchEvent(&board, screen).release(0, {170, 130}, &board);
    EXPECT_NEAR(board.pan().x(), -180 - 30, 1e-9);
    EXPECT_NEAR(board.pan().y(), -140 - 20, 1e-9);

    for (int i = 0; i < 2; ++i) {
        QTest::touchEvent(&board, screen).press(0, {200, 150}, &board);
        QTest::touchEvent(&board, screen).release(0, {200, 150}, &board);
    }
    EXPECT_EQ(board.zoom(), 1);
    EXPECT_EQ(board.pan(), QPointF(0, 0));
}

TEST_F(RenderLabView, AFailedBoardLoadShowsOnlyTheFailureLine) {
    RenderLabPage page(MockPalette::lightBase(), nullptr, QStringLiteral("/nonexistent/samples"));
    page.resize(700, 2400);
    page.show();
    ASSERT_TRUE(until([&] { return page.loadError().has_value(); }));
    EXPECT_TRUE(page.boardError()->isVisibleTo(&page));
    EXPECT_TRUE(page.boardError()->text().startsWith(QStringLiteral("Board load failed: ")));
    EXPECT_FALSE(page.boardsArea()->isVisibleTo(&page));
    EXPECT_FALSE(page.spinner()->isVisibleTo(&page));
    EXPECT_TRUE(page.boards().empty());
    EXPECT_TRUE(page.formulaErrors().isEmpty()) << "the other cards are unchanged";
}

} // namespace
} // namespace quirn::lab
