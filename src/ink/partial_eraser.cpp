/*
 * Cuts strokes by testing each of their points against the path of the eraser. An Eraser is built
 * once per call and indexes the path's segments in a grid; eraseWith() then rules strokes out by
 * their boxes, marks the covered points of the rest and turns each uncovered run into a new stroke
 * with tapered cuts. An untouched stroke is returned as the same pointer, and eraseFromPage()
 * depends on that identity to tell which strokes changed.
 */
#include "ink/partial_eraser.h"

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

// Squared distance from p to the segment a b (to a alone when the segment has no length).
double distanceToSegmentSquared(const SP& p, const SP& a, const SP& b) {
    double bx = b.x - a.x, by = b.y - a.y;
    double len2 = bx * bx + by * by;
    double dx, dy;
    // Segments shorter than about 0.001 are treated as a point, which keeps the division below
    // away from zero.
    if (len2 <= 1e-6) {
        dx = p.x - a.x;
        dy = p.y - a.y;
    } else {
        // The projection of p on the line, held to the segment's ends. For a (0, 0), b (10, 0) and
        // p (13, 4), t is 1.3 and becomes 1, giving 3² + 4² = 25.
        double t = std::clamp(((p.x - a.x) * bx + (p.y - a.y) * by) / len2, 0.0, 1.0);
        dx = p.x - (a.x + t * bx);
        dy = p.y - (a.y + t * by);
    }
    return dx * dx + dy * dy;
}

bool segmentCovers(const SP& p, const SP& a, const SP& b) {
    // The larger end radius holds along the whole segment: ends of 2 and 5 with a point of radius
    // 1 reach 6.
    double reach = std::max(a.r, b.r) + p.r;
    return distanceToSegmentSquared(p, a, b) <= reach * reach;
}

bool overlaps(const InkRect& a, const InkRect& b) {
    // Boxes that only touch count as overlapping.
    return !(a.right < b.left || a.left > b.right || a.bottom < b.top || a.top > b.bottom);
}

// The eraser path prepared for many queries: its bounds, and a grid of cells each listing the
// segments whose swept discs reach into it, so a point is only tested against nearby segments.
class Eraser {
public:
    // `points` must not be empty, since both boxes are dereferenced; the callers return early in
    // that case. Only a view is kept, so the points must outlive the Eraser.
    explicit Eraser(std::span<const SP> points) : points_(points), bounds_(*inkBounds(points)) {
        InkRect box = *positionBounds(points);
        double grow = 0;
        for (const SP& p : points) grow = std::max(grow, p.r);
        reach_ = InkRect{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
        // A single point has no segments. The empty grid then makes mayReach() answer true and
        // covers() fall back to eraserCovers().
        if (points.size() < 2) return;

        constexpr int kMaxCells = 64;
        // Cells grow with the path to bound the grid's size: a reach 6400 wide gives cells of 100
        // instead of 32. The extra column and row below take in the far edges.
        cell_ = std::max({kCellSize, reach_.width() / kMaxCells, reach_.height() / kMaxCells});
        cols_ = std::max(1, static_cast<int>(std::ceil(reach_.width() / cell_)) + 1);
        rows_ = std::max(1, static_cast<int>(std::ceil(reach_.height() / cell_)) + 1);
        cells_.assign(static_cast<std::size_t>(cols_) * rows_, {});
        for (std::size_t i = 1; i < points.size(); ++i) {
            const SP& a = points[i - 1];
            const SP& b = points[i];
            // The same radius as in segmentCovers(). A smaller box here could leave a segment out
            // of a cell where covers() looks for it.
            double r = std::max(a.r, b.r);
            InkRect seg{std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r};
            // Index i stands for the segment from point i - 1 to point i, so it is never 0.
            forEachCell(seg, [&](std::vector<int>& cell) { cell.push_back(static_cast<int>(i)); });
        }
    }

    const InkRect& bounds() const { return bounds_; }

    // Whether any segment's cell lies under the box: a cheap test for a whole stroke.
    bool mayReach(const InkRect& box) const {
        if (!overlaps(box, reach_)) return false;
        if (cells_.empty()) return true;
        bool any = false;
        forEachCell(box, [&](const std::vector<int>& cell) { any = any || !cell.empty(); });
        return any;
    }

    bool covers(const SP& point) const {
        InkRect disc{point.x - point.r, point.y - point.r, point.x + point.r, point.y + point.r};
        if (!overlaps(disc, reach_)) return false;
        if (cells_.empty()) return eraserCovers(points_, point);
        bool hit = false;
        forEachCell(disc, [&](const std::vector<int>& cell) {
            // A segment may be listed in several cells and be tested again, which does not alter
            // the result. The return leaves only the current cell; the remaining ones stop at
            // their first entry.
            for (int i : cell) {
                if (hit) return;
                hit = segmentCovers(point, points_[i - 1], points_[i]);
            }
        });
        return hit;
    }

private:
    static constexpr double kCellSize = 32.0;

    template <typename Cells, typename Fn>
    static void visit(Cells& cells, int c0, int c1, int r0, int r1, int cols, Fn&& fn) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) fn(cells[static_cast<std::size_t>(r) * cols + c]);
    }
    // Parts of the box outside the reach are clamped to the edge cells, so callers must first rule
    // out boxes that miss it entirely.
    void cellRange(const InkRect& box, int& c0, int& c1, int& r0, int& r1) const {
        auto col = [&](double x) { return std::clamp(static_cast<int>((x - reach_.left) / cell_), 0, cols_ - 1); };
        auto row = [&](double y) { return std::clamp(static_cast<int>((y - reach_.top) / cell_), 0, rows_ - 1); };
        c0 = col(box.left);
        c1 = col(box.right);
        r0 = row(box.top);
        r1 = row(box.bottom);
    }
    template <typename Fn> void forEachCell(const InkRect& box, Fn&& fn) {
        int c0, c1, r0, r1;
        cellRange(box, c0, c1, r0, r1);
        visit(cells_, c0, c1, r0, r1, cols_, fn);
    }
    template <typename Fn> void forEachCell(const InkRect& box, Fn&& fn) const {
        int c0, c1, r0, r1;
        cellRange(box, c0, c1, r0, r1);
        visit(cells_, c0, c1, r0, r1, cols_, fn);
    }

    std::span<const SP> points_;
    InkRect bounds_; // the ink discs' box, which decides whether a stroke is looked at at all
    InkRect reach_;  // positions grown by the largest radius: no point outside it can be covered
    double cell_ = kCellSize;
    int cols_ = 0;
    int rows_ = 0;
    std::vector<std::vector<int>> cells_;
};

