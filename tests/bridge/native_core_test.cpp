// NativeCore: opening and checking the library, the state errors, asynchronous completion on the
// UI thread, the callback port, and the real libquirn_core.so end to end.
#include "await_task.h"
#include "bridge/api/auth_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/native_core_api.h"
#include "fake_core_library.h"
#include "support/hex.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace quirn {
namespace {

using test::FakeCoreLibrary;

using test::hex;

// Runs the event loop until `done` or a generous deadline (a guard against a hang, not a timer the
// test depends on).
void pumpUntil(const std::function<bool()>& done) {
    // Reaching the deadline only ends the loop; nothing is reported here. The condition may
    // therefore still be false on return, which is why the callers assert the expected state again
    // after pumping.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(NativeCore, InitChecksTheHashInstallsHooksAndRunsTheInitialiser) {
    NativeCore core;
    auto lib = std::make_unique<FakeCoreLibrary>();
    // init() takes the library over, so the raw pointer has to be taken before the move. It stays
    // usable as long as core holds the fake.
    FakeCoreLibrary* fake = lib.get();
    EXPECT_FALSE(core.isInitialised());
    test::awaitTask(core.init(std::move(lib)));
    EXPECT_TRUE(core.isInitialised());
    ASSERT_NE(fake->postFn, nullptr);
    // The test has made no call of its own, so the single request recorded is the one init()
    // sends: the initialiser, with an empty argument buffer.
    ASSERT_EQ(fake->requests().size(), 1u);
    EXPECT_EQ(fake->requests()[0].funcId, 92);
    EXPECT_TRUE(fake->requests()[0].bytes.isEmpty());

    // The second library is a fresh and valid fake, so the repeated init is what has to fail.
    // ADD_FAILURE records a failure without throwing, so it cannot be mistaken for the expected
    // exception below.
    try {
        test::awaitTask(core.init(std::make_unique<FakeCoreLibrary>()));
        ADD_FAILURE() << "a second init must fail";
    } catch (const NativeError& e) {
        EXPECT_EQ(e.kind(), NativeError::Kind::State);
        EXPECT_TRUE(e.text().contains(QStringLiteral("twice"))) << e.what();
    }
}

TEST(NativeCore, RefusesALibraryOutOfStep) {
    NativeCore core;
    auto lib = std::make_unique<FakeCoreLibrary>();
    // Flipping the lowest bit gives a hash that differs from the expected one whatever its value
    // is: 6 becomes 7, and 7 becomes 6.
    lib->hash = wire::kContentHash ^ 1;
    try {
        test::awaitTask(core.init(std::move(lib)));
        ADD_FAILURE() << "a hash mismatch must fail";
    } catch (const NativeError& e) {
        EXPECT_EQ(e.kind(), NativeError::Kind::State);
        // The message must give both hashes in decimal, the one this build expects and the one the
        // library reported.
        EXPECT_TRUE(e.text().contains(QString::number(wire::kContentHash))) << e.what();
        EXPECT_TRUE(e.text().contains(QString::number(wire::kContentHash ^ 1))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("out of step"))) << e.what();
    }
    EXPECT_FALSE(core.isInitialised());
}

TEST(NativeCore, InitialiserFailureFailsInit) {
    NativeCore core;
    auto lib = std::make_unique<FakeCoreLibrary>();
    FakeCoreLibrary* fake = lib.get();
    // The handler has to be in place before init(), because the initialiser runs inside it. The
    // reply is action 03 (panic), a little-endian length of 2 and the bytes 6E 6F, which is the
    // text "no" checked below.
    fake->onAsync = [fake](const FakeCoreLibrary::Request& r) { fake->post(r.port, hex("03 02 00 00 00 6E 6F")); };
    try {
        test::awaitTask(core.init(std::move(lib)));
        ADD_FAILURE() << "a failing initialiser must fail init";
    } catch (const NativeError& e) {
        EXPECT_EQ(e.kind(), NativeError::Kind::Panic);
        EXPECT_EQ(e.text(), QStringLiteral("no"));
    }
}

