#pragma once
// Calls back once per display frame (every 16 ms, a precise timer) while it runs: the whiteboard's
// frame loop, the avatar and the chat board cards animate on it. It runs on the injectable Clock,
// so tests step frames with a FakeClock instead of waiting for them.
#include "platform/clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace quirn {

class FrameTicker {
public:
    static constexpr qint64 kFrameMs = 16;

    explicit FrameTicker(std::function<void()> tick, Clock& clock = Clock::instance());
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    // Starting a running ticker or stopping a stopped one changes nothing. The tick may stop or
    // restart its own ticker.
    void start();
    void stop();
    bool isRunning() const { return timer_ != nullptr; }
    // Frames delivered since the ticker was made.
    quint64 frames() const { return frames_; }

private:
    std::function<void()> tick_;
    Clock& clock_;
    std::unique_ptr<TimerHandle> timer_;
    std::vector<std::unique_ptr<TimerHandle>> retired_;
    bool inTick_ = false;
    quint64 frames_ = 0;
};

} // namespace quirn
