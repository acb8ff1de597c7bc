#pragma once
// Undo and redo records over a page's stroke list, and the pure functions that build and reverse
// them. None of them changes its arguments.
#include "ink/ink_types.h"

#include <span>
#include <vector>

namespace quirn {

// A stroke together with the index it had (or gets) in a page's list.
struct IndexedStroke {
    int index = 0;
    StrokePtr stroke;
};

// One undo or redo step.
struct StrokeEdit {
    int page = 0;
    // The strokes the edit took out of the page, with their former indices, ascending.
    std::vector<IndexedStroke> removed;
    // How many strokes the edit appended at the end of the page's list.
    int addedCount = 0;
    // Set only on a record made by reversing an edit: where strokes were put back into the page
    // (then addedCount is 0). Set but empty still counts as something to reverse.
    std::optional<std::vector<int>> addedIndices;

    bool isEmpty() const { return removed.empty() && addedCount == 0 && !addedIndices.has_value(); }
};

// The strokes at the valid, distinct indices, ascending; out-of-range indices are ignored.
std::vector<IndexedStroke> removedPairs(std::span<const StrokePtr> strokes, std::span<const int> indices);

struct RemovalSplit {
    std::vector<StrokePtr> kept;
    std::vector<int> removedIds; // ids of the removed strokes that had one, in page order
};
RemovalSplit partitionForRemoval(std::span<const StrokePtr> strokes, std::span<const int> indices);

// The strokes that the edit put into the page, with their indices in `strokes`.
std::vector<IndexedStroke> addedPairs(std::span<const StrokePtr> strokes, const StrokeEdit& edit);

struct RestoredList {
    std::vector<int> indices; // where each pair went, in ascending order of the pairs' indices
    std::vector<StrokePtr> strokes;
};
// Inserts each pair's stroke at its index (clamped to the list as it grows), lowest index first.
RestoredList withRestored(std::span<const StrokePtr> strokes, std::span<const IndexedStroke> pairs);

// The record that undoes a reversal of `edit`.
StrokeEdit inverseEdit(const StrokeEdit& edit, std::vector<int> restoredIndices, std::vector<IndexedStroke> takenOut);

// Renumbers a page index for a page moved from `from` to `to` (the pages between shift towards
// `from`'s old place). Shared by every per-page cache and by the undo records.
int remapPageIndex(int page, int from, int to);

// Renumbers the keys of a per-page cache (a map from page index) for a page move; the cache object
// stays the same.
template <typename PageMap> void remapPageKeys(PageMap& cache, int from, int to) {
    PageMap moved;
    for (auto& [page, value] : cache) moved.emplace(remapPageIndex(page, from, to), std::move(value));
    cache.swap(moved);
}

// Drops a deleted page's entry from a per-page cache and moves every later page down by one.
template <typename PageMap> void dropPageKey(PageMap& cache, int deleted) {
    PageMap kept;
    for (auto& [page, value] : cache)
        if (page != deleted) kept.emplace(page > deleted ? page - 1 : page, std::move(value));
    cache.swap(kept);
}

} // namespace quirn
