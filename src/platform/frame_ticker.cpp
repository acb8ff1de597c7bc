#include "platform/frame_ticker.h"

namespace quirn {

FrameTicker::FrameTicker(std::function<void()> tick, Clock& clock) : tick_(std::move(tick)), clock_(clock) {}

FrameTicker::~FrameTicker() = default;

void FrameTicker::start() {
    if (timer_) return;
    if (!inTick_) retired_.clear();
    timer_ = clock_.every(kFrameMs, [this] {
        ++frames_;
        inTick_ = true;
        if (tick_) tick_();
        inTick_ = false;
    });
}

void FrameTicker::stop() {
    if (!timer_) return;
    timer_->cancel();
    // The handle may belong to the tick that is running now: it is destroyed later, not here.
    if (!inTick_) {
        timer_.reset();
        return;
    }
    retired_.push_back(std::move(timer_));
}

} // namespace quirn
