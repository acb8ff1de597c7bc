/*
 * Turns a script on a page into a run that can be shown: its bytecode and, for a standalone
 * script, the controls and declaration read by loading it once. Stored bytecode is used when
 * fresh; otherwise the script is compiled and the result stored with it. Finished runs are cached
 * by notebook, script and version. Because a notebook can be switched during an await, the
 * notebook is noted before the wait.
 */
#include "experiments/app_state_script_run.h"

#include "bridge/api/storage_api.h"
#include "experiments/wren_compiler.h"
#include "log/log.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_library.h"

namespace quirn::experiments {

AppStateScriptRun& AppStateScriptRun::of(AppState& state) {
    // By its C++ type: without a meta-object of its own, findChild would take any child QObject.
    for (QObject* child : state.children())
        if (auto* existing = dynamic_cast<AppStateScriptRun*>(child)) return *existing;
    // The constructor makes the state its parent, which both owns it and lets the next call find
    // it among the children.
    return *new AppStateScriptRun(state);
}

AppStateScriptRun::AppStateScriptRun(AppState& state) : QObject(&state), state_(state) {}

QString AppStateScriptRun::openNotebookKey() const {
    const auto& nb = state_.library().currentNotebook;
    if (!nb) return {};
    // The path stands in for a notebook without an id, so two such notebooks do not share cache
    // keys.
    return nb->id.isEmpty() ? nb->path : nb->id;
}

// Script 12 at version 3 in notebook "nb1" gives "nb1/12@3", so an edit that raises the version
// misses the old run.
QString AppStateScriptRun::keyOf(const ScriptOnPage& script) const {
    return openNotebookKey() + u'/' + QString::number(script.id) + u'@' + QString::number(script.version);
}

QCoro::Task<std::optional<ScriptRun>> AppStateScriptRun::runnableScript(ScriptOnPage script) {
    try {
        auto task = compiledScript(script);
        ScriptRun run = co_await task;
        co_return run;
    } catch (const std::exception& e) {
        // The reason goes to the log only; the caller just gets no run.
        debugPrint(QStringLiteral("[script] ") + script.name + QStringLiteral(" will not run: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<ScriptRun> AppStateScriptRun::compiledScript(ScriptOnPage script) {
    // Taken before the first await, so the run is filed under the notebook it was asked for in.
    const QString key = keyOf(script);
    if (auto it = runs_.find(key); it != runs_.end()) {
        // A copy: QCoro's co_return moves from any lvalue it is given, which would empty the cache.
        ScriptRun cached = it->second;
        co_return cached;
    }
    QByteArray bytecode;
    if (script.hasFreshBytecode()) {
        bytecode = script.bytecode;
    } else {
        auto task = compileAndKeep(script);
        bytecode = co_await task;
    }
    ScriptRun run;
    run.version = script.version;
    run.bytecode = bytecode;
    run.standalone = WrenCompiler::isStandalone(script.source);
    if (run.standalone) {
        WrenExperimentEngine engine;
        auto load = engine.loadBytecode(bytecode);
        // The controls, pointer answer and declaration are read from the loaded script, so the
        // load has to finish first.
        co_await load;
        run.controls = engine.readControls();
        run.interactive = !run.controls.empty() || engine.answersPointer();
        if (auto decl = engine.readDeclaration(); decl && decl->is_object()) run.declaration = std::move(decl);
    }
    // One run per script: older versions of it go.
    const QString prefix = key.left(key.lastIndexOf(u'@') + 1);
    // The prefix keeps its "@", so clearing "nb1/1@" does not touch "nb1/12@3".
    for (auto it = runs_.begin(); it != runs_.end();)
        it = it->first.startsWith(prefix) ? runs_.erase(it) : std::next(it);
    runs_[key] = run;
    co_return run;
}

QCoro::Task<QByteArray> AppStateScriptRun::compileAndKeep(ScriptOnPage script) {
    const LoomcLocation location = WrenCompiler::locate();
    if (!location.path)
        throw ExperimentStateError(
            ("this script carries no compiled form and there is no compiler on this machine, so it cannot be opened "
             "here. It needs to be opened once on the machine it was written on, which stores the compiled form with "
             "it. (" +
             location.description + ")")
                .toStdString());
    // Noted before compiling, to be compared once the compiler is done.
    const QString notebook = openNotebookKey();
    auto task = WrenCompiler::compile(script.source);
    const QByteArray bytecode = co_await task;
    if (openNotebookKey() != notebook) {
        // Another notebook opened while the compiler ran; its script of this id is another script.
        debugPrint(QStringLiteral("[script] ") + script.name +
                   QStringLiteral(" compiled but was not kept: its notebook is no longer open"));
        co_return bytecode;
    }
    // A failed store is only logged: the bytecode still serves this run.
    try {
        auto store = native::storageSetScriptBytecode(static_cast<quint32>(script.id), bytecode,
                                                      static_cast<double>(Clock::instance().wallMs()));
        co_await store;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[script] ") + script.name + QStringLiteral(" compiled but was not kept: ") +
                   errorText(e));
    }
    co_return bytecode;
}

} // namespace quirn::experiments
