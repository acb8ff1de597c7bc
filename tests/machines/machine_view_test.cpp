// The machine view offscreen, driven with events: joint sliders, script controls, reset, the
// camera gestures, tap-to-read, the status line and the driven ticker.
#include "machines/builtin_machines.h"
#include "machines/machine_solver.h"
#include "machines/machine_view.h"
#include "spot_fixture.h"

#include "experiments/exp_rows.h"
#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtGui/QPointingDevice>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

#include <cmath>

using namespace quirn;
using namespace quirn::machines;
using experiments::ExpControl;
using experiments::ExpSettings;
using experiments::ExpSliderRow;

namespace {

// Drives a MachineView offscreen and reads the outcome back from its state, camera, card rows and
// status line. A test wraps a declaration in a config, builds the view, shows it at a fixed size
// and then sends wheel, mouse, touch or key events to the canvas or to a row's slider. Rows stand
// in a fixed order, script controls before joints, and tests reach them by index. The declaration
// travels as a shared pointer, and the view tells a new declaration from the old one by that
// object and not by its content. Tests of motion pass a fake clock, so time advances just when
// they say so.
MachineViewConfig configFor(PlainValue declaration, Clock* clock = nullptr) {
    MachineViewConfig c;
    c.palette = MockPalette::lightBase();
    c.title = QStringLiteral("Test machine");
    c.declaration = std::make_shared<const PlainValue>(std::move(declaration));
    c.clock = clock;
    return c;
}

// Events are processed once after showing, so layout has run before a test takes sizes or aims
// clicks.
void showAt(QWidget& w, int width = 640, int height = 1000) {
    w.resize(width, height);
    w.show();
    QCoreApplication::processEvents();
}

// The cast gives null for a row of another kind and `at` throws past the end. Callers use the
// result unchecked, so the index must be that of a slider row.
ExpSliderRow* sliderRow(MachineView& v, size_t i) {
    return dynamic_cast<ExpSliderRow*>(v.card()->controls().at(i));
}

// Sends one wheel event straight to the widget, at its centre. The angle is in Qt's eighths of a
// degree, so 120 is one notch of a common mouse.
void wheel(QWidget* target, QPoint angle) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// Ten evenly spaced moves, the last of them on the end point, so the release adds no further
// motion. The view sees a gradual drag and not one jump.
void drag(QWidget* target, QPoint from, QPoint by) {
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(target, from + by * i / steps);
    QTest::mouseRelease(target, Qt::LeftButton, {}, from + by);
}

// A screen point over the part's centre, on the view's last camera.
QPoint over(MachineView& v, const std::string& part) {
    v.canvas()->grab(); // lays out a frame: camera and posed parts
    const auto posed = poseMachine(v.machine(), v.state());
    // A part may hang from a parent, so its points can be composed only with an index through
    // which the parents are found by name.
    const PartIndex byName = indexParts(posed);
    const auto pos = composedPositions(*byName.at(part), byName);
    V3 c;
    for (size_t i = 0; i < pos.size(); i += 3) c = c + V3{pos[i], pos[i + 1], pos[i + 2]};
    // The positions are a flat x, y, z list, so size / 3 is the number of points and this factor
    // turns the sum into their mean. The part must have points: an empty list would divide by
    // zero.
    c = c * (3.0 / static_cast<double>(pos.size()));
    const Projection p = v.lastCamera()->project(c);
    return QPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
}

} // namespace

TEST(MachineView, TheDialIndicatorShowsItsSlidersAndAClearAudit) {
    MachineView view(configFor(dialIndicator()));
    showAt(view);
    EXPECT_EQ(view.statusText(), QStringLiteral("13 parts · audit clear"));
    EXPECT_EQ(view.statusTooltip(), QStringLiteral("Every check at zero."));
    ASSERT_EQ(view.card()->controls().size(), 2u);
    EXPECT_EQ(sliderRow(view, 0)->valueText(), QStringLiteral("0.00 units"));
    EXPECT_EQ(sliderRow(view, 1)->valueText(), QStringLiteral("0.00 units"));
    // Ticking is for machines with signals; this one changes only when a joint is set, so its
    // snapshot is steady.
    EXPECT_FALSE(view.ticking()); // no signals: the machine stays still
    quirn::test::snapshotWidget(view, QStringLiteral("machines/dial_indicator_card"));
}

