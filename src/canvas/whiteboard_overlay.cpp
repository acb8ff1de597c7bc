/*
 * Works out from the widget's size and the last input which layout applies, then derives the
 * board's rectangle, scale and scroll range from it afresh on each use. Painting and hit testing
 * both take their rectangles from partRect, so a control answers where it is drawn. Scroll
 * positions are pixels, from 0 at the top to minus maxScroll at the end; while follow_ is set,
 * scroll_ is disregarded and the end is shown. Wheel and drag go through applyScroll, which
 * chooses between those two states. The tab, the buttons and the width handle only call out, and
 * their effect comes back through setInput.
 */
#include "canvas/whiteboard_overlay.h"

#include "canvas/board_paper.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

namespace quirn {

using namespace quirn::whiteboard;

namespace {

// The top byte is alpha, so these must go through QColor::fromRgba; the QColor constructor for a
// QRgb would make the pills opaque.
constexpr QRgb kPaper = 0xFFF1EBDD;
constexpr QRgb kDarkPill = 0xD01A1A20;
constexpr QRgb kChipColour = 0xE61A1A20;

// The lowest y of one command, with y growing downwards. A kind without a branch here gives 0 and
// so never lengthens the board.
double bottomOf(const DrawCmd& cmd) {
    return std::visit(
        [](const auto& c) -> double {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DrawCmd_Circle>) return c.y + c.r;
            if constexpr (std::is_same_v<T, DrawCmd_Rect> || std::is_same_v<T, DrawCmd_Image> ||
                          std::is_same_v<T, DrawCmd_HatchRect>)
                return c.y + c.h;
            if constexpr (std::is_same_v<T, DrawCmd_Line>) return std::max(c.y1, c.y2);
            // A Bézier curve stays within the hull of its control points, so their largest y
            // bounds it without finding the curve's real extreme; the result may lie below the
            // curve but never above its lowest point.
            if constexpr (std::is_same_v<T, DrawCmd_CubicBezier>) return std::max({c.y0, c.y1, c.y2, c.y3});
            if constexpr (std::is_same_v<T, DrawCmd_QuadBezier>) return std::max({c.y0, c.y1, c.y2});
            if constexpr (std::is_same_v<T, DrawCmd_SimpleText>) return c.y + c.size;
            if constexpr (std::is_same_v<T, DrawCmd_NativeText>) return c.y + 1.4 * c.size;
            if constexpr (std::is_same_v<T, DrawCmd_Polygon>) {
                double m = 0;
                for (const auto& p : c.pts) m = std::max(m, p.y);
                return m;
            }
            // Only the y of the path counts here, not the extent of its outline.
            if constexpr (std::is_same_v<T, DrawCmd_FilledPath> || std::is_same_v<T, DrawCmd_GradientPath>) return c.y;
            return 0;
        },
        cmd);
}

// Leaves the painter without a pen and with this brush, so callers set a pen before they draw text
// on the pill.
void fillPill(QPainter& p, const QRectF& r, QRgb color, double radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(color));
    p.drawRoundedRect(r, radius, radius);
}

} // namespace

// Reserves and view height are pixels and contentBottom is board units, hence the divisions by s,
// which must be above 0. With s 0.5, reserves of 96 and 46, content to 600 and a view of 400:
// topPad is 92, height is max(600 + 48 + 192, 800 - 92) = 840, and maxScroll is (840 + 92) * 0.5 -
// 400 = 66. When the view decides the height, maxScroll comes out as 0.
BoardGeometry boardGeometry(double bottomReserve, double contentBottom, double viewHeight, double s,
                            double topReserve) {
    BoardGeometry g;
    g.topPad = topReserve / s;
    g.height = std::max(contentBottom + 48 + bottomReserve / s, viewHeight / s - g.topPad);
    g.maxScroll = std::max(0.0, (g.height + g.topPad) * s - viewHeight);
    return g;
}

double boardContentBottom(const DrawCmds& cmds) {
    double bottom = 0;
    for (const auto& c : cmds) {
        const double b = bottomOf(c);
        // One infinite coordinate would otherwise make the board endlessly high and the scroll
        // range useless.
        if (std::isfinite(b)) bottom = std::max(bottom, b);
    }
    return bottom;
}

QString boardReviewLabel(const BoardSession& session) {
    const QTime t = boardInstantToLocal(session.startedAt).time();
    const int h = t.hour(), m = t.minute();
    QString label = QStringLiteral("Taught at %1:%2 %3")
                        .arg(h % 12 == 0 ? 12 : h % 12)
                        .arg(m, 2, 10, QLatin1Char('0'))
                        .arg(h > 11 ? QStringLiteral("pm") : QStringLiteral("am"));
    // Appended rather than passed to arg(), so a title holding something like %1 stays as it is.
    if (!session.title.isEmpty()) label += QStringLiteral(" · ") + session.title;
    return label;
}

