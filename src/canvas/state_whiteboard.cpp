/*
 * Connects the whiteboard overlay to the application state in both directions. On refresh() the
 * state is copied into the overlay's input, then the overlay is placed, masked and shown or
 * hidden; the overlay's actions go back through callbacks that change the state. Nothing here
 * watches the state, so the page has to call refresh() for a change to show.
 */
#include "canvas/state_whiteboard.h"

#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"

#include <QtGui/QRegion>

#include <cmath>

namespace quirn {

WhiteboardOverlayActions whiteboardActionsFor(AppState& state) {
    // The callbacks hold a guarded pointer, so one that runs after the state is destroyed does
    // nothing.
    QPointer<AppState> guarded(&state);
    WhiteboardOverlayActions actions;
    actions.reveal = [guarded] {
        if (!guarded) return;
        guarded->brioEvents().revealWhiteboard();
        guarded->notifyListeners();
    };
    actions.collapse = [guarded] {
        if (guarded) guarded->brioEvents().collapseWhiteboard();
    };
    actions.restart = [guarded] {
        if (guarded) guarded->boardSessions().restartStoredSession();
    };
    actions.close = [guarded] {
        if (guarded) guarded->boardSessions().closeStoredSession();
    };
    actions.setWidthFrac = [guarded](double f) {
        if (guarded) guarded->brioEvents().setWhiteboardWidthFrac(f);
    };
    return actions;
}

WhiteboardOverlayInput whiteboardInputFrom(AppState& state, double panelHeight) {
    const AppStateBrioEvents& events = state.brioEvents();
    const AppStateFilum& filum = state.filum();
    const AppStateBoardSessions& sessions = state.boardSessions();
    WhiteboardOverlayInput in;
    in.collapsed = events.whiteboardCollapsed;
    in.widthFrac = events.whiteboardWidthFrac;
    in.mode = sessions.boardMode;
    in.hasContent = filum.boardHasContent();
    in.review = sessions.shownStoredSession;
    in.commands = filum.boardCommands();
    // A pointer to the state's own decoded images, not a copy: they must outlive the overlay's use
    // of this input.
    in.images = &state.filum().filumImageCache().decoded();
    in.panelHeight = panelHeight;
    return in;
}

// A mask limits both painting and pointer input. Folded on an overlay of 1000 by 800, the board
// keeps the strip at (960, 320), 40 wide and 160 high. Any other layout gets the whole rect, which
// also undoes an earlier, narrower mask.
void maskWhiteboardToBoard(WhiteboardOverlay& overlay) {
    using Layout = WhiteboardOverlay::Layout;
    const QRect all = overlay.rect();
    QRegion region(all);
    if (overlay.layout() == Layout::Side)
        region = QRegion(overlay.boardRect().toAlignedRect().adjusted(-2, 0, 0, 0));
    else if (overlay.layout() == Layout::Tab)
        region = QRegion(QRect(all.width() - 40, all.height() / 2 - 80, 40, 160));
    if (overlay.mask() != region) overlay.setMask(region);
}

StateWhiteboard::StateWhiteboard(AppState& state, QWidget* host, const QString& objectName)
    : state_(state), overlay_(new WhiteboardOverlay(whiteboardActionsFor(state), host)) {
    overlay_->setObjectName(objectName);
    overlay_->hide();
}

bool StateWhiteboard::refresh(double panelHeight, QRect area) {
    // The host owns the overlay as its parent and may have deleted it already.
    if (!overlay_) return false;
    // Input and geometry come first: the layout decides whether the board shows, and the mask is
    // cut from the overlay's current rect.
    overlay_->setInput(whiteboardInputFrom(state_, panelHeight));
    if (QWidget* host = overlay_->parentWidget()) overlay_->setGeometry(area.isEmpty() ? host->rect() : area);
    // An empty practice board beside the page shows nothing at all, not even its tab.
    const bool show = shown();
    if (show) maskWhiteboardToBoard(*overlay_);
    overlay_->setVisible(show);
    return show;
}

bool StateWhiteboard::shown() const {
    return overlay_ && state_.brioEvents().whiteboardRevealed && overlay_->layout() != WhiteboardOverlay::Layout::None;
}

int StateWhiteboard::inset(QSize page) const {
    const bool portrait = page.width() <= page.height();
    // Worked out from the state and the page size alone, so it needs no refresh() first.
    return int(std::lround(state_.filum().whiteboardInset(portrait, page.width())));
}

} // namespace quirn