TEST(MachineView, AJointSliderMovesTheMachineByOneSettlingStep) {
    MachineView view(configFor(turningDial()));
    showAt(view);
    // Sliders: knob (free, the gear's driver) and pawl (a spring); the dial is driven.
    ASSERT_EQ(view.freeJoints().size(), 2u);
    EXPECT_EQ(view.freeJoints()[0].part, "knob");
    EXPECT_EQ(view.freeJoints()[1].part, "pawl");
    QSlider* knob = sliderRow(view, 0)->slider();
    // The End key works on the focused slider and takes it to its maximum. For the knob that is
    // 6.2832, one full turn, and the gear's ratio of −0.25 makes the dial −1.5708.
    knob->setFocus();
    QTest::keyClick(knob, Qt::Key_End);
    EXPECT_DOUBLE_EQ(*view.state().positions.find("knob"), 6.2832);
    EXPECT_DOUBLE_EQ(*view.state().positions.find("dial"), -6.2832 * 0.25); // the gear turns it back

    const MachineState before = view.state();
    QSlider* pawl = sliderRow(view, 1)->slider();
    QTest::keyClick(pawl, Qt::Key_End);
    // Repeats by hand what the view should do on a slider change: put the joint at the new value,
    // clear its velocity, then let the solver take one sub-step. Comparing with the solver's own
    // answer keeps the test free of the spring's constants.
    MachineState moved = before;
    moved.positions.set("pawl", 0.25);
    moved.velocities.set("pawl", 0);
    const MachineState want = step(view.machine(), moved, kSubStep).state;
    EXPECT_DOUBLE_EQ(*view.state().positions.find("pawl"), *want.positions.find("pawl"));
    EXPECT_LT(*view.state().positions.find("pawl"), 0.25); // the spring pulls it back at once
    EXPECT_DOUBLE_EQ(view.state().time, before.time + kSubStep);
    quirn::test::snapshotWidget(view, QStringLiteral("machines/turning_dial_knob_turned"));
}

TEST(MachineView, ScriptControlsRebuildKeepingPositionsByName) {
    // The rebuild callback holds this list by reference, so the list is declared before the view
    // and outlives it.
    std::vector<ExpSettings> calls;
    MachineViewConfig c = configFor(PlainValue::parse(R"({"parts": [{"name": "a", "kind": "box"}]})"));
    ExpControl len;
    len.key = "len";
    len.label = "Length";
    len.min = 1;
    len.max = 9;
    len.defaultValue = 2.0;
    c.controls = {len};
    c.standing = false;
    // Answers with two parts and two joints where the first declaration had one part and no joint.
    // The test can therefore tell by the number of parts that the view took the script's answer.
    c.rebuild = [&calls](const ExpSettings& s) -> std::optional<PlainValue> {
        calls.push_back(s);
        const double w = std::get<double>(*s.find("len"));
        if (w > 8) return std::nullopt; // a script that gives nothing back for long arms
        PlainValue d = PlainValue::parse(R"({"parts": [{"name": "a", "kind": "box", "y": 5},
                                                       {"name": "b", "kind": "box", "y": 5}],
                                             "joints": [{"part": "a", "kind": "slider", "start": 3},
                                                        {"part": "b", "kind": "hinge", "start": 1}]})");
        d["parts"][0]["w"] = w;
        return d;
    };
    MachineView view(std::move(c));
    showAt(view);
    ASSERT_EQ(calls.size(), 1u); // the full rebuild asks with the defaults
    EXPECT_EQ(std::get<double>(*calls[0].find("len")), 2);
    EXPECT_EQ(view.spec().machine.parts.size(), 2u);
    const size_t findings = view.audit().findings.size();
    ASSERT_EQ(view.card()->controls().size(), 3u); // the script's row, then a and b

    // Moves joint a away from its start of 3, so that a rebuild which went back to the start would
    // show.
    view.setJoint("a", 7);
    const MachineState before = view.state();
    // The control runs from 1 to 9, so half the steps is 1 + 8 / 2 = 5, below the 8 above which
    // the script gives nothing.
    sliderRow(view, 0)->slider()->setValue(experiments::ExpSliderRow::kSteps / 2); // len 5
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(std::get<double>(*calls[1].find("len")), 5);
    EXPECT_DOUBLE_EQ(std::get<double>(*view.values().find("len")), 5);
    // Positions kept by name, no settling step, the audit of the last full rebuild kept.
    EXPECT_EQ(*view.state().positions.find("a"), *before.positions.find("a"));
    EXPECT_EQ(view.state().time, before.time);
    EXPECT_EQ(view.audit().findings.size(), findings);
    // A box's mesh is centred on its part, so a width of 5 ends at x = 2.5.
    EXPECT_EQ(meshBounds(*view.spec().machine.parts[0].mesh).second.x, 2.5);

    // No answer: only the value changes.
    sliderRow(view, 0)->slider()->setValue(experiments::ExpSliderRow::kSteps); // len 9
    // The row and the stored value go on to 9 while the machine keeps the box of width 5, as the
    // next line shows by its bound of 2.5.
    EXPECT_DOUBLE_EQ(std::get<double>(*view.values().find("len")), 9);
    EXPECT_EQ(meshBounds(*view.spec().machine.parts[0].mesh).second.x, 2.5);
}

