#pragma once
// The call frame of quirn_core: runs an operation on its request bytes and builds the reply
// (action byte 0 ok, 1 error text, 3 panic, then the payload), on the caller's thread for
// synchronous calls, on a worker or the store thread for asynchronous ones, posting the reply
// through the application's runtime hook. A C++ exception in a handler becomes a panic reply.
//
// The C entry points (core_frame.cpp) forward here. Tests build a Frame of their own with only the
// handlers they need.
#include "frame/op_registry.h"
#include "frame/serial_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quirn::core {

using PostFn = void (*)(void* data, int64_t port, const uint8_t* bytes, int32_t len);

enum class Action : uint8_t { Ok = 0, Error = 1, StreamClosed = 2, Panic = 3 };

Payload okReply(const Payload& payload);
Payload errorReply(const std::string& text);
Payload panicReply(const std::string& text);

class Frame {
public:
    // A frame with only the initialiser registered; the library's own frame (core_frame.cpp) adds
    // every module's handlers with registerAllOps().
    Frame();
    ~Frame();

    // The frame running the operation on this thread (nullptr outside a handler). Handlers that
    // post to the application (callbacks, events) reach the hooks through it.
    static Frame* current();

    OpRegistry& registry() { return registry_; }
    SerialQueue& storeQueue() { return *store_; }
    WorkerPool& pool() { return *pool_; }

    void setHooks(PostFn post, void* data);
    // Posts one message to a port of the application. False when no hook is set.
    bool post(int64_t port, const uint8_t* bytes, std::size_t len);

    // Runs operation `id` here and now and returns the whole reply. Never throws.
    Payload run(int32_t id, const uint8_t* request, std::size_t len) const;

    // The synchronous dispatcher: store operations wait their turn on the store thread.
    Payload dispatchSync(int32_t id, const uint8_t* request, std::size_t len);
    // The asynchronous dispatcher: the reply is posted to `port` once the operation has run.
    void dispatchAsync(int32_t id, int64_t port, Payload request);
    // The same for a request buffer held as it was handed over, read where the operation runs.
    void dispatchAsync(int32_t id, int64_t port, std::shared_ptr<const uint8_t> request, std::size_t len);

private:
    OpRegistry registry_;
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<SerialQueue> store_;
    std::mutex hooksMutex_;
    PostFn post_ = nullptr;
    void* postData_ = nullptr;
};

} // namespace quirn::core
