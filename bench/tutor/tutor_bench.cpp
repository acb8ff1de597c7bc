// The tutor's per-tick and per-chunk costs through the real bridge and libquirn_core.
// Goals: the empty 50 ms drain tick under 10 µs and within 2x of a bare brioPollEvent measured in
// the same run (BM_DrainTickEmpty / BM_BarePollEmpty); a 20 ms microphone chunk measured and
// forwarded to the transport under 50 µs (BM_ChunkMeasuredAndForwarded). The wake-word listener: a
// 20 ms chunk through the native detector well under its 20 ms of audio (BM_WakeChunkThroughDetector),
// and while the detector is slow, chunks are dropped at once, never queued
// (BM_WakeChunkWhileTheDetectorIsBusy: counters "queued" 0 and "dropped_per_chunk" 1, and a dropped
// chunk costs less than converting it, BM_WakeChunkConversion). Run with stderr sent to
// /dev/null: every tenth chunk prints its debug line.
#include "bench_core.h"
#include "bridge/api/brio_api.h"
#include "bridge/native_core.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_brio_events.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_wake_detector.h"
#include "support/wait_task.h"
#include "tutor/brio_audio.h"
#include "tutor/wake_detector.h"
#include "tutor/wake_stats.h"
#include "tutor/wake_word.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

void BM_BarePollEmpty(benchmark::State& state) {
    for (auto _ : state) {
        auto event = quirn::native::brioPollEvent();
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_BarePollEmpty);

void BM_DrainTickEmpty(benchmark::State& state) {
    quirn::test::FakeSecureStorage secure;
    quirn::AppState app(secure);
    for (auto _ : state) app.brioEvents().drainBrioEvents();
}
BENCHMARK(BM_DrainTickEmpty);

// 20 ms of speech-like sound at 16 kHz: 320 samples, loud enough that the turn stays open.
QByteArray speechChunk() {
    QByteArray pcm(640, Qt::Uninitialized);
    for (int i = 0; i < 320; ++i)
        qToLittleEndian<qint16>(qint16(9000 * std::sin(2 * M_PI * 220 * i / 16000.0)), pcm.data() + 2 * i);
    return pcm;
}

void BM_ChunkMeasuredAndForwarded(benchmark::State& state) {
    quirn::BrioAudio audio;
    const QByteArray chunk = speechChunk();
    for (auto _ : state) audio.onPcmChunk(chunk);
    state.counters["peak_rms"] = audio.peakRms();
}
BENCHMARK(BM_ChunkMeasuredAndForwarded)->Unit(benchmark::kMicrosecond);

// A listener on `detector` (the native one when none), started against a fake microphone.
struct Listener {
    quirn::test::FakeAudioRecording mic;
    quirn::WakeWord word;
    explicit Listener(std::unique_ptr<quirn::WakeDetector> detector = nullptr) {
        if (detector) word.setDetector(std::move(detector));
        word.setRecordDir(QString());
        word.setRecorder(&mic);
        word.onLine = [](const QString&) {};
        word.setModelSource([](const QString& asset) {
            QFile f(quirn::bench::builtTreeDir() + QStringLiteral("/data/") + asset);
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no model " + asset.toStdString());
            return f.readAll();
        });
        started = quirn::test::waitTask(word.start());
    }
    bool started = false;
};

void BM_WakeChunkConversion(benchmark::State& state) {
    const QByteArray chunk = speechChunk();
    for (auto _ : state) benchmark::DoNotOptimize(quirn::pcm16ToFloat32(chunk));
}
BENCHMARK(BM_WakeChunkConversion);

void BM_WakeChunkWhileTheDetectorIsBusy(benchmark::State& state) {
    quirn::test::DetectorScript script;
    quirn::test::Gate slow; // the detector never answers while the benchmark runs
    script.pushGate = &slow;
    Listener l(std::make_unique<quirn::test::ScriptedDetector>(script));
    if (!l.started) {
        state.SkipWithError("the listener did not start");
        return;
    }
    const QByteArray chunk = speechChunk();
    l.mic.push(chunk); // the one in flight
    const int before = l.word.droppedChunks();
    for (auto _ : state) l.mic.push(chunk);
    state.counters["queued"] = double(script.pushed.size() - 1);
    state.counters["dropped_per_chunk"] =
        benchmark::Counter(l.word.droppedChunks() - before, benchmark::Counter::kAvgIterations);
    slow.release();
}
BENCHMARK(BM_WakeChunkWhileTheDetectorIsBusy);

void BM_WakeChunkThroughDetector(benchmark::State& state) {
    Listener l;
    if (!l.started) {
        state.SkipWithError("the native detector did not load");
        return;
    }
    const QByteArray chunk = speechChunk();
    for (auto _ : state) {
        l.mic.push(chunk);
        while (l.word.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["dropped"] = l.word.droppedChunks();
    quirn::test::waitTask(l.word.unload());
}
BENCHMARK(BM_WakeChunkThroughDetector)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty(quirn::kCoreDirEnv))
        qputenv(quirn::kCoreDirEnv, quirn::bench::builtTreeDir().toUtf8());
    bool done = false;
    QString failure;
    auto start = [&]() -> QCoro::Task<void> {
        try {
            co_await quirn::NativeCore::instance().init();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        done = true;
    };
    auto starting = start();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "cannot load the native core: %s\n", qPrintable(failure));
        return 1;
    }
    quirn::native::brioInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