TEST(MachineView, ResetReturnsJointsAndCamera) {
    MachineView view(configFor(dialIndicator()));
    showAt(view);
    // Joint, orbit, zoom and pick are all changed first, so the checks after the reset each have
    // something to undo.
    view.setJoint("carriage", 30);
    drag(view.canvas(), {200, 150}, {60, 40});
    wheel(view.canvas(), {0, -120});
    EXPECT_NE(view.yaw(), MachineView::kStartYaw);
    // The point is worked out after the drag and the wheel, since it holds only for the camera of
    // that moment.
    view.pick(over(view, "magnet").x(), over(view, "magnet").y());
    ASSERT_TRUE(view.picked());
    QTest::mouseClick(view.card()->resetButton(), Qt::LeftButton);
    EXPECT_EQ(view.yaw(), MachineView::kStartYaw);
    EXPECT_EQ(view.pitch(), MachineView::kStartPitch);
    EXPECT_EQ(view.zoom(), 1);
    EXPECT_EQ(view.pan().dx, 0);
    EXPECT_FALSE(view.picked());
    EXPECT_EQ(*view.state().positions.find("carriage"), 0);
    // Time starts again from zero and the reset then takes one settling sub-step, so it does not
    // read 0.
    EXPECT_DOUBLE_EQ(view.state().time, kSubStep);

    // A new declaration object rebuilds the joints but keeps the camera.
    drag(view.canvas(), {200, 150}, {30, 0});
    const double yaw = view.yaw();
    view.setJoint("carriage", 12);
    // The text is the same, but configFor makes a new object, and that is enough to count as a new
    // declaration. Passing `same` a second time shares the pointer and so leaves the joint at 12.
    MachineViewConfig same = configFor(dialIndicator());
    view.setConfig(same);
    EXPECT_EQ(*view.state().positions.find("carriage"), 0);
    EXPECT_EQ(view.yaw(), yaw);
    // The same object again changes nothing.
    view.setJoint("carriage", 12);
    view.setConfig(same);
    EXPECT_EQ(*view.state().positions.find("carriage"), 12);
}

