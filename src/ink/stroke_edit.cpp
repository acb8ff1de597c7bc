/*
 * Takes strokes out of a page's list, puts them back at their old places and renumbers pages after
 * a move. Index lists go through validIndices first, so the later loops can count on ascending,
 * distinct positions within the list. withRestored reports where the strokes landed; kept as
 * addedIndices in a record, those positions let addedPairs find the same strokes again.
 */
#include "ink/stroke_edit.h"

#include <algorithm>

namespace quirn {

namespace {

std::vector<int> validIndices(std::size_t n, std::span<const int> indices) {
    std::vector<int> valid;
    valid.reserve(indices.size());
    for (int i : indices)
        if (i >= 0 && static_cast<std::size_t>(i) < n) valid.push_back(i);
    // unique drops only neighbouring equals, so the sort has to come first: 3, 1, 3, 9 with n = 5
    // gives 1, 3.
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

} // namespace

std::vector<IndexedStroke> removedPairs(std::span<const StrokePtr> strokes, std::span<const int> indices) {
    std::vector<IndexedStroke> pairs;
    for (int i : validIndices(strokes.size(), indices)) pairs.push_back({i, strokes[i]});
    return pairs;
}

RemovalSplit partitionForRemoval(std::span<const StrokePtr> strokes, std::span<const int> indices) {
    std::vector<int> valid = validIndices(strokes.size(), indices);
    RemovalSplit split;
    split.kept.reserve(strokes.size() - std::min(strokes.size(), valid.size()));
    auto next = valid.begin();
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        // One pass is enough because valid ascends together with i.
        if (next != valid.end() && static_cast<std::size_t>(*next) == i) {
            ++next;
            if (auto id = strokes[i]->id()) split.removedIds.push_back(*id);
        } else {
            split.kept.push_back(strokes[i]);
        }
    }
    return split;
}

std::vector<IndexedStroke> addedPairs(std::span<const StrokePtr> strokes, const StrokeEdit& edit) {
    if (edit.addedIndices) return removedPairs(strokes, *edit.addedIndices);
    std::vector<IndexedStroke> pairs;
    if (edit.addedCount < 1) return pairs;
    int n = static_cast<int>(strokes.size());
    // With 5 strokes and addedCount 2 this takes indices 3 and 4; max keeps the start at 0 when
    // the list is shorter than the count.
    for (int i = std::max(n - edit.addedCount, 0); i < n; ++i) pairs.push_back({i, strokes[i]});
    return pairs;
}

RestoredList withRestored(std::span<const StrokePtr> strokes, std::span<const IndexedStroke> pairs) {
    RestoredList out;
    out.strokes.assign(strokes.begin(), strokes.end());
    std::vector<IndexedStroke> sorted(pairs.begin(), pairs.end());
    // Lowest first makes each former index right at the moment of its insert: B at 1 and D at 3
    // into A, C gives A, B, C, then A, B, C, D.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const IndexedStroke& a, const IndexedStroke& b) { return a.index < b.index; });
    out.indices.reserve(sorted.size());
    for (const IndexedStroke& pair : sorted) {
        int at = std::clamp(pair.index, 0, static_cast<int>(out.strokes.size()));
        out.strokes.insert(out.strokes.begin() + at, pair.stroke);
        out.indices.push_back(at);
    }
    return out;
}

StrokeEdit inverseEdit(const StrokeEdit& edit, std::vector<int> restoredIndices, std::vector<IndexedStroke> takenOut) {
    StrokeEdit inverse;
    inverse.page = edit.page;
    inverse.removed = std::move(takenOut);
    inverse.addedCount = 0;
    inverse.addedIndices = std::move(restoredIndices);
    return inverse;
}

int remapPageIndex(int page, int from, int to) {
    if (page == from) return to;
    // Moving page 1 to 3 turns 2 into 1 and 3 into 2.
    if (from < to && page > from && page <= to) return page - 1;
    if (to < from && page >= to && page < from) return page + 1;
    return page;
}

} // namespace quirn
