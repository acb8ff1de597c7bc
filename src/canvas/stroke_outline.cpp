#include "canvas/stroke_outline.h"

#include <algorithm>
#include <cmath>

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

std::optional<InkDot> inkDotOf(std::span<const SP> points) {
    if (points.empty()) return std::nullopt;
    double l = points[0].x, t = points[0].y, r = l, b = t, widest = 0;
    for (const SP& q : points) {
        l = std::min(l, q.x);
        t = std::min(t, q.y);
        r = std::max(r, q.x);
        b = std::max(b, q.y);
        widest = std::max(widest, q.r);
    }
    const double extent = std::hypot(r - l, b - t);
    // Longer than a few widths of its own ink, it is a line and keeps its tapered outline.
    if (points.size() > 1 && extent > kDotExtent * widest) return std::nullopt;
    // A tap or the dot of an i: round, at least as wide as the line the pen draws, and covering
    // the little the pen moved. Tapering such a stroke at both ends would leave a speck, or
    // nothing at all when its points coincide.
    return InkDot{QPointF((l + r) / 2, (t + b) / 2), std::max(widest, extent / 2 + widest / 2)};
}

InkOutline buildInkStrokeOutline(std::span<const SP> points, double scale) {
    InkOutline out;
    const int n = static_cast<int>(points.size());
    if (n == 0) return out;

    std::vector<QPointF> p(n);
    for (int i = 0; i < n; ++i) p[i] = QPointF(points[i].x * scale, points[i].y * scale);
    if (n == 1) {
        out.dot = InkDot{p[0], std::max(points[0].r * scale, 0.4)};
        return out;
    }
    if (const auto dot = inkDotOf(points)) {
        out.dot = InkDot{dot->centre * scale, std::max(dot->radius * scale, 0.4)};
        return out;
    }

    // Speed factor per point: segments longer than the mean narrow the line, down to 0.55.
    std::vector<double> seg(n);
    double total = 0;
    for (int i = 1; i < n; ++i) {
        seg[i] = std::sqrt(lengthSquared(p[i] - p[i - 1]));
        total += seg[i];
    }
    seg[0] = seg[1];
    const double mean = total / (n - 1);
    std::vector<double> speed(n, 1.0);
    if (mean > 0) {
        for (int i = 0; i < n; ++i) {
            double c = std::clamp(seg[i] / mean - 1.0, 0.0, 2.0);
            speed[i] = 1.0 - 0.45 * c / 2.0;
        }
    }

    const int taper = std::clamp(n / 4, 1, 6);
    std::vector<double> half(n);
    for (int i = 0; i < n; ++i) {
        double smoothed = (speed[std::max(i - 1, 0)] + speed[i] + speed[std::min(i + 1, n - 1)]) / 3.0;
        double end = i < taper ? taperLerp(static_cast<double>(i) / taper) : 1.0;
        if (i >= n - taper) end = std::min(end, taperLerp(static_cast<double>(n - i - 1) / taper));
        half[i] = std::max(points[i].r * scale * smoothed * end, 0.35);
    }

    out.outline.resize(2 * n);
    QPointF running = safeDir(p[0], p[1]);
    for (int i = 0; i < n; ++i) {
        QPointF incoming;
        if (i == 0) {
            QPointF d = p[1] - p[0];
            incoming = lengthSquared(d) >= kTiny ? norm(d) : QPointF(1, 0);
        } else {
            QPointF d = p[i] - p[i - 1];
            incoming = lengthSquared(d) >= kTiny ? norm(d) : running;
        }
        if (i < n - 1) {
            QPointF d = p[i + 1] - p[i];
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
        QPointF normal(-tangent.y(), tangent.x());
        out.outline[i] = p[i] + normal * half[i];
        out.outline[2 * n - 1 - i] = p[i] - normal * half[i];
    }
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
