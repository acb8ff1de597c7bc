/*
 * Simulates and draws two falling balls, one of adjustable mass and one fixed at 1 kg.
 * ExperimentTicker calls onTick, which turns elapsed time into a bounded step, advances the shared
 * fall clock, moves the balls through step and asks the canvas to repaint. GravityCanvas reads the
 * simulation's state and panelLines but changes nothing. The control rows call the setters, which
 * also write the value back to the row, so calls from code and from the controls leave both in
 * agreement.
 */
#include "experiments/gravity_drop_sim.h"

#include "experiments/exp_rows.h"
#include "experiments/experiment_ticker.h"
#include "theme/desk_type.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn::experiments {

double GravityDropSim::radius(double mass) {
    return std::clamp(0.35 * std::cbrt(mass), 0.18, 1.1);
}

// For 20 kg this is 11 - 0.35 + 0.95 = 11.6, with the underside at 10.65, the same as for 1 kg.
double GravityDropSim::releaseHeight(double mass) {
    return kReleaseCentre1kg - radius(1) + radius(mass);
}

// Draws the scene from the simulation it refers to, as a friend that reads private fields. It
// holds no state of its own, so each repaint shows the current values.
class GravityCanvas : public QWidget {
public:
    explicit GravityCanvas(GravityDropSim& sim) : sim_(sim) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& pal = *sim_.palette_;
        const double W = width(), H = height(), k = H / GravityDropSim::kWorldHeight;
        // Turns metres above the ground into a y coordinate, which grows downwards. On a canvas
        // 390 high k is 30, so 11 m lies at y 60. Radii use the same k, so balls stay round and
        // touch the ground line exactly when they land.
        auto sy = [&](double y) { return H - y * k; };
        QLinearGradient bg(0, 0, 0, H);
        bg.setColorAt(0, QColor(pal.dark ? 0xFF16233A : 0xFFDCEBFB));
        bg.setColorAt(1, QColor(pal.dark ? 0xFF1E2C42 : 0xFFF3F8FE));
        p.fillRect(rect(), bg);
        QColor scale = pal.muted;
        scale.setAlphaF(0.16);
        QFont f = DeskType::small().font;
        f.setPixelSize(11); // the smallest size read at a glance on the canvas
        p.setFont(f);
        for (int i = 0; i <= 12; i += 2) {
            p.setPen(QPen(scale, 1));
            p.drawLine(QPointF(34, sy(i)), QPointF(W, sy(i)));
            p.setPen(pal.muted);
            p.drawText(QRectF(4, sy(i) - 8, 30, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1 m").arg(i));
        }
        QColor ground = pal.muted;
        ground.setAlphaF(0.5);
        p.setPen(QPen(ground, 2));
        p.drawLine(QPointF(0, H - 1), QPointF(W, H - 1));

        auto label = [&](QPointF centre, double r, const QString& text, const QColor& c) {
            QFont lf = DeskType::small().font;
            lf.setPixelSize(11);
            lf.setWeight(QFont::Bold);
            p.setFont(lf);
            p.setPen(c);
            // The box is 14 high and ends 14 px above the top of the ball.
            p.drawText(QRectF(centre.x() - 60, centre.y() - r - 14 - 14, 120, 14), Qt::AlignHCenter | Qt::AlignTop,
                       text);
        };
        if (sim_.showRef_) {
            const QPointF c(0.4 * W, sy(sim_.ref_.height));
            const double r = GravityDropSim::radius(1) * k;
            QColor fill = pal.secondary, line = pal.secondary;
            fill.setAlphaF(0.16);
            line.setAlphaF(0.8);
            p.setPen(QPen(line, 2));
            p.setBrush(fill);
            p.drawEllipse(c, r, r);
            label(c, r, QStringLiteral("1 kg"), pal.secondary);
        }
        const QPointF c(0.62 * W, sy(sim_.ball_.height));
        const double r = GravityDropSim::radius(sim_.mass_) * k;
        // The gradient's centre is moved up and left of the ball's, which gives the look of light
        // from that side.
        QRadialGradient rg(c + QPointF(-0.3 * r, -0.4 * r), r);
        rg.setColorAt(0, pal.accent);
        rg.setColorAt(1, pal.accentDeep);
        p.setPen(Qt::NoPen);
        p.setBrush(rg);
        p.drawEllipse(c, r, r);
        const double speed = std::fabs(sim_.ball_.velocity);
        if (!sim_.ball_.landed && speed > 0.1) {
            // The tip moves 3 px per m/s away from the centre and stops at 90 px, reached at 30
            // m/s.
            const double L = std::min(3 * speed, 90.0);
            const QPointF base = c + QPointF(0, r), tip = c + QPointF(0, L);
            QColor ink = pal.ink;
            ink.setAlphaF(0.7);
            p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(base, tip);
            p.drawLine(tip, tip + QPointF(-5, -7));
            p.drawLine(tip, tip + QPointF(5, -7));
        }
        label(c, r, QString::number(sim_.mass_, 'f', 1) + QStringLiteral(" kg"), pal.accentDeep);

        const QString text = sim_.panelLines().join(u'\n');
        QFont pf = DeskType::small().font;
        pf.setPixelSize(12);
        pf.setWeight(QFont::Medium);
        QFontMetricsF fm(pf);
        // Measured before drawing, so the background box fits the number of lines, which varies as
        // the balls land.
        const QRectF tb = fm.boundingRect(QRectF(0, 0, 400, 400), Qt::AlignLeft, text);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.dark ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 140));
        p.drawRoundedRect(QRectF(42, 12, tb.width() + 20, tb.height() + 14), 10, 10);
        p.setPen(pal.ink);
        p.setFont(pf);
        p.drawText(QRectF(52, 19, tb.width() + 4, tb.height() + 4), Qt::AlignLeft, text);
    }