TEST(NativeCore, EveryCallBeforeInitFailsAtOnceWithTheStateError) {
    NativeCore fresh;
    // The native:: wrappers go through the installed core, so the uninitialised one is installed
    // for this test. The previous one is put back at the end, since fresh is a local and must not
    // stay installed after it dies.
    NativeCore* previous = NativeCore::install(&fresh);
    // Runs the call and expects a State error with the exact text. For the asynchronous wrapper
    // the lambda also awaits the task, so the error is caught here whether it is raised by the
    // call or by the await.
    const auto expectState = [](const std::function<void()>& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << ": no failure";
        } catch (const NativeError& e) {
            EXPECT_EQ(e.kind(), NativeError::Kind::State) << what;
            EXPECT_EQ(e.text(), QStringLiteral("the native core has not been initialised")) << what;
        }
    };
    expectState([] { native::storageClose(); }, "synchronous wrapper");
    expectState([] { test::awaitTask(native::storageOpen(QStringLiteral("x"))); }, "asynchronous wrapper");
    expectState([&] { fresh.api(); }, "api()");
    NativeCore::install(previous);
}

TEST(NativeCore, MissingLibraryFailsWithTheLoadError) {
    NativeCore core;
    try {
        // Opening and initialising share one statement inside the try, so a failure from open()
        // itself is caught as well.
        test::awaitTask(core.init(DynamicCoreLibrary::open(QStringLiteral("/nonexistent/libquirn_core.so"))));
        ADD_FAILURE() << "opening a missing library must fail";
    } catch (const NativeError& e) {
        EXPECT_EQ(e.kind(), NativeError::Kind::Load);
        // The wording is left open; the message just has to exist.
        EXPECT_FALSE(e.text().isEmpty());
    }
}

TEST(NativeCore, LocatesTheLibraryByEnvironmentThenBareName) {
    test::TempDir dir;
    // The folder variable is set but the folder is still empty, so the lookup must fall back to
    // the bare file name instead of giving a path to a file that is not there.
    qputenv(kCoreDirEnv, dir.path().toUtf8());
    EXPECT_EQ(coreLibraryPath(), QString::fromLatin1(kCoreFileName)) << "no file there: the bare name";
    QFile f(QDir(dir.path()).filePath(QLatin1String(kCoreFileName)));
    // An empty file is enough: the lookup goes by the file's existence and does not load it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(coreLibraryPath(), QFileInfo(f.fileName()).absoluteFilePath());
    // The environment belongs to the whole process, so the variable is removed before later tests
    // look the library up.
    qunsetenv(kCoreDirEnv);
}

// --- asynchronous completion ---------------------------------------------------------------------------

struct Completion {
    // Counts resumptions: 0 means still waiting, 1 is right, and 2 would mean that a duplicate
    // reply completed the call again.
    int count = 0;
    quint32 value = 0;
    bool onUiThread = false;
};

