// The lesson's hot paths: a 200-block lesson built and laid out at 760 px (goal under 50 ms), a narration
// tick that moves the highlight (rebuilding the document view, goal under 4 ms per block
// document of 40 blocks), the timeline fold over 2,000 events (goal under 0.1 ms) and a lesson
// board frame rendered and painted (goal under 8 ms). On the live lesson page: pen to pixels with
// 300 strokes of ink (one sample of a 500-sample stroke, smoothed by the native core as the app
// does, and the window's repaint of the rectangle it asks for: the text under the ink and the
// ink, as on screen; goal p99 under 4 ms and within 1.5 times the
// canvas page's BM_PenSampleToPixels, which this program runs beside it, its source linked in);
// 50 student marks repainted with the whole ink layer (goal under 4 ms); and a stroke commit with
// its ink save, 20 lessons' ink in the preference store, which rewrites its whole file on every
// write (goal under 10 ms). Run with
//   --benchmark_filter='BM_PenSampleToPixels|BM_Lesson|BM_LayOut|BM_StateAt|BM_Commit'
#include "bench_core.h"
#include "desk/lesson/lesson_board.h"
#include "desk/lesson/lesson_canvas.h"
#include "desk/lesson/lesson_cue.h"
#include "desk/reading/editor_js_view.h"
#include "ink/anchored_ink.h"
#include "ink/native_ink_store.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_lesson_marks.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "support/fake_services/fake_services.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace quirn;

namespace {

CadraJson lessonOf(int blocks) {
    CadraJson doc = {{"blocks", CadraJson::array()}};
    for (int i = 0; i < blocks; ++i) {
        CadraJson b;
        b["id"] = "b" + std::to_string(i);
        if (i % 10 == 0) {
            b["type"] = "header";
            b["data"] = {{"text", "Section " + std::to_string(i / 10)}, {"level", 2}};
        } else if (i % 10 == 5) {
            b["type"] = "list";
            b["data"] = {{"items", {"Energy is conserved", "Heat is <b>added</b>", "Work is done by the gas"}}};
        } else {
            b["type"] = "paragraph";
            b["data"] = {{"text", "Energy is conserved: when you add <b>heat</b> to a gas, $\\Delta U = Q - W$, and "
                                  "<a href=\"https://e.org\">the table</a> shows <i>internal energy</i> rising."}};
        }
        doc["blocks"].push_back(b);
    }
    return doc;
}

// Built and laid out as the lesson page does it: the document in a scrolling page whose body is
// 760 px wide, shown, until its layouts have settled. Taking the page down again is not timed.
void BM_LayOut200Blocks(benchmark::State& state) {
    const CadraJson doc = lessonOf(200);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QScrollArea page;
        page.setWidgetResizable(true);
        page.setFrameShape(QFrame::NoFrame);
        page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        page.resize(760 + page.verticalScrollBar()->sizeHint().width(), 1000);
        page.show();
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        reading::EditorJsInputs in;
        in.document = doc;
        in.splitSections = true;
        auto* view = new reading::EditorJsView(std::move(in));
        view->setMaximumWidth(760);
        column->addWidget(view);
        page.setWidget(content);
        QCoreApplication::sendPostedEvents();
        if (view->width() != 760) return state.SkipWithError("the document is not 760 px wide");
        benchmark::DoNotOptimize(view->height());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

void BM_TickMovesTheHighlight(benchmark::State& state) {
    reading::EditorJsInputs in;
    in.document = lessonOf(40);
    in.splitSections = true;
    reading::EditorJsView view(in);
    view.resize(760, 4000);
    int i = 0;
    for (auto _ : state) {
        in.highlighted = {QStringLiteral("b%1").arg(1 + (i++ % 38))};
        view.rebuild(in);
        view.resize(760, 4000 + (i % 2));
    }
}

void BM_StateAtOver2000Events(benchmark::State& state) {
    std::vector<lesson::LessonEvent> events;
    for (int i = 0; i < 2000; ++i)
        events.push_back({i * 100, i % 7 == 0 ? "focus" : (i % 11 == 0 ? "clear" : "highlight"),
                          QString("a%1").arg(i % 40), QString("b%1").arg(i / 4),
                          i % 3 ? std::optional<qint64>(i % 5) : std::nullopt});
    qint64 at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lesson::stateAt(events, 150'000 + (at++ % 50'000)));
    }
}

