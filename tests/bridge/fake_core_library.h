#pragma once
// A CoreLibrary stand-in for bridge tests: buffers from malloc, requests recorded, synchronous
// replies scripted by the test, asynchronous replies posted by the test through the runtime hook
// (from any thread), and every released reply remembered.
#include "bridge/core_library.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace quirn::test {

class FakeCoreLibrary final : public CoreLibrary {
public:
    struct Request {
        int32_t funcId;
        int64_t port; // -1 for synchronous calls
        QByteArray bytes;
    };

    int32_t hash = wire::kContentHash;
    // The reply of the next synchronous calls; by default an ok reply with nothing after it.
    std::function<QByteArray(const Request&)> syncReply = [](const Request&) { return QByteArray(1, '\0'); };
    // Called for every asynchronous dispatch; by default the initialiser is answered at once.
    std::function<void(const Request&)> onAsync;

    int32_t contentHash() override { return hash; }
    uint8_t* newBuffer(int32_t capacity) override {
        ++buffersMade;
        return static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(capacity)));
    }
    uint8_t* growBuffer(uint8_t* buffer, int32_t, int32_t newCapacity) override {
        ++grows;
        return static_cast<uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(newCapacity)));
    }
    QuirnReply dispatchSync(int32_t funcId, uint8_t* request, int32_t, int32_t len) override {
        Request r{funcId, -1, QByteArray(reinterpret_cast<const char*>(request), len)};
        std::free(request);
        record(r);
        const QByteArray reply = syncReply(r);
        auto* out = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(reply.size()) + 1));
        std::memcpy(out, reply.constData(), static_cast<std::size_t>(reply.size()));
        ++liveReplies;
        return {out, static_cast<int32_t>(reply.size())};
    }
    void dispatchAsync(int32_t funcId, int64_t port, uint8_t* request, int32_t, int32_t len) override {
        Request r{funcId, port, QByteArray(reinterpret_cast<const char*>(request), len)};
        std::free(request);
        record(r);
        if (onAsync)
            onAsync(r);
        else if (funcId == 92)
            post(port, QByteArray(1, '\0'));
    }
    void releaseReply(uint8_t* ptr, int32_t) override {
        std::free(ptr);
        ++released;
        --liveReplies;
    }
    void setRuntimeHooks(QuirnPostFn p, void* d) override {
        postFn = p;
        postData = d;
    }
    void* callbackWrap(void* callback, int64_t port) override {
        callbackPort = port;
        wrapped.push_back(callback);
        return callback; // the handle is the callback itself here
    }
    void* callbackUnwrap(void* handle) override { return handle; }
    void callbackDrop(void* handle) override { dropped.push_back(handle); }
    void callbackAnswer(int32_t callId, uint8_t* answer, int32_t, int32_t len) override {
        answers.push_back({callId, QByteArray(reinterpret_cast<const char*>(answer), len)});
        std::free(answer);
    }

    // Posts a message as the core would: from whatever thread calls this.
    void post(int64_t port, const QByteArray& bytes) {
        postFn(postData, port, reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int32_t>(bytes.size()));
    }

    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    Request lastRequest() {
        std::lock_guard lock(mutex_);
        return requests_.back();
    }

    int buffersMade = 0;
    int grows = 0;
    int released = 0;
    int liveReplies = 0;
    QuirnPostFn postFn = nullptr;
    void* postData = nullptr;
    int64_t callbackPort = 0;
    std::vector<void*> wrapped;
    std::vector<void*> dropped;
    std::vector<std::pair<int32_t, QByteArray>> answers;

private:
    void record(const Request& r) {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
    }
    std::mutex mutex_;
    std::vector<Request> requests_;
};

} // namespace quirn::test
