#pragma once
// A tap, or the dot of an i or a j: kept as one round dot at least as wide as the pen's line, so
// that it shows, is stored and prints as the same dot.
#include "ink/ink_types.h"

#include <span>
#include <vector>

namespace quirn {

// A stroke whose points all lie within this many radii of one another is a dot (the radius being
// the widest of its points or the pen's own, whichever is larger).
inline constexpr double kInkDotExtent = 2.5;

// Whether a written stroke is a dot rather than a line, for a pen of nominal radius penRadius.
bool isInkDot(std::span<const SP> points, double penRadius);

// The points a written stroke is kept with: a dot becomes one point in the middle of the way the
// pen moved, as wide as the widest of its points, the pen's nominal radius and the way itself; any
// other stroke keeps its points.
std::vector<SP> keptAsDot(std::vector<SP> points, double penRadius);

} // namespace quirn
