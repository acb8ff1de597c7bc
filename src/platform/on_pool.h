#pragma once
// Runs a function on Qt's global thread pool and lets a coroutine on the UI thread await it:
//
//     auto work = onPool([path] { return readAll(path); });
//     const QByteArray bytes = co_await work;
//
// The function starts at once. The coroutine resumes exactly once: straight away when the function
// had already returned, else through the event loop of the application thread when it returns.
// `fn` should not throw (catch inside and return the failure as a value); what it throws anyway
// is rethrown to the awaiting coroutine.
//
// This does not use `QFuture::then`: Qt 6.4 runs a continuation attached just as the future
// finishes both at once and once more from the finishing thread, which resumed a coroutine twice
// (seen as hangs and heap damage after a second pool read in a row).
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThreadPool>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quirn {

template <typename T> class PoolAwaiter {
    // Shared by the pool job and the awaiter: whichever comes second (the job's end or the
    // coroutine's suspension) resumes the coroutine, so it resumes once.
    struct State {
        std::mutex mutex;
        bool done = false;
        std::coroutine_handle<> waiter;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };

public:
    template <typename Fn> explicit PoolAwaiter(Fn fn) : state_(std::make_shared<State>()) {
        QThreadPool::globalInstance()->start([state = state_, fn = std::move(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<T>)
                    fn();
                else
                    state->value.emplace(fn());
            } catch (...) {
                state->error = std::current_exception();
            }
            std::coroutine_handle<> waiter;
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
                waiter = state->waiter;
            }
            if (waiter)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        });
    }

    bool await_ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    // False (go on without suspending) when the job finished meanwhile.
    bool await_suspend(std::coroutine_handle<> handle) {
        std::lock_guard lock(state_->mutex);
        if (state_->done) return false;
        state_->waiter = handle;
        return true;
    }
    T await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
    }

private:
    std::shared_ptr<State> state_;
};

template <typename Fn> auto onPool(Fn fn) {
    return PoolAwaiter<std::invoke_result_t<Fn>>(std::move(fn));
}

} // namespace quirn
