// The language benchmarks: each program in programs/ is compiled with wrenc, run with wbcrun,
// and the same algorithm is run with python3 in the same process run, so the ratio compares
// like with like on this machine. Each benchmark reports the best of its iterations as
// "wren_s", "python_s" and "ratio" (wren time / python time; lower is better).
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
    run({"python3", programs + "/" + name + ".py"}, pythonOut);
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
        double p = timed({"python3", programs + "/" + name + ".py"}, ok);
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
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, method_call, std::string("method_call"))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, binary_trees, std::string("binary_trees"))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, deltablue, std::string("deltablue"))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(languageBenchmark, for_loop, std::string("for_loop"))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
