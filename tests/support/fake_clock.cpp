/*
 * Keeps timers in a multimap keyed by due time and sequence number, so two due at the same
 * millisecond fire in the order they were scheduled. The queue and the caller's handle share each
 * entry: cancelling only marks it, and advance() drops it when its due time comes up.
 */
#include "support/fake_clock.h"

namespace quirn::test {

struct FakeClock::Entry {
    qint64 period = 0;
    bool repeating = false;
    bool cancelled = false;
    std::function<void()> fn;
};

class FakeClock::Handle final : public TimerHandle {
public:
    explicit Handle(std::shared_ptr<Entry> e) : entry_(std::move(e)) {}
    // Dropping the handle cancels the timer, so a caller must keep it for as long as the timer
    // should run.
    ~Handle() override { entry_->cancelled = true; }
    void cancel() override { entry_->cancelled = true; }
    bool active() const override { return !entry_->cancelled && !fired_(); }

private:
    bool fired_() const { return !entry_->repeating && !entry_->fn; }
    std::shared_ptr<Entry> entry_;
};

FakeClock::FakeClock(qint64 wallStartMs)
    : wallStart_(wallStartMs), queue_(std::make_shared<std::multimap<std::pair<qint64, quint64>, std::shared_ptr<Entry>>>()) {}

FakeClock::~FakeClock() = default;

std::unique_ptr<TimerHandle> FakeClock::schedule(qint64 ms, TimerRepeat repeat, std::function<void()> fn) {
    auto e = std::make_shared<Entry>();
    // A repeating period of 0 would requeue at the same due time and advance() would never end.
    e->period = std::max<qint64>(ms, repeat == TimerRepeat::Repeating ? 1 : 0);
    e->repeating = repeat == TimerRepeat::Repeating;
    e->fn = std::move(fn);
    queue_->emplace(std::make_pair(now_ + std::max<qint64>(ms, 0), nextSeq_++), e);
    return std::make_unique<Handle>(e);
}

void FakeClock::advance(qint64 ms) {
    const qint64 target = now_ + std::max<qint64>(ms, 0);
    while (!queue_->empty()) {
        auto it = queue_->begin();
        if (it->first.first > target) break;
        auto entry = it->second;
        const qint64 due = it->first.first;
        queue_->erase(it);
        if (entry->cancelled) continue;
        now_ = std::max(now_, due);
        if (entry->repeating) {
            // Requeued before the call, so the callback can cancel the next round. With a 10 ms
            // period, advance(25) from 0 fires at 10 and 20 and leaves the next at 30.
            queue_->emplace(std::make_pair(now_ + entry->period, nextSeq_++), entry);
            auto fn = entry->fn;
            fn();
        } else {
            auto fn = std::move(entry->fn);
            // Cleared before the call, so active() is already false inside the callback.
            entry->fn = nullptr;
            fn();
        }
    }
    now_ = target;
}

int FakeClock::pending() const {
    int n = 0;
    for (const auto& [key, e] : *queue_)
        if (!e->cancelled) ++n;
    return n;
}

} // namespace quirn::test
