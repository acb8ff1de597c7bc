/*
 * Paints the tutor's icons as vector shapes on a 24-unit grid scaled to the box. paintTutorIcon
 * prepares one pen and one grid mapping, and each case of its switch draws with them or changes
 * them for its own needs; the surrounding save and restore keep such changes from the caller. The
 * microphone and handset shapes are shared between icons, and the send glyph is rendered from SVG.
 * The scale comes from the box's width alone, so the stroked icons expect a square box.
 */
#include "tutor/views/tutor_icons.h"

#include <QtCore/QByteArray>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtSvg/QSvgRenderer>

#include <cmath>

namespace quirn {

namespace {

// The send glyph: a paper plane on a 24 x 24 grid, filled with the colour it is asked for.
QByteArray sendSvg(const QColor& color) {
    // The colour is written as #rrggbb, so its alpha is not carried into the glyph.
    return QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                             "<path fill='") +
           color.name().toLatin1() +
           QByteArrayLiteral("' d='M3.4 20.4l17.45-7.48a1 1 0 0 0 0-1.84L3.4 3.6a.99.99 0 0 0-1.39.91L2 9.12"
                             "c0 .5.37.93.87.99L17 12 2.87 13.88c-.5.07-.87.5-.87 1l.01 4.61c0 .71.73 1.2 1.39.91z'/>"
                             "</svg>");
}

// Uses the pen and brush already set on the painter. The capsule is 6 units wide with a corner
// radius of 3, which makes its ends half circles.
void micShape(QPainter& p, const QRectF& b) {
    const double u = b.width() / 24;
    p.drawRoundedRect(QRectF(b.left() + 9 * u, b.top() + 3 * u, 6 * u, 11 * u), 3 * u, 3 * u);
    QPainterPath arc;
    arc.moveTo(b.left() + 6 * u, b.top() + 11 * u);
    // With both control points at y 19 and the ends at 11, the curve is lowest at (11 + 57 + 57 +
    // 11) / 8 = 17, exactly where the stem below begins.
    arc.cubicTo(b.left() + 6 * u, b.top() + 19 * u, b.left() + 18 * u, b.top() + 19 * u, b.left() + 18 * u,
                b.top() + 11 * u);
    p.drawPath(arc);
    p.drawLine(QPointF(b.left() + 12 * u, b.top() + 17 * u), QPointF(b.left() + 12 * u, b.top() + 21 * u));
}

void handset(QPainter& p, const QRectF& b, double angle) {
    p.save();
    // The origin moves to the box's centre first, so the rotation turns the handset in place; the
    // path's coordinates run from -8 to 8 around it.
    p.translate(b.center());
    p.rotate(angle);
    const double u = b.width() / 24;
    QPainterPath path;
    path.moveTo(-8 * u, -2 * u);
    path.cubicTo(-4 * u, -6 * u, 4 * u, -6 * u, 8 * u, -2 * u);
    path.lineTo(8 * u, 2 * u);
    path.lineTo(4 * u, 2 * u);
    path.lineTo(4 * u, -1 * u);
    path.cubicTo(1 * u, -2 * u, -1 * u, -2 * u, -4 * u, -1 * u);
    path.lineTo(-4 * u, 2 * u);
    path.lineTo(-8 * u, 2 * u);
    path.closeSubpath();
    // The fill is taken from the pen, so the caller must set the pen's colour before calling.
    p.setBrush(p.pen().color());
    p.drawPath(path);
    p.restore();
}

} // namespace