private:
    GravityDropSim& sim_;
};

// The balls are set first and the ticker starts last, because onTick uses the canvas and the
// setters use the rows. The initial values given to the switches must match the defaults of the
// fields they control.
GravityDropSim::GravityDropSim(PalettePtr palette, CardPlacement placement, Clock* clock, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)) {
    resetBalls();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new GravityCanvas(*this);
    card_ = new ExperimentCard(palette_, QStringLiteral("Gravity drop"),
                               QStringLiteral("Switch gravity on, then change the mass. In vacuum both balls land "
                                              "together — turn on air resistance to see mass matter."),
                               canvas_, 360, placement, this);
    layout->addWidget(card_);
    gravityRow_ = new ExpSwitchRow(palette_, QStringLiteral("Gravity"), QStringLiteral("Off — the ball floats"), false,
                                   [this](bool on) { setGravityOn(on); });
    gRow_ = new ExpSliderRow(palette_, QStringLiteral("Gravity strength (g)"), g_, 0, 25, QStringLiteral(" m/s²"), 1,
                             [this](double v) { setG(v); });
    massRow_ = new ExpSliderRow(palette_, QStringLiteral("Mass"), mass_, 0.5, 20, QStringLiteral(" kg"), 1,
                                [this](double v) { setMass(v); });
    airRow_ = new ExpSwitchRow(palette_, QStringLiteral("Air resistance"),
                               QStringLiteral("When on, a heavier ball reaches a higher terminal speed"), false,
                               [this](bool on) { setAirResistance(on); });
    refRow_ = new ExpSwitchRow(palette_, QStringLiteral("Show 1 kg reference ball"), QString(), true,
                               [this](bool on) { setShowReference(on); });
    card_->setControls({gravityRow_, gRow_, massRow_, airRow_, refRow_});
    card_->setResetAction([this] { reset(); });
    ticker_ = std::make_unique<ExperimentTicker>([this](qint64 ms) { onTick(ms); }, clock ? *clock : Clock::instance());
    ticker_->start();
}

// Defined here because the header only forward-declares ExperimentTicker, and unique_ptr needs the
// complete type to delete it.
GravityDropSim::~GravityDropSim() = default;

// Puts both balls back at release but keeps gravity, g, mass and the switches. With lastTick_ at 0
// the next frame counts as the first, so it has a step of 0 and nothing jumps.
void GravityDropSim::resetBalls() {
    ball_ = DropBall{releaseHeight(mass_), 0, mass_, false, std::nullopt};
    ref_ = DropBall{releaseHeight(1), 0, 1, false, std::nullopt};
    clock_ = 0;
    lastTick_ = 0;
}

void GravityDropSim::reset() {
    resetBalls();
    canvas_->update();
}

