/*
 * Keeps the strokes of each page in memory, records edits for undo and writes the changes through
 * to a store that answers by callback. A recorded edit pushes its undo record, installs a new
 * stroke list and lets reconcile compare that list with the mirror, the page's record of what the
 * store holds or is being sent. The resulting writes queue in outbox_ and flush sends them.
 * Answers come back by ticket or store id, update the mirror and may queue more writes, while
 * failed ones are sent again from a timer. Strokes are matched by pointer, so swapping a stroke
 * object means swapping it in the list and the mirror alike.
 */
#include "ink/ink_edit_engine.h"

#include "ink/partial_eraser.h"
#include "ink/shape_snap.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quirn {

namespace {

// Lets strokesOf and the reconcile methods hand out a reference when a page has no list.
const std::vector<StrokePtr> kNoStrokes;

std::vector<int> indicesOf(const std::vector<IndexedStroke>& pairs) {
    std::vector<int> out;
    out.reserve(pairs.size());
    for (const IndexedStroke& p : pairs) out.push_back(p.index);
    return out;
}

} // namespace

InkEditEngine::InkEditEngine(InkStoreSink& store, InkEventSink& events, Clock& clock)
    : store_(store), events_(events), clock_(clock) {}

InkEditEngine::~InkEditEngine() = default;

// Pages ----------------------------------------------------------------------------------------

StrokeList InkEditEngine::page(int page) const {
    auto it = pages_.find(page);
    return it == pages_.end() ? nullptr : it->second.list;
}

// The indices come out in ascending order, as pages_ is an ordered map.
std::vector<int> InkEditEngine::loadedPages() const {
    std::vector<int> out;
    for (const auto& [index, ink] : pages_) out.push_back(index);
    return out;
}

// The reference points into the page's current list. Take what is needed from it before install
// puts another list in its place.
const std::vector<StrokePtr>& InkEditEngine::strokesOf(int page) const {
    auto it = pages_.find(page);
    return it == pages_.end() || !it->second.list ? kNoStrokes : *it->second.list;
}

// Changes only the list on screen, not the mirror or the store, so an edit calls reconcile next.
// Indexing pages_ creates the page when it is absent, which is how strokes can be committed before
// their page has loaded.
void InkEditEngine::install(int page, std::vector<StrokePtr> strokes) {
    pages_[page].list = makeStrokeList(std::move(strokes));
}

// A page seen for the first time takes the loaded strokes as both its list and its mirror, so
// nothing is written back. Otherwise the loaded strokes are merged under those already there.
void InkEditEngine::installLoadedPage(int page, std::vector<StrokePtr> loaded) {
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        PageInk ink;
        // The mirror is filled first because the next step moves the loaded strokes away.
        for (const StrokePtr& s : loaded) ink.mirror.push_back(MirrorEntry{s, s->id(), 0, false});
        ink.list = makeStrokeList(std::move(loaded));
        pages_[page] = std::move(ink);
        events_.pageChanged(page, InkChange::loaded);
        return;
    }

    // Strokes were committed while the load was in flight: keep them, above what was loaded.
    PageInk& ink = it->second;
    // A stroke committed during the load may already be saved and so be part of what was loaded.
    // Its id is in the mirror then, and it must not appear twice. With ids 7 and 8 in the mirror
    // and 5, 6 and 7 loaded, only 5 and 6 go below, and shift is 2.
    std::set<int> known;
    for (const MirrorEntry& e : ink.mirror)
        if (e.id) known.insert(*e.id);
    std::vector<StrokePtr> below;
    for (StrokePtr& s : loaded)
        if (!s->id() || !known.count(*s->id())) below.push_back(std::move(s));
    if (below.empty()) return;
    const int shift = static_cast<int>(below.size());

    // Mirror and list get the same strokes in front, in the same order; otherwise the next
    // reconcile would find them out of step and write strokes again.
    std::vector<MirrorEntry> mirror;
    for (const StrokePtr& s : below) mirror.push_back(MirrorEntry{s, s->id(), 0, false});
    mirror.insert(mirror.end(), ink.mirror.begin(), ink.mirror.end());
    ink.mirror = std::move(mirror);
    std::vector<StrokePtr> strokes = below;
    strokes.insert(strokes.end(), ink.list->begin(), ink.list->end());
    ink.list = makeStrokeList(std::move(strokes));

    // Records of the page counted indices without the loaded strokes.
    for (auto* stack : {&undo_, &redo_}) {
        // With a shift of 2, a record that removed the stroke at index 0 must now put it back at
        // index 2. Both stacks need this, since either can be applied next.
        for (StrokeEdit& edit : *stack) {
            if (edit.page != page) continue;
            for (IndexedStroke& r : edit.removed) r.index += shift;
            if (edit.addedIndices)
                for (int& i : *edit.addedIndices) i += shift;
        }
    }
    events_.pageChanged(page, InkChange::loaded);
    flush();
}

