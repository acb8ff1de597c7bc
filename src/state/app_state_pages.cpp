/*
 * Keeps the open notebook's pages in step between the store, the ink engine and the per-page state
 * that others register. Deleting and moving renumber the pages in memory before the store answers
 * and reverse that if it fails, while adding takes the new page count from the store's answer.
 * Showing a page goes through loadPage, which reads ink and flags only when they are not loaded
 * yet. Page numbers can change while a load waits, so the renumberings are kept in a log through
 * which the load translates its number afterwards.
 */
#include "state/app_state_pages.h"

#include "bridge/api/storage_api.h"
#include "ink/native_ink_store.h"
#include "log/log.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_flags.h"
#include "state/app_state_library.h"
#include "state/app_state_strokes.h"

#include <algorithm>
#include <exception>

namespace quirn {

namespace {

QString pageDevice() {
    return QString::fromLatin1(kInkDeviceLabel);
}

double nowMs() {
    return static_cast<double>(Clock::instance().wallMs());
}

// Catches the store's failure here because stampCurrentPage drops the task, so an exception would
// reach nobody.
QCoro::Task<void> stamp(quint32 page) {
    try {
        auto touching = native::storageTouchPage(page, nowMs(), pageDevice());
        co_await touching;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Storage"), QStringLiteral("could not stamp the page"), e);
    }
}

std::vector<StrokePtr> fromRecords(const QList<native::RawStrokeDto>& records) {
    std::vector<StrokePtr> strokes;
    strokes.reserve(static_cast<std::size_t>(records.size()));
    for (const auto& r : records) strokes.push_back(fromStoredStroke(fromRawStrokeDto(r)));
    return strokes;
}

} // namespace

AppStatePages::AppStatePages(AppState& state, AppStateStrokes& strokes) : state_(state), strokes_(strokes) {
    // Opening a notebook shows its page through here, and a switch forgets the old notebook's ink,
    // undo and redo lists and snap record.
    state_.library().pageLoader = [this](int page) { return loadPage(page); };
    state_.library().addSwitchReset([this] { strokes_.engine().clear(); });
}

QString AppStatePages::lastPageKey(const QString& notebookId) {
    return QStringLiteral("nb_last_page_") + notebookId;
}

// Empty when no notebook is open, which rememberCurrentPage takes as nothing to remember.
QString AppStatePages::openNotebookId() const {
    const auto& nb = state_.library().currentNotebook;
    return nb ? nb->id : QString();
}

int AppStatePages::remapIndex(int k, int from, int to) {
    return pageAfterMove(k, from, to);
}

void AppStatePages::addPageRenumbering(std::function<void(const PageRenumbering&)> renumber) {
    renumberers_.push_back(std::move(renumber));
}

void AppStatePages::addPageShown(std::function<void(int page)> shown) {
    shown_.push_back(std::move(shown));
}

// Replays the renumberings logged since `mark`, oldest first. If a load of page 4 begins and page
// 1 is then deleted, the answer is 3. Once the page itself is deleted the loop stops with no
// number, and a later inverse does not bring it back.
std::optional<int> AppStatePages::pageNow(int page, std::size_t mark) const {
    std::optional<int> now = page;
    for (std::size_t i = mark; i < renumberings_.size() && now; ++i) now = renumberings_[i](*now);
    return now;
}

// A rollback comes through here too and is appended as its own entry instead of removing the
// earlier one, so marks already taken still point at the right place in the log.
void AppStatePages::renumber(const PageRenumbering& renumbering) {
    renumberings_.push_back(renumbering);
    strokes_.engine().renumberPages(renumbering);
    for (const auto& r : renumberers_) r(renumbering);
}

void AppStatePages::rememberCurrentPage() {
    const QString id = openNotebookId();
    if (id.isEmpty() || state_.prefs() == nullptr) return;
    state_.prefs()->setInt(lastPageKey(id), state_.currentPage);
}

void AppStatePages::stampCurrentPage() {
    if (!state_.library().currentNotebook) return;
    // The range check must come before the cast, which would turn -1 into 4294967295.
    if (state_.currentPage < 0 || state_.currentPage >= state_.pageCount) return;
    auto running = stamp(static_cast<quint32>(state_.currentPage));
}

QCoro::Task<void> AppStatePages::loadPage(int page) {
    if (page < 0 || page >= state_.pageCount) co_return;
    // Set before the first wait and not touched again below, so when page 2 and then page 5 are
    // asked for, 5 stays current whichever load finishes last.
    state_.currentPage = page;
    rememberCurrentPage();
    const quint64 generation = state_.library().switchGeneration();
    const std::size_t layout = layoutMark();
    if (!strokes_.engine().isLoaded(page)) {
        auto loading = native::storageLoadStrokes(static_cast<quint32>(page));
        const QList<native::RawStrokeDto> records = co_await loading;
        // A notebook switch meanwhile: these strokes belong to another document.
        if (state_.library().switchGeneration() != generation) co_return;
        const std::optional<int> now = pageNow(page, layout);
        if (!now) co_return; // the page was deleted meanwhile
        std::vector<StrokePtr> loaded = fromRecords(records);
        // The page may have become loaded during the read; then an empty answer from the store is
        // not installed over it. An empty page that is not loaded is still installed, so that it
        // counts as loaded.
        if (!strokes_.engine().isLoaded(*now) || !loaded.empty()) strokes_.installLoadedPage(*now, std::move(loaded));
    }
    // Worked out again from the original number, whether or not the ink had to be read.
    std::optional<int> now = pageNow(page, layout);
    if (now && !state_.flags().isLoaded(*now)) {
        auto reading = state_.flags().loadPageFlags(*now);
        co_await reading;
    }
    if (state_.library().switchGeneration() != generation) co_return;
    if (now)
        for (const auto& shown : shown_) shown(*now);
    state_.notifyListeners();
}

QCoro::Task<void> AppStatePages::addPage() {
    auto adding = native::storageAddPage(nowMs(), pageDevice());
    const quint32 count = co_await adding;
    // Marking changed stamps the page that was current before the new one.
    state_.markDocumentChanged();
    // Uses the store's own count: an answer of 5 makes page 4 the new one to show.
    state_.pageCount = static_cast<int>(count);
    state_.notifyListeners();
    auto showing = loadPage(state_.pageCount - 1);
    co_await showing;
}

QCoro::Task<void> AppStatePages::deletePage(int page) {
    // The last remaining page cannot be deleted, which also keeps the upper bound of the clamp
    // below at 0 or more.
    if (state_.pageCount <= 1 || page < 0 || page >= state_.pageCount) co_return;
    const quint64 generation = state_.library().switchGeneration();
    // Called with the old number, before anything in memory is renumbered.
    auto deleting = native::storageDeletePage(static_cast<quint32>(page), nowMs(), pageDevice());
    const PageRenumbering deletion = PageRenumbering::deletion(page);
    const int current = state_.currentPage;
    renumber(deletion);
    state_.pageCount -= 1;
    // Deleting page 3 of 4 while it is shown leaves 3 pages and makes page 2 current. A lower
    // current number stays as it is.
    state_.currentPage = std::clamp(current, 0, state_.pageCount - 1);
    try {
        co_await deleting;
    } catch (...) {
        // The store kept the page: the later pages go back to their numbers, and the page itself
        // reloads from the store the next time it is shown.
        if (state_.library().switchGeneration() == generation) {
            renumber(deletion.inverse());
            state_.pageCount += 1;
            // Goes back to the old page only if the current one is still what the deletion chose.
            // In the case of 4 pages with page 3 shown, the count is 4 again, the clamp gives 2,
            // and 2 becomes 3; if page 0 was chosen meanwhile, it stays.
            if (state_.currentPage == std::clamp(current, 0, state_.pageCount - 2)) state_.currentPage = current;
            state_.notifyListeners();
        }
        // Rethrown even after a notebook switch, when the rollback is skipped because the pages in
        // memory belong to another document.
        throw;
    }
    // Without this, the notebook opened meanwhile would be marked as changed.
    if (state_.library().switchGeneration() != generation) co_return;
    state_.markDocumentChanged();
    state_.notifyListeners();
}

QCoro::Task<void> AppStatePages::duplicatePage(int page) {
    if (page < 0 || page >= state_.pageCount) co_return;
    const quint64 generation = state_.library().switchGeneration();
    std::vector<StrokePtr> source;
    if (const StrokeList list = strokes_.strokes(page)) {
        // Copies the list before the page is added, so edits made to the source during that wait
        // do not reach the duplicate.
        source = *list;
    } else {
        // Never shown since the notebook opened: copy what the store holds.
        auto loading = native::storageLoadStrokes(static_cast<quint32>(page));
        const QList<native::RawStrokeDto> records = co_await loading;
        if (state_.library().switchGeneration() != generation) co_return;
        source = fromRecords(records);
    }
    auto adding = native::storageAddPage(nowMs(), pageDevice());
    const quint32 count = co_await adding;
    if (state_.library().switchGeneration() != generation) co_return;
    state_.pageCount = static_cast<int>(count);
    const int copy = state_.pageCount - 1;
    // Marks the new page as loaded, so loadPage below shows the copies from memory instead of
    // reading the page from the store.
    if (!strokes_.engine().isLoaded(copy)) strokes_.installLoadedPage(copy, {});
    if (!source.empty()) {
        std::vector<StrokePtr> copies;
        copies.reserve(source.size());
        // The copies drop their ids so that they do not pass for the source page's strokes.
        for (const StrokePtr& s : source) copies.push_back(s->withoutId());
        strokes_.engine().addStrokes(copy, std::move(copies), EditRecording::silent);
    }
    state_.markDocumentChanged();
    state_.notifyListeners();
    auto showing = loadPage(copy);
    co_await showing;
}

QCoro::Task<void> AppStatePages::reorderPage(int from, int to) {
    if (from < 0 || to < 0 || from >= state_.pageCount || to >= state_.pageCount || from == to) co_return;
    const quint64 generation = state_.library().switchGeneration();
    auto moving = native::storageMovePage(static_cast<quint32>(from), static_cast<quint32>(to));
    const PageRenumbering move = PageRenumbering::move(from, to);
    renumber(move);
    state_.currentPage = pageAfterMove(state_.currentPage, from, to);
    try {
        co_await moving;
    } catch (...) {
        // The store kept its order: put the pages in memory back too.
        if (state_.library().switchGeneration() == generation) {
            renumber(move.inverse());
            // Swapping the two ends undoes the move: 1 to 3 is reversed by 3 to 1. It is applied
            // to the page current now, so one chosen during the wait is translated as well.
            state_.currentPage = pageAfterMove(state_.currentPage, to, from);
            state_.notifyListeners();
        }
        throw;
    }
    if (state_.library().switchGeneration() != generation) co_return;
    // Waits for the store to accept the move, so a failed one leaves the remembered page alone.
    rememberCurrentPage();
    state_.markDocumentChanged();
    state_.notifyListeners();
}

QCoro::Task<void> AppStatePages::openBlankPage() {
    AppStateLibrary& library = state_.library();
    if (!library.currentNotebook) {
        if (library.notebooks.isEmpty()) co_return;
        const native::NotebookMetaDto first = library.notebooks.first();
        auto opening = library.openNotebook(first);
        co_await opening;
    }
    if (state_.pageCount <= 0) co_return;
    // The last page has to be loaded before its strokes can tell whether it is blank; a blank one
    // is reused, and otherwise a page is added after it.
    auto showing = loadPage(state_.pageCount - 1);
    co_await showing;
    const StrokeList last = strokes_.strokes(state_.currentPage);
    if (last && !last->empty()) {
        auto adding = addPage();
        co_await adding;
    }
}

} // namespace quirn
