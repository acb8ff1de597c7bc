#include "desk/games/trace_score.h"

#include <cmath>
#include <limits>

namespace quirn {

namespace {

template <typename F> UnitPolyline sampled(F f) {
    UnitPolyline out;
    out.reserve(400);
    for (int i = 0; i < 400; ++i) out.push_back(f(i / 399.0));
    return out;
}

double length(QPointF v) {
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

// Whether some segment of `poly` lies within `limit` of `p`: the same test as
// distanceToPolyline(p, poly) <= limit, with the same arithmetic, stopping at the first hit.
bool within(QPointF p, const UnitPolyline& poly, double limit) {
    if (poly.empty()) return false;
    if (poly.size() == 1) return length(p - poly.front()) <= limit;
    for (size_t i = 0; i + 1 < poly.size(); ++i)
        if (distanceToSegment(p, poly[i], poly[i + 1]) <= limit) return true;
    return false;
}

} // namespace

const std::vector<TraceFigure>& traceFigures() {
    static const std::vector<TraceFigure> figures = [] {
        const double pi = M_PI;
        std::vector<TraceFigure> out;
        out.push_back({QStringLiteral("Circle"), sampled([pi](double t) {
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
    if (out.back() != points.back()) out.push_back(points.back());
    return out;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    if (len2 == 0) return length(p - a);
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
    double sum = 0;
    int count = 0;
    for (const UnitPolyline* s : drawn)
        for (const QPointF& p : resample(*s, kTraceStep)) {
            sum += distanceToPolyline(p, figure);
            ++count;
        }
    if (count == 0) return {};
    const double mean = sum / count;
    const UnitPolyline target = resample(figure, kTraceStep);
    int covered = 0;
    for (const QPointF& p : target)
        for (const UnitPolyline* s : drawn)
            if (within(p, *s, kTraceTolerance)) {
                ++covered;
                break;
            }
    const double coverage = double(covered) / double(target.size());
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
