// The mechanism simulator's hot paths, on the turning dial (34 parts, about 3,000 triangles).
// Goals: one step of a 1/60 s frame under 10 us and of a stalled frame (8 sub-steps) under 40 us;
// one isometric frame at 600 x 380 (orbitCamera, renderMachine, FilumPainter onto an image) under
// 2 ms, each from a camera of its own along a drag, run beside the same frames painted face by
// face, and renderMachine alone under 0.8 ms (the painting alone is reported beside them); the
// well hoist's audit under 5 ms; tracePath of the spot fixture under 1 ms at 180 samples and 10 ms
// at 2,000. The growth runs on synthetic machines
// of 8 to 512 boxes report step, render and audit; the render's "us_per_part" counter at 512 should
// be at most twice that at 32.
#include "machines/builtin_machines.h"
#include "machines/iso_renderer.h"
#include "machines/machine_audit.h"
#include "machines/machine_solver.h"
#include "machines/machine_trace.h"
#include "spot_fixture.h"
#include "whiteboard/filum_painter.h"

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace quirn::machines;

namespace {

const MachineSpec& dial() {
    static const MachineSpec s = machineFromSpec(turningDial());
    return s;
}

// A grid of n boxes on a plate, each on a free hinge with a spring, so every joint integrates.
MachineSpec boxes(int n) {
    PlainValue d = PlainValue::parse(R"({"parts": [], "joints": []})");
    const int side = static_cast<int>(std::ceil(std::sqrt(n)));
    for (int i = 0; i < n; ++i) {
        const std::string name = "b" + std::to_string(i);
        d["parts"].push_back({{"name", name},
                              {"kind", "box"},
                              {"w", 6},
                              {"h", 6},
                              {"d", 6},
                              {"x", (i % side) * 10.0},
                              {"y", 3},
                              {"z", (i / side) * 10.0}});
        d["joints"].push_back({{"part", name},
                               {"kind", "hinge"},
                               {"axis", {0, 1, 0}},
                               {"start", 0.1 * i},
                               {"stiffness", 2},
                               {"mass", 1}});
    }
    return machineFromSpec(d);
}

void stepFrame(benchmark::State& state, double dt) {
    const Machine& m = dial().machine;
    MachineState s = m.initialState();
    s.positions.set("knob", 1);
    s.positions.set("pawl", 0.2);
    for (auto _ : state) {
        StepResult r = step(m, s, dt);
        benchmark::DoNotOptimize(r);
    }
}

void BM_StepFrame(benchmark::State& state) {
    stepFrame(state, 1.0 / 60);
}
BENCHMARK(BM_StepFrame)->Unit(benchmark::kMicrosecond);

void BM_StepStalledFrame(benchmark::State& state) {
    stepFrame(state, 0.1);
}
BENCHMARK(BM_StepStalledFrame)->Unit(benchmark::kMicrosecond);

// The camera of frame i of a slow drag across the standard view, back and forth: every frame is
// drawn from a camera of its own, as while the student orbits the machine, so nothing a frame
// made can stand in for the next.
double dragYaw(int64_t frame) {
    const int64_t step = frame % 32;
    return IsoCamera::kStandardYaw + 0.01 * static_cast<double>(step < 16 ? step - 8 : 24 - step);
}

void BM_RenderMachine(benchmark::State& state) {
    const Machine& m = dial().machine;
    const std::vector<Part> posed = poseMachine(m, m.initialState());
    std::vector<RenderOptions> views(32);
    for (int i = 0; i < 32; ++i)
        views[static_cast<size_t>(i)].camera =
            orbitCamera(posed, {}, dragYaw(i), IsoCamera::kStandardPitch, 380, 600, 1);
    int64_t frame = 0;
    for (auto _ : state) {
        auto out = renderMachine(posed, views[static_cast<size_t>(frame++ % 32)]);
        benchmark::DoNotOptimize(out);
    }
    // Counted on the standard view.
    size_t cmds = 0, runs = 0;
    RenderOptions o;
    o.camera = orbitCamera(posed, {}, IsoCamera::kStandardYaw, IsoCamera::kStandardPitch, 380, 600, 1);
    {
        const auto out = renderMachine(posed, o);
        cmds = out.size();
        const std::string* last = nullptr;
        for (const auto& c : out)
            if (const auto* poly = std::get_if<quirn::whiteboard::DrawCmd_Polygon>(&c)) {
                if (!last || *last != poly->color) ++runs;
                last = &poly->color;
            }
    }
    state.counters["commands"] = static_cast<double>(cmds);
    state.counters["colour_runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_RenderMachine)->Unit(benchmark::kMillisecond);

// Paints a frame's commands onto the 600 x 380 image as the machine view does.
void paintFrame(QImage& image, quirn::whiteboard::DrawCmdList commands, bool seamless) {
    quirn::whiteboard::FilumPainter painter;
    painter.commands = std::move(commands);
    painter.boardWidth = 600;
    painter.boardHeight = 380;
    painter.seamlessFaces = seamless;
    image.fill(0xFF1B2536);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    painter.paint(p, QSizeF(600, 380));
}

// One frame as the view paints it while the student orbits the machine: faces composed as one
// surface (no seams between the depth slabs). The face-by-face run beside it paints the same
// commands one QPainter fill each, as the painter does for a board, for a ratio.
void isoFrame(benchmark::State& state, bool seamless) {
    const Machine& m = dial().machine;
    QImage image(600, 380, QImage::Format_ARGB32_Premultiplied);
    int64_t frame = 0;
    for (auto _ : state) {
        const std::vector<Part> posed = poseMachine(m, m.initialState());
        RenderOptions o;
        o.camera = orbitCamera(posed, {}, dragYaw(frame++), IsoCamera::kStandardPitch, 380, 600, 1);
        paintFrame(image, quirn::whiteboard::makeReusableDrawCmdList(renderMachine(posed, o)), seamless);
    }
}

// The painting of a frame alone: the commands of 32 cameras along the drag, rendered before
// timing, painted in turn as the view paints them. What a frame costs beyond renderMachine.
void BM_PaintMachineFrame(benchmark::State& state) {
    const Machine& m = dial().machine;
    const std::vector<Part> posed = poseMachine(m, m.initialState());
    std::vector<quirn::whiteboard::DrawCmdList> frames;
    for (int i = 0; i < 32; ++i) {
        RenderOptions o;
        o.camera = orbitCamera(posed, {}, dragYaw(i), IsoCamera::kStandardPitch, 380, 600, 1);
        frames.push_back(quirn::whiteboard::makeDrawCmdList(renderMachine(posed, o)));
    }
    QImage image(600, 380, QImage::Format_ARGB32_Premultiplied);
    int64_t frame = 0;
    for (auto _ : state) {
        paintFrame(image, frames[static_cast<size_t>(frame++ % 32)], true);
    }
}
BENCHMARK(BM_PaintMachineFrame)->Unit(benchmark::kMillisecond);

void BM_IsoFrame(benchmark::State& state) {
    isoFrame(state, true);
}
BENCHMARK(BM_IsoFrame)->Unit(benchmark::kMillisecond);

void BM_IsoFrameFaceByFace(benchmark::State& state) {
    isoFrame(state, false);
}
BENCHMARK(BM_IsoFrameFaceByFace)->Unit(benchmark::kMillisecond);

void BM_WellHoistAudit(benchmark::State& state) {
    const MachineSpec s = machineFromSpec(wellHoist());
    for (auto _ : state) {
        MachineAudit a = auditMachine(s.machine.parts, s.allowOverlap, 0.0);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_WellHoistAudit)->Unit(benchmark::kMillisecond);

void BM_TracePath(benchmark::State& state) {
    const MachineSpec s = machineFromSpec(test::spotDeclaration(static_cast<int>(state.range(0))));
    const IsoCamera cam{IsoCamera::kStandardYaw, IsoCamera::kStandardPitch, 2, 300, 190};
    for (auto _ : state) {
        auto path = tracePath(s.machine, *s.trace, cam);
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_TracePath)->Arg(180)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GrowthStep(benchmark::State& state) {
    const MachineSpec s = boxes(static_cast<int>(state.range(0)));
    const MachineState start = s.machine.initialState();
    for (auto _ : state) {
        StepResult r = step(s.machine, start, 1.0 / 60);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_GrowthStep)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_GrowthRender(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const MachineSpec s = boxes(n);
    const std::vector<Part> posed = poseMachine(s.machine, s.machine.initialState());
    RenderOptions o;
    o.camera = orbitCamera(posed, {}, IsoCamera::kStandardYaw, IsoCamera::kStandardPitch, 380, 600, 1);
    for (auto _ : state) {
        auto out = renderMachine(posed, o);
        benchmark::DoNotOptimize(out);
    }
    state.counters["us_per_part"] = benchmark::Counter(
        static_cast<double>(n) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrowthRender)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_GrowthAudit(benchmark::State& state) {
    const MachineSpec s = boxes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MachineAudit a = auditMachine(s.machine.parts, s.allowOverlap, 0.0);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_GrowthAudit)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
