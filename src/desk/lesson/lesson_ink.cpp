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
    if (ink.span) s.anchorSpan = s.currentSpan = toRect(*ink.span);
    if (s.blockId && !s.anchorSpan) {
        // Block ink keeps its block only with the top it was drawn at.
        if (ink.blockTop)
            s.anchorTop = *ink.blockTop;
        else
            s.blockId.reset();
    }
    return s;
}

AnchoredInk AnchoredStroke::toInk() const {
    AnchoredInk ink;
    ink.stroke = stroke;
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
    const double r = std::clamp(0.7 * span.height(), 4.0, 64.0);
    const double y = span.center().y();
    for (int i = 0; i <= 20; ++i) points.push_back({span.left() + i * span.width() / 20, y, r});
    return points;
}

StrokePtr transformSpan(const StrokePtr& stroke, const QRectF& from, const QRectF& to) {
    if (from == to) return stroke;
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

StrokePtr displayStroke(const AnchoredStroke& s, const std::map<QString, double>& blockTops) {
    if (!s.blockId) return s.stroke;
    if (s.anchorSpan) return s.currentSpan ? transformSpan(s.stroke, *s.anchorSpan, *s.currentSpan) : s.stroke;
    const auto it = blockTops.find(*s.blockId);
    return it == blockTops.end() ? s.stroke : shiftY(s.stroke, it->second - s.anchorTop);
}

} // namespace quirn::lesson
