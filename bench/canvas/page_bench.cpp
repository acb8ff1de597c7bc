// The canvas page's frame work on a busy page: one pen sample to pixels (smoothing, outline and
// the dirty-rectangle repaint over the cached page), the longest stall of the UI thread after a
// pen-up (goal: under 4 ms) and after an erase or an undo (goal: a small fraction of the full
// raster render of 2,000 strokes it used to cost), and scrolling a 50-page notebook frame by
// frame. Run with QT_QPA_PLATFORM=offscreen.
#include "bench_core.h"
#include "bridge/api/stroke_api.h"
#include "bridge/native_core.h"
#include "canvas/brush_program.h"
#include "canvas/page_column.h"
#include "canvas/page_painter.h"
#include "ink/ink_edit_engine.h"
#include "ink/native_ink_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>

namespace quirn {
namespace {

std::vector<StrokePtr> busyPage(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(60, 700);
    std::vector<StrokePtr> out;
    for (int i = 0; i < n; ++i) {
        const double x = pos(rng), y = 30 + (i % 38) * 26 + pos(rng) / 100;
        std::vector<SP> pts;
        for (int k = 0; k < 24; ++k) pts.push_back(SP{x + k * 1.6, y + std::sin(k * 0.5) * 6, 1.1 + 0.3 * std::sin(k)});
        const BrushTool tool = i % 25 == 0 ? BrushTool::highlighter : BrushTool::pen;
        out.push_back(CommittedStroke::make(std::move(pts), kDefaultInkColor, tool, toolOpacity(tool)));
    }
    return out;
}

class BenchModel final : public CanvasInkModel {
public:
    std::map<int, StrokeList> ink;
    int pages = 1;
    int current = 0;
    int pageCount() const override { return pages; }
    int currentPage() const override { return current; }
    StrokeList strokes(int page) const override {
        auto it = ink.find(page);
        return it == ink.end() ? nullptr : it->second;
    }
    BrushConfig brush() const override { return {}; }
    void setBrush(const BrushConfig&) override {}
    bool drawWithTouch() const override { return false; }
    void setDrawWithTouch(bool) override {}
    void commitStroke(int, StrokePtr) override {}
    void eraseWith(int, std::span<const SP>) override {}
    void showPage(int page) override { current = page; }
    void undo() override {}
    void redo() override {}
    QString notebookName() const override { return {}; }
    SaveState saveState() const override { return SaveState::saved; }
};

// The native core's smoothing when the built library is at hand (QUIRN_BUILD_DIR), else none.
StrokeSmoother smoother() {
    return bench::nativeCoreLoaded() ? nativeStrokeSmoother() : StrokeSmoother{};
}

void sendMouse(QWidget& w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, w.mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
void pressAt(QWidget& w, QPointF p) {
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
}
void moveTo(QWidget& w, QPointF p) {
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
}
void releaseAt(QWidget& w, QPointF p) {
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// One pen sample: smoothing of the whole live stroke, then the repaint of the rectangle it asks
// for into the backing store, with the page's committed ink coming from the raster cache: the
// frame while writing on a full page. Arg 1: the live stroke through the brush program (the
// default); 0: through the outline path.
void BM_PenSampleToPixels(benchmark::State& state) {
    const bool was = BrushProgram::enabled();
    BrushProgram::setEnabled(state.range(0) != 0);
    BenchModel model;
    model.ink[0] = makeStrokeList(busyPage(2000, 1));
    PageColumn column(model, smoother());
    column.resize(900, 1100);
    QImage backing(column.size(), QImage::Format_ARGB32_Premultiplied);
    column.render(&backing); // warms the page's cache image
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        if (i % 120 == 0) {
            if (i > 0) releaseAt(column, QPointF(700, 300));
            pressAt(column, QPointF(120, 300));
        }
        QElapsedTimer t;
        t.start();
        const QPointF p(120 + (i % 120) * 5.0, 300 + std::sin(i * 0.3) * 12);
        moveTo(column, p);
        const QRect dirty = column.lastDirtyRect();
        column.render(&backing, dirty.topLeft(), QRegion(dirty));
        samples.push_back(double(t.nsecsElapsed()) / 1e6);
        ++i;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p99_ms"] = samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_ms"] = samples.empty() ? 0 : samples.back();
    BrushProgram::setEnabled(was);
}

void BM_FullRasterOf2000Strokes(benchmark::State& state) {
    const StrokeList list = makeStrokeList(busyPage(2000, 2));
    const double scale = 900.0 / kPageWidth;
    const QSizeF size(900, 1200);
    for (auto _ : state) {
        InkRaster raster;
        InkRaster::Render render = [scale](QPainter& p, QSizeF, double factor, const std::vector<StrokePtr>& s) {
            PagePainter::paintStrokes(p, s, scale * factor);
        };
        benchmark::DoNotOptimize(raster.imageFor(list, render, 0, size, 1.0, scale));
    }
}

// A page of 2,000 strokes (pen, pencil and highlighter) painted whole, as the raster cache paints a
// page image, at the device pixel ratio of the second arg (1, 2). First arg 1: pen and pencil
// through the brush program (the default); 0: through the outline path.
void BM_BrushFrameOfAFullPage(benchmark::State& state) {
    const bool brush = state.range(0) != 0;
    const int dpr = int(state.range(1));
    std::vector<StrokePtr> strokes = busyPage(2000, 5);
    for (std::size_t i = 0; i < strokes.size(); i += 3)
        if (strokes[i]->tool() == BrushTool::pen)
            strokes[i] = CommittedStroke::make(strokes[i]->points(), kDefaultInkColor, BrushTool::pencil,
                                               toolOpacity(BrushTool::pencil));
    const double scale = 900.0 / kPageWidth;
    QImage image(QSize(900, 1200) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    const bool was = BrushProgram::enabled();
    BrushProgram::setEnabled(brush);
    std::vector<double> frames;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PagePainter::paintStrokes(p, strokes, scale);
        p.end();
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    BrushProgram::setEnabled(was);
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["worst_ms"] = frames.empty() ? 0 : frames.back();
}

// Arg 1: page images render off the GUI thread (what the canvas does); arg 0: every page entering
// view renders its image within the frame (the old way, for comparison). The event loop runs
// between frames, as it does on screen, so finished images are handed over there.
void BM_Scroll50Pages(benchmark::State& state) {
    const bool background = state.range(0) != 0;
    BenchModel model;
    model.pages = 50;
    for (int p = 0; p < 50; ++p) model.ink[p] = makeStrokeList(busyPage(120, 10 + unsigned(p)));
    PageColumn column(model, {});
    column.raster().setBackground(background, {});
    column.resize(900, 1100);
    QImage backing(column.size(), QImage::Format_ARGB32_Premultiplied);
    column.render(&backing); // the first frame sets up the paint engine
    column.raster().waitForBackground();
    std::vector<double> frames;
    QElapsedTimer between;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        column.scrollContentBy(-40); // one frame of a fling
        column.render(&backing);
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        // The rest of a 16 ms frame: the event loop delivers finished page images.
        between.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        } while (background && between.elapsed() < std::max(0.0, 16 - frames.back()));
        state.ResumeTiming();
    }
    std::sort(frames.begin(), frames.end());
    const auto& c = column.raster().counters();
    state.counters["worst_frame_ms"] = frames.empty() ? 0 : frames.back();
    state.counters["p99_frame_ms"] = frames.empty() ? 0 : frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    state.counters["placeholder_frames"] = c.placeholders;
    state.counters["background_renders"] = c.backgroundRenders;
}

// The engine behind the canvas with a store that answers on the next turn of the event loop, as
// the native store does: a commit installs a new list, and the answer installs the id patch.
class EngineModel final : public CanvasInkModel, public InkStoreSink, public InkEventSink {
public:
    InkEditEngine engine{*this, *this};
    PageColumn* column = nullptr;
    int nextId = 1;
    int pageCount() const override { return 1; }
    int currentPage() const override { return 0; }
    StrokeList strokes(int page) const override { return engine.page(page); }
    BrushConfig brush() const override { return {}; }
    void setBrush(const BrushConfig&) override {}
    bool drawWithTouch() const override { return false; }
    void setDrawWithTouch(bool) override {}
    void commitStroke(int page, StrokePtr stroke) override { engine.addCommittedStroke(page, std::move(stroke)); }
    void eraseWith(int page, std::span<const SP> path) override { engine.eraseWith(page, path); }
    void showPage(int) override {}
    void undo() override { engine.undo(); }
    void redo() override { engine.redo(); }
    QString notebookName() const override { return {}; }
    SaveState saveState() const override { return SaveState::saved; }

