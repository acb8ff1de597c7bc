/*
 * Paints the board's ruled or dotted background and the dashed seam, covering just the visible
 * size. Scrolling is reduced to a phase within one spacing, so the work depends on the view's size
 * and not on how far the board has moved. Both painters restore the painter's state when done.
 */
#include "canvas/board_paper.h"

#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {
constexpr QRgb kSquareColor = 0x1A16305A;
constexpr QRgb kDotColor = 0x2A16305A;
constexpr QRgb kSeamColor = 0x33203048;
} // namespace

double BoardPaperPainter::firstRow() const {
    if (spacing <= 0) return 0;
    double start = std::fmod(scrollOffset, spacing);
    // fmod keeps the sign of the offset: -70 at spacing 30 gives -10, which becomes 20.
    if (start < 0) start += spacing;
    // A tiny negative remainder plus the spacing can round to the spacing itself.
    if (start >= spacing) start = 0;
    return start;
}

void BoardPaperPainter::paint(QPainter& painter, QSizeF size) const {
    // Written as a negation so that NaN is refused too; a zero step would never end the loops
    // below.
    if (!(spacing >= kMinSpacing)) return;
    const double start = firstRow();
    const double half = spacing / 2;
    const double w = size.width(), h = size.height();
    painter.save();
    if (paper == BoardPaper::squares) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor::fromRgba(kSquareColor), 1));
        for (double y = start; y < h + spacing; y += spacing) painter.drawLine(QPointF(0, y), QPointF(w, y));
        // Columns start half a spacing in and ignore the scroll, which is vertical only.
        for (double x = half; x < w; x += spacing) painter.drawLine(QPointF(x, 0), QPointF(x, h));
    } else {
        QPolygonF points;
        for (double y = start; y < h + spacing; y += spacing)
            for (double x = half; x < w; x += spacing) points << QPointF(x, y);
        // Square points 2.2 across, all in one call.
        QPen pen(QColor::fromRgba(kDotColor), 2.2, Qt::SolidLine, Qt::SquareCap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        painter.drawPoints(points);
    }
    painter.restore();
}

void DottedSeamPainter::paint(QPainter& painter, QSizeF size) const {
    const double h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor::fromRgba(kSeamColor), 1, Qt::SolidLine, Qt::RoundCap));
    // At height 23 the dashes run 0 to 5, 10 to 15 and 20 to 23.
    for (double y = 0; y < h; y += 10) painter.drawLine(QPointF(0.5, y), QPointF(0.5, std::min(y + 5, h)));
    painter.restore();
}

} // namespace quirn