TEST(MachineView, DragOrbitsWithinThePitchLimitsAndTheWheelZooms) {
    MachineView view(configFor(dialIndicator()));
    showAt(view);
    // The orbit turns 0.01 radians a pixel, against the drag's direction: 50 pixels to the left
    // add 0.5 to the yaw.
    drag(view.canvas(), {300, 100}, {-50, 0});
    EXPECT_NEAR(view.yaw(), MachineView::kStartYaw + 0.5, 1e-9);
    // The drags are far longer than the pitch range needs, so the pitch is held at its limit and
    // can be compared exactly.
    drag(view.canvas(), {300, 20}, {0, 300});
    EXPECT_EQ(view.pitch(), 1.45);
    drag(view.canvas(), {300, 350}, {0, -340});
    drag(view.canvas(), {300, 350}, {0, -340});
    EXPECT_EQ(view.pitch(), -1.45);

    wheel(view.canvas(), {120, 0}); // horizontal only: zooms in
    EXPECT_NEAR(view.zoom(), 1.1, 1e-12);
    // One notch in multiplies by 1.1 and one out by 0.9. They do not cancel: 1.1 × 0.9 = 0.99.
    wheel(view.canvas(), {0, -120}); // turned towards the student: zooms out
    EXPECT_NEAR(view.zoom(), 0.99, 1e-12);
    // Forty notches would reach about 45 and sixty back would take 6 down to about 0.01, so both
    // loops end on a limit, 6 and 0.25.
    for (int i = 0; i < 40; ++i) wheel(view.canvas(), {0, 120});
    EXPECT_EQ(view.zoom(), 6.0);
    for (int i = 0; i < 60; ++i) wheel(view.canvas(), {0, -120});
    EXPECT_EQ(view.zoom(), 0.25);
}

TEST(MachineView, ATapOpensTheAboutCardAndASecondTapClosesIt) {
    MachineView view(configFor(wellHoist()));
    showAt(view);
    const QPoint at = over(view, "bucket");
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(view.picked());
    // Another part may lie in front of the bucket's centre, so the card is compared with the part
    // that was really hit and not with the bucket.
    const std::string hit = *view.picked();
    ASSERT_TRUE(view.aboutCard());
    EXPECT_TRUE(view.aboutCard()->isVisible());
    // No about entries: the part's name, as a student reads it.
    EXPECT_EQ(view.aboutCard()->findChild<QLabel*>(QStringLiteral("aboutTitle"))->text(),
              quirn::machines::partTitle(MachineSpec{}, hit));
    EXPECT_EQ(quirn::machines::partTitle(MachineSpec{}, "crank_shaft"), QStringLiteral("Crank shaft"));
    EXPECT_EQ(quirn::machines::partTitle(MachineSpec{}, "bucket"), QStringLiteral("Bucket"));
    EXPECT_FALSE(view.aboutCard()->findChild<QLabel*>(QStringLiteral("aboutBody"))); // no about entries
    quirn::test::snapshotWidget(view, QStringLiteral("machines/well_hoist_picked"));
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(view.picked());
    EXPECT_FALSE(view.aboutCard());
    // Empty canvas closes it too.
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(view.picked());
    QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, {3, 3});
    EXPECT_FALSE(view.picked());
}

