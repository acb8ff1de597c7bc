#include "stroke/stroke_smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quirn::core::stroke {

namespace {

struct P {
    double x, y;
};

// Points closer than this to the previous kept one are the pen resting; they add nothing.
constexpr double kMinStep = 1e-3;
// A sample where the pen turns this sharply (degrees) between steps at least kCornerStep long is a
// corner of the glyph: the cusp of a 3, the points of an M. It stays where the pen put it and the
// smoothing does not reach across it, or a small glyph written with few samples loses its corners
// (a 3 reads as a bracket). Shorter steps are the shake of a slow pen, which smoothing is for.
constexpr double kCornerTurn = 70.0;
constexpr double kCornerStep = 1.0;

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
    AppendingSmoother fresh;
    out = fresh.smooth(samples, minRadius, maxRadius, params);
}

namespace {
bool sameParams(const SmoothingParams& a, const SmoothingParams& b) {
    return a.fastSpeed == b.fastSpeed && a.radiusFollow == b.radiusFollow && a.maxGap == b.maxGap &&
           a.maxFill == b.maxFill;
}
bool sameSample(const Sample& a, const Sample& b) {
    return std::memcmp(&a, &b, sizeof(Sample)) == 0;
}
} // namespace

void AppendingSmoother::reset(float minRadius, float maxRadius, const SmoothingParams& params) {
    input_.clear();
    raw_.clear();
    pos_.clear();
    rad_.clear();
    corner_.clear();
    out_.clear();
    emitted_.clear();
    minRadius_ = minRadius;
    maxRadius_ = maxRadius;
    params_ = params;
    lo_ = std::isfinite(minRadius) ? std::max(0.0f, minRadius) : 0.0;
    hi_ = std::isfinite(maxRadius) ? std::max(0.0f, maxRadius) : lo_;
    if (lo_ > hi_) std::swap(lo_, hi_);
    target_ = r_ = 0.5 * (lo_ + hi_);
}

const std::vector<Point>& AppendingSmoother::smooth(const std::vector<Sample>& samples, float minRadius,
                                                    float maxRadius, const SmoothingParams& params) {
    // The samples of the last call, then more: carry on from them. Anything else starts afresh.
    bool extends = !input_.empty() && samples.size() >= input_.size() &&
                   std::memcmp(&minRadius_, &minRadius, sizeof minRadius) == 0 &&
                   std::memcmp(&maxRadius_, &maxRadius, sizeof maxRadius) == 0 && sameParams(params_, params);
    for (std::size_t i = 0; extends && i < input_.size(); ++i) extends = sameSample(input_[i], samples[i]);
    if (!extends) reset(minRadius, maxRadius, params);
    const std::size_t seen = input_.size();
    input_.assign(samples.begin(), samples.end());
    return smoothFrom(seen);
}

const std::vector<Point>& AppendingSmoother::carryOn(const Sample* more, std::size_t count) {
    const std::size_t seen = input_.size();
    input_.insert(input_.end(), more, more + count);
    return smoothFrom(seen);
}

