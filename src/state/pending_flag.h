#pragma once
// A flag result that several coroutines wait for at once: the single-flight token exchange is
// one PendingFlag that every gate call and every 401 re-authentication awaits.
#include <coroutine>
#include <memory>
#include <vector>

namespace quirn {

class PendingFlag : public std::enable_shared_from_this<PendingFlag> {
public:
    void complete(bool value) {
        done_ = true;
        value_ = value;
        auto self = shared_from_this(); // a resumed waiter may drop the last other reference
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(waiters_);
        for (std::coroutine_handle<> h : waiters) h.resume();
    }

    struct Awaiter {
        std::shared_ptr<PendingFlag> flag;
        bool await_ready() const noexcept { return flag->done_; }
        void await_suspend(std::coroutine_handle<> h) { flag->waiters_.push_back(h); }
        bool await_resume() const noexcept { return flag->value_; }
    };
    Awaiter wait() { return Awaiter{shared_from_this()}; }

private:
    bool done_ = false;
    bool value_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

} // namespace quirn
