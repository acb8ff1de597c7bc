// A GlassPane frame over a canvas-sized ruled backdrop: the first frame captures and blurs what
// lies behind; later frames reuse the cached blur (goal: under 2 ms per frame once cached).
#include "desk/components/desk_components.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace quirn;

namespace {

struct Scene {
    Scene() : image(1280, 800, QImage::Format_ARGB32_Premultiplied) {
        window.resize(1280, 800);
        new NotebookPaper(MockPalette::lightBase(), 58, &window);
        pane = new GlassPane(MockPalette::lightBase(), 16, QMargins(28, 26, 28, 24), &window);
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->addWidget(new Eyebrow(QStringLiteral("Your notebooks"), MockPalette::lightBase()));
        col->addWidget(new QLabel(QStringLiteral("Open one to write, or start a new notebook.")));
        col->addStretch();
        pane->setChild(content);
        pane->setGeometry(260, 40, 760, 560);
        window.show();
    }
    // One frame of the pane's region, as a repaint after a change inside the pane draws it.
    void frame() {
        QPainter p(&image);
        window.render(&p, QPoint(260, 40), QRegion(260, 40, 760, 560));
    }
    QWidget window;
    GlassPane* pane;
    QImage image;
};

void BM_GlassPaneCachedFrame(benchmark::State& state) {
    Scene scene;
    scene.frame(); // fills the cache
    for (auto _ : state) scene.frame();
    state.counters["captures"] = scene.pane->backdropCaptures();
}
BENCHMARK(BM_GlassPaneCachedFrame)->Unit(benchmark::kMillisecond);

void BM_GlassPaneUncachedFrame(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.pane->invalidateBackdrop();
        scene.frame();
    }
}
BENCHMARK(BM_GlassPaneUncachedFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
