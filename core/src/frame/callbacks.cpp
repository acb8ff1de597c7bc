/*
 * Lets a worker thread call into the application and wait for the answer. callbackWrap() registers
 * a box whose address serves as the handle, and fromHandle() turns a registered handle into an
 * AppCallback. invoke() files a pending entry under a new call id, posts the message and sleeps
 * until callbackAnswer() fills that entry from another thread or time runs out. One mutex guards
 * the registered boxes, the pending calls and the id counter.
 */
#include "frame/callbacks.h"

#include "frame/frame.h"
#include "wire/wire.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace quirn::core {

struct CallbackBox {
    void* callback;
    int64_t port;
};

namespace {

struct PendingAnswer {
    bool done = false;
    std::vector<uint8_t> bytes;
};

struct CallbackState {
    std::mutex mutex;
    std::condition_variable answered;
    std::set<CallbackBox*> live;
    std::map<int32_t, PendingAnswer> pending;
    int32_t nextCallId = 1;
};

// Allocated once and never deleted, so threads still running while the process exits do not meet a
// destroyed mutex.
CallbackState& state() {
    static CallbackState* s = new CallbackState;
    return *s;
}

} // namespace

void* callbackWrap(void* callback, int64_t port) {
    auto* box = new CallbackBox{callback, port};
    std::lock_guard lock(state().mutex);
    state().live.insert(box);
    return box;
}

void* callbackUnwrap(void* handle) {
    std::lock_guard lock(state().mutex);
    auto* box = static_cast<CallbackBox*>(handle);
    // The pointer is looked up by value before it is dereferenced, so a stale or made-up handle
    // gives nullptr.
    return state().live.count(box) ? box->callback : nullptr;
}

void callbackDrop(void* handle) {
    auto* box = static_cast<CallbackBox*>(handle);
    std::lock_guard lock(state().mutex);
    // erase() returns 0 for a handle already dropped, so a second drop does not delete the box
    // twice.
    if (state().live.erase(box)) delete box;
}

void callbackAnswer(int32_t callId, const uint8_t* answer, std::size_t len) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        auto it = s.pending.find(callId);
        if (it == s.pending.end()) return; // nobody waits any more (timed out)
        it->second.done = true;
        it->second.bytes.assign(answer, answer + len);
    }
    // All waiting calls share one condition variable; notify_one might wake only a call whose
    // answer has not come.
    s.answered.notify_all();
}

std::shared_ptr<AppCallback> AppCallback::fromHandle(uint64_t handle, Frame& frame) {
    auto* box = reinterpret_cast<CallbackBox*>(static_cast<uintptr_t>(handle));
    std::lock_guard lock(state().mutex);
    if (!state().live.count(box)) return nullptr;
    return std::shared_ptr<AppCallback>(new AppCallback(handle, box->port, frame));
}

// This only asks the application to let go; the box itself is freed in callbackDrop().
AppCallback::~AppCallback() {
    wire::Writer w;
    w.i32(0);
    w.u64(handle_);
    frame_.post(port_, w.data().data(), w.data().size());
}

std::optional<std::string> AppCallback::invoke(const std::string& argument, std::chrono::milliseconds timeout) {
    auto& s = state();
    int32_t callId;
    {
        std::lock_guard lock(s.mutex);
        callId = s.nextCallId++;
        // The entry must exist before the message is posted, or a quick answer would find no entry
        // and be discarded.
        s.pending[callId] = PendingAnswer{};
    }
    wire::Writer w;
    w.i32(2);
    w.u64(handle_);
    w.i32(callId);
    w.raw(argument.data(), argument.size());
    // Posted without holding the mutex, so callbackAnswer() can run even before post() returns.
    if (!frame_.post(port_, w.data().data(), w.data().size())) {
        std::lock_guard lock(s.mutex);
        s.pending.erase(callId);
        return std::string("the application has no runtime hooks to run the callback");
    }

    std::vector<uint8_t> answer;
    {
        std::unique_lock lock(s.mutex);
        // The predicate covers spurious wake-ups, answers meant for other calls, and an answer
        // that arrived before the wait began.
        const bool got = s.answered.wait_for(lock, timeout, [&] { return s.pending[callId].done; });
        answer = std::move(s.pending[callId].bytes);
        // Erased after a timeout too, so a late answer finds no entry and is ignored.
        s.pending.erase(callId);
        if (!got) return std::string("the application did not answer the callback");
    }
    try {
        wire::Reader r(answer);
        if (r.u8() == 0) return std::nullopt;
        return r.str();
    } catch (const wire::DecodeError& e) {
        return std::string("malformed callback answer: ") + e.what();
    }
}

} // namespace quirn::core
