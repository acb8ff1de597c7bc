/*
 * Draws through a painter whose coordinates are page units; an empty crop or size returns before
 * the division by the crop's sides.
 */
#include "canvas/page_picture.h"

#include "canvas/page_painter.h"

#include <QtGui/QPainter>

namespace quirn {

QImage paintPagePicture(const StrokeList& strokes, const QRectF& crop, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    if (crop.isEmpty() || size.isEmpty()) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Page units to picture pixels: the crop fills the picture.
    p.scale(size.width() / crop.width(), size.height() / crop.height());
    // Points are shifted first, then scaled: with crop left 100 and scale 2, page x 150 lands on
    // pixel 100.
    p.translate(-crop.left(), -crop.top());
    PagePainter::paintPaper(p, QSizeF(kPageWidth, kPageHeight), 1.0);
    if (strokes) PagePainter::paintStrokes(p, *strokes, 1.0, crop);
    return image;
}

} // namespace quirn
