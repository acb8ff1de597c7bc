#pragma once
// The tutor's whiteboard over the writing area: the board's commands painted by FilumPainter on a
// board that scrolls vertically and follows the newest drawing until the student scrolls back.
// Lecture mode (or a window not wider than high) covers the area on paper with squares or dots;
// practice mode on a wide window docks a transparent strip at the right, behind a dotted seam,
// whose width the student drags between 30 % and 70 %. Collapsed, only a tab is left; a stored
// session under review says when it was taught and offers to play it again or close it.
//
// The overlay owns only its scroll position. Everything else comes in as `WhiteboardOverlayInput`
// from the state, and changes go out through `WhiteboardOverlayActions`; the caption slot at the
// board's bottom-left is left free for the subtitle bar.
#include "whiteboard/board_session.h"
#include "whiteboard/filum_painter.h"

#include <QtCore/QMargins>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quirn {

struct BoardGeometry {
    double topPad = 0;    // board units above the drawing area
    double height = 0;    // height of the drawing area, board units
    double maxScroll = 0; // px the board reaches below the view
};

// The drawing area reaches 48 units below the lowest drawing plus the bottom reserve and fills at
// least the view.
BoardGeometry boardGeometry(double bottomReserve, double contentBottom, double viewHeight, double scale,
                            double topReserve);
// The lowest point the commands reach, in board units (0 for none).
double boardContentBottom(const whiteboard::DrawCmds& cmds);
// "Taught at 1:07 pm · title".
QString boardReviewLabel(const whiteboard::BoardSession& session);

struct WhiteboardOverlayInput {
    bool collapsed = false;
    double widthFrac = 0.4; // 0.3 .. 0.7
    whiteboard::BoardMode mode = whiteboard::BoardMode::practice;
    bool hasContent = false; // the board has content for this page
    std::optional<whiteboard::BoardSession> review;
    whiteboard::DrawCmdList commands = whiteboard::emptyDrawCmdList();
    const whiteboard::BoardImages* images = nullptr;
    double panelHeight = 0; // the floating tutor panel, 0 when absent
    QMargins insets;        // the window's system insets
};

struct WhiteboardOverlayActions {
    std::function<void()> reveal, collapse, restart, close;
    std::function<void(double)> setWidthFrac;
};

class WhiteboardOverlay : public QWidget {
public:
    explicit WhiteboardOverlay(WhiteboardOverlayActions actions, QWidget* parent = nullptr);
    ~WhiteboardOverlay() override;

    void setInput(WhiteboardOverlayInput input);
    const WhiteboardOverlayInput& input() const { return input_; }

    // What the overlay shows now, for the views that place it and for tests.
    enum class Layout { None, Tab, Full, Side };
    Layout layout() const;
    QRectF boardRect() const;
    BoardGeometry geometry() const;
    double offset() const; // px: 0 shows the board's top, negative further down
    bool following() const { return follow_; }
    bool jumpChipShown() const;
    // Where the caption goes: 16 px in from the board's left, above its bottom.
    QRectF captionSlot() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    enum class Part { None, Board, Tab, Chip, Hide, Replay, Close, Handle };
    Part partAt(QPointF p) const;
    QRectF partRect(Part part) const;
    void applyScroll(double v);
    double scale() const;

    WhiteboardOverlayActions actions_;
    WhiteboardOverlayInput input_;
    double scroll_ = 0;
    bool follow_ = true;
    Part pressed_ = Part::None;
    QPointF lastPos_;
    std::shared_ptr<whiteboard::FilumRasterCache> raster_;
};

} // namespace quirn