// Mouse tracking delivers moves without a button held, which the hover cursor needs. Without a
// system background the docked strip lets what lies beneath show through. The raster cache lives
// as long as the overlay and is handed to the FilumPainter made for each paint.
WhiteboardOverlay::WhiteboardOverlay(WhiteboardOverlayActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), raster_(std::make_shared<FilumRasterCache>()) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

WhiteboardOverlay::~WhiteboardOverlay() = default;

// Keeps the scroll state: a board that follows moves on to the new end, and one scrolled back
// keeps its place as far as the new height allows.
void WhiteboardOverlay::setInput(WhiteboardOverlayInput input) {
    input_ = std::move(input);
    update();
}

// The order of the tests matters: an empty practice board on a wide window shows nothing, not even
// a tab, while a lecture or a portrait window keeps its board or tab without content. A square
// window counts as portrait.
WhiteboardOverlay::Layout WhiteboardOverlay::layout() const {
    const bool portrait = width() <= height();
    if (input_.mode == BoardMode::practice && !portrait && !input_.hasContent) return Layout::None;
    if (input_.collapsed) return Layout::Tab;
    return portrait || input_.mode == BoardMode::lecture ? Layout::Full : Layout::Side;
}

// Docked to the right edge: a side board with widthFrac 0.4 in a window 1000 wide covers x 600 to
// 1000. Other layouts get the whole widget.
QRectF WhiteboardOverlay::boardRect() const {
    const double w = layout() == Layout::Side ? width() * std::clamp(input_.widthFrac, 0.3, 0.7) : width();
    return QRectF(width() - w, 0, w, height());
}

// Pixels per board unit, the board being 1024 units wide. The floor keeps the divisions in
// boardGeometry finite while the widget has no width.
double WhiteboardOverlay::scale() const {
    return std::max(1e-6, boardRect().width() / 1024.0);
}

// Goes over all commands on each call. The bottom reserve is at least 96 px, so a panel of 50
// still reserves 96 and one of 100 reserves 134, each plus the inset.
BoardGeometry WhiteboardOverlay::geometry() const {
    const double bottomReserve =
        std::max(96.0, input_.panelHeight > 0 ? input_.panelHeight + 34 : 0.0) + input_.insets.bottom();
    const double topReserve = 46.0 + input_.insets.top();
    return boardGeometry(bottomReserve, boardContentBottom(*input_.commands), height(), scale(), topReserve);
}

// scroll_ is clamped again here because the range may have shrunk since it was stored, through a
// resize or new input.
double WhiteboardOverlay::offset() const {
    const BoardGeometry g = geometry();
    return std::clamp(follow_ ? -g.maxScroll : scroll_, -g.maxScroll, 0.0);
}

// The sum is the number of pixels hidden below the view: with maxScroll 300 and scroll_ -200 it is
// 100. The slack of 4 keeps the chip away for a negligible remainder.
bool WhiteboardOverlay::jumpChipShown() const {
    return !follow_ && geometry().maxScroll + scroll_ > 4;
}

QRectF WhiteboardOverlay::captionSlot() const {
    const QRectF b = boardRect();
    return QRectF(b.left() + 16, b.bottom() - 14 - input_.insets.bottom() - 40, b.width() * 0.6, 40);
}

QRectF WhiteboardOverlay::partRect(Part part) const {
    const QRectF b = boardRect();
    const double top = input_.insets.top() + 8;
    const bool side = layout() == Layout::Side;
    switch (part) {
    case Part::Tab:
        return QRectF(width() - 30, (height() - 132) / 2.0, 30, 132);
    case Part::Chip:
        return QRectF(b.center().x() - 70, b.bottom() - input_.insets.bottom() - 16 - 36, 140, 36);
    case Part::Hide:
    case Part::Replay:
        // Outside review Hide takes the corner that Close has in review; with both review buttons
        // in a full layout, Replay moves 36 px left to make room.
        return side ? QRectF(b.left() + 8, top, 30, 30)
                    : QRectF(b.right() - 8 - 30 - (input_.review ? 36 : 0), top, 30, 30);
    case Part::Close:
        return side ? QRectF(b.left() + 8 + 36, top, 30, 30) : QRectF(b.right() - 8 - 30, top, 30, 30);
    case Part::Handle:
        // An empty rectangle contains no point, so other layouts have no handle to hit.
        return side ? QRectF(b.left(), 0, 16, height()) : QRectF();
    case Part::Board:
        return b;
    case Part::None:
        break;
    }
    return {};
}

