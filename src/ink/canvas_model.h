#pragma once
// What the canvas page needs of the application: the open notebook's pages and ink, the brush,
// the edits a pen stroke makes and the saving state. AppState's ink extensions implement it; tests
// give a small in-memory one.
#include "ink/ink_types.h"
#include "ink/page_flags.h"
#include "ink/shape_snap.h"

#include <QtCore/QString>

#include <optional>
#include <span>
#include <vector>

namespace quirn {

enum class SaveState { idle, saving, saved, failed };

class CanvasInkModel {
public:
    virtual ~CanvasInkModel() = default;
    virtual int pageCount() const = 0;
    virtual int currentPage() const = 0;
    // The page's strokes in paint order; null while the page is not loaded.
    virtual StrokeList strokes(int page) const = 0;
    virtual BrushConfig brush() const = 0;
    virtual void setBrush(const BrushConfig& brush) = 0;
    // Whether one-finger touch writes (else it pans).
    virtual bool drawWithTouch() const = 0;
    virtual void setDrawWithTouch(bool on) = 0;
    virtual void commitStroke(int page, StrokePtr stroke) = 0;
    virtual void eraseWith(int page, std::span<const SP> eraserPath) = 0;
    // The offer to undo the latest commit's shape snap, taken (read and cleared); none when the
    // last commit kept its stroke as drawn.
    virtual std::optional<SnapHint> takeSnapHint() { return std::nullopt; }
    // Turns the latest snapped shape back into the stroke as drawn, as one undo step.
    virtual void revertSnap() {}
    // Makes the page current, loading its ink when needed.
    virtual void showPage(int page) = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual bool canUndo() const { return true; }
    virtual bool canRedo() const { return true; }
    virtual QString notebookName() const = 0;
    // Tells notebooks apart (the column reopens on the current page when it changes).
    virtual QString notebookId() const { return notebookName(); }
    virtual SaveState saveState() const = 0;
    // The failure shown while a store write is being retried.
    virtual QString saveFailure() const { return {}; }
    // The tutor is connected (the toolkit's tutor button shows it).
    virtual bool tutorConnected() const { return false; }

    // Selection edits, each one undo step that reaches the store. Out-of-range indices are skipped.
    virtual void addStrokes(int /*page*/, std::vector<StrokePtr> /*strokes*/) {}
    virtual void removeStrokesAt(int /*page*/, std::span<const int> /*indices*/) {}
    // The moved strokes go to the end of the page's list.
    virtual void moveStrokesAt(int /*page*/, std::span<const int> /*indices*/, double /*dx*/, double /*dy*/) {}

    // Page actions (the new or duplicated page becomes the last page and the current one).
    virtual void addPage() {}
    virtual void duplicatePage(int /*page*/) {}
    virtual void deletePage(int /*page*/) {}
    virtual void reorderPage(int /*from*/, int /*to*/) {}

    // The current page's flags, in stored order.
    virtual std::vector<PageFlag> currentPageFlags() const { return {}; }
    virtual void addPageFlag(PageFlag /*flag*/) {}
    virtual void removePageFlag(int /*index*/) {}

    // The recognition overlay: one stored reading of a page, in page units.
    struct RecognisedBox {
        int kind = 0; // 0 text, 1 math
        double left = 0, top = 0, width = 0, height = 0;
        QString text;
    };
    struct RecognitionOverlay {
        std::vector<RecognisedBox> rows;
        QString modelLabel; // the version text of the page's readings; empty when none
    };
    // The page's readings while the overlay is on; none while it is off or the page has none.
    virtual std::optional<RecognitionOverlay> recognitionOverlay(int /*page*/) const { return std::nullopt; }

    // The tutor's marks on the page's recognised rows (ticks, circles, underlines...), as strokes in
    // page units over the words they mark; null or empty when the page has none.
    virtual StrokeList tutorMarkStrokes(int /*page*/) const { return nullptr; }
    // Changes whenever the tutor's marks change, so the canvas knows to paint them again.
    virtual quint64 tutorMarksSerial() const { return 0; }
};

} // namespace quirn
