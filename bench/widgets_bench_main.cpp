// The main of the benchmark programs that need a widgets application: on the offscreen platform, so
// they run the same with or without a display.
#include <QtCore/QByteArray>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
