#pragma once
// AppStatePages: the pages of the open notebook inside AppState: show a page (loading its ink from
// the store the first time), add, delete, duplicate and reorder pages, remember the page last
// shown per notebook, and stamp the current page as changed.
//
// Page loads that were started before a notebook switch are dropped when they return; strokes the
// student committed on a page while its load was in flight stay above the loaded ones.
//
// UI thread only. Store failures of loads and page writes reach the caller.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace quirn {

class AppState;
class AppStateStrokes;

class AppStatePages {
public:
    AppStatePages(AppState& state, AppStateStrokes& strokes);

    // Makes the page current and loads its strokes when they are not cached. Out-of-range: nothing.
    QCoro::Task<void> loadPage(int page);
    // Appends an empty page in the store and shows it.
    QCoro::Task<void> addPage();
    // Deletes a page (never the last one left); later pages move down by one.
    QCoro::Task<void> deletePage(int page);
    // Appends a copy of the page's ink as a new last page and shows it.
    QCoro::Task<void> duplicatePage(int page);
    // Moves a page; caches and the current page follow.
    QCoro::Task<void> reorderPage(int from, int to);

    static QString lastPageKey(const QString& notebookId);
    // Writes the current page under the open notebook's remembered-page key.
    void rememberCurrentPage();
    // Tells the store the current page changed now (failures are logged only).
    void stampCurrentPage();

    // The renumbering of one page index for a move of `from` to `to`.
    static int remapIndex(int k, int from, int to);

private:
    QString openNotebookId() const;

    AppState& state_;
    AppStateStrokes& strokes_;
};

} // namespace quirn
