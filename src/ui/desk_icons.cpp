/*
 * Draws a named glyph as line art in the box and colour the caller gives. The painter is first
 * mapped so that a 24 x 24 grid covers the box, then the switch gathers the glyph's lines and
 * curves into a single path, which is stroked once at the end. Because nothing is filled, shapes
 * that should look solid have to be made from the stroke itself. Some cases share a path or fall
 * through to the next, so a change to one can alter another.
 */
#include "ui/desk_icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace quirn {

namespace {

// Glyphs are drawn on a 24 x 24 grid, then mapped onto the box.
void cloud(QPainterPath& p) {
    // Runs from the lower left over the top to the lower right; closing the path draws the flat
    // base. The three cloud icons add their own mark afterwards, starting with a moveTo so that it
    // isn't joined to the outline.
    p.moveTo(7, 18);
    p.cubicTo(3.5, 18, 2.5, 13.5, 5.8, 12.2);
    p.cubicTo(5.8, 7.5, 11.5, 5.5, 14, 9);
    p.cubicTo(17.5, 7.8, 20, 10.5, 19, 13);
    p.cubicTo(22, 13.5, 21.5, 18, 18, 18);
    p.closeSubpath();
}

} // namespace

void paintDeskIcon(QPainter& painter, DeskIcon icon, const QRectF& box, const QColor& color) {
    // Leaves before save(), so the painter's state stack stays balanced.
    if (icon == DeskIcon::none) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale and the glyph is centred, so a box that isn't square doesn't
    // distort it. An 18 x 18 box at (11, 11) gives s = 0.75 and an offset of 20 - 9 = 11, so the
    // grid covers 11 to 29.
    const qreal s = std::min(box.width(), box.height()) / 24.0;
    // The move must come before the scaling, or the offset would be scaled as well.
    painter.translate(box.center().x() - 12 * s, box.center().y() - 12 * s);
    painter.scale(s, s);
    // The width is in grid units and shrinks with the glyph: 2 becomes 1.5 px at a scale of 0.75.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Without this, a brush left set by the caller would fill the shapes, and open lines too, as
    // filling closes them.
    painter.setBrush(Qt::NoBrush);
    QPainterPath p;
    switch (icon) {
    case DeskIcon::none:
        break;
    case DeskIcon::search:
    case DeskIcon::searchOff:
        p.addEllipse(QPointF(10.5, 10.5), 6, 6);
        p.moveTo(15, 15);
        p.lineTo(20, 20);
        // The stroke runs through the lens, whose centre is (10.5, 10.5), and leaves the handle as
        // it is.
        if (icon == DeskIcon::searchOff) {
            p.moveTo(7.5, 7.5);
            p.lineTo(13.5, 13.5);
        }
        break;
    case DeskIcon::plus:
        p.moveTo(12, 5);
        p.lineTo(12, 19);
        // Plus is the upright stroke with minus added to it.
        [[fallthrough]];
    case DeskIcon::minus:
        p.moveTo(5, 12);
        p.lineTo(19, 12);
        break;
    case DeskIcon::pencil:
        p.moveTo(5, 19);
        p.lineTo(6, 15);
        p.lineTo(15.5, 5.5);
        p.lineTo(18.5, 8.5);
        p.lineTo(9, 18);
        p.closeSubpath();
        p.moveTo(13.5, 7.5);
        p.lineTo(16.5, 10.5);
        break;
    case DeskIcon::palette:
        p.moveTo(12, 4);
        p.cubicTo(6, 4, 3.5, 9, 4.2, 13);
        p.cubicTo(5, 18.5, 10, 20.5, 12.5, 20);
        p.cubicTo(14, 19.6, 13, 17.5, 13.5, 16.5);
        p.cubicTo(14.2, 15.2, 17, 16.5, 18.8, 15);
        p.cubicTo(21.5, 12.5, 19.5, 4, 12, 4);
        // With a radius of 1.1 and a stroke reaching 1 to either side, these rings close up to
        // almost solid dots.
        p.addEllipse(QPointF(8.5, 10.5), 1.1, 1.1);
        p.addEllipse(QPointF(12, 8), 1.1, 1.1);
        p.addEllipse(QPointF(15.5, 10), 1.1, 1.1);
        break;
    case DeskIcon::duplicate:
        p.addRoundedRect(QRectF(8, 8, 11, 11), 2, 2);
        // Just the two edges of the back sheet that stick out are drawn; with no fill, a whole
        // sheet would show through the front one.
        p.moveTo(5, 15);
        p.lineTo(5, 7);
        p.quadTo(5, 5, 7, 5);
        p.lineTo(15, 5);
        break;
    case DeskIcon::pdf:
        p.moveTo(6, 3.5);
        p.lineTo(14, 3.5);
        p.lineTo(18.5, 8);
        p.lineTo(18.5, 20.5);
        p.lineTo(6, 20.5);
        p.closeSubpath();
        // The outline above already cuts the corner; these two lines add the folded flap inside
        // it.
        p.moveTo(14, 3.5);
        p.lineTo(14, 8);
        p.lineTo(18.5, 8);
        p.moveTo(9, 13);
        p.lineTo(15.5, 13);
        p.moveTo(9, 16.5);
        p.lineTo(13.5, 16.5);
        break;
    case DeskIcon::bin:
        p.moveTo(4.5, 6.5);
        p.lineTo(19.5, 6.5);
        p.moveTo(9.5, 6.5);
        p.lineTo(10, 4);
        p.lineTo(14, 4);
        p.lineTo(14.5, 6.5);
        p.moveTo(6.5, 6.5);
        p.lineTo(7.5, 20);
        p.lineTo(16.5, 20);
        p.lineTo(17.5, 6.5);
        p.moveTo(10.2, 10);
        p.lineTo(10.2, 16.5);
        p.moveTo(13.8, 10);
        p.lineTo(13.8, 16.5);
        break;
    case DeskIcon::grid:
        p.addRoundedRect(QRectF(4.5, 4.5, 6, 6), 1.5, 1.5);
        p.addRoundedRect(QRectF(13.5, 4.5, 6, 6), 1.5, 1.5);
        p.addRoundedRect(QRectF(4.5, 13.5, 6, 6), 1.5, 1.5);
        p.addRoundedRect(QRectF(13.5, 13.5, 6, 6), 1.5, 1.5);
        break;
    case DeskIcon::check:
        p.moveTo(5, 12.5);
        p.lineTo(10, 17.5);
        p.lineTo(19, 7);
        break;
    case DeskIcon::close:
        p.moveTo(6, 6);
        p.lineTo(18, 18);
        p.moveTo(18, 6);
        p.lineTo(6, 18);
        break;
    case DeskIcon::mic:
        // A corner radius of half the width turns the rectangle into a capsule.
        p.addRoundedRect(QRectF(9, 3.5, 6, 11), 3, 3);
        p.moveTo(6, 11.5);
        // The curve's lowest point is (11.5 + 3 * 19 + 3 * 19 + 11.5) / 8, about 17.1, so the stem
        // starting at 17.5 meets it under the stroke.
        p.cubicTo(6, 19, 18, 19, 18, 11.5);
        p.moveTo(12, 17.5);
        p.lineTo(12, 20.5);
        break;
    case DeskIcon::book:
        p.moveTo(12, 6.5);
        p.cubicTo(9.5, 4.8, 6.5, 4.5, 3.5, 5);
        p.lineTo(3.5, 18.5);
        p.cubicTo(6.5, 18, 9.5, 18.3, 12, 20);
        p.cubicTo(14.5, 18.3, 17.5, 18, 20.5, 18.5);
        p.lineTo(20.5, 5);
        p.cubicTo(17.5, 4.5, 14.5, 4.8, 12, 6.5);
        p.lineTo(12, 20);
        break;
    // The braces are needed: without them the later case labels would jump past the initialisation
    // of gear, which C++ doesn't allow.
    case DeskIcon::settings: {
        p.addEllipse(QPointF(12, 12), 3, 3);
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(12, 12);
            // A tooth is drawn around the origin pointing up, so it is turned first and then moved
            // to the centre. Step 0 puts its tip at (12, 3.5), step 2 (90 degrees) at (20.5, 12),
            // and eight steps of 45 close the circle.
            t.rotate(i * 45);
            gear.addPath(t.map([] {
                QPainterPath tooth;
                tooth.moveTo(-1.6, -6.2);
                tooth.lineTo(-1.2, -8.5);
                tooth.lineTo(1.2, -8.5);
                tooth.lineTo(1.6, -6.2);
                return tooth;
            }()));
        }
        p.addEllipse(QPointF(12, 12), 6.3, 6.3);
        p.addPath(gear);
        break;
    }
    case DeskIcon::bell:
        p.moveTo(6, 16.5);
        p.lineTo(6, 11);
        p.cubicTo(6, 7, 8.5, 5, 12, 5);
        p.cubicTo(15.5, 5, 18, 7, 18, 11);
        p.lineTo(18, 16.5);
        p.lineTo(19.5, 18);
        p.lineTo(4.5, 18);
        p.closeSubpath();
        p.moveTo(10, 20.5);
        p.lineTo(14, 20.5);
        break;
    case DeskIcon::login:
        p.moveTo(14, 4.5);
        p.lineTo(18.5, 4.5);
        p.lineTo(18.5, 19.5);
        p.lineTo(14, 19.5);
        // The door frame is finished here; the arrow into it is the one drawn by the next case.
        [[fallthrough]];
    case DeskIcon::arrowRight:
        p.moveTo(4.5, 12);
        p.lineTo(14, 12);
        p.moveTo(10.5, 8);
        p.lineTo(14.5, 12);
        p.lineTo(10.5, 16);
        break;
    case DeskIcon::cloudOff:
        cloud(p);
        p.moveTo(4, 4);
        p.lineTo(20, 20);
        break;
    case DeskIcon::cloudCheck:
        cloud(p);
        p.moveTo(9, 13.5);
        p.lineTo(11.2, 15.5);
        p.lineTo(15, 11.5);
        break;
    case DeskIcon::cloudUp:
        cloud(p);
        p.moveTo(12, 16);
        p.lineTo(12, 11);
        p.moveTo(9.8, 13);
        p.lineTo(12, 10.8);
        p.lineTo(14.2, 13);
        break;
    case DeskIcon::syncProblem:
        p.moveTo(18.5, 9);
        // arcTo takes whole degrees, counted anticlockwise from three o'clock, and joins the
        // current point to the start of the arc with a line. The moveTo before it keeps that line
        // short.
        p.arcTo(QRectF(4.5, 4.5, 15, 15), 20, 200);
        p.moveTo(5.5, 15);
        p.arcTo(QRectF(4.5, 4.5, 15, 15), 200, 140);
        p.moveTo(12, 8.5);
        p.lineTo(12, 12.5);
        p.addEllipse(QPointF(12, 15.5), 0.6, 0.6);
        break;
    // Both draw the same ring and exclamation mark, so only the caller's colour can tell them
    // apart.
    case DeskIcon::warning:
    case DeskIcon::error:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.moveTo(12, 7.5);
        p.lineTo(12, 12.5);
        // The radius of 0.6 is less than half the stroke width, so this comes out as a solid dot.
        p.addEllipse(QPointF(12, 16), 0.6, 0.6);
        break;
    case DeskIcon::inbox:
        p.moveTo(4, 13);
        p.lineTo(6.5, 5);
        p.lineTo(17.5, 5);
        p.lineTo(20, 13);
        p.lineTo(20, 19);
        p.lineTo(4, 19);
        p.closeSubpath();
        p.moveTo(4, 13);
        p.lineTo(8.5, 13);
        p.lineTo(9.5, 15.5);
        p.lineTo(14.5, 15.5);
        p.lineTo(15.5, 13);
        p.lineTo(20, 13);
        break;
    case DeskIcon::account:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.addEllipse(QPointF(12, 10), 3, 3);
        p.moveTo(6.8, 18.5);
        p.cubicTo(8.5, 14.5, 15.5, 14.5, 17.2, 18.5);
        break;
    case DeskIcon::notebook:
        p.addRoundedRect(QRectF(5.5, 3.5, 13, 17), 2, 2);
        p.moveTo(9, 3.5);
        p.lineTo(9, 20.5);
        break;
    case DeskIcon::arrowLeft:
        p.moveTo(19.5, 12);
        p.lineTo(5, 12);
        p.moveTo(10.5, 6.5);
        p.lineTo(5, 12);
        p.lineTo(10.5, 17.5);
        break;
    case DeskIcon::chevronRight:
        p.moveTo(9.5, 6);
        p.lineTo(15.5, 12);
        p.lineTo(9.5, 18);
        break;
    case DeskIcon::play:
        p.moveTo(8, 5.5);
        p.lineTo(18.5, 12);
        p.lineTo(8, 18.5);
        p.closeSubpath();
        break;
    case DeskIcon::history:
        p.moveTo(4.5, 12);
        // Starts right at the current point, the leftmost one, and runs anticlockwise through the
        // bottom and right to the top, leaving the upper left quarter open. The arrowhead sits at
        // the start.
        p.arcTo(QRectF(4.5, 4.5, 15, 15), 180, 270);
        p.moveTo(4.5, 12);
        p.lineTo(2.8, 9.8);
        p.moveTo(4.5, 12);
        p.lineTo(6.9, 10.2);
        p.moveTo(12, 8);
        p.lineTo(12, 12);
        p.lineTo(15, 14);
        break;
    case DeskIcon::help:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.moveTo(9.6, 9.8);
        p.cubicTo(9.6, 6.8, 14.6, 6.8, 14.6, 9.8);
        p.cubicTo(14.6, 11.8, 12, 11.8, 12, 13.8);
        p.moveTo(12, 16.6);
        // A line just 0.2 long: the round caps make it a dot as wide as the stroke.
        p.lineTo(12, 16.8);
        break;
    case DeskIcon::clock:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.moveTo(12, 7.5);
        p.lineTo(12, 12);
        p.lineTo(15.5, 14);
        break;
    case DeskIcon::timer:
        // The centre is lower than in the clock, which leaves room for the button above.
        p.addEllipse(QPointF(12, 13.5), 7.5, 7.5);
        p.moveTo(12, 13.5);
        p.lineTo(12, 9.5);
        p.moveTo(9.5, 3);
        p.lineTo(14.5, 3);
        p.moveTo(18, 6.5);
        p.lineTo(19.5, 5);
        break;
    case DeskIcon::sparkle:
        p.moveTo(12, 3.5);
        p.cubicTo(12.8, 9, 15, 11.2, 20.5, 12);
        p.cubicTo(15, 12.8, 12.8, 15, 12, 20.5);
        p.cubicTo(11.2, 15, 9, 12.8, 3.5, 12);
        p.cubicTo(9, 11.2, 11.2, 9, 12, 3.5);
        p.closeSubpath();
        break;
    case DeskIcon::factCheck:
        p.addRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.moveTo(6.5, 9);
        p.lineTo(10.5, 9);
        p.moveTo(6.5, 13);
        p.lineTo(9.5, 13);
        p.moveTo(12.5, 12);
        p.lineTo(14.3, 13.8);
        p.lineTo(17.8, 10.2);
        break;
    case DeskIcon::timelapse:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.moveTo(12, 12);
        p.lineTo(12, 6.5);
        // Begins at the top, where the line from the centre ended, and goes 135 degrees clockwise.
        // Closing the path returns to the centre and completes the wedge.
        p.arcTo(QRectF(6.5, 6.5, 11, 11), 90, -135);
        p.closeSubpath();
        break;
    case DeskIcon::chevronLeft:
        p.moveTo(14.5, 6);
        p.lineTo(8.5, 12);
        p.lineTo(14.5, 18);
        break;
    case DeskIcon::trendDown: // a line falling to the right, its arrowhead at the low end
        p.moveTo(3.5, 7);
        p.lineTo(9.5, 13);
        p.lineTo(13, 9.5);
        p.lineTo(20, 16.5);
        p.moveTo(14.5, 16.5);
        p.lineTo(20, 16.5);
        p.lineTo(20, 11);
        break;
    }
    painter.drawPath(p);
    // Takes back the mapping, pen and brush, so callers can go on drawing in their own
    // coordinates.
    painter.restore();
}

} // namespace quirn
