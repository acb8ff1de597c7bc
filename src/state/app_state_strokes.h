#pragma once
// AppStateStrokes: the ink of the open notebook inside AppState. It owns the ink engine
// (canvas/ink_edit_engine.h) with its write-through to the real notebook store, the current brush
// and the receivers the edits report to: recognition hears which stored strokes changed, and the
// tutor's page context is scheduled after a pen stroke or a photo's strokes while the tutor is
// connected. Both receivers do nothing until those subsystems plug in their own.
//
// Every edit changes memory at once and returns; the store writes follow in the background and a
// failed one raises writeFailure (shown to the student) and is retried until it goes through.
// A notebook switch empties the pages, the undo and redo lists and the snap record.
//
// UI thread only.
#include "ink/ink_edit_engine.h"
#include "ink/native_ink_store.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quirn {

class AppState;

// Recognition's side of the ink edits.
class InkEditReceiver {
public:
    virtual ~InkEditReceiver() = default;
    // The page and the store ids of strokes that were added or removed; empty: read the whole page.
    virtual void noteEdit(int /*page*/, const std::vector<int>& /*strokeIds*/) {}
};

// The tutor's page context: the new ink of a page goes to a connected tutor a while after the
// last stroke.
class TutorPageContextReceiver {
public:
    virtual ~TutorPageContextReceiver() = default;
    virtual bool tutorConnected() const { return false; }
    // (Re)starts the one page-context timer for the page.
    virtual void scheduleContextCapture(int /*page*/) {}
    // A reading of the page was stored: if the tutor has already seen the ink it reads, the page
    // goes to the tutor again with its rows.
    virtual void readingStored(int /*page*/) {}
};

class AppStateStrokes final : private InkEventSink {
public:
    explicit AppStateStrokes(AppState& state, Clock& clock = Clock::instance());
    ~AppStateStrokes() override;

    // The page's strokes in paint order; null while the page is not loaded.
    StrokeList strokes(int page) const { return engine_.page(page); }
    InkEditEngine& engine() { return engine_; }

    // Edits -----------------------------------------------------------------------------------
    void addCommittedStroke(int page, StrokePtr stroke);
    void addCommittedStrokes(int page, std::vector<StrokePtr> strokes);
    void addStrokes(int page, std::vector<StrokePtr> strokes);
    void removeStrokesAt(int page, std::span<const int> indices);
    void moveStrokesAt(int page, std::span<const int> indices, double dx, double dy);
    void eraseWith(int page, std::span<const SP> eraserPoints);
    void undo();
    void redo();
    void revertSnap();
    bool canUndo() const { return engine_.canUndo(); }
    bool canRedo() const { return engine_.canRedo(); }
    std::optional<SnapHint> takeSnapHint() { return engine_.takeSnapHint(); }

    // The brush ---------------------------------------------------------------------------------
    const BrushConfig& brush() const { return brush_; }
    void setBrush(const BrushConfig& brush);

    // Wall-clock time of the latest committed pen stroke.
    std::optional<qint64> lastStrokeAt() const { return lastStrokeAt_; }

    // Store writes ------------------------------------------------------------------------------
    // The failure of a store write that is being retried; empty while every write went through.
    const QString& writeFailure() const { return writeFailure_; }
    bool hasPendingWrites() const { return engine_.hasPendingWrites(); }
    // Completes once every write issued so far has been answered (failed ones keep retrying).
    QCoro::Task<void> settle();

    // Installs strokes read from the store for a page (AppStatePages' loads).
    void installLoadedPage(int page, std::vector<StrokePtr> strokes);

    // Receivers --------------------------------------------------------------------------------
    // Replace the do-nothing defaults; null puts the default back. They must outlive this.
    void setEditReceiver(InkEditReceiver* receiver);
    void setTutorContextReceiver(TutorPageContextReceiver* receiver);
    InkEditReceiver& editReceiver() const { return *edits_; }
    TutorPageContextReceiver& tutorContext() const { return *tutor_; }

private:
    void pageChanged(int page, InkChange change) override;
    void storedInkChanged(int page, const std::vector<int>& storeIds) override;
    void inkWriteFailed(const std::string& error) override;
    void inkWritesRecovered() override;

    AppState& state_;
    Clock& clock_;
    NativeInkStore store_;
    InkEditEngine engine_;
    BrushConfig brush_;
    // The size each tool was last used at, by tool index.
    std::array<BrushSize, kBrushToolCount> toolSizes_{BrushSize::medium, BrushSize::medium, BrushSize::medium,
                                                      BrushSize::medium, BrushSize::medium, BrushSize::medium};
    std::optional<qint64> lastStrokeAt_;
    QString writeFailure_;
    InkEditReceiver defaultEdits_;
    TutorPageContextReceiver defaultTutor_;
    InkEditReceiver* edits_ = &defaultEdits_;
    TutorPageContextReceiver* tutor_ = &defaultTutor_;
};

} // namespace quirn
