#pragma once
/* The C entry points of quirn_core, the native core library.
 *
 * Every operation crosses as a function id plus one request buffer in the core wire format and
 * comes back as one reply buffer: an action byte (0 ok, 1 error text, 2 stream closed, 3 panic)
 * followed by the encoded result or failure. The operations, their ids, modes, arguments and
 * results are listed in quirn/ops.def; quirn_core_content_hash() identifies that table.
 *
 * Ownership: request buffers come from quirn_core_buffer_new/_grow and belong to the library once
 * handed to a dispatcher. A synchronous reply belongs to the library and goes back through
 * quirn_core_release_reply after decoding. Asynchronous replies are posted through the runtime
 * hook: the bytes are valid only during the call, which may come from any thread of the core. */
#include <stdint.h>

#if defined(_WIN32)
#define QUIRN_CORE_API __declspec(dllexport)
#else
#define QUIRN_CORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint8_t* ptr;
    int32_t len;
} QuirnReply;

typedef void (*QuirnPostFn)(void* data, int64_t port, const uint8_t* bytes, int32_t len);

/* The 32-bit content hash of the operation table this library was built with. */
QUIRN_CORE_API int32_t quirn_core_content_hash(void);

/* Request buffers. Growing keeps the first old_capacity bytes; the old pointer is then invalid. */
QUIRN_CORE_API uint8_t* quirn_core_buffer_new(int32_t capacity);
QUIRN_CORE_API uint8_t* quirn_core_buffer_grow(uint8_t* buffer, int32_t old_capacity, int32_t new_capacity);

/* Runs an operation on the calling thread (store operations wait for the store thread) and returns
 * its reply. Takes ownership of `request` (which may be null when len is 0). */
QUIRN_CORE_API QuirnReply quirn_core_dispatch_sync(int32_t func_id, uint8_t* request, int32_t capacity, int32_t len);

/* Queues an operation; its reply is posted to `port` through the runtime hook, exactly once. */
QUIRN_CORE_API void quirn_core_dispatch_async(int32_t func_id, int64_t port, uint8_t* request, int32_t capacity,
                                              int32_t len);

/* Frees a reply of quirn_core_dispatch_sync. */
QUIRN_CORE_API void quirn_core_release_reply(uint8_t* ptr, int32_t len);

/* The application's hook for posting a message to one of its ports, and its data pointer. */
QUIRN_CORE_API void quirn_core_set_runtime_hooks(QuirnPostFn post, void* data);

/* Callback handles (authGoogle's open-URL callback). wrap pairs the application's callback with the
 * port its invoke and drop messages go to and returns the opaque handle sent as a u64; unwrap gives
 * the callback back (null for an unknown handle); drop releases the handle; answer hands the
 * library the answer buffer of invoke message `call_id` (byte 0, or byte 1 and a String) and takes
 * ownership of it. */
QUIRN_CORE_API void* quirn_core_callback_wrap(void* callback, int64_t port);
QUIRN_CORE_API void* quirn_core_callback_unwrap(void* handle);
QUIRN_CORE_API void quirn_core_callback_drop(void* handle);
QUIRN_CORE_API void quirn_core_callback_answer(int32_t call_id, uint8_t* answer, int32_t capacity, int32_t len);

#ifdef __cplusplus
}
#endif
