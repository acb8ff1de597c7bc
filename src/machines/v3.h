// The three-component vector every part of the mechanism simulator computes with. Immutable by
// use: operations return new vectors.
#pragma once

#include <cmath>
#include <string>

namespace quirn::machines {

struct V3 {
    double x = 0, y = 0, z = 0;

    friend V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(const V3&, const V3&) = default;

    double dot(V3 b) const { return x * b.x + y * b.y + z * b.z; }
    double length() const { return std::sqrt(x * x + y * y + z * z); }
    // The zero vector stays zero rather than becoming NaN.
    V3 normalized() const {
        const double l = length();
        return l == 0 ? V3{} : V3{x / l, y / l, z / l};
    }
    V3 cross(V3 b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    // "V3(1.000, -0.500, 0.000)"
    std::string toString() const;
};

} // namespace quirn::machines