// Gives the state held by page its new page numbers. Each map is built afresh rather than changed
// in place, because old and new numbers overlap: when page 1 is deleted, page 2 becomes 1 while
// page 3 becomes 2.
template <typename Fn> void InkEditEngine::remapPages(Fn&& map) {
    // map(page) gives the new index, or none when the page is gone.
    std::map<int, PageInk> pages;
    for (auto& [index, ink] : pages_) {
        // A page the store dropped takes its strokes along: nothing of it is left to write.
        if (auto to = map(index)) pages[*to] = std::move(ink);
    }
    pages_ = std::move(pages);

    // A doomed save whose page is gone is forgotten: its answer then matches no ticket, and no
    // delete is sent for a stroke that went with its page.
    std::map<SaveTicket, int> doomed;
    for (auto [ticket, page] : doomed_)
        if (auto to = map(page)) doomed[ticket] = *to;
    doomed_ = std::move(doomed);

    std::set<int> retry;
    for (int page : retryPages_)
        if (auto to = map(page)) retry.insert(*to);
    retryPages_ = std::move(retry);

    for (auto* deletes : {&deletesInFlight_, &failedDeletes_}) {
        std::map<int, int> kept;
        for (auto [id, page] : *deletes)
            if (auto to = map(page)) kept[id] = *to;
        *deletes = std::move(kept);
    }

    std::map<SaveTicket, int> inserts;
    for (auto [ticket, page] : insertsInFlight_)
        if (auto to = map(page)) inserts[ticket] = *to;
    insertsInFlight_ = std::move(inserts);
    std::map<int, std::vector<Write>> held;
    for (auto& [page, writes] : held_) {
        if (auto to = map(page)) {
            for (Write& w : writes) w.page = *to;
            held[*to] = std::move(writes);
        }
    }
    held_ = std::move(held);

    // Records of a dropped page go too; the others keep their order, on which undo and redo
    // depend.
    for (auto* stack : {&undo_, &redo_}) {
        std::vector<StrokeEdit> kept;
        for (StrokeEdit& edit : *stack) {
            if (auto to = map(edit.page)) {
                edit.page = *to;
                kept.push_back(std::move(edit));
            }
        }
        *stack = std::move(kept);
    }
    if (lastSnap_) {
        if (auto to = map(lastSnap_->page))
            lastSnap_->page = *to;
        else
            lastSnap_.reset();
    }
    if (snapHint_) {
        if (auto to = map(snapHint_->page))
            snapHint_->page = *to;
        else
            snapHint_.reset();
    }
}

// Deleting page 2 leaves 0 and 1 alone, drops 2 and turns 3 into 2.
void InkEditEngine::pageDeleted(int page) {
    remapPages([page](int k) -> std::optional<int> {
        if (k == page) return std::nullopt;
        return k > page ? k - 1 : k;
    });
}

void InkEditEngine::pageMoved(int from, int to) {
    if (from == to) return;
    remapPages([from, to](int k) -> std::optional<int> { return remapPageIndex(k, from, to); });
}

// Takes a deletion or a move as one value and hands it to remapPages as the mapping itself. A move
// onto the same index changes nothing and is left out early.
void InkEditEngine::renumberPages(const PageRenumbering& renumbering) {
    if (renumbering.kind == PageRenumbering::Kind::moved && renumbering.from == renumbering.to) return;
    remapPages(renumbering);
}

// Drops queued writes along with everything else, so what should reach the store must have been
// flushed before. nextTicket_ is left to count on: a late answer to an earlier write then cannot
// match a ticket given out after the clear.
void InkEditEngine::clear() {
    pages_.clear();
    undo_.clear();
    redo_.clear();
    lastSnap_.reset();
    snapHint_.reset();
    doomed_.clear();
    retryPages_.clear();
    failedDeletes_.clear();
    deletesInFlight_.clear();
    retryTimer_.reset();
    retryDelayMs_ = kFirstRetryMs;
    failing_ = false;
    outbox_.clear();
    insertsInFlight_.clear();
    held_.clear();
    renamed_.clear();
    ticketsOut_.clear();
}

// Edits ----------------------------------------------------------------------------------------

void InkEditEngine::pushEdit(StrokeEdit edit) {
    undo_.push_back(std::move(edit));
    // Redo records describe the page as it was before this edit, so their indices no longer fit
    // once a new edit is made.
    redo_.clear();
}

// Puts a finished stroke on top of the page, as a snapped shape when snapOnPage finds one. The
// returned stroke is the object placed here; a store that answers inside flush may already have
// replaced it on the page with a copy that carries its id.
InkEditEngine::CommitResult InkEditEngine::addCommittedStroke(int page, StrokePtr stroke) {
    CommitResult result{stroke, false};
    std::optional<std::vector<SP>> snapped;
    if (stroke->tool() != BrushTool::eraser) snapped = snapOnPage(stroke->points());
    if (snapped) {
        result.stroke = stroke->withPoints(*snapped);
        result.snapped = true;
    }

    // The stroke goes to the end of the list, so the record needs only the count 1 and no indices.
    // A snapped stroke is recorded as the shape alone, and undo removes it without going back to
    // the drawn points.
    pushEdit(StrokeEdit{page, {}, 1, std::nullopt});
    std::vector<StrokePtr> strokes = strokesOf(page);
    strokes.push_back(result.stroke);
    install(page, std::move(strokes));
    reconcile(page);
    // This must be set before flush. The store's answer swaps the page stroke for one with an id
    // and updates lastSnap_ only if it already names that stroke; set later, it would name an
    // object no longer on the page.
    if (snapped) {
        lastSnap_ = SnapRevert{stroke->points(), page, result.stroke};
        snapHint_ = SnapHint{snapAnchor(*snapped), page};
    }
    events_.pageChanged(page, InkChange::edited);
    flush();
    return result;
}

