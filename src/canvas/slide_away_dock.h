#pragma once
// SlideAwayDock: on a small touch screen the tool panel can be slid down out of the way and pulled
// back by a small handle above it. Everywhere else the dock is the tool panel alone, unchanged.
//
// The shown fraction runs from 0 (hidden) to 1 (shown): a tap on the handle animates to the other
// end (220 ms for the whole way); a drag follows the finger (down hides) and its release settles:
// a flick faster than 300 px/s goes its way, else the nearer end wins (0.5 shows).
#include "platform/clock.h"

#include <QtWidgets/QWidget>

#include <memory>

class QToolButton;

namespace quirn {

// The shortest side of the screen below 600 on Android or iOS.
bool isSmallTouchScreen(QSize screen);

// The pure parts of the dock's motion.
struct SlideAwayMotion {
    double shown = 1.0;
    double childHeight = 0; // 0 while unknown

    // The distance that moves the fraction from 0 to 1.
    double travel() const { return childHeight > 0 ? childHeight : 120.0; }
    // A vertical drag step of `dy` pixels (down positive).
    void drag(double dy);
    // Where a released drag goes: 0 or 1. `velocity` is px/s, down positive.
    double settleTarget(double velocity) const;
    // Where a tap goes.
    double toggleTarget() const { return shown >= 0.5 ? 0.0 : 1.0; }
};

class SlideAwayDock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 220;

    SlideAwayDock(QWidget* child, bool enabled, QWidget* parent = nullptr);
    ~SlideAwayDock() override;

    bool enabled() const { return enabled_; }
    double shown() const { return motion_.shown; }
    QToolButton* handle() const { return handle_; }
    QSize sizeHint() const override;

    void toggle();
    void drag(double dy);
    void settle(double velocity);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animateTo(double target);
    void apply();

    QWidget* child_;
    bool enabled_;
    QToolButton* handle_ = nullptr;
    SlideAwayMotion motion_;
    std::unique_ptr<TimerHandle> ticker_;
    double from_ = 1, to_ = 1;
    qint64 startMs_ = 0, durationMs_ = 0;
    QPointF pressAt_;
    qint64 lastMoveMs_ = 0;
    double lastDy_ = 0, velocity_ = 0;
    bool dragging_ = false;
};

} // namespace quirn
