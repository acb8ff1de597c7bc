// A whole-page drain with the real readers: 40 segments (20 lines, a sum and a word on each,
// written by the core's own writer) read by the text and maths recognisers through the bridge
// and libquirn_core, on the high tier (8 segments a pass, 2 at a time), into an in-memory row
// store. The goal is a drain under 1.5 s.
#include "bench_core.h"
#include "bridge/api/genink_api.h"
#include "bridge/core_library.h"
#include "bridge/native_core.h"
#include "canvas/recognition/model_store.h"
#include "canvas/recognition/recognisers.h"
#include "canvas/recognition/recognition_service.h"
#include "platform/clock.h"

#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>

namespace quirn::recognition {
namespace {

// The coroutines finish without suspending, so the drain pays for no storage. The map is public
// because the benchmark reads the stored rows straight out of it afterwards.
class MemoryStore final : public RecognitionRowStore {
public:
    std::map<int, native::PageRecognitionsDto> pages;
    QCoro::Task<std::optional<native::PageRecognitionsDto>> load(int page) override {
        // A local, copied first: GCC 12 moves from what co_return names.
        std::optional<native::PageRecognitionsDto> out;
        // A page that was never saved gives an empty optional, which is distinct from a saved page
        // with no rows.
        if (auto it = pages.find(page); it != pages.end()) out = it->second;
        co_return out;
    }
    QCoro::Task<void> save(int page, QString v, QList<native::RecognitionDto> rows, double) override {
        // A save replaces the page's whole entry, so rows missing from the new list are gone.
        pages[page] = native::PageRecognitionsDto{v, rows};
        co_return;
    }
    QCoro::Task<void> clear(int page) override {
        pages.erase(page);
        co_return;
    }
};

// Copies the files directly inside the folder and no subfolders. QFile::copy does not overwrite,
// so the target should be a fresh directory.
void copySet(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

// The generator's strokes for each line, two items a line 40 units apart.
StrokeList writtenPage(std::vector<int>& ids) {
    // The line number modulo 5 picks the text, so over 20 lines each sum and each word is written
    // four times.
    static const char* sums[] = {"12+7=19", "(3-1)/2", "84/7=12", "5x3=15", "9-4=5"};
    static const char* words[] = {"can", "time", "wave", "the sum", "minimum"};
    std::vector<StrokePtr> strokes;
    int id = 1;
    for (int line = 0; line < 20; ++line) {
        for (int col = 0; col < 2; ++col) {
            const QString text = QString::fromLatin1(col == 0 ? sums[line % 5] : words[line % 5]);
            // Blocks until the strokes are ready. The generator must already have been loaded with
            // geninkLoad, which the caller does first.
            const QList<native::GhostStroke> ghost = test::waitTask(native::geninkStrokes(text));
            const double x0 = 60 + col * 380, y0 = 40 + line * 48;
            for (const auto& g : ghost) {
                std::vector<SP> points;
                for (const auto& p : g.points) points.push_back(SP{x0 + p.x * 0.6, y0 + p.y * 0.6, 1.2});
                // The id is recorded before id++ in the call below, so the list and the stroke
                // carry the same number. The service is later told of edits by these ids.
                ids.push_back(id);
                strokes.push_back(
                    CommittedStroke::make(std::move(points), kDefaultInkColor, BrushTool::pen, 1.0, id++));
            }
        }
    }
    return makeStrokeList(strokes);
}

void BM_DrainOf40SegmentsWithTheReaders(benchmark::State& state) {
    test::TempDir support;
    const QString sets = QStringLiteral(QUIRN_ASSETS_DIR "/models/sets/");
    // The copies drop the version from the folder name and sit under models/ in the temporary
    // directory, whose path the store and the text recogniser are given.
    copySet(sets + QStringLiteral("scribane-latin-v0.2.1"), support.path() + QStringLiteral("/models/scribane-latin"));
    copySet(sets + QStringLiteral("scribane-router-v0.2.1"),
            support.path() + QStringLiteral("/models/scribane-router"));
    const QString generator = support.path() + QStringLiteral("/models/text2ink");
    QDir().mkpath(generator);
    test::waitTask(native::geninkLoad(generator));
    std::vector<int> ids;
    const StrokeList page = writtenPage(ids);
    SystemClock clock;
    // The maths recogniser is built from this store, so the store is declared first and is
    // destroyed after it.
    std::unique_ptr<ModelStore> latin = latinVisionStore(support.path());
    // Both recognisers are made once, outside the timed loop, so whatever they keep in memory
    // carries over from one drain to the next.
    auto text = std::make_shared<ScriptTextRecogniser>(support.path(), clock);
    auto math = std::make_shared<VisionMathRecogniser>(*latin, latin->version(), false, clock);
    int passes = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        // A new store and service for each iteration make every drain start with no saved rows;
        // one kept from the last drain would already hold the page. The store comes before the
        // service that points to it, so it outlives it.
        MemoryStore store;
        RecognitionService::Options o;
        o.clock = &clock;
        o.deviceSignals = DeviceSignals{8, 16.0, true};
        RecognitionService service(
            StorageRecognitionHost([&](int) { return page; }, [] { return 0.0; }, &store), [&](int) { ++passes; },
            RecognitionService::Recognisers{{SegmentKind::text, text}, {SegmentKind::math, math}}, std::move(o));
        // Names every stroke of page 0 as edited before the drain is asked for, so the whole page
        // is due for reading.
        service.noteEdit(0, ids);
        test::waitTask(service.drain());
        // The count comes first because operator[] would insert an empty page. The value is
        // overwritten each time, so the counter shows the last drain's rows.
        rows = store.pages.count(0) ? std::size_t(store.pages[0].items.size()) : 0;
    }
    state.counters["rows"] = double(rows);
    // The count runs over all iterations and is divided by their number: 25 passes in 5 drains
    // would show as 5.
    state.counters["passes"] = benchmark::Counter(double(passes), benchmark::Counter::kAvgIterations);
    state.SetLabel("goal: a drain of 40 segments under 1.5 s");
}
// Real time is used because the reads run on worker threads, which this thread's processor time
// would leave out.
BENCHMARK(BM_DrainOf40SegmentsWithTheReaders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The UI thread's own share of reading a page: ten lines (five sums, five words) through the whole
// drain with the real readers, whose reads run on the core's workers. Counted in processor time of
// this thread alone, so waiting for the workers costs nothing; the goal is under 150 ms in all.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds both become milliseconds: 1 s and 500,000,000 ns give 1500. Only the
    // difference between two calls on the same thread means anything.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_TenLinePageUiThreadWork(benchmark::State& state) {
    test::TempDir support;
    const QString sets = QStringLiteral(QUIRN_ASSETS_DIR "/models/sets/");
    // Only the Latin set is copied here; the drain above copies the router's set as well.
    copySet(sets + QStringLiteral("scribane-latin-v0.2.1"), support.path() + QStringLiteral("/models/scribane-latin"));
    const QString generator = support.path() + QStringLiteral("/models/text2ink");
    QDir().mkpath(generator);
    test::waitTask(native::geninkLoad(generator));
    static const char* lines[] = {"46+14=60", "river", "20-10=10", "first", "7+5=12",
                                  "idea",     "9-4=5", "hello",    "3+4=7", "water"};
    std::vector<StrokePtr> strokes;
    std::vector<int> ids;
    int id = 1;
    for (int line = 0; line < 10; ++line) {
        const QList<native::GhostStroke> ghost =
            test::waitTask(native::geninkStrokes(QString::fromLatin1(lines[line])));
        for (const auto& g : ghost) {
            std::vector<SP> points;
            // Lines are 52 apart at half the generator's size, so the tenth starts at y = 538.
            for (const auto& p : g.points) points.push_back(SP{80 + p.x * 0.5, 70 + line * 52 + p.y * 0.5, 1.2});
            ids.push_back(id);
            strokes.push_back(CommittedStroke::make(std::move(points), kDefaultInkColor, BrushTool::pen, 1.0, id++));
        }
    }
    const StrokeList page = makeStrokeList(strokes);
    SystemClock clock;
    std::unique_ptr<ModelStore> latin = latinVisionStore(support.path());
    auto text = std::make_shared<ScriptTextRecogniser>(support.path(), clock);
    auto math = std::make_shared<VisionMathRecogniser>(*latin, latin->version(), false, clock);
    double uiMs = 0;
    std::size_t rows = 0;
    int drains = 0;
    for (auto _ : state) {
        MemoryStore store;
        RecognitionService::Options o;
        o.clock = &clock;
        o.deviceSignals = DeviceSignals{8, 16.0, true};
        RecognitionService service(
            StorageRecognitionHost([&](int) { return page; }, [] { return 0.0; }, &store), [](int) {},
            RecognitionService::Recognisers{{SegmentKind::text, text}, {SegmentKind::math, math}}, std::move(o));
        service.noteEdit(0, ids);
        // Read after the service is built and the edit noted, so neither counts. What this thread
        // does inside waitTask, event handling included, does count.
        const double before = threadCpuMs();
        test::waitTask(service.drain());
        uiMs += threadCpuMs() - before;
        ++drains;
        rows = store.pages.count(0) ? std::size_t(store.pages[0].items.size()) : 0;
    }
    state.counters["rows"] = double(rows);
    // The maximum with 1 keeps the division valid if the loop never ran.
    state.counters["ui_ms"] = uiMs / std::max(1, drains);
    state.SetLabel("ui_ms: the UI thread's processor time per page; goal: under 150 ms");
}
BENCHMARK(BM_TenLinePageUiThreadWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace quirn::recognition

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The application object comes first because the waits need Qt's event loop. A core that does
    // not load ends the run here with its reason and exit code 1, before any benchmark calls into
    // it.
    if (QString why; !quirn::bench::nativeCoreLoaded(&why)) {
        std::fprintf(stderr, "cannot load the native core: %s\n", qPrintable(why));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