// Snaps each stroke by itself and adds the batch as one undo step. Unlike a single commit it
// leaves lastSnap_ and snapHint_ alone, so these shapes get no offer to be turned back.
std::vector<StrokePtr> InkEditEngine::addCommittedStrokes(int page, std::vector<StrokePtr> strokes) {
    for (StrokePtr& s : strokes) {
        if (s->tool() == BrushTool::eraser || !looksDeliberateShape(s->points())) continue;
        if (auto snapped = snapShape(s->points(), kSnapMinScore)) s = s->withPoints(std::move(*snapped));
    }
    addStrokes(page, strokes, EditRecording::record);
    return strokes;
}

void InkEditEngine::addStrokes(int page, std::vector<StrokePtr> strokes, EditRecording recording) {
    // Leaving here keeps an empty batch from adding an undo step that does nothing and from
    // clearing the redo stack.
    if (strokes.empty()) return;
    if (recording == EditRecording::record)
        pushEdit(StrokeEdit{page, {}, static_cast<int>(strokes.size()), std::nullopt});
    std::vector<StrokePtr> list = strokesOf(page);
    list.insert(list.end(), strokes.begin(), strokes.end());
    install(page, std::move(list));
    reconcile(page);
    events_.pageChanged(page, InkChange::edited);
    flush();
}

bool InkEditEngine::removeStrokesAt(int page, std::span<const int> indices, EditRecording recording) {
    if (!isLoaded(page)) return false;
    // Holding the list keeps the old strokes alive and readable after install has replaced the
    // page's own.
    StrokeList old = pages_[page].list;
    RemovalSplit split = partitionForRemoval(*old, indices);
    // An unchanged size means no index named a stroke of the page, so there is nothing to record
    // or write.
    if (split.kept.size() == old->size()) return false;
    if (recording == EditRecording::record) pushEdit(StrokeEdit{page, removedPairs(*old, indices), 0, std::nullopt});
    install(page, std::move(split.kept));
    reconcile(page);
    events_.pageChanged(page, InkChange::edited);
    events_.storedInkChanged(page, split.removedIds);
    flush();
    return true;
}

// Records nothing itself. Callers push their undo record first, because the indices and strokes in
// it belong to the list this call replaces. The additions go on top of the kept strokes.
void InkEditEngine::replaceStrokes(int page, std::span<const int> indices, std::vector<StrokePtr> additions) {
    RemovalSplit split = partitionForRemoval(strokesOf(page), indices);
    split.kept.insert(split.kept.end(), additions.begin(), additions.end());
    install(page, std::move(split.kept));
    reconcile(page);
    events_.pageChanged(page, InkChange::edited);
    events_.storedInkChanged(page, split.removedIds);
    flush();
}

bool InkEditEngine::moveStrokesAt(int page, std::span<const int> indices, double dx, double dy) {
    if (!isLoaded(page)) return false;
    const std::vector<StrokePtr>& list = strokesOf(page);
    // Repeated and out-of-range indices are left out: on a page of four strokes, {2, 2, 9} becomes
    // {2}. A repeated index would otherwise add the moved stroke twice while removing it once.
    std::vector<int> kept;
    for (int i : indices)
        if (i >= 0 && static_cast<std::size_t>(i) < list.size() && std::find(kept.begin(), kept.end(), i) == kept.end())
            kept.push_back(i);
    if (kept.empty()) return false;
    std::vector<StrokePtr> moved;
    for (int i : kept) moved.push_back(list[i]->shiftedBy(dx, dy));
    // The record and the shifted strokes are both taken while list is still valid; replaceStrokes
    // ends its life.
    pushEdit(StrokeEdit{page, removedPairs(list, kept), static_cast<int>(moved.size()), std::nullopt});
    replaceStrokes(page, kept, std::move(moved));
    return true;
}

bool InkEditEngine::eraseWith(int page, std::span<const SP> eraserPoints) {
    if (eraserPoints.empty() || !isLoaded(page) || strokesOf(page).empty()) return false;
    const std::vector<StrokePtr>& list = strokesOf(page);
    // The changed strokes leave the list and their pieces go to the end. If one stroke changed and
    // left two pieces, the record holds one removed pair and an added count of 2.
    PageErasure erasure = eraseFromPage(list, eraserPoints);
    if (erasure.changedIndices.empty()) return false;
    pushEdit(StrokeEdit{page, removedPairs(list, erasure.changedIndices), static_cast<int>(erasure.pieces.size()),
                        std::nullopt});
    replaceStrokes(page, erasure.changedIndices, std::move(erasure.pieces));
    return true;
}