    int saves = 0;
    int inserts = 0;
    bool canInsertStrokes = true;
    std::vector<int> rows; // the page's stored ids in order, as the store keeps them
    void saveStroke(SaveTicket ticket, int, const StrokePtr&) override {
        ++saves;
        const int id = nextId++;
        rows.push_back(id);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, ticket, id] { engine.strokeSaved(ticket, id); }, Qt::QueuedConnection);
    }
    void deleteStroke(int id) override {
        std::erase(rows, id);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, id] { engine.strokeDeleted(id); }, Qt::QueuedConnection);
    }
    bool canInsert() const override { return canInsertStrokes; }
    void insertStroke(SaveTicket ticket, int, const StrokePtr&, int beforeId) override {
        ++inserts;
        // As the native store does: the new stroke before `beforeId`, the later ones renumbered.
        const auto at = std::find(rows.begin(), rows.end(), beforeId);
        const int id = nextId++;
        std::vector<MovedStrokeId> moved;
        for (auto it = at; it != rows.end(); ++it) {
            moved.emplace_back(*it, nextId);
            *it = nextId++;
        }
        rows.insert(at, id);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, ticket, id, moved = std::move(moved)] { engine.strokeInserted(ticket, id, moved); },
            Qt::QueuedConnection);
    }
    void pageChanged(int, InkChange) override {
        if (column) column->refresh();
    }
};

