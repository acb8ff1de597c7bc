/*
 * Wraps a tool panel so that it can slide out of sight under a small handle. Everything turns on
 * one fraction: drags change it directly, taps and releases animate it, and apply() turns it into
 * geometry, a mask and a new size hint for the parent's layout. The event filter on the handle
 * tells a tap from a drag and feeds both paths. A disabled dock has no handle and gives the panel
 * its whole rect.
 */
#include "canvas/slide_away_dock.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {
constexpr int kHandleWidth = 64;
constexpr int kHandleHeight = 22;
constexpr double kFlick = 300.0;
} // namespace

// The shorter side is what counts, so turning the device does not change the answer.
bool isSmallTouchScreen(QSize screen) {
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return std::min(screen.width(), screen.height()) < 600;
#else
    Q_UNUSED(screen);
    return false;
#endif
}

// Down is positive and hides: with a panel 200 high, a step of 50 takes the fraction from 1.0 to
// 0.75. The clamp drops whatever goes past either end.
void SlideAwayMotion::drag(double dy) {
    shown = std::clamp(shown - dy / travel(), 0.0, 1.0);
}

double SlideAwayMotion::settleTarget(double velocity) const {
    if (std::abs(velocity) > kFlick) return velocity >= 0 ? 0.0 : 1.0;
    return shown >= 0.5 ? 1.0 : 0.0;
}

SlideAwayDock::SlideAwayDock(QWidget* child, bool enabled, QWidget* parent)
    : QWidget(parent), child_(child), enabled_(enabled) {
    setObjectName(QStringLiteral("slideAwayDock"));
    // setParent() hides a widget, hence the show() after it.
    child_->setParent(this);
    child_->show();
    if (enabled_) {
        handle_ = new QToolButton(this);
        handle_->setCursor(Qt::PointingHandCursor);
        handle_->setFixedSize(kHandleWidth, kHandleHeight);
        handle_->setAutoRaise(true);
        handle_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        handle_->setText(QStringLiteral("\u2501"));
        handle_->installEventFilter(this);
    }
    apply();
}

SlideAwayDock::~SlideAwayDock() = default;

QSize SlideAwayDock::sizeHint() const {
    const QSize c = child_->sizeHint();
    if (!enabled_) return c;
    const int shownHeight = static_cast<int>(std::round(c.height() * motion_.shown));
    return QSize(std::max(c.width(), kHandleWidth), kHandleHeight + shownHeight);
}

void SlideAwayDock::resizeEvent(QResizeEvent*) {
    apply();
}

void SlideAwayDock::apply() {
    const QSize c = child_->sizeHint();
    if (!enabled_) {
        child_->setGeometry(rect());
        return;
    }
    motion_.childHeight = c.height();
    // Aligned to the right edge: the handle, then the shown part of the panel (the rest clipped).
    const int w = width();
    handle_->move(w - std::max(c.width(), kHandleWidth) + (std::max(c.width(), kHandleWidth) - kHandleWidth) / 2, 0);
    // The panel keeps its full height at every fraction; the mask below cuts off what is not
    // shown, so its contents are never squeezed.
    child_->setGeometry(w - c.width(), kHandleHeight, c.width(), c.height());
    const int visible = static_cast<int>(std::round(c.height() * motion_.shown));
    setMask(QRegion(0, 0, w, kHandleHeight + visible));
    handle_->setAccessibleName(motion_.shown >= 0.5 ? QStringLiteral("Hide the tools")
                                                    : QStringLiteral("Show the tools"));
    handle_->setToolTip(handle_->accessibleName());
    updateGeometry();
}

void SlideAwayDock::toggle() {
    animateTo(motion_.toggleTarget());
}

void SlideAwayDock::drag(double dy) {
    // A running animation would overwrite the dragged fraction at its next tick.
    ticker_.reset();
    motion_.drag(dy);
    apply();
}

void SlideAwayDock::settle(double velocity) {
    animateTo(motion_.settleTarget(velocity));
}

void SlideAwayDock::animateTo(double target) {
    from_ = motion_.shown;
    to_ = target;
    // The time shrinks with the distance left: from 0.25 to 1 takes 165 ms. Zero is handled apart,
    // as the tick divides by it.
    durationMs_ = static_cast<qint64>(std::round(kAnimationMs * std::abs(to_ - from_)));
    if (durationMs_ <= 0) {
        motion_.shown = target;
        apply();
        return;
    }
    startMs_ = Clock::instance().monotonicMs();
    ticker_ = Clock::instance().every(16, [this] {
        // Progress is read from the clock, not counted in ticks, so late ticks do not lengthen the
        // slide.
        const double t = std::clamp(double(Clock::instance().monotonicMs() - startMs_) / durationMs_, 0.0, 1.0);
        motion_.shown = from_ + (to_ - from_) * t;
        apply();
        if (t >= 1.0) ticker_.reset();
    });
}

bool SlideAwayDock::eventFilter(QObject* watched, QEvent* event) {
    if (watched != handle_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Global positions, since the handle may itself move while it is dragged.
        pressAt_ = e->globalPosition();
        lastMoveMs_ = Clock::instance().monotonicMs();
        velocity_ = 0;
        dragging_ = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const double dy = e->globalPosition().y() - pressAt_.y();
        // Under 4 pixels the press is still a tap; once past that it stays a drag, even if the
        // pointer comes back.
        if (!dragging_ && std::abs(dy) < 4) return true;
        dragging_ = true;
        const qint64 now = Clock::instance().monotonicMs();
        const double step = dy - lastDy_;
        // Speed of the latest step alone: 8 pixels in 16 ms is 500 px/s, a flick. Moves within the
        // same millisecond keep the former speed, which avoids dividing by zero.
        if (now > lastMoveMs_) velocity_ = step * 1000.0 / double(now - lastMoveMs_);
        lastMoveMs_ = now;
        lastDy_ = dy;
        drag(step);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (dragging_)
            settle(velocity_);
        else
            toggle();
        dragging_ = false;
        lastDy_ = 0;
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace quirn
