/*
 * Turns elapsed clock time into a fraction from 0 to 1, reported once by run and then on each
 * tick.
 */
#include "lab/replay_clock.h"

#include <algorithm>

namespace quirn::lab {

ReplayClock::ReplayClock(std::function<void()> onTick, Clock& clock)
    : onTick_(std::move(onTick)), clock_(clock), ticker_([this] { tick(); }, clock) {}

void ReplayClock::run(double durationMs) {
    duration_ = durationMs;
    startMs_ = clock_.monotonicMs();
    value_ = 0;
    ticker_.start();
    if (onTick_) onTick_();
}

void ReplayClock::stop() {
    ticker_.stop();
}

void ReplayClock::tick() {
    const double d = duration_.value_or(0);
    const double elapsed = double(clock_.monotonicMs() - startMs_);
    value_ = d > 0 ? std::clamp(elapsed / d, 0.0, 1.0) : 1.0;
    // Stopping comes before the callback, so a callback that calls run again keeps its new ticker
    // going.
    if (value_ >= 1) ticker_.stop();
    if (onTick_) onTick_();
}

} // namespace quirn::lab
