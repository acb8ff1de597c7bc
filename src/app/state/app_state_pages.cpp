/*
 * Keeps the page count, the current page and the ink in memory in step with the notebook store
 * while pages are shown, added, deleted, copied and moved. The operations are coroutines on the UI
 * thread, so other work can run whenever one waits for the store. Loads therefore compare the
 * library's switch generation after the wait, and deletes and moves renumber the engine's pages
 * before it. AppState's own page numbers change only once the store has answered a structural
 * change.
 */
#include "app/state/app_state_pages.h"

#include "app/state/app_state.h"
#include "app/state/app_state_library.h"
#include "app/state/app_state_strokes.h"
#include "bridge/api/storage_api.h"
#include "canvas/native_ink_store.h"
#include "log/log.h"
#include "platform/preferences.h"

#include <algorithm>
#include <exception>

namespace quirn {

namespace {

QString device() {
    return QString::fromLatin1(kInkDeviceLabel);
}

double nowMs() {
    return static_cast<double>(Clock::instance().wallMs());
}

// Handles its own failures because stampCurrentPage drops the task; a page that could not be
// stamped only leaves a warning.
QCoro::Task<void> stamp(quint32 page) {
    try {
        auto touching = native::storageTouchPage(page, nowMs(), device());
        co_await touching;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Storage"), QStringLiteral("could not stamp the page"), e);
    }
}

} // namespace

// Both callbacks capture this, so the object has to outlive any call the library makes to them.
AppStatePages::AppStatePages(AppState& state, AppStateStrokes& strokes) : state_(state), strokes_(strokes) {
    // Opening a notebook shows its page through here, and a switch forgets the old notebook's ink,
    // undo and redo lists and snap record.
    state_.library().pageLoader = [this](int page) { return loadPage(page); };
    state_.library().addSwitchReset([this] { strokes_.engine().clear(); });
}

QString AppStatePages::lastPageKey(const QString& notebookId) {
    return QStringLiteral("nb_last_page_") + notebookId;
}

QString AppStatePages::openNotebookId() const {
    const auto& nb = state_.library().currentNotebook;
    return nb ? nb->id : QString();
}

// Moving 1 to 3 sends 1 to 3, 2 to 1 and 3 to 2; moving 3 to 1 sends 3 to 1, 1 to 2 and 2 to 3.
// Indices outside the moved range stay as they are.
int AppStatePages::remapIndex(int k, int from, int to) {
    if (k == from) return to;
    if (from < to && k > from && k <= to) return k - 1;
    if (to < from && k >= to && k < from) return k + 1;
    return k;
}

void AppStatePages::rememberCurrentPage() {
    const QString id = openNotebookId();
    if (id.isEmpty() || state_.prefs() == nullptr) return;
    state_.prefs()->setInt(lastPageKey(id), state_.currentPage);
}

void AppStatePages::stampCurrentPage() {
    if (!state_.library().currentNotebook) return;
    // Checked before the cast below, where a negative index would wrap to a huge page number.
    if (state_.currentPage < 0 || state_.currentPage >= state_.pageCount) return;
    auto running = stamp(static_cast<quint32>(state_.currentPage));
}

QCoro::Task<void> AppStatePages::loadPage(int page) {
    if (page < 0 || page >= state_.pageCount) co_return;
    // Set before the wait, so the page is already current while its ink is still on the way.
    state_.currentPage = page;
    rememberCurrentPage();
    if (!strokes_.engine().isLoaded(page)) {
        // Taken before the wait; comparing it afterwards shows whether the notebook was switched
        // in between.
        const quint64 generation = state_.library().switchGeneration();
        auto loading = native::storageLoadStrokes(static_cast<quint32>(page));
        const QList<native::RawStrokeDto> records = co_await loading;
        // A notebook switch meanwhile: these strokes belong to another document.
        if (state_.library().switchGeneration() != generation) co_return;
        const StrokeSmoother smooth = nativeStrokeSmoother();
        std::vector<StrokePtr> loaded;
        loaded.reserve(static_cast<std::size_t>(records.size()));
        for (const auto& r : records) loaded.push_back(fromStoredStroke(fromRawStrokeDto(r), smooth));
        // Asked again because the page may have become loaded during the wait. An empty result is
        // then skipped, while a page still not loaded is installed even when empty, which marks it
        // as cached.
        if (!strokes_.engine().isLoaded(page) || !loaded.empty()) strokes_.installLoadedPage(page, std::move(loaded));
    }
    state_.notifyListeners();
}

QCoro::Task<void> AppStatePages::addPage() {
    auto adding = native::storageAddPage(nowMs(), device());
    const quint32 count = co_await adding;
    // Runs before loadPage moves currentPage, so the stamp goes to the page that was showing when
    // the new one was added.
    stampCurrentPage();
    state_.pageCount = static_cast<int>(count);
    state_.markDocumentChanged();
    state_.notifyListeners();
    // pageCount must be raised first, since loadPage ignores an index at or past it. A count of 5
    // shows index 4.
    auto showing = loadPage(state_.pageCount - 1);
    co_await showing;
}

QCoro::Task<void> AppStatePages::deletePage(int page) {
    if (state_.pageCount <= 1 || page < 0 || page >= state_.pageCount) co_return;
    auto deleting = native::storageDeletePage(static_cast<quint32>(page), nowMs(), device());
    // Later writes must address the pages where the store will have them.
    strokes_.engine().pageDeleted(page);
    co_await deleting;
    state_.pageCount -= 1;
    // Keeps the index in range when the last page goes: with 3 pages and page 2 showing, the count
    // drops to 2 and the current page becomes 1.
    state_.currentPage = std::clamp(state_.currentPage, 0, state_.pageCount - 1);
    state_.markDocumentChanged();
    state_.notifyListeners();
}

QCoro::Task<void> AppStatePages::duplicatePage(int page) {
    const StrokeList source = strokes_.strokes(page);
    auto adding = native::storageAddPage(nowMs(), device());
    const quint32 count = co_await adding;
    state_.pageCount = static_cast<int>(count);
    const int copy = state_.pageCount - 1;
    // Installs the new page as empty, so the copies land on a loaded page and the loadPage below
    // does not read it from the store.
    if (!strokes_.engine().isLoaded(copy)) strokes_.installLoadedPage(copy, {});
    if (source && !source->empty()) {
        std::vector<StrokePtr> copies;
        for (const StrokePtr& s : *source) copies.push_back(s->withoutId());
        strokes_.engine().addStrokes(copy, std::move(copies), EditRecording::silent);
    }
    state_.markDocumentChanged();
    state_.notifyListeners();
    auto showing = loadPage(copy);
    co_await showing;
}

QCoro::Task<void> AppStatePages::reorderPage(int from, int to) {
    if (from < 0 || to < 0 || from >= state_.pageCount || to >= state_.pageCount || from == to) co_return;
    auto moving = native::storageMovePage(static_cast<quint32>(from), static_cast<quint32>(to));
    strokes_.engine().pageMoved(from, to);
    try {
        co_await moving;
    } catch (...) {
        // The store kept its order: put the pages in memory back too.
        strokes_.engine().pageMoved(to, from);
        throw;
    }
    state_.currentPage = remapIndex(state_.currentPage, from, to);
    rememberCurrentPage();
    state_.markDocumentChanged();
    state_.notifyListeners();
}

} // namespace quirn
