#pragma once
// Where the core's operations are registered and found.
//
// A handler is a free function that decodes its arguments from the request with a wire::Reader and
// returns the encoded success payload (an empty vector for a unit result). To fail with the
// operation's own error text it throws OpError; any other exception becomes a panic reply. The frame
// adds the action byte. An operation with no handler registered is answered through notAvailable().
#include "quirn/op_table.h"
#include "wire/records.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace quirn::core {

class SerialQueue;

using OpId = quirn::wire::OpId;
using Payload = wire::Bytes8;
using Handler = std::function<Payload(wire::Reader&)>;

// The operation's declared error text (action 1). Only meaningful for operations whose row in
// ops.def says Declared; the application turns an error reply of any other operation into its
// generic "no error decoder" failure.
class OpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by notAvailable(): answered as an error text for operations that declare one, else as a
// panic, so that every call crosses the real frame before its module exists.
class OpUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
[[noreturn]] void notAvailable(OpId id);

// Where an asynchronous operation runs. Pool: any worker thread, no order. Store: the one store
// thread, strictly in arrival order (a synchronous Store operation waits for everything queued
// before it). Synchronous Pool operations run on the caller's thread.
enum class Lane { Pool, Store };

struct OpEntry {
    Handler handler;
    Lane lane = Lane::Pool;
    SerialQueue* queue = nullptr; // set: runs on this serial queue instead of the lane's
};

class OpRegistry {
public:
    // Registers (or replaces) the handler of an operation of the table.
    void add(OpId id, Handler handler, Lane lane = Lane::Pool);
    // Registers a handler that runs on a serial queue of its module's own.
    void add(OpId id, Handler handler, SerialQueue& queue);

    // nullptr for ids outside the table.
    const OpEntry* find(int32_t id) const;

private:
    OpEntry entries_[quirn::wire::kOpCount];
};

// Helpers for handlers: encode one result value by tag.
template <class Tag> Payload encode(const wire::CoreT<Tag>& value) {
    wire::Writer w;
    w.write<Tag>(value);
    return w.take();
}
inline Payload unit() {
    return {};
}

} // namespace quirn::core