// Applies a record backwards and returns the record that undoes this in turn, so undo and redo
// share it. The strokes the edit added are taken out first, then the removed ones go back, since
// their indices refer to the list without the additions.
std::optional<StrokeEdit> InkEditEngine::reverse(const StrokeEdit& edit) {
    // A record whose page is gone or that holds nothing is dropped.
    if (!isLoaded(edit.page) || edit.isEmpty()) return std::nullopt;
    const int page = edit.page;
    std::vector<IndexedStroke> added = addedPairs(strokesOf(page), edit);
    RemovalSplit split = partitionForRemoval(strokesOf(page), indicesOf(added));

    std::vector<int> restored;
    std::vector<StrokePtr> strokes = std::move(split.kept);
    if (!edit.removed.empty()) {
        // What comes back is a new stroke for the store, with a new id.
        std::vector<IndexedStroke> copies;
        for (const IndexedStroke& r : edit.removed) copies.push_back({r.index, r.stroke->withoutId()});
        RestoredList back = withRestored(strokes, copies);
        restored = std::move(back.indices);
        strokes = std::move(back.strokes);
    }
    install(page, std::move(strokes));
    reconcile(page);
    events_.pageChanged(page, InkChange::edited);
    if (!added.empty()) events_.storedInkChanged(page, split.removedIds);
    // The strokes just taken out become what the inverse puts back, and the indices at which the
    // old ones returned tell it what to take out again.
    return inverseEdit(edit, std::move(restored), std::move(added));
}

// The result says that a record was used up, not that the page changed: a record for a page that
// is not loaded is dropped and still gives true. The inverse is on the redo stack before flush, so
// answers given inside it meet a finished edit.
bool InkEditEngine::undo() {
    if (undo_.empty()) return false;
    StrokeEdit edit = std::move(undo_.back());
    undo_.pop_back();
    if (auto inverse = reverse(edit)) redo_.push_back(std::move(*inverse));
    flush();
    return true;
}

bool InkEditEngine::redo() {
    if (redo_.empty()) return false;
    StrokeEdit edit = std::move(redo_.back());
    redo_.pop_back();
    if (auto inverse = reverse(edit)) undo_.push_back(std::move(*inverse));
    flush();
    return true;
}

// Can be used once per snap, because the record is cleared before the checks. An undo may have
// taken the shape away without clearing lastSnap_, which is why the shape is looked for by pointer
// and a miss returns false.
bool InkEditEngine::revertSnap() {
    if (!lastSnap_) return false;
    SnapRevert record = std::move(*lastSnap_);
    lastSnap_.reset();
    if (!isLoaded(record.page)) return false;
    const std::vector<StrokePtr>& list = strokesOf(record.page);
    auto it = std::find(list.begin(), list.end(), record.shape);
    if (it == list.end()) return false;
    const int index[] = {static_cast<int>(it - list.begin())};
    // The snapped shape is the removed stroke of this step, so undoing the step brings the shape
    // back.
    pushEdit(StrokeEdit{record.page, removedPairs(list, index), 1, std::nullopt});
    replaceStrokes(record.page, index, {record.shape->withPoints(std::move(record.drawn))});
    return true;
}

// Reading clears the hint, so one snap is offered once.
std::optional<SnapHint> InkEditEngine::takeSnapHint() {
    std::optional<SnapHint> hint = snapHint_;
    snapHint_.reset();
    return hint;
}

// Write-through --------------------------------------------------------------------------------

void InkEditEngine::deleteId(int page, int id) {
    // Only queues the delete; nothing goes out until the caller, or the method that called it,
    // runs flush.
    outbox_.push_back(Write{Write::remove, 0, page, nullptr, id});
}

// A copy still being saved has no id to delete by, so its ticket is remembered and strokeSaved
// sends the delete once the id is known. An entry with neither ticket nor id needs nothing.
void InkEditEngine::dropEntry(int page, const MirrorEntry& entry) {
    if (entry.ticket != 0)
        doomed_[entry.ticket] = page; // deleted when its save returns
    else if (entry.id)
        deleteId(page, *entry.id);
}

