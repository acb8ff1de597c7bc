// The C entry points of quirn_core: thin shims over the library's one Frame.
#include "quirn_core.h"

#include "frame/callbacks.h"
#include "frame/frame.h"
#include "ops/ops.h"
#include "quirn/op_table.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using quirn::core::Frame;

namespace {

Frame& libraryFrame() {
    // Never destroyed: workers may still be finishing when the process exits.
    static Frame* frame = [] {
        auto* f = new Frame;
        quirn::core::registerAllOps(f->registry());
        return f;
    }();
    return *frame;
}

std::size_t usedLength(uint8_t* buffer, int32_t capacity, int32_t len) {
    if (!buffer || len <= 0) return 0;
    return static_cast<std::size_t>(len > capacity ? capacity : len);
}

quirn::core::Payload negativeCapacityReply(int32_t capacity) {
    return quirn::core::panicReply("malformed request: negative buffer capacity " + std::to_string(capacity));
}

} // namespace

extern "C" {

int32_t quirn_core_content_hash(void) {
    return quirn::wire::kContentHash;
}

uint8_t* quirn_core_buffer_new(int32_t capacity) {
    return static_cast<uint8_t*>(std::malloc(capacity > 0 ? static_cast<std::size_t>(capacity) : 1));
}

uint8_t* quirn_core_buffer_grow(uint8_t* buffer, int32_t old_capacity, int32_t new_capacity) {
    (void)old_capacity;
    auto* grown =
        static_cast<uint8_t*>(std::realloc(buffer, new_capacity > 0 ? static_cast<std::size_t>(new_capacity) : 1));
    return grown; // on failure the old buffer stays valid and the caller sees null
}

QuirnReply quirn_core_dispatch_sync(int32_t func_id, uint8_t* request, int32_t capacity, int32_t len) {
    quirn::core::Payload reply;
    if (capacity < 0) {
        // No length can be trusted against a negative size: reading `len` bytes would run past
        // the buffer.
        reply = negativeCapacityReply(capacity);
    } else {
        reply = libraryFrame().dispatchSync(func_id, request, usedLength(request, capacity, len));
    }
    std::free(request);
    if (reply.size() > static_cast<std::size_t>(INT32_MAX))
        reply =
            quirn::core::panicReply("the reply is too large to hand over (" + std::to_string(reply.size()) + " bytes)");
    auto* out = static_cast<uint8_t*>(std::malloc(reply.size() ? reply.size() : 1));
    if (!out) return {nullptr, 0};
    if (!reply.empty()) std::memcpy(out, reply.data(), reply.size());
    return {out, static_cast<int32_t>(reply.size())};
}

void quirn_core_dispatch_async(int32_t func_id, int64_t port, uint8_t* request, int32_t capacity, int32_t len) {
    if (capacity < 0) {
        std::free(request);
        const quirn::core::Payload reply = negativeCapacityReply(capacity);
        libraryFrame().post(port, reply.data(), reply.size());
        return;
    }
    // Handed on as it is and freed once the operation has run: copying a large request (a
    // notebook to encrypt or merge) here would hold the caller's thread, the application's UI.
    const std::size_t n = usedLength(request, capacity, len);
    libraryFrame().dispatchAsync(func_id, port, std::shared_ptr<const uint8_t>(request, std::free), n);
}

void quirn_core_release_reply(uint8_t* ptr, int32_t len) {
    (void)len;
    std::free(ptr);
}

void quirn_core_set_runtime_hooks(QuirnPostFn post, void* data) {
    libraryFrame().setHooks(post, data);
}

void* quirn_core_callback_wrap(void* callback, int64_t port) {
    return quirn::core::callbackWrap(callback, port);
}

void* quirn_core_callback_unwrap(void* handle) {
    return quirn::core::callbackUnwrap(handle);
}

void quirn_core_callback_drop(void* handle) {
    quirn::core::callbackDrop(handle);
}

void quirn_core_callback_answer(int32_t call_id, uint8_t* answer, int32_t capacity, int32_t len) {
    quirn::core::callbackAnswer(call_id, answer, usedLength(answer, capacity, len));
    std::free(answer);
}

} // extern "C"
