#pragma once
// AppStateStrokes: the ink of the open notebook inside AppState. It owns the ink engine
// (canvas/ink_edit_engine.h) with its write-through to the real notebook store, the current brush
// and the hooks the edits call: recognition's edit note and the tutor's page context, which are
// no-op receivers until those subsystems exist.
//
// Every edit changes memory at once and returns; the store writes follow in the background and a
// failed one raises writeFailure (shown to the student) and is retried until it goes through.
// A notebook switch empties the pages, the undo and redo lists and the snap record.
//
// UI thread only.
#include "canvas/ink_edit_engine.h"
#include "canvas/native_ink_store.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quirn {

class AppState;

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

    // Hooks -------------------------------------------------------------------------------------
    // Recognition's noteEdit: the page and the changed store ids (empty: the whole page).
    std::function<void(int page, const std::vector<int>& ids)> noteEdit;
    // The tutor's page context, scheduled after a pen stroke while it is connected.
    std::function<bool()> tutorConnected;
    std::function<void(int page)> scheduleContextCapture;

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
    std::optional<qint64> lastStrokeAt_;
    QString writeFailure_;
};

} // namespace quirn