// Works out which writes bring the store to the page's current list and queues them, trying the
// cheapest way first: append, then insert, then write the tail again. Entries still in flight
// match as well as stored ones, so calling it again before the answers arrive does not save a
// stroke twice.
void InkEditEngine::reconcile(int page) {
    PageInk& ink = pages_[page];
    const std::vector<StrokePtr>& strokes = ink.list ? *ink.list : kNoStrokes;
    // Strokes not yet matched. Built at the first mismatch only: every stroke before it has its
    // stored copy in the matched run, so only the rest can be on the page elsewhere.
    std::unordered_set<const CommittedStroke*> unmatched;
    bool unmatchedBuilt = false;
    auto onPage = [&](const CommittedStroke* stroke, std::size_t from) {
        if (!unmatchedBuilt) {
            unmatchedBuilt = true;
            unmatched.reserve(strokes.size() - from);
            for (std::size_t k = from; k < strokes.size(); ++k) unmatched.insert(strokes[k].get());
        }
        return unmatched.count(stroke) != 0;
    };

    // The usual edit after a pen-up: the store holds the page as it was, in order, and strokes were
    // appended. Only the new strokes are written, and the mirror grows in place: rebuilding it would
    // allocate and copy the whole page's record on every stroke.
    if (ink.mirror.size() <= strokes.size()) {
        bool inPlace = true;
        for (std::size_t i = 0; i < ink.mirror.size() && inPlace; ++i)
            inPlace = !ink.mirror[i].outOfPlace && ink.mirror[i].stroke == strokes[i];
        if (inPlace) {
            for (std::size_t k = ink.mirror.size(); k < strokes.size(); ++k) {
                SaveTicket ticket = nextTicket_++;
                ink.mirror.push_back(MirrorEntry{strokes[k], std::nullopt, ticket, false});
                outbox_.push_back(Write{Write::save, ticket, page, strokes[k], 0});
            }
            // What was missing is queued now, so the page no longer waits for a retry. The other
            // two ways out do the same.
            retryPages_.erase(page);
            return;
        }
    }

    // Must run before the loop below, which marks and moves mirror entries; a refused insert
    // leaves them untouched for it.
    if (reconcileByInserts(page)) {
        retryPages_.erase(page);
        return;
    }

    // Keep the longest start of the page that the store already holds in order.
    std::size_t matched = 0;
    std::vector<MirrorEntry> mirror;
    mirror.reserve(ink.mirror.size() + strokes.size());
    for (MirrorEntry& e : ink.mirror) {
        if (!e.outOfPlace && matched < strokes.size() && e.stroke == strokes[matched]) {
            mirror.push_back(std::move(e));
            ++matched;
        } else if (onPage(e.stroke.get(), matched)) {
            // Written again below; this copy goes once the new one is stored.
            e.outOfPlace = true;
            mirror.push_back(std::move(e));
        } else {
            dropEntry(page, e);
        }
    }
    for (std::size_t k = matched; k < strokes.size(); ++k) {
        SaveTicket ticket = nextTicket_++;
        mirror.push_back(MirrorEntry{strokes[k], std::nullopt, ticket, false});
        outbox_.push_back(Write{Write::save, ticket, page, strokes[k], 0});
    }
    ink.mirror = std::move(mirror);
    retryPages_.erase(page);
}

// Handles strokes that belong between stored ones without writing those again. The checks all come
// before the first change, because on false the caller goes on with the same mirror.
bool InkEditEngine::reconcileByInserts(int page) {
    if (!store_.canInsert()) return false;
    PageInk& ink = pages_[page];
    const std::vector<StrokePtr>& strokes = ink.list ? *ink.list : kNoStrokes;
    std::unordered_map<const CommittedStroke*, std::size_t> at;
    at.reserve(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) at.emplace(strokes[i].get(), i);

    // The stored strokes still on the page must keep their order there.
    std::vector<bool> kept(ink.mirror.size(), false);
    std::optional<std::size_t> last;
    std::size_t keptCount = 0;
    // Positions on the page must rise along the mirror. A stroke that is stored before another but
    // lies after it on the page cannot be put right by inserts, and an out-of-place copy means an
    // earlier rewrite is still under way.
    for (std::size_t k = 0; k < ink.mirror.size(); ++k) {
        const MirrorEntry& e = ink.mirror[k];
        if (e.outOfPlace) return false;
        const auto it = at.find(e.stroke.get());
        if (it == at.end()) continue;
        if (last && it->second <= *last) return false;
        last = it->second;
        kept[k] = true;
        ++keptCount;
    }
    // Every new stroke below the last kept one goes before a kept one that the store holds.
    std::vector<std::size_t> keptAt; // mirror indices of the kept entries, in order
    keptAt.reserve(keptCount);
    for (std::size_t k = 0; k < ink.mirror.size(); ++k)
        if (kept[k]) keptAt.push_back(k);
    bool inserts = false;
    // Dry run of the loop further down: it checks that each insert has a stored neighbour to go
    // before. A neighbour still in flight has no id to name. When nothing needs an insert, the
    // caller's way of appending is enough.
    for (std::size_t i = 0, j = 0; i < strokes.size(); ++i) {
        if (j < keptAt.size() && ink.mirror[keptAt[j]].stroke == strokes[i]) {
            ++j;
            continue;
        }
        if (j == keptAt.size()) break; // the rest are appended
        const MirrorEntry& next = ink.mirror[keptAt[j]];
        if (!next.id || next.ticket != 0) return false;
        inserts = true;
    }
    if (!inserts) return false;

    std::vector<MirrorEntry> mirror;
    mirror.reserve(strokes.size());
    // These deletes are queued ahead of this pass's inserts, so flush does not hold them back
    // behind those.
    for (std::size_t k = 0; k < ink.mirror.size(); ++k)
        if (!kept[k]) dropEntry(page, ink.mirror[k]);
    // With C stored as id 7 and new strokes N1 and N2 below it, both inserts name 7 and go out in
    // that order, giving N1, N2, C. If the first answer says that 7 became 12, the waiting second
    // insert is changed to name 12.
    for (std::size_t i = 0, j = 0; i < strokes.size(); ++i) {
        if (j < keptAt.size() && ink.mirror[keptAt[j]].stroke == strokes[i]) {
            mirror.push_back(std::move(ink.mirror[keptAt[j]]));
            ++j;
            continue;
        }
        const SaveTicket ticket = nextTicket_++;
        mirror.push_back(MirrorEntry{strokes[i], std::nullopt, ticket, false});
        if (j < keptAt.size())
            outbox_.push_back(Write{Write::insert, ticket, page, strokes[i], *ink.mirror[keptAt[j]].id});
        else
            outbox_.push_back(Write{Write::save, ticket, page, strokes[i], 0});
    }
    ink.mirror = std::move(mirror);
    return true;
}

