#pragma once
// AppStatePages: the pages of the open notebook inside AppState: show a page (loading its ink and
// its flags from the store the first time), add, delete, duplicate and reorder pages, open a blank
// page, remember the page last shown per notebook, and stamp the current page as changed.
//
// Every per-page cache is keyed by page index, so a page delete or move renumbers all of them in
// one place: the ink engine (strokes, undo and redo records, the snap record, pending writes) and
// every cache that registered with addPageRenumbering (flags, reveal counts, and those of later
// subsystems: recognised rows, scripts, board sessions, shared-context counts). They are renumbered
// when the store request is issued, because the store runs requests in order and later writes must
// address the page where the store will have it; a request the store refuses is taken back.
//
// Page loads that were started before a notebook switch are dropped when they return; a load that
// returns after its page moved lands where the page is now; strokes the student committed on a page
// while its load was in flight stay above the loaded ones.
//
// UI thread only. Store failures of loads and page writes reach the caller.
#include "ink/page_remap.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
class AppStateStrokes;

class AppStatePages {
public:
    AppStatePages(AppState& state, AppStateStrokes& strokes);

    // Makes the page current and loads its strokes and flags when they are not cached.
    // Out-of-range: nothing.
    QCoro::Task<void> loadPage(int page);
    // Appends an empty page in the store and shows it.
    QCoro::Task<void> addPage();
    // Deletes a page (never the last one left); later pages move down by one.
    QCoro::Task<void> deletePage(int page);
    // Appends a copy of the page's ink (read from the store when the page was never shown) as a
    // new last page and shows it. Flags are not copied.
    QCoro::Task<void> duplicatePage(int page);
    // Moves a page; caches and the current page follow.
    QCoro::Task<void> reorderPage(int from, int to);
    // Opens the library's first notebook when none is open, then its last page, adding a page
    // when that one already has ink: the student lands on an empty page.
    QCoro::Task<void> openBlankPage();

    static QString lastPageKey(const QString& notebookId);
    // Writes the current page under the open notebook's remembered-page key.
    void rememberCurrentPage();
    // Tells the store the current page changed now (failures are logged only).
    void stampCurrentPage();

    // The renumbering of one page index for a move of `from` to `to`.
    static int remapIndex(int k, int from, int to);

    // --- per-page caches ------------------------------------------------------------------------
    // A cache keyed by page index registers how it renumbers (renumberPages of page_remap.h does
    // it for a map). Runs after the ink engine's own renumbering, in registration order.
    void addPageRenumbering(std::function<void(const PageRenumbering&)> renumber);
    // Runs each time loadPage has shown a page (its ink and flags are in): caches that load on
    // their own (recognised rows, board sessions, scripts) start their load here, without waiting.
    void addPageShown(std::function<void(int page)> shown);
    // For work that waits on the store with a page index: take a mark before the wait, then ask
    // where that page is now (none when it was deleted meanwhile).
    std::size_t layoutMark() const { return renumberings_.size(); }
    std::optional<int> pageNow(int page, std::size_t mark) const;

private:
    QString openNotebookId() const;
    void renumber(const PageRenumbering& renumbering);

    AppState& state_;
    AppStateStrokes& strokes_;
    std::vector<std::function<void(const PageRenumbering&)>> renumberers_;
    std::vector<std::function<void(int)>> shown_;
    // Every renumbering since the notebook opened, in order.
    std::vector<PageRenumbering> renumberings_;
};

} // namespace quirn
