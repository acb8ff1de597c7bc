/*
 * Names a stroke by finding the template whose points lie closest to it. Templates and candidates
 * pass through the same normalize, which gives them equal point counts, a common starting
 * direction, size and origin, so that points can be compared pair by pair. recognize then searches
 * for the best small rotation against each template and turns the smallest mean distance into a
 * score. A change to normalize therefore affects both sides of the comparison.
 */
#include "ink/unistroke_recognizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quirn {

namespace {

constexpr double kAngleRange = 45.0 * std::numbers::pi / 180.0;
constexpr double kAnglePrecision = 2.0 * std::numbers::pi / 180.0;
constexpr double kOneDimensionalRatio = 0.3;
// About 0.618, the golden ratio's inverse. Its square equals 1 - kPhi, which is what lets the
// angle search reuse a probe.
const double kPhi = 0.5 * (-1.0 + std::sqrt(5.0));

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double pathLength(std::span<const QPointF> pts) {
    double d = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) d += distance(pts[i - 1], pts[i]);
    return d;
}

QPointF centroid(std::span<const QPointF> pts) {
    QPointF c(0, 0);
    for (QPointF p : pts) c += p;
    return c / static_cast<double>(pts.size());
}

// Needs at least one input point and n of 2 or more. The n points leave n - 1 gaps, so a path 630
// long resampled to 64 points gets one every 10.
std::vector<QPointF> resample(std::span<const QPointF> input, int n) {
    std::vector<QPointF> pts(input.begin(), input.end());
    const double interval = pathLength(pts) / (n - 1);
    std::vector<QPointF> out{pts[0]};
    out.reserve(n);
    double walked = 0;
    QPointF prev = pts[0];
    for (std::size_t i = 1; i < pts.size();) {
        double d = distance(prev, pts[i]);
        // The check on d keeps repeated points from causing a division by zero.
        if (d > 0 && walked + d >= interval) {
            QPointF q = prev + ((interval - walked) / d) * (pts[i] - prev);
            out.push_back(q);
            // The new point becomes the start of the remaining segment and i stays put, so one
            // long segment can yield many points.
            prev = q;
            walked = 0;
            if (static_cast<int>(out.size()) == n) break;
        } else {
            walked += d;
            prev = pts[i];
            ++i;
        }
    }
    // Rounding can leave the last point short.
    while (static_cast<int>(out.size()) < n) out.push_back(pts.back());
    out.resize(n);
    return out;
}

std::vector<QPointF> rotateBy(std::span<const QPointF> pts, double angle) {
    QPointF c = centroid(pts);
    double cs = std::cos(angle), sn = std::sin(angle);
    std::vector<QPointF> out;
    out.reserve(pts.size());
    for (QPointF p : pts) {
        double dx = p.x() - c.x(), dy = p.y() - c.y();
        out.emplace_back(dx * cs - dy * sn + c.x(), dx * sn + dy * cs + c.y());
    }
    return out;
}

// Pairs points by position, so b must have at least as many points as a, and a must not be empty.
double pathDistance(std::span<const QPointF> a, std::span<const QPointF> b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d += distance(a[i], b[i]);
    return d / static_cast<double>(a.size());
}

double distanceAtAngle(std::span<const QPointF> pts, std::span<const QPointF> tmpl, double angle) {
    return pathDistance(rotateBy(pts, angle), tmpl);
}

// Golden-section search: each pass keeps 0.618 of the range and needs only one new distance. From
// 90 degrees down to 2 takes 8 passes, starting with probes near -10.6 and 10.6 degrees.
double distanceAtBestAngle(std::span<const QPointF> pts, std::span<const QPointF> tmpl) {
    double a = -kAngleRange, b = kAngleRange;
    double x1 = kPhi * a + (1 - kPhi) * b;
    double f1 = distanceAtAngle(pts, tmpl, x1);
    double x2 = (1 - kPhi) * a + kPhi * b;
    double f2 = distanceAtAngle(pts, tmpl, x2);
    while (std::abs(b - a) > kAnglePrecision) {
        // The smaller distance at x1 means the search goes on in a to x2, where the old x1 falls
        // exactly on the new x2. The other branch mirrors this.
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = kPhi * a + (1 - kPhi) * b;
            f1 = distanceAtAngle(pts, tmpl, x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = (1 - kPhi) * a + kPhi * b;
            f2 = distanceAtAngle(pts, tmpl, x2);
        }
    }
    return std::min(f1, f2);
}

// Each side leaves out its end corner, which the next side supplies, and the last corner is added
// once at the end. Five corners at 16 per side give 65 points.
std::vector<QPointF> polygon(std::initializer_list<QPointF> corners, int perSide) {
    std::vector<QPointF> c(corners);
    std::vector<QPointF> out;
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        for (int j = 0; j < perSide; ++j) out.push_back(c[i] + (c[i + 1] - c[i]) * (double(j) / perSide));
    out.push_back(c.back());
    return out;
}

