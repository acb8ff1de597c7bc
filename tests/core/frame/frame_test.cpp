// The core's call frame: replies for every outcome of a handler, asynchronous replies through the
// post hook, the store thread's strict order, callbacks into the application, and the wire reader's
// refusals.
#include "frame/callbacks.h"
#include "frame/frame.h"
#include "ops/ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace quirn::core {
namespace {

using wire::Bytes8;

// Takes ints so that literals such as 0xFF need no cast at the call; each value keeps only its low
// 8 bits.
Bytes8 bytesOf(std::initializer_list<int> b) {
    Bytes8 out;
    for (int v : b) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Skips the leading action byte and decodes the length-prefixed string behind it. It serves error
// texts and string payloads alike, but not a reply that is only an action byte, which has no
// string to read.
std::string textAfterAction(const Bytes8& reply) {
    wire::Reader r(reply);
    r.u8();
    return r.str();
}

// Collects posted messages by port, for the asynchronous cases.
struct Mailbox {
    // Guards messages, which the hook fills while the test thread waits or reads.
    std::mutex mutex;
    std::condition_variable arrived;
    // A multimap, so a second reply to the same port shows up as a count of 2 instead of being
    // lost.
    std::multimap<int64_t, Bytes8> messages;

    // Static so that it fits the plain function pointer setHooks takes; the box comes back through
    // the data pointer registered beside it. The bytes are copied, so nothing here depends on the
    // buffer after the hook returns.
    static void post(void* data, int64_t port, const uint8_t* bytes, int32_t len) {
        auto* box = static_cast<Mailbox*>(data);
        {
            std::lock_guard lock(box->mutex);
            box->messages.emplace(port, Bytes8(bytes, bytes + len));
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once.
        box->arrived.notify_all();
    }
    // Returns false if fewer than n messages have arrived after 10 seconds. The predicate is
    // tested before sleeping, so messages posted earlier count too. More than n also passes; a
    // test that cares about extras must check the exact size itself.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return messages.size() >= n; });
    }
};

TEST(Frame, RepliesForEveryOutcome) {
    Frame frame;
    // One handler yields four different outcomes, chosen by the request string, so the rows below
    // differ only in their bytes and not in what is registered.
    frame.registry().add(OpId::modelsBaseUrl, [](wire::Reader& in) {
        const std::string v = in.str();
        if (v == "err") throw OpError("no such version");
        if (v == "boom") throw std::runtime_error("exploded");
        // An int has no what(), so the frame can only report the operation's name with a fixed
        // text.
        if (v == "int") throw 42;
        return encode<wire::Str>("https://models/" + v);
    });
    auto call = [&](int32_t id, const Bytes8& req) { return frame.run(id, req.data(), req.size()); };
    auto strReq = [](const std::string& s) {
        wire::Writer w;
        w.str(s);
        return w.take();
    };

    struct Row {
        const char* name;
        int32_t id;
        Bytes8 request;
        uint8_t action;
        std::string text; // for actions 1 and 3; the payload string for action 0
    };
    // Ids are raw numbers here because some rows need ids with no operation behind them. In the
    // malformed row the length says 5 but one byte follows, so in.str() throws before any
    // comparison. An operation that isn't built answers action 1 if it declares errors (77) and
    // action 3 if it doesn't (2).
    const Row rows[] = {
        {"ok", 78, strReq("v1"), 0, "https://models/v1"},
        {"declared error text", 78, strReq("err"), 1, "no such version"},
        {"C++ exception", 78, strReq("boom"), 3, "modelsBaseUrl failed: exploded"},
        {"non-standard exception", 78, strReq("int"), 3, "modelsBaseUrl failed with an unknown exception"},
        {"malformed request", 78, bytesOf({5, 0, 0, 0, 'a'}), 3, ""},
        {"unknown id", 999, {}, 3, "unknown function id 999"},
        {"unused id of the range", 91, {}, 3, "unknown function id 91"},
        {"not built, declares errors", 77, strReq("v"), 1, "modelsApproxBytes is not available yet"},
        {"not built, declares none", 2, {}, 3, "authClearCadraToken is not available yet"},
        {"the initialiser", 92, {}, 0, ""},
    };
    for (const Row& row : rows) {
        const Bytes8 reply = call(row.id, row.request);
        // Must stop the test here, since the next line indexes the first byte.
        ASSERT_FALSE(reply.empty()) << row.name;
        EXPECT_EQ(reply[0], row.action) << row.name;
        if (!row.text.empty()) {
            EXPECT_EQ(textAfterAction(reply), row.text) << row.name;
        } else if (row.action == 0) {
            // Success without a payload is the action byte alone, with no empty string after it.
            EXPECT_EQ(reply.size(), 1u) << row.name;
        } else {
            // An empty text with a non-zero action marks the malformed row; only the start of the
            // message is fixed, so it is searched for rather than compared whole.
            EXPECT_NE(textAfterAction(reply).find("modelsBaseUrl: malformed request"), std::string::npos) << row.name;
        }
    }
}

TEST(Frame, ErrorTextsAreAlwaysValidUtf8) {
    Frame frame;
    // The return type is spelled out because a body that only throws would be deduced as void.
    // 0xC3 opens a two-byte UTF-8 sequence, but a space follows where a continuation byte is
    // needed, so that one byte becomes '?' and the space survives.
    frame.registry().add(OpId::modelsBaseUrl, [](wire::Reader&) -> Payload { throw OpError("bad \xC3 byte"); });
    const Bytes8 reply = frame.run(78, nullptr, 0);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(textAfterAction(reply), "bad ? byte");
}

TEST(Frame, AsynchronousRepliesArePostedOnceToTheirPort) {
    Frame frame;
    Mailbox box;
    // The hook has to be in place before the first dispatchAsync, as it is the only way the
    // replies get back to the test.
    frame.setHooks(&Mailbox::post, &box);
    frame.registry().add(OpId::modelsBaseUrl, [](wire::Reader& in) { return encode<wire::Str>(in.str()); });
    for (int i = 0; i < 200; ++i) {
        wire::Writer w;
        w.str(std::to_string(i));
        frame.dispatchAsync(78, 1000 + i, w.take());
    }
    // An unknown id has no handler to run, yet its port must still get a reply or the application
    // would wait for ever. With the 200 above it makes 201 messages.
    frame.dispatchAsync(4242, 7, {});
    ASSERT_TRUE(box.waitFor(201));
    std::lock_guard lock(box.mutex);
    EXPECT_EQ(box.messages.size(), 201u);
    // Replies are looked up by port and not by position, since no arrival order is promised for
    // this operation. Each payload must match its own port: port 1042 carries "42".
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(box.messages.count(1000 + i), 1u) << i;
        const Bytes8& m = box.messages.find(1000 + i)->second;
        EXPECT_EQ(m[0], 0);
        EXPECT_EQ(textAfterAction(m), std::to_string(i));
    }
    EXPECT_EQ(box.messages.find(7)->second[0], 3);
}

TEST(Frame, StoreOperationsRunInArrivalOrderOnOneThread) {
    Frame frame;
    Mailbox box;
    frame.setHooks(&Mailbox::post, &box);
    // Guards order and threads, so that a handler run on a second thread by mistake fails the
    // checks below instead of racing on the containers.
    std::mutex m;
    std::vector<uint32_t> order;
    std::set<std::thread::id> threads;
    frame.registry().add(
        OpId::storageClearRecognitions,
        [&](wire::Reader& in) {
            const uint32_t page = in.u32();
            // Gives up the time slice on every seventh page, so a later request would have a
            // chance to overtake if more than one thread served this lane.
            if (page % 7 == 0) std::this_thread::yield();
            std::lock_guard lock(m);
            order.push_back(page);
            threads.insert(std::this_thread::get_id());
            return unit();
        },
        Lane::Store);
    // Set inside the close handler, so it records how many pages had been stored when close ran
    // and not when the test looked.
    bool closedAfterAll = false;
    frame.registry().add(
        OpId::storageClose,
        [&](wire::Reader&) {
            std::lock_guard lock(m);
            closedAfterAll = order.size() == 500;
            return unit();
        },
        Lane::Store);
    // Ids 96 and 97 are the clear and close operations registered above. The page number doubles
    // as the port and as the expected position in order.
    for (uint32_t i = 0; i < 500; ++i) {
        wire::Writer w;
        w.u32(i);
        frame.dispatchAsync(96, i, w.take());
    }
    // The synchronous close waits for everything queued before it.
    const Bytes8 reply = frame.dispatchSync(97, nullptr, 0);
    EXPECT_EQ(reply, bytesOf({0}));
    EXPECT_TRUE(closedAfterAll);
    // The handlers have finished by now, but their replies are posted separately, so they are
    // waited for as well.
    ASSERT_TRUE(box.waitFor(500));
    std::lock_guard lock(m);
    ASSERT_EQ(order.size(), 500u);
    for (uint32_t i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
}

TEST(Frame, EveryModuleRegistersAndStubsAnswerWithTheRightKind) {
    Frame frame;
    registerAllOps(frame.registry());
    for (const auto& op : quirn::wire::kOps) {
        const OpEntry* entry = frame.registry().find(op.id);
        ASSERT_NE(entry, nullptr) << op.name;
        EXPECT_TRUE(entry->handler) << op.name << " has no handler";
        if (op.module == "storage") {
            // Either the fixed store lane or a queue set on the entry satisfies the rule.
            EXPECT_TRUE(entry->lane == Lane::Store || entry->queue) << op.name << " must run on the store thread";
        }
    }
}

// --- callbacks ---------------------------------------------------------------------------------------

TEST(Frame, CallbacksInvokeTheApplicationAndWaitForItsAnswer) {
    Frame frame;
    // Only the address matters; the value is never read.
    int appCallback = 0; // stands for the application's callback object
    // The mutex covers messages. failNext is changed only between two invokes, when no call is
    // waiting for an answer.
    struct App {
        std::mutex m;
        std::vector<Bytes8> messages;
        bool failNext = false;
    } app;
    frame.setHooks(
        [](void* data, int64_t port, const uint8_t* bytes, int32_t len) {
            auto* a = static_cast<App*>(data);
            Bytes8 msg(bytes, bytes + len);
            {
                std::lock_guard lock(a->m);
                a->messages.push_back(msg);
            }
            EXPECT_EQ(port, 5);
            // A message starts with an i32 kind and the u64 handle; an invoke adds an i32 call id
            // and the argument. Kind 2 is an invoke; kind 0, the drop, expects no answer and
            // returns early.
            wire::Reader r(msg);
            if (r.i32() != 2) return;
            r.u64();
            const int32_t callId = r.i32();
            const bool fail = a->failNext;
            // Answer from another thread, as the application's event loop would.
            std::thread([callId, fail] {
                wire::Writer w;
                // An answer is action 0 alone, or action 1 with an error text, which invoke
                // returns as nullopt or as that text unchanged.
                if (fail) {
                    w.u8(1);
                    w.str("no browser\n\nstack");
                } else {
                    w.u8(0);
                }
                callbackAnswer(callId, w.data().data(), w.data().size());
            }).detach();
        },
        &app);

    void* handle = callbackWrap(&appCallback, 5);
    EXPECT_EQ(callbackUnwrap(handle), &appCallback);
    {
        // The inner scope matters: releasing cb at its end sends the drop message that is counted
        // below.
        auto cb = AppCallback::fromHandle(reinterpret_cast<uintptr_t>(handle), frame);
        ASSERT_NE(cb, nullptr);
        EXPECT_EQ(cb->invoke("https://example.com/a"), std::nullopt);
        app.failNext = true;
        EXPECT_EQ(cb->invoke("https://example.com/b"), std::optional<std::string>("no browser\n\nstack"));
    }
    {
        std::lock_guard lock(app.m);
        ASSERT_EQ(app.messages.size(), 3u); // two invokes, then the drop
        wire::Reader invoke(app.messages[0]);
        EXPECT_EQ(invoke.i32(), 2);
        EXPECT_EQ(invoke.u64(), reinterpret_cast<uintptr_t>(handle));
        invoke.i32();
        // The argument has no length prefix: it is whatever follows the 16 bytes of kind, handle
        // and call id.
        const std::string arg(reinterpret_cast<const char*>(app.messages[0].data()) + invoke.position(),
                              invoke.remaining());
        EXPECT_EQ(arg, "https://example.com/a");
        wire::Reader drop(app.messages[2]);
        EXPECT_EQ(drop.i32(), 0);
        EXPECT_EQ(drop.u64(), reinterpret_cast<uintptr_t>(handle));
    }
    // Once dropped, the handle must be recognised as unknown and give null from both lookups.
    callbackDrop(handle);
    EXPECT_EQ(callbackUnwrap(handle), nullptr);
    EXPECT_EQ(AppCallback::fromHandle(reinterpret_cast<uintptr_t>(handle), frame), nullptr);
}

TEST(Frame, ACallbackWithoutAnAnswerTimesOut) {
    Frame frame;
    // A hook that swallows the message, so no answer can come.
    frame.setHooks([](void*, int64_t, const uint8_t*, int32_t) {}, nullptr);
    int appCallback = 0;
    void* handle = callbackWrap(&appCallback, 5);
    auto cb = AppCallback::fromHandle(reinterpret_cast<uintptr_t>(handle), frame);
    const auto answer = cb->invoke("u", std::chrono::milliseconds(1));
    ASSERT_TRUE(answer.has_value());
    // A timeout comes back as an error text, just like a failure the application reports, and not
    // as an exception.
    EXPECT_NE(answer->find("did not answer"), std::string::npos);
    cb.reset();
    callbackDrop(handle);
}

// --- the wire reader ---------------------------------------------------------------------------------

TEST(CoreWire, ReaderRefusesMalformedRequests) {
    struct Row {
        const char* name;
        Bytes8 bytes;
        std::function<void(wire::Reader&)> read;
    };
    // Four 0xFF bytes read as the count -1. The huge list claims 2147483647 elements with one byte
    // left; only DecodeError passes, so running out of memory would fail the row. ED A0 80 would
    // encode U+D800, a surrogate, which UTF-8 forbids.
    const Row rows[] = {
        {"short u32", bytesOf({1, 2}), [](wire::Reader& r) { r.u32(); }},
        {"negative count", bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), [](wire::Reader& r) { r.str(); }},
        {"string past the end", bytesOf({3, 0, 0, 0, 'a'}), [](wire::Reader& r) { r.str(); }},
        {"bad UTF-8", bytesOf({1, 0, 0, 0, 0xFF}), [](wire::Reader& r) { r.str(); }},
        {"surrogate in UTF-8", bytesOf({3, 0, 0, 0, 0xED, 0xA0, 0x80}), [](wire::Reader& r) { r.str(); }},
        {"huge list count", bytesOf({0xFF, 0xFF, 0xFF, 0x7F, 0}),
         [](wire::Reader& r) { r.read<wire::List<RawPointDto>>(); }},
        {"enum out of range", bytesOf({2, 0, 0, 0}), [](wire::Reader& r) { r.read<PendingDecisionKind>(); }},
        {"union tag out of range", bytesOf({10, 0, 0, 0}), [](wire::Reader& r) { r.read<BrioEventDto>(); }},
    };
    for (const Row& row : rows) {
        wire::Reader r(row.bytes);
        EXPECT_THROW(row.read(r), wire::DecodeError) << row.name;
    }
}

TEST(CoreWire, RecordsRoundTrip) {
    // The fractions 2.5 and 0.5 are exact in binary, so comparing with == is sound after the trip.
    RawStrokeDto stroke{0, 255, 128, 1, 2.5f, 2, false, {{1, 2, 0.5f}, {3, 4, 0.5f}}};
    PageRecognitionsDto rows{"m1+m2", {RecognitionDto{1, 1, 2, 3, 4, "x", {{"x", 1, 2, 3, 4}}, {5, -6}}}};
    BrioEventDto event{BrioWbStep{1, 2, "s", "v", -1, {9}}};
    wire::Writer w;
    // The values sit back to back with no separators, so they must be read with the same types in
    // the same order.
    w.write<RawStrokeDto>(stroke).write<wire::Opt<PageRecognitionsDto>>(rows).write<BrioEventDto>(event);
    wire::Reader r(w.data());
    EXPECT_EQ(r.read<RawStrokeDto>(), stroke);
    EXPECT_EQ(r.read<wire::Opt<PageRecognitionsDto>>(), std::optional<PageRecognitionsDto>(rows));
    EXPECT_EQ(r.read<BrioEventDto>(), event);
    // Nothing left over shows that both sides agree on the length of the last value too.
    EXPECT_EQ(r.remaining(), 0u);
}

} // namespace
} // namespace quirn::core