void paintTutorIcon(QPainter& p, TutorIcon icon, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double u = box.width() / 24;
    const double x = box.left(), y = box.top();
    // The stroke is 2 grid units but not below 1.2 px, so small icons stay legible: a 24 px box
    // gives 2, a 12 px box 1.2 instead of 1.
    QPen pen(color, std::max(1.2, 2 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Maps grid units to painter coordinates: in a 48 px box whose left edge is at 10, x 12
    // becomes 34.
    auto at = [&](double px, double py) { return QPointF(x + px * u, y + py * u); };
    switch (icon) {
    case TutorIcon::camera:
        p.drawRoundedRect(QRectF(at(3, 7), at(21, 19)), 2 * u, 2 * u);
        // The three lines form the hump on the body; they leave and rejoin its top edge at y 7.
        p.drawLine(at(8, 7), at(9.5, 4.5));
        p.drawLine(at(9.5, 4.5), at(14.5, 4.5));
        p.drawLine(at(14.5, 4.5), at(16, 7));
        p.drawEllipse(at(12, 13), 3.5 * u, 3.5 * u);
        break;
    case TutorIcon::mic:
        micShape(p, box);
        break;
    case TutorIcon::micOff:
        micShape(p, box);
        p.drawLine(at(4, 4), at(20, 20));
        break;
    case TutorIcon::phone:
        // Negative angles turn anticlockwise in Qt, so the right end rises and the left one drops.
        handset(p, box, -35);
        break;
    case TutorIcon::hangUp:
        handset(p, box, 0);
        break;
    case TutorIcon::keyboard:
    case TutorIcon::keyboardHide: {
        // The hiding variant has a shorter body, ending at 14, to leave room for the arrow between
        // 18 and 21.
        const double bottom = icon == TutorIcon::keyboardHide ? 14 : 18;
        p.drawRoundedRect(QRectF(at(3, 5), at(21, bottom)), 2 * u, 2 * u);
        p.setPen(QPen(color, std::max(1.0, 1.6 * u), Qt::SolidLine, Qt::RoundCap));
        // The round cap turns each point into a dot. The steps give 7, 10.3, 13.6 and 16.9, so
        // four keys; the next, 20.2, is past the limit.
        for (double kx = 7; kx <= 17; kx += 3.3) p.drawPoint(at(kx, 8.5));
        p.drawLine(at(8, bottom - 3), at(16, bottom - 3));
        if (icon == TutorIcon::keyboardHide) {
            // Back to the thicker pen, so the arrow matches the strokes of the other icons.
            p.setPen(pen);
            p.drawLine(at(9, 18), at(12, 21));
            p.drawLine(at(12, 21), at(15, 18));
        }
        break;
    }
    case TutorIcon::send: {
        QSvgRenderer svg(sendSvg(color));
        // The pen and brush set above have no part here; the colour comes from the SVG's own fill.
        svg.render(&p, box);
        break;
    }
    case TutorIcon::notes:
    case TutorIcon::notesOff:
        p.drawRoundedRect(QRectF(at(4, 3), at(20, 21)), 2 * u, 2 * u);
        p.drawLine(at(8, 8), at(16, 8));
        p.drawLine(at(8, 12), at(16, 12));
        p.drawLine(at(8, 16), at(13, 16));
        if (icon == TutorIcon::notesOff) p.drawLine(at(2, 2), at(22, 22));
        break;
    case TutorIcon::closedCaption: {
        p.drawRoundedRect(QRectF(at(2.5, 5), at(21.5, 19)), 2.5 * u, 2.5 * u);
        QFont f;
        // setPixelSize needs a positive whole number. The size is a third of the box, 8 at 24 px,
        // and held at 5 for small boxes, where 12 px would give 4.
        f.setPixelSize(std::max(5, int(std::round(8 * u))));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(at(2.5, 5), at(21.5, 19)), Qt::AlignCenter, QStringLiteral("CC"));
        break;
    }
    case TutorIcon::close:
        p.drawLine(at(6, 6), at(18, 18));
        p.drawLine(at(18, 6), at(6, 18));
        break;
    case TutorIcon::sparkle: {
        QPainterPath star;
        star.moveTo(at(12, 2));
        // Control points one unit from the centre on each axis pull the sides inwards, which
        // leaves four slender tips at 2 and 22.
        star.quadTo(at(13, 11), at(22, 12));
        star.quadTo(at(13, 13), at(12, 22));
        star.quadTo(at(11, 13), at(2, 12));
        star.quadTo(at(11, 11), at(12, 2));
        // Filled without an outline, since the round joins of the pen would blunt the tips.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(star);
        break;
    }
    case TutorIcon::arrowForward:
        p.drawLine(at(4, 12), at(19, 12));
        p.drawLine(at(13, 6), at(19, 12));
        p.drawLine(at(13, 18), at(19, 12));
        break;
    case TutorIcon::soundWave: {
        const double hs[] = {4, 10, 16, 10, 4};
        for (int i = 0; i < 5; ++i) {
            const double cx = 4 + i * 4;
            // Each bar is centred on y 12: the middle one, 16 high, runs from 4 to 20, the outer
            // ones from 10 to 14.
            p.drawLine(at(cx, 12 - hs[i] / 2), at(cx, 12 + hs[i] / 2));
        }
        break;
    }
    case TutorIcon::textLines:
        p.drawLine(at(4, 6), at(20, 6));
        p.drawLine(at(4, 11), at(20, 11));
        p.drawLine(at(4, 16), at(14, 16));
        break;
    case TutorIcon::unfoldMore:
        // The arrow tips point outwards, at 5 and 19; unfoldLess swaps tips and ends so that they
        // point inwards, at 9 and 15.
        p.drawLine(at(8, 9), at(12, 5));
        p.drawLine(at(12, 5), at(16, 9));
        p.drawLine(at(8, 15), at(12, 19));
        p.drawLine(at(12, 19), at(16, 15));
        break;
    case TutorIcon::unfoldLess:
        p.drawLine(at(8, 5), at(12, 9));
        p.drawLine(at(12, 9), at(16, 5));
        p.drawLine(at(8, 19), at(12, 15));
        p.drawLine(at(12, 15), at(16, 19));
        break;
    case TutorIcon::face:
        p.drawEllipse(at(12, 12), 9 * u, 9 * u);
        p.setBrush(color);
        p.drawEllipse(at(9, 10), 1.1 * u, 1.1 * u);
        p.drawEllipse(at(15, 10), 1.1 * u, 1.1 * u);
        // Cleared after the eyes, or the open smile path would be filled as well.
        p.setBrush(Qt::NoBrush);
        {
            QPainterPath smile;
            smile.moveTo(at(8, 14));
            // The control point at 18 pulls the curve only halfway down: its lowest point is (14 +
            // 36 + 14) / 4 = 16.
            smile.quadTo(at(12, 18), at(16, 14));
            p.drawPath(smile);
        }
        break;
    }
    p.restore();
}

} // namespace quirn
