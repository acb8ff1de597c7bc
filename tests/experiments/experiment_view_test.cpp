// The experiment view on a fake clock, driven with real mouse and wheel events.
#include "experiments/wren_experiment_view.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <gtest/gtest.h>

#include "experiments/exp_rows.h"
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QPointingDevice>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

#include <cmath>

using namespace quirn;
using namespace quirn::experiments;

namespace {

QByteArray scriptFixture(const char* name) {
    QFile f(QStringLiteral(QUIRN_EXP_SCRIPTS "/") + QLatin1String(name) + QStringLiteral(".wbc"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Lets the asynchronous asset reads finish; they run on the pool and report on the event loop.
void waitLoaded(const WrenExperimentView& v) {
    // The wait is limited to five seconds of real time, apart from the fake clock, so a read that
    // never reports fails the test instead of hanging it.
    QElapsedTimer t;
    t.start();
    while (v.loading() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // An ASSERT in a helper leaves only the helper, so the test that called it goes on after the
    // recorded failure.
    ASSERT_FALSE(v.loading());
}

// Builds a shown, fully loaded view on its own fake clock. The clock is declared before the view
// so that it is destroyed after it, since the view is handed a plain pointer to it. Frames pass
// only when a test advances the clock.
struct ViewFixture {
    test::FakeClock clock;
    std::unique_ptr<WrenExperimentView> view;
    explicit ViewFixture(const char* name, const QString& asset = {}) {
        WrenExperimentView::Config c;
        c.palette = MockPalette::lightBase();
        // A view gets either bytecode or an asset path. When an asset is given, the name serves
        // only as the title and no fixture file is read.
        if (asset.isEmpty()) c.bytecode = scriptFixture(name);
        c.assetPath = asset;
        c.title = QString::fromLatin1(name);
        c.blurb = QStringLiteral("A test sim.");
        c.clock = &clock;
        view = std::make_unique<WrenExperimentView>(std::move(c));
        view->resize(440, 640);
        view->show();
        waitLoaded(*view);
        // The canvas now has its final size: 400 wide inside the card's margins is not guaranteed,
        // so tests map through canvasBox().
    }
    QWidget* canvas() { return view->canvasWidget(); }
    // Turns a point in the sim's 400 by 360 units into a widget pixel, using the current canvas
    // box and so the current zoom and pan. (200, 180) is the middle of the box. Rounding to whole
    // pixels is why positions are later compared with a tolerance.
    QPoint at(double x, double y) {
        const QRectF b = view->canvasBox();
        return QPointF(b.left() + x * b.width() / 400, b.top() + y * b.height() / 360).toPoint();
    }
};

} // namespace

TEST(ExperimentView, CameraControlsBecomeAnOrbitCamera) {
    ViewFixture f("camera");
    WrenExperimentView& v = *f.view;
    ASSERT_FALSE(v.error()) << v.error()->toStdString();
    EXPECT_TRUE(v.cameraOn());
    EXPECT_EQ(v.card()->controls().size(), 2u); // the two camera rows are hidden
    EXPECT_EQ(v.gizmos().size(), 4u);
    EXPECT_EQ(v.hintText(), QStringLiteral("Drag to orbit · scroll to zoom"));
    EXPECT_EQ(v.yaw(), 45);

    const QPoint start = f.canvas()->rect().center();
    QTest::mousePress(f.canvas(), Qt::LeftButton, {}, start);
    // Dragging 50 pixels to the right turns the camera by 20 degrees, which is 0.4 a pixel: 45 +
    // 20 = 65. A further 100 pixels would add 40 and reach 105, so the limit of 90 applies.
    QTest::mouseMove(f.canvas(), start + QPoint(50, 0));
    EXPECT_DOUBLE_EQ(v.yaw(), 65);
    QTest::mouseMove(f.canvas(), start + QPoint(150, 0));
    EXPECT_EQ(v.yaw(), 90); // stops at the control's max
    // Moving only downwards lowers the pitch at the same rate: 20 pixels take 8 degrees off the
    // starting 10.
    QTest::mouseMove(f.canvas(), start + QPoint(150, 20));
    EXPECT_DOUBLE_EQ(v.pitch(), 10 - 8);
    QTest::mouseRelease(f.canvas(), Qt::LeftButton, {}, start + QPoint(150, 20));

    // Pan mode turns the same drag into a pan.
    QTest::mouseClick(v.gizmos()[0], Qt::LeftButton);
    EXPECT_TRUE(v.panMode());
    EXPECT_EQ(v.hintText(), QStringLiteral("Drag to pan · scroll to zoom"));
    // The tooltip names what the next click will do, so in pan mode it offers orbiting.
    EXPECT_EQ(v.gizmos()[0]->toolTip(), QStringLiteral("Drag to orbit"));
    QTest::mousePress(f.canvas(), Qt::LeftButton, {}, start);
    // Panning follows the pointer pixel for pixel, and the yaw keeps the 90 it had reached.
    QTest::mouseMove(f.canvas(), start + QPoint(30, -10));
    QTest::mouseRelease(f.canvas(), Qt::LeftButton, {}, start + QPoint(30, -10));
    EXPECT_EQ(v.pan(), QPointF(30, -10));
    EXPECT_EQ(v.yaw(), 90);

    for (int i = 0; i < 5; ++i) QTest::mouseClick(v.gizmos()[1], Qt::LeftButton);
    EXPECT_NEAR(v.zoom(), std::pow(1.2, 5), 1e-12);
    EXPECT_NEAR(v.zoom(), 2.49, 0.01);
    // Five clicks give 1.2^5, about 2.49. Ten would give about 6.19, so the zoom is held at its
    // maximum of 5.
    for (int i = 0; i < 5; ++i) QTest::mouseClick(v.gizmos()[1], Qt::LeftButton);
    EXPECT_EQ(v.zoom(), 5);

    QTest::mouseClick(v.gizmos()[3], Qt::LeftButton); // reset view
    // The angles return to the sim's own starting values, 45 and 10, not to zero.
    EXPECT_EQ(v.yaw(), 45);
    EXPECT_EQ(v.pitch(), 10);
    EXPECT_EQ(v.zoom(), 1);
    EXPECT_EQ(v.pan(), QPointF());

    // One notch of an ordinary wheel is 120, and it zooms by 1.1, a smaller step than the button's
    // 1.2.
    QWheelEvent up(QPointF(start), f.canvas()->mapToGlobal(QPointF(start)), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.canvas(), &up);
    EXPECT_NEAR(v.zoom(), 1.1, 1e-12);
    test::snapshotWidget(v, "experiments/view_camera");
}

TEST(ExperimentView, OneCameraControlIsJustARow) {
    ViewFixture f("yaw_only");
    WrenExperimentView& v = *f.view;
    EXPECT_FALSE(v.cameraOn());
    // Both rows stay visible, because a single camera control is not enough to switch the orbit
    // camera on. The wheel and the gizmos are off for the same reason.
    EXPECT_EQ(v.card()->controls().size(), 2u);
    EXPECT_TRUE(v.gizmos().empty());
    EXPECT_TRUE(v.hintText().isEmpty());
    const double before = v.zoom();
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.canvas(), &up);
    EXPECT_EQ(v.zoom(), before);
    const auto snap = v.snapshot();
    ASSERT_EQ(snap.settings.size(), 1u); // the snapshot still leaves the camera control out
    EXPECT_EQ(snap.settings[0].reading(), QStringLiteral("Cs"));
    EXPECT_EQ(snap.settings[0].range(), QStringLiteral("Cs / Na / Zn"));
}

TEST(ExperimentView, FramesStepOnTheClockAndAStallIsCut) {
    ViewFixture f("yaw_only");
    WrenExperimentView& v = *f.view;
    // Reads the declaration anew at every call, so it shows the step length that the sim received
    // last. It stays null until the sim has been stepped.
    auto dt = [&] { return v.engine().readDeclaration().value()["dt"]; };
    EXPECT_TRUE(dt().is_null());
    f.clock.advance(16); // first tick: elapsed 0
    f.clock.advance(16); // second: the last tick time was still 0
    EXPECT_TRUE(dt().is_null());
    f.clock.advance(16);
    EXPECT_NEAR(dt().get<double>(), 0.016, 1e-9);
    // The tick is called directly with a time in milliseconds, about two seconds after the last
    // one. The sim is given 1/30 of a second instead, so a stall cannot make it jump.
    v.onTick(48 + 2000); // two seconds without a frame
    EXPECT_DOUBLE_EQ(dt().get<double>(), 1.0 / 30);
}

TEST(ExperimentView, SimDragsArriveInCanvasUnitsUnderZoomAndPan) {
    ViewFixture f("probe");
    WrenExperimentView& v = *f.view;
    ASSERT_TRUE(v.simOwnsDrag());
    EXPECT_EQ(v.hintText(), QStringLiteral("Drag the experiment"));
    auto pointers = [&] { return v.engine().readDeclaration().value()["pointers"]; };

    const QRectF box = v.canvasBox();
    // The box keeps the proportions of the sim's 400 by 360 units whatever the widget's size, so
    // one scale serves both axes.
    EXPECT_NEAR(box.width() / box.height(), 400.0 / 360, 1e-9);
    const auto topLeft = v.toSim(box.topLeft());
    const auto bottomRight = v.toSim(box.bottomRight());
    ASSERT_TRUE(topLeft && bottomRight);
    EXPECT_NEAR(topLeft->x(), 0, 1e-9);
    EXPECT_NEAR(bottomRight->x(), 400, 1e-9);
    EXPECT_NEAR(bottomRight->y(), 360, 1e-9);
    // A point one pixel to the right of the box has no position in the sim.
    EXPECT_FALSE(v.toSim(box.bottomRight() + QPointF(1, 0)));

    v.zoomBy(2);
    const QRectF zoomed = v.canvasBox();
    EXPECT_NEAR(zoomed.width(), box.width() * 2, 1e-9);
    // The corner of the doubled box must still map to the sim's origin, which shows that toSim
    // undoes the zoom instead of using the unzoomed box.
    const auto corner = v.toSim(zoomed.topLeft());
    ASSERT_TRUE(corner);
    EXPECT_NEAR(corner->x(), 0, 1e-9);
    EXPECT_NEAR(corner->y(), 0, 1e-9);
    // Back to the plain view, so that the drag below starts from a known zoom and pan.
    v.resetView();

    QTest::mousePress(f.canvas(), Qt::LeftButton, {}, f.at(100, 90));
    QTest::mouseMove(f.canvas(), f.at(200, 180));
    QTest::mouseRelease(f.canvas(), Qt::LeftButton, {}, f.at(300, 270));
    auto p = pointers();
    ASSERT_EQ(p.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Entry i holds the phase i (press, move, release) and the point that was passed to at():
        // 100 and 90, then 200 and 180, then 300 and 270.
        EXPECT_EQ(p[i][0].get<double>(), i);
        EXPECT_NEAR(p[i][1].get<double>(), 100.0 * (i + 1), 1.5);
        EXPECT_NEAR(p[i][2].get<double>(), 90.0 * (i + 1), 1.5);
    }
    // A release outside the canvas ends the drag without telling the sim.
    v.zoomBy(0.5);
    // At half zoom the box leaves a margin in the widget, so the pixel (1, 1) lies outside it. The
    // press in the middle adds the fourth entry, and the release in the margin adds none.
    QTest::mousePress(f.canvas(), Qt::LeftButton, {}, f.canvas()->rect().center());
    QTest::mouseRelease(f.canvas(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(pointers().size(), 4u);
    // A drag that starts outside is not routed.
    QTest::mousePress(f.canvas(), Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(f.canvas(), f.canvas()->rect().center());
    QTest::mouseRelease(f.canvas(), Qt::LeftButton, {}, f.canvas()->rect().center());
    EXPECT_EQ(pointers().size(), 4u);
}

// A touch screen of Qt's own, as the platform's driver hands its fingers over: the events go
// through the window, so a touch nothing takes becomes the mouse clicks Qt makes of it.
QPointingDevice* touchScreen() {
    // The device is created once and shared by all touch tests in this process.
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

TEST(ExperimentView, AFingerDragsTheSimAsTheMouseDoesAndASecondFingerEndsTheDrag) {
    ViewFixture f("probe");
    WrenExperimentView& v = *f.view;
    auto pointers = [&] { return v.engine().readDeclaration().value()["pointers"]; };
    // Each statement sends one touch event, because the temporary sequence commits its points when
    // it is destroyed at the end of the line.
    QTest::touchEvent(f.canvas(), touchScreen()).press(0, f.at(100, 90), f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen()).move(0, f.at(200, 180), f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen()).release(0, f.at(300, 270), f.canvas());
    auto p = pointers();
    ASSERT_EQ(p.size(), 3u) << p.dump();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i][0].get<double>(), i);
        EXPECT_NEAR(p[i][1].get<double>(), 100.0 * (i + 1), 1.5);
        EXPECT_NEAR(p[i][2].get<double>(), 90.0 * (i + 1), 1.5);
    }
    // A second finger turns the contact into a pinch: the sim's drag ends where the first finger
    // was, and nothing more reaches the sim until both are up.
    QTest::touchEvent(f.canvas(), touchScreen()).press(0, f.at(100, 100), f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen()).move(0, f.at(120, 100), f.canvas());
    // The resting first finger is named in the same event, since a touch event describes all
    // fingers on the screen.
    QTest::touchEvent(f.canvas(), touchScreen()).stationary(0).press(1, f.at(200, 100), f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen()).move(0, f.at(80, 100), f.canvas()).move(1, f.at(240, 100), f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen())
        .release(0, f.at(80, 100), f.canvas())
        .release(1, f.at(240, 100), f.canvas());
    p = pointers();
    // Three entries come from the first drag. The second adds a press, a move and the end brought
    // on by the second finger, which makes six. The pinch moves and both releases add nothing.
    ASSERT_EQ(p.size(), 6u) << p.dump();
    EXPECT_EQ(p[5][0].get<double>(), 2);
    // The end lies at 120, where the first finger last was, and not at 200, where the second came
    // down, nor at 80, where the first went later.
    EXPECT_NEAR(p[5][1].get<double>(), 120, 1.5);
}

TEST(ExperimentView, OneFingerOrbitsTwoPinchAndPanAndATapPressesACameraButton) {
    ViewFixture f("camera");
    WrenExperimentView& v = *f.view;
    const QPoint c = f.canvas()->rect().center();
    QTest::touchEvent(f.canvas(), touchScreen()).press(0, c, f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen()).move(0, c + QPoint(50, 0), f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen()).release(0, c + QPoint(50, 0), f.canvas());
    EXPECT_DOUBLE_EQ(v.yaw(), 65);
    // Fingers 100 apart spread to 200: twice the zoom; then both move right together: a pan.
    QTest::touchEvent(f.canvas(), touchScreen())
        .press(0, c - QPoint(50, 0), f.canvas())
        .press(1, c + QPoint(50, 0), f.canvas());
    // The distance grows from 100 to 200, so the zoom is 200 / 100 = 2. The midpoint stays at c,
    // and the pan with it.
    QTest::touchEvent(f.canvas(), touchScreen())
        .move(0, c - QPoint(100, 0), f.canvas())
        .move(1, c + QPoint(100, 0), f.canvas());
    EXPECT_NEAR(v.zoom(), 2, 1e-9);
    // The fingers are still 200 apart, so the zoom holds, while their midpoint moves 20 to the
    // right and becomes the pan.
    QTest::touchEvent(f.canvas(), touchScreen())
        .move(0, c - QPoint(80, 0), f.canvas())
        .move(1, c + QPoint(120, 0), f.canvas());
    EXPECT_EQ(v.pan(), QPointF(20, 0));
    EXPECT_DOUBLE_EQ(v.yaw(), 65) << "two fingers never orbit";
    QTest::touchEvent(f.canvas(), touchScreen())
        .release(0, c - QPoint(80, 0), f.canvas())
        .release(1, c + QPoint(120, 0), f.canvas());
    // A tap on "Zoom out" is the button's click.
    QWidget* out = v.gizmos()[2];
    // The touch is sent to the canvas, so the button's centre is converted to canvas coordinates.
    // This needs the button to lie inside the canvas in the widget tree.
    const QPoint on = out->mapTo(f.canvas(), out->rect().center());
    QTest::touchEvent(f.canvas(), touchScreen()).press(0, on, f.canvas());
    QTest::touchEvent(f.canvas(), touchScreen()).release(0, on, f.canvas());
    // One step out divides by the same 1.2 that a step in multiplies by: 2 / 1.2 is about 1.67.
    EXPECT_NEAR(v.zoom(), 2 / 1.2, 1e-9);
    // A finger drags a row's slider too.
    auto* row = dynamic_cast<ExpSliderRow*>(v.card()->controls().at(0));
    ASSERT_TRUE(row);
    QSlider* slider = row->slider();
    // The style can place the handle only if it knows the range and the position, so the option is
    // filled in by hand. The finger has to come down on the handle itself to drag it.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    QTest::touchEvent(slider, touchScreen()).press(0, handle.center(), slider);
    // A move of 400 pixels to the left goes past the end of the slider, so the value stops at the
    // minimum, 0.
    QTest::touchEvent(slider, touchScreen()).move(0, handle.center() - QPoint(400, 0), slider);
    QTest::touchEvent(slider, touchScreen()).release(0, handle.center() - QPoint(400, 0), slider);
    EXPECT_EQ(std::get<double>(*v.values().find("current")), 0);
}

TEST(ExperimentView, SnapshotReadingsAndRanges) {
    ViewFixture f("camera");
    const auto snap = f.view->snapshot();
    EXPECT_EQ(snap.title, QStringLiteral("camera"));
    ASSERT_EQ(snap.settings.size(), 2u);
    // Fractions are written with two decimals and whole numbers with none, hence "2.50 A" and
    // "0-1.50" here, and "3 A" below. The reading is the control's own value, even where it lies
    // above the top of the range.
    EXPECT_EQ(snap.settings[0].reading(), QStringLiteral("2.50 A"));
    EXPECT_EQ(snap.settings[0].range(), QStringLiteral("0-1.50"));
    // A toggle reads as a word and has no range.
    EXPECT_EQ(snap.settings[1].reading(), QStringLiteral("on"));
    EXPECT_EQ(snap.settings[1].range(), QString());
    f.view->setControl("current", 3.0);
    EXPECT_EQ(f.view->snapshot().settings[0].reading(), QStringLiteral("3 A"));
}

TEST(ExperimentView, ResetCallsTheSimOnceAndKeepsTheControls) {
    ViewFixture f("camera");
    WrenExperimentView& v = *f.view;
    // The control is moved first, so that keeping it can be told from putting it back to its
    // default. The zoom, by contrast, returns to 1.
    v.setControl("field", false);
    v.zoomBy(2);
    QTest::mouseClick(v.card()->resetButton(), Qt::LeftButton);
    EXPECT_EQ(v.engine().readDeclaration().value()["resets"], 1);
    EXPECT_EQ(std::get<bool>(*v.values().find("field")), false);
    EXPECT_EQ(v.zoom(), 1);
}

TEST(ExperimentView, AFailedLoadShowsTheErrorAndNoControls) {
    struct Row {
        const char* fixture;
        QString asset;
        const char* error;
    };
    const Row rows[] = {
        {"no_sim", {}, "Bad state: experiment defines no top-level `sim`"},
        {"missing", QStringLiteral("assets/experiments/not_there.wbc"),
         "Bad state: cannot read the asset assets/experiments/not_there.wbc"},
    };
    for (const Row& r : rows) {
        ViewFixture f(r.fixture, r.asset);
        WrenExperimentView& v = *f.view;
        ASSERT_TRUE(v.error());
        EXPECT_EQ(v.error()->toStdString(), r.error);
        EXPECT_TRUE(v.card()->controls().empty());
        EXPECT_FALSE(v.card()->resetButton()->isVisible());
        f.clock.advance(100); // no ticker runs after a failure
        test::snapshotWidget(v, QStringLiteral("experiments/view_error_") + QLatin1String(r.fixture));
    }
}

// Lessons bring their own bytecode. A sim that never returns, while its bundle loads or in a frame,
// ends on its step budget, and the card stops there as after a failed load (no rows, no reset, no
// ticker), saying why, instead of spending that budget again on every frame.
TEST(ExperimentView, ASimThatNeverReturnsStopsOnItsBudget) {
    struct Row {
        const char* fixture;
        bool loopInAFrame;
    };
    for (const Row& r : {Row{"looping_body", false}, Row{"probe", true}}) {
        SCOPED_TRACE(r.fixture);
        ViewFixture f(r.fixture);
        WrenExperimentView& v = *f.view;
        if (r.loopInAFrame) {
            // This fixture loads properly, so the error checked below can come only from the
            // frame, not from the load.
            ASSERT_FALSE(v.error());
            ASSERT_FALSE(v.card()->controls().empty());
            // The setting reaches the sim with the next step, not at this call.
            v.setControl("loop", true);
            for (int i = 0; i < 3; ++i) f.clock.advance(16); // the third tick steps the sim
        }
        ASSERT_TRUE(v.error());
        EXPECT_NE(v.error()->indexOf(QStringLiteral("instruction budget")), -1) << v.error()->toStdString();
        EXPECT_TRUE(v.card()->controls().empty());
        EXPECT_FALSE(v.card()->resetButton()->isVisible());
        EXPECT_TRUE(v.hintText().isEmpty());
        // The count is taken after the stop and compared after more time has passed. A sim that
        // was still being called would add a line each time it ran out.
        const size_t lines = v.engine().errorLines().size();
        f.clock.advance(100);
        EXPECT_EQ(v.engine().errorLines().size(), lines) << "the sim is called no more";
        // No callback is left on the clock, so the ticker has ended rather than merely skipping
        // the sim.
        EXPECT_EQ(f.clock.pending(), 0);
        test::snapshotWidget(v, QStringLiteral("experiments/view_overrun_") + QLatin1String(r.fixture));
    }
}

TEST(ExperimentView, AViewClosedWhileLoadingStartsNothing) {
    test::FakeClock clock;
    WrenExperimentView::Config c;
    c.palette = MockPalette::lightBase();
    c.assetPath = QStringLiteral("assets/wbc/samples/pendulum.wbc");
    c.clock = &clock;
    auto view = std::make_unique<WrenExperimentView>(std::move(c));
    // The view is destroyed before the event loop has run, so the result of its asset read can
    // only arrive when the view is gone.
    view.reset();
    // Gives the reader thread and the event loop a number of short turns to deliver that late
    // result. Reaching the next line without a crash is part of the check, as is a clock on which
    // nothing was scheduled.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(clock.pending(), 0);
}
