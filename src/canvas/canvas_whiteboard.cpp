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

#include <QtGui/QPainter>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QRegion>

#include <algorithm>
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
    // While the board itself is not shown, what it drew stays on the page it belongs to, over the
    // writing and right of the margin (and of the side rails), as a plain drawing on the paper.
    page_.column().setForegroundLayer(PageColumn::ForegroundLayer::board, [this](QPainter& p, int page, double scale) {
        if (!onPage_.commands || onPage_.commands->empty() || page != onPage_.page) return;
        whiteboard::FilumPainter board;
        board.commands = onPage_.commands;
        board.images = &state_.filum().filumImageCache().decoded();
        board.leftInset = std::max(scale * 58, 48.0);
        board.paint(p, QSizeF(768 * scale, 1024 * scale));
    });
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
    // The drawing goes to its page once the board is not shown (and leaves it when it is again).
    BoardOnPage now;
    const AppStateFilum& filum = state_.filum();
    const AppStateBoardSessions& sessions = state_.boardSessions();
    if (!shown && !filum.boardCommands()->empty() && sessions.boardPage) {
        now.commands = filum.boardCommands();
        now.page = *sessions.boardPage;
    }
    if (now.commands != onPage_.commands || now.page != onPage_.page) {
        onPage_ = now;
        page_.column().update();
    }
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
