// The pen and touch arbiter on the canvas page, with synthesised tablet and touch events: a palm
// or finger laid on the screen while the pen writes is ignored (the stroke goes on, nothing pans,
// no tap undoes), a pen coming down drops a finger's stroke, and a cancelled touch leaves the
// pen's stroke alone.
#include "canvas/canvas_page.h"
#include "engine_model.h"
#include "support/fake_clock.h"

#include <QtGui/QPointingDevice>
#include <QtGui/QTabletEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Sends hand-made pen and touch events to the canvas column and checks which strokes reach the
// model. Each test builds its own view, interleaves the two kinds of input, then reads page 0
// back. The smoother turns each raw sample into one point of constant radius, so points can be
// counted and matched to the positions sent. Those positions are widget pixels and stored points
// are page units, hence the divisions by the unit scale.
StrokeSmoother samplesAsPoints() {
    return [](std::span<const RawSample> raw, double minR, double maxR) {
        std::vector<SP> out;
        for (const RawSample& s : raw) out.push_back(SP{s.x, s.y, (minR + maxR) / 2});
        return out;
    };
}

// The clock is declared first, so it exists before the model and page and outlasts them. The
// model's callback captures this, so a view must stay where it was constructed.
struct PalmView {
    test::ScopedFakeClock clock;
    test::EngineModel model;
    CanvasPage page{model, samplesAsPoints()};
    QPointingDevice* screen = QTest::createTouchDevice();
    explicit PalmView(bool touchDraws) {
        model.touchDraws = touchDraws;
        model.changed = [this] { page.column().refresh(); };
        page.resize(700, 900);
        page.show();
        QApplication::processEvents();
    }
    PageColumn& col() { return page.column(); }
    void pen(QEvent::Type type, QPointF at) {
        static QPointingDevice stylus(QStringLiteral("palm-test stylus"), 77, QInputDevice::DeviceType::Stylus,
                                      QPointingDevice::PointerType::Pen,
                                      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        // Qt separates the button that changed from those still held: a press has left in both, a
        // move has only left held, a release has only left changed.
        const Qt::MouseButtons held = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent e(type, &stylus, at, col().mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, {}, button, held);
        QApplication::sendEvent(&col(), &e);
        clock.clock.advance(8);
    }
    std::size_t strokes() { return model.strokes(0) ? model.strokes(0)->size() : 0; }
};

TEST(PalmRejection, APalmDuringAPenStrokeIsIgnored) {
    for (bool touchDraws : {false, true}) {
        SCOPED_TRACE(touchDraws ? "draw with touch on" : "draw with touch off");
        PalmView v(touchDraws);
        const double ty = v.col().translationY(), zoom = v.col().zoom();
        v.pen(QEvent::TabletPress, QPointF(100, 200));
        for (int i = 1; i <= 5; ++i) v.pen(QEvent::TabletMove, QPointF(100 + i * 20, 200 + i * 2));
        // The hand comes down on the screen below the pen, then a second contact of it.
        QTest::touchEvent(&v.col(), v.screen).press(0, QPoint(300, 600));
        // The temporary sends its event when it is destroyed at the end of the statement, so this
        // move and the second press arrive together.
        QTest::touchEvent(&v.col(), v.screen).move(0, QPoint(310, 560)).press(1, QPoint(360, 620));
        for (int i = 6; i <= 12; ++i) {
            v.pen(QEvent::TabletMove, QPointF(100 + i * 20, 200 + i * 2));
            // From i = 6 to 12 the first contact goes from (328, 536) to (346, 512) while the
            // second stays put, so their distance grows from about 90 to 109 pixels, as in a
            // pinch.
            QTest::touchEvent(&v.col(), v.screen).move(0, QPoint(310 + i * 3, 560 - i * 4)).move(1, QPoint(360, 620));
        }
        QTest::touchEvent(&v.col(), v.screen).release(0, QPoint(340, 520)).release(1, QPoint(360, 620));
        v.pen(QEvent::TabletMove, QPointF(360, 226));
        v.pen(QEvent::TabletRelease, QPointF(360, 226));

        ASSERT_EQ(v.strokes(), 1u) << "one stroke, the pen's";
        const auto& points = v.model.strokes(0)->front()->points();
        const double s = v.col().unitScale();
        EXPECT_NEAR(points.front().x, 100 / s, 0.5);
        EXPECT_NEAR(points.back().x, 360 / s, 0.5) << "the stroke went on to where the pen lifted";
        // One press, twelve moves in the loops and the move to 360 make 14 samples; the release at
        // that same spot is not counted on for another.
        EXPECT_GE(points.size(), 14u) << "no sample of the pen was lost";
        EXPECT_DOUBLE_EQ(v.col().translationY(), ty) << "the palm did not pan";
        EXPECT_DOUBLE_EQ(v.col().zoom(), zoom) << "nor pinch";
        EXPECT_FALSE(v.model.canRedo());
        EXPECT_TRUE(v.col().flashText().isEmpty()) << "nor tap an undo";
    }
}

TEST(PalmRejection, APenComingDownDropsAFingersStroke) {
    PalmView v(true);
    QTest::touchEvent(&v.col(), v.screen).press(0, QPoint(100, 400));
    QTest::touchEvent(&v.col(), v.screen).move(0, QPoint(150, 420));
    QTest::touchEvent(&v.col(), v.screen).move(0, QPoint(200, 440));
    v.pen(QEvent::TabletPress, QPointF(100, 200));
    v.pen(QEvent::TabletMove, QPointF(200, 210));
    // The finger is still down while the pen writes and lifts after it; neither event may bring
    // the finger's stroke back.
    QTest::touchEvent(&v.col(), v.screen).move(0, QPoint(260, 460));
    v.pen(QEvent::TabletRelease, QPointF(260, 210));
    QTest::touchEvent(&v.col(), v.screen).release(0, QPoint(300, 470));
    ASSERT_EQ(v.strokes(), 1u) << "the finger's stroke was dropped";
    EXPECT_NEAR(v.model.strokes(0)->front()->points().front().y, 200 / v.col().unitScale(), 0.5);
}

TEST(PalmRejection, ACancelledTouchLeavesThePensStrokeAlone) {
    PalmView v(false);
    v.pen(QEvent::TabletPress, QPointF(100, 200));
    v.pen(QEvent::TabletMove, QPointF(160, 205));
    QTest::touchEvent(&v.col(), v.screen).press(3, QPoint(400, 600));
    QTouchEvent cancel(QEvent::TouchCancel, v.screen);
    QApplication::sendEvent(&v.col(), &cancel);
    v.pen(QEvent::TabletMove, QPointF(220, 210));
    v.pen(QEvent::TabletRelease, QPointF(240, 210));
    ASSERT_EQ(v.strokes(), 1u);
    // The last move was at 220, so an end at 240 has to come from the release after the cancel.
    EXPECT_NEAR(v.model.strokes(0)->front()->points().back().x, 240 / v.col().unitScale(), 0.5);
}

} // namespace
} // namespace quirn