// Takes the task by value, so it lives in this coroutine's frame while suspended. The Completion
// is reached by pointer and must outlive the coroutine.
QCoro::Task<void> awaitOne(QCoro::Task<quint32> task, Completion* c) {
    const quint32 v = co_await task;
    c->count += 1;
    c->value = v;
    // Read after the co_await, so it records the thread on which the coroutine was resumed, not
    // the one that started it.
    c->onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(NativeCore, AThousandCallsInFlightEachCompleteOnceOnTheUiThread) {
    NativeCore core;
    auto owned = std::make_unique<FakeCoreLibrary>();
    FakeCoreLibrary* lib = owned.get();
    test::awaitTask(core.init(std::move(owned)));

    std::vector<FakeCoreLibrary::Request> pending;
    // Stores the requests without answering, which keeps the calls open. It is set after init() so
    // that the initialiser is still answered by the fake.
    lib->onAsync = [&](const FakeCoreLibrary::Request& r) { pending.push_back(r); };
    constexpr int kCalls = 1000;
    // Sized once and not resized afterwards, because the coroutines hold pointers to its elements.
    std::vector<Completion> done(kCalls);
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i)
        tasks.push_back(awaitOne(core.api().storageOpen(QString::number(i)), &done[static_cast<std::size_t>(i)]));
    // The tasks start running when they are created, so the requests have reached the fake before
    // the event loop turns.
    ASSERT_EQ(pending.size(), std::size_t(kCalls));
    EXPECT_EQ(core.pendingReplyCount(), kCalls);

    // Answer from four core threads in a shuffled order, each reply carrying the request's number;
    // every tenth reply is posted twice, which must not complete anything a second time.
    std::shuffle(pending.begin(), pending.end(), std::mt19937(42));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes the indices t, t + 4, t + 8 and so on; thread 1 handles 1, 5, 9. The
            // ranges do not overlap, and the shared vector is only read.
            for (std::size_t k = static_cast<std::size_t>(t); k < pending.size(); k += 4) {
                // A request is a four-byte length and the decimal text: call 37 sends 02 00 00 00
                // 33 37. Skipping four bytes leaves "37", which is parsed back to 37.
                const quint32 n = pending[k].bytes.mid(4).toUInt();
                // The reply is the success byte 0 followed by the four bytes of the number.
                QByteArray reply(1, '\0');
                reply.append(reinterpret_cast<const char*>(&n), 4);
                lib->post(pending[k].port, reply);
                // The indices 0, 10, 20 up to 990 give 100 duplicates. Being even, they all fall
                // to threads 0 and 2.
                if (k % 10 == 0) lib->post(pending[k].port, reply);
            }
        });
    }
    // Joining keeps lib and pending alive for the threads. It also means that the replies,
    // duplicates included, have been posted before this thread turns the event loop.
    for (auto& t : threads) t.join();
    // Waits for a count above 0 instead of exactly 1, so a double completion ends the wait and is
    // reported below rather than running into the deadline.
    pumpUntil([&] { return std::all_of(done.begin(), done.end(), [](const Completion& c) { return c.count > 0; }); });

    for (int i = 0; i < kCalls; ++i) {
        const Completion& c = done[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.count, 1) << i;
        // The replies came back shuffled, so getting its own number shows that a call is matched
        // to its reply by port and not by order.
        EXPECT_EQ(c.value, quint32(i)) << i;
        EXPECT_TRUE(c.onUiThread) << i;
    }
    QCoreApplication::processEvents(); // the duplicates arrive at closed ports
    EXPECT_EQ(core.pendingReplyCount(), 0);
}

TEST(NativeCore, AReplyAfterTheBridgeIsGoneIsDropped) {
    auto owned = std::make_unique<FakeCoreLibrary>();
    FakeCoreLibrary* lib = owned.get();
    QuirnPostFn post = nullptr;
    void* data = nullptr;
    {
        NativeCore core;
        test::awaitTask(core.init(std::move(owned)));
        // The hooks are copied out while the core is alive, since lib must not be touched after
        // this scope.
        post = lib->postFn;
        data = lib->postData;
    }
    // The library (owned by the NativeCore) is gone too; its hooks must still be safe to call.
    const uint8_t ok = 0;
    post(data, 99, &ok, 1);
    QCoreApplication::processEvents();
    // There is no result to compare: the test passes by coming this far without a crash.
    SUCCEED();
}

// --- the callback port -------------------------------------------------------------------------------

QCoro::Task<void> awaitSignIn(QCoro::Task<native::AuthResultDto> task, bool* failed) {
    // Runs the sign-in in the background while the test pumps events. The result is dropped, and
    // failed is set just for a NativeError, so a sign-in that succeeded would leave it false.
    try {
        co_await task;
    } catch (const NativeError&) {
        *failed = true;
    }
}

