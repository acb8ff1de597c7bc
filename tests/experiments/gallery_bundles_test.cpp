// Every experiment of the gallery and every built-in machine, as a student uses them: one table of
// rows, each naming the law it checks. A row drives its card offscreen with events (the mouse on
// the canvas, the mouse and the arrow keys on the sliders, typing in the number fields, clicks on
// the pills and switches), on a fake clock, does the card's task (the flag hit, the reading
// shown) and compares the numbers the card computes with the law, from the values the card holds.
// Around the table: every control reaches its whole range, every bundle runs ten seconds without
// an error line, and the words drawn in a picture are big enough and dark enough to read and
// stay clear of the card's own hint.
#include "experiments/exp_rows.h"
#include "experiments/experiment_engine.h"
#include "experiments/experiments_page.h"
#include "experiments/wren_experiment_view.h"
#include "machines/builtin_machines.h"
#include "machines/machine_view.h"
#include "support/byte_span.h"
#include "support/fake_clock.h"
#include "support/snapshot.h"
#include "whiteboard/filum_painter.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

#include <cmath>
#include <functional>
#include <set>

using namespace quirn;
using namespace quirn::experiments;

namespace {

// The projectile and spring rows take this value as g, while the pendulum and falling-ball rows
// read g from the card. The flight time is checked to 1e-9, so a card computing with a slightly
// different g, such as 9.8, would fail.
constexpr double kG = 9.81;
constexpr double kPi = 3.14159265358979323846;

// A file that cannot be opened gives an empty array instead of an error, so it is for the caller
// to decide whether that fails the test. The bundle loop asserts on emptiness before it loads
// anything.
QByteArray readIfThere(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

using test::bytes;

// The second pass is for events that handlers of the first pass may have queued, such as a repaint
// or a layout that follows a change of text.
void settleEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// --- the controls, as the mouse and the keyboard move them ------------------------------------------

QStyleOptionSlider sliderOption(const QSlider& s) {
    QStyleOptionSlider opt;
    // initFrom copies just the general widget state, such as size, font and enabled flag. The
    // range, position and orientation that a style needs to place the thumb have to be filled in
    // by hand below, or the rectangles would describe a default slider.
    opt.initFrom(&s);
    opt.orientation = s.orientation();
    opt.minimum = s.minimum();
    opt.maximum = s.maximum();
    opt.sliderPosition = s.sliderPosition();
    opt.sliderValue = s.value();
    opt.singleStep = s.singleStep();
    opt.pageStep = s.pageStep();
    opt.upsideDown = s.invertedAppearance();
    // With all subcontrols named, the same option serves for both the groove and the handle query
    // in slideTo.
    opt.subControls = QStyle::SC_All;
    return opt;
}

// Drags the slider's thumb with the mouse to `position` (0 .. kSteps; past the ends runs off the
// groove), then puts it on the exact step with the arrow keys, as a careful student would.
void slideTo(QSlider* s, double position, bool exact = true) {
    const QStyleOptionSlider opt = sliderOption(*s);
    const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
    const QRect groove = s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, s);
    // The thumb's centre can travel the groove's length less the thumb's own width. Dividing by
    // the whole groove would make each drag overshoot.
    const int span = groove.width() - handle.width();
    const QPoint from = handle.center();
    const double now = s->value();
    // The distance is measured from the present value, so a drag works from wherever the slider
    // stands. With a 300 px groove and a 20 px thumb the span is 280, and going from 0 to half the
    // maximum moves 140 px. The formula takes the slider's minimum to be 0.
    const int dx = int(std::lround((position - now) / s->maximum() * span));
    QTest::mousePress(s, Qt::LeftButton, {}, from);
    // The path is split into eight moves so that the slider sees a drag and not one jump. The
    // product is divided last, in integers, so the eighth move lands on exactly dx, where the
    // button is then released.
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(s, from + QPoint(dx * i / 8, 0));
    QTest::mouseRelease(s, Qt::LeftButton, {}, from + QPoint(dx, 0));
    // Tests of the range's ends stop here, so it is the mouse alone that has to bring the slider
    // to its end.
    if (!exact) return;
    // A position past either end is clamped, so the target is a value the slider can hold and the
    // key loop can finish.
    const int want = std::clamp(int(std::lround(position)), s->minimum(), s->maximum());
    // A pixel can stand for several steps, so the drag usually lands close and the arrow keys
    // close the gap. The limit of 400 presses turns a slider that ignores its keys into a failed
    // assertion below instead of an endless loop.
    for (int guard = 0; s->value() != want && guard < 400; ++guard)
        QTest::keyClick(s, s->value() < want ? Qt::Key_Right : Qt::Key_Left);
    // A fatal assertion in a helper returns from the helper and not from the test, so the caller
    // carries on with the slider where it stopped. The failure is still recorded.
    ASSERT_EQ(s->value(), want);
}

// Where a value lies on a row's slider, 0 .. kSteps.
double positionOf(double value, double min, double max) {
    // The result is a fraction of a step count and is not rounded here; slideTo rounds it. A value
    // of 5 on a range of 0 to 20 gives a quarter of kSteps.
    return (value - min) / (max - min) * ExpSliderRow::kSteps;
}

// The old text is selected and deleted first, or the new digits would be added to it. The closing
// Return makes the line edit report that editing is finished, as it does for a person.
void typeInto(QLineEdit* field, const QString& text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// --- one experiment card --------------------------------------------------------------------------

class Card {
public:
    explicit Card(const std::string& name) : name_(name) {
        WrenExperimentView::Config c;
        c.palette = MockPalette::lightBase();
        c.assetPath = QString::fromStdString("assets/experiments/" + name + ".wbc");
        c.title = QString::fromStdString(name);
        c.clock = &clock;
        view = std::make_unique<WrenExperimentView>(std::move(c));
        view->resize(640, 1600);
        view->show();
        QElapsedTimer t;
        // Loading is waited for in real time, since the fake clock stands still here and cannot
        // advance it. After ten seconds the loop gives up with the card still loading, and the
        // checks that follow have to notice.
        t.start();
        while (view->loading() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settleEvents();
        // Two frames are run so that the first reading or drawing a test asks for comes from a
        // card that has already ticked.
        frames(2);
    }

    // The view keeps a pointer to this clock. Members are destroyed in reverse order, so the clock
    // has to be declared before the view in order to outlive it.
    test::FakeClock clock;
    std::unique_ptr<WrenExperimentView> view;

    void frames(int n) {
        // Time moves in steps of 16 ms and not in one jump, so the card gets a tick of ordinary
        // length for each frame, as it would on a screen.
        for (int i = 0; i < n; ++i) clock.advance(16);
    }
    // The count is rounded up, so at least the asked time passes: 10 s is 625 frames, and 1 s is
    // 62.5 and becomes 63 frames, or 1.008 s.
    void run(double seconds) { frames(int(std::ceil(seconds * 1000 / 16))); }

    // --- the canvas, in canvas units -----------------------------------------------------------
    QWidget* canvas() const { return view->canvasWidget(); }
    // The picture is 400 by 360 units whatever its size on screen, so points are scaled into the
    // canvas box and shifted by its corner. If the box starts at x = 120 and is 400 px wide, unit
    // 200 falls on pixel 320. Rounding to whole pixels is one reason why drags are checked with
    // wide tolerances.
    QPoint at(QPointF p) const {
        const QRectF b = view->canvasBox();
        return QPointF(b.left() + p.x() * b.width() / 400, b.top() + p.y() * b.height() / 360).toPoint();
    }
    void press(QPointF p) { QTest::mousePress(canvas(), Qt::LeftButton, {}, at(p)); }
    void moveTo(QPointF p) { QTest::mouseMove(canvas(), at(p)); }
    void release(QPointF p) { QTest::mouseRelease(canvas(), Qt::LeftButton, {}, at(p)); }
    // The last of the moves is exactly at the end point and the release repeats it, so the card
    // sees the pointer arrive before the button comes up. Frames do not run during the drag; the
    // caller advances the clock afterwards.
    void drag(QPointF from, QPointF to, int steps = 12) {
        press(from);
        for (int i = 1; i <= steps; ++i) moveTo(from + (to - from) * i / steps);
        release(to);
    }
    void tap(QPointF p) { QTest::mouseClick(canvas(), Qt::LeftButton, {}, at(p)); }

    // --- the rows ---------------------------------------------------------------------------------
    const ExpControl& control(const std::string& key) const {
        for (const ExpControl& c : view->controls())
            if (c.key == key) return c;
        // A fatal assertion cannot be used in a function that returns a value, so a wrong key
        // throws. The test framework reports the exception as a failure, with the card and key in
        // its text.
        throw std::runtime_error(name_ + " has no control " + key);
    }
    template <class Row> Row* row(const std::string& key) const {
        // The cast gives null both when there is no row for the key and when the row is of another
        // kind, so asking for a slider where the card has a number field fails here with a message
        // and not later on a bad pointer.
        auto* r = dynamic_cast<Row*>(view->row(key));
        if (!r) throw std::runtime_error(name_ + ": no such row for " + key);
        return r;
    }
    // Slides to the step nearest `value`; the card then holds what the slider gives there.
    void slide(const std::string& key, double value) {
        const ExpControl& c = control(key);
        // The range comes from the card's own control, so a row of the table can name a value in
        // the card's units. Six on a range of 0 to 12 becomes the middle step.
        slideTo(row<ExpSliderRow>(key)->slider(), positionOf(value, c.min, c.max));
    }
    void type(const std::string& key, const QString& text) { typeInto(row<ExpNumberRow>(key)->field(), text); }
    // Twelve significant digits keep figures such as 17200 in plain notation and keep decimals
    // from being cut to the default six.
    void type(const std::string& key, double value) { type(key, QString::number(value, 'g', 12)); }
    void choose(const std::string& key, const std::string& option) {
        const ExpControl& c = control(key);
        const auto it = std::find(c.options.begin(), c.options.end(), option);
        ASSERT_NE(it, c.options.end()) << option;
        // Pills are taken to stand in the same order as the control's options, so an option's
        // index finds its pill. The assertion on the held text after the click would catch a
        // mismatch.
        QTest::mouseClick(row<ExpChoiceRow>(key)->pills().at(size_t(it - c.options.begin())), Qt::LeftButton);
        ASSERT_EQ(text(key), option);
    }
    void flip(const std::string& key) { QTest::mouseClick(row<ExpSwitchRow>(key)->toggle(), Qt::LeftButton); }
    void setSwitch(const std::string& key, bool on) {
        // A switch has no way to be set directly, so it is clicked when it differs from the wanted
        // state. Reading it back also catches a missing key, which reads as false, when the switch
        // was meant to be on.
        if (flag(key) != on) flip(key);
        ASSERT_EQ(flag(key), on);
    }
    void pressReset() {
        QTest::mouseClick(view->card()->resetButton(), Qt::LeftButton);
        // The readings come from the engine, so the card is given two frames to start again before
        // a test looks at them.
        frames(2);
    }

    // --- what the card holds and shows ---------------------------------------------------------------
    double number(const std::string& key) const {
        const ExpValue* v = view->values().find(key);
        return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : NAN;
    }
    // A missing key cannot be told from a switch that is off, since both give false.
    bool flag(const std::string& key) const {
        const ExpValue* v = view->values().find(key);
        return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
    }
    std::string text(const std::string& key) const {
        const ExpValue* v = view->values().find(key);
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
    }
    // The engine is asked anew on each call, so the answer is that of the present moment. No
    // answer becomes a null value, which the single readings below turn into NAN.
    PlainValue readings() { return view->engine().query("readings").value_or(PlainValue()); }
    double reading(const std::string& key) {
        // The whole set is taken once, so the test for the key, the type check and the number all
        // refer to the same answer. A reading that is still null, such as a period not yet
        // measured, gives NAN.
        const PlainValue r = readings();
        return r.contains(key) && r[key].is_number() ? r[key].get<double>() : NAN;
    }
    // With no status the kind is an empty string, which matches neither "right" nor "wrong", so a
    // silent card fails either check.
    std::string statusKind() const { return view->status() ? view->status()->kind : std::string(); }
    std::string statusMessage() const { return view->status() ? view->status()->message : std::string(); }
    // The status line as the card shows it.
    QString banner() const {
        settleEvents(); // a new status line shows on the next turn of the event loop
        QWidget* line = view->card()->statusLine();
        // The message is returned on condition that the status widget is visible, so a check on
        // the banner covers what the reader sees, while statusMessage covers what the card holds.
        return line && line->isVisible() ? QString::fromStdString(statusMessage()) : QString();
    }
    // Whether the frame draws a text containing `part`.
    bool draws(const std::string& part) const {
        // The search looks inside one text command at a time, so a phrase the card splits over two
        // commands is not found.
        for (const whiteboard::DrawCmd& c : *view->frame())
            if (const auto* t = std::get_if<whiteboard::DrawCmd_NativeText>(&c);
                t && t->text.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    std::string name_;
};

// --- one machine card -----------------------------------------------------------------------------

class MachineCard {
public:
    explicit MachineCard(PlainValue declaration) {
        machines::MachineViewConfig c;
        c.palette = MockPalette::lightBase();
        c.title = QStringLiteral("Machine");
        // The declaration is moved into a shared constant object, which the view can go on holding
        // after the argument of this constructor is gone.
        c.declaration = std::make_shared<const PlainValue>(std::move(declaration));
        c.standing = true;
        c.clock = &clock;
        view = std::make_unique<machines::MachineView>(std::move(c));
        view->resize(640, 1200);
        view->show();
        settleEvents();
    }
    test::FakeClock clock;
    std::unique_ptr<machines::MachineView> view;

    ExpSliderRow* row(const QString& label) const {
        // A machine's rows are found by the slider's accessible name. The range test gets the same
        // name from partTitle, so a part whose title and label differ would end in the exception
        // below.
        for (QWidget* w : view->card()->controls())
            if (auto* r = dynamic_cast<ExpSliderRow*>(w); r && r->slider()->accessibleName() == label) return r;
        throw std::runtime_error("no slider " + label.toStdString());
    }
    const machines::Joint& joint(const std::string& part) const {
        for (const machines::Joint& j : view->freeJoints())
            if (j.part == part) return j;
        throw std::runtime_error("no free joint " + part);
    }
    // Drags the part's slider to the step nearest `value`.
    void slide(const QString& label, double value, double min, double max) {
        // Unlike a card's slide, this one has to be told the range. The numbers given must be the
        // slider's own ends, or the fraction of the way along, and so the value reached, would be
        // wrong.
        slideTo(row(label)->slider(), positionOf(value, min, max));
    }
    // An unknown part gives NAN, which fails the numeric checks as it does for a card's values.
    double position(const std::string& part) const {
        const double* p = view->state().positions.find(part);
        return p ? *p : NAN;
    }
};

// --- the table --------------------------------------------------------------------------------------

struct Row {
    const char* name; // the bundle, or the machine's builder
    const char* law;  // what the row checks, as the card teaches it
    // A row holds either this check or the machine check, and the other is empty. Calling the
    // empty one would throw, so the tests ask isMachine first.
    std::function<void(Card&)> experiment;
    std::function<void(MachineCard&)> machine;
    // The declaration is built when a test calls this and not when the table is made, so each
    // MachineCard starts from a new one.
    std::function<PlainValue()> declaration; // machines only
};

Row experimentRow(const char* name, const char* law, std::function<void(Card&)> check) {
    return Row{name, law, std::move(check), nullptr, nullptr};
}
Row machineRow(const char* name, const char* law, std::function<void(MachineCard&)> check,
               std::function<PlainValue()> declaration) {
    return Row{name, law, nullptr, std::move(check), std::move(declaration)};
}

// Each score is divided by the temperature, exponentiated and shared out by the sum. For the five
// scores of the last experiment row at T = 1 the first gets about 22.2 / 40.7 = 0.545. T must not
// be 0, which is why that row compares the zero case with a written list instead.
double softmaxAt(const std::vector<double>& z, double t, size_t i) {
    double sum = 0;
    for (double v : z) sum += std::exp(v / t);
    return std::exp(z[i] / t) / sum;
}

const std::vector<Row>& rows() {
    // The table is built on the first call and then shared by the tests. The checks capture
    // nothing and work on the card handed to them, so the order in which rows run does not matter.
    static const std::vector<Row> r = {
        experimentRow("physics_projectile", "range R = v² sin 2θ / g, flight time 2 v sin θ / g",
                      [](Card& c) {
                          const QPointF launcher(120, 230);
                          const auto shoot = [&](double pull, double angleDeg) {
                              const double a = angleDeg * kPi / 180;
                              // The pull goes the opposite way from the shot, as with a catapult:
                              // left and down for a shot to the right and up. Canvas y grows
                              // downwards, so the sine is added. A pull of 150 at 45° ends about
                              // 106 units left of and below the launcher.
                              c.drag(launcher, launcher + QPointF(-pull * std::cos(a), pull * std::sin(a)));
                              // The longest flight asked for, 30 at 45°, lasts 2 · 30 · 0.707 /
                              // 9.81 = 4.3 s, so the ball is down well before six seconds are
                              // over.
                              c.run(6);
                              ASSERT_TRUE(c.readings()["landed"].get<bool>());
                          };
                          const auto agrees = [&] {
                              // Speed and angle are taken from the card and not from the gesture,
                              // because pixel rounding and the speed limits change what was asked
                              // for. The law is then checked for the shot that was really fired.
                              const double v = c.reading("speed"), th = c.reading("angle") * kPi / 180;
                              const double expected = v * v * std::sin(2 * th) / kG;
                              EXPECT_NEAR(c.reading("range"), expected, 0.01 * expected + 1e-9);
                              EXPECT_NEAR(c.reading("flightTime"), 2 * v * std::sin(th) / kG, 1e-9);
                          };
                          // The gesture's whole range: a long pull is the fastest shot, a short one the slowest.
                          shoot(150, 45);
                          // At four units of pull to one of speed, 150 would mean 37.5, so this
                          // shows the upper limit of 30 at work.
                          EXPECT_NEAR(c.reading("speed"), 30, 1e-9);
                          EXPECT_NEAR(c.reading("angle"), 45, 1.5);
                          agrees();
                          // At 30 and 45° the range is 900 / 9.81 = 91.7, which leaves room beyond
                          // the farthest flag at 84.
                          EXPECT_GT(c.reading("range"), 84) << "the fastest shot carries past the farthest flag";
                          shoot(12, 45);
                          // A pull of 12 would mean a speed of 3, and the card raises it to its
                          // lowest, 5.
                          EXPECT_NEAR(c.reading("speed"), 5, 1e-9);
                          agrees();
                          // The task: the pull that lands on the flag, at 45°.
                          const double target = c.reading("target");
                          // The flag's place is the card's choice, so its bounds are asserted
                          // before a pull is worked out from it. A flag beyond the fastest shot
                          // could not be hit.
                          ASSERT_GE(target, 40);
                          ASSERT_LE(target, 84);
                          // At 45° the range is v² / g, so v = √(R g), and the gesture takes four
                          // units of pull for each unit of speed. A flag at 60 needs v = 24.3 and
                          // a pull of 97.
                          shoot(4 * std::sqrt(target * kG), 45);
                          agrees();
                          EXPECT_EQ(c.statusKind(), "right") << c.statusMessage();
                          EXPECT_NE(c.banner().indexOf(QStringLiteral("Hit")), -1);
                          EXPECT_TRUE(c.draws("R = v² sin 2θ / g ="));
                      }),
        experimentRow("pendulum", "T = 2π√(L/g) for a small swing, longer for a wide one, whatever the mass",
                      [](Card& c) {
                          c.slide("length", 1.0);
                          c.run(10);
                          // The law uses the length the slider really holds, which may differ from
                          // 1.0 by part of a step, and the card's own g.
                          const double L = c.number("length"), g = c.number("g");
                          const double small = 2 * kPi * std::sqrt(L / g);
                          EXPECT_NEAR(c.number("length"), 1.0, 0.001);
                          ASSERT_FALSE(c.readings()["period"].is_null());
                          // The measured period may differ by 0.2 %, while the formula's value
                          // must match to 1e-12. A swing's period grows by about θ²/16, so the
                          // first limit also needs the card to start with an amplitude below about
                          // 10°.
                          EXPECT_NEAR(c.reading("period"), small, 0.002 * small);
                          EXPECT_NEAR(c.reading("formula"), small, 1e-12);
                          EXPECT_NE(c.statusMessage().find("makes no difference"), std::string::npos);
                          EXPECT_TRUE(c.draws("Formula 2π√(L/g)"));
                          c.slide("amplitude", 60);
                          c.run(10);
                          // At 60° the true period is about 7.3 % longer than the small-swing
                          // formula gives, so a limit of 6 % passes a real simulation and fails
                          // one that just repeats the formula.
                          EXPECT_GT(c.reading("period"), small * 1.06)
                              << "a wide swing is slower than the formula says";
                      }),
        experimentRow("ohms_law", "I = V / R",
                      [](Card& c) {
                          c.slide("voltage", 6);
                          c.slide("resistance", 12);
                          const double i = c.number("voltage") / c.number("resistance");
                          // The guess is rounded to two decimals, as a student would write it, so
                          // the card has to accept 0.50 for a current that may differ slightly
                          // with the slider's step.
                          c.type("guess", QString::number(i, 'f', 2));
                          c.flip("reveal");
                          c.frames(2);
                          EXPECT_NEAR(c.reading("current"), i, 1e-12);
                          EXPECT_NEAR(i, 0.5, 0.001);
                          EXPECT_EQ(c.statusKind(), "right") << c.statusMessage();
                          // The guess of 0.50 stays in its field while the voltage doubles, so the
                          // same answer that was right must now be judged wrong against a current
                          // of 1.0.
                          c.slide("voltage", 12);
                          c.frames(2);
                          EXPECT_NEAR(c.reading("current"), c.number("voltage") / c.number("resistance"), 1e-12);
                          EXPECT_NEAR(c.reading("current"), 1.0, 0.002) << "double the voltage, double the current";
                          EXPECT_EQ(c.statusKind(), "wrong");
                      }),
        experimentRow("hookes_law", "F = k x at rest (x = m g / k), and the bounce has T = 2π√(m/k)",
                      [](Card& c) {
                          c.slide("k", 40);
                          c.slide("mass", 0.5);
                          c.frames(2);
                          const double k = c.number("k"), m = c.number("mass");
                          // With k = 40 and 0.5 kg the rest position is 0.5 · 9.81 / 40 = 0.123
                          // below the spring's natural length.
                          EXPECT_NEAR(c.reading("equilibrium"), m * kG / k, 1e-12);
                          // Pull the mass down and let go.
                          const double y = 90 + c.reading("x") * 400;
                          c.drag({120, y}, {120, y + 40});
                          c.run(10);
                          ASSERT_FALSE(c.readings()["period"].is_null());
                          // √(0.5 / 40) · 2π is 0.70 s, so the ten seconds hold about fourteen
                          // bounces to measure.
                          EXPECT_NEAR(c.reading("period"), 2 * kPi * std::sqrt(m / k), 0.005);
                          EXPECT_NE(c.statusMessage().find("Period"), std::string::npos);
                      }),
        experimentRow("optics_lens",
                      "1/f = 1/u + 1/v: a real, inverted image beyond f, a virtual, upright one inside it",
                      [](Card& c) {
                          c.slide("f", 60);
                          c.slide("u", 150);
                          c.frames(2);
                          double f = c.number("f"), u = c.number("u");
                          // 1/60 − 1/150 = 1/100, so the image lies at 100 and the magnification
                          // is −100/150, about −0.67, with the minus sign for an inverted image.
                          double v = 1 / (1 / f - 1 / u);
                          EXPECT_NEAR(c.reading("v"), v, 1e-6);
                          EXPECT_NEAR(c.reading("v"), 100, 0.1);
                          EXPECT_NEAR(c.reading("m"), -v / u, 1e-9);
                          EXPECT_TRUE(c.readings()["real"].get<bool>());
                          c.slide("u", 40);
                          c.frames(2);
                          f = c.number("f");
                          u = c.number("u");
                          // Here 1/60 − 1/40 = −1/120, so the same formula gives −120 and a
                          // magnification of +3. The values are read again because the slider has
                          // moved, and a stale u would check the earlier case.
                          v = 1 / (1 / f - 1 / u);
                          EXPECT_NEAR(c.reading("v"), v, 1e-6);
                          EXPECT_NEAR(c.reading("v"), -120, 0.3); // virtual, on the object's side
                          EXPECT_NEAR(c.reading("m"), -v / u, 1e-9);
                          EXPECT_NEAR(c.reading("m"), 3, 0.01); // upright and magnified
                          EXPECT_FALSE(c.readings()["real"].get<bool>());
                      }),
        experimentRow("photoelectric", "E = hc / λ; electrons leave only above the threshold, with up to E − φ",
                      [](Card& c) {
                          struct Case {
                              const char* metal;
                              double phi, lambda, intensity;
                              bool emits;
                          };
                          // The cases lie on both sides of each rule: 500 nm gives 2.48 eV and
                          // frees electrons from caesium, 600 nm gives 2.07 and fails on sodium at
                          // full intensity, and zinc stays dark at 3.1 eV but emits at 4.96 even
                          // with an intensity of 10.
                          for (const Case& k : {Case{"Caesium (2.1 eV)", 2.1, 500, 100, true},
                                                Case{"Sodium (2.3 eV)", 2.3, 600, 100, false},
                                                Case{"Zinc (4.3 eV)", 4.3, 400, 100, false},
                                                Case{"Zinc (4.3 eV)", 4.3, 250, 10, true}}) {
                              SCOPED_TRACE(k.metal);
                              c.choose("metal", k.metal);
                              c.slide("wavelength", k.lambda);
                              c.slide("intensity", k.intensity);
                              c.frames(2);
                              // The count is taken after the new settings have had two frames, so
                              // what the next five seconds add belongs to this case and not to the
                              // one before.
                              const double before = c.reading("emitted");
                              c.run(5);
                              const double lambda = c.number("wavelength"), e = 1240.0 / lambda;
                              const bool emits = e > k.phi;
                              // The slider may stop a step away from the wanted wavelength. This
                              // makes sure that the value it holds is still on the intended side
                              // of the threshold, so the case tests what it was chosen for.
                              EXPECT_EQ(emits, k.emits);
                              EXPECT_EQ(c.readings()["emitting"].get<bool>(), emits) << lambda;
                              EXPECT_NEAR(c.reading("photonEnergy"), e, 1e-9);
                              EXPECT_NEAR(c.reading("keMax"), emits ? e - k.phi : 0, 1e-9);
                              if (!emits) {
                                  // The count is compared exactly, since a single electron below
                                  // the threshold would already break the law.
                                  EXPECT_EQ(c.reading("emitted"), before) << "nothing below threshold at any intensity";
                              } else {
                                  EXPECT_GT(c.reading("emitted"), before);
                              }
                              EXPECT_EQ(c.statusKind(), emits ? "right" : "wrong");
                          }
                      }),
        experimentRow("gravity_drop", "in vacuum every mass falls in t = √(2h/g); drag lets a heavier ball win",
                      [](Card& c) {
                          c.run(10);
                          ASSERT_FALSE(c.readings()["refLanding"].is_null());
                          // The 1 kg ball's centre falls from 11 m to its radius, 0.35 m.
                          EXPECT_NEAR(c.reading("refLanding"), std::sqrt(2 * (11 - 0.35) / c.number("g")), 0.02);
                          EXPECT_NEAR(c.reading("refLanding"), 1.48, 0.02);
                          for (double mass : {0.5, 20.0}) {
                              SCOPED_TRACE(mass);
                              c.slide("mass", mass);
                              // The new mass is set first and the drop then restarted, so the run
                              // is made with that mass from the top. Without the reset the balls
                              // would still be lying where the last run ended.
                              c.pressReset();
                              // Released level: the undersides start at the same height.
                              EXPECT_NEAR(c.reading("ballUnderside"), c.reading("refUnderside"), 1e-9);
                              c.run(10);
                              EXPECT_NEAR(c.reading("ballLanding"), c.reading("refLanding"), 0.02);
                              EXPECT_EQ(c.statusKind(), "right") << c.statusMessage();
                          }
                          // The loop has left the mass at 20 kg, and this part depends on it: the
                          // heavier ball is the one expected to land first once there is air.
                          c.flip("air");
                          c.pressReset();
                          c.run(10);
                          EXPECT_NEAR(c.reading("refLanding"), 2.22, 0.03);
                          EXPECT_LT(c.reading("ballLanding"), c.reading("refLanding") - 0.1)
                              << "the 20 kg ball beats the drag";
                      }),
        experimentRow("emf_force", "F = B I L sin θ, at right angles to the wire and the field",
                      [](Card& c) {
                          c.slide("current", 2);
                          c.slide("field", 0.5);
                          c.slide("angle", 90);
                          c.frames(2);
                          const double L = 0.2;
                          EXPECT_NEAR(c.reading("magnitude"), c.number("field") * c.number("current") * L, 1e-12);
                          // The narrow tolerance needs 2, 0.5 and 90° to lie on exact slider
                          // steps, since 0.5 · 2 · 0.2 = 0.2 would otherwise come out slightly
                          // off.
                          EXPECT_NEAR(c.reading("magnitude"), 0.2, 1e-9);
                          PlainValue r = c.readings();
                          // Two vectors at right angles have a dot product of zero, so these two
                          // readings check the direction of the force, which its magnitude says
                          // nothing about.
                          EXPECT_NEAR(r["dotWire"].get<double>(), 0, 1e-12);
                          EXPECT_NEAR(r["dotField"].get<double>(), 0, 1e-12);
                          c.slide("angle", 30);
                          c.frames(2);
                          EXPECT_NEAR(c.reading("magnitude"),
                                      c.number("field") * c.number("current") * L *
                                          std::sin(c.number("angle") * kPi / 180),
                                      1e-12);
                          c.slide("angle", 0);
                          c.frames(2);
                          EXPECT_NEAR(c.reading("magnitude"), 0, 1e-12) << "parallel: no force";
                          // Wire along y, field along x: L × B points along −z; reversing the current reverses it.
                          c.slide("angle", 90);
                          c.frames(2);
                          // (0, 1, 0) × (1, 0, 0) = (0, 0, −1), so the third component carries the
                          // whole force of 0.2 with a minus sign. The sign is what tells a correct
                          // cross product from one with its factors swapped.
                          EXPECT_NEAR(c.readings()["force"][2].get<double>(), -0.2, 1e-12);
                          c.slide("current", -2);
                          c.frames(2);
                          EXPECT_NEAR(c.readings()["force"][2].get<double>(), 0.2, 1e-12);
                          EXPECT_TRUE(c.draws("F = B I L sin θ"));
                      }),
        experimentRow("electronics_logic_gates", "each gate's truth table; NAND alone builds NOT, AND and OR",
                      [](Card& c) {
                          struct Gate {
                              const char* name;
                              std::vector<bool> table; // rows 00, 01, 10, 11
                          };
                          for (const Gate& g :
                               {Gate{"AND", {false, false, false, true}}, Gate{"OR", {false, true, true, true}},
                                Gate{"XOR", {false, true, true, false}}, Gate{"NAND", {true, true, true, false}},
                                Gate{"NOR", {true, false, false, false}}}) {
                              SCOPED_TRACE(g.name);
                              c.choose("gate", g.name);
                              for (int row = 0; row < 4; ++row) {
                                  // The row number is read as two bits, the higher one for a. Row
                                  // 2 is a = 1, b = 0, which matches the order 00, 01, 10, 11 of
                                  // the expected tables.
                                  c.setSwitch("a", row & 2);
                                  c.setSwitch("b", row & 1);
                                  c.frames(2);
                                  const std::string q = g.table[size_t(row)] ? "1" : "0";
                                  // The whole sentence is compared, so the gate's name, both
                                  // inputs and the output must all be right, as in "NAND(1, 0) =
                                  // 1".
                                  EXPECT_EQ(c.statusMessage(), std::string(g.name) + "(" + ((row & 2) ? "1" : "0") +
                                                                   ", " + ((row & 1) ? "1" : "0") + ") = " + q);
                                  EXPECT_EQ(c.readings()["table"][row].get<bool>(), g.table[size_t(row)]);
                              }
                              EXPECT_TRUE(c.readings()["nandUniversal"].get<bool>());
                          }
                      }),
        experimentRow("em_wave", "c = f λ: raising f shortens λ",
                      [](Card& c) {
                          for (double f : {50.0, 100.0, 300.0}) {
                              c.slide("frequency", f);
                              c.frames(2);
                              const double mhz = c.number("frequency");
                              // The slider counts in megahertz, hence the factor of a million: 100
                              // MHz gives 2.998 m.
                              EXPECT_NEAR(c.reading("wavelength"), 2.998e8 / (mhz * 1e6), 1e-9);
                              EXPECT_NEAR(c.reading("speed"), 2.998e8, 1);
                          }
                      }),
        experimentRow("chem_balance", "atoms are conserved, and a balanced equation is written in lowest terms",
                      [](Card& c) {
                          // The four coefficients are typed one after another and the verdict read
                          // when all are in, so what the card says about half-entered sets does
                          // not count.
                          const auto judge = [&](double a, double b, double cc, double d) {
                              c.type("a", a);
                              c.type("b", b);
                              c.type("c", cc);
                              c.type("d", d);
                              c.frames(2);
                              return c.statusKind();
                          };
                          EXPECT_EQ(judge(1, 2, 1, 2), "right");
                          EXPECT_EQ(judge(2, 4, 2, 4), "wrong"); // balanced, not lowest terms
                          EXPECT_NE(c.statusMessage().find("lowest terms"), std::string::npos);
                          EXPECT_EQ(judge(1, 1, 1, 2), "wrong");
                          c.choose("equation", "Fe + O2 → Fe2O3");
                          // Four Fe and three O2 make two Fe2O3, with 4 iron and 6 oxygen atoms on
                          // each side. This equation has three substances, yet the fourth field is
                          // filled as well.
                          EXPECT_EQ(judge(4, 3, 2, 1), "right");
                      }),
        experimentRow("chem_titration",
                      "pH of an acid against NaOH: 7 at equivalence for a strong acid, pKa half way for a weak one",
                      [](Card& c) {
                          // The acid and the volume stay set after the reading is taken. The
                          // indicator part below relies on that and calls this for its effect
                          // alone.
                          const auto pH = [&](const char* acid, double v) {
                              c.choose("acid", acid);
                              c.slide("volume", v);
                              c.frames(2);
                              return c.reading("pH");
                          };
                          EXPECT_NEAR(pH("Hydrochloric acid", 0), 1.00, 0.005);
                          EXPECT_NEAR(pH("Hydrochloric acid", 25), 7.00, 0.005);
                          EXPECT_NEAR(pH("Ethanoic acid", 25), 8.72, 0.01);
                          // When half the acid is neutralised, acid and salt are present in equal
                          // amounts and the pH equals pKa, here −log10(1.8e-5) = 4.74.
                          EXPECT_NEAR(pH("Ethanoic acid", 12.5), -std::log10(1.8e-5), 0.01); // half way: pH = pKa
                          EXPECT_LT(pH("Hydrochloric acid", 20), 2.5);                       // barely moves for 20 cm³
                          // Phenolphthalein changes at the equivalence point for both; methyl orange misses it
                          // for the weak acid.
                          pH("Ethanoic acid", 25);
                          c.choose("indicator", "Phenolphthalein");
                          c.setSwitch("call", true);
                          c.frames(2);
                          EXPECT_EQ(c.statusKind(), "right") << c.statusMessage();
                          c.choose("indicator", "Methyl orange");
                          c.frames(2);
                          EXPECT_EQ(c.statusKind(), "wrong");
                          // For the weak acid methyl orange has changed before 5 cm³ are in, far
                          // from the 25 cm³ of equivalence, which is why the same point is now a
                          // wrong call.
                          EXPECT_LT(c.reading("changeVolume"), 5);
                      }),
        experimentRow("gas_boyle", "P V stays constant at a fixed temperature; the particles keep their speeds",
                      [](Card& c) {
                          // The gas runs for five seconds before the first pressure is taken and
                          // again after the piston moves, so each reading has had the same time to
                          // settle.
                          c.run(5);
                          const double speed = c.reading("meanSpeed");
                          const double p1 = c.reading("pressure"), pv1 = p1 * c.reading("volume");
                          EXPECT_NEAR(c.reading("volume"), c.number("volume"), 1e-9);
                          c.slide("volume", 0.5);
                          c.run(5);
                          EXPECT_NEAR(c.reading("meanSpeed"), speed, 1e-9); // the speeds never change
                          const double pv2 = c.reading("pressure") * c.reading("volume");
                          // The two limits work together. A pressure that took no notice of the
                          // volume would fail the first, and one that rose by the wrong amount
                          // would move the product by more than the 12 % allowed in the second.
                          EXPECT_GT(c.reading("pressure"), p1 * 1.6);
                          EXPECT_NEAR(pv2, pv1, 0.12 * pv1);
                      }),
        experimentRow("organic_isomers", "three skeletons of one formula, C5H12 (CnH2n+2)",
                      [](Card& c) {
                          EXPECT_EQ(c.readings()["formulas"].dump(), R"(["C5H12","C5H12","C5H12"])");
                          c.choose("ask", "2-methylbutane");
                          c.frames(1);
                          // The structures stand 130 units apart starting at x = 10, and 60 units
                          // into each is a point on it: 70 for the first, 200 for this one.
                          c.tap({10 + 130 + 60, 160}); // the middle structure
                          c.frames(1);
                          EXPECT_EQ(c.readings()["picked"], "2-methylbutane");
                          EXPECT_EQ(c.statusKind(), "right");
                          c.tap({10 + 60, 160});
                          c.frames(1);
                          EXPECT_EQ(c.readings()["picked"], "pentane");
                          EXPECT_EQ(c.statusKind(), "wrong");
                          EXPECT_NE(c.statusMessage().find("That is pentane"), std::string::npos);
                      }),
        experimentRow("bio_neuron", "each part of a neuron by its name",
                      [](Card& c) {
                          // Each label's place on the card, and a point inside the part it names.
                          const std::vector<std::pair<const char*, QPointF>> parts = {
                              {"dendrites", {30, 100}}, {"cell body", {132, 150}},     {"nucleus", {110, 135}},
                              {"axon", {265, 135}},     {"myelin sheath", {200, 118}}, {"axon terminals", {350, 120}}};
                          const auto labelAt = [](size_t i) {
                              // The labels lie in three columns 110 wide and rows 30 high, and the
                              // last numbers reach inside a label. Label 3 is the first of the
                              // second row, at (90, 327). The integer division i / 3 gives the
                              // row, so it has to happen before the conversion to double.
                              return QPointF(40 + 110 * double(i % 3) + 50, 286 + 30 * double(i / 3) + 11);
                          };
                          c.drag(labelAt(3), {200, 135}); // the "axon" label onto the myelin sheath
                          c.frames(1);
                          EXPECT_EQ(c.statusKind(), "wrong");
                          EXPECT_NE(c.statusMessage().find("myelin sheath"), std::string::npos);
                          // A wrongly placed label stays where it was dropped, so this second drag
                          // picks it up from the myelin sheath and not from its old place in the
                          // tray.
                          c.drag({200, 135}, {265, 135}); // on to the bare axon
                          c.frames(1);
                          EXPECT_EQ(c.readings()["at"], "axon");
                          EXPECT_EQ(c.readings()["placed"], 1);
                          for (size_t i = 0; i < parts.size(); ++i) {
                              // Label 3 was already put on the axon above, and its place in the
                              // tray is empty.
                              if (i == 3) continue;
                              c.drag(labelAt(i), parts[i].second);
                              c.frames(1);
                          }
                          EXPECT_EQ(c.readings()["placed"], 6);
                          EXPECT_EQ(c.statusKind(), "right") << c.statusMessage();
                      }),
        experimentRow("bio_punnett", "Mendel's cross: Tt × Tt gives 3 : 1, Tt × tt 1 : 1",
                      [](Card& c) {
                          struct Cross {
                              const char *a, *b, *ratio;
                          };
                          c.setSwitch("fill", true);
                          for (const Cross& k :
                               {Cross{"Tt", "Tt", "3 : 1"}, Cross{"Tt", "tt", "1 : 1"}, Cross{"TT", "tt", "all tall"},
                                Cross{"TT", "Tt", "all tall"}, Cross{"tt", "tt", "all short"}}) {
                              c.choose("mother", k.a);
                              c.choose("father", k.b);
                              // Each cross is first judged with the guess "3 : 1", which is right
                              // for Tt × Tt and wrong for the other four, and then with its true
                              // ratio. A card that accepted any answer would fail the first check.
                              c.choose("guess", "3 : 1");
                              c.frames(2);
                              EXPECT_EQ(c.readings()["ratio"], k.ratio) << k.a << " x " << k.b;
                              EXPECT_EQ(c.statusKind(), std::string(k.ratio) == "3 : 1" ? "right" : "wrong");
                              c.choose("guess", k.ratio);
                              c.frames(2);
                              EXPECT_EQ(c.statusKind(), "right");
                          }
                      }),
        experimentRow("math_tangent", "dy/dx = 3x² − 3 is zero at the turning points x = ±1",
                      [](Card& c) {
                          // The graph has its origin at (200, 180), with 75 units to one of x and
                          // 40 to one of y. The point starts at x = 0.3, y = 0.027 − 0.9, or
                          // (222.5, 214.9), and must be grabbed there. The drag ends off the
                          // curve, since x = 1 has y = −2, so the card has to follow the pointer's
                          // x alone.
                          c.drag({200 + 0.3 * 75, 180 - (0.027 - 0.9) * 40}, {275, 180}); // the point to x = 1
                          c.frames(2);
                          EXPECT_NEAR(c.reading("x"), 1, 0.02);
                          EXPECT_NEAR(c.number("x"), c.reading("x"), 1e-12) << "the slider follows the drag";
                          EXPECT_NEAR(c.reading("gradient"), 3 * c.reading("x") * c.reading("x") - 3, 1e-12);
                          c.setSwitch("mark", true);
                          c.frames(2);
                          EXPECT_EQ(c.statusKind(), "right") << c.statusMessage();
                          c.slide("x", 2);
                          c.frames(2);
                          EXPECT_NEAR(c.reading("gradient"), 3 * c.number("x") * c.number("x") - 3, 1e-12);
                          EXPECT_NEAR(c.reading("gradient"), 9, 0.01);
                          // The mark is still switched on, so moving to x = 2, where the gradient
                          // is 9, must turn the verdict round.
                          EXPECT_EQ(c.statusKind(), "wrong");
                      }),
        experimentRow("math_unit_circle", "the point at θ is (cos θ, sin θ); cos θ < 0 past 90°",
                      [](Card& c) {
                          const double a = 120 * kPi / 180;
                          // The circle has its centre at (160, 180) and a radius of 120, and the
                          // drag takes hold of the point at its starting angle of 0.6 rad. The
                          // sines are subtracted because canvas y grows downwards.
                          c.drag({160 + 120 * std::cos(0.6), 180 - 120 * std::sin(0.6)},
                                 {160 + 120 * std::cos(a), 180 - 120 * std::sin(a)});
                          c.frames(2);
                          const double deg = c.reading("angle");
                          // The drag ends on a whole pixel, about half a degree on this circle, so
                          // the angle is compared loosely and the cosine and sine are then checked
                          // against the angle the card holds.
                          EXPECT_NEAR(deg, 120, 1);
                          EXPECT_NEAR(c.number("angle"), deg, 1e-9) << "the slider follows the drag";
                          EXPECT_NEAR(c.reading("cos"), std::cos(deg * kPi / 180), 1e-12);
                          EXPECT_NEAR(c.reading("sin"), std::sin(deg * kPi / 180), 1e-12);
                          EXPECT_LT(c.reading("cos"), 0);
                          c.slide("angle", 120);
                          c.frames(2);
                          EXPECT_NEAR(c.reading("cos"), std::cos(c.number("angle") * kPi / 180), 1e-12);
                          EXPECT_NEAR(c.reading("cos"), -0.5, 1e-3);
                          EXPECT_NEAR(c.reading("sin"), std::sqrt(3.0) / 2, 1e-3);
                      }),
        experimentRow("math_pythagoras", "a² + b² = c², and the angle in a semicircle is a right angle",
                      [](Card& c) {
                          for (double t : {0.1, 0.35, 0.5, 0.9}) {
                              c.slide("corner", t);
                              c.frames(2);
                              EXPECT_NEAR(c.reading("a2") + c.reading("b2"), c.reading("c2"), 1e-6) << t;
                              EXPECT_NEAR(c.reading("angleC"), 90, 1e-6) << "the right angle stays on the semicircle";
                          }
                          // Dragging the corner moves the slider with it.
                          const double r = 60, ang = kPi * (1 - 0.9), to = kPi * (1 - 0.25);
                          c.drag({200 + r * std::cos(ang), 230 - r * std::sin(ang)},
                                 {200 + r * std::cos(to), 230 - r * std::sin(to)});
                          c.frames(2);
                          EXPECT_NEAR(c.number("corner"), 0.25, 0.02);
                          EXPECT_NEAR(c.reading("a2") + c.reading("b2"), c.reading("c2"), 1e-6);
                      }),
        experimentRow("geometry_circle_theorem", "the angle at the centre is twice the angle at the circumference",
                      [](Card& c) {
                          for (double p : {150.0, 180.0, 250.0}) {
                              for (double span : {40.0, 100.0, 160.0}) {
                                  c.slide("p", p);
                                  c.slide("span", span);
                                  c.frames(2);
                                  // The first check ties the central angle to the slider and the
                                  // second ties the edge angle to it, so a span of 100 must give
                                  // 100 and 50 wherever the point p stands.
                                  EXPECT_NEAR(c.reading("centre"), c.number("span"), 1e-6);
                                  EXPECT_NEAR(c.reading("centre"), 2 * c.reading("edge"), 1e-6) << p << " " << span;
                              }
                          }
                      }),
        experimentRow("probability_galton", "the beads pile up as n·C(10,k)/2¹⁰",
                      [](Card& c) {
                          c.slide("rate", 60);
                          c.run(60);
                          const PlainValue r = c.readings();
                          const double n = r["dropped"].get<double>();
                          // Sixty beads a second for a minute is about 3600. The lower limit
                          // leaves room for delays but makes sure there are enough beads for the
                          // statistics below.
                          ASSERT_GT(n, 3000);
                          // Each bin within five standard deviations of n·C(10,k)/2¹⁰.
                          double comb = 1;
                          for (int k = 0; k <= 10; ++k) {
                              // For the middle bin of 3600 beads p is 252/1024, the expected count
                              // 886 and the standard deviation 26, so it may be off by about 130.
                              // The extra one helps the outermost bins, where about 3.5 beads are
                              // expected.
                              const double p = comb / 1024, expected = n * p, sd = std::sqrt(n * p * (1 - p));
                              EXPECT_NEAR(r["bins"][k].get<double>(), expected, 5 * sd + 1) << k;
                              // Each binomial coefficient follows from the one before, giving 1,
                              // 10, 45, 120, 210, 252 and back down. The products divide exactly,
                              // so no rounding builds up.
                              comb = comb * (10 - k) / (k + 1);
                          }
                      }),
        experimentRow("history_timeline", "the events in the order they happened",
                      [](Card& c) {
                          EXPECT_FALSE(c.readings()["solved"].get<bool>());
                          // Selection sort by taps: pick a card, then the card to swap it with.
                          for (int i = 0; i < 6; ++i) {
                              // The order is read again in each round because the last swap has
                              // changed it.
                              const PlainValue years = c.readings()["years"];
                              int best = i;
                              for (int j = i + 1; j < 6; ++j)
                                  if (years[j].get<double>() < years[best].get<double>()) best = j;
                              // A card already in its place is left alone. Tapping it twice would
                              // not be a swap, and the selection left behind could upset the next
                              // pair of taps.
                              if (best == i) continue;
                              // Cards lie 52 units apart starting at y = 20, and another 20
                              // reaches inside one, so card 1 is tapped at y = 92.
                              c.tap({100, 20 + i * 52 + 20.0});
                              c.tap({100, 20 + best * 52 + 20.0});
                          }
                          EXPECT_TRUE(c.readings()["solved"].get<bool>());
                          EXPECT_EQ(c.readings()["years"].dump(), "[1215.0,1453.0,1492.0,1789.0,1903.0,1969.0]");
                          c.setSwitch("check", true);
                          c.frames(2);
                          EXPECT_EQ(c.statusKind(), "right");
                      }),
        experimentRow("sociology_schelling", "a mild wish for alike neighbours still separates the grid",
                      [](Card& c) {
                          c.slide("want", 0.3);
                          c.slide("speed", 400);
                          c.run(60);
                          EXPECT_GT(c.reading("moves"), 50);
                          // The similarity is compared with what this grid started from and not
                          // with a fixed figure, so the check does not depend on how the random
                          // start turned out.
                          EXPECT_GT(c.reading("similarity"), c.reading("initial") + 0.1)
                              << "a mild preference still separates";
                      }),
        experimentRow("account_trial_balance", "debits equal credits, and sales are a credit",
                      [](Card& c) {
                          const double missing = c.reading("missing");
                          // The listed debits add up to 88600 and the credits to 71400, so 17200
                          // is missing on the credit side. The amounts are whole numbers, which a
                          // double holds exactly, so they can be compared for equality.
                          EXPECT_EQ(missing, 60000 + 8500 + 12300 + 4200 + 3600 - (20000 + 6400 + 45000));
                          c.type("amount", missing);
                          c.choose("column", "Debit");
                          c.setSwitch("enter", true);
                          c.frames(2);
                          EXPECT_EQ(c.statusKind(), "wrong") << "right figure, wrong column";
                          c.choose("column", "Credit");
                          c.frames(2);
                          EXPECT_EQ(c.statusKind(), "right");
                          c.type("amount", missing + 100);
                          c.frames(2);
                          EXPECT_EQ(c.statusKind(), "wrong");
                      }),
        experimentRow("llm_next_token", "p = softmax(z / T); at T = 0 all the weight on the highest score",
                      [](Card& c) {
                          // These scores have to be the card's own, since the expected
                          // probabilities are computed from them and compared to 1e-12.
                          const std::vector<double> z{3.1, 2.2, 1.9, 0.8, -0.5};
                          for (double t : {0.5, 1.0, 2.0}) {
                              c.slide("temperature", t);
                              c.frames(2);
                              const PlainValue p = c.readings()["p"];
                              for (size_t i = 0; i < 5; ++i)
                                  EXPECT_NEAR(p[i].get<double>(), softmaxAt(z, c.number("temperature"), i), 1e-12);
                          }
                          c.slide("temperature", 0);
                          c.frames(2);
                          // Dividing by a temperature of 0 has no result, so the card must treat
                          // it as a case of its own and give exact ones and zeros.
                          EXPECT_EQ(c.readings()["p"].dump(), "[1.0,0.0,0.0,0.0,0.0]"); // the arg-max
                      }),
        machineRow(
            "dialIndicator", "the rope: 20 units of plunger travel turn the needle once",
            [](MachineCard& m) {
                m.slide(QStringLiteral("Plunger"), 20, 0, 20);
                EXPECT_NEAR(m.position("plunger"), 20, 1e-9);
                EXPECT_NEAR(m.position("needle"), 2 * kPi, 1e-6);
                m.slide(QStringLiteral("Plunger"), 5, 0, 20);
                // Twenty units make one turn, so each unit is π/10 and a plunger at 5 puts the
                // needle at a quarter turn.
                EXPECT_NEAR(m.position("needle"), m.position("plunger") * kPi / 10, 1e-6);
            },
            &machines::dialIndicator),
        machineRow(
            "turningDial", "the gear 0.25: a full turn of the knob moves the dial a quarter turn, the other way",
            [](MachineCard& m) {
                m.slide(QStringLiteral("Knob"), 6.2832, -6.2832, 6.2832);
                EXPECT_NEAR(m.position("knob"), 6.2832, 1e-9);
                // A quarter of 6.2832 is 1.5708. The size is checked here without its sign and the
                // direction on the next line, where a negative product means the two turn opposite
                // ways.
                EXPECT_NEAR(std::abs(m.position("dial")), 6.2832 / 4, 1e-6) << "three of its twelve marks";
                EXPECT_LT(m.position("dial") * m.position("knob"), 0) << "and the other way";
            },
            &machines::turningDial),
        machineRow(
            "wellHoist", "1:3 reduction to a rope drum of ratio 8: a turn of the handle is 16.8 units of rope",
            [](MachineCard& m) {
                // The bucket need not start at zero, so its travel is measured as a difference
                // from here.
                const double before = m.position("bucket");
                m.slide(QStringLiteral("Crank shaft"), 6.2832, -6.2832, 6.2832);
                // The crank's motor nudges it on within the settling step.
                const double crank = m.position("crank_shaft");
                EXPECT_NEAR(crank, 6.2832, 1e-4);
                EXPECT_NEAR(std::abs(m.position("winch_shaft")), crank / 3, 1e-9);
                // A full turn gives the winch 6.2832 / 3 = 2.094 rad, and a drum of ratio 8 turns
                // that into 16.76 units of rope, within 0.05 of the 16.8 that the law names.
                EXPECT_NEAR(std::abs(m.position("bucket") - before), 8 * crank / 3, 1e-4);
                EXPECT_NEAR(std::abs(m.position("bucket") - before), 16.8, 0.05);
                EXPECT_NEAR(std::abs(m.position("fly_shaft")), 0.25 * crank / 3, 1e-9);
            },
            &machines::wellHoist),
    };
    return r;
}

bool isMachine(const Row& row) {
    return bool(row.machine);
}

// WCAG's relative luminance and contrast ratio.
double luminance(QColor c) {
    // Colour channels are stored on a curve, so each is turned back into linear light before it is
    // weighted. The short straight piece near black avoids the power function there. Transparency
    // is not considered.
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 21 for black on white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage paintFrame(const whiteboard::DrawCmds& cmds) {
    // One canvas unit is one pixel here, so pixel positions can be compared directly with canvas
    // coordinates and with the hint's box.
    QImage img(400, 360, QImage::Format_ARGB32);
    img.fill(QColor(0xFFF3F8FD)); // the light end of the canvas's gradient
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    whiteboard::FilumPainter painter;
    painter.commands = whiteboard::makeDrawCmdList(cmds);
    painter.boardWidth = 400;
    painter.boardHeight = 360;
    painter.paint(p, QSizeF(400, 360));
    return img;
}

} // namespace

TEST(GalleryBundles, EachLoadsDrawsAndRunsWithoutErrors) {
    static const QByteArray core = readIfThere(QStringLiteral(QUIRN_CORE_WBC));
    for (const auto& e : galleryEntries()) {
        SCOPED_TRACE(e.assetPath);
        const QByteArray bundle = readIfThere(experimentAssetFile(QString::fromStdString(e.assetPath)));
        ASSERT_FALSE(bundle.isEmpty());
        WrenExperimentEngine engine;
        engine.load(bytes(core), bytes(bundle));
        ExpSettings settings;
        // The engine is driven without a view, so nobody else fills in the settings; each control
        // starts from its default, as on a newly opened card.
        for (const auto& c : engine.readControls()) settings.set(c.key, c.defaultValue);
        EXPECT_FALSE(engine.draw().empty());
        // 600 steps of 1/60 s make ten seconds. Drawing and reading the status are repeated in
        // each step because a script error may show up in them at a moment the update itself
        // passes.
        for (int i = 0; i < 600; ++i) {
            engine.updateWith(settings, 1.0 / 60);
            engine.draw();
            engine.readStatus();
        }
        EXPECT_TRUE(engine.errorLines().empty()) << engine.errorText();
        EXPECT_TRUE(engine.readStatus().has_value());
    }
}

TEST(GalleryBundles, TheTableNamesEveryBundleOnceAndTheThreeMachines) {
    const auto& entries = galleryEntries();
    ASSERT_EQ(entries.size(), 25u);
    std::set<std::string> paths, checked;
    for (const auto& e : entries) paths.insert(e.assetPath);
    // Equal to the number of entries, so no two entries of the gallery share a path.
    EXPECT_EQ(paths.size(), 25u);
    int machines = 0;
    for (const Row& row : rows()) {
        EXPECT_TRUE(std::string(row.law).size() > 8) << row.name << " names the law it checks";
        if (isMachine(row)) {
            ++machines;
            continue;
        }
        const std::string path = std::string("assets/experiments/") + row.name + ".wbc";
        EXPECT_TRUE(paths.count(path)) << row.name;
        // insert reports false when the path is already there, which is how a second row for the
        // same experiment is caught.
        EXPECT_TRUE(checked.insert(path).second) << row.name << " twice";
    }
    // The sets are compared whole, so this fails both for an experiment without a row and for a
    // row whose experiment is not in the gallery. A new experiment needs its row and the two
    // counts above changed.
    EXPECT_EQ(checked, paths) << "every experiment of the gallery has its row";
    EXPECT_EQ(machines, 3);
}

// The task of each card, done through its controls and canvas, and its figures against its law.
TEST(GalleryTasks, EachTaskCanBeDoneAndAgreesWithTheLawItTeaches) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.law);
        if (isMachine(row)) {
            // Each row gets a new card, so settings and time from one task do not reach the next.
            MachineCard m(row.declaration());
            row.machine(m);
            continue;
        }
        Card c(row.name);
        // A card that failed to load would make all its checks meaningless, so this ends the test,
        // and the rows after it do not run.
        ASSERT_FALSE(c.view->error()) << c.view->error()->toStdString();
        row.experiment(c);
        EXPECT_TRUE(c.view->engine().errorLines().empty()) << c.view->engine().errorText();
        EXPECT_FALSE(c.view->error());
        // The picture is taken after the task, so it shows the finished state with its verdict and
        // the positions the check left behind.
        test::snapshotWidget(*c.view, QStringLiteral("experiments/task_") + QString::fromLatin1(row.name));
    }
}

// Every row of every card, moved to both ends of its range (and every pill and switch through
// its values) with the mouse and the keyboard, lands on the control's own ends.
TEST(GalleryTasks, EveryControlReachesItsWholeRange) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        if (isMachine(row)) {
            MachineCard m(row.declaration());
            for (const machines::Joint& j : m.view->freeJoints()) {
                SCOPED_TRACE(j.part);
                const QString label = machines::partTitle(m.view->spec(), j.part);
                ExpSliderRow* r = m.row(label);
                // Three times the full range drags far past the groove's end, and without the
                // arrow keys the slider has to stop at its limit by itself.
                slideTo(r->slider(), ExpSliderRow::kSteps * 3, false);
                const double hi = m.position(j.part);
                slideTo(r->slider(), -ExpSliderRow::kSteps * 3, false);
                const double lo = m.position(j.part);
                const bool hinge = j.kind == machines::JointKind::hinge;
                // A spring or motor on the part moves it a hair within the settling step.
                EXPECT_NEAR(hi, j.max.value_or(hinge ? 6.2832 : 60), 1e-3);
                EXPECT_NEAR(lo, j.min.value_or(hinge ? -6.2832 : -60), 1e-3);
                EXPECT_FALSE(label.contains(u'_')) << "a name a student reads";
            }
            continue;
        }
        Card c(row.name);
        for (const ExpControl& k : c.view->controls()) {
            SCOPED_TRACE(k.key);
            // While the camera is on, these two are turned by dragging the picture, and their ends
            // are tested after the loop instead.
            if (c.view->cameraOn() && (k.key == "cameraYaw" || k.key == "cameraPitch")) continue;
            if (k.kind == "toggle") {
                const bool start = c.flag(k.key);
                c.flip(k.key);
                EXPECT_EQ(c.flag(k.key), !start);
                // The second click shows that the switch goes both ways, and puts the card back as
                // it was for the controls that follow.
                c.flip(k.key);
                EXPECT_EQ(c.flag(k.key), start);
            } else if (k.kind == "choice") {
                for (const std::string& o : k.options) c.choose(k.key, o);
            } else if (k.kind == "number") {
                // A number typed far outside the range must be pulled to its end, and the middle
                // value after it shows that an ordinary entry is kept exactly. The middle is also
                // what the card is left with.
                c.type(k.key, k.max + 1000);
                EXPECT_EQ(c.number(k.key), k.max);
                c.type(k.key, k.min - 1000);
                EXPECT_EQ(c.number(k.key), k.min);
                c.type(k.key, (k.min + k.max) / 2);
                EXPECT_EQ(c.number(k.key), (k.min + k.max) / 2);
            } else {
                QSlider* s = c.row<ExpSliderRow>(k.key)->slider();
                slideTo(s, ExpSliderRow::kSteps * 3, false);
                // The ends are compared exactly, so the last step has to give the control's own
                // maximum and not a sum of steps that comes near it.
                EXPECT_EQ(c.number(k.key), k.max);
                slideTo(s, -ExpSliderRow::kSteps * 3, false);
                EXPECT_EQ(c.number(k.key), k.min);
            }
            // The card runs two frames with the extreme value in place, so an error the script
            // meets at an end of a range appears in the error lines checked below.
            c.frames(2);
        }
        if (c.view->cameraOn()) {
            // The orbit's whole range: a long drag stops at the yaw's end.
            const QPoint mid = c.canvas()->rect().center();
            QTest::mousePress(c.canvas(), Qt::LeftButton, {}, mid);
            // The moves add up to (1200, −800), the point of the release, which is well outside
            // the picture. Going right raises the yaw and going up raises the pitch, and both must
            // stop at their maximum.
            for (int i = 1; i <= 20; ++i) QTest::mouseMove(c.canvas(), mid + QPoint(i * 60, -i * 40));
            QTest::mouseRelease(c.canvas(), Qt::LeftButton, {}, mid + QPoint(1200, -800));
            EXPECT_EQ(c.view->yaw(), c.control("cameraYaw").max);
            EXPECT_EQ(c.view->pitch(), c.control("cameraPitch").max);
        }
        EXPECT_TRUE(c.view->engine().errorLines().empty()) << c.view->engine().errorText();
    }
}

