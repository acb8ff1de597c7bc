#include "ink/shape_snap.h"

#include "ink/unistroke_recognizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quirn {

bool looksDeliberateShape(std::span<const SP> points) {
    if (points.size() < 4) return false;
    InkRect box = *positionBounds(points);
    return box.height() / kRuleSpacing >= 1.6 || box.width() / kRuleSpacing >= 3.0;
}

std::vector<QPointF> resampleForSnap(std::span<const QPointF> positions) {
    std::vector<QPointF> in(positions.begin(), positions.end());
    const std::size_t n = in.size();
    if (n >= 64 || n < 2) return in;
    double length = 0;
    for (std::size_t i = 1; i < n; ++i) length += std::hypot(in[i].x() - in[i - 1].x(), in[i].y() - in[i - 1].y());
    if (length == 0) return in;

    const double interval = length / 63.0;
    std::vector<QPointF> out{in[0]};
    QPointF prev = in[0];
    double walked = 0;
    for (std::size_t i = 1; i < n;) {
        double d = std::hypot(in[i].x() - prev.x(), in[i].y() - prev.y());
        if (walked + d >= interval && d > 0) {
            QPointF q = prev + ((interval - walked) / d) * (in[i] - prev);
            out.push_back(q);
            prev = q;
            walked = 0;
        } else {
            walked += d;
            prev = in[i];
            ++i;
        }
    }
    while (out.size() < 64) out.push_back(in.back());
    // Rounding can add one point at the very end of the path.
    if (out.size() > 64) out.resize(64);
    return out;
}

double medianWidth(std::span<const SP> points) {
    std::vector<double> radii;
    radii.reserve(points.size());
    for (const SP& p : points) radii.push_back(p.r);
    if (radii.empty()) return 0;
    std::size_t mid = radii.size() / 2;
    std::nth_element(radii.begin(), radii.begin() + static_cast<std::ptrdiff_t>(mid), radii.end());
    return radii[mid];
}

std::vector<SP> linePoints(QPointF start, QPointF end, double width) {
    std::vector<SP> out;
    for (int i = 0; i <= 16; ++i) {
        double t = i / 16.0;
        out.push_back(SP{start.x() + (end.x() - start.x()) * t, start.y() + (end.y() - start.y()) * t, width});
    }
    return out;
}

std::vector<SP> circlePoints(QPointF centre, double radius, double width) {
    std::vector<SP> out;
    for (int i = 0; i <= 48; ++i) {
        double a = 2 * std::numbers::pi * i / 48;
        out.push_back(SP{centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a), width});
    }
    return out;
}

std::vector<SP> rectPoints(const InkRect& box, double width) {
    const QPointF corners[5] = {{box.left, box.top},
                                {box.right, box.top},
                                {box.right, box.bottom},
                                {box.left, box.bottom},
                                {box.left, box.top}};
    std::vector<SP> out;
    for (int side = 0; side < 4; ++side) {
        for (int j = 0; j < 8; ++j) {
            QPointF p = corners[side] + (corners[side + 1] - corners[side]) * (j / 8.0);
            out.push_back(SP{p.x(), p.y(), width});
        }
    }
    out.push_back(SP{box.left, box.top, width});
    return out;
}

std::optional<std::vector<SP>> snapShape(std::span<const SP> points, double minScore) {
    if (points.size() < 4) return std::nullopt;
    std::vector<QPointF> positions;
    positions.reserve(points.size());
    for (const SP& p : points) positions.emplace_back(p.x, p.y);
    std::vector<QPointF> resampled = resampleForSnap(positions);

    auto match = UnistrokeRecognizer::defaults().recognize(resampled);
    if (!match || match->score < minScore) return std::nullopt;

    const double w = medianWidth(points);
    double minX = resampled[0].x(), maxX = minX, minY = resampled[0].y(), maxY = minY;
    for (QPointF p : resampled) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double bw = maxX - minX, bh = maxY - minY;

    if (match->name == "line") return linePoints(resampled.front(), resampled.back(), w);
    if (match->name == "circle") {
        double radius = (bw + bh) / 4.0;
        if (radius > 0) return circlePoints(QPointF((minX + maxX) / 2, (minY + maxY) / 2), radius, w);
        return std::nullopt;
    }
    if (match->name == "rectangle") {
        if (bw > 0 && bh > 0) return rectPoints(InkRect{minX, minY, maxX, maxY}, w);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<SP>> snapOnPage(std::span<const SP> points) {
    if (!looksDeliberateShape(points)) return std::nullopt;
    return snapShape(points, kSnapMinScore);
}

QPointF snapAnchor(std::span<const SP> points) {
    auto box = positionBounds(points);
    if (!box) return QPointF(0, 0);
    return QPointF(box->right, box->top);
}

} // namespace quirn