const std::vector<Point>& AppendingSmoother::smoothFrom(std::size_t seen) {
    const std::size_t before = raw_.size();
    unchanged_ = out_.size();
    // Clean input: finite, and moved since the last kept sample.
    for (std::size_t i = seen; i < input_.size(); ++i) {
        const Sample& s = input_[i];
        if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;
        if (!raw_.empty() && std::hypot(double(s.x) - raw_.back().x, double(s.y) - raw_.back().y) < kMinStep) continue;
        raw_.push_back({s.x, s.y, std::isfinite(s.t) ? s.t : raw_.empty() ? 0.0 : raw_.back().t});
    }
    const std::size_t n = raw_.size();
    if (n == before) return out_; // nothing new was kept: the stroke is as it was
    if (n == 0) return out_;

    // Corners: a sample's needs the next sample, so a new sample decides the one before it.
    corner_.resize(n, false);
    for (std::size_t i = before >= 1 ? before - 1 : 0; i < n; ++i) {
        corner_[i] = false;
        if (i == 0 || i + 1 >= n) continue;
        const double ax = double(raw_[i].x) - raw_[i - 1].x, ay = double(raw_[i].y) - raw_[i - 1].y;
        const double bx = double(raw_[i + 1].x) - raw_[i].x, by = double(raw_[i + 1].y) - raw_[i].y;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        if (la < kCornerStep || lb < kCornerStep) continue;
        const double cosTurn = (ax * bx + ay * by) / (la * lb);
        corner_[i] = cosTurn <= std::cos(kCornerTurn * 3.14159265358979323846 / 180.0);
    }

    // Positions: binomial 1-4-6-4-1 inside, 1-2-1 next to the ends and corners, the ends and
    // corners themselves pinned. A new sample moves the two positions before it (the end rules
    // reach two back).
    pos_.resize(n);
    for (std::size_t i = before >= 2 ? before - 2 : 0; i < n; ++i) {
        const auto& raw = raw_;
        if (i == 0 || i + 1 == n || corner_[i]) {
            pos_[i] = {raw[i].x, raw[i].y};
        } else if (i == 1 || i + 2 == n || corner_[i - 1] || corner_[i + 1]) {
            pos_[i] = {(raw[i - 1].x + 2.0 * raw[i].x + raw[i + 1].x) / 4.0,
                       (raw[i - 1].y + 2.0 * raw[i].y + raw[i + 1].y) / 4.0};
        } else {
            pos_[i] = {(raw[i - 2].x + 4.0 * raw[i - 1].x + 6.0 * raw[i].x + 4.0 * raw[i + 1].x + raw[i + 2].x) / 16.0,
                       (raw[i - 2].y + 4.0 * raw[i - 1].y + 6.0 * raw[i].y + 4.0 * raw[i + 1].y + raw[i + 2].y) / 16.0};
        }
    }

    // Radii: a causal low-pass of the speed's target, so earlier radii never change.
    rad_.resize(n);
    const double follow = std::clamp(params_.radiusFollow, 0.0, 1.0);
    for (std::size_t i = before; i < n; ++i) {
        if (i == 0) {
            rad_[0] = r_;
            continue;
        }
        const double dt = raw_[i].t - raw_[i - 1].t;
        if (dt > 0) {
            const double speed = std::hypot(double(raw_[i].x) - raw_[i - 1].x, double(raw_[i].y) - raw_[i - 1].y) / dt;
            const double k = params_.fastSpeed > 0 ? std::clamp(speed / params_.fastSpeed, 0.0, 1.0) : 0.0;
            target_ = hi_ - (hi_ - lo_) * k;
        } // no time between the samples: keep the last target
        r_ += follow * (target_ - r_);
        rad_[i] = std::clamp(r_, lo_, hi_);
    }

    // Output, filling long gaps along a Catmull-Rom curve through the neighbours. A sample's points
    // (its own and the gap after it) use the positions up to two on, so the last four samples'
    // points are made again.
    const std::size_t from = before >= 4 ? before - 4 : 0;
    out_.resize(from < emitted_.size() ? emitted_[from] : 0);
    unchanged_ = out_.size();
    emitted_.resize(n);
    const double gap = params_.maxGap > 0 ? params_.maxGap : 1e9;
    for (std::size_t i = from; i < n; ++i) {
        emitted_[i] = out_.size();
        out_.push_back({float(pos_[i].x), float(pos_[i].y), float(rad_[i])});
        if (i + 1 == n) break;
        const double len = std::hypot(pos_[i + 1].x - pos_[i].x, pos_[i + 1].y - pos_[i].y);
        if (len <= gap) continue;
        const int fill = std::min(params_.maxFill, int(std::ceil(len / gap)) - 1);
        // The curve leaves a corner and arrives at one straight, so the corner stays sharp.
        const P& p0 = pos_[i == 0 || corner_[i] ? i : i - 1];
        const P& p3 = pos_[i + 2 < n && !corner_[i + 1] ? i + 2 : i + 1];
        for (int k = 1; k <= fill; ++k) {
            const double s = double(k) / (fill + 1);
            const auto q =
                catmullRom({p0.x, p0.y}, {pos_[i].x, pos_[i].y}, {pos_[i + 1].x, pos_[i + 1].y}, {p3.x, p3.y}, s);
            out_.push_back({float(q.x), float(q.y), float(rad_[i] + (rad_[i + 1] - rad_[i]) * s)});
        }
    }
    return out_;
}

} // namespace quirn::core::stroke
