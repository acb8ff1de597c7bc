// The shape snap on the canvas page, over the real edit engine: a rough rectangle drawn with the
// mouse becomes a clean one, the "Undo the shape snap" button stands by its top-right corner for
// 4 s, and a tap on it puts the stroke back as drawn as one undo step.
#include "canvas/canvas_page.h"
#include "canvas/snap_hint.h"
#include "engine_model.h"
#include "support/fake_clock.h"
#include "support/pass_through.h"
#include "support/ink_table/ink_table.h"
#include "support/snapshot.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::passThrough;

struct HintView {
    test::ScopedFakeClock clock;
    test::EngineModel model;
    CanvasPage page{model, passThrough()};
    HintView() {
        model.changed = [this] { page.column().refresh(); };
        page.resize(900, 900);
        page.show();
        QApplication::processEvents();
    }
    PageColumn& column() { return page.column(); }
    QPoint toWidget(QPointF unit, int p = 0) {
        return (column().pageRect(p).topLeft() + unit * column().unitScale()).toPoint();
    }
    // Draws page-unit samples on page `p` with the mouse.
    void draw(const std::vector<QPointF>& samples, int p = 0) {
        QTest::mousePress(&column(), Qt::LeftButton, {}, toWidget(samples.front(), p));
        for (std::size_t i = 1; i < samples.size(); ++i) {
            clock.clock.advance(4);
            QTest::mouseMove(&column(), toWidget(samples[i], p));
        }
        QTest::mouseRelease(&column(), Qt::LeftButton, {}, toWidget(samples.back(), p));
    }
    SnapHintButton& hint() { return *column().snapHintButton(); }
};

const test::TableStroke& roughRectangle() {
    for (const auto& row : test::shapesThatSnap())
        if (test::expectedShape(row) == "rectangle") return row;
    throw std::logic_error("the table has no rectangle");
}

TEST(SnapHint, AppearsBesideTheShapeAndPutsTheStrokeBackAsOneUndoStep) {
    HintView v;
    const test::TableStroke& rect = roughRectangle();
    v.draw(rect.samples);
    ASSERT_EQ(v.model.strokes(0)->size(), 1u);
    const StrokePtr clean = v.model.strokes(0)->front();
    EXPECT_EQ(clean->points().size(), 33u) << "snapped to a clean rectangle";

    ASSERT_TRUE(v.hint().isVisible());
    EXPECT_EQ(v.hint().toolTip(), QStringLiteral("Undo the shape snap"));
    const InkRect box = *positionBounds(clean->points());
    const QPoint corner = v.toWidget(QPointF(box.right, box.top));
    EXPECT_EQ(v.hint().pos(), corner + QPoint(6, -36)) << "just above and right of the top-right corner";
    test::snapshotWidget(v.page, QStringLiteral("canvas_snap_hint"));

    QTest::mouseClick(&v.hint(), Qt::LeftButton);
    EXPECT_FALSE(v.hint().isVisible());
    ASSERT_EQ(v.model.strokes(0)->size(), 1u);
    const StrokePtr drawn = v.model.strokes(0)->front();
    EXPECT_GT(drawn->points().size(), 33u) << "the stroke as drawn";
    EXPECT_NEAR(drawn->points().front().x, rect.samples.front().x(), 0.5);
    test::snapshotWidget(v.page, QStringLiteral("canvas_snap_reverted"));

    // One undo step: undo brings the clean shape back, a second undo removes it.
    v.model.undo();
    ASSERT_EQ(v.model.strokes(0)->size(), 1u);
    EXPECT_EQ(v.model.strokes(0)->front()->points().size(), 33u);
    v.model.undo();
    EXPECT_TRUE(v.model.strokes(0)->empty());
}

TEST(SnapHint, LastsFourSecondsGoesWithTheNextStrokeAndFollowsTheScroll) {
    HintView v;
    const test::TableStroke& rect = roughRectangle();
    v.draw(rect.samples);
    ASSERT_TRUE(v.hint().isVisible());
    v.clock.clock.advance(SnapHintButton::kShownMs - 10);
    EXPECT_TRUE(v.hint().isVisible());
    v.clock.clock.advance(20);
    EXPECT_FALSE(v.hint().isVisible()) << "gone after 4 s";

    v.draw(rect.samples);
    ASSERT_TRUE(v.hint().isVisible());
    const QPoint before = v.hint().pos();
    v.column().scrollContentBy(-40);
    EXPECT_EQ(v.hint().pos(), before - QPoint(0, 40)) << "moves with the page";
    v.column().scrollContentBy(-2000);
    EXPECT_FALSE(v.hint().isVisible()) << "hidden while its corner is out of view";
    v.column().scrollContentBy(2040);
    EXPECT_TRUE(v.hint().isVisible()) << "back within its 4 s";

    // Handwriting leaves no hint, and a new stroke takes the old one away.
    v.draw(test::handwritingThatNeverSnaps().front().samples);
    EXPECT_FALSE(v.hint().isVisible());
    EXPECT_GE(v.model.strokes(0)->back()->points().size(), test::handwritingThatNeverSnaps().front().samples.size())
        << "kept as written";
}

TEST(SnapHint, StaysInsideTheWindowNearItsEdge) {
    EXPECT_EQ(SnapHintButton::positionFor(QPointF(895, 100), QSize(900, 800)), QPoint(864, 64));
    EXPECT_EQ(SnapHintButton::positionFor(QPointF(20, 10), QSize(900, 800)), QPoint(26, 6));
    EXPECT_FALSE(SnapHintButton::positionFor(QPointF(100, -31), QSize(900, 800)));
    EXPECT_FALSE(SnapHintButton::positionFor(QPointF(100, 831), QSize(900, 800)));
    EXPECT_TRUE(SnapHintButton::positionFor(QPointF(100, 829), QSize(900, 800)));
}

} // namespace
} // namespace quirn
