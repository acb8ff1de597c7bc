#include "ink/ink_edit_engine.h"

#include "ink/partial_eraser.h"
#include "ink/shape_snap.h"

#include <algorithm>
#include <unordered_set>

namespace quirn {

namespace {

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

std::vector<int> InkEditEngine::loadedPages() const {
    std::vector<int> out;
    for (const auto& [index, ink] : pages_) out.push_back(index);
    return out;
}

const std::vector<StrokePtr>& InkEditEngine::strokesOf(int page) const {
    auto it = pages_.find(page);
    return it == pages_.end() || !it->second.list ? kNoStrokes : *it->second.list;
}

void InkEditEngine::install(int page, std::vector<StrokePtr> strokes) {
    pages_[page].list = makeStrokeList(std::move(strokes));
}

void InkEditEngine::installLoadedPage(int page, std::vector<StrokePtr> loaded) {
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        PageInk ink;
        for (const StrokePtr& s : loaded) ink.mirror.push_back(MirrorEntry{s, s->id(), 0, false});
        ink.list = makeStrokeList(std::move(loaded));
        pages_[page] = std::move(ink);
        events_.pageChanged(page, InkChange::loaded);
        return;
    }

    // Strokes were committed while the load was in flight: keep them, above what was loaded.
    PageInk& ink = it->second;
    std::set<int> known;
    for (const MirrorEntry& e : ink.mirror)
        if (e.id) known.insert(*e.id);
    std::vector<StrokePtr> below;
    for (StrokePtr& s : loaded)
        if (!s->id() || !known.count(*s->id())) below.push_back(std::move(s));
    if (below.empty()) return;
    const int shift = static_cast<int>(below.size());

    std::vector<MirrorEntry> mirror;
    for (const StrokePtr& s : below) mirror.push_back(MirrorEntry{s, s->id(), 0, false});
    mirror.insert(mirror.end(), ink.mirror.begin(), ink.mirror.end());
    ink.mirror = std::move(mirror);
    std::vector<StrokePtr> strokes = below;
    strokes.insert(strokes.end(), ink.list->begin(), ink.list->end());
    ink.list = makeStrokeList(std::move(strokes));

    // Records of the page counted indices without the loaded strokes.
    for (auto* stack : {&undo_, &redo_}) {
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

template <typename Fn> void InkEditEngine::remapPages(Fn&& map) {
    // map(page) gives the new index, or none when the page is gone.
    std::map<int, PageInk> pages;
    for (auto& [index, ink] : pages_) {
        // A page the store dropped takes its strokes along: nothing of it is left to write.
        if (auto to = map(index)) pages[*to] = std::move(ink);
    }
    pages_ = std::move(pages);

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

void InkEditEngine::renumberPages(const PageRenumbering& renumbering) {
    if (renumbering.kind == PageRenumbering::Kind::moved && renumbering.from == renumbering.to) return;
    remapPages(renumbering);
}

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
}

// Edits ----------------------------------------------------------------------------------------

void InkEditEngine::pushEdit(StrokeEdit edit) {
    undo_.push_back(std::move(edit));
    redo_.clear();
}

InkEditEngine::CommitResult InkEditEngine::addCommittedStroke(int page, StrokePtr stroke) {
    CommitResult result{stroke, false};
    std::optional<std::vector<SP>> snapped;
    if (stroke->tool() != BrushTool::eraser) snapped = snapOnPage(stroke->points());
    if (snapped) {
        result.stroke = stroke->withPoints(*snapped);
        result.snapped = true;
    }

    pushEdit(StrokeEdit{page, {}, 1, std::nullopt});
    std::vector<StrokePtr> strokes = strokesOf(page);
    strokes.push_back(result.stroke);
    install(page, std::move(strokes));
    reconcile(page);
    if (snapped) {
        lastSnap_ = SnapRevert{stroke->points(), page, result.stroke};
        snapHint_ = SnapHint{snapAnchor(*snapped), page};
    }
    events_.pageChanged(page, InkChange::edited);
    flush();
    return result;
}

std::vector<StrokePtr> InkEditEngine::addCommittedStrokes(int page, std::vector<StrokePtr> strokes) {
    for (StrokePtr& s : strokes) {
        if (s->tool() == BrushTool::eraser || !looksDeliberateShape(s->points())) continue;
        if (auto snapped = snapShape(s->points(), kSnapMinScore)) s = s->withPoints(std::move(*snapped));
    }
    addStrokes(page, strokes, EditRecording::record);
    return strokes;
}

void InkEditEngine::addStrokes(int page, std::vector<StrokePtr> strokes, EditRecording recording) {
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
    StrokeList old = pages_[page].list;
    RemovalSplit split = partitionForRemoval(*old, indices);
    if (split.kept.size() == old->size()) return false;
    if (recording == EditRecording::record) pushEdit(StrokeEdit{page, removedPairs(*old, indices), 0, std::nullopt});
    install(page, std::move(split.kept));
    reconcile(page);
    events_.pageChanged(page, InkChange::edited);
    events_.storedInkChanged(page, split.removedIds);
    flush();
    return true;
}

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
    std::vector<int> kept;
    for (int i : indices)
        if (i >= 0 && static_cast<std::size_t>(i) < list.size() && std::find(kept.begin(), kept.end(), i) == kept.end())
            kept.push_back(i);
    if (kept.empty()) return false;
    std::vector<StrokePtr> moved;
    for (int i : kept) moved.push_back(list[i]->shiftedBy(dx, dy));
    pushEdit(StrokeEdit{page, removedPairs(list, kept), static_cast<int>(moved.size()), std::nullopt});
    replaceStrokes(page, kept, std::move(moved));
    return true;
}

bool InkEditEngine::eraseWith(int page, std::span<const SP> eraserPoints) {
    if (eraserPoints.empty() || !isLoaded(page) || strokesOf(page).empty()) return false;
    const std::vector<StrokePtr>& list = strokesOf(page);
    PageErasure erasure = eraseFromPage(list, eraserPoints);
    if (erasure.changedIndices.empty()) return false;
    pushEdit(StrokeEdit{page, removedPairs(list, erasure.changedIndices), static_cast<int>(erasure.pieces.size()),
                        std::nullopt});
    replaceStrokes(page, erasure.changedIndices, std::move(erasure.pieces));
    return true;
}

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
    return inverseEdit(edit, std::move(restored), std::move(added));
}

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

bool InkEditEngine::revertSnap() {
    if (!lastSnap_) return false;
    SnapRevert record = std::move(*lastSnap_);
    lastSnap_.reset();
    if (!isLoaded(record.page)) return false;
    const std::vector<StrokePtr>& list = strokesOf(record.page);
    auto it = std::find(list.begin(), list.end(), record.shape);
    if (it == list.end()) return false;
    const int index[] = {static_cast<int>(it - list.begin())};
    pushEdit(StrokeEdit{record.page, removedPairs(list, index), 1, std::nullopt});
    replaceStrokes(record.page, index, {record.shape->withPoints(std::move(record.drawn))});
    return true;
}

std::optional<SnapHint> InkEditEngine::takeSnapHint() {
    std::optional<SnapHint> hint = snapHint_;
    snapHint_.reset();
    return hint;
}

// Write-through --------------------------------------------------------------------------------

void InkEditEngine::deleteId(int page, int id) {
    outbox_.push_back(Write{Write::remove, 0, page, nullptr, id});
}

void InkEditEngine::dropEntry(int page, const MirrorEntry& entry) {
    if (entry.ticket != 0)
        doomed_[entry.ticket] = page; // deleted when its save returns
    else if (entry.id)
        deleteId(page, *entry.id);
}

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
            retryPages_.erase(page);
            return;
        }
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

