/*
 * Drives the script VM for the board and turns what a scene draws into `DrawCmd` values. `load`
 * builds the VM, `loadChunkBytes` runs a step in it and asks the script for the new scene length,
 * and `frame` turns a board time into a progress, calls the script and adapts the commands left in
 * the drawing host. A load must come before the first chunk, and a step's shaping before the
 * script asks for it. The methods share `halted_`, which stops further script calls once a scene
 * has run away or faulted, and `sceneSeconds_`, the cached length that frames are measured
 * against.
 */
#include "whiteboard/wbc_engine.h"

#include "platform/on_pool.h"
#include "whiteboard/board_text.h"
// The runtime's headers name a member `slots`, which Qt's keyword macro would rewrite.
#pragma push_macro("slots")
#undef slots
#include "wren_host/drawing_host.h"
#include "wren_host/vm.h"
#pragma pop_macro("slots")

#include <nlohmann/json.hpp>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <charconv>
#include <cmath>

namespace quirn::whiteboard {

namespace {

using Json = nlohmann::json;

std::string shortestDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, end);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// A scene draws thousands of commands in a handful of colours: the last colour's text is kept.
std::string rgba(const wren::Color& c) {
    // The negative channels match no ordinary colour, so the first call fills the text. Being per
    // thread, the pair needs no lock.
    thread_local wren::Color lastColor{-1, -1, -1, 0};
    thread_local std::string lastText;
    if (!(c == lastColor)) {
        lastColor = c;
        lastText = rgbaText(c.r, c.g, c.b, c.alpha);
    }
    return lastText;
}

bool finite(std::initializer_list<double> values) {
    for (double d : values)
        if (!std::isfinite(d)) return false;
    return true;
}

// Reads the two JSON texts of a gradient path into one command. A fault in either drops the whole
// path, so a half-read outline is never drawn.
std::optional<DrawCmd> adaptGradientPath(const wren::GradientPathCommand& c) {
    try {
        const Json segments = Json::parse(c.segmentsJson);
        const Json gradient = Json::parse(c.gradientJson);
        if (!segments.is_array() || !gradient.is_object()) return std::nullopt;
        DrawCmd_GradientPath g;
        for (const auto& e : segments) {
            if (!e.is_object()) return std::nullopt;
            // "type" wins over "segment_type" when both are there. A segment with neither is
            // skipped and the rest of the path kept, whereas an entry that is no object drops the
            // path.
            const auto kind = e.contains("type") ? e.find("type") : e.find("segment_type");
            if (kind == e.end()) continue;
            PathSeg seg{kind->get<std::string>(), {}};
            // The points are one flat list of numbers. A nested pair such as [1, 2] makes
            // `get<double>` throw, which ends in the catch below.
            if (auto pts = e.find("points"); pts != e.end())
                for (const auto& n : *pts) seg.p.push_back(n.get<double>());
            g.segs.push_back(std::move(seg));
        }
        const auto stops = gradient.find("stops");
        if (stops == gradient.end() || !stops->is_array() || stops->empty()) return std::nullopt;
        for (const auto& s : *stops) {
            if (!s.is_object()) return std::nullopt;
            // The defaults stand in only for absent keys; a key holding the wrong kind of value
            // throws and drops the path.
            g.grad.stops.push_back(GradStop{s.value("offset", 0.0), s.value("color", std::string())});
        }
        g.grad.k = gradient.contains("type")            ? gradient["type"].get<std::string>()
                   : gradient.contains("gradient_type") ? gradient["gradient_type"].get<std::string>()
                                                        : std::string("linear");
        g.grad.x1 = gradient.value("x1", 0.0);
        g.grad.y1 = gradient.value("y1", 0.0);
        g.grad.x2 = gradient.value("x2", 0.0);
        g.grad.y2 = gradient.value("y2", 0.0);
        g.x = c.x;
        g.y = c.y;
        g.sx = c.scaleX;
        g.sy = c.scaleY;
        for (const auto& s : g.segs)
            for (double d : s.p)
                if (!std::isfinite(d)) return std::nullopt;
        for (const auto& s : g.grad.stops)
            if (!std::isfinite(s.o)) return std::nullopt;
        if (!finite({g.x, g.y, g.sx, g.sy, g.grad.x1, g.grad.y1, g.grad.x2, g.grad.y2})) return std::nullopt;
        return g;
    } catch (const Json::exception&) {
        // Not JSON, or values of the wrong kind: the runtime makes neither, so the path is dropped.
        return std::nullopt;
    }
}

// One overload for each kind of runtime command, picked by `std::visit`. A kind added to the
// variant does not compile until it can be passed to an overload here. Alpha is left out of the
// finite checks because it is stored as text, not as a number.
struct Adapt {
    std::optional<DrawCmd> operator()(const wren::NativeTextCommand& c) const {
        const auto& s = c.spec;
        if (!finite({c.x, c.y, s.fontSize, s.maxWidth, s.drawProgress})) return std::nullopt;
        return DrawCmd_NativeText{c.x,          c.y,      s.text,     rgba(s.color), s.fontFamily,  s.fontSize,
                                  s.fontWeight, s.italic, s.maxWidth, s.alignment,   s.drawProgress};
    }
    std::optional<DrawCmd> operator()(const wren::HatchRectCommand& c) const {
        if (!finite({c.x, c.y, c.width, c.height, c.drawProgress})) return std::nullopt;
        return DrawCmd_HatchRect{c.x, c.y, c.width, c.height, rgba(c.color), c.drawProgress};
    }
    std::optional<DrawCmd> operator()(const wren::ImageCommand& c) const {
        if (!finite({c.x, c.y, c.width, c.height, c.drawProgress})) return std::nullopt;
        return DrawCmd_Image{c.path, c.x, c.y, c.width, c.height, c.drawProgress};
    }
    std::optional<DrawCmd> operator()(const wren::GradientPathCommand& c) const { return adaptGradientPath(c); }
    // One corner that is not finite drops the whole polygon, since leaving out just that corner
    // would change its shape.
    std::optional<DrawCmd> operator()(const wren::PolygonCommand& c) const {
        DrawCmd_Polygon p;
        p.pts.reserve(c.points.size());
        for (const auto& xy : c.points) {
            if (!finite({xy[0], xy[1]})) return std::nullopt;
            p.pts.push_back(Pt2{xy[0], xy[1]});
        }
        p.color = rgba(c.color);
        // Just the exact text "fill" fills; any other style gives an outline. Rectangles and
        // circles follow the same rule.
        p.filled = c.style == "fill";
        return p;
    }
    std::optional<DrawCmd> operator()(const wren::CubicBezierCommand& c) const {
        if (!finite({c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.strokeWidth, c.dashOn, c.dashOff}))
            return std::nullopt;
        return DrawCmd_CubicBezier{c.x0, c.y0, c.x1,          c.y1,          c.x2,     c.y2,
                                   c.x3, c.y3, rgba(c.color), c.strokeWidth, c.dashOn, c.dashOff};
    }
    std::optional<DrawCmd> operator()(const wren::QuadraticBezierCommand& c) const {
        if (!finite({c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.strokeWidth, c.dashOn, c.dashOff})) return std::nullopt;
        return DrawCmd_QuadBezier{c.x0, c.y0,          c.x1,          c.y1,     c.x2,
                                  c.y2, rgba(c.color), c.strokeWidth, c.dashOn, c.dashOff};
    }
    std::optional<DrawCmd> operator()(const wren::RectCommand& c) const {
        if (!finite({c.x, c.y, c.width, c.height, c.strokeWidth})) return std::nullopt;
        return DrawCmd_Rect{c.x, c.y, c.width, c.height, rgba(c.color), c.style == "fill", c.strokeWidth};
    }
    std::optional<DrawCmd> operator()(const wren::CircleCommand& c) const {
        if (!finite({c.x, c.y, c.radius, c.strokeWidth})) return std::nullopt;
        return DrawCmd_Circle{c.x, c.y, c.radius, rgba(c.color), c.drawType == "fill", c.strokeWidth};
    }
    std::optional<DrawCmd> operator()(const wren::CodeBlockCommand&) const { return std::nullopt; }
    std::optional<DrawCmd> operator()(const wren::VideoCommand&) const { return std::nullopt; }
};

// The family is ignored, so the same text measures alike in every family a script names. The
// result is width, then height.
std::array<double, 2> measureNativeText(const std::string& text, const std::string&, double size, int weight,
                                        bool italic, double maxWidth) {
    BoardTextStyle style;
    style.size = size;
    style.weight = weight;
    style.italic = italic;
    const BoardTextLayout layout(QString::fromStdString(text), style, maxWidth, BoardTextAlign::Left);
    return {layout.size().width(), layout.size().height()};
}

// A script that spent its budget would spend it again at the next frame, and a host service that
// failed would fail again: either holds the scene until the next step instead of costing every
// frame. Ordinary script errors only cut the frame short.
bool haltsTheScene(const std::vector<std::string>& lines, size_t from) {
    // Starts at the lines the present call added. `errorLines_` grows until the next step or an
    // unload, so a search from 0 would reread the old lines at each frame.
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("ran too long") != std::string::npos ||
            lines[i].find("Foreign method failed") != std::string::npos)
            return true;
    return false;
}

} // namespace

