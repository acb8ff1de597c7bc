#include "canvas/stroke_outline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QtGui/QPainterPathStroker>

namespace quirn {

namespace {

constexpr double kTiny = 1e-9;
// A stroke whose points all lie within this many of its radii is a dot.
constexpr double kDotExtent = 2.5;

double lengthSquared(QPointF v) {
    return v.x() * v.x() + v.y() * v.y();
}

QPointF norm(QPointF v) {
    double len = std::sqrt(lengthSquared(v));
    return len >= kTiny ? v / len : QPointF(1, 0);
}

QPointF safeDir(QPointF a, QPointF b) {
    QPointF d = b - a;
    return lengthSquared(d) >= kTiny ? norm(d) : QPointF(1, 0);
}

// The share of the full width kept at a fraction t of the taper: 0.35 at the end, 1 at t = 1.
double taperLerp(double t) {
    return 0.35 + 0.65 * std::clamp(t, 0.0, 1.0);
}

} // namespace

namespace {

using Extent = detail::InkExtent;

std::optional<InkDot> dotOf(const Extent& e, std::size_t points) {
    const double extent = std::hypot(e.r - e.l, e.b - e.t);
    // Longer than a few widths of its own ink, it is a line and keeps its tapered outline.
    if (points > 1 && extent > kDotExtent * e.widest) return std::nullopt;
    // A tap or the dot of an i: round, at least as wide as the line the pen draws, and covering
    // the little the pen moved. Tapering such a stroke at both ends would leave a speck, or
    // nothing at all when its points coincide.
    return InkDot{QPointF((e.l + e.r) / 2, (e.t + e.b) / 2), std::max(e.widest, extent / 2 + e.widest / 2)};
}

} // namespace

std::optional<InkDot> inkDotOf(std::span<const SP> points) {
    if (points.empty()) return std::nullopt;
    Extent e = Extent::of(points[0]);
    for (const SP& q : points) e = e.with(q);
    return dotOf(e, points.size());
}

namespace {

// The screen length of the segment ending at point i (i >= 1).
double segmentLength(std::span<const SP> points, double scale, std::size_t i) {
    const QPointF a(points[i - 1].x * scale, points[i - 1].y * scale), b(points[i].x * scale, points[i].y * scale);
    return std::sqrt(lengthSquared(b - a));
}

// The side points of stroke points first..last (both sides, forwards) of a line stroke of n >= 2
// points that is not a dot, worked out with the whole stroke's mean step and tapers, so a run of
// a long stroke gets exactly the points the whole stroke's outline has there. `length`, when
// given, is the stroke's screen length summed segment by segment from the first.
void sidePoints(std::span<const SP> points, double scale, int first, int last, std::vector<QPointF>& left,
                std::vector<QPointF>& right, std::optional<double> length = std::nullopt) {
    const int n = static_cast<int>(points.size());
    const auto at = [&](int i) { return QPointF(points[size_t(i)].x * scale, points[size_t(i)].y * scale); };
    // Speed factor per point: segments longer than the mean narrow the line, down to 0.55.
    double total = 0;
    if (length)
        total = *length;
    else
        for (int i = 1; i < n; ++i) total += segmentLength(points, scale, size_t(i));
    const double mean = total / (n - 1);
    const int lo = std::max(first - 1, 0), hi = std::min(last + 1, n - 1);
    std::vector<double> speeds(size_t(hi - lo + 1), 1.0);
    if (mean > 0) {
        for (int i = lo; i <= hi; ++i) {
            const int j = std::max(i, 1); // the first point takes the first step's
            const double seg = std::sqrt(lengthSquared(at(j) - at(j - 1)));
            const double c = std::clamp(seg / mean - 1.0, 0.0, 2.0);
            speeds[size_t(i - lo)] = 1.0 - 0.45 * c / 2.0;
        }
    }
    const auto speed = [&](int i) { return speeds[size_t(i - lo)]; };
    const int taper = std::clamp(n / 4, 1, 6);
    const auto half = [&](int i) {
        double smoothed = (speed(std::max(i - 1, 0)) + speed(i) + speed(std::min(i + 1, n - 1))) / 3.0;
        double end = i < taper ? taperLerp(static_cast<double>(i) / taper) : 1.0;
        if (i >= n - taper) end = std::min(end, taperLerp(static_cast<double>(n - i - 1) / taper));
        return std::max(points[size_t(i)].r * scale * smoothed * end, 0.35);
    };

    // The tangent at a point carries the one before it over steps of no length, so the walk starts
    // where it does not: at the first point, or at one with real steps on both sides.
    const auto moves = [&](int i) { return lengthSquared(at(i + 1) - at(i)) >= kTiny; };
    int from = first;
    while (from > 0 && !(moves(from - 1) && from + 1 < n && moves(from))) --from;
    QPointF running = from == 0 ? safeDir(at(0), at(1)) : QPointF(1, 0);
    left.clear();
    right.clear();
    for (int i = from; i <= last; ++i) {
        const QPointF p = at(i);
        QPointF incoming;
        if (i == 0) {
            QPointF d = at(1) - p;
            incoming = lengthSquared(d) >= kTiny ? norm(d) : QPointF(1, 0);
        } else {
            QPointF d = p - at(i - 1);
            incoming = lengthSquared(d) >= kTiny ? norm(d) : running;
        }
        if (i < n - 1) {
            QPointF d = at(i + 1) - p;
            if (lengthSquared(d) >= kTiny) running = norm(d);
        } else {
            running = incoming;
        }
        QPointF sum = incoming + running;
        // A path that turns straight back keeps its incoming direction.
        if (lengthSquared(sum) < kTiny) sum = incoming;
        double len = std::sqrt(lengthSquared(sum));
        QPointF tangent = len >= kTiny ? sum / len : QPointF(1, 0);
        running = tangent;
        if (i < first) continue;
        QPointF normal(-tangent.y(), tangent.x());
        const double h = half(i);
        left.push_back(p + normal * h);
        right.push_back(p - normal * h);
    }
}

// A stroke drawn as a dot (a tap, or barely any length), in screen units; none for a line.
// `pageDot` is the stroke's inkDotOf.
std::optional<InkDot> screenDot(std::span<const SP> points, double scale, const std::optional<InkDot>& pageDot) {
    if (points.size() == 1) {
        const SP& q = points[0];
        return InkDot{QPointF(q.x * scale, q.y * scale), std::max(q.r * scale, 0.4)};
    }
    if (pageDot) return InkDot{pageDot->centre * scale, std::max(pageDot->radius * scale, 0.4)};
    return std::nullopt;
}
std::optional<InkDot> screenDot(std::span<const SP> points, double scale) {
    return screenDot(points, scale, points.size() == 1 ? std::nullopt : inkDotOf(points));
}

} // namespace

InkOutline buildInkStrokeOutline(std::span<const SP> points, double scale) {
    InkOutline out;
    const int n = static_cast<int>(points.size());
    if (n == 0) return out;
    if ((out.dot = screenDot(points, scale))) return out;
    std::vector<QPointF> left, right;
    sidePoints(points, scale, 0, n - 1, left, right);
    out.outline = std::move(left);
    out.outline.insert(out.outline.end(), right.rbegin(), right.rend());
    return out;
}

QPainterPath smoothClosedPath(std::span<const QPointF> q) {
    QPainterPath path;
    const std::size_t m = q.size();
    if (m == 0) return path;
    if (m <= 2) {
        path.moveTo(q[0]);
        for (std::size_t i = 1; i < m; ++i) path.lineTo(q[i]);
        path.closeSubpath();
        return path;
    }
    auto mid = [](QPointF a, QPointF b) { return (a + b) / 2.0; };
    path.reserve(int(3 * m + 3)); // a move, three elements per curve, the close
    path.moveTo(mid(q[0], q[1]));
    for (std::size_t i = 1; i + 1 < m; ++i) path.quadTo(q[i], mid(q[i], q[i + 1]));
    path.quadTo(q[m - 1], mid(q[m - 1], q[0]));
    path.quadTo(q[0], mid(q[0], q[1]));
    path.closeSubpath();
    return path;
}

QPainterPath buildInkStrokePath(std::span<const SP> points, double scale) {
    InkOutline outline = buildInkStrokeOutline(points, scale);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (outline.dot) {
        path.addEllipse(outline.dot->centre, outline.dot->radius, outline.dot->radius);
        return path;
    }
    path = smoothClosedPath(outline.outline);
    path.setFillRule(Qt::WindingFill);
    return path;
}

namespace {

// The box of a segment's ink (the discs at both ends, which hold the outline between them).
QRectF segmentInk(const SP& a, const SP& b, double scale) {
    const double r = std::max(a.r, b.r) * scale + 1;
    return QRectF(QPointF(std::min(a.x, b.x) * scale - r, std::min(a.y, b.y) * scale - r),
                  QPointF(std::max(a.x, b.x) * scale + r, std::max(a.y, b.y) * scale + r));
}

// The run of stroke points (of n) to outline for the segments whose ink meets `reach`: each piece
// of the smoothed outline depends only on its neighbouring outline points, so beyond two more
// points at either end the cut-off shape only differs outside. None when no segment meets it.
template <class Ink> std::optional<std::pair<int, int>> runReaching(int n, const QRectF& reach, Ink ink) {
    int first = n, last = -1;
    for (int i = 0; i + 1 < n; ++i) {
        if (!boxesOverlap(ink(i), reach)) continue;
        first = std::min(first, i);
        last = i + 1;
    }
    if (last < 0) return std::nullopt;
    return std::pair(std::max(0, first - 2), std::min(n - 1, last + 2));
}

// One side forwards over the run, then the other side back, as the smoothed closed path.
QPainterPath closedRun(std::span<const QPointF> side, std::span<const QPointF> other) {
    std::vector<QPointF> run(side.begin(), side.end());
    run.insert(run.end(), other.rbegin(), other.rend());
    QPainterPath path = smoothClosedPath(run);
    path.setFillRule(Qt::WindingFill);
    return path;
}

QRectF dotBox(const InkDot& dot) {
    return QRectF(dot.centre - QPointF(dot.radius, dot.radius), QSizeF(2 * dot.radius, 2 * dot.radius));
}

} // namespace

QPainterPath buildInkStrokePath(std::span<const SP> points, double scale, const QRectF& area, double margin) {
    const QRectF reach = area.adjusted(-margin, -margin, margin, margin);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const int n = int(points.size());
    if (n == 0) return path;
    if (const auto dot = screenDot(points, scale))
        return dotBox(*dot).intersects(reach) ? buildInkStrokePath(points, scale) : path;
    const auto run =
        runReaching(n, reach, [&](int i) { return segmentInk(points[size_t(i)], points[size_t(i) + 1], scale); });
    if (!run) return path;
    std::vector<QPointF> side, other;
    sidePoints(points, scale, run->first, run->second, side, other);
    return closedRun(side, other);
}

KeptStrokeOutline::KeptStrokeOutline(std::span<const SP> points, double scale) {
    const int n = int(points.size());
    if (n == 0) return;
    if (const auto dot = screenDot(points, scale)) {
        dotBox_ = dotBox(*dot);
        dot_ = buildInkStrokePath(points, scale);
        return;
    }
    ink_.reserve(size_t(n - 1));
    for (int i = 0; i + 1 < n; ++i) ink_.push_back(segmentInk(points[size_t(i)], points[size_t(i) + 1], scale));
    sidePoints(points, scale, 0, n - 1, side_, other_);
}

QPainterPath GrowingStrokeOutline::reaching(std::span<const SP> points, double scale, const QRectF& area,
                                            double margin) {
    const std::size_t n = points.size();
    // The points that changed since the last call: the stroke's new end, or all of another stroke.
    std::size_t same = 0;
    if (scale == scale_) {
        const std::size_t both = std::min(n, points_.size());
        // Mostly all but the last few points are as they were: that is checked in one go.
        same = both > 8 ? both - 8 : 0;
        if (same > 0 && std::memcmp(points.data(), points_.data(), same * sizeof(SP)) != 0) same = 0;
        while (same < both && std::memcmp(&points[same], &points_[same], sizeof(SP)) == 0) ++same;
    }
    scale_ = scale;
    points_.assign(points.begin(), points.end());
    extents_.resize(n);
    lengths_.resize(n);
    ink_.resize(n == 0 ? 0 : n - 1);
    for (std::size_t i = same; i < n; ++i) {
        extents_[i] = i == 0 ? Extent::of(points[0]).with(points[0]) : extents_[i - 1].with(points[i]);
        lengths_[i] = i == 0 ? 0 : lengths_[i - 1] + segmentLength(points, scale, i);
    }
    for (std::size_t i = same == 0 ? 0 : same - 1; i + 1 < n; ++i)
        ink_[i] = segmentInk(points[i], points[i + 1], scale);

    const QRectF reach = area.adjusted(-margin, -margin, margin, margin);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (n == 0) return path;
    if (const auto dot = screenDot(points, scale, n == 1 ? std::nullopt : dotOf(extents_[n - 1], n)))
        return dotBox(*dot).intersects(reach) ? buildInkStrokePath(points, scale) : path;
    const auto run = runReaching(int(n), reach, [&](int i) -> const QRectF& { return ink_[size_t(i)]; });
    if (!run) return path;
    std::vector<QPointF> side, other;
    sidePoints(points, scale, run->first, run->second, side, other, lengths_[n - 1]);
    return closedRun(side, other);
}

QPainterPath KeptStrokeOutline::reaching(const QRectF& area, double margin) const {
    const QRectF reach = area.adjusted(-margin, -margin, margin, margin);
    QPainterPath none;
    none.setFillRule(Qt::WindingFill);
    if (side_.empty() && !dotBox_) return none;
    if (dotBox_) return dotBox_->intersects(reach) ? dot_ : none;
    const auto run = runReaching(int(side_.size()), reach, [&](int i) -> const QRectF& { return ink_[size_t(i)]; });
    if (!run) return none;
    const auto count = size_t(run->second - run->first + 1);
    return closedRun(std::span(side_).subspan(size_t(run->first), count),
                     std::span(other_).subspan(size_t(run->first), count));
}

QPainterPath buildHighlighterPath(std::span<const SP> points, double scale) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (points.empty()) return path;
    double radius = 0;
    for (const SP& q : points) radius += q.r;
    radius = std::max(radius / double(points.size()) * scale, 0.5);
    QPainterPath centre(QPointF(points[0].x * scale, points[0].y * scale));
    bool moved = false;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF q(points[i].x * scale, points[i].y * scale);
        if (q == centre.currentPosition()) continue;
        centre.lineTo(q);
        moved = true;
    }
    if (!moved) {
        path.addEllipse(centre.currentPosition(), radius, radius);
        return path;
    }
    // The marker's tip swept along the line: round at both ends and at every turn, so curves and
    // corners have no fans or spikes. One shape, filled once: where the stroke crosses itself it
    // is covered once and does not darken.
    QPainterPathStroker stroker;
    stroker.setWidth(2 * radius);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    path = stroker.createStroke(centre);
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace quirn
