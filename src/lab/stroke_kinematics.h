// Timing for a drawn polyline: when the pen is at each point under constant speed or after the
// two-thirds power law of human movement (speed grows with the cube root of the radius of
// curvature, so the pen slows in tight curves), sampling a timed stroke at a moment, speeds, and
// a hand-like wobble with lead-in and tail.
//
// Pure functions: they read their arguments and return new lists. Distances are in the points'
// units, times in milliseconds.
#pragma once

#include <functional>
#include <random>
#include <vector>

namespace quirn::lab {

struct KPoint {
    double x = 0, y = 0;
    friend bool operator==(const KPoint&, const KPoint&) = default;
};

struct TimedPoint {
    double x = 0, y = 0, t = 0;
};

using Stroke = std::vector<KPoint>;
using Timing = std::vector<double>;

std::vector<double> cumulativeArcLength(const Stroke& stroke);
std::vector<double> curvatures(const Stroke& stroke);
Timing uniformTiming(const Stroke& stroke, double totalMs);
enum class JerkEnvelope { off, on };
Timing powerLawTiming(const Stroke& stroke, double totalMs, JerkEnvelope envelope = JerkEnvelope::on);
KPoint sampleAtTime(const Stroke& stroke, const Timing& times, double t);
std::vector<double> speeds(const std::vector<TimedPoint>& points);

// Uniform doubles in [0, 1), drawn in a fixed order so a seed always gives the same stroke.
using UnitRandom = std::function<double()>;
// A seeded std::mt19937_64 as a UnitRandom.
UnitRandom seededUnitRandom(std::uint64_t seed);
Stroke humanizeStroke(const Stroke& stroke, const UnitRandom& random);

} // namespace quirn::lab
