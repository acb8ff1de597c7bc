/*
 * Connects the ink engine to the application state. Edits enter through thin forwards to the
 * engine, and the engine reports back through the private sink methods at the end, which mark the
 * document changed, pass stored stroke ids to the edit receiver, keep the write failure text and
 * notify listeners. Committed strokes additionally ask a connected tutor to schedule a capture of
 * their page.
 */
#include "state/app_state_strokes.h"

#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_ink_reveal.h"
#include "state/app_state_library.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace quirn {

// The engine is built on the store and on this object as its event sink, so the store can be given
// the engine only once both exist.
AppStateStrokes::AppStateStrokes(AppState& state, Clock& clock)
    : state_(state), clock_(clock), store_(clock), engine_(store_, *this, clock) {
    store_.attach(&engine_);
}

AppStateStrokes::~AppStateStrokes() {
    // engine_ is declared after store_ and is destroyed first; detaching here keeps the store from
    // holding a pointer to a dead engine.
    store_.attach(nullptr);
}

void AppStateStrokes::addCommittedStroke(int page, StrokePtr stroke) {
    if (!stroke) return;
    lastStrokeAt_ = clock_.wallMs();
    // The tool is read before the stroke is moved into the engine, after which the pointer must
    // not be used.
    const bool pen = stroke->tool() != BrushTool::eraser;
    state_.inkReveal().cancelInkReveals();
    engine_.addCommittedStroke(page, std::move(stroke));
    if (pen && tutor_->tutorConnected()) tutor_->scheduleContextCapture(page);
}

void AppStateStrokes::addCommittedStrokes(int page, std::vector<StrokePtr> strokes) {
    if (strokes.empty()) return;
    engine_.addCommittedStrokes(page, std::move(strokes));
    // One request covers the whole batch, however many strokes it has.
    if (tutor_->tutorConnected()) tutor_->scheduleContextCapture(page);
}

void AppStateStrokes::setEditReceiver(InkEditReceiver* receiver) {
    // Null selects the built-in receiver, so edits_ always points at an object and
    // storedInkChanged can call it unchecked.
    edits_ = receiver ? receiver : &defaultEdits_;
}

void AppStateStrokes::setTutorContextReceiver(TutorPageContextReceiver* receiver) {
    tutor_ = receiver ? receiver : &defaultTutor_;
}

void AppStateStrokes::addStrokes(int page, std::vector<StrokePtr> strokes) {
    engine_.addStrokes(page, std::move(strokes));
}

void AppStateStrokes::removeStrokesAt(int page, std::span<const int> indices) {
    engine_.removeStrokesAt(page, indices);
}

void AppStateStrokes::moveStrokesAt(int page, std::span<const int> indices, double dx, double dy) {
    engine_.moveStrokesAt(page, indices, dx, dy);
}

void AppStateStrokes::eraseWith(int page, std::span<const SP> eraserPoints) {
    engine_.eraseWith(page, eraserPoints);
}

void AppStateStrokes::undo() {
    // A false result is notified here; on true this method stays silent, since page changes notify
    // through pageChanged.
    if (!engine_.undo()) state_.notifyListeners();
}

void AppStateStrokes::redo() {
    if (!engine_.redo()) state_.notifyListeners();
}

void AppStateStrokes::revertSnap() {
    engine_.revertSnap();
}

void AppStateStrokes::setBrush(const BrushConfig& brush) {
    BrushConfig next = brush;
    // Each tool keeps its own size: a new tool with the old tool's size is a change of tool alone,
    // and it takes the size it was last used at (the eraser does not take the fine pen's size).
    if (next.tool != brush_.tool && next.size == brush_.size) next.size = toolSizes_[brushToolIndex(next.tool)];
    // Stored after the choice above, so it is the size really in use: switching to an eraser last
    // used at medium, with the pen's size still in the config, keeps medium for the eraser.
    toolSizes_[brushToolIndex(next.tool)] = next.size;
    brush_ = next;
    state_.notifyListeners();
}

void AppStateStrokes::installLoadedPage(int page, std::vector<StrokePtr> strokes) {
    engine_.installLoadedPage(page, std::move(strokes));
}

QCoro::Task<void> AppStateStrokes::settle() {
    // Answers arrive as queued events on this thread; let them run until none is outstanding.
    while (store_.inFlight() > 0) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await pause;
    }
}

void AppStateStrokes::pageChanged(int /*page*/, InkChange change) {
    // Other kinds of change refresh the listeners without marking the document as changed.
    if (change == InkChange::edited) state_.markDocumentChanged();
    state_.notifyListeners();
}

void AppStateStrokes::storedInkChanged(int page, const std::vector<int>& storeIds) {
    edits_->noteEdit(page, storeIds);
}

void AppStateStrokes::inkWriteFailed(const std::string& error) {
    Log::w(QStringLiteral("Storage"), QStringLiteral("could not write ink; retrying"), QString::fromStdString(error));
    writeFailure_ = QString::fromStdString(error);
    if (writeFailure_.isEmpty()) writeFailure_ = QStringLiteral("store write failed");
    state_.notifyListeners();
}

void AppStateStrokes::inkWritesRecovered() {
    writeFailure_.clear();
    state_.notifyListeners();
}

} // namespace quirn