// Tests the topmost parts first. The buttons must come before the handle: in the side layout they
// begin 8 px from the board's left edge and the handle strip is 16 px wide, so they overlap.
WhiteboardOverlay::Part WhiteboardOverlay::partAt(QPointF p) const {
    const Layout l = layout();
    if (l == Layout::None) return Part::None;
    if (l == Layout::Tab) return partRect(Part::Tab).contains(p) ? Part::Tab : Part::None;
    if (jumpChipShown() && partRect(Part::Chip).contains(p)) return Part::Chip;
    if (input_.review) {
        if (partRect(Part::Replay).contains(p)) return Part::Replay;
        if (partRect(Part::Close).contains(p)) return Part::Close;
    } else if (partRect(Part::Hide).contains(p)) {
        return Part::Hide;
    }
    if (partRect(Part::Handle).contains(p)) return Part::Handle;
    return boardRect().contains(p) ? Part::Board : Part::None;
}

// Within 2 px of the end the board follows again and later drawings keep moving it. A board with
// at most 2 px to scroll therefore always follows.
void WhiteboardOverlay::applyScroll(double v) {
    const double maxScroll = geometry().maxScroll;
    v = std::clamp(v, -maxScroll, 0.0);
    if (v > -maxScroll + 2) {
        follow_ = false;
        scroll_ = v;
    } else {
        follow_ = true;
    }
    update();
}

void WhiteboardOverlay::wheelEvent(QWheelEvent* e) {
    const Layout l = layout();
    if (l != Layout::Full && l != Layout::Side) return e->ignore();
    // Qt's wheel delta is positive when the wheel turns away (scrolling up the content), the
    // opposite of a scroll delta: scrolling down moves towards the newest drawing.
    // A notch of a plain wheel (120 units) scrolls 40 px.
    const double delta = e->pixelDelta().isNull() ? -e->angleDelta().y() / 3.0 : -e->pixelDelta().y();
    // Starts from offset(), since scroll_ is out of date while the board follows.
    applyScroll(offset() - delta);
    e->accept();
}

// Outside the board or tab the press is ignored, so Qt offers it to the parent widget.
void WhiteboardOverlay::mousePressEvent(QMouseEvent* e) {
    pressed_ = partAt(e->position());
    lastPos_ = e->position();
    if (pressed_ == Part::None) return e->ignore();
    e->accept(); // the board takes every pointer over it
}

void WhiteboardOverlay::mouseMoveEvent(QMouseEvent* e) {
    // The step since the last event, not since the press, so each move adds to the current
    // position.
    const QPointF d = e->position() - lastPos_;
    lastPos_ = e->position();
    if (pressed_ == Part::Board) {
        applyScroll(offset() + d.y()); // the board moves with the finger
    } else if (pressed_ == Part::Handle && actions_.setWidthFrac && width() > 0) {
        // Dragging left widens the strip: 50 px left in a window 1000 wide turns 0.4 into 0.45.
        // input_.widthFrac is the base of the next step, so steps add up only when the action
        // brings the new value back through setInput.
        actions_.setWidthFrac(std::clamp(input_.widthFrac - d.x() / width(), 0.3, 0.7));
    } else if (pressed_ == Part::None) {
        const Part over = partAt(e->position());
        setCursor(over == Part::Handle                        ? Qt::SizeHorCursor
                  : over == Part::Board || over == Part::None ? Qt::ArrowCursor
                                                              : Qt::PointingHandCursor);
    }
}

void WhiteboardOverlay::mouseReleaseEvent(QMouseEvent* e) {
    const Part released = partAt(e->position());
    // The press is cleared before any action runs. A release on another part than the one pressed
    // cancels the click.
    const Part pressed = std::exchange(pressed_, Part::None);
    if (released != pressed) return;
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (released) {
    case Part::Tab:
        call(actions_.reveal);
        break;
    case Part::Chip:
        // Enough to jump, because offset() then gives the end; the old scroll_ stays unused until
        // the next scroll.
        follow_ = true;
        update();
        break;
    case Part::Hide:
        call(actions_.collapse);
        break;
    case Part::Replay:
        call(actions_.restart);
        break;
    case Part::Close:
        call(actions_.close);
        break;
    default:
        break;
    }
}