QPointingDevice* touchScreen() {
    // One device is registered at first use and shared by later calls, so that a press, its moves
    // and its release all come from the same screen.
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// On a touch screen: a finger's tap reads the part under it, one finger orbits (and does not
// read a part), two fingers pinch the zoom and pan, and a finger drags a joint's slider.
TEST(MachineView, FingersTapOrbitPinchAndSlideAsTheMouseDoes) {
    MachineView view(configFor(wellHoist()));
    showAt(view, 640, 780); // all of it on the offscreen screen, where touch points land
    QWidget* c = view.canvas();
    const QPoint at = over(view, "bucket");
    // A touch sequence sends its points when the temporary is destroyed at the end of the
    // statement, so each statement here is one event.
    QTest::touchEvent(c, touchScreen()).press(0, at, c);
    QTest::touchEvent(c, touchScreen()).move(0, at + QPoint(3, 2), c); // a finger rolls a little
    QTest::touchEvent(c, touchScreen()).release(0, at + QPoint(3, 2), c);
    ASSERT_TRUE(view.picked());
    EXPECT_TRUE(view.aboutCard() && view.aboutCard()->isVisible());
    QTest::touchEvent(c, touchScreen()).press(0, at, c);
    QTest::touchEvent(c, touchScreen()).release(0, at, c);
    EXPECT_FALSE(view.picked());

    EXPECT_EQ(view.yaw(), MachineView::kStartYaw) << "a tap's roll does not turn the view";
    const double yaw = view.yaw();
    QTest::touchEvent(c, touchScreen()).press(0, {300, 100}, c);
    // Five moves of 10 pixels make the same 50 pixels to the left as the mouse drag, and so the
    // same 0.5 of yaw.
    for (int i = 1; i <= 5; ++i) QTest::touchEvent(c, touchScreen()).move(0, QPoint(300 - 10 * i, 100), c);
    QTest::touchEvent(c, touchScreen()).release(0, {250, 100}, c);
    EXPECT_NEAR(view.yaw(), yaw + 0.5, 1e-9);
    EXPECT_FALSE(view.picked()) << "a drag is no tap";

    // Both presses are chained in one statement and reach the canvas as one event. The fingers go
    // from 100 to 200 pixels apart, which doubles the zoom.
    QTest::touchEvent(c, touchScreen()).press(0, {250, 190}, c).press(1, {350, 190}, c);
    QTest::touchEvent(c, touchScreen()).move(0, {200, 190}, c).move(1, {400, 190}, c);
    EXPECT_NEAR(view.zoom(), 2, 1e-9);
    // Both fingers shift by 30 pixels and stay 200 apart: this is a pan, and the zoom must keep
    // its 2.
    QTest::touchEvent(c, touchScreen()).move(0, {230, 190}, c).move(1, {430, 190}, c);
    QTest::touchEvent(c, touchScreen()).release(0, {230, 190}, c).release(1, {430, 190}, c);
    EXPECT_NEAR(view.zoom(), 2, 1e-9);
    EXPECT_NEAR(view.yaw(), yaw + 0.5, 1e-9) << "two fingers do not orbit";

    QSlider* slider = sliderRow(view, 0)->slider();
    ASSERT_LT(slider->mapTo(&view, QPoint(0, slider->height())).y(), view.height()) << "the slider is on screen";
    // The slider's own method for filling this option is protected, so the fields the style needs
    // are set by hand. The style then tells where the handle is, and the press has to land on it
    // to drag it.
    QStyleOptionSlider o;
    o.initFrom(slider);
    o.orientation = slider->orientation();
    o.minimum = slider->minimum();
    o.maximum = slider->maximum();
    o.sliderPosition = o.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, slider);
    QTest::touchEvent(slider, touchScreen()).press(0, handle.center(), slider);
    // The finger goes far past the end of the groove; the slider stops at its maximum.
    QTest::touchEvent(slider, touchScreen()).move(0, handle.center() + QPoint(2000, 0), slider);
    QTest::touchEvent(slider, touchScreen()).release(0, handle.center() + QPoint(2000, 0), slider);
    EXPECT_EQ(slider->value(), slider->maximum());
}

