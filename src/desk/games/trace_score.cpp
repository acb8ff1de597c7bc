/*
 * Supplies the shapes to trace and turns drawn strokes into a score from 0 to 100. scoreTrace
 * drives the rest: it resamples the strokes to an even spacing, measures how far those points lie
 * from the figure, then resamples the figure and checks which of its points some stroke comes
 * near. The two results, accuracy and coverage, are multiplied, so a good score needs both.
 * IndexedPolyline shortens both distance passes by skipping far-off groups of segments, and falls
 * back on distanceToPolyline for lines too short to have a segment.
 */
#include "desk/games/trace_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quirn {

namespace {

template <typename F> UnitPolyline sampled(F f) {
    UnitPolyline out;
    out.reserve(400);
    // Dividing by 399 rather than 400 makes the last sample land on t = 1, so closed figures end
    // where they began and open ones reach their far end.
    for (int i = 0; i < 400; ++i) out.push_back(f(i / 399.0));
    return out;
}

double length(QPointF v) {
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

// A polyline cut into runs of a few segments, each with its bounding box. A box farther from a
// point than the best distance found so far cannot hold a closer segment, so it is skipped; the
// segments looked at are measured exactly as distanceToSegment does, so the answers are the very
// same numbers as a full scan gives, only sooner.
class IndexedPolyline {
public:
    // Keeps a reference, so the polyline must outlive the index and stay unchanged. Neighbouring
    // runs share their boundary point: 400 points have 399 segments and give 50 runs, the last
    // covering segments 392 to 398.
    explicit IndexedPolyline(const UnitPolyline& poly) : poly_(poly) {
        for (size_t first = 0; first + 1 < poly.size(); first += kRun) {
            const size_t last = std::min(first + kRun, poly.size() - 1); // segments [first, last)
            Run r{poly[first].x(), poly[first].y(), poly[first].x(), poly[first].y(), first, last};
            for (size_t i = first; i <= last; ++i) {
                r.x0 = std::min(r.x0, poly[i].x());
                r.y0 = std::min(r.y0, poly[i].y());
                r.x1 = std::max(r.x1, poly[i].x());
                r.y1 = std::max(r.y1, poly[i].y());
            }
            runs_.push_back(r);
        }
    }

    // Not const because it refills order_, a scratch list kept between calls to save allocations.
    double distance(QPointF p) {
        if (poly_.size() < 2) return distanceToPolyline(p, poly_);
        order_.clear();
        for (size_t i = 0; i < runs_.size(); ++i) order_.emplace_back(boxDistance(p, runs_[i]), i);
        std::sort(order_.begin(), order_.end());
        double best = std::numeric_limits<double>::infinity();
        for (const auto& [bound, i] : order_) {
            // Runs come nearest box first, so once one box is too far, those after it are too.
            // While best is still infinite, the first run gets measured in any case.
            if (bound > best + kSlack) break;
            for (size_t s = runs_[i].first; s < runs_[i].last; ++s)
                best = std::min(best, distanceToSegment(p, poly_[s], poly_[s + 1]));
        }
        return best;
    }

    // distance(p) <= limit, stopping at the first segment that is close enough.
    bool within(QPointF p, double limit) const {
        if (poly_.size() < 2) return distanceToPolyline(p, poly_) <= limit;
        // No sorting here: a yes or no needs just one close segment, so runs are tried in drawing
        // order.
        for (const Run& r : runs_) {
            if (boxDistance(p, r) > limit + kSlack) continue;
            for (size_t s = r.first; s < r.last; ++s)
                if (distanceToSegment(p, poly_[s], poly_[s + 1]) <= limit) return true;
        }
        return false;
    }

private:
    struct Run {
        double x0, y0, x1, y1;
        size_t first, last;
    };
    static constexpr size_t kRun = 8;
    // Far above the rounding of a distance, far below any distance that matters.
    static constexpr double kSlack = 1e-9;
    // An axis on which p lies between the box's sides adds nothing, so a point inside the box gets
    // a bound of 0.
    static double boxDistance(QPointF p, const Run& r) {
        const double dx = std::max({r.x0 - p.x(), 0.0, p.x() - r.x1});
        const double dy = std::max({r.y0 - p.y(), 0.0, p.y() - r.y1});
        return std::sqrt(dx * dx + dy * dy);
    }

    const UnitPolyline& poly_;
    std::vector<Run> runs_;
    std::vector<std::pair<double, size_t>> order_;
};

} // namespace

const std::vector<TraceFigure>& traceFigures() {
    static const std::vector<TraceFigure> figures = [] {
        const double pi = M_PI;
        std::vector<TraceFigure> out;
        out.push_back({QStringLiteral("Circle"), sampled([pi](double t) {
                           // Starting at -pi/2 puts the first point at the top, (0.5, 0.12); with
                           // y pointing down, the circle then runs clockwise.
                           const double a = 2 * pi * t - pi / 2;
                           return QPointF(0.5 + 0.38 * std::cos(a), 0.5 + 0.38 * std::sin(a));
                       })});
        out.push_back({QStringLiteral("Wave"), sampled([pi](double t) {
                           return QPointF(0.08 + 0.84 * t, 0.5 + 0.26 * std::sin(6 * pi * t));
                       })});
        out.push_back({QStringLiteral("Figure eight"), sampled([pi](double t) {
                           const double a = 2 * pi * t;
                           return QPointF(0.5 + 0.36 * std::sin(a), 0.5 + 0.6 * std::sin(a) * std::cos(a));
                       })});
        out.push_back({QStringLiteral("Spiral"), sampled([pi](double t) {
                           const double r = 0.06 + 0.38 * t, a = 6 * pi * t;
                           return QPointF(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
                       })});
        return out;
    }();
    return figures;
}

UnitPolyline resample(const UnitPolyline& points, double step) {
    if (points.size() < 2 || !(step > 0)) return points;
    UnitPolyline out{points.front()};
    // Path length walked since the last point put out, so the spacing runs on across corners. With
    // step 1 and two segments of 0.6, the first yields nothing and leaves 0.6; the second yields a
    // point 0.4 along it and leaves 0.2.
    double carried = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        QPointF from = points[i];
        const QPointF to = points[i + 1];
        double d = length(to - from);
        if (d == 0) continue;
        while (carried + d >= step) {
            const double walk = step - carried;
            const QPointF dir = (to - from) / d;
            from += dir * walk;
            out.push_back(from);
            d -= walk;
            carried = 0;
        }
        carried += d;
    }
    // The end point is kept even when less than a step remains, so the last gap can be shorter
    // than the others.
    if (out.back() != points.back()) out.push_back(points.back());
    return out;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    if (len2 == 0) return length(p - a);
    // Clamping keeps the nearest point on the segment: for a = (0, 0), b = (1, 0) and p = (2, 0)
    // the projection gives 2, is cut to 1, and the distance is measured to b.
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0);
    return length(p - (a + t * ab));
}