bool InkEditEngine::insertInFlight(int page) const {
    return std::any_of(insertsInFlight_.begin(), insertsInFlight_.end(),
                       [page](const auto& t) { return t.second == page; });
}

// Carries the new ids that an insert gave to strokes already stored into whatever still names the
// old ones: the mirror, the page strokes, the snap record, failed deletes and held writes.
void InkEditEngine::applyMovedIds(int page, const std::vector<MovedStrokeId>& moved) {
    if (moved.empty()) return;
    std::unordered_map<int, int> to(moved.begin(), moved.end());
    // Answers still to come may name ids from before this insert, so the change is remembered
    // until none is awaited. currentId looks it up.
    if (!ticketsOut_.empty() || !deletesInFlight_.empty())
        for (const auto& [from, into] : moved) renamed_[from] = into;
    const auto mapped = [&to](int id) {
        const auto it = to.find(id);
        return it == to.end() ? id : it->second;
    };
    std::vector<int> changed;
    for (const auto& [from, into] : moved) {
        changed.push_back(from);
        changed.push_back(into);
    }
    if (auto p = pages_.find(page); p != pages_.end()) {
        PageInk& ink = p->second;
        // The page stroke takes the new id of the copy it carries the id of; a superseded copy
        // only learns its new id (it shares the page stroke with its replacement).
        std::unordered_map<const CommittedStroke*, StrokePtr> renamed;
        for (MirrorEntry& e : ink.mirror) {
            if (!e.id || !to.count(*e.id)) continue;
            const int from = *e.id;
            e.id = mapped(from);
            if (!e.outOfPlace && e.stroke->id() == from) renamed[e.stroke.get()] = e.stroke->withId(*e.id);
        }
        // A second pass, because several entries can share one stroke object. They must all end up
        // with the same new object as the page list, or the pointer comparisons in reconcile would
        // fail.
        for (MirrorEntry& e : ink.mirror)
            if (auto r = renamed.find(e.stroke.get()); r != renamed.end()) e.stroke = r->second;
        if (lastSnap_)
            if (auto r = renamed.find(lastSnap_->shape.get()); r != renamed.end()) lastSnap_->shape = r->second;
        if (!renamed.empty() && ink.list) {
            // The strokes are copied into a new list, so a list handed out earlier by page() stays
            // as it was.
            std::vector<StrokePtr> strokes = *ink.list;
            for (StrokePtr& s : strokes)
                if (auto r = renamed.find(s.get()); r != renamed.end()) s = r->second;
            ink.list = makeStrokeList(std::move(strokes));
            events_.pageChanged(page, InkChange::idsAssigned);
        }
    }
    // Failed deletes waiting for their retry, and the writes waiting behind the insert.
    std::map<int, int> failed;
    // Only deletes on this page are mapped; those of other pages keep their ids.
    for (auto [id, p] : failedDeletes_) failed[p == page ? mapped(id) : id] = p;
    failedDeletes_ = std::move(failed);
    if (auto h = held_.find(page); h != held_.end())
        for (Write& w : h->second)
            if (w.kind != Write::save) w.id = mapped(w.id);
    events_.storedInkChanged(page, changed);
}

// The writes return to the front of the queue in their old order, ahead of anything queued since.
// The caller flushes; if the first is another insert, flush holds back the inserts and deletes
// behind it again.
void InkEditEngine::releaseHeldWrites(int page) {
    if (insertInFlight(page)) return;
    auto h = held_.find(page);
    if (h == held_.end()) return;
    std::vector<Write> writes = std::move(h->second);
    held_.erase(h);
    outbox_.insert(outbox_.begin(), std::make_move_iterator(writes.begin()), std::make_move_iterator(writes.end()));
}

// Follows several moves in a row: if one insert turned 7 into 12 and a later one turned 12 into
// 20, then 7 gives 20. An id that never moved comes back unchanged.
int InkEditEngine::currentId(int id) const {
    for (auto it = renamed_.find(id); it != renamed_.end(); it = renamed_.find(id)) id = it->second;
    return id;
}

void InkEditEngine::ticketAnswered(SaveTicket ticket) {
    ticketsOut_.erase(ticket);
    // With no answer outstanding, no old id can come back any more, so the renames can go.
    if (ticketsOut_.empty() && deletesInFlight_.empty()) renamed_.clear();
}

// The order matters. The ticket leaves insertsInFlight_ first, or releaseHeldWrites would still
// see an insert in flight and do nothing; the ids are moved next, so the released writes already
// name the new ones. The rest is the same as for a save.
void InkEditEngine::strokeInserted(SaveTicket ticket, int storeId, const std::vector<MovedStrokeId>& moved) {
    const auto it = insertsInFlight_.find(ticket);
    if (it == insertsInFlight_.end()) return; // written before a notebook switch
    const int page = it->second;
    insertsInFlight_.erase(it);
    applyMovedIds(page, moved);
    releaseHeldWrites(page);
    strokeSaved(ticket, storeId);
}

