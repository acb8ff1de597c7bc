// The labs' hot paths. Goals: validating a 500-command frame with 100 text boxes under 2 ms (run
// after every scrub step); exporting one recording (load, final frame, validation, 1536 x 1152
// PNG, two files) under 300 ms; powerLawTiming of 2,000 points under 40 us, with uniformTiming of
// the same stroke as the baseline it is compared with; one frame of the handwriting lab's replay
// (three capture panes and the two sentence boards) under 4 ms.
#include "lab/handwriting_painters.h"
#include "lab/lab_controller.h"
#include "lab/stroke_kinematics.h"
#include "lab/whiteboard_validator.h"
#include "whiteboard/wbc_engine.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

using namespace quirn::lab;
using namespace quirn::whiteboard;

namespace {

// Builds 500 commands: 100 labels in five columns and twenty rows, then 200 lines and 200 curves
// taking turns. The counts matter, since the time goal is stated for this size of frame.
DrawCmds busyFrame() {
    DrawCmds frame;
    for (int i = 0; i < 100; ++i) {
        DrawCmd_NativeText t;
        // Column from the remainder, row from the quotient: label 0 sits at (20, 20) and label 99
        // at (20 + 4 * 200, 20 + 19 * 36) = (820, 704).
        t.x = 20 + (i % 5) * 200;
        t.y = 20 + (i / 5) * 36;
        t.text = "Label " + std::to_string(i) + " of the diagram";
        t.color = "#1f4e8c";
        t.size = 18;
        t.weight = 400;
        frame.push_back(t);
    }
    for (int i = 0; i < 400; ++i) {
        // Odd i gives a line and even i a curve, so the two kinds alternate through the list.
        // Between them they carry both colour notations, rgba() and hex.
        if (i % 2) {
            DrawCmd_Line l;
            l.x1 = i, l.y1 = 10, l.x2 = i + 40, l.y2 = 700, l.color = "rgba(20, 30, 40, 0.8)", l.sw = 2;
            frame.push_back(l);
        } else {
            DrawCmd_CubicBezier c;
            c.x0 = i, c.y0 = 300, c.x1 = i + 10, c.y1 = 200, c.x2 = i + 20, c.y2 = 400, c.x3 = i + 30, c.y3 = 300;
            c.color = "#202020";
            frame.push_back(c);
        }
    }
    return frame;
}

void BM_ValidateBusyFrame(benchmark::State& state) {
    const DrawCmds frame = busyFrame();
    for (auto _ : state) benchmark::DoNotOptimize(kWhiteboardValidator.validate(frame));
    state.counters["commands"] = double(frame.size());
}
BENCHMARK(BM_ValidateBusyFrame)->Unit(benchmark::kMillisecond);

// Runs a task to its end from ordinary code by spinning a local event loop. The optional holds the
// result, so T needs no default constructor. The inner coroutine works on these locals by
// reference, so this function must not return before the value is there.
template <typename T> T wait(QCoro::Task<T>&& task) {
    QEventLoop loop;
    std::optional<T> value;
    auto runner = [&]() -> QCoro::Task<> {
        value.emplace(co_await task);
        loop.quit();
    };
    auto running = runner();
    // A task that completes at once has already set the value and called quit(), which does
    // nothing on a loop not yet running. Entering exec() after that would wait for a quit that
    // never comes.
    if (!value) loop.exec();
    return std::move(*value);
}

// The sample chunks are read and the controller is built before the loop, so neither is timed.
// Each iteration exports the same recording into the same folder.
void BM_ExportRecording(benchmark::State& state) {
    LessonRecording rec;
    rec.id = "lesson_1700000000009";
    rec.topic = "Newton's second law";
    for (int i = 1; i <= 3; ++i) {
        QFile f(QStringLiteral(QUIRN_WBC_SAMPLES "/lesson_step%1.wbk").arg(i));
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("sample chunks missing");
            return;
        }
        rec.steps.push_back({i, 3, "s", "v", 1000, f.readAll()});
    }
    QTemporaryDir out;
    LabController controller;
    for (auto _ : state) {
        const LabRunResult result = wait(controller.runAndExport(rec, out.path()));
        if (!result.picturePath) state.SkipWithError("no picture written");
    }
}
BENCHMARK(BM_ExportRecording)->Unit(benchmark::kMillisecond);

// Radius grows by 0.2 and angle by 0.05 rad per point, so the bend keeps easing outwards. With
// 2,000 points that is about 16 turns, the radius going from 10 to about 410, which gives the
// power law a wide range of curvatures.
Stroke spiral(int n) {
    Stroke s;
    for (int i = 0; i < n; ++i) {
        const double a = i * 0.05;
        s.push_back({std::cos(a) * (10 + i * 0.2), std::sin(a) * (10 + i * 0.2)});
    }
    return s;
}

void BM_PowerLawTiming2000(benchmark::State& state) {
    const Stroke s = spiral(2000);
    for (auto _ : state) benchmark::DoNotOptimize(powerLawTiming(s, 1500));
}
BENCHMARK(BM_PowerLawTiming2000)->Unit(benchmark::kMicrosecond);

