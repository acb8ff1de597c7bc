#pragma once
// CanvasWhiteboard: the tutor's whiteboard on the canvas page, bound to AppState. It places a
// WhiteboardOverlay over the page while the board is shown, feeds it the live board (or the stored
// session under review) at every change, gives the board's width beside the page back to the
// page as its inset, and fills the side rails' "Taught" tab with the current page's sessions:
// a tap replays one, the play glyph continues it with Brio, the close glyph removes it after
// "Remove what Brio taught?". While the board is not shown, what it drew is painted on the page it
// belongs to.
#include "whiteboard/draw_cmd.h"

#include <QtCore/QObject>

namespace quirn {

class AppState;
class CanvasPage;
class CanvasSideRails;
class WhiteboardOverlay;

class CanvasWhiteboard : public QObject {
public:
    CanvasWhiteboard(CanvasPage& page, CanvasSideRails& rails, AppState& state);

    // Reads the state again (connected to AppState::changed).
    void refresh();
    WhiteboardOverlay& overlay() { return *overlay_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CanvasPage& page_;
    CanvasSideRails& rails_;
    AppState& state_;
    WhiteboardOverlay* overlay_ = nullptr;
    // The board's drawing painted on its page while the board is not shown.
    struct BoardOnPage {
        whiteboard::DrawCmdList commands;
        int page = -1;
    };
    BoardOnPage onPage_;
};

// Puts the whiteboard and the "Taught" tab on a canvas page; the helper lives as long as the page.
CanvasWhiteboard* attachCanvasWhiteboard(CanvasPage& page, CanvasSideRails& rails, AppState& state);

} // namespace quirn
