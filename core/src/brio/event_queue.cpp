/*
 * Stores encoded events in arrival order; size_ is rewritten under the mutex after each change to
 * the deque, so the lock-free check in pop() follows it.
 */
#include "brio/event_queue.h"

namespace quirn::core::brio {

void EventQueue::push(const BrioEventDto& event) {
    wire::Writer w;
    w.write<BrioEventDto>(event);
    pushEncoded(w.take());
}

void EventQueue::pushEncoded(wire::Bytes8 bytes) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(bytes));
    size_.store(events_.size(), std::memory_order_release);
}

std::optional<wire::Bytes8> EventQueue::pop() {
    if (size_.load(std::memory_order_acquire) == 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Another thread may have emptied the deque between the counter check and the lock, and
    // front() needs an element.
    if (events_.empty()) return std::nullopt;
    wire::Bytes8 bytes = std::move(events_.front());
    events_.pop_front();
    size_.store(events_.size(), std::memory_order_release);
    return bytes;
}

void EventQueue::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    size_.store(0, std::memory_order_release);
}

} // namespace quirn::core::brio
