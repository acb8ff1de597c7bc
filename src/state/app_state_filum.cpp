/*
 * Runs the live whiteboard for AppState: it owns the engine and the board, feeds arriving chunks
 * to the board and answers layout questions about it. The board reports back through hooks, which
 * refresh listeners, pass shown frames to the recording and the tutor events, and start a
 * recording at the first step. The flag liveBoardStarted, kept in the tutor events, marks whether
 * the present connection has begun its board; stopFilum clears it.
 */
#include "state/app_state_filum.h"

#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio_events.h"
#include "whiteboard/filum_painter.h"
#include "whiteboard/live_board.h"
#include "whiteboard/wbc_engine.h"

namespace quirn {

using whiteboard::LiveBoard;

AppStateFilum::AppStateFilum(AppState& state)
    : state_(state), engine_(std::make_unique<whiteboard::WbcEngine>()),
      images_(std::make_unique<whiteboard::FilumImageCache>()) {
    LiveBoard::Hooks hooks;
    hooks.notify = [this] { state_.notifyListeners(); };
    // The frame time goes to the recording first and then to the tutor events.
    hooks.frameShown = [this](double ms) {
        state_.boardSessions().noteBoardFrame(ms);
        state_.brioEvents().boardReached(ms);
    };
    hooks.firstStep = [this] {
        // The recording is tied to the page open at the first step, not to the one open when it
        // ends.
        AppStateBoardSessions& sessions = state_.boardSessions();
        sessions.beginBoardRecording(state_.currentPage, sessions.openingStudentLine());
    };
    hooks.log = [](const std::string& line) { debugPrint(QString::fromStdString(line)); };
    // The board works on the engine by reference, so the engine must outlive it.
    board_ = std::make_unique<LiveBoard>(*engine_, std::move(hooks));
}

AppStateFilum::~AppStateFilum() = default;

const whiteboard::DrawCmdList& AppStateFilum::boardCommands() const {
    return board_->commands();
}

bool AppStateFilum::filumDrawing() const {
    return board_->isDrawing();
}

QCoro::Task<void> AppStateFilum::loadFilumChunk(QByteArray chunk, QString shaping) {
    AppStateBrioEvents& events = state_.brioEvents();
    if (!events.liveBoardStarted) {
        // A new connection's first step: a board still up from an earlier connection is a board of
        // its own, recorded and closed before this one starts.
        if (board_->started()) stopFilum();
        // Has to follow stopFilum, which sets this flag to false; in the other order the next
        // chunk would count as a first step again and close the board just begun.
        events.liveBoardStarted = true;
    }
    board_->setCollapsed(events.whiteboardCollapsed);
    auto loading = board_->loadStep(std::move(chunk), std::move(shaping));
    co_await loading;
}

void AppStateFilum::resumeFilumTicker() {
    // Runs the loop unless the board is folded away.
    board_->setCollapsed(state_.brioEvents().whiteboardCollapsed);
}

void AppStateFilum::pauseFilumTicker() {
    const bool collapsed = state_.brioEvents().whiteboardCollapsed;
    board_->setCollapsed(collapsed);
    // A folded board's loop is already held by setCollapsed, so pause() is needed just for an open
    // one.
    if (!collapsed) board_->pause();
}

void AppStateFilum::stopFilum() {
    // The final save runs on by itself; a notebook switch waits for it (stopFilumAndSettle).
    auto ending = state_.boardSessions().endBoardRecording();
    board_->stop();
    board_->setCollapsed(false);
    state_.brioEvents().liveBoardStarted = false;
    state_.boardSessions().shownStoredSession.reset();
    state_.brioEvents().storedSessionShown = false;
}

QCoro::Task<void> AppStateFilum::stopFilumAndSettle() {
    stopFilum();
    // Joins the final save stopFilum started (or one already on its way).
    auto ending = state_.boardSessions().endBoardRecording();
    co_await ending;
}

bool AppStateFilum::boardHasContent() const {
    const AppStateBoardSessions& sessions = state_.boardSessions();
    // A stored session being shown counts as content even when the live board has no commands.
    const bool content = !board_->commands()->empty() || sessions.shownStoredSession.has_value();
    // Content belongs to one page: after the student turns to another, this is false though the
    // board still holds its drawing.
    return content && sessions.boardPage == state_.currentPage;
}

bool AppStateFilum::whiteboardOccupiesASide(bool portrait) const {
    const AppStateBrioEvents& events = state_.brioEvents();
    // Portrait layout, a folded board and one not yet revealed take no room at the side; nor does
    // lecture mode, tested next.
    if (!events.whiteboardRevealed || events.whiteboardCollapsed || portrait) return false;
    if (state_.boardSessions().boardMode == whiteboard::BoardMode::lecture) return false;
    return boardHasContent();
}

double AppStateFilum::whiteboardInset(bool portrait, double width) const {
    // With a width of 1200 and a fraction of 0.4 the inset is 480; when the board takes no side it
    // is 0.
    return whiteboardOccupiesASide(portrait) ? width * state_.brioEvents().whiteboardWidthFrac : 0;
}

} // namespace quirn