// The words a card draws in its picture: in a plain face, at least 11 px at the gallery's scale
// (one canvas unit a pixel), as dark against what lies under them as the palette's muted text on the canvas, and
// clear of the hint the card writes along the canvas's bottom edge.
TEST(GalleryTasks, InPictureWordsAreLegibleAndClearOfTheHint) {
    const QColor muted = MockPalette::lightBase()->muted;
    // The measure is the palette's own muted text on the light end of the canvas, with 5 % of
    // slack for colours that are averaged or rounded.
    const double needed = contrast(muted, QColor(0xFFF3F8FD)) * 0.95;
    for (const Row& row : rows()) {
        if (isMachine(row)) continue;
        SCOPED_TRACE(row.name);
        Card c(row.name);
        c.run(1);
        // The later steps use sizes and positions in canvas units as if they were pixels, which
        // holds at this scale, so the test stops if the canvas has another height.
        ASSERT_NEAR(c.view->canvasBox().height(), 360, 1) << "the gallery shows a canvas unit as a pixel";
        // A copy is taken, so the list stays the same while each text is removed from it in turn.
        const whiteboard::DrawCmds frame = *c.view->frame();
        const QImage whole = paintFrame(frame);
        QRect hint;
        if (QLabel* h = c.canvas()->findChild<QLabel*>(); h && h->isVisible()) {
            // The hint's box in canvas units.
            const QRectF b = c.view->canvasBox();
            const QRect g = h->geometry();
            // The label's place is relative to the canvas widget, so the corner of the canvas box
            // is taken off. No scaling is needed at one pixel to a unit.
            hint = QRect(int(g.left() - b.left()), int(g.top() - b.top()), g.width(), g.height());
        }
        for (size_t i = 0; i < frame.size(); ++i) {
            const auto* t = std::get_if<whiteboard::DrawCmd_NativeText>(&frame[i]);
            if (!t || t->text.empty()) continue;
            SCOPED_TRACE(t->text);
            EXPECT_GE(t->size, 11);
            // The board's hand-lettered default face is too fine at these sizes.
            EXPECT_FALSE(t->font.empty() || t->font == "Caveat") << t->font;
            // The frame is painted again without this one text and compared with the whole. The
            // difference shows where its letters really fall, without having to know how the
            // painter aligns or measures text.
            whiteboard::DrawCmds without = frame;
            without.erase(without.begin() + long(i));
            const QImage under = paintFrame(without);
            // The text's own pixels: where the two pictures differ.
            QRect box;
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    if (whole.pixel(x, y) != under.pixel(x, y)) {
                        // The box starts empty and grows to hold each differing pixel, so it fits
                        // the visible letters closely.
                        box |= QRect(x, y, 1, 1);
                        // The colour is taken from the picture without the text, at the very
                        // pixels the letters cover, so a word on a filled shape is judged against
                        // that shape and not against the canvas.
                        const QColor bg = under.pixelColor(x, y);
                        r += bg.redF();
                        g += bg.greenF();
                        b += bg.blueF();
                        ++n;
                    }
            if (n == 0) continue; // covered by what is drawn after it, or off the canvas
            const QColor background = QColor::fromRgbF(float(r / n), float(g / n), float(b / n));
            // The declared colour is used because the painted edges are blended with the
            // background and would make the ink look paler than it is.
            const QColor ink = whiteboard::parseColor(t->color);
            EXPECT_GE(contrast(ink, background), needed) << t->color;
            // Cards without a visible hint leave this rectangle null, and there is nothing to stay
            // clear of.
            if (!hint.isNull()) {
                EXPECT_FALSE(box.intersects(hint)) << "under the hint";
            }
        }
    }
}
