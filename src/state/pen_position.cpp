/*
 * Scales a page point to fractions of a 768 by 1024 page, so (384, 512) becomes (0.5, 0.5), and
 * emits changed() just when the stored value differs.
 */
#include "state/pen_position.h"

#include <algorithm>

namespace quirn {

void PenPosition::setFromPage(std::optional<QPointF> p) {
    if (!p) {
        set(std::nullopt);
        return;
    }
    set(QPointF(std::clamp(p->x() / 768.0, 0.0, 1.0), std::clamp(p->y() / 1024.0, 0.0, 1.0)));
}

void PenPosition::set(std::optional<QPointF> value) {
    if (value == value_) return;
    value_ = value;
    emit changed();
}

} // namespace quirn