// Opaque red, (255, 0, 0, 1), becomes "rgba(255, 0, 0, 1.0)".
std::string rgbaText(int r, int g, int b, double alpha) {
    return "rgba(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
           shortestDouble(alpha) + ")";
}

std::optional<DrawCmd> adaptCommand(const wren::DrawCommand& command) {
    return std::visit(Adapt{}, command);
}

// Takes the first folder that exists: beside the program, one level up, then under the working
// directory. When none does, the first choice is returned anyway and the failure shows when an
// asset is read. Without an application object the program's folder is unknown, so the working
// directory takes its place.
QString whiteboardAssetsDir() {
    const QString app = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    for (const QString& candidate : {app + QStringLiteral("/data/assets"), app + QStringLiteral("/../data/assets"),
                                     QDir::currentPath() + QStringLiteral("/data/assets")})
        if (QDir(candidate).exists()) return QDir(candidate).canonicalPath();
    return app + QStringLiteral("/data/assets");
}

// The VM with its drawing host and the script's `Animation`, kept together so one unload drops
// them all.
struct WbcEngine::Script {
    // The order of these members matters: they are destroyed from last to first, so the pinned
    // value goes before its VM, and the VM before the host its foreign methods were bound to.
    wren::DrawingHost host;
    std::unique_ptr<wren::Vm> vm;
    std::optional<wren::PinnedValue> animation;
};

