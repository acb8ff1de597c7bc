/*
 * Works the value out from the clock on every read, so ticker frames only announce a change and a
 * late frame does not bend the curve.
 */
#include "chat/eased_value.h"

#include "platform/clock.h"
#include "platform/frame_ticker.h"

#include <algorithm>

namespace quirn::chat {

double easeOutCubic(double t) {
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}

EasedValue::EasedValue(qint64 durationMs, std::function<void()> onStep)
    : durationMs_(std::max<qint64>(1, durationMs)), onStep_(std::move(onStep)) {
    ticker_ = std::make_unique<FrameTicker>([this] {
        // Stop before stepping: the step may set a new target and start the ticker again.
        if (!gliding()) ticker_->stop();
        if (onStep_) onStep_();
    });
}

// Defined here because unique_ptr needs the complete FrameTicker, which the header only
// forward-declares.
EasedValue::~EasedValue() = default;

void EasedValue::setTarget(double target, bool animate) {
    if (!set_ || !animate) {
        set_ = true;
        from_ = to_ = target;
        // Backdating by the full duration puts t at 1, so gliding() is false at once.
        startedAt_ = Clock::instance().monotonicMs() - durationMs_;
        ticker_->stop();
        return;
    }
    if (target == to_) return;
    // Must come before to_ and startedAt_ change, as value() reads both: 0 to 180 interrupted at
    // half time restarts from 157.5.
    from_ = value();
    to_ = target;
    startedAt_ = Clock::instance().monotonicMs();
    ticker_->start();
}

double EasedValue::value() const {
    const double t = double(Clock::instance().monotonicMs() - startedAt_) / double(durationMs_);
    if (t >= 1) return to_;
    return from_ + (to_ - from_) * easeOutCubic(t);
}

bool EasedValue::gliding() const {
    return Clock::instance().monotonicMs() - startedAt_ < durationMs_ && from_ != to_;
}

} // namespace quirn::chat