std::vector<InkEditEngine::MirrorEntry>::iterator InkEditEngine::findTicket(std::vector<MirrorEntry>& mirror,
                                                                            SaveTicket ticket) {
    // Saves in flight sit at the end of the store order: look there first.
    auto it =
        std::find_if(mirror.rbegin(), mirror.rend(), [ticket](const MirrorEntry& e) { return e.ticket == ticket; });
    return it == mirror.rend() ? mirror.end() : std::prev(it.base());
}

void InkEditEngine::strokeSaved(SaveTicket ticket, int storeId) {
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
        if (old->id()) changed.push_back(*old->id());
        changed.push_back(storeId);
        // In place: the page's whole record is not copied for every answer.
        std::size_t keep = 0;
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
        return;
    }
    // Unknown ticket: written before a notebook switch or onto a page since deleted.
}

void InkEditEngine::strokeSaveFailed(SaveTicket ticket, const std::string& error) {
    if (doomed_.erase(ticket)) return;
    for (auto& [page, ink] : pages_) {
        auto it = findTicket(ink.mirror, ticket);
        if (it == ink.mirror.end()) continue;
        // An out-of-place copy that failed needs nothing more: its replacement is on its way.
        if (!it->outOfPlace) retryPages_.insert(page);
        ink.mirror.erase(it);
        noteFailure(error);
        return;
    }
}

void InkEditEngine::strokeDeleted(int storeId) {
    if (deletesInFlight_.erase(storeId)) noteSuccess();
}

void InkEditEngine::strokeDeleteFailed(int storeId, const std::string& error) {
    auto it = deletesInFlight_.find(storeId);
    // A delete on a page deleted meanwhile went with the page.
    if (it == deletesInFlight_.end()) return;
    failedDeletes_[storeId] = it->second;
    deletesInFlight_.erase(it);
    noteFailure(error);
}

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

void InkEditEngine::noteSuccess() {
    if (!failing_ || !retryPages_.empty() || !failedDeletes_.empty()) return;
    failing_ = false;
    retryDelayMs_ = kFirstRetryMs;
    events_.inkWritesRecovered();
}

void InkEditEngine::retryFailedWrites() {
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

bool InkEditEngine::hasPendingWrites() const {
    if (!doomed_.empty() || !retryPages_.empty() || !failedDeletes_.empty() || !deletesInFlight_.empty() ||
        !outbox_.empty())
        return true;
    for (const auto& [page, ink] : pages_)
        for (const MirrorEntry& e : ink.mirror)
            if (e.ticket != 0) return true;
    return false;
}

void InkEditEngine::flush() {
    // A sink may answer inside the call; those answers queue behind this loop instead of nesting.
    if (flushing_) return;
    flushing_ = true;
    while (!outbox_.empty()) {
        Write w = std::move(outbox_.front());
        outbox_.erase(outbox_.begin());
        if (w.kind == Write::save) {
            store_.saveStroke(w.ticket, w.page, w.stroke);
        } else {
            deletesInFlight_[w.id] = w.page;
            store_.deleteStroke(w.id);
        }
    }
    flushing_ = false;
}

} // namespace quirn
