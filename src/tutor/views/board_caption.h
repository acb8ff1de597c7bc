#pragma once
// BoardCaption: the tutor's subtitle on its whiteboard. A SubtitleBar stands in the overlay's caption
// slot (16 px in from the board's left, above its bottom, at most 0.6 of the board's width) and shows
// the line while the caption belongs on the board; it fades out there when the line goes elsewhere
// or ends, so the panel and the page never show the same line at the same time.
#include <QtCore/QObject>

namespace quirn {

class AppState;
class SubtitleBar;
class WhiteboardOverlay;

class BoardCaption : public QObject {
public:
    // Lives as long as `overlay`, which becomes the bar's parent.
    BoardCaption(AppState& state, WhiteboardOverlay& overlay);

    SubtitleBar& bar() { return *bar_; }
    // Reads the state again (connected to AppState::changed).
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    AppState& state_;
    WhiteboardOverlay& overlay_;
    SubtitleBar* bar_ = nullptr;
};

BoardCaption* attachBoardCaption(AppState& state, WhiteboardOverlay& overlay);

} // namespace quirn
