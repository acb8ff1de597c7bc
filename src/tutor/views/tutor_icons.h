#pragma once
// The tutor views' line glyphs, painted with QPainter paths so each takes its colour from a palette
// role. The send arrow is an SVG of ours (the icon font the other glyphs would come from is not
// shipped).
#include <QtCore/QRectF>
#include <QtGui/QColor>

class QPainter;

namespace quirn {

enum class TutorIcon {
    camera,
    mic,
    micOff,
    phone,
    hangUp,
    keyboard,
    keyboardHide,
    send,
    notes,
    notesOff,
    closedCaption,
    close,
    sparkle,
    arrowForward,
    soundWave,
    textLines,
    unfoldMore,
    unfoldLess,
    face,
};

void paintTutorIcon(QPainter& painter, TutorIcon icon, const QRectF& box, const QColor& color);

} // namespace quirn
