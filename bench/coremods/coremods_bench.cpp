// Hot paths of the core modules, called through the frame as the application calls them.
#include "frame/frame.h"
#include "ops/ops.h"
#include "photovec/photo_vector.h"
#include "test_photos.h"
#include "wake/wake_detector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>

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

Payload packaged(const std::string& name) {
    std::ifstream in(std::string(QUIRN_ASSETS_DIR) + "/models/" + name, std::ios::binary);
    return Payload(std::istreambuf_iterator<char>(in), {});
}

// The wake ops on a frame, loaded with the packaged models and the given settings.
void loadPackagedWake(Frame& frame, const WakeConfig& config) {
    registerWakeOps(frame.registry());
    wire::Writer load;
    load.write<Bytes>(packaged("briowake-stage1-v3.onnx"));
    load.write<Bytes>(packaged("briowake-stage2-v1.onnx"));
    load.write<WakeConfig>(config);
    const Payload request = load.take();
    frame.run(static_cast<int32_t>(OpId::wakeLoad), request.data(), request.size());
}

// A wakePush request of one 100 ms chunk (1600 samples) of a steady tone.
Payload toneChunkPush() {
    std::vector<float> chunk(1600);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = 0.2f * float(std::sin(0.3 * double(i)));
    wire::Writer push;
    push.write<List<F32>>(chunk);
    return push.take();
}

// wakePush of one 100 ms recorder chunk (1600 samples) while listening, with the packaged models,
// loud enough that the first stage scores every frame. Goal: under 2 ms.
void BM_WakePush100ms(benchmark::State& state) {
    Frame frame;
    loadPackagedWake(frame, wake::defaultConfig());
    const Payload request = toneChunkPush();
    for (auto _ : state) {
        Payload reply = frame.run(static_cast<int32_t>(OpId::wakePush), request.data(), request.size());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_WakePush100ms)->Unit(benchmark::kMicrosecond);

// The same push when it also decides a candidate, so the second stage runs in it: the slowest push
// there is. The first stage's threshold is set so low that the chunk raises one at once; the pushes
// before the deciding one are not timed. Goal: under 2 ms.
void BM_WakePush100msDeciding(benchmark::State& state) {
    Frame frame;
    WakeConfig config = wake::defaultConfig();
    config.threshold = 1e-6f;
    loadPackagedWake(frame, config);
    const Payload request = toneChunkPush();
    const auto triggersIn = [](const Payload& reply) {
        // The reply: its action byte, then the list's count.
        uint32_t n = 0;
        if (reply.size() >= 5) std::memcpy(&n, reply.data() + 1, 4);
        return n;
    };
    // Which push decides the first candidate after a reset.
    int deciding = -1;
    frame.run(static_cast<int32_t>(OpId::wakeReset), nullptr, 0);
    for (int k = 0; k < 20 && deciding < 0; ++k)
        if (triggersIn(frame.run(static_cast<int32_t>(OpId::wakePush), request.data(), request.size())) > 0)
            deciding = k;
    if (deciding < 0) {
        state.SkipWithError("no push decided a candidate");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        frame.run(static_cast<int32_t>(OpId::wakeReset), nullptr, 0);
        for (int k = 0; k < deciding; ++k)
            frame.run(static_cast<int32_t>(OpId::wakePush), request.data(), request.size());
        state.ResumeTiming();
        Payload reply = frame.run(static_cast<int32_t>(OpId::wakePush), request.data(), request.size());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_WakePush100msDeciding)->Unit(benchmark::kMicrosecond);

// pvCapture of a 12-megapixel photo (4000 x 3000) of a written page. Goal: under 2 s.
void BM_PvCapture12MP(benchmark::State& state) {
    Frame frame;
    registerPhotoVectorOps(frame.registry());
    photovec::Vectoriser::instance().init(QUIRN_PV_MODEL, 768, 1024);
    test::Canvas photo(4000, 3000, 232);
    for (int row = 0; row < 12; ++row)
        for (int word = 0; word < 8; ++word) {
            const double x = 200 + word * 450, y = 250 + row * 220;
            photo.line(x, y, x + 120, y - 80, 9, 40);
            photo.line(x + 120, y - 80, x + 260, y + 10, 9, 40);
        }
    wire::Writer w;
    w.write<Bytes>(photo.jpeg());
    const Payload request = w.take();
    for (auto _ : state) {
        Payload reply = frame.run(static_cast<int32_t>(OpId::pvCapture), request.data(), request.size());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PvCapture12MP)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quirn::core

BENCHMARK_MAIN();
