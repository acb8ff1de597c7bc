#pragma once
// The application's side of the C entry points of libquirn_core, for tests: it installs a post
// hook that queues every message by port, encodes requests into library buffers, and waits for
// replies and callback messages, like the bridge does on the UI thread.
#include "quirn/op_table.h"
#include "quirn_core.h"
#include "wire/wire.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::test {

using core::wire::Bytes8;
using OpId = quirn::wire::OpId;

struct CoreReply {
    uint8_t action = 0xFF;
    Bytes8 payload; // the bytes after the action byte

    bool ok() const { return action == 0; }
    core::wire::Reader reader() const { return core::wire::Reader(payload); }
    // The String of an error (1) or panic (3) reply.
    std::string text() const {
        core::wire::Reader r(payload);
        return r.str();
    }
};

class CoreClient {
public:
    static constexpr int64_t kCallbackPort = 1'000'000;

    static CoreClient& instance() {
        static CoreClient* client = new CoreClient;
        return *client;
    }

    CoreReply callSync(OpId id, const Bytes8& request) {
        const QuirnReply reply = quirn_core_dispatch_sync(static_cast<int32_t>(id), toBuffer(request),
                                                          capacity(request), static_cast<int32_t>(request.size()));
        Bytes8 bytes(reply.ptr, reply.ptr + reply.len);
        quirn_core_release_reply(reply.ptr, reply.len);
        return split(bytes);
    }

    // Sends an asynchronous call and answers the reply port's one message.
    int64_t sendAsync(OpId id, const Bytes8& request) {
        const int64_t port = nextPort();
        quirn_core_dispatch_async(static_cast<int32_t>(id), port, toBuffer(request), capacity(request),
                                  static_cast<int32_t>(request.size()));
        return port;
    }

    CoreReply callAsync(OpId id, const Bytes8& request, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const int64_t port = sendAsync(id, request);
        const std::optional<Bytes8> message = waitMessage(port, timeout);
        if (!message) throw std::runtime_error("no reply within the time limit");
        return split(*message);
    }

    // The next message posted to `port`, none after `timeout`.
    std::optional<Bytes8> waitMessage(int64_t port, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [&] { return !queues_[port].empty(); })) return std::nullopt;
        Bytes8 message = std::move(queues_[port].front());
        queues_[port].pop_front();
        return message;
    }

    // Hands an answer of a callback invoke to the library in a buffer of its own.
    void answerCallback(int32_t callId, const Bytes8& answer) {
        quirn_core_callback_answer(callId, toBuffer(answer), capacity(answer), static_cast<int32_t>(answer.size()));
    }

private:
    CoreClient() { quirn_core_set_runtime_hooks(&CoreClient::post, this); }

    static void post(void* data, int64_t port, const uint8_t* bytes, int32_t len) {
        auto* self = static_cast<CoreClient*>(data);
        {
            std::lock_guard lock(self->mutex_);
            self->queues_[port].emplace_back(bytes, bytes + len);
        }
        self->posted_.notify_all();
    }

    int64_t nextPort() {
        std::lock_guard lock(mutex_);
        return ++lastPort_;
    }

    static int32_t capacity(const Bytes8& request) {
        return static_cast<int32_t>(std::max<std::size_t>(8, request.size()));
    }

    static uint8_t* toBuffer(const Bytes8& request) {
        uint8_t* buffer = quirn_core_buffer_new(8);
        if (request.size() > 8) buffer = quirn_core_buffer_grow(buffer, 8, static_cast<int32_t>(request.size()));
        if (!request.empty()) std::memcpy(buffer, request.data(), request.size());
        return buffer;
    }

    static CoreReply split(const Bytes8& bytes) {
        CoreReply reply;
        if (bytes.empty()) return reply;
        reply.action = bytes[0];
        reply.payload.assign(bytes.begin() + 1, bytes.end());
        return reply;
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::map<int64_t, std::deque<Bytes8>> queues_;
    int64_t lastPort_ = 0;
};

// Request bytes: encode(w) fills a Writer.
template <class F> Bytes8 request(F&& fill) {
    core::wire::Writer w;
    fill(w);
    return w.take();
}

} // namespace quirn::test
