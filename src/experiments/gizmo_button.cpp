/*
 * Paints a small round button whose icon is drawn from vector shapes, either by the shared desk
 * icons or directly with the painter. The owner sets icon, active state and label; setIcon stores
 * the first two and asks for a repaint, and paintEvent derives all colours from them and the
 * palette.
 */
#include "experiments/gizmo_button.h"

#include "ui/desk_icons.h"

#include <QtGui/QPainter>

#include <cmath>

namespace quirn::experiments {

GizmoButton::GizmoButton(PalettePtr palette, GizmoIcon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), palette_(std::move(palette)), icon_(icon) {
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setLabel(label);
}

// Kept apart from setIcon, so a caller that changes the button's meaning has to call both.
void GizmoButton::setLabel(const QString& label) {
    setToolTip(label);
    setAccessibleName(label);
}

void GizmoButton::setIcon(GizmoIcon icon, bool active) {
    icon_ = icon;
    active_ = active;
    update();
}

// Green weighs most in the luminance: pure green gives 0.7152, above 0.55, and gets the dark icon,
// while pure red gives 0.2126 and gets white.
QColor GizmoButton::activeIconColor(const QColor& accent) {
    // Relative luminance of the sRGB accent.
    auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double l = 0.2126 * lin(accent.redF()) + 0.7152 * lin(accent.greenF()) + 0.0722 * lin(accent.blueF());
    return l > 0.55 ? QColor(0xFF2A1E06) : QColor(Qt::white);
}

void GizmoButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inactive buttons use a 60% opaque fill (153 of 255), so the canvas shows through.
    const QColor fill = active_ ? palette_->accent : palette_->dark ? QColor(0, 0, 0, 153) : QColor(255, 255, 255, 153);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1 px outline inside the widget, where it is not clipped.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor ink = active_ ? activeIconColor(palette_->accent) : palette_->ink;
    const QRectF box(7, 7, 16, 16);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon_) {
    case GizmoIcon::zoomIn:
        paintDeskIcon(p, DeskIcon::plus, box, ink);
        break;
    case GizmoIcon::zoomOut:
        paintDeskIcon(p, DeskIcon::minus, box, ink);
        break;
    case GizmoIcon::orbit:
        p.drawEllipse(box.adjusted(1, 5, -1, -5));
        p.drawEllipse(box.center(), 2, 2);
        break;
    case GizmoIcon::pan: {
        const QPointF c = box.center();
        for (QPointF d : {QPointF(0, -7), QPointF(0, 7), QPointF(-7, 0), QPointF(7, 0)}) {
            p.drawLine(c, c + d);
            // n is perpendicular to d and 2.5 long. For the upward arm (0, -7) the two barbs run
            // from the tip back to x ±2.5, y -4.55.
            const QPointF n(d.y() / 7 * 2.5, -d.x() / 7 * 2.5);
            p.drawLine(c + d, c + d * 0.65 + n);
            p.drawLine(c + d, c + d * 0.65 - n);
        }
        break;
    }
    case GizmoIcon::resetView: {
        // A centre dot inside four corner brackets, each with arms of k pixels.
        p.drawEllipse(box.center(), 2.5, 2.5);
        const QRectF r = box.adjusted(1, 1, -1, -1);
        const qreal k = 4;
        p.drawPolyline(QPolygonF{r.topLeft() + QPointF(0, k), r.topLeft(), r.topLeft() + QPointF(k, 0)});
        p.drawPolyline(QPolygonF{r.topRight() + QPointF(-k, 0), r.topRight(), r.topRight() + QPointF(0, k)});
        p.drawPolyline(QPolygonF{r.bottomLeft() + QPointF(0, -k), r.bottomLeft(), r.bottomLeft() + QPointF(k, 0)});
        p.drawPolyline(QPolygonF{r.bottomRight() + QPointF(-k, 0), r.bottomRight(), r.bottomRight() + QPointF(0, -k)});
        break;
    }
    }
}

} // namespace quirn::experiments
