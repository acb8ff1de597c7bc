/*
 * Measures a stroke by the diagonal of the box around its points and, when that is short against
 * its radius, replaces the points with one round dot.
 */
#include "ink/ink_dot.h"

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

struct DotBox {
    double l, t, r, b, widest;
};

// Needs at least one point; both callers rule out an empty stroke first.
DotBox boxOf(std::span<const SP> points) {
    DotBox box{points[0].x, points[0].y, points[0].x, points[0].y, 0};
    for (const SP& p : points) {
        box.l = std::min(box.l, p.x);
        box.t = std::min(box.t, p.y);
        box.r = std::max(box.r, p.x);
        box.b = std::max(box.b, p.y);
        box.widest = std::max(box.widest, p.r);
    }
    return box;
}

double wayOf(const DotBox& box) {
    return std::hypot(box.r - box.l, box.b - box.t);
}

} // namespace

bool isInkDot(std::span<const SP> points, double penRadius) {
    if (points.empty()) return false;
    const DotBox box = boxOf(points);
    return wayOf(box) <= kInkDotExtent * std::max(box.widest, penRadius);
}

std::vector<SP> keptAsDot(std::vector<SP> points, double penRadius) {
    if (!isInkDot(points, penRadius)) return points;
    const DotBox box = boxOf(points);
    // With widest 1, penRadius 1 and a way of 2.4, the stroke is a dot (2.4 <= 2.5) and its radius
    // is 1.2 + 0.5 = 1.7.
    const double r = std::max({box.widest, penRadius, wayOf(box) / 2 + box.widest / 2});
    return {SP{(box.l + box.r) / 2, (box.t + box.b) / 2, r}};
}

} // namespace quirn