WbcEngine::WbcEngine() = default;
WbcEngine::~WbcEngine() {
    unload();
}

// Builds the script in a local, so a throw anywhere before the swap leaves `vm_` and its scene as
// they were.
void WbcEngine::load(std::span<const uint8_t> coreBundle, std::span<const uint8_t> runtimeBundle) {
    auto script = std::make_unique<Script>();
    // The measurer is looked up at each call, not copied here. The callbacks hold `this`, which
    // stays valid because the engine can be neither copied nor moved.
    script->host.measureNativeText = [this](const std::string& text, const std::string& family, double size, int weight,
                                            bool italic, double maxWidth) {
        return measurer_ ? measurer_(text, family, size, weight, italic, maxWidth)
                         : measureNativeText(text, family, size, weight, italic, maxWidth);
    };
    // Also looked up at call time, so shaping added after the load is found. An unknown key gives
    // an empty list.
    script->host.shapeStroke = [this](const std::string& key) {
        auto it = glyphRunsByKey_.find(key);
        return it == glyphRunsByKey_.end() ? std::vector<wren::HostValue>{} : it->second;
    };
    // `haltsTheScene` searches these lines for message texts, so the message must go in unchanged.
    auto onError = [this](const std::string& module, int line, const std::string& message) {
        errorLines_.push_back(module + ":" + std::to_string(line) + ": " + message);
    };
    script->vm = std::make_unique<wren::Vm>(wren::filumForeignBinder(script->host), onError, [](const std::string&) {});
    script->vm->limits().stepBudget = stepBudget_;
    wren::initializeCore(*script->vm, coreBundle);
    if (wren::loadBundle(*script->vm, runtimeBundle) != wren::InterpretResult::Success) {
        std::string joined;
        for (const auto& l : errorLines_) joined += (joined.empty() ? "" : "\n") + l;
        throw WbcStateError("wbc runtime bundle failed: " + joined);
    }
    // The new VM replaces the old only once it loaded.
    vm_.reset();
    // Just the pointer moves; the `Script` stays at its address, so the host given to the binder
    // and the VM's callbacks remain valid.
    vm_ = std::move(script);
    // The length, the halt and the kept frame belonged to the old VM's scene. The shaping is kept,
    // so runs added before a load still serve the new VM.
    sceneSeconds_.reset();
    halted_ = false;
    lastFrame_.clear();
}

