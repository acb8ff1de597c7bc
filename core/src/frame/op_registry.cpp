/*
 * Keeps one slot per row of the wire operation table, at the same index as the row, so both add
 * overloads and find turn an id into a slot through one linear search; an id outside the table
 * throws when registered but gives null when looked up.
 */
#include "frame/op_registry.h"

namespace quirn::core {

namespace {
std::size_t indexOf(int32_t id) {
    for (std::size_t i = 0; i < quirn::wire::kOpCount; ++i)
        if (quirn::wire::kOps[i].id == id) return i;
    return quirn::wire::kOpCount;
}
} // namespace

void notAvailable(OpId id) {
    const auto* op = quirn::wire::findOp(static_cast<int32_t>(id));
    throw OpUnavailable(std::string(op ? op->name : "operation") + " is not available yet");
}

void OpRegistry::add(OpId id, Handler handler, Lane lane) {
    const std::size_t i = indexOf(static_cast<int32_t>(id));
    if (i == quirn::wire::kOpCount) throw std::logic_error("registering an id outside the operation table");
    entries_[i] = OpEntry{std::move(handler), lane, nullptr};
}

void OpRegistry::add(OpId id, Handler handler, SerialQueue& queue) {
    const std::size_t i = indexOf(static_cast<int32_t>(id));
    if (i == quirn::wire::kOpCount) throw std::logic_error("registering an id outside the operation table");
    // Only the queue's address is kept, so the queue must outlive every use of this entry.
    entries_[i] = OpEntry{std::move(handler), Lane::Pool, &queue};
}

const OpEntry* OpRegistry::find(int32_t id) const {
    const std::size_t i = indexOf(id);
    // A table id with nothing registered still yields an entry, with an empty handler.
    return i == quirn::wire::kOpCount ? nullptr : &entries_[i];
}

} // namespace quirn::core
