#pragma once
// Colour arithmetic the palette's users share: a role with another opacity, and one colour laid over
// another as the painter would (source-over), for the places that must know the result beforehand.
#include <QtGui/QColor>

namespace quirn {

// `color` with its alpha set to `alpha` (0..1).
QColor withAlpha(const QColor& color, qreal alpha);
// `top` blended over `bottom` (source-over).
QColor blendOver(const QColor& top, const QColor& bottom);

} // namespace quirn
