// processStroke with the whole stroke so far, as every pen sample once called it: encode it, cross
// into libquirn_core, smooth, encode the reply and decode it again. Goal: at most 0.5 ms at 2,000
// samples, far less at 100.
#include "bench_core.h"
#include "bridge/native_core_api.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

QList<quirn::native::RawPoint> handwriting(int n) {
    QList<quirn::native::RawPoint> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Loops of cursive along a line, one sample every 8 ms.
        const double a = i * 0.21;
        points.push_back({60 + i * 0.35 + 9 * std::cos(a), 300 + 14 * std::sin(a), 8.0 * i});
    }
    return points;
}

void BM_ProcessStroke(benchmark::State& state) {
    auto& api = quirn::NativeCore::instance().api();
    const auto points = handwriting(static_cast<int>(state.range(0)));
    std::size_t out = 0;
    for (auto _ : state) {
        const auto result = api.processStroke(points, 1.4, 2.6);
        out += static_cast<std::size_t>(result.size());
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["points_out"] = double(out) / double(state.iterations());
}
BENCHMARK(BM_ProcessStroke)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty(quirn::kCoreDirEnv))
        qputenv(quirn::kCoreDirEnv, quirn::bench::builtTreeDir().toUtf8());
    bool done = false;
    QString failure;
    auto start = [&]() -> QCoro::Task<void> {
        try {
            co_await quirn::NativeCore::instance().init();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        done = true;
    };
    auto starting = start();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "cannot load the native core: %s\n", qPrintable(failure));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
