/*
 * Shows a round undo button near a snapped shape for a limited time. An offer starts the timer and
 * places the button; later calls to place() only move it, and the timer or withdraw() ends the
 * offer. Being offered is kept apart from being visible, so a button hidden by scrolling can come
 * back while its time lasts.
 */
#include "canvas/snap_hint.h"

#include "platform/clock.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quirn {

SnapHintButton::SnapHintButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("snapHint"));
    setToolTip(QStringLiteral("Undo the shape snap"));
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    // The page keeps the keyboard: the tool letters go on working after a tap here.
    setFocusPolicy(Qt::NoFocus);
    resize(kSide, kSide);
    hide();
}

SnapHintButton::~SnapHintButton() = default;

// The 36 is the button's side of 30 plus the gap of 6. In a parent of 800 by 600, an anchor at
// (200, 100) gives (206, 64), and one at x 790 is held at 764. The inner max keeps the clamp's
// bounds in order when the parent is too small.
std::optional<QPoint> SnapHintButton::positionFor(QPointF anchor, QSize parent) {
    if (anchor.y() < -30 || anchor.y() > parent.height() + 30) return std::nullopt;
    const double left = std::clamp(anchor.x() + 6, 6.0, std::max(6.0, parent.width() - 36.0));
    const double top = std::clamp(anchor.y() - 36, 6.0, std::max(6.0, parent.height() - 36.0));
    return QPoint(int(std::lround(left)), int(std::lround(top)));
}

void SnapHintButton::offer(QPointF anchor) {
    // Set before place(), which shows nothing without an offer.
    offered_ = true;
    timer_ = Clock::instance().after(kShownMs, [this] { withdraw(); });
    place(anchor);
}

void SnapHintButton::withdraw() {
    timer_.reset();
    offered_ = false;
    hide();
}

void SnapHintButton::place(QPointF anchor) {
    anchor_ = anchor;
    if (!offered_ || !parentWidget()) return;
    const auto at = positionFor(anchor, parentWidget()->size());
    if (!at) {
        // Only hidden: the offer and its timer go on.
        hide();
        return;
    }
    move(*at);
    raise();
    show();
}

void SnapHintButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(isDown() ? 0xF01A1A20 : 0xD01A1A20));
    p.drawEllipse(QRectF(0, 0, kSide, kSide));
    // An undo arrow: most of a circle, its head at the top left.
    const QColor ink(255, 255, 255, 178);
    const QRectF ring(kSide / 2.0 - 5.5, kSide / 2.0 - 5, 11, 11);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise.
    p.drawArc(ring, 150 * 16, -270 * 16);
    // The same 150 degrees where the arc starts; y is subtracted because screen y grows downwards.
    const double a = 150 * std::numbers::pi / 180;
    const QPointF tip(ring.center().x() + 5.5 * std::cos(a), ring.center().y() - 5.5 * std::sin(a));
    QPainterPath head;
    head.moveTo(tip + QPointF(-3.6, -1.2));
    head.lineTo(tip + QPointF(1.2, -3.0));
    head.lineTo(tip + QPointF(0.6, 2.4));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(head);
}

} // namespace quirn