// The sample lesson's two board steps at a lesson time in the middle of the drawing, painted at
// the width of the lesson body.
void BM_BoardFramePainted(benchmark::State& state) {
    lesson::LessonBoardController board;
    std::vector<CadraBoardStep> steps;
    for (const char* name : {"lesson_step1.wbk", "lesson_step2.wbk"}) {
        QFile f(QStringLiteral(QUIRN_WBC_SAMPLES "/") + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly)) return state.SkipWithError("no board samples");
        steps.push_back({f.readAll()});
    }
    QEventLoop loop;
    auto loading = [&]() -> QCoro::Task<void> {
        try {
            auto task = board.load(std::move(steps));
            co_await task;
        } catch (...) {
        }
        loop.quit();
    }();
    if (!board.ready()) loop.exec();
    if (!board.ready()) return state.SkipWithError("the board runtime did not load");
    lesson::LessonBoardView view(&board);
    view.resize(760, view.heightForWidth(760));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    double ms = 0;
    for (auto _ : state) {
        board.renderAt(ms);
        ms = ms > 6000 ? 0 : ms + 50;
        QPainter painter(&image);
        view.render(&painter);
    }
}

// The live lesson page over a 40-block lesson at 900 px with `strokes` strokes of the student's
// ink (stored, then read back as the page opens) and `marks` of their highlight marks.
struct LessonPage {
    QTemporaryDir dir;
    PreferenceStore prefs{dir.filePath("p.json"), "quirn_test."};
    test::FakeSecureStorage secure;
    AppState state{secure};
    std::unique_ptr<lesson::LessonCanvas> canvas;

    bool ready = false; // the state is initialised (it needs the built native core)

