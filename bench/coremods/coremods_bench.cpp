// Hot paths of the core modules, called through the frame as the application calls them.
#include "frame/frame.h"
#include "ops/ops.h"

#include <benchmark/benchmark.h>

namespace quirn::core {
namespace {

// brioPollEvent on an empty queue: the 50 ms timer's normal case. Goal: under 20 µs.
void BM_BrioPollEmpty(benchmark::State& state) {
    Frame frame;
    registerBrioOps(frame.registry());
    frame.run(static_cast<int32_t>(OpId::brioInit), nullptr, 0);
    for (auto _ : state) {
        Payload reply = frame.run(static_cast<int32_t>(OpId::brioPollEvent), nullptr, 0);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_BrioPollEmpty);

} // namespace
} // namespace quirn::core

BENCHMARK_MAIN();
