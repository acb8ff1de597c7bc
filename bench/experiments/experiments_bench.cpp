// Frames of the gallery's experiments and the mesh renderer.
//
// BM_BundleFrame/<n>: one update, draw and status read of bundle n through the engine.
// BM_BareFrame/<n>: the same three calls made straight with callMethod on a VM of our own, the
// baseline the engine's overhead is measured against (the goal: at most 30 % more).
// BM_SkullPaint/0 (flat) has its baseline in BM_SkullPaintFlatFaceByFace: QPainter face by face.
#include "experiments/experiment_engine.h"
#include "experiments/experiments_page.h"
#include "experiments/mesh.h"
#include "experiments/soft_mesh_painter.h"
#pragma push_macro("slots")
#undef slots
#include "wren_host/drawing_host.h"
#include "wren_host/vm.h"
#pragma pop_macro("slots")

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtGui/QPainter>

using namespace quirn::experiments;

namespace {

// Reads bundles and a mesh from disk and times the work of showing them. Both frame benchmarks
// bring a simulation to the same point before timing: core, bundle, the controls' default
// settings, then 120 updates. Both skull benchmarks draw the same mesh at the same size, from the
// same starting pose and with the same turn per frame, so their times compare. A file that can't
// be opened reads as an empty array, which the frame benchmarks turn into a skipped run.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
// The span only points into b and owns nothing, so b must outlive it and stay unmodified.
std::span<const uint8_t> bytes(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}
// Read on the first call and kept until the program exits, so spans over it stay valid. A failed
// read is kept too, as an empty array.
const QByteArray& core() {
    static const QByteArray c = readFile(QStringLiteral(QUIRN_CORE_WBC));
    return c;
}
// n is used as an index without a check, so the gallery needs at least 25 entries for the ranges
// registered below.
QByteArray bundle(int n) {
    return readFile(experimentAssetFile(QString::fromUtf8(galleryEntries()[n].assetPath)));
}

void BM_BundleFrame(benchmark::State& state) {
    const QByteArray b = bundle(static_cast<int>(state.range(0)));
    if (b.isEmpty()) {
        state.SkipWithError("bundle missing");
        return;
    }
    WrenExperimentEngine e;
    e.load(bytes(core()), bytes(b));
    ExpSettings s;
    for (const auto& c : e.readControls()) s.set(c.key, c.defaultValue);
    // 120 steps of 1/60 s are two simulated seconds; BM_BareFrame runs the same number, so both
    // timed loops start at the same simulated time.
    for (int i = 0; i < 120; ++i) e.updateWith(s, 1.0 / 60); // past the start-up frames
    for (auto _ : state) {
        e.updateWith(s, 1.0 / 60);
        benchmark::DoNotOptimize(e.draw());
        benchmark::DoNotOptimize(e.readStatus());
    }
    state.SetLabel(galleryEntries()[state.range(0)].assetPath);
}

void BM_BareFrame(benchmark::State& state) {
    using namespace quirn::wren;
    const QByteArray b = bundle(static_cast<int>(state.range(0)));
    if (b.isEmpty()) {
        state.SkipWithError("bundle missing");
        return;
    }
    // Declared before the VM so that it is destroyed after it, since the VM's binder is made from
    // this host.
    DrawingHost host;
    Vm vm(
        filumForeignBinder(host), [](const std::string&, int, const std::string&) {}, [](const std::string&) {});
    initializeCore(vm, bytes(core()));
    loadBundle(vm, bytes(b));
    // The bundle must define sim in its main module: the lookup is dereferenced straight away.
    PinnedValue sim(vm, *findVariable(vm, "main", "sim"));
    // This engine only supplies the controls' defaults; the timed loop never touches it.
    WrenExperimentEngine probe;
    probe.load(bytes(core()), bytes(b));
    ExpSettings s;
    for (const auto& c : probe.readControls()) s.set(c.key, c.defaultValue);
    // Builds a new map on each call, so the timed loop pays for turning the settings into VM
    // values on every frame. Doubles become numbers, bools become booleans, and anything else is
    // taken as a string.
    auto settings = [&] {
        ObjMap* m = vm.newMap();
        for (const auto& [k, v] : s.entries()) {
            Value val = std::holds_alternative<double>(v) ? Value::number(std::get<double>(v))
                        : std::holds_alternative<bool>(v) ? Value::boolean(std::get<bool>(v))
                                                          : vm.stringValue(std::get<std::string>(v));
            m->set(vm.stringValue(k), val);
        }
        return Value::object(m);
    };
    for (int i = 0; i < 120; ++i) {
        const Value args[] = {Value::number(1.0 / 60), settings()};
        callMethod(vm, sim.value(), "update(_,_)", args);
    }
    for (auto _ : state) {
        const Value args[] = {Value::number(1.0 / 60), settings()};
        callMethod(vm, sim.value(), "update(_,_)", args);
        // No engine stands in between here, so the loop clears the host itself before each draw.
        host.clearFrame();
        callMethod(vm, sim.value(), "draw()", {});
        benchmark::DoNotOptimize(callMethod(vm, sim.value(), "status", {}));
    }
}

// A new engine on each pass makes the time cover its construction, loading, reading the controls,
// a first draw with no update before it, and its destruction. The bundle's file is read outside
// the loop.
void BM_CardFirstLoad(benchmark::State& state) {
    const QByteArray b = bundle(1); // the pendulum
    for (auto _ : state) {
        WrenExperimentEngine e;
        e.load(bytes(core()), bytes(b));
        benchmark::DoNotOptimize(e.readControls());
        benchmark::DoNotOptimize(e.draw());
    }
}

void BM_SkullPaint(benchmark::State& state) {
    // The statics are shared by the flat and matcap runs and by repeated calls of this function,
    // so the file is parsed and the matcap built once.
    static const QByteArray obj = readFile(experimentAssetFile(QStringLiteral("assets/experiments/skull.obj")));
    static const auto mesh = std::make_shared<const Mesh>(Mesh::fromObj(std::string_view(obj.constData(), obj.size())));
    static const auto matcap = std::make_shared<const QImage>(buildMatcap(QColor(0xFFEDE6D3)));
    SoftMeshPainter p;
    p.mesh = mesh;
    p.yaw = 0.6;
    p.pitch = 0.25;
    p.base = QColor(0xFFEDE6D3);
    p.line = QColor(0xFF21314B);
    p.shade = state.range(0) == 0 ? MeshShade::flat : MeshShade::matcap;
    p.matcap = matcap;
    p.hiddenWinding = closedSurfaceWinding(*mesh); // as the view works it out once at load
    QImage target(400, 360, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        p.paint(painter, QSizeF(400, 360));
        // Turning a little after each frame gives the next one a different view to project.
        p.yaw += 0.01;
    }
    state.SetLabel(state.range(0) == 0 ? "flat" : "matcap");
}

// The flat shade's baseline: the same faces one QPainter call each (filled antialiased, outlined
// by a cosmetic half-pixel pen, the faces turned away filled plainly underneath), as the shade
// drew them before it rasterised on its own.
void BM_SkullPaintFlatFaceByFace(benchmark::State& state) {
    static const QByteArray obj = readFile(experimentAssetFile(QStringLiteral("assets/experiments/skull.obj")));
    static const auto mesh = std::make_shared<const Mesh>(Mesh::fromObj(std::string_view(obj.constData(), obj.size())));
    const int winding = closedSurfaceWinding(*mesh);
    QColor edge(0xFF21314B);
    edge.setAlphaF(0.25);
    QPen pen(edge, 0.5);
    pen.setCosmetic(true);
    QImage target(400, 360, QImage::Format_ARGB32_Premultiplied);
    double yaw = 0.6;
    for (auto _ : state) {
        QPainter p(&target);
        // Pitch 0.25 and starting yaw 0.6 match the pose in BM_SkullPaint. Projection stays inside
        // the loop because the yaw changes.
        const auto tris = projectMesh(*mesh, QColor(0xFFEDE6D3), {}, QSizeF(400, 360), 0.25, yaw, 1, winding);
        p.setPen(Qt::NoPen);
        // The hidden faces go first so that the visible ones, drawn in the second pass, paint over
        // them.
        for (const ProjTri& t : tris) {
            if (!t.hidden) continue;
            const QPointF pts[3] = {t.a, t.b, t.c};
            p.setBrush(t.color);
            p.drawConvexPolygon(pts, 3);
        }
        // Set only after the first pass; the painter is new on each frame, so the hidden faces are
        // always filled without it.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        for (const ProjTri& t : tris) {
            if (t.hidden) continue;
            const QPointF pts[3] = {t.a, t.b, t.c};
            p.setBrush(t.color);
            p.drawPolygon(pts, 3);
        }
        yaw += 0.01;
    }
}

} // namespace

BENCHMARK(BM_SkullPaintFlatFaceByFace)->Unit(benchmark::kMillisecond);
// Both ends count, so this makes 25 runs, and the same range below gives each its bare
// counterpart.
BENCHMARK(BM_BundleFrame)->DenseRange(0, 24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFrame)->DenseRange(0, 24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardFirstLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkullPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