// The ticket must not be 0, which marks entries with no save in flight and would match any of
// them.
std::vector<InkEditEngine::MirrorEntry>::iterator InkEditEngine::findTicket(std::vector<MirrorEntry>& mirror,
                                                                            SaveTicket ticket) {
    // Saves in flight sit at the end of the store order: look there first.
    auto it =
        std::find_if(mirror.rbegin(), mirror.rend(), [ticket](const MirrorEntry& e) { return e.ticket == ticket; });
    // A reverse iterator's base lies one past its element: for the entry at index 3, base is at 4
    // and prev leads back to 3.
    return it == mirror.rend() ? mirror.end() : std::prev(it.base());
}

// The ticket belongs to a stroke that has left the page, to a superseded copy, or to the copy in
// its proper place. In each case the id is now known, and any deletes that waited for it are
// queued and flushed.
void InkEditEngine::strokeSaved(SaveTicket ticket, int storeId) {
    // A save the store ran before an insert that has answered since: its stroke moved.
    storeId = currentId(storeId);
    ticketAnswered(ticket);
    if (auto d = doomed_.find(ticket); d != doomed_.end()) {
        // The stroke left the page while its save was in flight.
        deleteId(d->second, storeId);
        doomed_.erase(d);
        flush();
        return;
    }
    for (auto& [page, ink] : pages_) {
        auto it = findTicket(ink.mirror, ticket);
        if (it == ink.mirror.end()) continue;
        it->ticket = 0;
        it->id = storeId;
        const int pageIndex = page;
        if (it->outOfPlace) {
            // A superseded copy landed; it goes now unless its replacement is still in flight.
            StrokePtr stroke = it->stroke;
            // The older copy may go only when the copy in the right place has an id. If it has
            // none yet, this one stays, and the answer for the other drops it below.
            bool replaced = std::any_of(ink.mirror.begin(), ink.mirror.end(), [&](const MirrorEntry& e) {
                return !e.outOfPlace && e.stroke == stroke && e.id;
            });
            if (replaced) {
                deleteId(pageIndex, storeId);
                ink.mirror.erase(it);
            }
            noteSuccess();
            flush();
            return;
        }

        // The in-place copy is stored: give the page stroke its id and drop older copies.
        StrokePtr old = it->stroke;
        StrokePtr stored = old->withId(storeId);
        std::vector<int> changed;
        // A stroke written again already had an id. If it was 5 and the new copy is 9, both are
        // reported, since the stored ink changed under each.
        if (old->id()) changed.push_back(*old->id());
        changed.push_back(storeId);
        // In place: the page's whole record is not copied for every answer.
        std::size_t keep = 0;
        // Dropped entries leave gaps that later ones move down into. The test on keep avoids
        // moving an entry onto itself, which could empty it.
        for (std::size_t i = 0; i < ink.mirror.size(); ++i) {
            MirrorEntry& e = ink.mirror[i];
            if (e.stroke == old) {
                e.stroke = stored;
                if (e.outOfPlace) {
                    dropEntry(pageIndex, e);
                    continue;
                }
            }
            if (keep != i) ink.mirror[keep] = std::move(e);
            ++keep;
        }
        ink.mirror.resize(keep);
        std::vector<StrokePtr> strokes = *ink.list;
        std::replace(strokes.begin(), strokes.end(), old, stored);
        ink.list = makeStrokeList(std::move(strokes));
        if (lastSnap_ && lastSnap_->shape == old) lastSnap_->shape = stored;
        noteSuccess();
        events_.pageChanged(pageIndex, InkChange::idsAssigned);
        events_.storedInkChanged(pageIndex, changed);
        flush();
        // The loop over pages_ ends here, because answers given inside flush may have changed the
        // mirrors.
        return;
    }
    // Unknown ticket: written before a notebook switch or onto a page since deleted.
}

// A failed insert moved no ids, so the writes held behind it are released unchanged.
void InkEditEngine::strokeSaveFailed(SaveTicket ticket, const std::string& error) {
    ticketAnswered(ticket);
    if (auto in = insertsInFlight_.find(ticket); in != insertsInFlight_.end()) {
        const int page = in->second;
        insertsInFlight_.erase(in);
        releaseHeldWrites(page);
        flush();
    }
    // The stroke had already left the page, and with the save failed there is nothing to delete or
    // to try again.
    if (doomed_.erase(ticket)) return;
    for (auto& [page, ink] : pages_) {
        auto it = findTicket(ink.mirror, ticket);
        if (it == ink.mirror.end()) continue;
        // An out-of-place copy that failed needs nothing more: its replacement is on its way.
        if (!it->outOfPlace) retryPages_.insert(page);
        // With its entry gone the stroke counts as not stored, so the reconcile run by the retry
        // writes it again at its place on the page.
        ink.mirror.erase(it);
        noteFailure(error);
        return;
    }
}

// An id that is not in flight, such as one sent before clear, does not count as a success.
void InkEditEngine::strokeDeleted(int storeId) {
    if (deletesInFlight_.erase(storeId)) noteSuccess();
    if (ticketsOut_.empty() && deletesInFlight_.empty()) renamed_.clear();
}

