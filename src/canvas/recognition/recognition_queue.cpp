/*
 * Keeps the marks of what must be read again and sorts a page's segments into those to read now
 * and those to leave. Edits add marks through markDirty, and a finished pass takes them out with
 * markHandled or clearPage. A page is pending while either container has an entry for it, even an
 * empty one, so creating or erasing an entry matters in itself.
 */
#include "canvas/recognition/recognition_queue.h"

#include <algorithm>

namespace quirn::recognition {

QString planOutcomeName(PlanOutcome outcome) {
    switch (outcome) {
    case PlanOutcome::planned:
        return QStringLiteral("planned");
    case PlanOutcome::alreadyDone:
        return QStringLiteral("alreadyDone");
    case PlanOutcome::notRecognisable:
        return QStringLiteral("notRecognisable");
    case PlanOutcome::unsaved:
        return QStringLiteral("unsaved");
    case PlanOutcome::capped:
        return QStringLiteral("capped");
    }
    return {};
}

void OrderedIds::add(int id) {
    // Pushing only new ids keeps the vector and the set in step: marking 7, 3, 7 gives the order
    // 7, 3.
    if (set_.insert(id).second) order_.push_back(id);
}

void OrderedIds::remove(int id) {
    if (set_.erase(id)) order_.erase(std::find(order_.begin(), order_.end(), id));
}

void RecognitionQueue::markDirty(int page, std::span<const int> strokeIds) {
    // Made before the test for an empty list, so a whole page gets an empty entry too and stays
    // pending after takeWholePage().
    OrderedIds& ids = dirty_[page];
    if (strokeIds.empty()) {
        wholePages_.insert(page);
        return;
    }
    for (int id : strokeIds) ids.add(id);
}

const OrderedIds& RecognitionQueue::changedOn(int page) const {
    // Lets a page without marks return a reference as well. A reference to a real entry ends when
    // that entry is erased.
    static const OrderedIds none;
    auto it = dirty_.find(page);
    return it == dirty_.end() ? none : it->second;
}

std::vector<int> RecognitionQueue::pendingPages() const {
    std::set<int> pages(wholePages_);
    for (const auto& [page, ids] : dirty_) pages.insert(page);
    return {pages.begin(), pages.end()};
}

void RecognitionQueue::clearPage(int page, std::span<const int> handled) {
    wholePages_.erase(page);
    auto it = dirty_.find(page);
    if (it == dirty_.end()) return;
    // With 4, 5 and 6 marked and 4 and 5 handled, the page stays queued for 6.
    if (!handled.empty()) {
        for (int id : handled) it->second.remove(id);
        if (!it->second.empty()) return;
    }
    dirty_.erase(it);
}

void RecognitionQueue::markHandled(int page, std::span<const int> handled) {
    OrderedIds& ids = dirty_[page];
    for (int id : handled) ids.remove(id);
}

std::vector<PlanEntry> RecognitionQueue::planWithReasons(int page, const std::vector<InkSegment>& segments,
                                                         const std::set<int>& recognisedIds) const {
    const OrderedIds& dirty = changedOn(page);
    std::vector<PlanEntry> plan;
    plan.reserve(segments.size());
    int planned = 0;
    bool capReached = false;
    for (const InkSegment& s : segments) {
        PlanOutcome outcome;
        if (capReached) {
            outcome = PlanOutcome::capped;
        } else if (s.kind == SegmentKind::diagram) {
            outcome = PlanOutcome::notRecognisable;
        } else if (s.strokeIds.empty()) {
            outcome = PlanOutcome::unsaved;
        } else {
            const bool anyRead = std::any_of(s.strokeIds.begin(), s.strokeIds.end(),
                                             [&](int id) { return recognisedIds.count(id) != 0; });
            const bool anyDirty =
                std::any_of(s.strokeIds.begin(), s.strokeIds.end(), [&](int id) { return dirty.contains(id); });
            // One changed stroke is enough to read the whole segment again.
            if (!anyRead || anyDirty) {
                outcome = PlanOutcome::planned;
                ++planned;
            } else {
                outcome = PlanOutcome::alreadyDone;
            }
            // With a cap of 2, the second planned segment raises the flag and whatever follows is
            // capped, diagrams included.
            if (planned >= policy_.maxSegmentsPerPass) capReached = true;
        }
        plan.push_back({s, outcome});
    }
    return plan;
}

void RecognitionQueue::renumber(const PageRenumbering& r) {
    renumberPages(dirty_, r);
    // A new set, because pages that swap numbers would collide if changed in place.
    std::set<int> whole;
    for (int p : wholePages_) {
        if (auto k = r(p)) whole.insert(*k);
    }
    wholePages_ = std::move(whole);
}

void RecognitionQueue::clear() {
    dirty_.clear();
    wholePages_.clear();
}

} // namespace quirn::recognition
