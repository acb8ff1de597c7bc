/*
 * Drives a loaded Wren program through calls on its `sim` object. load() builds a complete Loaded
 * off to the side and swaps it in at the end, while the coroutines in front of it gather the bytes
 * it needs. From then on, calls that run script code convert their arguments to Wren values, go
 * through EngineAccess::invoke, and turn the answer into plain C++ or JSON data. Script failures
 * come back as empty results plus lines in errorLines_, whereas load failures are thrown. Before a
 * load, these calls do nothing or return empty results.
 */
#include "experiments/experiment_engine.h"

#include "platform/on_pool.h"
#include "whiteboard/wbc_engine.h"
// The runtime's headers name a member `slots`, which Qt's keyword macro would rewrite.
#pragma push_macro("slots")
#undef slots
#include "wren_host/drawing_host.h"
#include "wren_host/step_budget.h"
#include "wren_host/vm.h"
#pragma pop_macro("slots")

#include <QtCore/QFile>

namespace quirn::experiments {

using wren::CallResult;
using wren::InterpretResult;
using wren::ObjList;
using wren::ObjMap;
using wren::ObjString;
using wren::ObjType;
using wren::Value;

// Overwrites in place, so setting a, b and then a again keeps the order a, b. The scan before
// adding is what keeps keys unique.
void ExpSettings::set(const std::string& key, ExpValue value) {
    for (auto& [k, v] : entries_)
        if (k == key) {
            v = std::move(value);
            return;
        }
    entries_.emplace_back(key, std::move(value));
}

// The pointer refers into the entries vector, so a later set() that adds a key can invalidate it.
// Null means the key was not set.
const ExpValue* ExpSettings::find(std::string_view key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return &v;
    return nullptr;
}

// The machine, the host that receives its Drawing calls and the pinned sim, dropped together.
// The host is declared first: the VM's foreign methods refer to it.
struct WrenExperimentEngine::Loaded {
    wren::DrawingHost host;
    std::unique_ptr<wren::Vm> vm;
    // Members are destroyed in reverse order, so the sim handle goes before the VM it came from,
    // and the VM before the host.
    wren::PinnedValue sim;
    int overruns = 0;
};

namespace {

bool isString(Value v) {
    return v.isObj() && v.asObj()->type == ObjType::String;
}
bool isList(Value v) {
    return v.isObj() && v.asObj()->type == ObjType::List;
}
bool isMap(Value v) {
    return v.isObj() && v.asObj()->type == ObjType::Map;
}
// Casts without checking, so test isString() first. The reference points into the script's own
// string object; copy it to keep the text.
const std::string& textOf(Value v) {
    return static_cast<const ObjString*>(v.asObj())->text();
}

std::optional<Value> mapGet(wren::Vm& vm, ObjMap* map, std::string_view key) {
    const Value* found = map->find(vm.stringValue(key));
    if (!found) return std::nullopt;
    return *found;
}

// Nothing is converted: a number 5 under "label" gives the fallback, not "5". mapNum treats a text
// "5" the same way.
std::string mapStr(wren::Vm& vm, ObjMap* map, std::string_view key, const std::string& fallback) {
    const auto v = mapGet(vm, map, key);
    return v && isString(*v) ? textOf(*v) : fallback;
}

double mapNum(wren::Vm& vm, ObjMap* map, std::string_view key, double fallback) {
    const auto v = mapGet(vm, map, key);
    return v && v->isNum() ? v->asNum() : fallback;
}

// Reads the fixed key "options" and drops items that are not text, so ["a", 3, "b"] gives a and b.
std::vector<std::string> mapStrList(wren::Vm& vm, ObjMap* map) {
    std::vector<std::string> out;
    const auto v = mapGet(vm, map, "options");
    if (!v || !isList(*v)) return out;
    for (Value item : static_cast<ObjList*>(v->asObj())->elements)
        if (isString(item)) out.push_back(textOf(item));
    return out;
}

constexpr int kMaxPlainDepth = 13;

// The top value is at depth 0, so depths 0 to 12 convert and anything at 13 becomes null. This
// also ends the recursion for a list that contains itself.
PlainValue wrenToPlain(Value v, int depth = 0) {
    if (depth >= kMaxPlainDepth) return nullptr;
    if (v.isNum()) return v.asNum();
    if (v.isBool()) return v.asBool();
    if (!v.isObj()) return nullptr;
    switch (v.asObj()->type) {
    case ObjType::String:
        return textOf(v);
    case ObjType::List: {
        // An explicit array keeps an empty list as [], where a default PlainValue would stay null;
        // the map case does the same for {}.
        PlainValue list = PlainValue::array();
        for (Value item : static_cast<ObjList*>(v.asObj())->elements) list.push_back(wrenToPlain(item, depth + 1));
        return list;
    }
    case ObjType::Map: {
        auto* map = static_cast<ObjMap*>(v.asObj());
        PlainValue object = PlainValue::object();
        for (uint32_t i = 0; i < map->count; ++i) {
            const auto& entry = map->at(i);
            // JSON object keys must be text, so entries keyed by numbers or other values are left
            // out instead of being renamed.
            if (!isString(entry.key)) continue;
            object[textOf(entry.key)] = wrenToPlain(entry.value, depth + 1);
        }
        return object;
    }
    default:
        return nullptr;
    }
}

Value toWren(wren::Vm& vm, const ExpValue& value) {
    if (const auto* d = std::get_if<double>(&value)) return Value::number(*d);
    if (const auto* b = std::get_if<bool>(&value)) return Value::boolean(*b);
    return vm.stringValue(std::get<std::string>(value));
}

std::optional<QByteArray> readAsset(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// A view that owns nothing: the array must outlive the span. The load coroutines hold theirs in
// locals or parameters until load() returns.
std::span<const uint8_t> bytesOf(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}

// The packaged core is the same for every card: read it once per run.
QCoro::Task<QByteArray> packagedCore() {
    static std::optional<QByteArray> cached;
    // A copy: QCoro's co_return moves from any lvalue it is given, which left every load after
    // the second with an empty core.
    if (cached) {
        QByteArray copy = *cached;
        co_return copy;
    }
    const QString path = experimentAssetFile(QStringLiteral("assets/wbc/core.wbc"));
    auto job = [path] { return readAsset(path); };
    const std::optional<QByteArray> bytes = co_await onPool(std::move(job));
    if (!bytes) throw ExperimentStateError("cannot read the asset assets/wbc/core.wbc");
    // Stored after a successful read, so a failure is not remembered and the next load tries the
    // disk again. Loads that overlap before this point each read the file.
    cached = *bytes;
    co_return std::move(*bytes);
}

} // namespace

// Calls into the loaded sim; every entry has its own step budget and host faults become error
// lines, so nothing a script does reaches the caller as an exception.
struct EngineAccess {
    static std::optional<Value> invoke(WrenExperimentEngine& e, std::string_view signature,
                                       std::span<const Value> arguments) {
        // Dereferenced unchecked, so callers test loaded_ first. The budget is renewed from the
        // engine on each call, which is how a setStepBudget() takes effect from the next call on.
        auto& l = *e.loaded_;
        l.vm->limits().stepBudget = e.stepBudget_;
        try {
            CallResult r = wren::callMethod(*l.vm, l.sim.value(), signature, arguments);
            if (r.result != InterpretResult::Success) return std::nullopt;
            return r.value;
        } catch (const std::exception& ex) {
            // Keeps the "module:line: message" shape of the VM's own errors, with an empty module
            // and line -1. It does not count as an overrun.
            e.noteError(":-1: host error in " + std::string(signature) + ": " + ex.what());
            return std::nullopt;
        }
    }
};

WrenExperimentEngine::WrenExperimentEngine() = default;
WrenExperimentEngine::~WrenExperimentEngine() = default;

void WrenExperimentEngine::noteError(std::string line) {
    errorLines_.push_back(std::move(line));
    while (errorLines_.size() > kMaxErrorLines) errorLines_.pop_front();
}

std::string WrenExperimentEngine::errorText() const {
    std::string joined;
    for (const auto& line : errorLines_) {
        if (!joined.empty()) joined += '\n';
        joined += line;
    }
    return joined;
}

void WrenExperimentEngine::load(std::span<const uint8_t> coreBundle, std::span<const uint8_t> bundle) {
    // Cleared before anything can fail, so after a failed load the lines describe that attempt
    // even though the earlier sim stays loaded.
    errorLines_.clear();
    // Lives on the heap so that the raw pointer captured by the error callback stays valid when
    // ownership moves to loaded_.
    auto next = std::make_unique<Loaded>();
    // The machine reports to the load it belongs to: a failed load leaves the earlier one's count.
    auto onError = [this, target = next.get()](const std::string& module, int line, const std::string& message) {
        if (line == -1 && message == wren::kStepBudgetSpent) ++target->overruns;
        noteError(module + ":" + std::to_string(line) + ": " + message);
    };
    next->vm = std::make_unique<wren::Vm>(wren::filumForeignBinder(next->host), onError, [](const std::string&) {});
    next->vm->limits().stepBudget = stepBudget_;
    wren::initializeCore(*next->vm, coreBundle);
    // Set again so that the bundle's top-level code starts from a full budget, whatever
    // initializeCore did with its own.
    next->vm->limits().stepBudget = stepBudget_;
    if (wren::loadBundle(*next->vm, bundle) != InterpretResult::Success)
        throw ExperimentStateError("experiment bundle failed: " + errorText());
    const std::optional<Value> sim = wren::findVariable(*next->vm, "main", "sim");
    if (!sim || sim->isNull()) throw ExperimentStateError("experiment defines no top-level `sim`");
    next->sim = wren::PinnedValue(*next->vm, *sim);
    // The checks that reject a bundle are all above, so an earlier sim gives way to a complete
    // one. responds() looks at loaded_, so the two flags must be worked out after this swap.
    loaded_ = std::move(next);
    answersPointer_ = responds("pointer(_,_,_)");
    answersStatus_ = responds("status");
}

// Uses `this` again after its awaits, so the engine must outlive the task. Both files are in hand
// before load() runs, so an unreadable asset leaves the current sim and its error lines untouched.
QCoro::Task<void> WrenExperimentEngine::loadFromAssets(QString assetPath) {
    auto coreTask = packagedCore();
    const QByteArray core = co_await coreTask;
    const QString path = experimentAssetFile(assetPath);
    auto job = [path] { return readAsset(path); };
    const std::optional<QByteArray> bundle = co_await onPool(std::move(job));
    if (!bundle) throw ExperimentStateError("cannot read the asset " + assetPath.toStdString());
    load(bytesOf(core), bytesOf(*bundle));
}

QCoro::Task<void> WrenExperimentEngine::loadBytecode(QByteArray bundle) {
    auto coreTask = packagedCore();
    const QByteArray core = co_await coreTask;
    load(bytesOf(core), bytesOf(bundle));
}

int WrenExperimentEngine::overruns() const {
    return loaded_ ? loaded_->overruns : 0;
}

bool WrenExperimentEngine::responds(std::string_view signature) const {
    if (!loaded_) return false;
    const Value sim = loaded_->sim.value();
    if (!sim.isObj() || sim.asObj()->type == ObjType::String) return false;
    // A known symbol is not enough: the table is shared by the whole VM, so another class may have
    // brought the signature in. The sim's own class is checked next.
    const std::optional<uint32_t> symbol = loaded_->vm->findSymbol(signature);
    if (!symbol) return false;
    const wren::ObjClass* cls = loaded_->vm->classOf(sim);
    return cls && cls->method(*symbol) != nullptr;
}

std::vector<ExpControl> WrenExperimentEngine::readControls() {
    std::vector<ExpControl> controls;
    if (!loaded_) return controls;
    // Wren signatures carry the shape of the call: "controls" is a getter, "draw()" a method
    // without arguments, "update(_,_)" one with two. They must match the script's definition
    // exactly.
    const std::optional<Value> list = EngineAccess::invoke(*this, "controls", {});
    if (!list || !isList(*list)) return controls;
    wren::Vm& vm = *loaded_->vm;
    for (Value item : static_cast<ObjList*>(list->asObj())->elements) {
        if (!isMap(item)) continue;
        auto* map = static_cast<ObjMap*>(item.asObj());
        ExpControl c;
        c.kind = mapStr(vm, map, "kind", "slider");
        c.options = mapStrList(vm, map);
        c.key = mapStr(vm, map, "key", "");
        c.label = mapStr(vm, map, "label", "");
        c.min = mapNum(vm, map, "min", 0);
        c.max = mapNum(vm, map, "max", 1);
        c.unit = mapStr(vm, map, "unit", "");
        const std::optional<Value> def = mapGet(vm, map, "default");
        // The alternative stored here decides the Wren type that toWren() later produces, so a
        // default of the wrong type is replaced: a toggle with default 1 starts as false, a slider
        // with default "3" at 0.0.
        if (c.kind == "toggle") {
            c.defaultValue = def && def->isBool() ? def->asBool() : false;
        } else if (c.kind == "choice") {
            // With options a and b and no text default the choice starts at a; without options it
            // starts as empty text.
            std::string chosen = c.options.empty() ? std::string() : c.options.front();
            if (def && isString(*def)) chosen = textOf(*def);
            c.defaultValue = chosen;
        } else {
            c.defaultValue = def && def->isNum() ? def->asNum() : 0.0;
        }
        controls.push_back(std::move(c));
    }
    return controls;
}

void WrenExperimentEngine::updateWith(const ExpSettings& settings, double stepSeconds) {
    if (!loaded_) return;
    wren::Vm& vm = *loaded_->vm;
    ObjMap* map = vm.newMap();
    for (const auto& [key, value] : settings.entries()) map->set(vm.stringValue(key), toWren(vm, value));
    const Value args[] = {Value::number(stepSeconds), Value::object(map)};
    EngineAccess::invoke(*this, "update(_,_)", args);
}

whiteboard::DrawCmds WrenExperimentEngine::draw() {
    whiteboard::DrawCmds frame;
    if (!loaded_) return frame;
    // Emptied first so that the frame holds nothing from before this draw() call. If the script
    // fails halfway, the commands it had already issued are still returned.
    loaded_->host.clearFrame();
    EngineAccess::invoke(*this, "draw()", {});
    frame.reserve(loaded_->host.commands.size());
    for (const auto& command : loaded_->host.commands)
        if (auto cmd = whiteboard::adaptCommand(command)) frame.push_back(std::move(*cmd));
    return frame;
}

std::optional<ExpStatus> WrenExperimentEngine::readStatus() {
    // The flag cached at load spares a sim without `status` a failing call, and an error line, on
    // each poll. pointer() is guarded the same way.
    if (!answersStatus_ || !loaded_) return std::nullopt;
    const std::optional<Value> v = EngineAccess::invoke(*this, "status", {});
    if (!v || !isMap(*v)) return std::nullopt;
    auto* map = static_cast<ObjMap*>(v->asObj());
    return ExpStatus{mapStr(*loaded_->vm, map, "message", ""), mapStr(*loaded_->vm, map, "kind", "info")};
}

void WrenExperimentEngine::pointer(int kind, double x, double y) {
    if (!answersPointer_ || !loaded_) return;
    const Value args[] = {Value::number(kind), Value::number(x), Value::number(y)};
    EngineAccess::invoke(*this, "pointer(_,_,_)", args);
}

void WrenExperimentEngine::call(std::string_view signature, std::span<const ExpValue> arguments) {
    if (!loaded_) return;
    std::vector<Value> args;
    args.reserve(arguments.size());
    for (const auto& a : arguments) args.push_back(toWren(*loaded_->vm, a));
    EngineAccess::invoke(*this, signature, args);
}

std::optional<PlainValue> WrenExperimentEngine::readDeclaration() {
    // A sim without `machine` gives nullopt here, while one whose `machine` returns null gives a
    // PlainValue holding null; callers have to tell the two apart.
    if (!loaded_ || !responds("machine")) return std::nullopt;
    const std::optional<Value> v = EngineAccess::invoke(*this, "machine", {});
    if (!v) return std::nullopt;
    return wrenToPlain(*v);
}

std::optional<PlainValue> WrenExperimentEngine::query(std::string_view signature, std::span<const ExpValue> arguments) {
    if (!loaded_) return std::nullopt;
    std::vector<Value> args;
    for (const auto& a : arguments) args.push_back(toWren(*loaded_->vm, a));
    const std::optional<Value> v = EngineAccess::invoke(*this, signature, args);
    if (!v) return std::nullopt;
    return wrenToPlain(*v);
}

QString experimentAssetFile(const QString& assetPath) {
    QString relative = assetPath;
    // Drops the 7 characters of "assets/", so "assets/wbc/core.wbc" becomes "wbc/core.wbc" under
    // the asset folder. A path without that prefix is appended unchanged.
    if (relative.startsWith(QStringLiteral("assets/"))) relative = relative.mid(7);
    return whiteboard::whiteboardAssetsDir() + u'/' + relative;
}

} // namespace quirn::experiments
