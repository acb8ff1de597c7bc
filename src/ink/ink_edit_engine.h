#pragma once
// The headless engine behind every change to a notebook's ink: page stroke lists, the undo and
// redo lists, shape snapping with its revert record, and the write-through to the notebook store.
//
// Edits run at once in memory (the page's new list is installed before anything is written) and
// the engine then works out the store writes that bring the store to the same page: saves and
// deletes go to an InkStoreSink, whose answers come back through strokeSaved / strokeSaveFailed /
// strokeDeleteFailed, in any order and at any later time.
//
// The store can only append a stroke to a page or delete one by id, and a page reloads in the order
// its strokes were saved. The engine therefore keeps, per page, a mirror of what the store holds
// and reconciles it with the page after every change: the longest run of stored strokes that
// already matches the start of the page stays; strokes that left the page are deleted; the rest of
// the page is appended in order. This is what keeps the store honest when a save returns for a
// stroke that is already gone (its id is deleted), when undo puts a stroke back in the middle of a
// page (the strokes above it are written again after it, so the reloaded page paints in the same
// order), and when a save fails (the student is told, and it is retried with back-off; an
// out-of-place copy is only deleted once its replacement is stored).
//
// Page indices in the lists, the undo records, the snap record and the store mirror follow page
// deletions and moves (pageDeleted, pageMoved), and clear() forgets everything on a notebook switch.
#include "ink/ink_types.h"
#include "ink/page_remap.h"
#include "ink/shape_snap.h"
#include "ink/stroke_edit.h"
#include "platform/clock.h"

#include <QtCore/QPointF>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quirn {

using SaveTicket = std::uint64_t;

// Where the engine's store writes go. Calls may be answered synchronously or later.
class InkStoreSink {
public:
    virtual ~InkStoreSink() = default;
    // Append `stroke` to the page's stored strokes; answer with InkEditEngine::strokeSaved(ticket,
    // id) or strokeSaveFailed(ticket, error).
    virtual void saveStroke(SaveTicket ticket, int page, const StrokePtr& stroke) = 0;
    // Delete the stored stroke with this id; answer with InkEditEngine::strokeDeleted(id) or
    // strokeDeleteFailed(id, error).
    virtual void deleteStroke(int storeId) = 0;
    // Whether the store can put a stroke between stored ones (insertStroke). Without it a stroke
    // brought back in the middle of a page has every stroke above it written again.
    virtual bool canInsert() const { return false; }
    // Put `stroke` on the page just before the stored stroke `beforeId`: the page's later strokes
    // take new ids. Answer with InkEditEngine::strokeInserted(ticket, id, moved) or
    // strokeSaveFailed(ticket, error).
    virtual void insertStroke(SaveTicket /*ticket*/, int /*page*/, const StrokePtr& /*stroke*/, int /*beforeId*/) {}
};

// A stroke the store gave a new id: old id, new id.
using MovedStrokeId = std::pair<int, int>;

enum class InkChange {
    edited,      // the student changed the page: repaint and mark the document changed
    idsAssigned, // the store returned ids: the same ink, repaint only
    loaded,      // strokes read from the store were installed
};

// What the rest of the application hears from the engine.
class InkEventSink {
public:
    virtual ~InkEventSink() = default;
    // A new stroke list was installed for the page.
    virtual void pageChanged(int /*page*/, InkChange /*change*/) {}
    // Stored strokes of the page changed (recognition's edit note); an empty list means the page.
    virtual void storedInkChanged(int /*page*/, const std::vector<int>& /*storeIds*/) {}
    // A store write failed after all was well; it is being retried. Shown to the student once.
    virtual void inkWriteFailed(const std::string& /*error*/) {}
    // Every failed write has since gone through.
    virtual void inkWritesRecovered() {}
};

enum class EditRecording { record, silent };

// The snapped shape and the stroke as it was drawn, for turning the shape back.
struct SnapRevert {
    std::vector<SP> drawn;
    int page = 0;
    StrokePtr shape;
};

class InkEditEngine {
public:
    static constexpr std::int64_t kFirstRetryMs = 1000;
    static constexpr std::int64_t kMaxRetryMs = 30000;

    InkEditEngine(InkStoreSink& store, InkEventSink& events, Clock& clock = Clock::instance());
    ~InkEditEngine();
    InkEditEngine(const InkEditEngine&) = delete;
    InkEditEngine& operator=(const InkEditEngine&) = delete;

    // Pages ------------------------------------------------------------------------------------
    // The page's strokes; null while the page is not loaded.
    StrokeList page(int page) const;
    bool isLoaded(int page) const { return pages_.count(page) != 0; }
    std::vector<int> loadedPages() const;
    // Installs strokes read from the store. A load that was in flight while strokes were
    // committed on the page goes below them: the store saved those after what it loaded.
    void installLoadedPage(int page, std::vector<StrokePtr> loaded);
    // Call when the store deletes or moves a page (when the request is issued, so that later
    // writes address the page where the store will have it).
    void pageDeleted(int page);
    void pageMoved(int from, int to);
    // Any renumbering; a gap opened at a page (a refused delete taken back) leaves it not loaded.
    void renumberPages(const PageRenumbering& renumbering);
    // Forgets every page, record, snap and pending write (a notebook switch). Answers for writes
    // issued before are ignored afterwards.
    void clear();

