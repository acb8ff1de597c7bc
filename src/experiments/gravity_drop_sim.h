// The gravity drop: a ball of the chosen mass and a 1 kg reference fall side by side, with
// switchable gravity and quadratic air drag, so students see that in vacuum mass does not change
// the fall time and that with air it does.
//
// Both balls are released with their undersides at the same height (that of the 1 kg ball with
// its centre at 11 m). Releasing every ball's centre at 11 m would start a big ball's underside
// lower, so in vacuum it would land first and seem to show that mass matters when it does not.
#pragma once

#include "experiments/experiment_card.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

namespace quirn {
class Clock;
}

namespace quirn::experiments {

class ExperimentTicker;
class ExpSliderRow;
class ExpSwitchRow;

struct DropBall {
    double height = 0;   // of the centre above the ground, m
    double velocity = 0; // upwards positive, m/s
    double mass = 1;
    bool landed = false;
    std::optional<double> landingTime;
};

class GravityDropSim : public QWidget {
public:
    static constexpr double kWorldHeight = 13;      // metres the canvas shows, room for the largest ball
    static constexpr double kReleaseCentre1kg = 11; // the reference ball's centre at release
    static double radius(double mass);              // clamp(0.35 ∛m, 0.18, 1.1)
    static double releaseHeight(double mass);       // centre height with the underside level with 1 kg's

    explicit GravityDropSim(PalettePtr palette, CardPlacement placement = CardPlacement::inScrollingList,
                            Clock* clock = nullptr, QWidget* parent = nullptr);
    ~GravityDropSim() override;

    void onTick(qint64 elapsedMs);
    void reset();
    void setGravityOn(bool on);
    void setG(double g);
    void setMass(double mass);
    void setAirResistance(bool on);
    void setShowReference(bool on);

    const DropBall& ball() const { return ball_; }
    const DropBall& reference() const { return ref_; }
    double clock() const { return clock_; }
    bool gravityOn() const { return gravityOn_; }
    // The read-out panel's lines.
    QStringList panelLines() const;
    ExperimentCard* card() const { return card_; }
    QWidget* canvas() const { return canvas_; }

private:
    friend class GravityCanvas;
    void resetBalls();
    void step(DropBall& b, double h) const;

    PalettePtr palette_;
    bool gravityOn_ = false;
    double g_ = 9.8;
    double mass_ = 1;
    bool air_ = false;
    bool showRef_ = true;
    DropBall ball_, ref_;
    double clock_ = 0;
    qint64 lastTick_ = 0;
    std::unique_ptr<ExperimentTicker> ticker_;
    ExperimentCard* card_ = nullptr;
    QWidget* canvas_ = nullptr;
    ExpSwitchRow* gravityRow_ = nullptr;
    ExpSliderRow* gRow_ = nullptr;
    ExpSliderRow* massRow_ = nullptr;
    ExpSwitchRow* airRow_ = nullptr;
    ExpSwitchRow* refRow_ = nullptr;
};

} // namespace quirn::experiments
