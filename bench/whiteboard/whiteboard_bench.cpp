// The live board's hot paths. Goals: frame() plus paint of a dense board (5,000 curves, 1024 x 768)
// under 4 ms, with the raster of settled commands (NoRaster is the baseline that repaints all);
// commandsAt on 10,000 stored commands under 2 us for a short prefix; a frame note that adds
// nothing under 100 ns; and a VM heap that stays flat over 20,000 frames (the counters).
#include "whiteboard/board_command_times.h"
#include "whiteboard/board_session.h"
#include "whiteboard/filum_painter.h"
#include "whiteboard/wbc_engine.h"

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace quirn::whiteboard;

namespace {

std::vector<uint8_t> bytesOf(const char* path) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

bool loadDense(WbcEngine& e, const char* chunk) {
    try {
        e.load(bytesOf(QUIRN_CORE_WBC), bytesOf(QUIRN_RUNTIME_WBC));
        e.loadChunkBytes(bytesOf(chunk));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void frameAndPaint(benchmark::State& state, bool withRaster) {
    WbcEngine engine;
    if (!loadDense(engine, QUIRN_DENSE_WBK)) {
        state.SkipWithError("dense board did not load");
        return;
    }
    QImage target(1024, 768, QImage::Format_ARGB32_Premultiplied);
    auto raster = std::make_shared<FilumRasterCache>();
    // Late in the 50 s scene, one frame (16 ms) at a time, as the live loop runs it; the first
    // frame (the whole board painted once) is not timed.
    double ms = 45'000;
    {
        FilumPainter first;
        first.commands = makeDrawCmdList(engine.frame(ms));
        if (withRaster) first.raster = raster;
        QPainter p(&target);
        first.paint(p, QSizeF(1024, 768));
    }
    size_t shown = 0;
    for (auto _ : state) {
        FilumPainter painter;
        painter.commands = makeDrawCmdList(engine.frame(ms));
        if (withRaster) painter.raster = raster;
        target.fill(Qt::white);
        QPainter p(&target);
        painter.paint(p, QSizeF(1024, 768));
        shown = painter.commands->size();
        ms += 16;
    }
    state.counters["commands"] = static_cast<double>(shown);
}

void BM_DenseBoardFrameAndPaint(benchmark::State& state) {
    frameAndPaint(state, true);
}
void BM_DenseBoardFrameAndPaintNoRaster(benchmark::State& state) {
    frameAndPaint(state, false);
}
BENCHMARK(BM_DenseBoardFrameAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseBoardFrameAndPaintNoRaster)->Unit(benchmark::kMillisecond);

void BM_DenseBoardFrameOnly(benchmark::State& state) {
    WbcEngine engine;
    if (!loadDense(engine, QUIRN_DENSE_WBK)) {
        state.SkipWithError("dense board did not load");
        return;
    }
    double ms = 49'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.frame(ms));
        ms = ms > 50'000 ? 49'000 : ms + 16;
    }
}
BENCHMARK(BM_DenseBoardFrameOnly)->Unit(benchmark::kMillisecond);

void BM_CommandsAtShortPrefix(benchmark::State& state) {
    auto cmds = std::make_shared<std::vector<TimedCmd>>();
    for (int i = 0; i < 10'000; ++i)
        cmds->push_back({i * 10, DrawCmd_QuadBezier{double(i), 0, 1, 1, 2, 2, "#1f4e8c", 2, 0, 0}});
    BoardSession session;
    session.cmds = cmds;
    const double ms = static_cast<double>(state.range(0)) * 10;
    for (auto _ : state) benchmark::DoNotOptimize(session.commandsAt(ms));
}
BENCHMARK(BM_CommandsAtShortPrefix)->Arg(0)->Arg(10)->Arg(100);

void BM_NoteBoardFrameWithoutGrowth(benchmark::State& state) {
    BoardCommandTimes times;
    times.note(0, 5'000);
    double ms = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(times.note(ms, 5'000));
        ms += 16;
    }
}
BENCHMARK(BM_NoteBoardFrameWithoutGrowth);

// 20,000 frames of the sample lesson: the VM's heap at the start and end of the run.
void BM_VmHeapOverTwentyThousandFrames(benchmark::State& state) {
    for (auto _ : state) {
        WbcEngine engine;
        if (!loadDense(engine, QUIRN_WBC_SAMPLES "/lesson_step1.wbk")) {
            state.SkipWithError("sample step did not load");
            return;
        }
        const double d = engine.duration().value_or(1) * 1000;
        for (int i = 0; i < 200; ++i) engine.frame(i * 16 % static_cast<int>(d + 1));
        const double start = static_cast<double>(engine.vmBytes());
        double peak = start;
        for (int i = 0; i < 20'000; ++i) {
            engine.frame(i * 16 % static_cast<int>(d + 1));
            peak = std::max(peak, static_cast<double>(engine.vmBytes()));
        }
        state.counters["heapStartKiB"] = start / 1024;
        state.counters["heapEndKiB"] = static_cast<double>(engine.vmBytes()) / 1024;
        state.counters["heapPeakKiB"] = peak / 1024;
    }
}
BENCHMARK(BM_VmHeapOverTwentyThousandFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
