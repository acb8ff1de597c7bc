#pragma once
// AppStateFlags: the page flags of the open notebook inside AppState. Each page keeps its flags as
// one JSON array in the page's text slot of the notebook store (canvas/page_flags.h); this reads
// them when a page is shown, and adds and removes flags on the current page, writing the whole
// list back after every change.
//
// The text slot is not ours alone: when it holds something other than a flag array, no flag
// change is written over it. addPageFlag and removePageFlag then change nothing and answer the
// message that tells the student why. Store failures reach the caller; a failed write leaves the
// flag list in memory as changed, and the next flag change of the page writes it again.
//
// Flags follow page deletes and moves (AppStatePages renumbers them) and are forgotten on a
// notebook switch. UI thread only.
#include "ink/page_flags.h"
#include "ink/page_remap.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace quirn {

class AppState;

// Shown when a page's text slot holds other data that a flag change would destroy.
inline constexpr char kFlagSlotTakenMessage[] =
    "This page keeps other data where its links are stored, so the link was not changed.";

class AppStateFlags {
public:
    explicit AppStateFlags(AppState& state);

    // Whether the page's flags were read since the notebook opened.
    bool isLoaded(int page) const { return pages_.count(page) != 0; }
    // The page's flags in stored order; empty when none are loaded.
    const std::vector<PageFlag>& flagsOf(int page) const;
    const std::vector<PageFlag>& currentPageFlags() const;

    // Reads the page's text slot into memory (again, when already loaded). A failing read leaves
    // the page not loaded and reaches the caller.
    QCoro::Task<void> loadPageFlags(int page);
    // Appends a flag to the current page and writes the page's list. Answers the message for the
    // student when the slot holds other data (nothing changes then), else none.
    QCoro::Task<std::optional<QString>> addPageFlag(PageFlag flag);
    // Removes the current page's flag at the index; an index outside the list does nothing.
    QCoro::Task<void> removePageFlag(int index);
    // The message of the latest refused flag change, for views that cannot take the answer (empty
    // after a flag change went through, and after a notebook switch).
    const QString& notice() const { return notice_; }

    // Per-page bookkeeping (AppStatePages and the notebook switch call these).
    void renumber(const PageRenumbering& renumbering);
    void clear();

private:
    QCoro::Task<void> persist(int page);

    AppState& state_;
    std::map<int, PageFlagSlot> pages_;
    QString notice_;
};

} // namespace quirn
