#pragma once
// AppStateFilum: the tutor's live whiteboard inside AppState. It owns the run's one `WbcEngine`,
// the board's picture cache and the frame loop (`LiveBoard`), loads each whiteboard step the tutor
// events hand over, and answers what the board views ask: the commands shown now, whether the
// board is still drawing, whether it has content for the current page and how much width it
// takes beside the page. Every frame goes to the board recording (AppStateBoardSessions).
//
// UI thread only.
#include "whiteboard/draw_cmd.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quirn {

class AppState;
namespace whiteboard {
class FilumImageCache;
class LiveBoard;
class WbcEngine;
} // namespace whiteboard

class AppStateFilum {
public:
    explicit AppStateFilum(AppState& state);
    ~AppStateFilum();

    whiteboard::WbcEngine& wbcEngine() { return *engine_; }
    whiteboard::FilumImageCache& filumImageCache() { return *images_; }
    whiteboard::LiveBoard& liveBoard() { return *board_; }

    // What the board shows now; a new list at every frame.
    const whiteboard::DrawCmdList& boardCommands() const;
    // A frame was drawn in the last 600 ms.
    bool filumDrawing() const;

    // One whiteboard step of the tutor. The first step of a connection starts a page recording
    // and a fresh engine; a stop meanwhile drops the step. Failures reach the caller.
    QCoro::Task<void> loadFilumChunk(QByteArray chunk, QString shaping);
    void resumeFilumTicker();
    void pauseFilumTicker();
    // Stops and clears the live board; the page recording ends (its final save runs on).
    void stopFilum();
    // Stops the board and waits until its recording has been saved (before a notebook closes).
    QCoro::Task<void> stopFilumAndSettle();

    // The board has commands or a stored session, and they belong to the current page.
    bool boardHasContent() const;
    // Shown, not collapsed, landscape, practice mode, with content for this page.
    bool whiteboardOccupiesASide(bool portrait) const;
    // The width the board takes from the right of the page (0 unless it occupies a side).
    double whiteboardInset(bool portrait, double width) const;

private:
    AppState& state_;
    std::unique_ptr<whiteboard::WbcEngine> engine_;
    std::unique_ptr<whiteboard::FilumImageCache> images_;
    std::unique_ptr<whiteboard::LiveBoard> board_;
};

} // namespace quirn
