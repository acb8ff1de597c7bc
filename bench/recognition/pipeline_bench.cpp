// The recognition pipeline's own work: clustering a full page, and the service's work per pass
// (segmenting, planning, merging, storing) with recognisers and a row store that cost nothing.
#include "canvas/recognition/ink_geometry.h"
#include "canvas/recognition/recognition_service.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace quirn::recognition {
namespace {

// `n` short strokes written as words along the ruled lines of a page.
std::vector<StrokePtr> pageOfWords(int n) {
    // The fixed seed gives the same wobble on each run, so timings compare the same ink.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> wobble(-1.5, 1.5);
    std::vector<StrokePtr> strokes;
    int id = 1;
    for (int i = 0; i < n; ++i) {
        // A line holds 40 strokes and lines wrap after 38. With 2000 strokes, the first 1520 fill
        // the page and the other 480 land again on the first 12 lines, with a different wobble.
        const int line = (i / 40) % 38, col = i % 40;
        // Strokes are 17 apart, with 14 more after every fifth to part the words: column 4 is at x
        // = 128 and column 5 at 159.
        const double x = 60 + col * 17.0 + (col / 5) * 14.0, y = 30 + line * 26.0;
        std::vector<SP> points;
        for (int k = 0; k < 12; ++k) points.push_back(SP{x + k * 0.9 + wobble(rng), y + k * 1.4 + wobble(rng), 1.2});
        strokes.push_back(CommittedStroke::make(std::move(points), kDefaultInkColor, BrushTool::pen, 1.0, id++));
    }
    return strokes;
}

void BM_ClusterStrokes2000(benchmark::State& state) {
    const std::vector<StrokePtr> strokes = pageOfWords(2000);
    // The page is built before the loop, so only the clustering and the release of its result are
    // timed.
    for (auto _ : state) benchmark::DoNotOptimize(clusterStrokes(strokes));
    state.SetLabel("goal: under 4 ms");
}
BENCHMARK(BM_ClusterStrokes2000)->Unit(benchmark::kMillisecond);

// A clock whose timers never fire: the benchmark runs the drain itself.
class StillClock final : public Clock {
public:
    qint64 monotonicMs() const override { return 0; }
    qint64 wallMs() const override { return 0; }
    std::unique_ptr<TimerHandle> schedule(qint64, TimerRepeat, std::function<void()>) override {
        // The caller gets a real handle that reports itself inactive, rather than null. The
        // callback is dropped, so nothing scheduled ever runs.
        struct Dead final : TimerHandle {
            void cancel() override {}
            bool active() const override { return false; }
        };
        return std::make_unique<Dead>();
    }
};

// No method suspends, so awaiting one needs no event loop.
class MemoryStore final : public RecognitionRowStore {
public:
    std::map<int, native::PageRecognitionsDto> pages;
    QCoro::Task<std::optional<native::PageRecognitionsDto>> load(int page) override {
        std::optional<native::PageRecognitionsDto> out;
        if (auto it = pages.find(page); it != pages.end()) out = it->second;
        co_return out;
    }
    QCoro::Task<void> save(int page, QString v, QList<native::RecognitionDto> rows, double) override {
        pages[page] = native::PageRecognitionsDto{v, rows};
        co_return;
    }
    QCoro::Task<void> clear(int page) override {
        pages.erase(page);
        co_return;
    }
};

// Returns a fixed word with the segment's own box and stroke ids, so the service still has a
// separate result to merge and store for each segment, while reading costs next to nothing.
class FreeRecogniser final : public Recogniser {
public:
    QCoro::Task<std::optional<SegmentResult>> recognise(InkSegment segment, StrokeList) override {
        SegmentResult r;
        r.box = segment.box;
        r.text = QStringLiteral("word");
        r.strokeIds = segment.strokeIds;
        r.modelVersion = QStringLiteral("free");
        co_return r;
    }
};

// Reports itself unavailable and gives no probabilities if asked, so no routing model adds to the
// time.
class NoRouter final : public SegmentRouter {
public:
    bool unavailable() const override { return true; }
    QCoro::Task<std::optional<std::vector<double>>> probabilities(const InkSegment&,
                                                                  std::span<const StrokePtr>) override {
        co_return std::nullopt;
    }
};

// 40 segments of 5 strokes each, one per line; a whole-page read on the high tier (8 per pass).
void BM_ServicePassOf40Segments(benchmark::State& state) {
    std::vector<StrokePtr> strokes;
    std::vector<int> ids;
    int id = 1;
    for (int seg = 0; seg < 40; ++seg) {
        for (int k = 0; k < 5; ++k) {
            // Segments sit in two columns 360 apart and 20 rows 40 apart: segments 0 and 1 share y
            // = 30, and segment 39 starts at x = 420, y = 790. Strokes start 12 apart and are 7.6
            // wide, which leaves gaps of 4.4 within a segment.
            const double x = 60 + (seg % 2) * 360 + k * 12.0, y = 30 + (seg / 2) * 40.0;
            std::vector<SP> pts;
            for (int p = 0; p < 20; ++p) pts.push_back(SP{x + p * 0.4, y + p * 0.7, 1.2});
            ids.push_back(id);
            strokes.push_back(CommittedStroke::make(std::move(pts), kDefaultInkColor, BrushTool::pen, 1.0, id++));
        }
    }
    const StrokeList page = makeStrokeList(strokes);
    StillClock clock;
    int passes = 0;
    for (auto _ : state) {
        MemoryStore store;
        RecognitionService::Options o;
        o.clock = &clock;
        // Made anew each time because the options, and the router they own, are moved into the
        // service.
        o.router = std::make_unique<NoRouter>();
        o.deviceSignals = DeviceSignals{8, 16.0, true};
        RecognitionService service(
            StorageRecognitionHost([&](int) { return page; }, [] { return 0.0; }, &store), [&](int) { ++passes; },
            RecognitionService::Recognisers{{SegmentKind::text, std::make_shared<FreeRecogniser>()},
                                            {SegmentKind::math, std::make_shared<FreeRecogniser>()}},
            std::move(o));
        service.noteEdit(0, ids);
        // QCoro tasks start when called, and the fakes above complete at once, so the work is done
        // on this call with no event loop. The task is kept in a local until the iteration ends.
        auto drain = service.drain();
        benchmark::DoNotOptimize(store.pages.size());
    }
    // Passes that stored rows; the drain runs five of them for 40 segments.
    state.counters["passes"] = benchmark::Counter(double(passes), benchmark::Counter::kAvgIterations);
    // The reported time covers all five passes, so the goal amounts to 10 ms per drain.
    state.SetLabel("time per drain of 5 passes; goal: under 2 ms per pass");
}
BENCHMARK(BM_ServicePassOf40Segments)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quirn::recognition

// The stock main creates no QCoreApplication, so a benchmark added here must not depend on Qt's
// event loop.
BENCHMARK_MAIN();