// The power-law timing as it was first written (curvatures, speeds and stamps as three lists, the
// speed by std::cbrt): the baseline the one-pass form is measured against.
Timing powerLawTimingThreeLists(const Stroke& stroke, double totalMs) {
    const size_t n = stroke.size();
    Timing t(n, 0.0);
    // Fewer than two points have no segment to time, so the stamps stay zero. This also keeps n -
    // 1 below from wrapping when n is 0.
    if (n < 2) return t;
    const std::vector<double> k = curvatures(stroke);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        // An almost straight point gets a huge radius instead of a division by zero. The 0.02 term
        // then levels the speed off: radius 10 gives cbrt(8.33), about 2.03, radius 50 gives
        // cbrt(25), about 2.92, and a straight line nears cbrt(50), about 3.68.
        const double r = k[i] > 1e-9 ? 1.0 / k[i] : 1e9;
        v[i] = std::cbrt(r / (1 + 0.02 * r));
    }
    for (size_t i = 1; i < n; ++i) {
        const double m = (v[i - 1] + v[i]) / 2;
        const double dx = stroke[i].x - stroke[i - 1].x, dy = stroke[i].y - stroke[i - 1].y;
        // Segment time is its length over the mean speed of its two ends, added to the previous
        // stamp. These are relative times, scaled only in the last loop.
        t[i] = t[i - 1] + (m > 1e-9 ? std::sqrt(dx * dx + dy * dy) / m : 0.0);
    }
    const double d = t[n - 1];
    for (size_t i = 0; i < n; ++i) {
        const double u = std::clamp(t[i] / d, 0.0, 1.0);
        // Fifth-degree easing that keeps 0 and 1 fixed and is flat at both, so stamps crowd
        // together near the ends. With totalMs 1500, u = 0.25 gives about 155 ms and u = 0.5 gives
        // 750 ms. Each pass reads only its own entry, so overwriting t in place works.
        t[i] = u * u * u * (10 - 15 * u + 6 * u * u) * totalMs;
    }
    return t;
}

void BM_PowerLawTiming2000ThreeListsBaseline(benchmark::State& state) {
    const Stroke s = spiral(2000);
    for (auto _ : state) benchmark::DoNotOptimize(powerLawTimingThreeLists(s, 1500));
}
BENCHMARK(BM_PowerLawTiming2000ThreeListsBaseline)->Unit(benchmark::kMicrosecond);

// Uses the same spiral and total time as the power-law runs; change them together or the figures
// no longer compare.
void BM_UniformTiming2000Baseline(benchmark::State& state) {
    const Stroke s = spiral(2000);
    for (auto _ : state) benchmark::DoNotOptimize(uniformTiming(s, 1500));
}
BENCHMARK(BM_UniformTiming2000Baseline)->Unit(benchmark::kMicrosecond);

// Three captured strokes of 60 points each, written unevenly like a hand.
std::vector<LabStroke> capturedStrokes() {
    std::vector<LabStroke> out;
    for (int k = 0; k < 3; ++k) {
        LabStroke s;
        double t = 0;
        for (int i = 0; i < 60; ++i) {
            const double a = i * 0.1;
            s.points.push_back({40 + k * 120 + 30 * std::sin(a), 60 + 40 * std::cos(a * 0.7) + i});
            // The stamp is stored before t advances, so each stroke starts at 0 on its own clock.
            // The gaps swing between about 1 and 7.
            s.times.push_back(t);
            t += 4 + 3 * std::sin(a);
        }
        out.push_back(std::move(s));
    }
    return out;
}

void BM_HandwritingReplayFrame(benchmark::State& state) {
    QFile f(QStringLiteral(QUIRN_WBC_SAMPLES "/sentence.wbk"));
    QFile core(QStringLiteral(QUIRN_WBC_SAMPLES "/../core.wbc")),
        runtime(QStringLiteral(QUIRN_WBC_SAMPLES "/../runtime.wbc"));
    if (!f.open(QIODevice::ReadOnly) || !core.open(QIODevice::ReadOnly) || !runtime.open(QIODevice::ReadOnly)) {
        state.SkipWithError("sample chunks missing");
        return;
    }
    const QByteArray chunk = f.readAll(), coreBytes = core.readAll(), runtimeBytes = runtime.readAll();
    // The span only points into the byte array, so it must be given the named arrays above, which
    // live to the end of the benchmark, and not a temporary.
    const auto bytes = [](const QByteArray& b) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
    };
    WbcEngine engine;
    engine.load(bytes(coreBytes), bytes(runtimeBytes));
    engine.loadChunkBytes(bytes(chunk));
    // The pen strokes are taken from one engine frame before the loop; the timed part is replay
    // alone, without the engine.
    const std::vector<Stroke> pen = extractPenStrokes(engine.frame(3'600'000));
    const Timeline captured = captureTimeline(capturedStrokes());
    QImage pane(236, 236, QImage::Format_ARGB32_Premultiplied), board(732, 166, QImage::Format_ARGB32_Premultiplied);
    const double capturedMs = replayDurationMs(captured);
    for (auto _ : state) {
        // One tick halfway through: the page recomputes every timing on every frame.
        for (TimingModel m : {TimingModel::human, TimingModel::uniform, TimingModel::power}) {
            // The painter ends with each pass, before the next one opens on the same image: a
            // paint device takes one active painter at a time.
            QPainter p(&pane);
            paintReplay(p, pane.size(), captured, m, capturedMs / 2, Qt::white, Qt::black);
        }
        // Rebuilt in every iteration and so part of the measured time, unlike the captured
        // timeline, which is made once above.
        const Timeline sentence = filumTimeline(pen, capturedMs);
        for (TimingModel m : {TimingModel::uniform, TimingModel::power}) {
            QPainter p(&board);
            paintReplay(p, board.size(), sentence, m, capturedMs / 2, Qt::white, Qt::black);
        }
    }
    // Shows how much ink the boards had to replay; a count of zero would make the time
    // meaningless.
    state.counters["sentenceStrokes"] = double(pen.size());
}
BENCHMARK(BM_HandwritingReplayFrame)->Unit(benchmark::kMillisecond);

} // namespace
