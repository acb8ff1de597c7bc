#pragma once
// Waiting inside a coroutine on the injectable clock, so the tutor's waits run instantly under a
// FakeClock in tests: `co_await clockDelay(100);`, and a one-shot result several coroutines can
// wait on with a time-out (`PendingBool`).
#include "platform/clock.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class ClockDelay {
public:
    explicit ClockDelay(qint64 ms) : ms_(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        timer_ = Clock::instance().after(ms_, [h] { h.resume(); });
    }
    void await_resume() noexcept { timer_.reset(); }

private:
    qint64 ms_;
    std::unique_ptr<TimerHandle> timer_; // destroyed with a dropped coroutine, cancelling the wake-up
};

inline ClockDelay clockDelay(qint64 ms) {
    return ClockDelay(ms);
}

// A bool that arrives once. Waiters resume in the order they began waiting.
class PendingBool : public std::enable_shared_from_this<PendingBool> {
public:
    bool done() const { return value_.has_value(); }
    std::optional<bool> value() const { return value_; }

    void complete(bool value) {
        if (value_) return;
        value_ = value;
        auto listeners = std::move(listeners_);
        listeners_.clear();
        for (auto& l : listeners) l();
    }

    // Awaits the value for at most `timeoutMs`; none on the time-out.
    class Wait {
    public:
        Wait(std::shared_ptr<PendingBool> p, qint64 ms) : p_(std::move(p)), ms_(ms) {}
        // A coroutine dropped while it waits must never be resumed by a late value.
        ~Wait() { *fired_ = true; }
        Wait(Wait&& o) noexcept
            : p_(std::move(o.p_)), ms_(o.ms_), fired_(std::move(o.fired_)), timer_(std::move(o.timer_)) {
            o.fired_ = std::make_shared<bool>(true);
        }
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        Wait& operator=(Wait&&) = delete;
        bool await_ready() const noexcept { return p_->done(); }
        void await_suspend(std::coroutine_handle<> h) {
            auto fired = fired_;
            auto resume = [fired, h] {
                if (*fired) return;
                *fired = true;
                h.resume();
            };
            p_->listeners_.push_back(resume);
            timer_ = Clock::instance().after(ms_, resume);
        }
        std::optional<bool> await_resume() {
            timer_.reset();
            return p_->value_;
        }

    private:
        std::shared_ptr<PendingBool> p_;
        qint64 ms_;
        std::shared_ptr<bool> fired_ = std::make_shared<bool>(false);
        std::unique_ptr<TimerHandle> timer_;
    };

    Wait wait(qint64 timeoutMs) { return Wait(shared_from_this(), timeoutMs); }

private:
    std::optional<bool> value_;
    std::vector<std::function<void()>> listeners_;
};

} // namespace quirn
