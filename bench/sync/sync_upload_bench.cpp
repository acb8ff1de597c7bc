// The sync engine's upload paths with the real native core against the loopback fake of the sync
// service, on a notebook of 2,000 strokes:
// - an upload (checkpoint, encrypt, PUT), beside a bare PUT of the same bytes plus the core's
//   secretbox encryption, in the same run; with the longest stretch the UI thread was held (in the
//   median round and in all), and
//   the same measured over an idle loop;
// - the 412 path: fetch the newer service copy, merge the two, write the file, PUT.
#include "bench_core.h"
#include "bridge/api/crypto_api.h"
#include "bridge/api/library_api.h"
#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/preferences.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_sync_service/fake_sync_service.h"
#include "support/wait_task.h"
#include "sync/sync_client.h"
#include "sync/sync_engine.h"
#include "sync_engine_test_access.h"

#include "auth/key_manager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace quirn {
namespace {

using test::waitTask;

constexpr char kToken[] = "bench";
const QString kLabel = QString::fromLatin1(SyncEngine::kDeviceLabel);

native::RawStrokeDto stroke(int n) {
    native::RawStrokeDto s{};
    s.colorR = 20;
    s.baseRadius = 2;
    s.toolIndex = 1;
    const float y = 40.0f + float(n % 40) * 18.0f;
    // 90 points a stroke: 2,000 strokes make a notebook file of about 3 MB.
    for (int i = 0; i < 90; ++i) s.points.push_back({float(30 + 4 * i + n % 13), y + float(i % 5), 0.5f});
    return s;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Measures how long the event loop went without turning while a task ran: the wall time between
// two turns, and the UI thread's own CPU time in that stretch. The wall time also counts what the
// machine's other work takes from the thread; the CPU time is what our code held it for.
struct LoopWatch {
    QElapsedTimer since;
    qint64 sinceCpuNs = 0;
    qint64 longestNs = 0, longestCpuNs = 0;
    QTimer timer;
    static qint64 threadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    LoopWatch() {
        timer.setInterval(1); // a 0 ms timer would keep the loop spinning and starve the work it watches
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { note(); });
    }
    void note() {
        const qint64 cpu = threadCpuNs();
        longestNs = std::max(longestNs, since.nsecsElapsed());
        longestCpuNs = std::max(longestCpuNs, cpu - sinceCpuNs);
        since.restart();
        sinceCpuNs = cpu;
    }
    void start() {
        longestNs = longestCpuNs = 0;
        since.start();
        sinceCpuNs = threadCpuNs();
        timer.start();
    }
    struct Held {
        double wallMs = 0, cpuMs = 0;
    };
    // The longest stretches between two turns of the loop, in milliseconds (the wall time with the
    // timer's own 1 ms interval: an idle loop gives a little over 1).
    Held stop() {
        timer.stop();
        note();
        return {double(longestNs) / 1e6, double(longestCpuNs) / 1e6};
    }
};

// Each round's longest hold: the median round's (a stray stall of the machine's own moves the
// longest round, not the typical one) and the longest of all, in wall time and in the UI thread's
// CPU time.
void reportHeld(benchmark::State& state, const std::vector<LoopWatch::Held>& held) {
    if (held.empty()) return;
    std::vector<double> wall, cpu;
    for (const LoopWatch::Held& h : held) {
        wall.push_back(h.wallMs);
        cpu.push_back(h.cpuMs);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["ui_held_median_ms"] = wall[wall.size() / 2];
    state.counters["ui_held_max_ms"] = wall.back();
    state.counters["ui_busy_median_ms"] = cpu[cpu.size() / 2];
    state.counters["ui_busy_max_ms"] = cpu.back();
}

// One notebook of 2,000 strokes, a second version of it with more ink, the fake and an engine.
struct World {
    QTemporaryDir dir;
    test::FakeSyncService fake;
    test::FakeSecureStorage secure;
    KeyManager keys{secure};
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<SyncClient> client;
    std::unique_ptr<SyncEngine> engine;
    QString path, theirs;
    QByteArray theirsBytes;
    QByteArray ours; // this device's 2,000 strokes, as every merge round starts from them
    bool ready = false;

    World() {
        if (!test::openRealCore()) return;
        prefs = std::make_unique<PreferenceStore>(dir.filePath("prefs.json"), QStringLiteral("bench."));
        waitTask(keys.adopt(QByteArray(32, '\x2a')));
        waitTask(native::libraryOpen(dir.path()));
        const native::NotebookMetaDto nb =
            waitTask(native::libraryCreate(QStringLiteral("Bench"), 0xFF336699u, QStringLiteral("Maths")));
        path = nb.path;
        waitTask(native::storageOpen(path));
        for (int i = 0; i < 2000; ++i) waitTask(native::storageSaveStroke(0, stroke(i), 1000.0 + i, kLabel));
        waitTask(native::storageCheckpoint());
        // The other device's version: the same notebook with twenty strokes of its own.
        theirs = dir.filePath("theirs.quirn");
        QFile::copy(path, theirs);
        waitTask(native::storageOpen(theirs));
        for (int i = 0; i < 20; ++i)
            waitTask(native::storageSaveStroke(0, stroke(5000 + i), 9000.0 + i, QStringLiteral("Tablet")));
        waitTask(native::storageCheckpoint());
        theirsBytes = readAll(theirs);
        waitTask(native::storageOpen(path));
        ours = readAll(path);

        client = std::make_unique<SyncClient>(QString::fromStdString(fake.endpoint()),
                                              SyncClient::Getters{[] { return QString::fromLatin1(kToken); }, {}});
        // The hooks do what the application's do (AppStateSync): files are read and written on
        // the thread pool, the store is closed before its file is replaced and opened again after.
        SyncEngine::Hooks h;
        h.bytesForNotebook = [this](QString) -> QCoro::Task<std::optional<QByteArray>> {
            auto reading = readNotebookBytes(path);
            co_return co_await reading;
        };
        h.checkpoint = []() -> QCoro::Task<void> {
            auto checkpointing = native::storageCheckpoint();
            co_await checkpointing;
        };
        h.metaForNotebook = [nb](const QString&) -> std::optional<native::NotebookMetaDto> { return nb; };
        h.writeNotebookBytes = [this](QString, QByteArray bytes) -> QCoro::Task<bool> {
            native::storageClose();
            bool ok = true;
            try {
                for (const char* side : {"-wal", "-shm"}) QFile::remove(path + QLatin1String(side));
                auto writing = writeFileBytes(path, bytes);
                co_await writing;
            } catch (const std::exception&) {
                ok = false;
            }
            auto opening = native::storageOpen(path);
            co_await opening;
            co_return ok;
        };
        engine = std::make_unique<SyncEngine>(std::move(h), *client, keys, *prefs);
        SyncEngineTestAccess::enable(*engine);
        waitTask(engine->syncNow(QStringLiteral("nb"))); // created once; every later one is a PUT
        ready = engine->statusFor(QStringLiteral("nb")) == SyncStatus::synced;
    }

    QString serverId() const {
        return prefs->getString(SyncEngine::key(QStringLiteral("nb"), "server_id")).value_or(QString());
    }
    QByteArray dek() const {
        const auto row = fake.notebook(kToken, serverId().toStdString());
        return waitTask(native::cryptoDecrypt(QByteArray::fromStdString(row->wrappedDek), keys.masterKey()));
    }
};

World& world() {
    static World w;
    return w;
}

void BM_UploadNotebook(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("the native core or the fake did not start");
    LoopWatch watch;
    std::vector<LoopWatch::Held> held;
    for (auto _ : state) {
        watch.start();
        waitTask(w.engine->syncNow(QStringLiteral("nb")));
        held.push_back(watch.stop());
        state.PauseTiming();
        w.fake.clearReceived(); // the fake's record of each body is not the client's cost
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(readAll(w.path).size());
    reportHeld(state, held);
    if (w.engine->statusFor(QStringLiteral("nb")) != SyncStatus::synced) state.SkipWithError("the upload failed");
}
BENCHMARK(BM_UploadNotebook)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same watch over a loop with nothing to do: what the machine itself adds to the longest
// stretch (a busy machine leaves the UI thread off its core for a few milliseconds at times).
void BM_IdleLoop(benchmark::State& state) {
    LoopWatch watch;
    std::vector<LoopWatch::Held> held;
    for (auto _ : state) {
        watch.start();
        QEventLoop idle;
        QTimer::singleShot(20, &idle, &QEventLoop::quit);
        idle.exec();
        held.push_back(watch.stop());
    }
    reportHeld(state, held);
}
BENCHMARK(BM_IdleLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePutPlusSecretbox(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("the native core or the fake did not start");
    const QByteArray dek = w.dek();
    const QString id = w.serverId();
    for (auto _ : state) {
        const QByteArray bytes = readAll(w.path);
        const QByteArray sealed = waitTask(native::cryptoEncrypt(dek, bytes));
        waitTask(w.client->putNotebook(id, sealed, QString()));
        state.PauseTiming();
        w.fake.clearReceived();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BarePutPlusSecretbox)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeAfterStaleUpload(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("the native core or the fake did not start");
    const QByteArray dek = w.dek();
    const std::string id = w.serverId().toStdString();
    int mergedNothing = 0;
    LoopWatch watch;
    std::vector<LoopWatch::Held> held;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to this device's 2,000 strokes, and a newer copy from the other device waiting.
        native::storageClose();
        {
            QFile f(w.path);
            if (f.open(QIODevice::WriteOnly)) f.write(w.ours);
        }
        waitTask(native::storageOpen(w.path));
        w.fake.replaceBody(kToken, id, waitTask(native::cryptoEncrypt(dek, w.theirsBytes)).toStdString());
        state.ResumeTiming();
        watch.start();
        waitTask(w.engine->syncNow(QStringLiteral("nb")));
        held.push_back(watch.stop());
        state.PauseTiming();
        // Every round merges the other device's twenty strokes into this device's 2,000.
        const int strokes = int(waitTask(native::storageLoadStrokes(0)).size());
        if (strokes != 2020) ++mergedNothing;
        w.fake.clearReceived();
        state.ResumeTiming();
    }
    reportHeld(state, held);
    if (mergedNothing > 0) state.SkipWithError("a round did not merge the other device's strokes");
    if (w.engine->statusFor(QStringLiteral("nb")) != SyncStatus::synced) state.SkipWithError("the merge failed");
}
BENCHMARK(BM_MergeAfterStaleUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quirn

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QUIRN_BUILD_DIR"))
        qputenv("QUIRN_BUILD_DIR", quirn::bench::builtTreeDir().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