TEST(NativeCore, TheOpenUrlCallbackRunsAndAnswers) {
    NativeCore core;
    auto owned = std::make_unique<FakeCoreLibrary>();
    FakeCoreLibrary* lib = owned.get();
    test::awaitTask(core.init(std::move(owned)));
    // A one-letter endpoint makes the start of the request easy to check: length 1 and the byte
    // 45.
    core.setWebApiEndpoint(QStringLiteral("E"));
    NativeCore* previous = NativeCore::install(&core);

    std::vector<FakeCoreLibrary::Request> pending;
    lib->onAsync = [&](const FakeCoreLibrary::Request& r) { pending.push_back(r); };
    QStringList opened;
    // Captured by reference, so changing it later alters what the already registered callback
    // does, without a second sign-in.
    bool fail = false;
    // The lambda is itself a coroutine. Its captures live in the closure and refer to locals of
    // this test, so both must outlive any run of the callback.
    native::OpenUrlCallback callback = [&](QString url) -> QCoro::Task<void> {
        opened << url;
        if (fail) throw NativeError(NativeError::Kind::Argument, QStringLiteral("no browser"));
        co_return;
    };
    bool failed = false;
    // The request is recorded but not answered until the end of the test, so the sign-in stays
    // suspended while the callback is exercised.
    auto signIn = awaitSignIn(native::authGoogle(std::nullopt, callback), &failed);
    ASSERT_EQ(pending.size(), 1u);
    // Endpoint, the absent token (a single 0 byte), then the u64 handle.
    const QByteArray req = pending[0].bytes;
    ASSERT_EQ(req.size(), 5 + 1 + 8);
    EXPECT_EQ(req.left(6), hex("01 00 00 00 45 00"));
    // Copied with memcpy because the handle starts at offset 6, which is not aligned for a 64-bit
    // read.
    uint64_t handle = 0;
    std::memcpy(&handle, req.constData() + 6, 8);
    ASSERT_EQ(lib->wrapped.size(), 1u);
    EXPECT_EQ(handle, reinterpret_cast<uintptr_t>(lib->wrapped[0]));

    // Builds a call message: kind 2, the 8-byte handle, the 4-byte call id, then the URL. The URL
    // has no length prefix; it is the rest of the message after 16 bytes.
    auto invoke = [&](int32_t callId, const QByteArray& url) {
        QByteArray msg;
        const int32_t kind = 2;
        msg.append(reinterpret_cast<const char*>(&kind), 4);
        msg.append(reinterpret_cast<const char*>(&handle), 8);
        msg.append(reinterpret_cast<const char*>(&callId), 4);
        msg.append(url);
        // Posts from another thread, so the message has to cross to the UI thread. The join keeps
        // the captured references valid; the callback itself is seen to run once the test pumps
        // events.
        std::thread([&] { lib->post(lib->callbackPort, msg); }).join();
    };
    invoke(7, "https://accounts.example/o?x=1");
    pumpUntil([&] { return lib->answers.size() == 1; });
    ASSERT_EQ(lib->answers.size(), 1u);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://accounts.example/o?x=1")});
    // The answer carries the call id of the message that asked for it. Success is the single byte
    // 00.
    EXPECT_EQ(lib->answers[0].first, 7);
    EXPECT_EQ(lib->answers[0].second, hex("00"));

    fail = true;
    invoke(8, "https://accounts.example/again");
    pumpUntil([&] { return lib->answers.size() == 2; });
    ASSERT_EQ(lib->answers.size(), 2u);
    const QByteArray answer = lib->answers[1].second;
    // A callback that throws is answered with 01, a four-byte length and the text. The length
    // excludes the 5 bytes before the text.
    EXPECT_EQ(answer.left(1), hex("01"));
    uint32_t n = 0;
    std::memcpy(&n, answer.constData() + 1, 4);
    EXPECT_EQ(qsizetype(n), answer.size() - 5);
    EXPECT_TRUE(answer.mid(5).startsWith("no browser\n\n")) << answer.constData();
    // Something must follow the message and the blank line, so the answer is longer than the error
    // text alone.
    EXPECT_GT(answer.size(), 5 + qsizetype(strlen("no browser\n\n")));

    // An unknown kind is refused without harm; a drop releases the handle.
    const int32_t bad = 5;
    lib->post(lib->callbackPort, QByteArray(reinterpret_cast<const char*>(&bad), 4));
    // A drop message is kind 0 and the handle, 12 bytes with no call id.
    QByteArray drop;
    const int32_t zero = 0;
    drop.append(reinterpret_cast<const char*>(&zero), 4);
    drop.append(reinterpret_cast<const char*>(&handle), 8);
    // Posted after the unknown kind, so its arrival also shows that the port still works after
    // refusing a message.
    lib->post(lib->callbackPort, drop);
    pumpUntil([&] { return !lib->dropped.empty(); });
    ASSERT_EQ(lib->dropped.size(), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lib->dropped[0]), handle);

    // An error reply with the text "deny" ends the suspended sign-in, so its coroutine finishes
    // while the locals it refers to still exist.
    lib->post(pending[0].port, hex("01 04 00 00 00 64 65 6E 79"));
    pumpUntil([&] { return failed; });
    EXPECT_TRUE(failed);
    NativeCore::install(previous);
}