TEST(MachineView, TheDrivenSpotTicksFromItsSecondTickAndDrawsItsTrace) {
    // The view keeps a pointer to the clock, so the clock is declared first and destroyed last.
    quirn::test::FakeClock clock;
    MachineView view(configFor(quirn::machines::test::spotDeclaration(), &clock));
    showAt(view);
    EXPECT_TRUE(view.ticking());
    const double settled = view.state().time;
    EXPECT_DOUBLE_EQ(settled, kSubStep);
    // The first tick has no earlier one to measure from, so it moves nothing; the second has a
    // span of 16 ms.
    clock.advance(16); // the first tick marks the time
    EXPECT_EQ(view.state().time, settled);
    clock.advance(16); // 16 ms: one sub-step
    EXPECT_DOUBLE_EQ(view.state().time, settled + kSubStep);
    // The frame's own clock is in microseconds.
    view.onTick(16'000 + 250'000); // a stalled frame: 0.1 s at most, 8 sub-steps
    EXPECT_NEAR(view.state().time, settled + 9 * kSubStep, 1e-12);
    // Only whole sub-steps are taken: a span of 16'666 microseconds gives one, and the next, of
    // 16'667, gives two.
    view.onTick(16'000 + 250'000 + 16'666);
    EXPECT_NEAR(view.state().time, settled + 10 * kSubStep, 1e-12);
    view.onTick(16'000 + 250'000 + 16'666 + 16'667);
    EXPECT_NEAR(view.state().time, settled + 12 * kSubStep, 1e-12);

    // The trace path is built once per key; a camera change builds it again.
    view.canvas()->grab();
    const int builds = view.tracePathBuilds();
    view.canvas()->grab();
    EXPECT_EQ(view.tracePathBuilds(), builds);
    wheel(view.canvas(), {0, 120});
    // The wheel only clears the key; the new path waits for the next frame, which is why the count
    // is read after another grab.
    EXPECT_TRUE(view.traceKey().empty());
    view.canvas()->grab();
    EXPECT_EQ(view.tracePathBuilds(), builds + 1);
    // The input slider (signal 1 has a control) sets an override and keeps ticking.
    ASSERT_EQ(view.card()->controls().size(), 1u); // both joints are signal-driven
    EXPECT_EQ(sliderRow(view, 0)->valueText(), QStringLiteral("40.00"));
    // The control runs from 0 to 50, so a fifth of the steps is 10. The override is kept under 1,
    // the signal's index in the declaration, though its row is the first on the card.
    sliderRow(view, 0)->slider()->setValue(experiments::ExpSliderRow::kSteps / 5); // amplitude 10
    EXPECT_DOUBLE_EQ(view.inputOverrides().at(1), 10);
    EXPECT_DOUBLE_EQ(view.machine().inputSignals[1].amplitude, 10);
    EXPECT_TRUE(view.ticking());
    const QImage shot = quirn::test::snapshotWidget(view, QStringLiteral("machines/driven_spot"));
    EXPECT_FALSE(shot.isNull());
}

TEST(MachineView, ABadDeclarationSaysWhatWasSkipped) {
    MachineView view(configFor(PlainValue::parse(R"({"standing": false})")));
    showAt(view);
    EXPECT_EQ(view.statusText(), QStringLiteral("0 parts · 0 findings, 1 skipped"));
    EXPECT_EQ(view.statusTooltip(),
              QStringLiteral("• skipped: \"parts\" is missing or is not a list; nothing to build"));
    // The second part repeats the name "a" and is skipped, so one part is left. It floats at y = 3
    // with nothing beneath, which the audit reports. The status is ready from construction,
    // without the view being shown.
    MachineView two(configFor(
        PlainValue::parse(R"({"parts": [{"name": "a", "kind": "box", "y": 3}, {"name": "a", "kind": "cone"}]})")));
    EXPECT_EQ(two.statusText(), QStringLiteral("1 parts · 1 findings, 1 skipped"));
    EXPECT_TRUE(two.statusTooltip().startsWith(QStringLiteral("• unsupported: \"a\" rests on nothing")));
}

TEST(MachineView, ControlRangesTheWrongWayRoundDoNotFail) {
    MachineViewConfig c = configFor(PlainValue::parse(
        R"({"parts": [{"name": "a", "kind": "box", "y": 0.5}],
            "joints": [{"part": "a", "kind": "slider", "min": 5, "max": -5, "start": 9}]})"));
    ExpControl upside;
    upside.key = "k";
    // The range runs from 10 down to 0 and the default, 20, lies outside it both ways; the row
    // settles on 10. The joint's range is reversed too, and its start of 9 settles on −5.
    upside.min = 10;
    upside.max = 0;
    upside.defaultValue = 20.0;
    ExpControl choice;
    choice.kind = "choice";
    choice.key = "metal";
    choice.options = {"Cs", "Zn"};
    choice.defaultValue = std::string("Zn");
    c.controls = {upside, choice};
    std::vector<ExpSettings> calls;
    // The script never gives a declaration back, so the machine stays the one in the config, and
    // its joint row follows the two script rows at index 2.
    c.rebuild = [&calls](const ExpSettings& s) -> std::optional<PlainValue> {
        calls.push_back(s);
        return std::nullopt;
    };
    MachineView view(std::move(c));
    showAt(view);
    EXPECT_EQ(sliderRow(view, 0)->value(), 10);
    auto* metal = dynamic_cast<experiments::ExpChoiceRow*>(view.card()->controls().at(1));
    ASSERT_TRUE(metal);
    EXPECT_EQ(metal->selected(), QStringLiteral("Zn"));
    QTest::mouseClick(metal->pills().at(0), Qt::LeftButton);
    // The callback is asked again after the click, so the last recorded call holds the new choice.
    EXPECT_EQ(std::get<std::string>(*calls.back().find("metal")), "Cs");
    EXPECT_EQ(metal->selected(), QStringLiteral("Cs"));
    EXPECT_EQ(sliderRow(view, 2)->value(), -5); // the limit it settled on
}
