/*
 * Runs operations by id and turns their outcome into reply bytes. Both dispatchers look up the
 * registry entry to choose a thread: the entry's own queue first, then the store queue for the
 * store lane, otherwise the caller's thread or, for asynchronous calls, the worker pool. Whichever
 * thread it is, run() executes the handler and maps exceptions to error or panic replies.
 * Asynchronous replies then leave through post(), which needs a hook set with setHooks().
 */
#include "frame/frame.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace quirn::core {

namespace {

// The action byte goes in front: Ok with payload {7} gives {0, 7}.
Payload withAction(Action action, const Payload& payload) {
    Payload out;
    out.reserve(payload.size() + 1);
    out.push_back(static_cast<uint8_t>(action));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Payload textReply(Action action, const std::string& text) {
    wire::Writer w;
    w.u8(static_cast<uint8_t>(action));
    w.str(text);
    return w.take();
}

// Texts travel as strict UTF-8; an exception's message may not be.
std::string safeText(const std::string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (quirn::wire::isValidUtf8(p, text.size())) return text;
    std::string out;
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return out;
}

Payload initialise(wire::Reader&) {
    return unit();
}

} // namespace

Payload okReply(const Payload& payload) {
    return withAction(Action::Ok, payload);
}
Payload errorReply(const std::string& text) {
    return textReply(Action::Error, safeText(text));
}
Payload panicReply(const std::string& text) {
    return textReply(Action::Panic, safeText(text));
}

static thread_local Frame* tCurrent = nullptr;

// hardware_concurrency() may return 0 when the count is unknown; the clamp turns 0 or 1 into 2
// workers, and 16 into 8.
Frame::Frame()
    : pool_(std::make_unique<WorkerPool>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u))),
      store_(std::make_unique<SerialQueue>("quirn-store")) {
    registry_.add(OpId::coreInit, initialise);
}

Frame::~Frame() {
    // Workers first: a task still running may post to the store queue.
    pool_.reset();
    store_.reset();
}

Frame* Frame::current() {
    return tCurrent;
}

void Frame::setHooks(PostFn post, void* data) {
    std::lock_guard lock(hooksMutex_);
    post_ = post;
    postData_ = data;
}

bool Frame::post(int64_t port, const uint8_t* bytes, std::size_t len) {
    PostFn fn;
    void* data;
    {
        // The hook and its data are copied together under the lock, so they match, and the call is
        // made after it is released. A hook may therefore call setHooks() or post() itself without
        // deadlock.
        std::lock_guard lock(hooksMutex_);
        fn = post_;
        data = postData_;
    }
    if (!fn) return false;
    fn(data, port, bytes, static_cast<int32_t>(len));
    return true;
}

Payload Frame::run(int32_t id, const uint8_t* request, std::size_t len) const {
    const quirn::wire::OpInfo* info = quirn::wire::findOp(id);
    if (!info) return panicReply("unknown function id " + std::to_string(id));
    const std::string name(info->name);
    const OpEntry* entry = registry_.find(id);
    // Saves the previous frame instead of resetting to nullptr, so a run() nested inside a handler
    // gives the outer one its frame back.
    struct CurrentScope {
        Frame* saved;
        explicit CurrentScope(Frame* f) : saved(tCurrent) { tCurrent = f; }
        ~CurrentScope() { tCurrent = saved; }
    } scope(const_cast<Frame*>(this));
    try {
        // The lines below dereference `entry`, so notAvailable() must not return.
        if (!entry || !entry->handler) notAvailable(static_cast<OpId>(id));
        wire::Reader reader(request, len);
        return okReply(entry->handler(reader));
    } catch (const OpError& e) {
        return errorReply(e.what());
    } catch (const OpUnavailable& e) {
        // An unavailable operation answers with an error only if its table entry declares errors;
        // for the others it is a panic reply.
        return info->errors == quirn::wire::Errors::Declared ? errorReply(e.what()) : panicReply(e.what());
    } catch (const wire::DecodeError& e) {
        return panicReply(name + ": malformed request: " + e.what());
    } catch (const std::exception& e) {
        return panicReply(name + " failed: " + e.what());
    } catch (...) {
        return panicReply(name + " failed with an unknown exception");
    }
}

Payload Frame::dispatchSync(int32_t id, const uint8_t* request, std::size_t len) {
    const OpEntry* entry = registry_.find(id);
    if (entry && entry->queue) {
        Payload reply;
        // Capturing locals by reference relies on runAndWait() blocking until the task has
        // finished.
        entry->queue->runAndWait([&] { reply = run(id, request, len); });
        return reply;
    }
    if (entry && entry->lane == Lane::Store) {
        Payload reply;
        store_->runAndWait([&] { reply = run(id, request, len); });
        return reply;
    }
    // Unknown ids arrive here too, with no entry, and run() answers them with a panic reply.
    return run(id, request, len);
}

void Frame::dispatchAsync(int32_t id, int64_t port, Payload request) {
    auto held = std::make_shared<Payload>(std::move(request));
    const std::size_t len = held->size();
    // The new pointer addresses the bytes but shares ownership of the whole Payload, so the buffer
    // lives as long as the task without being copied.
    dispatchAsync(id, port, std::shared_ptr<const uint8_t>(held, held->data()), len);
}

void Frame::dispatchAsync(int32_t id, int64_t port, std::shared_ptr<const uint8_t> request, std::size_t len) {
    auto task = [this, id, port, request = std::move(request), len] {
        // `reply` is local to the task, so its bytes are valid only until the hook returns; a hook
        // that needs them later must copy them.
        const Payload reply = run(id, request.get(), len);
        if (!post(port, reply.data(), reply.size()))
            std::fprintf(stderr, "quirn_core: reply to function %d dropped, no runtime hooks set\n", id);
    };
    // An id without an entry goes to the pool, where run() still builds a reply, so the port gets
    // an answer.
    const OpEntry* entry = registry_.find(id);
    if (entry && entry->queue)
        entry->queue->post(std::move(task));
    else if (entry && entry->lane == Lane::Store)
        store_->post(std::move(task));
    else
        pool_->post(std::move(task));
}

} // namespace quirn::core