TEST(NativeCore, TheDefaultCallbackRefusesTextThatIsNoUrl) {
    EXPECT_THROW(test::awaitTask(native::openUrlInBrowser(QStringLiteral("not a url"))), NativeError);
}

// --- the real library ------------------------------------------------------------------------------

QString builtCoreLibrary() {
    // With the variable unset the folder is empty text, so the file is looked for relative to the
    // current directory.
    const QString build = qEnvironmentVariable("QUIRN_BUILD_DIR");
    return QDir(build).filePath(QLatin1String(kCoreFileName));
}

QCoro::Task<void> countInit(QCoro::Task<void> task, std::atomic<int>* n, bool* offThread) {
    co_await task;
    // The flag is written before the counter is raised. The test reads it after seeing the full
    // count, so a late write cannot be missed.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) *offThread = true;
    n->fetch_add(1);
}

TEST(NativeCore, DrivesTheBuiltLibraryEndToEnd) {
    if (!QFile::exists(builtCoreLibrary()))
        GTEST_SKIP() << "no built core library at " << qPrintable(builtCoreLibrary());
    // Found the way start-up finds it: through the folder variable.
    qputenv(kCoreDirEnv, qgetenv("QUIRN_BUILD_DIR"));
    EXPECT_EQ(coreLibraryPath(), QFileInfo(builtCoreLibrary()).absoluteFilePath());
    NativeCore core;
    // Called without a library, init() opens the one found through the folder variable, which is
    // why the variable is removed only after this line.
    test::awaitTask(core.init());
    qunsetenv(kCoreDirEnv);

    // Called directly, the API takes the minimum first and the maximum second. The third value
    // expected back, 2, lies between the two limits.
    const auto points = core.api().processStroke({native::RawPoint{10, 20, 0}}, 1.4, 2.6);
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0], (native::StrokePoint{10, 20, 2}));

    // Many asynchronous calls through the core's worker threads and the real post hook.
    std::atomic<int> completed{0};
    bool offThread = false;
    // Holds the tasks until the end of the test, past the point where the counter shows that they
    // have finished.
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 300; ++i) tasks.push_back(countInit(core.api().coreInit(), &completed, &offThread));
    pumpUntil([&] { return completed.load() == 300; });
    EXPECT_EQ(completed.load(), 300);
    EXPECT_FALSE(offThread);
    EXPECT_EQ(core.pendingReplyCount(), 0);
}

} // namespace
} // namespace quirn
