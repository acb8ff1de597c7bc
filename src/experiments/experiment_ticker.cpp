/*
 * Turns clock readings into time since the first tick, and the gap between two ticks into a
 * bounded simulation step.
 */
#include "experiments/experiment_ticker.h"

#include <algorithm>

namespace quirn::experiments {

ExperimentTicker::ExperimentTicker(std::function<void(qint64)> tick, Clock& clock)
    : tick_(std::move(tick)), clock_(clock), ticker_(
                                                 [this] {
                                                     const qint64 now = clock_.monotonicMs();
                                                     if (!startMs_) startMs_ = now;
                                                     tick_(now - *startMs_);
                                                 },
                                                 clock) {}

// A last tick of 0 means no earlier frame. Otherwise 1000 to 1016 gives 0.016, a 200 ms stall is
// cut to 1/30.
double frameStepSeconds(qint64 lastTickMs, qint64 elapsedMs) {
    if (lastTickMs == 0) return 0;
    return std::clamp((elapsedMs - lastTickMs) / 1000.0, 0.0, 1.0 / 30);
}

} // namespace quirn::experiments
