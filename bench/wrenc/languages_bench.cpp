// The language benchmarks: each program in programs/ is compiled with wrenc, run with wbcrun,
// and the same algorithm is run with python3 in the same process run, so the ratio compares
// like with like on this machine. Each benchmark reports the best of its iterations as
// "wren_s", "python_s" and "ratio" (wren time / python time; lower is better). Each program
// runs for a second or more, so start-up (about 0.02 s for wbcrun) hardly counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs argv with its standard output sent to `outPath` (nothing when empty: /dev/null).
int run(const std::vector<std::string>& argv, const std::string& outPath = "") {
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.empty() ? "/dev/null" : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double timed(const std::vector<std::string>& argv, bool& ok) {
    auto start = std::chrono::steady_clock::now();
    ok = run(argv) == 0 && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The interpreter itself, not a launcher in front of it (a version manager's shim can cost
// more than the benchmark): asked once from `python3` on the search path.
const std::string& pythonExecutable() {
    static const std::string path = [] {
        const std::string out = "/tmp/quirn-bench-python-" + std::to_string(::getpid());
        run({"python3", "-c", "import sys; print(sys.executable)"}, out);
        std::string p = slurp(out);
        ::unlink(out.c_str());
        while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
        return p.empty() ? std::string("python3") : p;
    }();
    return path;
}

void languageBenchmark(benchmark::State& state, const std::string& name) {
    const std::string programs = QUIRN_BENCH_PROGRAMS;
    const std::string bundle = "/tmp/quirn-bench-" + name + "-" + std::to_string(::getpid()) + ".wbc";
    if (run({QUIRN_WRENC_EXE, "--emit-bytecode", programs + "/" + name + ".wren", "--out", bundle, "--no-templates",
             "--core", QUIRN_CORE_WBC}) != 0) {
        state.SkipWithError("wrenc failed");
        return;
    }
    // Both must print the same before their times mean anything.
    const std::string wrenOut = bundle + ".wren.txt", pythonOut = bundle + ".py.txt";
    run({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, bundle}, wrenOut);
    run({pythonExecutable(), programs + "/" + name + ".py"}, pythonOut);
    bool same = slurp(wrenOut) == slurp(pythonOut) && !slurp(wrenOut).empty();
    ::unlink(wrenOut.c_str());
    ::unlink(pythonOut.c_str());
    if (!same) {
        ::unlink(bundle.c_str());
        state.SkipWithError("wren and python printed different results");
        return;
    }
    double bestWren = 1e9, bestPython = 1e9;
    bool ok = true;
    for (auto _ : state) {
        double w = timed({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, bundle}, ok);
        double p = timed({pythonExecutable(), programs + "/" + name + ".py"}, ok);
        state.SetIterationTime(w);
        bestWren = std::min(bestWren, w);
        bestPython = std::min(bestPython, p);
    }
    ::unlink(bundle.c_str());
    if (!ok) {
        state.SkipWithError("a run failed");
        return;
    }
    state.counters["wren_s"] = bestWren;
    state.counters["python_s"] = bestPython;
    state.counters["ratio"] = bestWren / bestPython;
}

} // namespace

BENCHMARK_CAPTURE(languageBenchmark, fib, std::string("fib"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, method_call, std::string("method_call"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, binary_trees, std::string("binary_trees"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, deltablue, std::string("deltablue"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, for_loop, std::string("for_loop"))
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