double distanceToPolyline(QPointF p, const UnitPolyline& poly) {
    if (poly.empty()) return std::numeric_limits<double>::infinity();
    if (poly.size() == 1) return length(p - poly.front());
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < poly.size(); ++i) best = std::min(best, distanceToSegment(p, poly[i], poly[i + 1]));
    return best;
}

TraceScore scoreTrace(const UnitPolyline& figure, const std::vector<UnitPolyline>& strokes) {
    if (figure.size() < 2) return {};
    std::vector<const UnitPolyline*> drawn;
    for (const UnitPolyline& s : strokes)
        if (!s.empty()) drawn.push_back(&s);
    if (drawn.empty()) return {};
    IndexedPolyline figureIndex(figure);
    double sum = 0;
    int count = 0;
    // Averaging over evenly spaced points weighs strokes by their length, not by how densely the
    // input was sampled. A one-point stroke still counts as one point.
    for (const UnitPolyline* s : drawn)
        for (const QPointF& p : resample(*s, kTraceStep)) {
            sum += figureIndex.distance(p);
            ++count;
        }
    if (count == 0) return {};
    const double mean = sum / count;
    std::vector<IndexedPolyline> strokeIndex;
    strokeIndex.reserve(drawn.size());
    for (const UnitPolyline* s : drawn) strokeIndex.emplace_back(*s);
    const UnitPolyline target = resample(figure, kTraceStep);
    int covered = 0;
    for (const QPointF& p : target)
        for (const IndexedPolyline& s : strokeIndex)
            if (s.within(p, kTraceTolerance)) {
                ++covered;
                break;
            }
    const double coverage = double(covered) / double(target.size());
    // Accuracy falls from 1 on the line to 0 at a mean distance of 0.045. A mean of 0.009 gives
    // 0.8; with half the figure covered the score is 0.5 * 0.8 * 100 = 40.
    const double accuracy = std::clamp(1 - mean / kTraceTolerance, 0.0, 1.0);
    return {int(std::round(coverage * accuracy * 100)), coverage};
}

QString traceVerdict(int score) {
    const char* lead = score >= 90   ? "Rock steady — "
                       : score >= 75 ? "Steady line — "
                       : score >= 55 ? "A little wobbly — "
                                     : "Slow down, slow is smooth — ";
    return QString::fromUtf8(lead) + QString::number(score) + QStringLiteral(" out of 100.");
}

} // namespace quirn
