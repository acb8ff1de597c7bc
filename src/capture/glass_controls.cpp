/*
 * Draws the round controls that lie over the camera picture. Their owner sets the active and busy
 * states, a change schedules a repaint, and the paint methods pick colours, glyph or progress ring
 * from those states.
 */
#include "capture/glass_controls.h"

#include "ui/desk_components.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace quirn {

namespace {
const QColor kGlyphOnAccent(0xFF3A2708);
}

void paintProgressRing(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one starts
    // at the top and runs 270 degrees clockwise, leaving the upper left quarter open.
    p.drawArc(box, 90 * 16, -270 * 16);
    p.restore();
}

GlassCircle::GlassCircle(PalettePtr palette, QString glyph, QWidget* parent)
    : QAbstractButton(parent), palette_(std::move(palette)), glyph_(std::move(glyph)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kSize, kSize);
    setAccessibleName(glyph_);
}

void GlassCircle::setActive(bool active) {
    // Owners may set the state again on every refresh; an unchanged value costs no repaint.
    if (active_ == active) return;
    active_ = active;
    update();
}

void GlassCircle::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    update();
}

void GlassCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn one pixel inside the widget so that the outline is not cut off at its edge.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (active_) {
        p.setBrush(palette_->accent);
        p.setPen(Qt::NoPen);
    } else {
        p.setBrush(QColor(255, 255, 255, 38));
        p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    }
    p.drawEllipse(disc);
    const QColor glyph = active_ ? kGlyphOnAccent : QColor(Qt::white);
    // The ring takes the glyph's place, in the colour chosen to stand out on the disc.
    if (busy_) {
        paintProgressRing(p, disc.adjusted(12, 12, -12, -12), glyph);
        return;
    }
    QFont f = font();
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(glyph);
    p.drawText(disc, Qt::AlignCenter, glyph_);
}

Shutter::Shutter(PalettePtr palette, QWidget* parent) : QAbstractButton(parent), palette_(std::move(palette)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kSize, kSize);
    setAccessibleName(QStringLiteral("Shutter"));
}

void Shutter::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    update();
}

// While busy the release is swallowed before the base class can emit clicked. The base class would
// also lift the button, so setDown does that here; otherwise it would stay pressed.
void Shutter::mouseReleaseEvent(QMouseEvent* event) {
    if (busy_) {
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void Shutter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(palette_->accent, 0.25)); // glow
    p.drawEllipse(box);
    p.setPen(QPen(palette_->accent, 3));
    p.setBrush(Qt::white);
    p.drawEllipse(box.adjusted(6, 6, -6, -6));
    if (busy_) paintProgressRing(p, box.adjusted(24, 24, -24, -24), palette_->accentDeep);
}

} // namespace quirn
