/*
 * Draws small line icons as vector strokes. The painter is moved and scaled so that a 24 by 24
 * grid sits centred in the box, the chosen case adds its lines to one path in grid units, and a
 * single stroke at the end draws that path. The pencil is handed to the icon set before any of
 * this, and the filled check paints its disc at once, ahead of the shared stroke.
 */
#include "ui/desk_glyphs.h"

#include "ui/desk_icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace quirn {

void paintDeskGlyph(QPainter& painter, DeskGlyph glyph, const QRectF& box, const QColor& color) {
    if (glyph == DeskGlyph::pencil) {
        paintDeskIcon(painter, DeskIcon::pencil, box, color);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, so the drawing is not stretched. A 48 by 30 box gives 1.25:
    // a 30 px square starting 9 px from the left, with the 2-unit pen drawn 2.5 px wide.
    const qreal s = std::min(box.width(), box.height()) / 24.0;
    painter.translate(box.center().x() - 12 * s, box.center().y() - 12 * s);
    painter.scale(s, s);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A brush left set by the caller would make drawPath() fill the outlines, open ones included.
    painter.setBrush(Qt::NoBrush);
    QPainterPath p;
    switch (glyph) {
    case DeskGlyph::pencil:
        break;
    case DeskGlyph::shuffle:
        // Two strands swap heights and cross at (12, 12); the arrowheads follow at their right
        // ends.
        p.moveTo(4, 7);
        p.lineTo(8, 7);
        p.cubicTo(12, 7, 12, 17, 16, 17);
        p.lineTo(20, 17);
        p.moveTo(4, 17);
        p.lineTo(8, 17);
        p.cubicTo(12, 17, 12, 7, 16, 7);
        p.lineTo(20, 7);
        p.moveTo(17.5, 4.5);
        p.lineTo(20, 7);
        p.lineTo(17.5, 9.5);
        p.moveTo(17.5, 14.5);
        p.lineTo(20, 17);
        p.lineTo(17.5, 19.5);
        break;
    case DeskGlyph::download:
        p.moveTo(12, 4);
        p.lineTo(12, 15);
        p.moveTo(7.5, 10.5);
        p.lineTo(12, 15);
        p.lineTo(16.5, 10.5);
        p.moveTo(5, 19.5);
        p.lineTo(19, 19.5);
        break;
    case DeskGlyph::imageSearch:
        // A picture frame with a magnifier over its corner.
        p.moveTo(11, 5);
        p.lineTo(4, 5);
        p.lineTo(4, 19);
        p.lineTo(18, 19);
        p.lineTo(18, 16);
        p.moveTo(5.5, 16.5);
        p.lineTo(9, 12.5);
        p.lineTo(11.5, 15);
        // The circle spans x 12 to 19 and y 5 to 12, in the gap left at the frame's top right
        // corner; the handle starts on its rim at (18, 11).
        p.addEllipse(QPointF(15.5, 8.5), 3.5, 3.5);
        p.moveTo(18, 11);
        p.lineTo(20.5, 13.5);
        break;
    case DeskGlyph::gesture:
        p.moveTo(3.5, 15);
        p.cubicTo(6, 6, 9, 6, 9.5, 11);
        p.cubicTo(10, 16, 13, 17, 15, 12);
        p.cubicTo(16.5, 8, 19, 8, 20.5, 12);
        break;
    case DeskGlyph::replay:
        p.moveTo(12, 5);
        // Sweeps anticlockwise from the top through left and bottom to (19, 12), leaving the upper
        // right quarter open. The arc starts at the current point, so no joining line appears.
        p.arcTo(QRectF(5, 5, 14, 14), 90, 270);
        p.moveTo(12, 5);
        p.lineTo(9.5, 2.8);
        p.moveTo(12, 5);
        p.lineTo(9.5, 7.3);
        break;
    case DeskGlyph::openBook:
        p.moveTo(12, 7);
        p.cubicTo(9, 5, 6, 5, 3, 6);
        p.lineTo(3, 18);
        p.cubicTo(6, 17, 9, 17, 12, 19);
        p.cubicTo(15, 17, 18, 17, 21, 18);
        p.lineTo(21, 6);
        p.cubicTo(18, 5, 15, 5, 12, 7);
        p.lineTo(12, 19);
        break;
    case DeskGlyph::speaking:
        p.addEllipse(QPointF(9, 8), 3.5, 3.5);
        p.moveTo(3, 20);
        p.cubicTo(3, 14.5, 15, 14.5, 15, 20);
        p.moveTo(17, 5);
        p.cubicTo(18.5, 6.5, 18.5, 9.5, 17, 11);
        p.moveTo(19.5, 3);
        p.cubicTo(22.5, 6, 22.5, 10, 19.5, 13);
        break;
    case DeskGlyph::assignment:
        p.addRoundedRect(QRectF(5, 4.5, 14, 16), 2, 2);
        p.moveTo(9, 4.5);
        p.lineTo(9, 3);
        p.lineTo(15, 3);
        p.lineTo(15, 4.5);
        p.moveTo(8.5, 10);
        p.lineTo(15.5, 10);
        p.moveTo(8.5, 14);
        p.lineTo(13.5, 14);
        break;
    case DeskGlyph::checkCircle:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.moveTo(8, 12.3);
        p.lineTo(10.8, 15);
        p.lineTo(16, 9.3);
        break;
    case DeskGlyph::checkCircleFilled: {
        // The 9.5 radius matches the outer edge of checkCircle, whose 8.5 radius gains half of the
        // 2-unit pen. The pen then turns white, whatever colour was given, so the final drawPath()
        // lays the tick over the disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        p.moveTo(8, 12.3);
        p.lineTo(10.8, 15);
        p.lineTo(16, 9.3);
        break;
    }
    case DeskGlyph::circle:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        break;
    case DeskGlyph::calendar:
        p.addRoundedRect(QRectF(4, 5.5, 16, 14.5), 2.5, 2.5);
        p.moveTo(4, 10);
        p.lineTo(20, 10);
        p.moveTo(8.5, 3.5);
        p.lineTo(8.5, 7);
        p.moveTo(15.5, 3.5);
        p.lineTo(15.5, 7);
        break;
    case DeskGlyph::chat:
        p.moveTo(6, 18.5);
        p.lineTo(4.5, 21);
        p.lineTo(4.5, 6.5);
        p.cubicTo(4.5, 5, 5.5, 4, 7, 4);
        p.lineTo(17, 4);
        p.cubicTo(18.5, 4, 19.5, 5, 19.5, 6.5);
        p.lineTo(19.5, 16);
        p.cubicTo(19.5, 17.5, 18.5, 18.5, 17, 18.5);
        // Draws the bottom edge from (17, 18.5) back to (6, 18.5), where the tail begins.
        p.closeSubpath();
        break;
    case DeskGlyph::thinking:
        p.moveTo(8, 21);
        p.lineTo(8, 17);
        p.cubicTo(3, 14, 4, 4, 11.5, 4);
        p.cubicTo(16, 4, 18.5, 7, 18.5, 10);
        p.lineTo(20, 13.5);
        p.lineTo(18.5, 13.5);
        p.lineTo(18.5, 16.5);
        p.lineTo(15, 16.5);
        p.lineTo(15, 21);
        p.addEllipse(QPointF(11.5, 10), 2.2, 2.2);
        break;
    case DeskGlyph::chevronDown:
        p.moveTo(7, 9.5);
        p.lineTo(12, 14.5);
        p.lineTo(17, 9.5);
        break;
    }
    painter.drawPath(p);
    painter.restore();
}

} // namespace quirn