    LessonPage(int strokes, int marks) {
        state.setPreferenceSource([this] { return &prefs; });
        if (!bench::nativeCoreLoaded()) return;
        auto init = state.init(dir.filePath("data"));
        while (!init.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ready = true;
        AppStateCadra& cadra = state.cadra();
        cadra.print = [](const QString&) {};
        cadra.lessonItemId = 7;
        cadra.lessonContent = lessonOf(40);
        cadra.lessonMarkdown = QStringLiteral("# Lesson");
        std::vector<AnchoredInk> inks;
        for (int n = 0; n < strokes; ++n) {
            std::vector<SP> pts;
            const double x = 40 + (n % 6) * 110, y = 120 + (n / 6) * 60;
            for (int k = 0; k < 40; ++k) pts.push_back({x + k * 2.0, y + 6 * std::sin(k / 3.0 + n), 1.4});
            AnchoredInk ink;
            ink.stroke = CommittedStroke::make(std::move(pts), 0xFF0D0D0D, BrushTool::pen, 1);
            inks.push_back(std::move(ink));
        }
        state.settings().saveLessonInk(7, inks);
        lesson::LessonCanvasOptions o;
        if (bench::nativeCoreLoaded())
            o.smooth = nativeStrokeSmoother();
        else
            o.smooth = [](std::span<const RawSample> s, double minR, double) {
                std::vector<SP> out;
                for (const RawSample& r : s) out.push_back({r.x, r.y, minR});
                return out;
            };
        canvas = std::make_unique<lesson::LessonCanvas>(
            state, "# Lesson", QString("Lesson"), [] {}, [] {}, o);
        canvas->resize(900, 1100);
        canvas->show();
        for (int i = 0; i < 6; ++i) QApplication::processEvents();
        // Two marks in each paragraph (every block but the headers and the lists), all different.
        for (int b = 1, m = 0; m < marks; ++b)
            if (b % 10 != 0 && b % 10 != 5)
                for (const char* phrase : {"heat", "internal energy"})
                    if (m++ < marks)
                        state.lessonMarks().toggleLessonMark(
                            {QStringLiteral("b%1").arg(b), TutorMarkKind::highlight, QString::fromLatin1(phrase)});
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        state.strokes().setBrush(state.strokes().brush().copyWith(BrushTool::pen));
    }
};

double p99(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void BM_LessonPenSampleToPixels(benchmark::State& state) {
    LessonPage page(300, 0);
    if (!page.ready) return state.SkipWithError("the native core is not built");
    QWidget* layer = page.canvas->inkLayer();
    page.canvas->repaint(); // the first full paint
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        if (i % 500 == 0) {
            if (i > 0) page.canvas->penUp();
            page.canvas->penDown(QPointF(60, 400));
        }
        QElapsedTimer t;
        t.start();
        const int k = i % 500;
        page.canvas->penMove(QPointF(60 + k * 1.4, 400 + std::sin(k * 0.2) * 30));
        // The window repaints the rectangle as the screen does: the text under the ink, then the ink.
        layer->repaint(page.canvas->lastDirtyRect());
        samples.push_back(double(t.nsecsElapsed()) / 1e6);
        state.SetIterationTime(samples.back() / 1e3); // the pen's lifts are the commit benchmark's
        ++i;
    }
    state.counters["p99_ms"] = p99(samples);
    state.counters["strokes"] = double(page.canvas->strokes().size());
}

void BM_LessonFiftyMarksRepainted(benchmark::State& state) {
    LessonPage page(0, 50);
    if (!page.ready) return state.SkipWithError("the native core is not built");
    QWidget* layer = page.canvas->inkLayer();
    QImage backing(layer->size(), QImage::Format_ARGB32_Premultiplied);
    // A change of the marks: the student marks a 51st phrase or takes the mark off again, the page
    // hears of the change and the whole ink layer is painted (every mark shows at once, as after a
    // scroll over them all). The marks' own write to the preference file is not timed.
    const reading::StudentMark another{QStringLiteral("b2"), TutorMarkKind::highlight, QStringLiteral("conserved")};
    for (auto _ : state) {
        page.state.lessonMarks().toggleLessonMark(another);
        QElapsedTimer t;
        t.start();
        page.state.notifyListeners();
        layer->render(&backing);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["marks"] = double(page.state.lessonMarks().lessonMarks().size());
}

// A stroke commit on the live page (the pen lifted: the stroke anchored to the text, the undo step,
// the ink of the open lesson saved), with 60 strokes on the page and 20 lessons' ink of 60 strokes
// each in the preference store, which rewrites its whole file on every write. The pen's samples
// before the lift are not timed.
void BM_CommitWithInkSave(benchmark::State& state) {
    LessonPage page(60, 0);
    if (!page.ready) return state.SkipWithError("the native core is not built");
    const auto inks = page.state.settings().loadLessonInk(7);
    for (qint64 lesson = 1; lesson <= 20; ++lesson)
        if (lesson != 7) page.state.settings().saveLessonInk(lesson, inks);
    int n = 0;
    for (auto _ : state) {
        const double x = 40 + (n % 6) * 110, y = 100 + (n / 6 % 40) * 24;
        page.canvas->penDown(QPointF(x, y));
        for (int k = 1; k < 40; ++k) page.canvas->penMove(QPointF(x + k * 2.0, y + 6 * std::sin(k / 3.0 + n)));
        QElapsedTimer t;
        t.start();
        page.canvas->penUp();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        ++n;
    }
    state.counters["strokes"] = double(page.canvas->strokes().size());
    state.counters["store_kB"] = double(QFileInfo(page.dir.filePath("p.json")).size()) / 1024;
}

} // namespace

BENCHMARK(BM_LessonPenSampleToPixels)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1500);
BENCHMARK(BM_LessonFiftyMarksRepainted)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LayOut200Blocks)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TickMovesTheHighlight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateAtOver2000Events)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFramePainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitWithInkSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
