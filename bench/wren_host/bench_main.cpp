// Google Benchmark programs for the Wren runtime: each workload runs as a compiled Wren script
// on our VM and, in the same run, as the same algorithm in python3 (CPU time measured inside python,
// so process start-up is not counted; compare it with the Wren rows' CPU column). Compare the pairs: the reference Wren
// 0.4.0 interpreter takes about 1.5x python3's time on numeric-key maps and 1.2x on string keys.
#include "wren_host/minimal_core.h"
#include "wren_host/vm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace quirn::wren;

namespace {

// A path that can't be opened gives an empty vector, not an error: the stream iterator then equals
// the end iterator at once. The loaders called in Scripts are what must notice that.
std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The state behind the Wren rows. ok turns true only after the core, the bundle and the Bench
// lookup have each succeeded, so runWren has one flag to check before it uses bench.
struct Scripts {
    std::unique_ptr<Vm> vm;
    Value bench;
    bool ok = false;

    Scripts() {
        vm = std::make_unique<Vm>(
            nullptr,
            [](const std::string&, int, const std::string& m) { std::fprintf(stderr, "wren: %s\n", m.c_str()); },
            nullptr);
        // An exception that left this constructor would escape through scripts() into the running
        // benchmark and end the whole program. Caught here, it leaves ok false and the Wren rows
        // are skipped while the Python rows still run.
        try {
            initializeCore(*vm, readFile(QUIRN_CORE_WBC));
            if (loadBundle(*vm, readFile(QUIRN_BENCH_WBC)) != InterpretResult::Success) return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot load the benchmark scripts: %s\n", e.what());
            return;
        }
        auto v = findVariable(*vm, "main", "Bench");
        if (!v) return;
        bench = *v;
        ok = true;
    }
};

// Built on the first call, before runWren enters its timed loop, so loading is not measured. Later
// rows reuse the same VM, including whatever earlier scripts left on its heap.
Scripts& scripts() {
    static Scripts s;
    return s;
}

void runWren(benchmark::State& state, const char* signature, double n) {
    Scripts& s = scripts();
    // Returning without entering the loop is allowed once SkipWithError has been called.
    if (!s.ok) {
        state.SkipWithError("scripts not loaded");
        return;
    }
    Value arg = Value::number(n);
    for (auto _ : state) {
        // The span holds exactly one argument, to match the single "_" in each signature below.
        CallResult r = callMethod(*s.vm, s.bench, signature, {&arg, 1});
        if (r.result != InterpretResult::Success) {
            state.SkipWithError("script failed");
            return;
        }
        // Keeps the compiler from treating the call's result as unused.
        benchmark::DoNotOptimize(r.value);
    }
}

// Each function prints nothing itself; the loop at the end prints one CPU time in seconds per
// repetition. Results can be checked by hand: strings(200000) counts 2000 items equal to "item42"
// and 198000 that differ from "item7", so it returns 200000.
const char* kPython = R"PY(
import sys, time
def mapNum(n):
    m = {}
    for i in range(n): m[i] = i * 2
    s = 0
    for r in range(4):
        for i in range(n): s = s + m[i]
    return s
def mapString(n):
    keys = []
    for i in range(n): keys.append("key" + str(i))
    m = {}
    for k in keys: m[k] = len(k)
    s = 0
    for r in range(4):
        for k in keys: s = s + m[k]
    return s
def strings(n):
    count = 0
    s = ""
    for i in range(n):
        s = "item" + str(i % 100)
        if s == "item42": count = count + 1
        if s != "item7": count = count + 1
    return count
def listAppend(n):
    l = []
    for i in range(n): l.append(i)
    s = 0
    for x in l: s = s + x
    return s
def fib(n):
    if n < 2: return n
    return fib(n - 1) + fib(n - 2)
fn = globals()[sys.argv[1]]
n = int(sys.argv[2])
reps = int(sys.argv[3])
for _ in range(reps):
    t = time.process_time()
    fn(n)
    print(time.process_time() - t)
)PY";

void runPython(benchmark::State& state, const char* name, int n) {
    // Written once per process, by whichever Python row runs first. The temporary stream closes at
    // the end of its statement, so the file is complete before python3 opens it.
    static const std::string script = [] {
        const std::string path =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/quirn_wren_bench.py";
        std::ofstream(path) << kPython;
        return path;
    }();
    // Equal to the Iterations(5) in WREN_PAIR, so each measured time is reported once.
    const int reps = 5;
    std::vector<double> times;
    // For the fib row with the default directory this gives "python3 /tmp/quirn_wren_bench.py fib
    // 25 5".
    const std::string cmd = "python3 " + script + " " + name + " " + std::to_string(n) + " " + std::to_string(reps);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        state.SkipWithError("python3 not available");
        return;
    }
    double t;
    while (std::fscanf(p, "%lf", &t) == 1) times.push_back(t);
    // popen starts a shell, so a missing python3 still yields a valid pipe and shows up only here,
    // as a non-zero exit status.
    if (pclose(p) != 0 || times.empty()) {
        state.SkipWithError("python3 failed");
        return;
    }
    // The loop does no work of its own: it hands over the times already measured, which is why the
    // row needs UseManualTime. The modulo keeps the index in range if the counts ever differ.
    size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(times[i++ % times.size()]);
    }
}

// The name is pasted into both function names and also passed as text to python3, where it selects
// the function. The Wren row leaves the iteration count to the library.
#define WREN_PAIR(name, sig, n)                                                                                        \
    void BM_wren_##name(benchmark::State& state) {                                                                     \
        runWren(state, sig, n);                                                                                        \
    }                                                                                                                  \
    void BM_python_##name(benchmark::State& state) {                                                                   \
        runPython(state, #name, n);                                                                                    \
    }                                                                                                                  \
    BENCHMARK(BM_wren_##name)->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK(BM_python_##name)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A name that kPython doesn't define makes the script fail and its row is skipped. fib gets a
// small n because its calls grow exponentially: fib(25) already takes 242785 of them.
WREN_PAIR(mapNum, "mapNum(_)", 200000)
WREN_PAIR(mapString, "mapString(_)", 100000)
WREN_PAIR(strings, "strings(_)", 200000)
WREN_PAIR(listAppend, "listAppend(_)", 500000)
WREN_PAIR(fib, "fib(_)", 25)

} // namespace

BENCHMARK_MAIN();
