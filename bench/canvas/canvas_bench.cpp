// Hot paths of the ink model: erasing across a busy page, the outline of a long stroke and a
// shape snap. Goals: under 2 ms, under 0.1 ms and under 1 ms.
#include "canvas/stroke_outline.h"
#include "ink/ink_edit_engine.h"
#include "ink/partial_eraser.h"
#include "ink/shape_snap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace quirn;

namespace {

// 2,000 handwriting strokes of 40 points over the page, in lines like real notes.
std::vector<StrokePtr> busyPage() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-3, 3);
    std::vector<StrokePtr> page;
    for (int s = 0; s < 2000; ++s) {
        double x0 = 60 + (s % 40) * 17.0, y0 = 30 + (s / 40) * 19.5;
        std::vector<SP> pts;
        for (int i = 0; i < 40; ++i)
            pts.push_back(SP{x0 + i * 0.4 + jitter(rng), y0 + 6 * std::sin(i / 3.0) + jitter(rng), 1.0});
        page.push_back(CommittedStroke::make(std::move(pts), 0xFF0D0D0D, BrushTool::pen, 1.0));
    }
    return page;
}

// A 100-point eraser sweep diagonally across the page.
std::vector<SP> eraserPath() {
    std::vector<SP> pts;
    for (int i = 0; i < 100; ++i) pts.push_back(SP{60 + i * 6.5, 40 + i * 9.5, 14});
    return pts;
}

void BM_EraseAcross2000Strokes(benchmark::State& state) {
    std::vector<StrokePtr> page = busyPage();
    std::vector<SP> eraser = eraserPath();
    std::size_t changed = 0;
    for (auto _ : state) {
        PageErasure erasure = eraseFromPage(page, eraser);
        changed = erasure.changedIndices.size();
        benchmark::DoNotOptimize(erasure);
    }
    state.counters["touched"] = static_cast<double>(changed);
}
BENCHMARK(BM_EraseAcross2000Strokes)->Unit(benchmark::kMillisecond);

void BM_OutlineOf1000Points(benchmark::State& state) {
    std::vector<SP> pts;
    for (int i = 0; i < 1000; ++i)
        pts.push_back(SP{i * 0.7, 300 + 40 * std::sin(i / 30.0), 1 + 0.3 * std::sin(i / 7.0)});
    for (auto _ : state) benchmark::DoNotOptimize(buildInkStrokeOutline(pts, 1.5));
}
BENCHMARK(BM_OutlineOf1000Points)->Unit(benchmark::kMicrosecond);

void BM_OutlinePathOf1000Points(benchmark::State& state) {
    std::vector<SP> pts;
    for (int i = 0; i < 1000; ++i)
        pts.push_back(SP{i * 0.7, 300 + 40 * std::sin(i / 30.0), 1 + 0.3 * std::sin(i / 7.0)});
    for (auto _ : state) benchmark::DoNotOptimize(buildInkStrokePath(pts, 1.5));
}
BENCHMARK(BM_OutlinePathOf1000Points)->Unit(benchmark::kMicrosecond);

void BM_ShapeSnap(benchmark::State& state) {
    std::vector<SP> circle;
    for (int i = 0; i <= 90; ++i) {
        double a = 2 * std::numbers::pi * i / 90;
        circle.push_back(SP{300 + 70 * std::cos(a), 400 + 66 * std::sin(a), 1.1});
    }
    bool snapped = false;
    for (auto _ : state) {
        auto out = snapOnPage(circle);
        snapped = out.has_value();
        benchmark::DoNotOptimize(out);
    }
    state.counters["snapped"] = snapped ? 1 : 0;
}
BENCHMARK(BM_ShapeSnap)->Unit(benchmark::kMicrosecond);

// A store that answers every save at once, so the engine's own bookkeeping is what is measured.
class InstantStore final : public InkStoreSink {
public:
    InkEditEngine* engine = nullptr;
    int nextId = 1;
    void saveStroke(SaveTicket ticket, int, const StrokePtr&) override { engine->strokeSaved(ticket, nextId++); }
    void deleteStroke(int id) override { engine->strokeDeleted(id); }
};

// Committing one stroke and undoing it on a page of 2,000 stored strokes.
void BM_CommitAndUndoOnBusyPage(benchmark::State& state) {
    InstantStore store;
    InkEventSink events;
    InkEditEngine engine(store, events);
    store.engine = &engine;
    engine.addStrokes(0, busyPage());
    std::vector<SP> pts;
    for (int i = 0; i < 40; ++i) pts.push_back(SP{300 + i * 0.5, 500 + 4 * std::sin(i / 3.0), 1});
    StrokePtr stroke = CommittedStroke::make(pts, 0xFF0D0D0D, BrushTool::pen, 1.0);
    for (auto _ : state) {
        engine.addCommittedStroke(0, stroke->withoutId());
        engine.undo();
    }
}
BENCHMARK(BM_CommitAndUndoOnBusyPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
