#pragma once
// What changed since a page was last read: per page the store ids of strokes added or removed, and
// the pages whose stored readings are cleared and read from scratch. planWithReasons decides for
// one pass over a page what is read now and why the rest is not.
#include "canvas/recognition/device_tier.h"
#include "canvas/recognition/ink_segment.h"
#include "ink/page_remap.h"

#include <map>
#include <set>

namespace quirn::recognition {

enum class PlanOutcome { planned, alreadyDone, notRecognisable, unsaved, capped };
QString planOutcomeName(PlanOutcome outcome);

struct PlanEntry {
    InkSegment segment;
    PlanOutcome outcome;
};

// Stroke ids in the order they were first marked.
class OrderedIds {
public:
    void add(int id);
    void remove(int id);
    bool contains(int id) const { return set_.count(id) != 0; }
    bool empty() const { return set_.empty(); }
    std::size_t size() const { return set_.size(); }
    const std::vector<int>& inOrder() const { return order_; }

private:
    std::vector<int> order_;
    std::set<int> set_;
};

class RecognitionQueue {
public:
    explicit RecognitionQueue(RecognitionPolicy policy) : policy_(policy) {}

    const RecognitionPolicy& policy() const { return policy_; }
    void setPolicy(RecognitionPolicy policy) { policy_ = policy; }

    // Empty ids: the whole page, its stored rows cleared first.
    void markDirty(int page, std::span<const int> strokeIds);
    const OrderedIds& changedOn(int page) const;
    bool isWholePage(int page) const { return wholePages_.count(page) != 0; }
    void takeWholePage(int page) { wholePages_.erase(page); }
    std::vector<int> pendingPages() const;
    // Takes the handled ids out of the page's set; the page leaves the queue when none remain or
    // nothing was handled.
    void clearPage(int page, std::span<const int> handled = {});
    // Takes the handled ids out of the page's set and keeps the page queued.
    void markHandled(int page, std::span<const int> handled);

    std::vector<PlanEntry> planWithReasons(int page, const std::vector<InkSegment>& segments,
                                           const std::set<int>& recognisedIds) const;

    // Page numbers follow deletes and moves; a deleted page's marks go with it.
    void renumber(const PageRenumbering& renumbering);
    // A notebook switch: everything is forgotten.
    void clear();

private:
    RecognitionPolicy policy_;
    std::map<int, OrderedIds> dirty_;
    std::set<int> wholePages_;
};

} // namespace quirn::recognition
