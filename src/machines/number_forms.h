// How the simulator writes numbers into its sentences and colour texts. Authors compare these
// texts with what their tools print, so the forms are fixed: a given count of decimals with
// halves rounded away from zero, and the shortest form that reads back as the same double.
#pragma once

#include <cmath>
#include <string>

namespace quirn::machines {

// Exactly `decimals` digits after the point; halves (of the exact binary value) away from zero;
// "NaN", "Infinity", "-Infinity" for what is not a finite number.
std::string fixedDecimals(double value, int decimals);
// The shortest text that reads back as the same double; whole values keep a ".0" (600.0),
// very large or small ones use an exponent (1e+21, 1e-7).
std::string shortestReal(double value);
// Rounds to the nearest integer with halves away from zero (24.5 -> 25, -2.5 -> -3).
inline double roundHalfAway(double v) {
    return std::round(v);
}

} // namespace quirn::machines
