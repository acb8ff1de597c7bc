// A GlassPane frame over the canvas page (a page of ink at the app's first window size): the
// first frame captures and blurs what lies behind; later frames reuse the cached blur (goal:
// under 2 ms per frame once cached).
#include "canvas/canvas_page.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace quirn;

namespace {

// One page of handwriting-like lines.
class BenchInk final : public CanvasInkModel {
public:
    BenchInk() {
        std::vector<StrokePtr> strokes;
        for (int line = 0; line < 30; ++line) {
            std::vector<SP> pts;
            for (double x = 80; x < 80 + 200 + (line * 53) % 400; x += 3)
                pts.push_back(SP{x, 26.0 * (line + 2) - 8 + 6 * std::sin(x / 7.0), 1.6});
            strokes.push_back(CommittedStroke::make(std::move(pts), 0xFF0D0D0D, BrushTool::pen, 1));
        }
        ink_ = makeStrokeList(std::move(strokes));
    }
    int pageCount() const override { return 2; }
    int currentPage() const override { return 0; }
    StrokeList strokes(int page) const override { return page == 0 ? ink_ : makeStrokeList({}); }
    BrushConfig brush() const override { return brush_; }
    void setBrush(const BrushConfig& b) override { brush_ = b; }
    bool drawWithTouch() const override { return false; }
    void setDrawWithTouch(bool) override {}
    void commitStroke(int, StrokePtr) override {}
    void eraseWith(int, std::span<const SP>) override {}
    void showPage(int) override {}
    void undo() override {}
    void redo() override {}
    QString notebookName() const override { return QStringLiteral("Physics"); }
    SaveState saveState() const override { return SaveState::saved; }

private:
    StrokeList ink_;
    BrushConfig brush_;
};

StrokeSmoother passThrough() {
    return [](std::span<const RawSample> raw, double minR, double maxR) {
        std::vector<SP> out;
        for (const RawSample& s : raw) out.push_back(SP{s.x, s.y, (minR + maxR) / 2});
        return out;
    };
}

struct Scene {
    Scene() : image(1280, 800, QImage::Format_ARGB32_Premultiplied) {
        window.resize(1280, 800);
        (new CanvasPage(ink, passThrough(), &window))->setGeometry(window.rect());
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
    BenchInk ink;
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

// The pane's own picture alone (what a change inside it costs on top of the canvas below).
void BM_GlassPaneCachedPaneOnly(benchmark::State& state) {
    Scene scene;
    scene.frame();
    QImage target(760, 560, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        scene.pane->render(&p, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    state.counters["captures"] = scene.pane->backdropCaptures();
}
BENCHMARK(BM_GlassPaneCachedPaneOnly)->Unit(benchmark::kMillisecond);

// The same region of the canvas with the pane hidden: the part of a frame that is the canvas's.
void BM_CanvasRegionWithoutPane(benchmark::State& state) {
    Scene scene;
    scene.pane->hide();
    scene.frame();
    for (auto _ : state) scene.frame();
}
BENCHMARK(BM_CanvasRegionWithoutPane)->Unit(benchmark::kMillisecond);

void BM_GlassPaneUncachedFrame(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.pane->invalidateBackdrop();
        scene.frame();
    }
}
BENCHMARK(BM_GlassPaneUncachedFrame)->Unit(benchmark::kMillisecond);

} // namespace
