/*
 * Shortens a page's stroke list to the count held for it and caches the result per page. Counts
 * change through holdReveal and cancelInkReveals, which notify; the cache refills when a page is
 * next asked for.
 */
#include "state/app_state_ink_reveal.h"

#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_strokes.h"

#include <algorithm>

namespace quirn {

AppStateInkReveal::AppStateInkReveal(AppState& state) : state_(state) {
    state_.library().addSwitchReset([this] { clear(); });
    state_.pages().addPageRenumbering([this](const PageRenumbering& r) { renumber(r); });
}

StrokeList AppStateInkReveal::revealedStrokes(int page) const {
    StrokeList list = state_.strokes().strokes(page);
    const auto held = counts_.find(page);
    // With 10 strokes, a count of 4 goes on to the shortened list, while 10 or 12 returns the
    // page's own list.
    if (!list || held == counts_.end() || held->second >= static_cast<int>(list->size())) return list;
    const int count = std::max(held->second, 0);
    Shown& cached = shown_[page];
    if (cached.source != list || cached.count != count || !cached.shown) {
        cached.source = list;
        cached.count = count;
        cached.shown = makeStrokeList(std::vector<StrokePtr>(list->begin(), list->begin() + count));
    }
    return cached.shown;
}

void AppStateInkReveal::holdReveal(int page, int count) {
    counts_[page] = count;
    state_.notifyListeners();
}

void AppStateInkReveal::cancelInkReveals() {
    if (counts_.empty()) return;
    counts_.clear();
    shown_.clear();
    state_.notifyListeners();
}

void AppStateInkReveal::renumber(const PageRenumbering& renumbering) {
    renumberPages(counts_, renumbering);
    // Cached lists are keyed by the old page numbers; they are rebuilt on demand.
    shown_.clear();
}

void AppStateInkReveal::clear() {
    counts_.clear();
    shown_.clear();
}

} // namespace quirn