    // Edits ------------------------------------------------------------------------------------
    struct CommitResult {
        StrokePtr stroke; // the stroke as committed (the clean shape when snapped)
        bool snapped = false;
    };
    // Commits a finished pen stroke; snaps lines, circles and rectangles (not eraser strokes).
    CommitResult addCommittedStroke(int page, StrokePtr stroke);
    // Appends strokes made from a page photo as one step, snapping deliberate shapes.
    std::vector<StrokePtr> addCommittedStrokes(int page, std::vector<StrokePtr> strokes);
    void addStrokes(int page, std::vector<StrokePtr> strokes, EditRecording recording = EditRecording::record);
    bool removeStrokesAt(int page, std::span<const int> indices, EditRecording recording = EditRecording::record);
    // Moved strokes are new strokes appended at the end (they paint on top); one undo step.
    bool moveStrokesAt(int page, std::span<const int> indices, double dx, double dy);
    // Erases along an eraser path; strokes it touched are replaced by their surviving pieces.
    bool eraseWith(int page, std::span<const SP> eraserPoints);
    bool undo();
    bool redo();
    // Turns the latest snapped shape back into the stroke as drawn, as one undo step.
    bool revertSnap();

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    const std::vector<StrokeEdit>& undoStack() const { return undo_; }
    const std::vector<StrokeEdit>& redoStack() const { return redo_; }
    const std::optional<SnapRevert>& lastSnap() const { return lastSnap_; }
    // Gives the snap hint and clears it.
    std::optional<SnapHint> takeSnapHint();

    // Store answers ------------------------------------------------------------------------------
    void strokeSaved(SaveTicket ticket, int storeId);
    // An insert went through: the stroke has `storeId`, and the page's strokes after it moved to
    // new ids.
    void strokeInserted(SaveTicket ticket, int storeId, const std::vector<MovedStrokeId>& moved);
    void strokeSaveFailed(SaveTicket ticket, const std::string& error);
    void strokeDeleted(int storeId);
    void strokeDeleteFailed(int storeId, const std::string& error);

    // Saves in flight, or failed writes waiting for their retry.
    bool hasPendingWrites() const;
    // Strokes on the pages that the store does not hold yet (saves in flight or failed).
    int unsavedStrokeCount() const;
    // Issues every failed write again now (also runs by itself on a back-off timer).
    void retryFailedWrites();

private:
    // One stroke the store holds or is about to hold, in store order.
    struct MirrorEntry {
        StrokePtr stroke;        // the page stroke it stores
        std::optional<int> id;   // once the store has answered
        SaveTicket ticket = 0;   // while the save is in flight
        bool outOfPlace = false; // superseded by a later copy; deleted once that copy is stored
    };
    struct PageInk {
        StrokeList list;
        std::vector<MirrorEntry> mirror;
    };
    struct Write {
        enum Kind { save, remove, insert } kind;
        SaveTicket ticket = 0;
        int page = 0;
        StrokePtr stroke;
        int id = 0; // the stroke deleted, or the one an insert goes before
    };

    const std::vector<StrokePtr>& strokesOf(int page) const;
    void install(int page, std::vector<StrokePtr> strokes);
    void pushEdit(StrokeEdit edit);
    void replaceStrokes(int page, std::span<const int> indices, std::vector<StrokePtr> additions);
    std::optional<StrokeEdit> reverse(const StrokeEdit& edit);
    void reconcile(int page);
    // Strokes that came back between stored ones go into the store there, by insert. False when
    // the page is not that edit (or the store cannot insert): nothing was changed then.
    bool reconcileByInserts(int page);
    bool insertInFlight(int page) const;
    // The ids the store moved on a page, in the mirror, the page and the writes that name them.
    void applyMovedIds(int page, const std::vector<MovedStrokeId>& moved);
    void releaseHeldWrites(int page);
    static std::vector<MirrorEntry>::iterator findTicket(std::vector<MirrorEntry>& mirror, SaveTicket ticket);
    void dropEntry(int page, const MirrorEntry& entry);
    void deleteId(int page, int id);
    void noteFailure(const std::string& error);
    void noteSuccess();
    void flush();
    template <typename Fn> void remapPages(Fn&& map);

    InkStoreSink& store_;
    InkEventSink& events_;
    Clock& clock_;

    std::map<int, PageInk> pages_;
    std::vector<StrokeEdit> undo_;
    std::vector<StrokeEdit> redo_;
    std::optional<SnapRevert> lastSnap_;
    std::optional<SnapHint> snapHint_;

    SaveTicket nextTicket_ = 1;
    std::map<SaveTicket, int> doomed_;   // saves of strokes that left the page: ticket to page
    std::set<int> retryPages_;           // pages with a failed save
    std::map<int, int> deletesInFlight_; // store id to page
    std::map<int, int> failedDeletes_;   // store id to page
    bool failing_ = false;
    std::int64_t retryDelayMs_ = kFirstRetryMs;
    std::unique_ptr<TimerHandle> retryTimer_;

    std::vector<Write> outbox_;
    bool flushing_ = false;
    // Inserts in flight (ticket to page). Deletes and inserts of a page wait behind its insert,
    // which renumbers the ids they name.
    std::map<SaveTicket, int> insertsInFlight_;
    std::map<int, std::vector<Write>> held_;
    // Ids an insert moved (old to new), for answers to saves sent before it that arrive after
    // it; kept while any save or insert is unanswered.
    std::unordered_map<int, int> renamed_;
    std::unordered_set<SaveTicket> ticketsOut_;
    int currentId(int id) const;
    void ticketAnswered(SaveTicket ticket);
};

} // namespace quirn
