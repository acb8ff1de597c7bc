#pragma once
// One injectable source of time and timers for the whole application.
//
// Debounces, back-offs, countdowns and pollers take a Clock& instead of reaching for QTimer or
// QDateTime directly, so that tests can drive them with a FakeClock (tests/support/fake_clock.h)
// instantly and deterministically.
#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

namespace quirn {

// A pending timer. Destroying the handle cancels the timer; so does cancel().
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
};

enum class TimerRepeat { Once, Repeating };

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds on a steady clock with an arbitrary origin; for measuring intervals.
    virtual qint64 monotonicMs() const = 0;
    // Wall-clock milliseconds since the Unix epoch; for store change stamps and records.
    virtual qint64 wallMs() const = 0;

    // Runs `fn` on the UI thread after `ms` milliseconds (and every `ms` when repeating) until the
    // handle is destroyed or cancelled.
    [[nodiscard]] virtual std::unique_ptr<TimerHandle> schedule(qint64 ms, TimerRepeat repeat,
                                                                std::function<void()> fn) = 0;

    std::unique_ptr<TimerHandle> after(qint64 ms, std::function<void()> fn) {
        return schedule(ms, TimerRepeat::Once, std::move(fn));
    }
    std::unique_ptr<TimerHandle> every(qint64 ms, std::function<void()> fn) {
        return schedule(ms, TimerRepeat::Repeating, std::move(fn));
    }

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& instance();
    // Installs `clock` as the process-wide clock (nullptr restores the system clock).
    static void install(Clock* clock);
};

// The real clock: QElapsedTimer, QDateTime and QTimer on the current thread's event loop.
class SystemClock final : public Clock {
public:
    qint64 monotonicMs() const override;
    qint64 wallMs() const override;
    std::unique_ptr<TimerHandle> schedule(qint64 ms, TimerRepeat repeat, std::function<void()> fn) override;
};

} // namespace quirn
