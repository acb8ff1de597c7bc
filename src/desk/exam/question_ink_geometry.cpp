/*
 * Pure calculations on boxes and points that decide whether a stroke is accepted and what it
 * belongs to. A stroke's box from strokeBounds feeds the other tests: the refusal check, the
 * underline shape and the search for a region above, while its centre goes to nearestBlock. The
 * functions hold no state, and lengths are in page units.
 */
#include "desk/exam/question_ink_geometry.h"

#include <algorithm>
#include <cmath>

namespace quirn {

InkRect strokeBounds(std::span<const SP> points) {
    // Starts from a real point, as a box started at zero would always reach the origin.
    InkRect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const SP& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

bool spanIsPlausible(const std::optional<InkRect>& span, double strokeWidth) {
    if (!span) return false;
    const double w = span->width();
    if (w <= 1) return false;
    // A stroke 100 wide needs a span of at least 35; short strokes skip this test.
    if (strokeWidth >= 8 && w < 0.35 * strokeWidth) return false;
    return true;
}

bool looksLikeUnderline(const InkRect& b) {
    // A box of 80 by 20 passes on its ratio, one of 70 by 20 does not.
    return b.width() >= 60 && (b.height() <= 14 || b.width() >= 4 * b.height());
}

bool inkAllowedAt(QPointF p, std::span<const InkRegion> refusals) {
    for (const InkRegion& r : refusals)
        if (p.x() >= r.rect.left && p.x() < r.rect.right && p.y() >= r.rect.top && p.y() < r.rect.bottom) return false;
    return true;
}

bool strokeAllowed(const InkRect& b, std::span<const InkRegion> refusals) {
    const double area = b.width() * b.height();
    if (b.width() <= 0 || b.height() <= 0) return true;
    for (const InkRegion& r : refusals) {
        const double w = std::min(b.right, r.rect.right) - std::max(b.left, r.rect.left);
        const double h = std::min(b.bottom, r.rect.bottom) - std::max(b.top, r.rect.top);
        // Regions are weighed one by one, not summed: a box of 100 by 10 is refused once a single
        // region covers more than 250.
        if (w > 0 && h > 0 && w * h > 0.25 * area) return false;
    }
    return true;
}

std::optional<InkRegion> regionAbove(const InkRect& b, std::span<const InkRegion> regions) {
    std::optional<InkRegion> best;
    for (const InkRegion& r : regions) {
        if (r.rect.bottom > b.top + 4) continue;
        if (!best || r.rect.bottom > best->rect.bottom) best = r;
    }
    return best;
}

std::optional<std::size_t> nearestBlock(QPointF c, std::span<const InkRegion> blocks) {
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const InkRect& r = blocks[i].rect;
        if (c.x() < r.left - 6 || c.x() > r.right + 6) continue;
        const double distance =
            c.y() >= r.top && c.y() <= r.bottom ? 0 : std::min(std::abs(c.y() - r.top), std::abs(c.y() - r.bottom));
        // A 10 high block still reaches 18, a 200 high one only 60.
        const double reach = std::clamp(r.height(), 18.0, 60.0);
        if (distance > reach) continue;
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<SP> underlineBand(const InkRect& span) {
    const double h = span.height();
    const double y = span.bottom + 0.08 * h;
    const double r = std::clamp(0.04 * h, 1.2, 2.0);
    std::vector<SP> out;
    out.reserve(15);
    // Dividing by 14 puts the first point on the left edge and the fifteenth on the right.
    for (int i = 0; i <= 14; ++i) out.push_back({span.left + i * span.width() / 14, y, r});
    return out;
}

} // namespace quirn