namespace {
// An empty optional means the file could not be opened; an empty file gives an empty array
// instead.
std::optional<QByteArray> readAsset(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}
} // namespace

// Uses `this` after its suspensions, so the engine must outlive the task.
QCoro::Task<void> WbcEngine::loadFromAssets() {
    // Both reads are made before the first suspension: named jobs, no temporaries inside co_await.
    const QString dir = whiteboardAssetsDir();
    const QString corePath = dir + QStringLiteral("/wbc/core.wbc");
    const QString runtimePath = dir + QStringLiteral("/wbc/runtime.wbc");
    // Each job owns a copy of its path, as it runs on another thread.
    auto coreJob = [corePath] { return readAsset(corePath); };
    auto runtimeJob = [runtimePath] { return readAsset(runtimePath); };
    const std::optional<QByteArray> core = co_await onPool(std::move(coreJob));
    if (!core) throw WbcStateError("cannot read the asset wbc/core.wbc");
    const std::optional<QByteArray> runtime = co_await onPool(std::move(runtimeJob));
    if (!runtime) throw WbcStateError("cannot read the asset wbc/runtime.wbc");
    // The spans point into `core` and `runtime`, which live in the coroutine's frame until `load`
    // returns.
    load({reinterpret_cast<const uint8_t*>(core->constData()), static_cast<size_t>(core->size())},
         {reinterpret_cast<const uint8_t*>(runtime->constData()), static_cast<size_t>(runtime->size())});
}

// Looks the variable up until a step has defined it, then keeps that value for the VM's lifetime.
// Later steps therefore work on the same pinned value.
void WbcEngine::resolveAnimation() {
    if (!vm_ || vm_->animation) return;
    if (auto v = wren::findVariable(*vm_->vm, "main", "Animation")) vm_->animation.emplace(*vm_->vm, *v);
}

// Halts directly, so a host fault holds the scene whatever its message says.
void WbcEngine::noteFault(const std::string& line) {
    errorLines_.push_back(line);
    halted_ = true;
}

void WbcEngine::loadChunkBytes(std::span<const uint8_t> chunk) {
    if (!vm_) throw WbcStateError("WbcEngine.loadChunkBytes before load()");
    // Cleared first, so the text thrown below names just this step's errors.
    errorLines_.clear();
    halted_ = false; // a new step may animate again
    vm_->vm->limits().stepBudget = stepBudget_;
    if (wren::loadChunk(*vm_->vm, chunk) != wren::InterpretResult::Success) {
        std::string joined;
        for (const auto& l : errorLines_) joined += (joined.empty() ? "" : "\n") + l;
        // `sceneSeconds_` is untouched at this point, so after a failed chunk the scene keeps its
        // earlier length and can still be asked for frames.
        throw WbcStateError("wbc chunk failed: " + joined);
    }
    resolveAnimation();
    if (!vm_->animation) return;
    // Asked afresh instead of through `duration()`, which would return the length cached before
    // this step.
    sceneSeconds_ = finalize();
}

// Callers must have checked `vm_` and `animation`. The length is read from the host after the
// call, not from the method's return value.
std::optional<double> WbcEngine::finalize() {
    auto& host = vm_->host;
    const size_t linesBefore = errorLines_.size();
    try {
        vm_->vm->limits().stepBudget = stepBudget_;
        wren::callMethod(*vm_->vm, vm_->animation->value(), "stepFinalize()", {});
    } catch (const std::exception& e) {
        // The empty module and line -1 keep the "module:line: message" form of the other error
        // lines.
        noteFault(std::string(":-1: host error in stepFinalize(): ") + e.what());
        return std::nullopt;
    }
    // A finalize that ran out of budget would run out again at every frame: hold the scene.
    if (haltsTheScene(errorLines_, linesBefore)) halted_ = true;
    // An infinite length would hold the progress at 0 and never complete, so it counts as none.
    if (host.sceneDuration && !std::isfinite(*host.sceneDuration)) return std::nullopt;
    return host.sceneDuration;
}

// A known length is returned even when the scene is halted. Without one, each call runs finalize
// again, unless the scene is halted, where that could spend the whole budget once more.
std::optional<double> WbcEngine::duration() {
    if (!vm_) return std::nullopt;
    resolveAnimation();
    if (!vm_->animation) return std::nullopt;
    if (sceneSeconds_) return sceneSeconds_;
    if (halted_) return std::nullopt;
    sceneSeconds_ = finalize();
    return sceneSeconds_;
}

