/*
 * Both functions build a new colour and leave their arguments unchanged.
 */
#include "theme/colour.h"

#include <algorithm>

namespace quirn {

QColor withAlpha(const QColor& color, qreal alpha) {
    QColor c = color;
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor blendOver(const QColor& top, const QColor& bottom) {
    const qreal ta = top.alphaF(), ba = bottom.alphaF();
    const qreal a = ta + ba * (1 - ta);
    // Both layers are fully transparent here; returning early keeps `ch` from dividing by zero.
    if (a <= 0) return QColor(0, 0, 0, 0);
    // Half-opaque white over opaque black: a = 1, each channel 0.5.
    auto ch = [&](qreal t, qreal b) { return (t * ta + b * ba * (1 - ta)) / a; };
    QColor c;
    c.setRgbF(float(ch(top.redF(), bottom.redF())), float(ch(top.greenF(), bottom.greenF())),
              float(ch(top.blueF(), bottom.blueF())), float(a));
    return c;
}

} // namespace quirn
