// Store benchmarks through libquirn_core's C entry points, as the application calls them.
//
// Each save benchmark reports the median and the 99th percentile of its round trips (counters
// median_ms, p99_ms). BM_BareSqliteInsert does the same save as one INSERT on a connection with
// the store's own settings (WAL, synchronous=FULL), in the same folder and run, so the ratio of
// the medians is the cost of the frame and the store over the disk's own commit.
//
// The notebooks live in QUIRN_BENCH_DIR when set (to measure another disk), else under the build
// folder.
#include "core_client.h"
#include "store/notebook_library.h"
#include "wire/records.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using quirn::core::RawPointDto;
using quirn::core::RawStrokeDto;
using quirn::core::wire::Reader;
using quirn::core::wire::Writer;
using quirn::test::CoreClient;
using quirn::test::request;
using Id = quirn::wire::OpId;
using Clock = std::chrono::steady_clock;

const std::string kDevice = "quirn on Windows";

fs::path scratch(const std::string& name) {
    const char* env = std::getenv("QUIRN_BENCH_DIR");
    fs::path dir = fs::path(env && *env ? env : QUIRN_BENCH_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

RawStrokeDto typicalStroke(int points) {
    RawStrokeDto s;
    s.colorR = 13;
    s.colorG = 13;
    s.colorB = 13;
    s.baseRadius = 2.2f;
    s.toolIndex = 1;
    for (int i = 0; i < points; ++i)
        s.points.push_back({100.0f + static_cast<float>(i) * 1.7f, 200.0f + static_cast<float>(i % 9), 0.5f});
    return s;
}

quirn::core::wire::Bytes8 saveRequest(const RawStrokeDto& s) {
    return request([&](Writer& w) {
        w.u32(0);
        w.write<RawStrokeDto>(s);
        w.f64(1.7e12);
        w.str(kDevice);
    });
}

void check(const quirn::test::CoreReply& reply, benchmark::State& state) {
    if (reply.action != 0)
        state.SkipWithError(reply.action == 1 || reply.action == 3 ? reply.text().c_str() : "bad reply");
}

// Opens a fresh library in `dir` and one new notebook in the store; returns its path.
std::string openNotebook(const fs::path& dir, benchmark::State& state) {
    auto& core = CoreClient::instance();
    check(core.callAsync(Id::libraryOpen, request([&](Writer& w) { w.str(dir.string()); })), state);
    const auto created = core.callAsync(Id::libraryCreate, request([](Writer& w) {
                                            w.str("Bench");
                                            w.u32(0xFF6C8EF5u);
                                            w.str("");
                                        }));
    check(created, state);
    Reader r = created.reader();
    const auto meta = r.read<quirn::core::NotebookMetaDto>();
    core.callSync(Id::storageClose, {});
    check(core.callAsync(Id::storageOpen, request([&](Writer& w) { w.str(meta.path); })), state);
    return meta.path;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_SaveStrokeThroughFrame(benchmark::State& state) {
    const fs::path dir = scratch("frame");
    openNotebook(dir, state);
    const auto bytes = saveRequest(typicalStroke(static_cast<int>(state.range(0))));
    auto& core = CoreClient::instance();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto reply = core.callAsync(Id::storageSaveStroke, bytes);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        check(reply, state);
    }
    core.callSync(Id::storageClose, {});
    reportPercentiles(state, ms);
}
BENCHMARK(BM_SaveStrokeThroughFrame)->Arg(60)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_BareSqliteInsert(benchmark::State& state) {
    const fs::path dir = scratch("bare");
    sqlite3* db = nullptr;
    sqlite3_open((dir / "bare.db").string().c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE stroke(id INTEGER PRIMARY KEY, "
                 "page_id INTEGER, points BLOB, created_at INTEGER, created_by TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO stroke(page_id, points, created_at, created_by) VALUES(0,?,?,?)", -1, &insert,
                       nullptr);
    const std::vector<uint8_t> points(static_cast<std::size_t>(state.range(0)) * 12, 0x41);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sqlite3_bind_blob(insert, 1, points.data(), static_cast<int>(points.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, 1'700'000'000'000);
        sqlite3_bind_text(insert, 3, kDevice.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_reset(insert);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    reportPercentiles(state, ms);
}
BENCHMARK(BM_BareSqliteInsert)->Arg(60)->Iterations(400)->Unit(benchmark::kMillisecond);

// storageLoadStrokes of a page holding 2,000 strokes of 60 points, reply decoded into records.
void BM_LoadPageOf2000Strokes(benchmark::State& state) {
    const fs::path dir = scratch("load");
    openNotebook(dir, state);
    auto& core = CoreClient::instance();
    const auto bytes = saveRequest(typicalStroke(60));
    // Filled without waiting for each reply: the store thread takes them in order anyway.
    std::vector<int64_t> ports;
    for (int i = 0; i < 2000; ++i) ports.push_back(core.sendAsync(Id::storageSaveStroke, bytes));
    for (int64_t port : ports) core.waitMessage(port, std::chrono::minutes(5));
    const auto load = request([](Writer& w) { w.u32(0); });
    for (auto _ : state) {
        const auto reply = core.callAsync(Id::storageLoadStrokes, load);
        check(reply, state);
        Reader r = reply.reader();
        const auto strokes = r.read<quirn::core::wire::List<RawStrokeDto>>();
        if (strokes.size() != 2000) state.SkipWithError("wrong stroke count");
        benchmark::DoNotOptimize(strokes.data());
    }
    core.callSync(Id::storageClose, {});
}
BENCHMARK(BM_LoadPageOf2000Strokes)->Iterations(30)->Unit(benchmark::kMillisecond);

// The same page read by the store alone, without the frame and the wire: what the query costs.
void BM_LoadPageOf2000StrokesInStore(benchmark::State& state) {
    const fs::path dir = scratch("load-store");
    quirn::core::store::NotebookStore store;
    quirn::core::store::NotebookLibrary library(store);
    library.open(dir.string());
    store.open(library.create("Bench", 1, "").path);
    quirn::core::store::Stroke stroke;
    for (const RawPointDto& p : typicalStroke(60).points) stroke.points.push_back({p.x, p.y, p.pressure});
    // Filled without syncing each commit: the benchmark is the read.
    store.db().exec("PRAGMA synchronous=OFF");
    for (int i = 0; i < 2000; ++i) store.saveStroke(0, stroke, 1, kDevice);
    store.db().exec("PRAGMA synchronous=FULL");
    for (auto _ : state) {
        const auto strokes = store.loadStrokes(0);
        if (strokes.size() != 2000) state.SkipWithError("wrong stroke count");
        benchmark::DoNotOptimize(strokes.data());
    }
}
BENCHMARK(BM_LoadPageOf2000StrokesInStore)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
