/*
 * Builds each desk text style from four numbers through one helper, and derives variants by
 * changing a copy. The presets leave the colour invalid, so a use chains withColor on the returned
 * value.
 */
#include "theme/desk_type.h"

namespace quirn {

namespace {

DeskTextStyle style(int size, int weight, qreal letterSpacing, qreal lineHeight) {
    DeskTextStyle s;
    s.font.setPixelSize(size);
    s.font.setWeight(QFont::Weight(weight));
    // The spacing is held twice, in the font and in the field below, so a change must reach both.
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    s.letterSpacing = letterSpacing;
    s.lineHeight = lineHeight;
    return s;
}

} // namespace

DeskTextStyle DeskTextStyle::withColor(const QColor& c) const {
    DeskTextStyle s = *this;
    s.color = c;
    return s;
}

// Letter spacing keeps its pixels while lineHeightPx() follows the new size: body() at 20 gives 20
// * 1.5 = 30.
DeskTextStyle DeskTextStyle::withSize(int size) const {
    DeskTextStyle s = *this;
    s.font.setPixelSize(size);
    return s;
}

DeskTextStyle DeskTextStyle::withWeight(int weight) const {
    DeskTextStyle s = *this;
    s.font.setWeight(QFont::Weight(weight));
    return s;
}

DeskTextStyle DeskType::display() {
    return style(27, 700, -0.5, 1.12);
}
DeskTextStyle DeskType::title() {
    return style(17, 600, -0.2, 1.2);
}
DeskTextStyle DeskType::body() {
    return style(15, 400, 0, 1.5);
}
DeskTextStyle DeskType::small() {
    return style(12, 500, 0, 1.3);
}
DeskTextStyle DeskType::label() {
    return style(14, 700, 0.2, 1.0);
}
DeskTextStyle DeskType::eyebrow() {
    return style(11, 700, 2.5, 1.0);
}
DeskTextStyle DeskType::figure() {
    return style(30, 300, -1.0, 1.0);
}

} // namespace quirn
