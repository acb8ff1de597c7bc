/*
 * Turns stored ink records into strokes and back, and works out the geometry each stroke is
 * painted with. A committed stroke is not altered: each transform hands back the same pointer when
 * nothing moved, or makes a new stroke with the old colour, tool and opacity. displayStroke
 * chooses the transform, with span ink going through transformSpan, ink with a known corner
 * through moveWithCorner, and block ink that has only a top through shiftY.
 */
#include "desk/lesson/lesson_ink.h"

#include <algorithm>

namespace quirn::lesson {

namespace {
QRectF toRect(const InkRect& r) {
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
}
InkRect toInkRect(const QRectF& r) {
    return {r.left(), r.top(), r.right(), r.bottom()};
}
} // namespace

AnchoredStroke AnchoredStroke::fromInk(const AnchoredInk& ink) {
    AnchoredStroke s;
    s.stroke = ink.stroke;
    if (ink.blockId) s.blockId = QString::fromStdString(*ink.blockId);
    s.charStart = ink.charStart;
    s.charEnd = ink.charEnd;
    // Both rectangles start equal, so transformSpan returns the stroke untouched until a different
    // current span is stored.
    if (ink.span) s.anchorSpan = s.currentSpan = toRect(*ink.span);
    // The corner is taken only together with its page width, because moveWithCorner scales by that
    // width; a span wins over both.
    if (!s.anchorSpan && ink.origin && ink.pageWidth) {
        s.origin = QPointF(ink.origin->x, ink.origin->y);
        s.pageWidth = *ink.pageWidth;
    }
    // With neither a top nor a corner the block id is dropped, which makes needsAnchor() true.
    if (s.blockId && !s.anchorSpan) {
        // Block ink keeps its block only with the corner or the top it was drawn at.
        if (ink.blockTop)
            s.anchorTop = *ink.blockTop;
        else if (s.origin)
            s.anchorTop = s.origin->y();
        else
            s.blockId.reset();
    }
    return s;
}

AnchoredInk AnchoredStroke::toInk() const {
    AnchoredInk ink;
    ink.stroke = stroke;
    if (!anchorSpan && origin && pageWidth > 0) {
        ink.origin = InkCorner{origin->x(), origin->y()};
        ink.pageWidth = pageWidth;
    }
    if (!blockId) return ink;
    ink.blockId = blockId->toStdString();
    if (anchorSpan) {
        ink.charStart = charStart;
        ink.charEnd = charEnd;
        ink.span = toInkRect(*anchorSpan);
    } else {
        ink.blockTop = anchorTop;
    }
    return ink;
}

std::vector<SP> highlightBand(const QRectF& span) {
    std::vector<SP> points;
    // A 20-unit line gives radius 14; a 5-unit line would give 3.5 and is raised to 4.
    const double r = std::clamp(0.7 * span.height(), 4.0, 64.0);
    const double y = span.center().y();
    for (int i = 0; i <= 20; ++i) points.push_back({span.left() + i * span.width() / 20, y, r});
    return points;
}

StrokePtr transformSpan(const StrokePtr& stroke, const QRectF& from, const QRectF& to) {
    if (from == to) return stroke;
    // A span going from 100 to 300 units wide asks for 3 and gets 2.
    const double scale = from.width() >= 8 ? std::clamp(to.width() / from.width(), 0.5, 2.0) : 1.0;
    std::vector<SP> points;
    points.reserve(stroke->points().size());
    for (const SP& p : stroke->points()) {
        if (scale == 1.0)
            points.push_back({p.x + to.left() - from.left(), p.y + to.top() - from.top(), p.r});
        else
            points.push_back(
                {(p.x - from.left()) * scale + to.left(), (p.y - from.top()) * scale + to.top(), p.r * scale});
    }
    return CommittedStroke::make(std::move(points), stroke->color(), stroke->tool(), stroke->opacity());
}

StrokePtr shiftY(const StrokePtr& stroke, double dy) {
    if (dy == 0) return stroke;
    std::vector<SP> points;
    points.reserve(stroke->points().size());
    for (const SP& p : stroke->points()) points.push_back({p.x, p.y + dy, p.r});
    return CommittedStroke::make(std::move(points), stroke->color(), stroke->tool(), stroke->opacity());
}

// From 800 to 400 pixels the scale is 2: a point 10 units right of the old corner lands 20 units
// right of the new one, about 10.4 pixels both times. An unknown width (0) leaves the scale at 1.
StrokePtr moveWithCorner(const StrokePtr& stroke, QPointF from, double fromWidth, QPointF to, double toWidth) {
    // A length of L pixels is L * 768 / W units on a page W wide: the same pixels at another
    // width take fromWidth / toWidth as many units.
    const double scale = fromWidth > 0 && toWidth > 0 ? fromWidth / toWidth : 1.0;
    if (from == to && scale == 1.0) return stroke;
    std::vector<SP> points;
    points.reserve(stroke->points().size());
    for (const SP& p : stroke->points())
        points.push_back({to.x() + (p.x - from.x()) * scale, to.y() + (p.y - from.y()) * scale, p.r * scale});
    return CommittedStroke::make(std::move(points), stroke->color(), stroke->tool(), stroke->opacity());
}

StrokePtr displayStroke(const AnchoredStroke& s, const InkPlaces& places) {
    if (s.anchorSpan) return s.currentSpan ? transformSpan(s.stroke, *s.anchorSpan, *s.currentSpan) : s.stroke;
    std::optional<QPointF> corner = places.text;
    if (s.blockId) {
        const auto it = places.blocks.find(*s.blockId);
        corner = it == places.blocks.end() ? std::nullopt : std::optional(it->second);
        // Other ink whose block has no place now is shown where it was drawn.
        if (!corner && *s.blockId == kBoardInkId) return nullptr;
    }
    if (!corner) return s.stroke;
    if (s.origin) return moveWithCorner(s.stroke, *s.origin, s.pageWidth, *corner, places.pageWidth);
    // Block ink of older records: only its top is known.
    return s.blockId ? shiftY(s.stroke, corner->y() - s.anchorTop) : s.stroke;
}

} // namespace quirn::lesson
