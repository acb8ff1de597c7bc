#pragma once
// AppStateInkReveal: how much of each page's ink the canvas paints. A reveal count held for a page
// shows only that many of its first strokes (ink that is being brought in step by step); without
// one the page's whole list shows. Committing a pen stroke drops every count, so the student
// always sees all of the page the moment they write on it.
//
// Counts follow page deletes and moves and are forgotten on a notebook switch. UI thread only.
#include "ink/ink_types.h"
#include "ink/page_remap.h"

#include <map>

namespace quirn {

class AppState;

class AppStateInkReveal {
public:
    explicit AppStateInkReveal(AppState& state);

    // The strokes the canvas paints for the page: null while the page is not loaded; the page's
    // list itself unless a smaller count is held. The shortened list keeps its identity while
    // neither the page nor the count changes, so the raster cache is not rebuilt for nothing.
    StrokeList revealedStrokes(int page) const;

    // Shows only the first `count` strokes of the page (a negative count shows none).
    void holdReveal(int page, int count);
    bool hasReveals() const { return !counts_.empty(); }
    // Drops every count; notifies when one was held.
    void cancelInkReveals();

    void renumber(const PageRenumbering& renumbering);
    void clear();

private:
    struct Shown {
        StrokeList source;
        int count = 0;
        StrokeList shown;
    };

    AppState& state_;
    std::map<int, int> counts_;
    mutable std::map<int, Shown> shown_;
};

} // namespace quirn
