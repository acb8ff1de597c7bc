#pragma once
// Stroke outline geometry: a stroke becomes a closed shape whose half-width follows each point's
// radius, narrows where the pen moved fast and tapers at both ends. Every ink surface and the PDF
// export draw ink through these two functions, so ink looks the same everywhere.
#include "ink/ink_types.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace quirn {

struct InkDot {
    QPointF centre;
    double radius = 0;
};

// Exactly one of the two is used: a dot for a stroke of one point, else the outline (2n points for
// n >= 2 stroke points: the first side forwards, then the second side backwards). Screen units.
struct InkOutline {
    std::optional<InkDot> dot;
    std::vector<QPointF> outline;
};

// `scale` is screen units per page unit; all constants apply after scaling. A stroke that barely
// moved (a tap, the dot of an i, a full stop) gives a round dot at least as wide as its ink.
InkOutline buildInkStrokeOutline(std::span<const SP> points, double scale);

// The outline as a closed path (fill with the non-zero rule): a circle for a dot, else the smooth
// curve through the midpoints of neighbouring outline points.
QPainterPath buildInkStrokePath(std::span<const SP> points, double scale);
// The same shape cut down to the run of the stroke whose ink can reach `area` (screen units, grown
// by `margin` for the smoothed edge), for a painter that paints only there: inside `area` it
// covers exactly what the whole shape covers, and a repaint of a stroke's newest samples does not
// build the whole of a long stroke. Empty when no ink reaches the area.
QPainterPath buildInkStrokePath(std::span<const SP> points, double scale, const QRectF& area, double margin);

// A stroke's outline worked out once, for a painter that paints small areas of the same ink again
// and again (a surface repainting around the pen): `reaching` is what buildInkStrokePath(points,
// scale, area, margin) builds, without going over the stroke again.
class KeptStrokeOutline {
public:
    KeptStrokeOutline() = default;
    KeptStrokeOutline(std::span<const SP> points, double scale);
    QPainterPath reaching(const QRectF& area, double margin) const;

private:
    std::optional<QRectF> dotBox_; // for a stroke drawn as a dot
    QPainterPath dot_;
    std::vector<QRectF> ink_;           // each segment's ink box
    std::vector<QPointF> side_, other_; // the side points of every stroke point
};

namespace detail {
// The box of a stroke's first points and the widest of their radii.
struct InkExtent {
    double l, t, r, b, widest;
    static InkExtent of(const SP& first) { return {first.x, first.y, first.x, first.y, 0}; }
    InkExtent with(const SP& q) const {
        return {std::min(l, q.x), std::min(t, q.y), std::max(r, q.x), std::max(b, q.y), std::max(widest, q.r)};
    }
};
} // namespace detail

// The outline of the stroke being drawn, which comes again with every pen sample a little longer
// and changed only near its end: `reaching` is what buildInkStrokePath(points, scale, area,
// margin) builds, going again only over the points that changed since the last call.
class GrowingStrokeOutline {
public:
    QPainterPath reaching(std::span<const SP> points, double scale, const QRectF& area, double margin);

private:
    std::vector<SP> points_; // those of the last call
    double scale_ = 0;
    std::vector<detail::InkExtent> extents_; // of the points up to each
    std::vector<double> lengths_;            // the screen length up to each point, summed from the first
    std::vector<QRectF> ink_;                // each segment's ink box
};

// QRectF::intersects for boxes of positive size, inline: painters test every stroke, and every
// segment of a stroke, against the area they repaint.
inline bool boxesOverlap(const QRectF& a, const QRectF& b) {
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0 && a.left() < b.right() &&
           b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// The dot a stroke of barely any length is drawn as (page units), or none for a line.
std::optional<InkDot> inkDotOf(std::span<const SP> points);

// A highlighter stroke's shape: the marker's width swept along its points with round ends and
// turns, as one path to fill with the non-zero rule (a disc for a stroke that did not move). The
// screen and the PDF both fill this.
QPainterPath buildHighlighterPath(std::span<const SP> points, double scale);

// The quadratic-midpoint path through a closed polygon.
QPainterPath smoothClosedPath(std::span<const QPointF> outline);

} // namespace quirn