void applyRamp(std::span<const SP> points, std::vector<SP>& out, bool fromEnd) {
    const int n = static_cast<int>(points.size());
    auto at = [&](int k) { return fromEnd ? n - 1 - k : k; };
    const double length = 2.5 * points[at(0)].r;
    if (length <= 1e-6) return;
    double s = 0;
    for (int k = 0; k < n; ++k) {
        int i = at(k);
        if (k > 0) {
            int prev = at(k - 1);
            s += std::hypot(points[i].x - points[prev].x, points[i].y - points[prev].y);
        }
        if (s >= length) break;
        // Scales the original radius and keeps the smaller result, so where the ramps of two cut
        // ends overlap they do not multiply.
        out[i].r = std::min(out[i].r, points[i].r * (0.3 + 0.7 * s / length));
    }
}

} // namespace

bool eraserCovers(std::span<const SP> eraserPoints, const SP& point) {
    if (eraserPoints.empty()) return false;
    if (eraserPoints.size() == 1) {
        const SP& e = eraserPoints[0];
        double dx = point.x - e.x, dy = point.y - e.y, reach = e.r + point.r;
        return dx * dx + dy * dy <= reach * reach;
    }
    for (std::size_t i = 1; i < eraserPoints.size(); ++i)
        if (segmentCovers(point, eraserPoints[i - 1], eraserPoints[i])) return true;
    return false;
}

std::vector<SP> taperCutEnds(std::span<const SP> points, bool cutAtEnd, bool cutAtStart) {
    std::vector<SP> out(points.begin(), points.end());
    if (points.size() < 2 || (!cutAtEnd && !cutAtStart)) return out;
    if (cutAtStart) applyRamp(points, out, false);
    if (cutAtEnd) applyRamp(points, out, true);
    return out;
}

namespace {

std::vector<StrokePtr> eraseWith(const StrokePtr& stroke, const Eraser& eraser) {
    const std::vector<SP>& pts = stroke->points();
    // Returning the same pointer is the sign for an untouched stroke, so it must not be replaced
    // by a copy.
    if (pts.empty() || !stroke->bounds() || !overlaps(*stroke->bounds(), eraser.bounds())) return {stroke};
    // Strokes far from every segment cannot lose a point; they come back untouched either way.
    if (!eraser.mayReach(*stroke->bounds())) return {stroke};

    std::vector<char> covered(pts.size());
    bool any = false;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        covered[i] = eraser.covers(pts[i]);
        any = any || covered[i];
    }
    if (!any) return {stroke};

    // With points 3 to 5 of 10 covered, the runs are 0 to 2, tapered at its end, and 6 to 9,
    // tapered at its start. The stroke's own ends are not tapered. If no run survives, the list is
    // empty.
    std::vector<StrokePtr> pieces;
    const std::size_t n = pts.size();
    std::size_t i = 0;
    while (i < n) {
        if (covered[i]) {
            ++i;
            continue;
        }
        std::size_t s = i;
        while (i < n && !covered[i]) ++i;
        std::size_t e = i - 1;
        // A surviving stretch of a single point is too small to be ink.
        if (e == s) continue;
        std::span<const SP> run(pts.data() + s, e - s + 1);
        pieces.push_back(stroke->withPoints(taperCutEnds(run, e != n - 1, s > 0)));
    }
    return pieces;
}

} // namespace

std::vector<StrokePtr> eraseFromStroke(const StrokePtr& stroke, std::span<const SP> eraserPoints) {
    if (eraserPoints.empty()) return {stroke};
    return eraseWith(stroke, Eraser(eraserPoints));
}

PageErasure eraseFromPage(std::span<const StrokePtr> strokes, std::span<const SP> eraserPoints) {
    PageErasure result;
    if (eraserPoints.empty()) return result;
    const Eraser eraser(eraserPoints);
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        std::vector<StrokePtr> out = eraseWith(strokes[i], eraser);
        // The count alone is not enough, as a stroke trimmed at one end also gives one piece. A
        // stroke erased completely gives none and is still listed as changed.
        if (out.size() == 1 && out[0] == strokes[i]) continue;
        result.changedIndices.push_back(static_cast<int>(i));
        for (StrokePtr& piece : out) result.pieces.push_back(std::move(piece));
    }
    return result;
}

} // namespace quirn
