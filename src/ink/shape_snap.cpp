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

namespace {

double gap(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// `count` points evenly spaced along the path (its ends kept).
std::vector<QPointF> evenlySpaced(std::span<const QPointF> in, int count) {
    double length = 0;
    for (std::size_t i = 1; i < in.size(); ++i) length += gap(in[i - 1], in[i]);
    if (in.size() < 2 || length <= 0) return std::vector<QPointF>(std::size_t(count), in.empty() ? QPointF() : in[0]);
    const double step = length / (count - 1);
    std::vector<QPointF> out{in[0]};
    out.reserve(std::size_t(count));
    QPointF prev = in[0];
    double walked = 0;
    for (std::size_t i = 1; i < in.size() && int(out.size()) < count;) {
        const double d = gap(prev, in[i]);
        if (d > 0 && walked + d >= step) {
            prev = prev + ((step - walked) / d) * (in[i] - prev);
            out.push_back(prev);
            walked = 0;
        } else {
            walked += d;
            prev = in[i];
            ++i;
        }
    }
    while (int(out.size()) < count) out.push_back(in.back());
    out.back() = in.back();
    return out;
}

double pathLengthOf(std::span<const QPointF> pts) {
    double d = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) d += gap(pts[i - 1], pts[i]);
    return d;
}

// Signed turn from direction a to direction b, in radians (-pi .. pi).
double turnBetween(QPointF a, QPointF b) {
    return std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y());
}

} // namespace

bool staysNearItsChord(std::span<const QPointF> positions) {
    if (positions.size() < 2) return false;
    const QPointF a = positions.front(), b = positions.back();
    const double chord = gap(a, b);
    // Shorter straight strokes are the stems and bars of letters written large.
    if (chord < kSnapLineMinLength) return false;
    const std::vector<QPointF> pts = evenlySpaced(positions, 64);
    // Loops, humps and waves travel much further than the chord; a ruled line barely more.
    if (pathLengthOf(pts) > 1.06 * chord) return false;
    const QPointF dir = (b - a) / chord;
    const double tolerance = std::max(2.0, 0.01 * chord);
    double worst = 0;
    int side = 0, crossings = 0;
    for (QPointF p : pts) {
        const QPointF d = p - a;
        const double off = d.x() * dir.y() - d.y() * dir.x();
        worst = std::max(worst, std::abs(off));
        // A gentle wave stays close to its chord but keeps swinging across it.
        if (std::abs(off) > tolerance) {
            const int now = off > 0 ? 1 : -1;
            if (side != 0 && now != side) ++crossings;
            side = now;
        }
    }
    return worst <= 0.06 * chord && crossings <= 1;
}

bool closesRoundly(std::span<const QPointF> positions, QPointF centre, double radius) {
    if (positions.size() < 4 || radius <= 0) return false;
    double minX = positions[0].x(), maxX = minX, minY = positions[0].y(), maxY = minY;
    for (QPointF p : positions) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double w = maxX - minX, h = maxY - minY;
    // An ellipse round a word is not a circle: making it one would cover the words beside it.
    // A zero or an o written large is rounder, but still further from a circle than a drawn one.
    if (std::min(w, h) < 0.87 * std::max(w, h)) return false;
    const std::vector<QPointF> pts = evenlySpaced(positions, 64);
    double swept = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (std::abs(gap(pts[i], centre) - radius) > 0.15 * radius) return false;
        if (i > 0) swept += turnBetween(pts[i - 1] - centre, pts[i] - centre);
    }
    // Once round, closed: an arc or a "c" is not a circle.
    const double turns = std::abs(swept) / (2 * std::numbers::pi);
    return turns >= 0.9 && turns <= 1.5;
}

bool hasFourCorners(std::span<const QPointF> positions, const InkRect& box) {
    const double w = box.width(), h = box.height();
    const double shorter = std::min(w, h), longer = std::max(w, h);
    if (positions.size() < 4 || shorter <= 0) return false;
    const std::vector<QPointF> pts = evenlySpaced(positions, 96);
    // Every point on one of the box's sides.
    const double nearSide = 0.15 * shorter + 0.02 * longer;
    for (QPointF p : pts) {
        const double d = std::min({std::abs(p.x() - box.left), std::abs(p.x() - box.right), std::abs(p.y() - box.top),
                                   std::abs(p.y() - box.bottom)});
        if (d > nearSide) return false;
    }
    // Closed: the pen comes back to where it began (or runs on a little past it).
    const double near = std::max(0.3 * shorter, 0.1 * longer);
    double closest = gap(pts.front(), pts.back());
    for (std::size_t i = 0; i < pts.size() / 4; ++i)
        closest = std::min({closest, gap(pts[i], pts.back()), gap(pts.front(), pts[pts.size() - 1 - i])});
    if (closest > near) return false;

    // Corners: sharp turns of the path (over a few points, so a rounded corner counts), each about
    // a right angle, all the same way round.
    constexpr int k = 3;
    const int n = static_cast<int>(pts.size());
    auto dirAt = [&](int from, int to) {
        const QPointF d = pts[std::size_t(to)] - pts[std::size_t(from)];
        const double len = std::hypot(d.x(), d.y());
        return len > 0 ? d / len : QPointF(0, 0);
    };
    std::vector<double> turn(std::size_t(n), 0.0);
    for (int i = k; i + k < n; ++i) turn[std::size_t(i)] = turnBetween(dirAt(i - k, i), dirAt(i, i + k));
    constexpr double kSharp = 50.0 * std::numbers::pi / 180.0;
    std::vector<double> corners;
    for (int i = k; i + k < n; ++i) {
        const double t = std::abs(turn[std::size_t(i)]);
        if (t < kSharp) continue;
        // A run of sharp turns is one corner; its turn is from the side before it to the side after.
        int j = i;
        while (j + 1 + k < n && std::abs(turn[std::size_t(j + 1)]) >= kSharp) ++j;
        corners.push_back(turnBetween(dirAt(i - k, i), dirAt(j, j + k)));
        i = j;
    }
    // Begun at a corner, the fourth is where the last side meets the first.
    if (corners.size() == 3) corners.push_back(turnBetween(dirAt(n - 1 - k, n - 1), dirAt(0, k)));
    if (corners.size() != 4) return false;
    const double sign = corners[0] > 0 ? 1 : -1;
    for (double c : corners) {
        const double deg = c * sign * 180.0 / std::numbers::pi;
        if (deg < 55 || deg > 135) return false;
    }
    return true;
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

    // The recogniser compares outlines after scaling them into one square, so a line of loops or
    // a long wave looks like a line to it. The stroke's own geometry must agree before handwriting
    // is replaced.
    if (match->name == "line") {
        if (!staysNearItsChord(positions)) return std::nullopt;
        return linePoints(resampled.front(), resampled.back(), w);
    }
    if (match->name == "circle") {
        const double radius = (bw + bh) / 4.0;
        const QPointF centre((minX + maxX) / 2, (minY + maxY) / 2);
        if (!closesRoundly(positions, centre, radius)) return std::nullopt;
        return circlePoints(centre, radius, w);
    }
    if (match->name == "rectangle") {
        const InkRect box{minX, minY, maxX, maxY};
        if (bw <= 0 || bh <= 0 || !hasFourCorners(positions, box)) return std::nullopt;
        return rectPoints(box, w);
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
