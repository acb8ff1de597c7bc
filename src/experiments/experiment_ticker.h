// A frame ticker that tells its callback the time since it started: 0 at the first tick, then
// the injectable clock's milliseconds since then. It stops when its owner drops it.
#pragma once

#include "platform/clock.h"
#include "platform/frame_ticker.h"

#include <functional>
#include <optional>

namespace quirn::experiments {

class ExperimentTicker {
public:
    explicit ExperimentTicker(std::function<void(qint64 elapsedMs)> tick, Clock& clock = Clock::instance());
    void start() { ticker_.start(); }
    void stop() { ticker_.stop(); }
    bool isRunning() const { return ticker_.isRunning(); }

private:
    std::function<void(qint64)> tick_;
    Clock& clock_;
    std::optional<qint64> startMs_;
    FrameTicker ticker_;
};

// dt of a frame step in seconds: 0 at the first step (no earlier tick), else the time since the
// last tick held to 0 .. 1/30, so a stalled window never makes a simulation leap.
double frameStepSeconds(qint64 lastTickMs, qint64 elapsedMs);

} // namespace quirn::experiments
