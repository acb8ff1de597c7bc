#pragma once
// A Clock whose time moves only when a test says so. advance() fires every timer that falls due,
// in due order, at its due time, so a debounce or back-off is tested without sleeping.
#include "platform/clock.h"

#include <map>
#include <memory>

namespace quirn::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 wallStartMs = 1'700'000'000'000);
    ~FakeClock() override;

    qint64 monotonicMs() const override { return now_; }
    qint64 wallMs() const override { return wallStart_ + now_; }
    std::unique_ptr<TimerHandle> schedule(qint64 ms, TimerRepeat repeat, std::function<void()> fn) override;

    // Moves time forward by `ms`, firing due timers on the way.
    void advance(qint64 ms);
    // Fires everything due now (timers of 0 ms) without moving time.
    void flush() { advance(0); }
    // Number of timers still pending.
    int pending() const;

private:
    struct Entry;
    class Handle;
    qint64 now_ = 0;
    qint64 wallStart_;
    quint64 nextSeq_ = 0;
    std::shared_ptr<std::multimap<std::pair<qint64, quint64>, std::shared_ptr<Entry>>> queue_;
};

// Installs a FakeClock as Clock::instance() for the lifetime of the guard.
class ScopedFakeClock {
public:
    ScopedFakeClock() { Clock::install(&clock); }
    ~ScopedFakeClock() { Clock::install(nullptr); }
    FakeClock clock;
};

} // namespace quirn::test
