// The steady hand's scoring on the traces that cost most: a 3,000-point spiral traced along the
// figure (goal: under 1 ms) and a scribble over the whole board (goal: under 2 ms). Each run first
// checks that the score equals the one from the plain definition (every distance in full), so the
// early stops of the coverage test change nothing.
#include "desk/games/trace_score.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using quirn::UnitPolyline;

UnitPolyline spiralTrace() {
    UnitPolyline out;
    for (int i = 0; i < 3000; ++i) {
        const double t = i / 2999.0, r = 0.06 + 0.38 * t + 0.01 * std::sin(40 * t), a = 6 * M_PI * t;
        out.push_back({0.5 + r * std::cos(a), 0.5 + r * std::sin(a)});
    }
    return out;
}

UnitPolyline scribble() {
    UnitPolyline out;
    for (int row = 0; row <= 40; ++row)
        for (int col = 0; col <= 40; ++col) out.push_back({(row % 2 ? 40 - col : col) / 40.0, row / 40.0});
    return out;
}

// The score by the definition alone: full distances everywhere.
quirn::TraceScore plainScore(const UnitPolyline& figure, const UnitPolyline& stroke) {
    double sum = 0;
    int count = 0;
    for (const QPointF& p : quirn::resample(stroke, quirn::kTraceStep)) {
        sum += quirn::distanceToPolyline(p, figure);
        ++count;
    }
    const UnitPolyline target = quirn::resample(figure, quirn::kTraceStep);
    int covered = 0;
    for (const QPointF& p : target) covered += quirn::distanceToPolyline(p, stroke) <= quirn::kTraceTolerance;
    const double coverage = double(covered) / double(target.size());
    const double accuracy = std::clamp(1 - (sum / count) / quirn::kTraceTolerance, 0.0, 1.0);
    return {int(std::round(coverage * accuracy * 100)), coverage};
}

void run(benchmark::State& state, const UnitPolyline& figure, const UnitPolyline& stroke) {
    const std::vector<UnitPolyline> strokes{stroke};
    if (!(quirn::scoreTrace(figure, strokes) == plainScore(figure, stroke)))
        state.SkipWithError("the pruned score differs from the plain one");
    for (auto _ : state) benchmark::DoNotOptimize(quirn::scoreTrace(figure, strokes));
    state.counters["score"] = quirn::scoreTrace(figure, strokes).score;
}

void BM_ScoreTraceSpiral3000(benchmark::State& state) {
    run(state, quirn::traceFigures()[3].points, spiralTrace());
}
BENCHMARK(BM_ScoreTraceSpiral3000)->Unit(benchmark::kMicrosecond);

void BM_ScoreTraceScribble(benchmark::State& state) {
    run(state, quirn::traceFigures()[0].points, scribble());
}
BENCHMARK(BM_ScoreTraceScribble)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
