#pragma once
// The desk's line glyphs, painted with QPainter paths so every component can colour them by a
// palette role. Each glyph fills the square it is given; strokes scale with the size.
#include <QtCore/QRectF>
#include <QtGui/QColor>

class QPainter;

namespace quirn {

enum class DeskIcon {
    none,
    search,
    searchOff,
    plus,
    minus,
    pencil,
    palette,
    duplicate,
    pdf,
    bin,
    grid,
    check,
    close,
    mic,
    book,
    settings,
    bell,
    login,
    cloudOff,
    cloudCheck,
    cloudUp,
    syncProblem,
    warning,
    inbox,
    error,
    account,
    arrowRight,
    notebook,
    arrowLeft,
    chevronRight,
    play,
    history,
    help,
    clock,
    timer,
    sparkle,
    factCheck,
    timelapse,
    chevronLeft,
    trendDown,
};

void paintDeskIcon(QPainter& painter, DeskIcon icon, const QRectF& box, const QColor& color);

} // namespace quirn
