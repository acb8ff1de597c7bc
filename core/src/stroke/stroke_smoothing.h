#pragma once
// Stroke smoothing: raw pen samples in, smoothed points with ink radii out.
//
// The whole stroke is passed again on every pen sample, so the result must be stable as samples
// are appended: only the last few points may move when one sample is added. Everything here is
// therefore local: positions are a 5-tap binomial filter (ends and sharp corners pinned to the pen,
// the filter never reaching across a corner), radii follow the
// pen's speed through a causal low-pass, and long gaps between samples (a fast flick) are filled
// with Catmull-Rom points so the outline stays round.
//
// Radii stay within [minRadius, maxRadius]: slow ink is wide, fast ink thin. Without timing (every
// t equal, as for a stroke reloaded from the store) every radius is the midpoint, so the mean
// radius the store keeps for a stroke comes back unchanged.
#include <vector>

namespace quirn::core::stroke {

struct Sample {
    float x, y;
    double t; // milliseconds since the stroke's first sample
};

struct Point {
    float x, y, r;
};

struct SmoothingParams {
    double fastSpeed = 1.6;    // page units per millisecond at which ink reaches the minimum radius
    double radiusFollow = 0.3; // how quickly the radius follows the speed, 0..1 per sample
    double maxGap = 3.0;       // longest step between output points before filling in
    int maxFill = 8;           // most points filled into one gap
};

// Appends the smoothed stroke to `out` (cleared first). Non-finite samples and repeats of the
// previous position are skipped; a stroke of one sample gives one point.
void smooth(const std::vector<Sample>& samples, float minRadius, float maxRadius, std::vector<Point>& out,
            const SmoothingParams& params = {});

// The same smoothing for a stroke passed again with each new sample: when the samples begin with
// the samples of the last call (same radii and parameters), only the end is worked out again, the
// last few points that the new samples can move. The result is the same as smooth()'s.
class AppendingSmoother {
public:
    const std::vector<Point>& smooth(const std::vector<Sample>& samples, float minRadius, float maxRadius,
                                     const SmoothingParams& params = {});
    // The same for the samples of the last call followed by `more`, without passing those again.
    const std::vector<Point>& carryOn(const Sample* more, std::size_t count);
    // How many points at the start of the last call's result are those of the call before (none
    // when the stroke was smoothed afresh).
    std::size_t unchanged() const { return unchanged_; }
    // How many samples the last call had.
    std::size_t samples() const { return input_.size(); }

private:
    struct P {
        double x, y;
    };
    void reset(float minRadius, float maxRadius, const SmoothingParams& params);
    // Smooths on from the first `seen` samples of input_, which were smoothed by the last call.
    const std::vector<Point>& smoothFrom(std::size_t seen);

    std::vector<Sample> input_; // the samples of the last call
    float minRadius_ = 0, maxRadius_ = 0;
    SmoothingParams params_;
    double lo_ = 0, hi_ = 0;
    std::vector<Sample> raw_;          // the kept samples
    std::vector<P> pos_;               // their smoothed positions
    std::vector<double> rad_;          // their radii
    std::vector<bool> corner_;         // whether each is a corner the smoothing keeps
    double target_ = 0, r_ = 0;        // the radius filter after the last kept sample
    std::vector<Point> out_;           // the smoothed stroke
    std::vector<std::size_t> emitted_; // where each kept sample's point starts in out_
    std::size_t unchanged_ = 0;
};

} // namespace quirn::core::stroke
