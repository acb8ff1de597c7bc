/*
 * Backs Clock with Qt: readings come from QElapsedTimer and QDateTime, and schedule() wraps a
 * QTimer in a handle the caller owns. Clock::instance() answers the installed clock or a static
 * SystemClock. The installed pointer is borrowed, so its owner must keep it alive until
 * install(nullptr).
 */
#include "platform/clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <algorithm>
#include <climits>

namespace quirn {
namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(qint64 ms, TimerRepeat repeat, std::function<void()> fn) : fn_(std::move(fn)) {
        timer_.setSingleShot(repeat == TimerRepeat::Once);
        // Coarse timers may drift by about 5%, so waits under 100 ms ask for millisecond
        // precision.
        timer_.setTimerType(ms < 100 ? Qt::PreciseTimer : Qt::CoarseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Copy first: the callback may destroy this handle.
            auto fn = fn_;
            fn();
        });
        // QTimer takes an int: negative waits become 0, and those beyond INT_MAX (about 24.8 days)
        // are shortened to it.
        timer_.start(static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX)));
    }
    void cancel() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fn_;
};

const QElapsedTimer& steadyOrigin() {
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin;
}

Clock* g_installed = nullptr;

} // namespace

qint64 SystemClock::monotonicMs() const { return steadyOrigin().elapsed(); }

qint64 SystemClock::wallMs() const { return QDateTime::currentMSecsSinceEpoch(); }

std::unique_ptr<TimerHandle> SystemClock::schedule(qint64 ms, TimerRepeat repeat, std::function<void()> fn) {
    return std::make_unique<QtTimerHandle>(ms, repeat, std::move(fn));
}

Clock& Clock::instance() {
    static SystemClock system;
    return g_installed ? *g_installed : system;
}

void Clock::install(Clock* clock) { g_installed = clock; }

} // namespace quirn
