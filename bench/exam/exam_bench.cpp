// The exam's frame work. Pen to pixels on a question: one pen sample of a 500-sample stroke (each
// sample smooths the whole stroke again) and the repaint it asks of the ink layer; goal
// p99 under 4 ms and within 1.5 times the canvas page's BM_PenSampleToPixels, which this program
// runs beside it (its source is linked in). The answers and annotations of a 90-question paper
// with 300 annotations, built on every choice: goal under 3 ms (beside it, the same written out whole,
// as it was before the exam kept each question's text). The next question shown, its first
// anchor refresh included: goal under 16 ms. Run with QT_QPA_PLATFORM=offscreen and
//   --benchmark_filter='BM_PenSampleToPixels|BM_Question|BM_Attempt|BM_NextQuestion'
#include "bench_core.h"
#include "bridge/native_core.h"
#include "cadra/cadra_client.h"
#include "desk/exam/question_annot.h"
#include "desk/exam/question_ink_layer.h"
#include "desk/exam/question_slip.h"
#include "ink/native_ink_store.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtGui/QRegion>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace quirn {
namespace {

// The native core's smoothing when the built library is at hand (QUIRN_BUILD_DIR), as the canvas
// page's benchmark uses it; else a plain copy of the samples.
StrokeSmoother examSmoother() {
    if (bench::nativeCoreLoaded()) return nativeStrokeSmoother();
    return [](std::span<const RawSample> s, double minR, double) {
        std::vector<SP> out;
        for (const RawSample& r : s) out.push_back({r.x, r.y, minR});
        return out;
    };
}

CadraQuestion question(qint64 id) {
    CadraQuestion q;
    q.id = id;
    q.subject = QStringLiteral("Physics");
    q.topic = QStringLiteral("Kinematics");
    q.marks = 4;
    q.questionText = QStringLiteral("A ball is dropped from rest at the top of a tower %1 m high. Taking g as 10 m/s², "
                                    "how long does it take to reach the ground, and how fast is it moving then?")
                         .arg(20 + id);
    for (int i = 0; i < 4; ++i)
        q.options.push_back({QString(QChar('A' + i)), QStringLiteral("%1 s").arg(i + 1), i == 1});
    return q;
}

// A question slip in a scroll view with its ink layer over it, as the exam shows it.
struct QuestionView {
    QScrollArea scroll;
    BlockKeys keys;
    QuestionInkLayer* layer = nullptr;
    AnnotList annots;
    explicit QuestionView(qint64 id) {
        scroll.resize(820, 760);
        scroll.setWidgetResizable(true);
        show(id);
        layer = new QuestionInkLayer(scroll.viewport());
        layer->setGeometry(scroll.viewport()->rect());
        layer->setSmoother(examSmoother());
        settle();
        scroll.show();
        QApplication::processEvents();
    }
    void show(qint64 id) {
        keys.clear();
        QuestionSlip::Params p;
        p.question = questionVM(question(id), int(id));
        p.questionId = id;
        p.blockKeys = &keys;
        auto* host = new QWidget;
        auto* v = new QVBoxLayout(host);
        v->addWidget(new QuestionSlip(MockPalette::lightBase(), p));
        v->addStretch(1);
        scroll.setWidget(host);
    }
    void settle() {
        QuestionInkLayer::Settings s;
        s.annots = annots;
        s.blockKeys = &keys;
        s.enabled = true;
        s.brush = BrushConfig{BrushTool::pen, BrushSize::medium, kDefaultInkColor};
        s.scroll = &scroll;
        s.onStroke = [this](AnnotPtr a) { annots.push_back(std::move(a)); };
        layer->setSettings(std::move(s));
    }
};

double p99(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void BM_QuestionPenSampleToPixels(benchmark::State& state) {
    QuestionView view(101);
    QImage backing(view.layer->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        if (i % 500 == 0) {
            if (i > 0) view.layer->pointerUp(0);
            view.annots.clear();
            view.settle();
            view.layer->pointerDown(0, QPointF(40, 400), true);
        }
        QElapsedTimer t;
        t.start();
        const int k = i % 500;
        view.layer->pointerMove(0, QPointF(40 + k * 1.4, 400 + std::sin(k * 0.2) * 30));
        // The repaint the sample asks for, as the canvas page's baseline does it.
        const QRect dirty = view.layer->lastDirtyRect();
        view.layer->render(&backing, dirty.topLeft(), QRegion(dirty));
        samples.push_back(double(t.nsecsElapsed()) / 1e6);
        ++i;
    }
    state.counters["p99_ms"] = p99(samples);
}

// A 90-question paper with 300 annotations of 40 points each.
struct InkedPaper {
    AttemptInk ink;
    std::vector<qint64> ids;
    InkedPaper() {
        for (int q = 0; q < 90; ++q) ids.push_back(1000 + q);
        for (int a = 0; a < 300; ++a) {
            std::vector<SP> pts;
            for (int k = 0; k < 40; ++k) pts.push_back({100.0 + k * 3, 200.0 + std::sin(k) * 4, 1.4});
            auto stroke = CommittedStroke::make(std::move(pts), kDefaultInkColor, BrushTool::pen, 1);
            ink.underlines[ids[std::size_t(a % 90)]].push_back(
                a % 2 ? QuestionAnnot::make(stroke, QStringLiteral("q1/prompt"), 2, 9, InkRect{10, 20, 90, 40})
                      : QuestionAnnot::make(stroke));
        }
    }
    QuestionInkText textOf(qint64 id) const {
        static const std::vector<StrokePtr> noRough;
        static const std::vector<reading::StudentMark> noMarks;
        auto it = ink.underlines.find(id);
        return questionInkText(it == ink.underlines.end() ? AnnotList{} : it->second, noRough, noMarks);
    }
};

// What a choice costs: the whole paper's answers and annotations, and the save's body made of
// them. `forgetAll` writes every question's ink out afresh (as each choice used to); otherwise one
// question's ink changed since the last save (a stroke, then a choice), the worst a choice meets.
void attemptBodies(benchmark::State& state, bool forgetAll) {
    const InkedPaper paper;
    AttemptAnnotationsCache cache;
    CadraAnswers answers;
    std::vector<double> samples;
    std::size_t turn = 0, bodyBytes = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (forgetAll)
            cache.forgetAll();
        else
            cache.forget(paper.ids[turn++ % paper.ids.size()]);
        answers.clear();
        for (qint64 id : paper.ids) answers.emplace_back(id, id % 4);
        const CadraJsonText annotations = cache.annotations(paper.ids, [&](qint64 id) { return paper.textOf(id); });
        const CadraJsonText body = CadraClient::attemptBody(answers, annotations);
        benchmark::DoNotOptimize(body.bytes().constData());
        samples.push_back(double(t.nsecsElapsed()) / 1e6);
        bodyBytes = std::size_t(body.size());
    }
    state.counters["p99_ms"] = p99(samples);
    state.counters["body_kB"] = double(bodyBytes) / 1024;
}

void BM_AttemptAnnotationsOf90Questions(benchmark::State& state) {
    attemptBodies(state, false);
}

void BM_AttemptAnnotationsWrittenWhole(benchmark::State& state) {
    attemptBodies(state, true);
}

void BM_NextQuestionShown(benchmark::State& state) {
    QuestionView view(101);
    QImage backing(view.scroll.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    qint64 id = 101;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        view.show(++id);
        view.annots = {
            QuestionAnnot::make(CommittedStroke::make({{10, 10, 1}, {90, 10, 1}}, kDefaultInkColor, BrushTool::pen, 1),
                                promptBlockId(id), 0, 6, InkRect{10, 20, 90, 40})};
        view.settle();
        QApplication::sendPostedEvents();
        view.scroll.widget()->adjustSize();
        view.layer->refreshAnchors();
        view.scroll.render(&backing);
        samples.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["p99_ms"] = p99(samples);
}

BENCHMARK(BM_QuestionPenSampleToPixels)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_AttemptAnnotationsOf90Questions)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_AttemptAnnotationsWrittenWhole)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_NextQuestionShown)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
} // namespace quirn
