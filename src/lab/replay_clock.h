// The handwriting lab's replay clock: runs a value from 0 to 1 over a set duration, calling back
// every display frame, on the injectable Clock so tests step it. Stopping keeps the value; after a
// run ends the value stays at 1.
#pragma once

#include "platform/clock.h"
#include "platform/frame_ticker.h"

#include <functional>
#include <optional>

namespace quirn::lab {

class ReplayClock {
public:
    explicit ReplayClock(std::function<void()> onTick, Clock& clock = Clock::instance());

    // Sets the duration (ms) and runs from 0.
    void run(double durationMs);
    void stop();
    bool isRunning() const { return ticker_.isRunning(); }
    std::optional<double> durationMs() const { return duration_; }
    double value() const { return value_; }

private:
    void tick();

    std::function<void()> onTick_;
    Clock& clock_;
    FrameTicker ticker_;
    std::optional<double> duration_;
    qint64 startMs_ = 0;
    double value_ = 0;
};

} // namespace quirn::lab
