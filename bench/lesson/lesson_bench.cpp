// The lesson's hot paths: a 200-block lesson laid out at 760 px (goal under 50 ms), a narration
// tick that moves the highlight (rebuilding the document view, goal under 4 ms per block
// document of 40 blocks), the timeline fold over 2,000 events (goal under 0.1 ms), and a stroke
// commit's ink save with 20 lessons' ink in the preference store, which rewrites its whole file
// on every write (goal under 10 ms), and a lesson board frame rendered and painted (goal under 8 ms).
#include "desk/lesson/lesson_board.h"
#include "desk/lesson/lesson_cue.h"
#include "desk/reading/editor_js_view.h"
#include "ink/anchored_ink.h"
#include "platform/preferences.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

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

void BM_LayOut200Blocks(benchmark::State& state) {
    const CadraJson doc = lessonOf(200);
    for (auto _ : state) {
        reading::EditorJsInputs in;
        in.document = doc;
        in.splitSections = true;
        reading::EditorJsView view(std::move(in));
        view.resize(760, 100);
        benchmark::DoNotOptimize(view.heightForWidth(760));
        view.adjustSize();
        view.resize(760, view.sizeHint().height());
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

void BM_CommitWithInkSave(benchmark::State& state) {
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("p.json"), "quirn_test.");
    const auto strokeOf = [](int n) {
        std::vector<SP> pts;
        for (int k = 0; k < 40; ++k) pts.push_back({100.0 + k * 3, 200 + 5 * std::sin(k / 4.0 + n), 1.6});
        AnchoredInk ink;
        ink.stroke = CommittedStroke::make(std::move(pts), 0xFF0D0D0D, BrushTool::pen, 1);
        ink.blockId = "b" + std::to_string(n % 30);
        ink.charStart = 3;
        ink.charEnd = 9;
        ink.span = InkRect{100, 190, 220, 212};
        return ink;
    };
    // Twenty lessons of 60 strokes each already in the store.
    for (int lesson = 0; lesson < 20; ++lesson) {
        std::vector<AnchoredInk> inks;
        for (int n = 0; n < 60; ++n) inks.push_back(strokeOf(n));
        store.setString(QString("lesson_ann_%1").arg(lesson), QString::fromStdString(anchoredInkListToJson(inks)));
    }
    std::vector<AnchoredInk> open;
    for (int n = 0; n < 60; ++n) open.push_back(strokeOf(n));
    for (auto _ : state) {
        open.push_back(strokeOf(int(open.size())));
        store.setString("lesson_ann_3", QString::fromStdString(anchoredInkListToJson(open)));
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

} // namespace

BENCHMARK(BM_LayOut200Blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickMovesTheHighlight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateAtOver2000Events)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFramePainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitWithInkSave)->Unit(benchmark::kMillisecond)->Iterations(60);
