#pragma once
// The tutor's whiteboard bound to the application state, for every page that shows it (the
// canvas, the lesson, the coach): the overlay's input from the live board (or the stored session
// under review), its actions back into the state, and where it may take the pointer.
//
// `StateWhiteboard` is the layer a page keeps over itself: placed over the page's whole area, it
// docks beside the page in practice mode on a landscape page and covers it otherwise; the page
// asks it for the width it takes (`inset`) and keeps its text and controls clear of that.
#include "canvas/whiteboard_overlay.h"

#include <QtCore/QPointer>

namespace quirn {

class AppState;

WhiteboardOverlayActions whiteboardActionsFor(AppState& state);
// What the overlay shows now; `panelHeight` is the floating tutor panel's height (0 without one).
WhiteboardOverlayInput whiteboardInputFrom(AppState& state, double panelHeight);
// Beside the page (or folded to its tab) the board takes only its own part, so the page to its
// left keeps its pen and its taps.
void maskWhiteboardToBoard(WhiteboardOverlay& overlay);

class StateWhiteboard {
public:
    StateWhiteboard(AppState& state, QWidget* host, const QString& objectName);

    // Reads the state again and lays the board over `area` of the host (its whole rect when
    // empty); true when the board is shown.
    bool refresh(double panelHeight, QRect area = {});
    WhiteboardOverlay* overlay() const { return overlay_; }
    bool shown() const;
    // The width the board takes from the right of a page of this size: none on a page no wider
    // than high, where the board covers the page instead.
    int inset(QSize page) const;

private:
    AppState& state_;
    QPointer<WhiteboardOverlay> overlay_;
};

} // namespace quirn
