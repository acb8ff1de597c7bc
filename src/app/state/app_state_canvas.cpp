/*
 * Passes the canvas's page, brush, ink, undo and save questions on to AppState and its parts,
 * holding only the draw-with-touch switch itself. Edits go to the stroke state, which changes
 * memory at once, while showing a page starts a coroutine that finishes on its own. The save state
 * is worked out afresh on each call.
 */
#include "app/state/app_state_canvas.h"

#include "app/state/app_state.h"
#include "app/state/app_state_library.h"
#include "app/state/app_state_pages.h"
#include "app/state/app_state_settings.h"
#include "app/state/app_state_strokes.h"
#include "log/log.h"

#include <exception>

namespace quirn {

namespace {
// Catches std::exception here because showPage lets go of the task, so no caller is left to
// receive a failed load.
QCoro::Task<void> showLogged(AppStatePages& pages, int page) {
    try {
        auto loading = pages.loadPage(page);
        co_await loading;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Storage"), QStringLiteral("could not load the page"), e);
    }
}
} // namespace

// The settings default is read once, at construction; setDrawWithTouch then changes only this
// copy.
AppStateCanvas::AppStateCanvas(AppState& state) : state_(state), drawWithTouch_(state.settings().touchDrawDefault) {}

int AppStateCanvas::pageCount() const {
    return state_.pageCount;
}
int AppStateCanvas::currentPage() const {
    return state_.currentPage;
}
StrokeList AppStateCanvas::strokes(int page) const {
    return state_.strokes().strokes(page);
}
BrushConfig AppStateCanvas::brush() const {
    return state_.strokes().brush();
}
void AppStateCanvas::setBrush(const BrushConfig& brush) {
    state_.strokes().setBrush(brush);
}
void AppStateCanvas::setDrawWithTouch(bool on) {
    drawWithTouch_ = on;
    state_.notifyListeners();
}
void AppStateCanvas::commitStroke(int page, StrokePtr stroke) {
    state_.strokes().addCommittedStroke(page, std::move(stroke));
}
void AppStateCanvas::eraseWith(int page, std::span<const SP> eraserPath) {
    state_.strokes().eraseWith(page, eraserPath);
}
// Returns without waiting for the ink. QCoro runs the task at once up to its first real wait, and
// dropping the handle does not cancel it.
void AppStateCanvas::showPage(int page) {
    auto running = showLogged(state_.pages(), page);
}
void AppStateCanvas::undo() {
    state_.strokes().undo();
}
void AppStateCanvas::redo() {
    state_.strokes().redo();
}
bool AppStateCanvas::canUndo() const {
    return state_.strokes().canUndo();
}
bool AppStateCanvas::canRedo() const {
    return state_.strokes().canRedo();
}
QString AppStateCanvas::notebookName() const {
    const auto& nb = state_.library().currentNotebook;
    return nb ? nb->name : QString();
}
QString AppStateCanvas::notebookId() const {
    const auto& nb = state_.library().currentNotebook;
    return nb ? nb->id : QString();
}
// A failed write is retried, so failure and saving can hold together; failure is tested first and
// wins.
SaveState AppStateCanvas::saveState() const {
    if (!state_.strokes().writeFailure().isEmpty()) return SaveState::failed;
    return state_.saving() ? SaveState::saving : SaveState::saved;
}
QString AppStateCanvas::saveFailure() const {
    return state_.strokes().writeFailure();
}

} // namespace quirn