// A page of `n` strokes as the store gives it: each with its id, in order.
void loadStoredPage(EngineModel& model, int n, unsigned seed) {
    std::vector<StrokePtr> page = busyPage(n, seed);
    for (StrokePtr& s : page) {
        s = s->withId(model.nextId);
        model.rows.push_back(model.nextId++);
    }
    model.engine.installLoadedPage(0, std::move(page));
}

// Time this thread spent working, in milliseconds. On a machine shared with other work the wall
// clock also counts the time others ran; the thread's own time is the stall it would cause alone.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs the event loop until nothing is left to do (the commit's repaint, the store's answer and
// its repaint) and answers the longest single turn of it, in milliseconds of this thread's time.
double longestTurnUntilIdle() {
    double longest = 0;
    for (int quiet = 0; quiet < 3;) {
        const double start = threadMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = threadMs() - start;
        longest = std::max(longest, ms);
        quiet = ms < 0.05 ? quiet + 1 : 0;
    }
    return longest;
}

// The UI thread after a pen-up on a page of 2,000 strokes, in a shown column that really paints:
// the release (commit, store write) with everything the loop does next, including the store's
// answer. Each iteration writes one 15-sample word and lifts the pen; the counter is the longest
// single stall over all lifts. For comparison, the old way painted the whole page again on every
// store answer: that is BM_FullRasterOf2000Strokes.
void BM_PenUpStall(benchmark::State& state) {
    EngineModel model;
    loadStoredPage(model, 2000, 3);
    PageColumn column(model, smoother());
    model.column = &column;
    column.resize(900, 1100);
    column.show();
    column.raster().waitForBackground();
    longestTurnUntilIdle();
    std::vector<double> stalls;
    int word = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QPointF o(100 + (word % 20) * 36, 100 + (word / 20 % 30) * 30);
        ++word;
        pressAt(column, o);
        for (int k = 1; k < 15; ++k) moveTo(column, o + QPointF(2 * k, 3 * std::sin(k * 0.9)));
        longestTurnUntilIdle(); // the live stroke's repaints, as they happen while writing
        state.ResumeTiming();
        const double start = threadMs();
        releaseAt(column, o + QPointF(28, 0));
        const double release = threadMs() - start;
        const double after = longestTurnUntilIdle();
        if (qEnvironmentVariableIsSet("QUIRN_BENCH_TRACE"))
            std::fprintf(stderr, "%d %.2f %.2f\n", word, release, after);
        stalls.push_back(std::max(release, after));
    }
    std::sort(stalls.begin(), stalls.end());
    state.counters["longest_stall_ms"] = stalls.empty() ? 0 : stalls.back();
    state.counters["median_stall_ms"] = stalls.empty() ? 0 : stalls[stalls.size() / 2];
    state.counters["full_renders"] = column.raster().counters().fullRenders;
}

// The UI thread after an erase and after its undo on a page of 2,000 strokes, in a shown column
// that really paints: the edit, the repaint of the page's image and everything the loop does next
// (the store's answers included). Even iterations erase a short pass across a line of writing,
// odd ones undo it. The old way painted the whole page image again for each: that is
// BM_FullRasterOf2000Strokes, the baseline of the ratio.
// Arg 1: the store inserts a stroke brought back where it was; arg 0: a store that only appends,
// so every stroke above it is written again (the old way).
void BM_EraseUndoStall(benchmark::State& state) {
    EngineModel model;
    model.canInsertStrokes = state.range(0) != 0;
    loadStoredPage(model, 2000, 4);
    PageColumn column(model, smoother());
    model.column = &column;
    column.resize(900, 1100);
    column.show();
    column.raster().waitForBackground();
    longestTurnUntilIdle();
    std::vector<double> stalls;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool erase = i % 2 == 0;
        const double y = 56 + (i / 2 % 30) * 26;
        ++i;
        std::vector<SP> pass;
        for (int k = 0; k < 12; ++k) pass.push_back(SP{200 + k * 6.0, y, 8});
        state.ResumeTiming();
        const double start = threadMs();
        if (erase)
            model.engine.eraseWith(0, pass);
        else
            model.engine.undo();
        const double edit = threadMs() - start;
        const double after = longestTurnUntilIdle();
        if (qEnvironmentVariableIsSet("QUIRN_BENCH_TRACE"))
            std::fprintf(stderr, "%d %.2f %.2f %d\n", i, edit, after, model.saves);
        stalls.push_back(std::max(edit, after));
    }
    std::sort(stalls.begin(), stalls.end());
    const auto& c = column.raster().counters();
    state.counters["longest_stall_ms"] = stalls.empty() ? 0 : stalls.back();
    state.counters["median_stall_ms"] = stalls.empty() ? 0 : stalls[stalls.size() / 2];
    state.counters["full_renders"] = c.fullRenders;
    state.counters["repairs"] = c.repairs;
    state.counters["writes_per_erase_and_undo"] = double(model.saves + model.inserts) / std::max(1, i / 2);
}

BENCHMARK(BM_PenSampleToPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_FullRasterOf2000Strokes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BrushFrameOfAFullPage)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_PenUpStall)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_EraseUndoStall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_Scroll50Pages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace
} // namespace quirn

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
