#pragma once
// The FIFO of tutor events waiting for the application's poll. Each entry is one encoded
// `BrioEventDto` (tag and fields), so a poll copies bytes and never re-encodes. An empty poll reads
// one atomic counter and takes no lock: it runs every 50 ms for the life of the program.
#include "wire/records.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace quirn::core::brio {

class EventQueue {
public:
    void push(const BrioEventDto& event);
    // An already encoded union value, as is (the tests use it to queue tags the union doesn't have).
    void pushEncoded(wire::Bytes8 bytes);

    // The oldest event's bytes, none when the queue is empty.
    std::optional<wire::Bytes8> pop();
    std::size_t size() const { return size_.load(std::memory_order_acquire); }
    void clear();

private:
    std::mutex mutex_;
    std::deque<wire::Bytes8> events_;
    std::atomic<std::size_t> size_{0};
};

} // namespace quirn::core::brio
