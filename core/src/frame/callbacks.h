#pragma once
// Callbacks into the application (only authGoogle's open-URL callback passes one).
//
// The application wraps its callback with quirn_core_callback_wrap(callback, port) and sends the
// opaque value as a u64 (wire tag Callback). A handler turns that value into an AppCallback and
// calls invoke(), which posts an invoke message to the callback's port and blocks the calling worker
// until the application answers through quirn_core_callback_answer. When the last AppCallback for
// a handle goes away, a drop message tells the application to release the handle.
//
// Messages on a callback port (our own layout, little-endian):
//   drop:   i32 0, u64 handle
//   invoke: i32 2, u64 handle, i32 call id, then the argument as plain UTF-8 filling the rest
// Answers: the byte 0 (success), or the byte 1 followed by a wire String (the failure's text).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quirn::core {

class Frame;

struct CallbackBox; // what a handle points at: the application's callback and its port

class AppCallback {
public:
    // nullptr for a handle that was never made by quirn_core_callback_wrap (or already dropped).
    static std::shared_ptr<AppCallback> fromHandle(uint64_t handle, Frame& frame);
    ~AppCallback(); // posts the drop message

    AppCallback(const AppCallback&) = delete;
    AppCallback& operator=(const AppCallback&) = delete;

    // Runs the callback with `argument` and waits for its answer. nullopt on success, else the
    // failure's text (also when no answer came within `timeout`).
    std::optional<std::string> invoke(const std::string& argument,
                                      std::chrono::milliseconds timeout = std::chrono::minutes(2));

private:
    AppCallback(uint64_t handle, int64_t port, Frame& frame) : handle_(handle), port_(port), frame_(frame) {}

    uint64_t handle_;
    int64_t port_;
    Frame& frame_;
};

// The entry points' halves (core_frame.cpp forwards the C functions here).
void* callbackWrap(void* callback, int64_t port);
void* callbackUnwrap(void* handle);
void callbackDrop(void* handle);
void callbackAnswer(int32_t callId, const uint8_t* answer, std::size_t len);

} // namespace quirn::core