bool WhiteboardOverlay::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const Part p = partAt(help->pos());
        const QString tip = p == Part::Tab      ? QStringLiteral("Show Brio's board")
                            : p == Part::Hide   ? QStringLiteral("Hide board")
                            : p == Part::Replay ? QStringLiteral("Play again")
                            : p == Part::Close  ? QStringLiteral("Close")
                                                : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // Handled even without a tip, so the base class does not show one of its own.
        return true;
    }
    return QWidget::event(e);
}

void WhiteboardOverlay::paintEvent(QPaintEvent*) {
    const Layout l = layout();
    if (l == Layout::None) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (l == Layout::Tab) {
        const QRectF tab = partRect(Part::Tab);
        QPainterPath shape;
        // The shape runs 14 px past the tab's right edge, where the clip cuts it off, so only the
        // left corners look round.
        shape.addRoundedRect(tab.adjusted(0, 0, 14, 0), 14, 14);
        p.fillPath(shape, QColor(0, 0, 0, 30));
        p.setClipRect(tab);
        p.fillPath(shape.translated(-1, 0), QColor::fromRgba(kPaper));
        p.save();
        p.translate(tab.center());
        // A quarter turn anticlockwise makes the word read upwards; the text rectangle's width
        // then runs along the tab's height.
        p.rotate(-90);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        p.setFont(f);
        p.setPen(QColor::fromRgba(0xAA16305A));
        p.drawText(QRectF(-40, -8, 80, 16), Qt::AlignCenter, QStringLiteral("Board"));
        p.restore();
        return;
    }

    const QRectF b = boardRect();
    const BoardGeometry g = geometry();
    const double s = scale(), off = offset();
    // Only the full layout gets paper. Spacing and scroll offset follow the board's own, so the
    // pattern moves and scales with the drawing.
    if (l == Layout::Full) {
        p.fillRect(b, QColor::fromRgba(kPaper));
        BoardPaperPainter paper;
        paper.scrollOffset = off;
        paper.spacing = 30 * s;
        paper.paper = input_.mode == BoardMode::lecture ? BoardPaper::squares : BoardPaper::dots;
        p.save();
        p.translate(b.topLeft());
        paper.paint(p, b.size());
        p.restore();
    }
    {
        p.save();
        p.setClipRect(b);
        // Moves in pixels first and scales afterwards, so the offset itself is not scaled. With
        // topPad 92, s 0.5 and an offset of -66, the board's y 0 lands at pixel -20. The restore
        // below brings back pixels for the controls.
        p.translate(b.left(), g.topPad * s + off);
        p.scale(s, s);
        FilumPainter painter;
        painter.commands = input_.commands;
        painter.boardWidth = 1024;
        painter.boardHeight = g.height;
        painter.images = input_.images;
        painter.raster = raster_;
        painter.paint(p, QSizeF(1024, g.height));
        p.restore();
    }
    if (l == Layout::Side) {
        p.save();
        p.translate(b.left(), 0);
        DottedSeamPainter{}.paint(p, QSizeF(1, height()));
        p.restore();
    }
    if (jumpChipShown()) {
        const QRectF chip = partRect(Part::Chip);
        fillPill(p, chip, kChipColour, 20);
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(chip, Qt::AlignCenter, QStringLiteral("↓  Jump to latest"));
    }
    auto circleButton = [&](Part part, const QString& glyph) {
        const QRectF r = partRect(part);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kDarkPill));
        p.drawEllipse(r);
        QFont f = font();
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(QColor(255, 255, 255, 178));
        p.drawText(r, Qt::AlignCenter, glyph);
    };
    if (input_.review) {
        circleButton(Part::Replay, QStringLiteral("↻"));
        circleButton(Part::Close, QStringLiteral("✕"));
        QFont f = font();
        // Set again because circleButton leaves its larger font on the painter, and the pill is
        // measured with this one.
        f.setPixelSize(12);
        p.setFont(f);
        const QString label = boardReviewLabel(*input_.review);
        const double w = QFontMetricsF(f).horizontalAdvance(label) + 24;
        const QRectF pill(b.center().x() - w / 2, input_.insets.top() + 10, w, QFontMetricsF(f).height() + 10);
        fillPill(p, pill, kDarkPill, pill.height() / 2);
        p.setPen(QColor(255, 255, 255, 178));
        p.drawText(pill, Qt::AlignCenter, label);
    } else {
        circleButton(Part::Hide, QStringLiteral("⇥"));
    }
    if (l == Layout::Side) {
        const QRectF handle = partRect(Part::Handle);
        // The visible grip is 4 px wide in the middle of the 16 px strip that takes the drag.
        fillPill(p, QRectF(handle.center().x() - 2, handle.center().y() - 22, 4, 44), 0x33000000, 2);
    }
}

} // namespace quirn
