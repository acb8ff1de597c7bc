// Page scripts made runnable: from the bytecode stored with the script when it is fresh, else by
// compiling the source (WrenCompiler) and storing the result with the script. Runs are kept for
// the whole session, one per script.
//
// A run is keyed by the notebook, the script's id and its version: script names and ids repeat
// across notebooks, and a key of the name alone would let one notebook's script run another's
// bytecode. For the same reason a compile stores its bytecode only when the notebook that was
// open when it began is still the open one.
#pragma once

#include "experiments/experiment_engine.h"
#include "state/app_state_scripts.h"

#include <QtCore/QObject>

#include <map>
#include <optional>

namespace quirn {
class AppState;
}

namespace quirn::experiments {

struct ScriptRun {
    int version = 0;
    QByteArray bytecode;
    bool standalone = false;
    bool interactive = false;
    std::vector<ExpControl> controls;
    std::optional<PlainValue> declaration; // a machine declaration (a map), or none
};

class AppStateScriptRun : public QObject {
public:
    // The one of this state, made on first use and kept with it.
    static AppStateScriptRun& of(AppState& state);
    explicit AppStateScriptRun(AppState& state);

    // Null when the script cannot run (logged "[script] <name> will not run: ..."); never throws.
    QCoro::Task<std::optional<ScriptRun>> runnableScript(ScriptOnPage script);
    // Throws on failure; nothing is cached then.
    QCoro::Task<ScriptRun> compiledScript(ScriptOnPage script);

    // The cache key: notebook, script id and version.
    QString keyOf(const ScriptOnPage& script) const;
    const std::map<QString, ScriptRun>& compiledRuns() const { return runs_; }
    // The notebook that is open now ("" when none), as the key and the store check read it.
    QString openNotebookKey() const;

private:
    QCoro::Task<QByteArray> compileAndKeep(ScriptOnPage script);

    AppState& state_;
    std::map<QString, ScriptRun> runs_;
};

} // namespace quirn::experiments
