#pragma once
// The study desk's own line glyphs, beside the kit's DeskIcon set and drawn the same way (a 24 x 24
// grid mapped onto the box, strokes scaled with it): the plan's block kinds, the today's-plan
// tile's check circles, the practice tile's thinking head, the budget menu's chevron, and the
// labs' download and picture search.
#include <QtCore/QRectF>
#include <QtGui/QColor>

class QPainter;

namespace quirn {

enum class DeskGlyph {
    shuffle,
    gesture,
    replay,
    openBook,
    speaking,
    assignment,
    checkCircle,
    checkCircleFilled,
    circle,
    calendar,
    chat,
    thinking,
    chevronDown,
    pencil, // the kit's own pencil, for the practice block beside the others
    download,
    imageSearch,
};

void paintDeskGlyph(QPainter& painter, DeskGlyph glyph, const QRectF& box, const QColor& color);

} // namespace quirn
