#pragma once
// Two small coroutine helpers for work shared on the UI thread: SharedLoad runs one load for every
// caller that awaits it (later callers wait for the first and see its outcome), AsyncLock lets one
// coroutine at a time through a section that spans awaits. Waiters are resumed from the event
// loop, never inside the call that releases them.
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace quirn::recognition {

namespace detail {
inline void resumeLater(std::coroutine_handle<> h) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [h] { h.resume(); }, Qt::QueuedConnection);
    else
        h.resume();
}
} // namespace detail

class AsyncLock {
public:
    class Held {
    public:
        explicit Held(AsyncLock* lock) : lock_(lock) {}
        Held(Held&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Held(const Held&) = delete;
        ~Held() {
            if (lock_) lock_->release();
        }

    private:
        AsyncLock* lock_;
    };

    struct Awaiter {
        AsyncLock& lock;
        bool await_ready() {
            if (lock.held_) return false;
            lock.held_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { lock.waiters_.push_back(h); }
        Held await_resume() { return Held(&lock); }
    };

    // co_await lock.acquire() gives a Held that releases on destruction.
    Awaiter acquire() { return Awaiter{*this}; }
    bool held() const { return held_; }

private:
    void release() {
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        // The lock passes straight to the next waiter.
        auto next = waiters_.front();
        waiters_.pop_front();
        detail::resumeLater(next);
    }
    bool held_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

class SharedLoad {
public:
    using Load = std::function<QCoro::Task<void>()>;

    // Runs `load` on the first call; every call completes when it has, rethrowing its failure.
    QCoro::Task<void> run(Load load) {
        if (state_ == State::idle) {
            state_ = State::running;
            std::exception_ptr error;
            try {
                auto loading = load();
                co_await loading;
            } catch (...) {
                error = std::current_exception();
            }
            error_ = error;
            state_ = State::done;
            for (auto h : std::exchange(waiters_, {})) detail::resumeLater(h);
        } else if (state_ == State::running) {
            co_await Waiter{*this};
        }
        if (error_) std::rethrow_exception(error_);
    }
    bool started() const { return state_ != State::idle; }

private:
    enum class State { idle, running, done };
    struct Waiter {
        SharedLoad& self;
        bool await_ready() const { return self.state_ == State::done; }
        void await_suspend(std::coroutine_handle<> h) { self.waiters_.push_back(h); }
        void await_resume() const {}
    };
    State state_ = State::idle;
    std::exception_ptr error_;
    std::deque<std::coroutine_handle<>> waiters_;
};

} // namespace quirn::recognition
