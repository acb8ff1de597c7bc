#include "stroke/stroke_smoothing.h"

#include <algorithm>
#include <cmath>

namespace quirn::core::stroke {

namespace {

struct P {
    double x, y;
};

// Points closer than this to the previous kept one are the pen resting; they add nothing.
constexpr double kMinStep = 1e-3;

P catmullRom(const P& p0, const P& p1, const P& p2, const P& p3, double s) {
    const double s2 = s * s, s3 = s2 * s;
    auto f = [&](double a, double b, double c, double d) {
        return 0.5 * ((2 * b) + (-a + c) * s + (2 * a - 5 * b + 4 * c - d) * s2 + (-a + 3 * b - 3 * c + d) * s3);
    };
    return {f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)};
}

} // namespace

void smooth(const std::vector<Sample>& samples, float minRadius, float maxRadius, std::vector<Point>& out,
            const SmoothingParams& params) {
    out.clear();
    double lo = std::isfinite(minRadius) ? std::max(0.0f, minRadius) : 0.0;
    double hi = std::isfinite(maxRadius) ? std::max(0.0f, maxRadius) : lo;
    if (lo > hi) std::swap(lo, hi);
    const double mid = 0.5 * (lo + hi);

    // Clean input: finite, and moved since the last kept sample.
    thread_local std::vector<Sample> raw;
    raw.clear();
    raw.reserve(samples.size());
    for (const Sample& s : samples) {
        if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;
        if (!raw.empty() && std::hypot(double(s.x) - raw.back().x, double(s.y) - raw.back().y) < kMinStep) continue;
        raw.push_back({s.x, s.y, std::isfinite(s.t) ? s.t : raw.empty() ? 0.0 : raw.back().t});
    }
    const std::size_t n = raw.size();
    if (n == 0) return;

    // Positions: binomial 1-4-6-4-1 inside, 1-2-1 next to the ends, the ends themselves pinned.
    thread_local std::vector<P> pos;
    pos.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || i + 1 == n) {
            pos[i] = {raw[i].x, raw[i].y};
        } else if (i == 1 || i + 2 == n) {
            pos[i] = {(raw[i - 1].x + 2.0 * raw[i].x + raw[i + 1].x) / 4.0,
                      (raw[i - 1].y + 2.0 * raw[i].y + raw[i + 1].y) / 4.0};
        } else {
            pos[i] = {(raw[i - 2].x + 4.0 * raw[i - 1].x + 6.0 * raw[i].x + 4.0 * raw[i + 1].x + raw[i + 2].x) / 16.0,
                      (raw[i - 2].y + 4.0 * raw[i - 1].y + 6.0 * raw[i].y + 4.0 * raw[i + 1].y + raw[i + 2].y) / 16.0};
        }
    }

    // Radii: a causal low-pass of the speed's target, so earlier radii never change.
    thread_local std::vector<double> rad;
    rad.resize(n);
    double target = mid, r = mid;
    rad[0] = r;
    const double follow = std::clamp(params.radiusFollow, 0.0, 1.0);
    for (std::size_t i = 1; i < n; ++i) {
        const double dt = raw[i].t - raw[i - 1].t;
        if (dt > 0) {
            const double speed = std::hypot(double(raw[i].x) - raw[i - 1].x, double(raw[i].y) - raw[i - 1].y) / dt;
            const double k = params.fastSpeed > 0 ? std::clamp(speed / params.fastSpeed, 0.0, 1.0) : 0.0;
            target = hi - (hi - lo) * k;
        } // no time between the samples: keep the last target
        r += follow * (target - r);
        rad[i] = std::clamp(r, lo, hi);
    }

    // Output, filling long gaps along a Catmull-Rom curve through the neighbours.
    out.reserve(n + n / 4 + 1);
    const double gap = params.maxGap > 0 ? params.maxGap : 1e9;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back({float(pos[i].x), float(pos[i].y), float(rad[i])});
        if (i + 1 == n) break;
        const double len = std::hypot(pos[i + 1].x - pos[i].x, pos[i + 1].y - pos[i].y);
        if (len <= gap) continue;
        const int fill = std::min(params.maxFill, int(std::ceil(len / gap)) - 1);
        const P& p0 = pos[i == 0 ? 0 : i - 1];
        const P& p3 = pos[i + 2 < n ? i + 2 : n - 1];
        for (int k = 1; k <= fill; ++k) {
            const double s = double(k) / (fill + 1);
            const P q = catmullRom(p0, pos[i], pos[i + 1], p3, s);
            out.push_back({float(q.x), float(q.y), float(rad[i] + (rad[i + 1] - rad[i]) * s)});
        }
    }
}

} // namespace quirn::core::stroke
