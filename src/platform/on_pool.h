#pragma once
// Runs a function on Qt's global thread pool and lets a coroutine on the UI thread await it:
//
//     const QByteArray bytes = co_await onPool([path] { return readAll(path); });
//
// The coroutine resumes exactly once, through the event loop of the application thread, when the
// function has returned. `fn` must not throw: catch inside and return the failure as a value
// (QFuture carries only QException subclasses across threads).
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>

#include <coroutine>
#include <type_traits>

namespace quirn {

template <typename T> class PoolAwaiter {
public:
    explicit PoolAwaiter(QFuture<T> future) : future_(std::move(future)) {}

    bool await_ready() const { return future_.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        // A continuation with a context object runs once, queued to that object's thread.
        future_.then(QCoreApplication::instance(), [handle](QFuture<T>) { handle.resume(); });
    }
    T await_resume() {
        if constexpr (std::is_void_v<T>)
            future_.waitForFinished();
        else
            return future_.result();
    }

private:
    QFuture<T> future_;
};

template <typename Fn> auto onPool(Fn fn) {
    using T = std::invoke_result_t<Fn>;
    return PoolAwaiter<T>(QtConcurrent::run(std::move(fn)));
}

} // namespace quirn