DrawCmds WbcEngine::frame(double ms) {
    if (!vm_) return {};
    if (halted_) return lastFrame_;
    const auto d = duration();
    if (!d || !vm_->animation) return {};
    double p = 1;
    // In a 4 s scene, 1000 ms gives 0.25 and 5000 ms gives 1.25, clamped to 1. A scene of length 0
    // skips this and is drawn finished.
    if (*d > 0) p = std::clamp(ms / 1000.0 / *d, 0.0, 1.0);
    // Clamping lets NaN through, so a board time that is NaN draws the start of the scene.
    if (!std::isfinite(p)) p = 0;
    auto& host = vm_->host;
    // The script redraws the whole scene, so commands of the frame before must go first or they
    // would pile up.
    host.clearFrame();
    const size_t linesBefore = errorLines_.size();
    try {
        vm_->vm->limits().stepBudget = stepBudget_;
        const wren::Value arg = wren::Value::number(p);
        wren::callMethod(*vm_->vm, vm_->animation->value(), "animateFrame(_)", {&arg, 1});
    } catch (const std::exception& e) {
        // The frame keeps what was drawn before the fault; the scene holds until the next step.
        noteFault(std::string(":-1: host error in animateFrame(_): ") + e.what());
    }
    if (haltsTheScene(errorLines_, linesBefore)) halted_ = true;
    DrawCmds out;
    out.reserve(host.commands.size());
    // Order is kept, as later commands paint over earlier ones; those that do not adapt are left
    // out.
    for (const auto& c : host.commands)
        if (auto cmd = adaptCommand(c)) out.push_back(std::move(*cmd));
    // Copied just when the scene halts, so running frames do not pay for it.
    if (halted_) lastFrame_ = out;
    return out;
}

bool WbcEngine::isComplete(double ms) {
    // A halted scene counts as complete, so the frame loop pauses until the next step.
    if (vm_ && halted_) return true;
    const auto d = duration();
    // A 4 s scene is complete from 4000 ms on. A length that is zero or unknown does not count as
    // complete.
    return d && *d > 0 && ms / 1000.0 >= *d;
}

// Expects an object that maps each key to an array of runs. A run is flattened to five values in a
// fixed order (key, dx, dy, advance, cluster), so two runs give ten.
void WbcEngine::addShaping(std::string_view shapingJson) {
    if (shapingJson.empty()) return;
    try {
        const Json j = Json::parse(shapingJson);
        if (!j.is_object()) return;
        for (const auto& [key, value] : j.items()) {
            if (!value.is_array()) continue;
            std::vector<wren::HostValue> flat;
            for (const auto& run : value) {
                if (!run.is_object()) continue;
                flat.emplace_back(run.value("key", std::string()));
                flat.emplace_back(run.value("dx", 0.0));
                flat.emplace_back(run.value("dy", 0.0));
                flat.emplace_back(run.value("advance", 0.0));
                flat.emplace_back(run.value("cluster", 0.0));
            }
            // Stored once the key's runs are all read, so a fault midway leaves that key's earlier
            // entry whole. A new list replaces the old one, and an empty list changes nothing.
            if (!flat.empty()) glyphRunsByKey_[key] = std::move(flat);
        }
    } catch (const Json::exception&) {
        // Shaping is a nicety: what was taken before the fault stays.
    }
}

// Also run by the destructor, and harmless to repeat. Unlike `load` it drops the shaping too; the
// measurer and the step budget stay.
void WbcEngine::unload() {
    if (vm_) vm_->animation.reset(); // unpin before the VM goes
    vm_.reset();
    sceneSeconds_.reset();
    errorLines_.clear();
    glyphRunsByKey_.clear();
    lastFrame_.clear();
    halted_ = false;
}

// The pointer leads into the map: adding other keys leaves it valid, new shaping for the same key
// changes what it shows, and `unload` ends it.
const std::vector<std::variant<std::string, double>>* WbcEngine::glyphRunsFor(const std::string& key) const {
    auto it = glyphRunsByKey_.find(key);
    return it == glyphRunsByKey_.end() ? nullptr : &it->second;
}

size_t WbcEngine::vmBytes() const {
    return vm_ ? vm_->vm->bytesAllocated() : 0;
}

} // namespace quirn::whiteboard
