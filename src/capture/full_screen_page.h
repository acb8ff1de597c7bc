#pragma once
// FullScreenPage: a page laid over the whole window (a child of it that follows its size), closed
// with a result. PendingResult lets a coroutine wait for a page's result; the waiter resumes from
// the event loop, never inside the click that closed the page.
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <coroutine>
#include <memory>
#include <optional>

namespace quirn {

class FullScreenPage : public QWidget {
public:
    // `window` is the window the page covers; the page becomes its child.
    explicit FullScreenPage(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Gives the keyboard back to what had it before the page opened (the canvas, for its keys).
    void restoreFocus();

private:
    QPointer<QWidget> previousFocus_;
};

// One result that one coroutine awaits: `co_await *pending` is not used (awaiters hold a pointer).
template <class T> class PendingResult : public std::enable_shared_from_this<PendingResult<T>> {
public:
    void complete(std::optional<T> value) {
        if (done_) return;
        done_ = true;
        value_ = std::move(value);
        if (waiter_) {
            auto h = std::exchange(waiter_, {});
            auto keep = this->shared_from_this();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h, keep] { h.resume(); }, Qt::QueuedConnection);
        }
    }
    bool done() const { return done_; }

    struct Awaiter {
        PendingResult* self;
        bool await_ready() const { return self->done_; }
        void await_suspend(std::coroutine_handle<> h) { self->waiter_ = h; }
        std::optional<T> await_resume() const { return self->value_; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool done_ = false;
    std::optional<T> value_;
    std::coroutine_handle<> waiter_;
};

} // namespace quirn
