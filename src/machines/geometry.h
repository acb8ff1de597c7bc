// Part shapes as triangle meshes: five builders, the transform and the bounds.
//
// The renderer culls triangles by their winding and the audit slices them by their order, so
// the vertex order, triangle order and counter-clockwise-from-outside winding of every builder
// are fixed here and tested as such. Builders never fail: arguments they cannot use give the
// empty mesh, which the declaration reader then refuses as a part.
#pragma once

#include "experiments/mesh.h"
#include "machines/v3.h"

#include <utility>
#include <vector>

namespace quirn::machines {

using experiments::Mesh;

struct Pair2 {
    double a = 0, b = 0; // (radius, y) of a profile, (x, y) of an outline
};

// Collects positions and indices; vertices are never shared with earlier geometry.
class MeshBuilder {
public:
    int32_t vertex(V3 p);
    void triangle(int32_t a, int32_t b, int32_t c);
    void quad(V3 a, V3 b, V3 c, V3 d);
    // A fan from the first point; fewer than three points add nothing.
    void polygon(const std::vector<V3>& points);
    Mesh build() const;

private:
    std::vector<double> positions_;
    std::vector<int32_t> indices_;
};

inline constexpr double kTwoPi = 6.283185307179586;

Mesh box(double w, double h, double d);
Mesh cylinder(double radius, double height, int segments, bool capped);
Mesh lathe(const std::vector<Pair2>& profile, int segments, bool capped);
Mesh tube(const std::vector<V3>& path, double radius, int segments, bool capped);
Mesh extrude(const std::vector<Pair2>& outline, double depth);

// Every vertex p becomes R·(scale·p) + offset, R turning about x, then y, then z.
Mesh transformMesh(const Mesh& mesh, V3 offset, V3 rotate = {}, double scale = 1);
// The same on bare positions, for callers that need no normals (the renderer's hot path).
void transformPositions(std::vector<double>& positions, V3 offset, V3 rotate, double scale);

// (min corner, max corner); the empty mesh gives two zero vectors; NaN spreads on its axis.
std::pair<V3, V3> meshBounds(const Mesh& mesh);
std::pair<V3, V3> positionBounds(const std::vector<double>& positions);

} // namespace quirn::machines
