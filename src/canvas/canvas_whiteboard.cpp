#include "canvas/canvas_whiteboard.h"

#include "canvas/canvas_page.h"
#include "canvas/canvas_rails.h"
#include "canvas/state_whiteboard.h"
#include "canvas/whiteboard_overlay.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "whiteboard/filum_painter.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QRegion>

#include <cmath>

namespace quirn {

CanvasWhiteboard::CanvasWhiteboard(CanvasPage& page, CanvasSideRails& rails, AppState& state)
    : QObject(&page), page_(page), rails_(rails), state_(state) {
    QPointer<AppState> guarded(&state);
    overlay_ = new WhiteboardOverlay(whiteboardActionsFor(state));
    overlay_->setObjectName(QStringLiteral("canvasWhiteboard"));
    page_.setWhiteboard(overlay_);
    overlay_->installEventFilter(this);
    page_.installEventFilter(this);

    rails_.sessions = [guarded] {
        return guarded ? guarded->boardSessions().currentPageSessions() : std::vector<whiteboard::BoardSession>{};
    };
    rails_.openSession = [guarded](const whiteboard::BoardSession& s) {
        if (guarded) guarded->boardSessions().openStoredSession(s);
    };
    rails_.continueSession = [guarded](const whiteboard::BoardSession& s) {
        if (!guarded) return;
        // Runs on by itself; a failure to connect leaves the session on the board.
        auto continuing = guarded->boardSessions().continueStoredSession(s);
    };
    rails_.deleteSession = [guarded](const whiteboard::BoardSession& s) {
        if (!guarded) return;
        auto deleting = guarded->boardSessions().deleteStoredSession(s);
    };
    connect(&state_, &AppState::changed, this, &CanvasWhiteboard::refresh);
    refresh();
}

void CanvasWhiteboard::refresh() {
    const AppStateBrioEvents& events = state_.brioEvents();
    overlay_->setInput(whiteboardInputFrom(state_, events.brioPanelHeight));
    const bool portrait = page_.width() <= page_.height();
    page_.setBoardInset(int(std::lround(state_.filum().whiteboardInset(portrait, page_.width()))));
    // An empty practice board beside the page shows nothing at all, not even its tab.
    const bool shown = events.whiteboardRevealed && overlay_->layout() != WhiteboardOverlay::Layout::None;
    if (shown) maskWhiteboardToBoard(*overlay_);
    page_.setWhiteboardShown(shown);
    rails_.refresh();
}

bool CanvasWhiteboard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // A resize turns the window between portrait and landscape: the inset and layout follow.
        if (watched == &page_ || watched == overlay_) refresh();
    }
    return QObject::eventFilter(watched, event);
}

CanvasWhiteboard* attachCanvasWhiteboard(CanvasPage& page, CanvasSideRails& rails, AppState& state) {
    return new CanvasWhiteboard(page, rails, state);
}

} // namespace quirn