void InkEditEngine::strokeDeleteFailed(int storeId, const std::string& error) {
    auto it = deletesInFlight_.find(storeId);
    // A delete on a page deleted meanwhile went with the page.
    if (it == deletesInFlight_.end()) return;
    // The stroke an insert moved since keeps its new id.
    failedDeletes_[currentId(storeId)] = it->second;
    deletesInFlight_.erase(it);
    if (ticketsOut_.empty() && deletesInFlight_.empty()) renamed_.clear();
    noteFailure(error);
}

// Reports the first failure of a run only and keeps one timer for them all. The delay doubles when
// a timer is set, not for each failure, so a burst of failures within one wait counts once: the
// waits go d, 2d, 4d, up to kMaxRetryMs.
void InkEditEngine::noteFailure(const std::string& error) {
    if (!failing_) {
        failing_ = true;
        events_.inkWriteFailed(error);
    }
    if (!retryTimer_ || !retryTimer_->active()) {
        retryTimer_ = clock_.after(retryDelayMs_, [this] { retryFailedWrites(); });
        retryDelayMs_ = std::min(retryDelayMs_ * 2, kMaxRetryMs);
    }
}

// Does nothing while a page or a delete still waits for its retry, so one good write among several
// failed ones does not announce recovery. The delay goes back to its start for the next run of
// failures.
void InkEditEngine::noteSuccess() {
    if (!failing_ || !retryPages_.empty() || !failedDeletes_.empty()) return;
    failing_ = false;
    retryDelayMs_ = kFirstRetryMs;
    events_.inkWritesRecovered();
}

void InkEditEngine::retryFailedWrites() {
    // Both sets are moved out before they are worked through, since reconcile erases from
    // retryPages_ and a write that fails again adds to the sets anew. The clear is needed because
    // a moved-from container need not be empty.
    std::set<int> pages = std::move(retryPages_);
    retryPages_.clear();
    for (int page : pages)
        if (isLoaded(page)) reconcile(page);
    std::map<int, int> deletes = std::move(failedDeletes_);
    failedDeletes_.clear();
    for (auto [id, page] : deletes) deleteId(page, id);
    // Edits since the failure may have made every failed write unnecessary.
    const bool nothingToRetry = outbox_.empty();
    flush();
    if (nothingToRetry) noteSuccess();
}

// With A stored, B in flight and C waiting after a failed save, the count is 2. Strokes that have
// left the page are not counted, even if their delete is still due.
int InkEditEngine::unsavedStrokeCount() const {
    int count = 0;
    for (const auto& [page, ink] : pages_) {
        if (!ink.list) continue;
        // A failed save leaves the mirror until its retry, so count from the page: every stroke
        // without a stored copy (one kept out of place still holds the ink).
        std::unordered_set<const CommittedStroke*> stored;
        for (const MirrorEntry& e : ink.mirror)
            if (e.id) stored.insert(e.stroke.get());
        for (const StrokePtr& stroke : *ink.list)
            if (!stored.count(stroke.get())) ++count;
    }
    return count;
}

// Covers deletes and retries as well as strokes not yet stored. Doomed saves are checked
// separately because their entries have already left the mirror, where the other saves in flight
// are found by their ticket.
bool InkEditEngine::hasPendingWrites() const {
    if (!doomed_.empty() || !retryPages_.empty() || !failedDeletes_.empty() || !deletesInFlight_.empty() ||
        !outbox_.empty() || !insertsInFlight_.empty() || !held_.empty())
        return true;
    for (const auto& [page, ink] : pages_)
        for (const MirrorEntry& e : ink.mirror)
            if (e.ticket != 0) return true;
    return false;
}

// Sends the queue in order, except that deletes and inserts on a page wait while an insert there
// is unanswered. The loop tests the queue afresh each time, so writes queued by an answer from
// inside a store call are sent as well.
void InkEditEngine::flush() {
    // A sink may answer inside the call; those answers queue behind this loop instead of nesting.
    if (flushing_) return;
    flushing_ = true;
    while (!outbox_.empty()) {
        // The write is taken off the queue before the store is called, because an answer inside
        // that call may add to outbox_.
        Write w = std::move(outbox_.front());
        outbox_.erase(outbox_.begin());
        if (w.kind == Write::save) {
            ticketsOut_.insert(w.ticket);
            store_.saveStroke(w.ticket, w.page, w.stroke);
        } else if (insertInFlight(w.page)) {
            // It names ids that the insert in flight may move: it goes once the insert answers.
            held_[w.page].push_back(std::move(w));
        } else if (w.kind == Write::insert) {
            // Noted before the call, as for deletes below: a store that answers at once would
            // otherwise report a ticket or an id that is not yet known, and the answer would be
            // ignored.
            insertsInFlight_[w.ticket] = w.page;
            ticketsOut_.insert(w.ticket);
            store_.insertStroke(w.ticket, w.page, w.stroke, w.id);
        } else {
            deletesInFlight_[w.id] = w.page;
            store_.deleteStroke(w.id);
        }
    }
    flushing_ = false;
}

} // namespace quirn
