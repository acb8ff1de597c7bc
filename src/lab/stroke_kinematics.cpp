#include "lab/stroke_kinematics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>

namespace quirn::lab {

namespace {

// sqrt rather than hypot: hypot's care for overflow costs several times as much, and stroke
// coordinates are nowhere near the range where it matters.
double dist(const KPoint& a, const KPoint& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

std::vector<double> cumulativeArcLength(const Stroke& stroke) {
    std::vector<double> s;
    s.reserve(stroke.size());
    for (size_t i = 0; i < stroke.size(); ++i) s.push_back(i == 0 ? 0.0 : s.back() + dist(stroke[i], stroke[i - 1]));
    return s;
}

std::vector<double> curvatures(const Stroke& stroke) {
    const size_t n = stroke.size();
    std::vector<double> k(n, 0.0);
    if (n <= 2) return k;
    for (size_t i = 1; i + 1 < n; ++i) {
        const KPoint& p1 = stroke[i - 1];
        const KPoint& p2 = stroke[i];
        const KPoint& p3 = stroke[i + 1];
        const double d12 = dist(p2, p1), d23 = dist(p3, p2), d31 = dist(p1, p3);
        if (d12 < 1e-9 || d23 < 1e-9 || d31 < 1e-9) continue;
        const double cross = (p2.x - p1.x) * (p3.y - p1.y) - (p3.x - p1.x) * (p2.y - p1.y);
        k[i] = 2 * std::abs(cross) / (d12 * d23 * d31);
    }
    k[0] = k[1];
    k[n - 1] = k[n - 2];
    return k;
}

Timing uniformTiming(const Stroke& stroke, double totalMs) {
    const std::vector<double> s = cumulativeArcLength(stroke);
    Timing t(stroke.size(), 0.0);
    if (s.empty()) return t;
    const double length = s.back();
    if (length < 1e-9) return t;
    for (size_t i = 0; i < s.size(); ++i) t[i] = s[i] / length * totalMs;
    return t;
}

namespace {

// a^(-1/3) for a > 0: a first guess from the exponent bits, then four Newton steps of
// r (4 - a r^3) / 3 (each squares the error; good to about 1e-15). It divides nothing, and
// std::cbrt with the division before it cost most of a long stroke's timing.
double inverseCubeRoot(double a) {
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits = 0x553EF0FF289DD796ull - bits / 3;
    double r;
    std::memcpy(&r, &bits, sizeof r);
    for (int i = 0; i < 4; ++i) r *= (4 - a * r * r * r) * (1.0 / 3);
    return r;
}

// Speed after the power law for a curvature k: the cube root of the soft-capped radius
// R / (1 + 0.02 R) with R = 1 / k, that is (k + 0.02)^(-1/3); a straight run takes R = 1e9.
double powerLawSpeed(double k) {
    static const double straight = std::cbrt(1e9 / (1 + 0.02 * 1e9));
    return k > 1e-9 ? inverseCubeRoot(k + 0.02) : straight;
}

// Curvature at p2 of the circle through three points, given two of the side lengths.
double curvatureAt(const KPoint& p1, const KPoint& p2, const KPoint& p3, double d12, double d23) {
    const double d31 = dist(p1, p3);
    if (d12 < 1e-9 || d23 < 1e-9 || d31 < 1e-9) return 0;
    const double cross = (p2.x - p1.x) * (p3.y - p1.y) - (p3.x - p1.x) * (p2.y - p1.y);
    return 2 * std::abs(cross) / (d12 * d23 * d31);
}

} // namespace

// One pass: each segment's length is taken once and serves both the curvature at its ends and
// the time it takes, and the speeds are made as the walk reaches them rather than stored.
Timing powerLawTiming(const Stroke& stroke, double totalMs, JerkEnvelope envelope) {
    const size_t n = stroke.size();
    Timing t(n, 0.0);
    if (n < 2) return t;
    const double straight = powerLawSpeed(0);
    if (n == 2) {
        t[1] = dist(stroke[1], stroke[0]) / straight;
    } else {
        // The ends take the curvature of their neighbours.
        double segPrev = dist(stroke[1], stroke[0]);
        double segNext = dist(stroke[2], stroke[1]);
        double vPrev = powerLawSpeed(curvatureAt(stroke[0], stroke[1], stroke[2], segPrev, segNext));
        t[1] = segPrev / vPrev; // v0 = v1, so the mean over the first segment is v1
        for (size_t i = 2; i < n; ++i) {
            double v = vPrev;
            if (i + 1 < n) {
                const double seg = dist(stroke[i + 1], stroke[i]);
                v = powerLawSpeed(curvatureAt(stroke[i - 1], stroke[i], stroke[i + 1], segNext, seg));
                const double m = (vPrev + v) / 2;
                t[i] = t[i - 1] + segNext / m;
                segPrev = segNext;
                segNext = seg;
            } else {
                t[i] = t[i - 1] + segNext / v; // the last point's speed is its neighbour's
            }
            vPrev = v;
        }
    }
    const double d = t[n - 1];
    if (d < 1e-9) return Timing(n, 0.0);
    const double toMs = totalMs / d;
    if (envelope == JerkEnvelope::on) {
        const double inv = 1 / d;
        for (size_t i = 0; i < n; ++i) {
            const double u = std::clamp(t[i] * inv, 0.0, 1.0);
            t[i] = u * u * u * (10 - 15 * u + 6 * u * u) * totalMs;
        }
    } else {
        for (size_t i = 0; i < n; ++i) t[i] *= toMs;
    }
    t[n - 1] = totalMs;
    return t;
}

KPoint sampleAtTime(const Stroke& stroke, const Timing& times, double t) {
    if (stroke.empty() || times.empty()) return {};
    if (stroke.size() == 1) return stroke[0];
    const size_t last = std::min(stroke.size(), times.size()) - 1;
    if (t <= times[0]) return stroke[0];
    if (t >= times[last]) return stroke[last];
    size_t lo = 0, hi = last;
    while (lo + 1 < hi) {
        const size_t mid = (lo + hi) / 2;
        if (times[mid] > t)
            hi = mid;
        else
            lo = mid;
    }
    const double span = times[hi] - times[lo];
    const double f = span > 1e-9 ? (t - times[lo]) / span : 0.0;
    return {stroke[lo].x + f * (stroke[hi].x - stroke[lo].x), stroke[lo].y + f * (stroke[hi].y - stroke[lo].y)};
}

std::vector<double> speeds(const std::vector<TimedPoint>& points) {
    const size_t n = points.size();
    std::vector<double> v(n, 0.0);
    if (n <= 1) return v;
    for (size_t i = 0; i < n; ++i) {
        const TimedPoint& a = points[std::min(i + 1, n - 1)];
        const TimedPoint& b = points[i == 0 ? 0 : i - 1];
        const double dt = a.t - b.t;
        v[i] = dt > 1e-6 ? std::hypot(a.x - b.x, a.y - b.y) / dt : 0.0;
    }
    return v;
}

UnitRandom seededUnitRandom(std::uint64_t seed) {
    auto engine = std::make_shared<std::mt19937_64>(seed);
    // The top 53 bits as a fraction: exactly uniform on [0, 1), never 1.
    return [engine] { return double((*engine)() >> 11) * 0x1.0p-53; };
}

Stroke humanizeStroke(const Stroke& stroke, const UnitRandom& random) {
    const size_t n = stroke.size();
    if (n < 3) return stroke;
    const std::vector<double> s = cumulativeArcLength(stroke);
    const double length = s.back();
    if (length < 0.001) return stroke;
    constexpr double pi = std::numbers::pi;
    const double r1 = random(), r2 = random(), r3 = random(), r4 = random(), r5 = random(), r6 = random();
    const double a1 = (2 * r1 - 1) * 0.045 * length;
    const double a2 = (2 * r2 - 1) * 0.045 * length * 0.55;
    const double phi1 = 2 * pi * r3, phi2 = 2 * pi * r4;
    const double w1 = pi * (1 + r5), w2 = pi * (2 + 2 * r6);
    Stroke out;
    out.reserve(n + 2);
    for (size_t i = 0; i < n; ++i) {
        const double u = s[i] / length;
        const KPoint& next = stroke[std::min(i + 1, n - 1)];
        const KPoint& prev = stroke[i == 0 ? 0 : i - 1];
        const double dx = next.x - prev.x, dy = next.y - prev.y;
        const double l = std::hypot(dx, dy);
        if (l < 1e-6) {
            out.push_back(stroke[i]);
            continue;
        }
        const double w = (a1 * std::sin(w1 * u + phi1) + a2 * std::sin(w2 * u + phi2)) * std::sin(pi * u);
        out.push_back({stroke[i].x + w * (-dy / l), stroke[i].y + w * (dx / l)});
    }
    if (random() < 0.6) {
        const double ex = out[0].x - out[1].x, ey = out[0].y - out[1].y;
        const double e = std::hypot(ex, ey);
        if (e > 1e-6) {
            const double r8 = random();
            const double reach = 0.1 * length * r8;
            out.insert(out.begin(), KPoint{out[0].x + ex / e * reach, out[0].y + ey / e * reach});
        }
    }
    if (random() < 0.6) {
        const KPoint last = out.back(), before = out[out.size() - 2];
        const double ex = last.x - before.x, ey = last.y - before.y;
        const double e = std::hypot(ex, ey);
        if (e > 1e-6) {
            const double r = random();
            const double reach = 0.1 * length * r;
            out.push_back({last.x + ex / e * reach, last.y + ey / e * reach});
        }
    }
    return out;
}

} // namespace quirn::lab