// Updates velocity first and then height with the new velocity. Drag acts against the motion and
// is divided by mass, so with g 9.8 the terminal speed is about 5.9 m/s for 1 kg and 26.5 m/s for
// 20 kg. With gravity off and no air, a moving ball keeps its speed.
void GravityDropSim::step(DropBall& b, double h) const {
    if (b.landed) return;
    double a = gravityOn_ ? -g_ : 0;
    if (air_ && b.velocity != 0) a -= (0.28 / b.mass) * b.velocity * std::fabs(b.velocity);
    b.velocity += a * h;
    b.height += b.velocity * h;
    const double r = radius(b.mass);
    // Contact is judged at the underside, so the centre rests one radius up. The landing time is
    // the clock of the whole frame, so balls that land in different substeps of one frame get the
    // same time.
    if (b.height <= r) {
        b.height = r;
        b.velocity = 0;
        b.landed = true;
        b.landingTime = clock_;
    }
}

void GravityDropSim::onTick(qint64 elapsedMs) {
    const double dt = frameStepSeconds(lastTick_, elapsedMs);
    lastTick_ = elapsedMs;
    if (dt == 0) return;
    // Advanced before the substeps, since step copies it as the landing time. It stands still
    // while gravity is off, so floating before release does not count.
    if (gravityOn_ && (!ball_.landed || !ref_.landed)) clock_ += dt;
    // Four substeps keep each one at 1/120 s or less, given the 1/30 s limit on dt. A hidden
    // reference is not stepped and stays where it was until it is shown again.
    for (int i = 0; i < 4; ++i) {
        step(ball_, dt / 4);
        if (showRef_) step(ref_, dt / 4);
    }
    canvas_->update();
}

void GravityDropSim::setGravityOn(bool on) {
    gravityOn_ = on;
    gravityRow_->setValue(on);
    gravityRow_->setSubtitle(on ? QStringLiteral("On — the ball falls") : QStringLiteral("Off — the ball floats"));
    canvas_->update();
}

void GravityDropSim::setG(double g) {
    g_ = g;
    gRow_->setValue(g);
    canvas_->update();
}

// Acts at once in any phase. A landed ball is lifted or lowered to rest on the ground with its new
// radius, an unreleased one gets a new start height, and one in flight keeps its height and
// velocity.
void GravityDropSim::setMass(double mass) {
    mass_ = mass;
    massRow_->setValue(mass);
    ball_.mass = mass;
    if (ball_.landed) {
        ball_.height = radius(mass);
    } else if (ball_.velocity == 0 && clock_ == 0) {
        // Not yet released: keep its underside level with the reference's.
        ball_.height = releaseHeight(mass);
    }
    canvas_->update();
}

void GravityDropSim::setAirResistance(bool on) {
    air_ = on;
    airRow_->setValue(on);
    canvas_->update();
}

void GravityDropSim::setShowReference(bool on) {
    showRef_ = on;
    refRow_->setValue(on);
    canvas_->update();
}

// The speed line is always present; landing lines appear as the balls land, and the comparison
// needs both landed and the reference shown.
QStringList GravityDropSim::panelLines() const {
    QStringList lines{QStringLiteral("Speed: ") + QString::number(std::fabs(ball_.velocity), 'f', 1) +
                      QStringLiteral(" m/s")};
    if (ball_.landed && ball_.landingTime)
        lines << QStringLiteral("Ball fell in ") + QString::number(*ball_.landingTime, 'f', 2) + QStringLiteral(" s");
    if (showRef_ && ref_.landed && ref_.landingTime)
        lines << QStringLiteral("1 kg fell in ") + QString::number(*ref_.landingTime, 'f', 2) + QStringLiteral(" s");
    if (showRef_ && ball_.landed && ref_.landed && ball_.landingTime && ref_.landingTime) {
        const double gap = std::fabs(*ball_.landingTime - *ref_.landingTime);
        // Landing times come in whole frames, so a small gap can be rounding: one frame at 60 Hz
        // is about 0.017 s and still counts as the same time.
        if (gap >= 0.03)
            lines << (air_ ? QStringLiteral("→ different! (air resistance + mass)")
                           : QStringLiteral("→ different! (not released together)"));
        else
            lines << QStringLiteral("→ same time (mass didn't matter)");
    }
    return lines;
}

} // namespace quirn::experiments