std::vector<QPointF> reversed(std::vector<QPointF> pts) {
    std::reverse(pts.begin(), pts.end());
    return pts;
}

} // namespace

std::vector<QPointF> UnistrokeRecognizer::normalize(std::span<const QPointF> input) {
    std::vector<QPointF> pts = resample(input, kSampleCount);
    QPointF c = centroid(pts);
    // Turns the direction from the first point to the centroid onto the positive x axis. This
    // comes before the box is measured, because the box depends on the rotation.
    pts = rotateBy(pts, -std::atan2(c.y() - pts[0].y(), c.x() - pts[0].x()));

    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (QPointF p : pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    double w = maxX - minX, h = maxY - minY;
    double longer = std::max(w, h), shorter = std::min(w, h);
    double sx, sy;
    // All points coincide, so there is no side to divide by.
    if (longer <= 0) {
        sx = sy = 1;
    } else if (shorter / longer <= kOneDimensionalRatio) {
        // A stroke 100 by 10 becomes 250 by 25; stretching each axis on its own would blow its
        // small wobble up to the full square.
        sx = sy = kSquareSize / longer;
    } else {
        // A box of 100 by 50 has ratio 0.5 and is stretched by 2.5 and 5 to fill the square.
        sx = kSquareSize / w;
        sy = kSquareSize / h;
    }
    for (QPointF& p : pts) p = QPointF(p.x() * sx, p.y() * sy);
    // Scaling was done about the origin and moved the centroid, so it is computed again before the
    // shift.
    c = centroid(pts);
    for (QPointF& p : pts) p -= c;
    return pts;
}

UnistrokeRecognizer::UnistrokeRecognizer() {
    auto both = [this](const std::string& name, const std::vector<QPointF>& pts) {
        addTemplate(name, pts);
        addTemplate(name, reversed(pts));
    };
    both("line", {QPointF(0, 0), QPointF(100, 0)});

    std::vector<QPointF> circle;
    for (int i = 0; i <= 48; ++i) {
        double a = 2 * std::numbers::pi * i / 48 - std::numbers::pi / 2;
        circle.emplace_back(50 * std::cos(a), 50 * std::sin(a));
    }
    both("circle", circle);

    // Rotation precedes scaling and its angle depends on the proportions, so scaling does not make
    // these three alike.
    for (double aspect : {1.0, 0.5, 2.0}) {
        double w = 100, h = 100 * aspect;
        both("rectangle", polygon({{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}}, 16));
    }

    both("triangle", polygon({{50, 0}, {100, 86.6}, {0, 86.6}, {50, 0}}, 16));

    std::vector<QPointF> starCorners;
    for (int i = 0; i <= 5; ++i) {
        // Steps of 144 degrees join every second tip of a pentagon, and the sixth corner returns
        // to the first to close the star.
        double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        starCorners.emplace_back(50 * std::cos(a), 50 * std::sin(a));
    }
    std::vector<QPointF> star;
    for (std::size_t i = 0; i + 1 < starCorners.size(); ++i)
        for (int j = 0; j < 12; ++j)
            star.push_back(starCorners[i] + (starCorners[i + 1] - starCorners[i]) * (j / 12.0));
    star.push_back(starCorners.back());
    both("star", star);
}

const UnistrokeRecognizer& UnistrokeRecognizer::defaults() {
    // Built on the first call; being const, it cannot be given further templates.
    static const UnistrokeRecognizer instance;
    return instance;
}

void UnistrokeRecognizer::addTemplate(std::string name, std::span<const QPointF> points) {
    templates_.push_back(Template{std::move(name), normalize(points)});
}

std::optional<UnistrokeMatch> UnistrokeRecognizer::recognize(std::span<const QPointF> points) const {
    // An empty template list has to be turned away here, since match is dereferenced at the end.
    if (points.size() < 2 || pathLength(points) <= 0 || templates_.empty()) return std::nullopt;
    std::vector<QPointF> candidate = normalize(points);
    double best = std::numeric_limits<double>::max();
    const Template* match = nullptr;
    for (const Template& t : templates_) {
        double d = distanceAtBestAngle(candidate, t.points);
        // On a tie the template added earlier wins.
        if (d < best) {
            best = d;
            match = &t;
        }
    }
    const double halfDiagonal = 0.5 * std::sqrt(2.0 * kSquareSize * kSquareSize);
    // Half the diagonal is about 176.8, so a mean distance of 35.4 scores about 0.8; larger
    // distances than the half diagonal are held at 0.
    return UnistrokeMatch{match->name, std::max(0.0, 1.0 - best / halfDiagonal)};
}

} // namespace quirn
