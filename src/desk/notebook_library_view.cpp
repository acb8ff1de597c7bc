/*
 * Fills the view with functions that ask the state's library at the moment they are called. Each
 * captures a plain pointer, so the AppState must outlive the view and its copies.
 */
#include "desk/notebook_library_view.h"

#include "state/app_state.h"
#include "state/app_state_library.h"
#include "log/log.h"

#include <qcoro/qcorotask.h>

namespace quirn {

namespace {

// Takes the notebook by value because the coroutine can outlive the call that started it. Nobody
// awaits the task, so a failure is logged here.
QCoro::Task<void> openDetached(AppState* state, native::NotebookMetaDto nb) {
    try {
        auto open = state->library().openNotebook(nb);
        co_await open;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Library"), QStringLiteral("switching notebooks failed"), e);
    }
}

} // namespace

NotebookLibraryView libraryViewOf(AppState& state) {
    AppState* s = &state;
    NotebookLibraryView view;
    view.notebooks = [s] { return s->library().notebooks; };
    view.currentId = [s] {
        const auto& cur = s->library().currentNotebook;
        return cur ? cur->id : QString();
    };
    view.damage = [s](const native::NotebookMetaDto& nb) { return s->library().damageOf(nb.path); };
    view.openNotebook = [s](const native::NotebookMetaDto& nb) { openDetached(s, nb); };
    view.subscribe = [s](QObject* receiver, std::function<void()> fn) {
        QObject::connect(s, &AppState::changed, receiver, [fn = std::move(fn)] { fn(); });
    };
    return view;
}

} // namespace quirn
