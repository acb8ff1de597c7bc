#pragma once
// Fonts of the tutor's views by logical pixel size. Several sizes are half pixels (14.5, 13.5), which
// QFont::setPixelSize cannot hold, so the size goes in as points at the toolkit's logical 96 dpi.
#include <QtGui/QFont>

namespace quirn {

inline QFont tutorFont(qreal px, int weight = QFont::Normal, qreal letterSpacing = 0) {
    QFont f;
    f.setPointSizeF(px * 72.0 / 96.0);
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace quirn
