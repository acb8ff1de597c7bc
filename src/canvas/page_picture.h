#pragma once
// The picture of part of a page that the tutor's page context sends: the paper and the committed
// ink of `crop` (page units), painted into `size` pixels on white. Painting only the crop keeps a
// dense page cheap; the ink is the page's own, whatever page the canvas shows now.
#include "ink/ink_types.h"

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

namespace quirn {

QImage paintPagePicture(const StrokeList& strokes, const QRectF& crop, QSize size);

} // namespace quirn
