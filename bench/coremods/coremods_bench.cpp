// Hot paths of the core modules, called through the frame as the application calls them.
#include "frame/frame.h"
#include "ops/ops.h"
#include "wake/wake_detector.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

// wakePush of one 100 ms recorder chunk (1600 samples) while listening. Goal: under 10 ms.
void BM_WakePush100ms(benchmark::State& state) {
    Frame frame;
    registerWakeOps(frame.registry());
    wire::Writer load;
    const std::string one = wake::makeStage1Model(wake::examplePhrase());
    const std::string two = wake::makeStage2Model();
    load.write<Bytes>(Payload(one.begin(), one.end()));
    load.write<Bytes>(Payload(two.begin(), two.end()));
    load.write<WakeConfig>(wake::defaultConfig());
    const Payload loadRequest = load.take();
    frame.run(static_cast<int32_t>(OpId::wakeLoad), loadRequest.data(), loadRequest.size());
    std::vector<float> chunk(1600);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = 0.2f * float(std::sin(0.3 * double(i)));
    wire::Writer push;
    push.write<List<F32>>(chunk);
    const Payload request = push.take();
    for (auto _ : state) {
        Payload reply = frame.run(static_cast<int32_t>(OpId::wakePush), request.data(), request.size());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_WakePush100ms)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quirn::core

BENCHMARK_MAIN();
