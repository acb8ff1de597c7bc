/*
 * Builds triangle meshes for basic solids, and moves and measures them. Each shape function fills
 * a MeshBuilder, which appends vertices as flat x, y, z triples and triangles as index triples,
 * and then passes both lists to a Mesh. Corners run counter-clockwise seen from outside, and the
 * order of points in each loop has to keep that. lathe, tube and extrude return an empty mesh when
 * given too few points or segments. Transforms and bounds work on the flat position list.
 */
#include "machines/geometry.h"

#include "machines/number_forms.h"

#include <cmath>
#include <limits>

namespace quirn::machines {

int32_t MeshBuilder::vertex(V3 p) {
    const auto v = static_cast<int32_t>(positions_.size() / 3);
    positions_.push_back(p.x);
    positions_.push_back(p.y);
    positions_.push_back(p.z);
    return v;
}

void MeshBuilder::triangle(int32_t a, int32_t b, int32_t c) {
    indices_.push_back(a);
    indices_.push_back(b);
    indices_.push_back(c);
}

// Vertex numbers run on without gaps, so b, c and d are v + 1 to v + 3. Quads share no corners
// with each other: a box has 24 vertices and 12 triangles.
void MeshBuilder::quad(V3 a, V3 b, V3 c, V3 d) {
    const int32_t v = vertex(a);
    vertex(b);
    vertex(c);
    vertex(d);
    triangle(v, v + 1, v + 2);
    triangle(v, v + 2, v + 3);
}

// Cuts the shape into a fan from the first point: 5 points give 3 triangles. This fills a convex
// outline exactly; one with a notch may get triangles outside it.
void MeshBuilder::polygon(const std::vector<V3>& points) {
    if (points.size() < 3) return;
    std::vector<int32_t> w;
    w.reserve(points.size());
    for (const V3& p : points) w.push_back(vertex(p));
    for (size_t i = 2; i < w.size(); ++i) triangle(w[0], w[i - 1], w[i]);
}

Mesh MeshBuilder::build() const {
    return Mesh(positions_, indices_);
}

namespace {

V3 ringPoint(int j, double alpha, double r, double y) {
    return {std::cos(j * alpha) * r, y, std::sin(j * alpha) * r};
}

// The cross product with x shrinks to nothing as v nears the x axis, so from 0.9 on the y axis is
// used. v is expected to have length 1; (0, 1, 0) gives (0, 0, -1).
V3 anyPerpendicular(V3 v) {
    const V3 h = std::fabs(v.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
    return v.cross(h).normalized();
}

V3 tubeRingPoint(V3 centre, V3 axis, int m, double radius, double step) {
    const V3 p = anyPerpendicular(axis);
    const V3 q = axis.cross(p).normalized();
    return centre + p * (std::cos(m * step) * radius) + q * (radius * std::sin(m * step));
}

} // namespace

Mesh box(double w, double h, double d) {
    const double hx = w / 2, hy = h / 2, hz = d / 2;
    MeshBuilder b;
    b.quad({-hx, -hy, hz}, {hx, -hy, hz}, {hx, hy, hz}, {-hx, hy, hz});
    b.quad({hx, -hy, -hz}, {-hx, -hy, -hz}, {-hx, hy, -hz}, {hx, hy, -hz});
    b.quad({hx, -hy, hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {hx, hy, hz});
    b.quad({-hx, -hy, -hz}, {-hx, -hy, hz}, {-hx, hy, hz}, {-hx, hy, -hz});
    b.quad({-hx, hy, hz}, {hx, hy, hz}, {hx, hy, -hz}, {-hx, hy, -hz});
    b.quad({-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, -hy, hz}, {-hx, -hy, hz});
    return b.build();
}

// Turns (radius, height) pairs about the y axis. A pair off the axis gets one ring of s vertices
// shared by its neighbouring bands; at radius 0 the band becomes a fan of separate triangles. The
// sides face outwards when the profile runs upwards. A capped cylinder of 48 segments has 96 ring
// and 96 cap vertices, with 96 side and 92 cap triangles.
Mesh lathe(const std::vector<Pair2>& profile, int s, bool capped) {
    if (profile.size() < 2 || s < 3) return Mesh({}, {});
    const double alpha = kTwoPi / s;
    MeshBuilder b;
    std::vector<int32_t> ringStart(profile.size(), -1);
    for (size_t i = 0; i < profile.size(); ++i) {
        // The start stays -1, which the band loop does not read, since it tests for radius 0
        // first.
        if (profile[i].a == 0) continue;
        ringStart[i] = b.vertex(ringPoint(0, alpha, profile[i].a, profile[i].b));
        for (int j = 1; j < s; ++j) b.vertex(ringPoint(j, alpha, profile[i].a, profile[i].b));
    }
    for (size_t i = 0; i + 1 < profile.size(); ++i) {
        const Pair2 p = profile[i], q = profile[i + 1];
        if (p.a == 0 && q.a == 0) continue;
        for (int j = 0; j < s; ++j) {
            const int k = (j + 1) % s;
            if (p.a == 0) {
                const int32_t v = b.vertex({0, p.b, 0});
                b.vertex(ringPoint(j, alpha, q.a, q.b));
                b.vertex(ringPoint(k, alpha, q.a, q.b));
                b.triangle(v, v + 1, v + 2);
            } else if (q.a == 0) {
                const int32_t v = b.vertex(ringPoint(j, alpha, p.a, p.b));
                b.vertex({0, q.b, 0});
                b.vertex(ringPoint(k, alpha, p.a, p.b));
                b.triangle(v, v + 1, v + 2);
            } else {
                const int32_t ri = ringStart[i], rn = ringStart[i + 1];
                b.triangle(ri + j, rn + j, rn + k);
                b.triangle(ri + j, rn + k, ri + k);
            }
        }
    }
    if (capped) {
        const Pair2 first = profile.front(), last = profile.back();
        if (first.a > 0) {
            std::vector<V3> pts;
            for (int j = 0; j < s; ++j) pts.push_back(ringPoint(j, alpha, first.a, first.b));
            b.polygon(pts);
        }
        if (last.a > 0) {
            std::vector<V3> pts;
            // Counted down so that this cap faces the opposite way from the first one.
            for (int j = s - 1; j >= 0; --j) pts.push_back(ringPoint(j, alpha, last.a, last.b));
            b.polygon(pts);
        }
    }
    return b.build();
}

Mesh cylinder(double radius, double height, int segments, bool capped) {
    return lathe({{radius, -height / 2}, {radius, height / 2}}, segments, capped);
}

Mesh tube(const std::vector<V3>& path, double radius, int s, bool capped) {
    if (path.size() < 2 || s < 3 || !(radius > 0)) return Mesh({}, {});
    const double alpha = kTwoPi / s;
    const size_t n = path.size();
    std::vector<V3> tangents(n);
    for (size_t i = 0; i < n; ++i) {
        // At an end the missing side counts as zero, so the tangent is that one segment's
        // direction; in between it halves the corner. Where the path doubles straight back the two
        // cancel, and the incoming direction is kept.
        const V3 back = i == 0 ? V3{} : (path[i] - path[i - 1]).normalized();
        const V3 fwd = i + 1 == n ? V3{} : (path[i + 1] - path[i]).normalized();
        const V3 sum = back + fwd;
        if (sum.length() != 0)
            tangents[i] = sum.normalized();
        else
            tangents[i] = i == 0 ? fwd : back;
    }
    MeshBuilder b;
    V3 normal = anyPerpendicular(tangents[0]);
    std::vector<int32_t> rings(n);
    for (size_t i = 0; i < n; ++i) {
        const V3 t = tangents[i];
        // Carries the last ring's normal over by removing its part along the new tangent, so
        // vertex j of neighbouring rings stays aligned and the wall does not twist. If almost
        // nothing is left, the normal lay along the tangent and a new one is picked.
        V3 r = normal - t * normal.dot(t);
        if (r.length() < 1e-9) r = anyPerpendicular(t);
        normal = r.normalized();
        const V3 bi = t.cross(normal).normalized();
        rings[i] = static_cast<int32_t>(-1);
        for (int j = 0; j < s; ++j) {
            const int32_t v =
                b.vertex(path[i] + normal * (std::cos(j * alpha) * radius) + bi * (std::sin(j * alpha) * radius));
            if (j == 0) rings[i] = v;
        }
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        for (int j = 0; j < s; ++j) {
            const int k = (j + 1) % s;
            b.triangle(rings[i] + j, rings[i] + k, rings[i + 1] + k);
            b.triangle(rings[i] + j, rings[i + 1] + k, rings[i + 1] + j);
        }
    }
    if (capped) {
        std::vector<V3> start, end;
        for (int m = s - 1; m >= 0; --m)
            start.push_back(tubeRingPoint(path.front(), tangents.front(), m, radius, alpha));
        for (int m = 0; m < s; ++m) end.push_back(tubeRingPoint(path.back(), tangents.back(), m, radius, alpha));
        b.polygon(start);
        b.polygon(end);
    }
    return b.build();
}

// Expects (x, y) pairs running counter-clockwise seen from +z, and convex because polygon fans
// them; the other direction would turn the faces inwards. The solid is centred on z = 0.
Mesh extrude(const std::vector<Pair2>& outline, double depth) {
    const size_t n = outline.size();
    if (n < 3) return Mesh({}, {});
    const double hz = depth / 2;
    MeshBuilder b;
    for (size_t i = 0; i < n; ++i) {
        const Pair2 p = outline[i], q = outline[(i + 1) % n];
        b.quad({p.a, p.b, hz}, {p.a, p.b, -hz}, {q.a, q.b, -hz}, {q.a, q.b, hz});
    }
    std::vector<V3> front, back;
    for (const Pair2& p : outline) front.push_back({p.a, p.b, hz});
    for (size_t i = n; i-- > 0;) back.push_back({outline[i].a, outline[i].b, -hz});
    b.polygon(front);
    b.polygon(back);
    return b.build();
}

// Scales, then rotates about x, y and z in that order, then shifts, so the offset is neither
// scaled nor turned. With rotate.z at π/2 the point (0, 1, 0) becomes (-1, 0, 0) before the
// offset.
void transformPositions(std::vector<double>& pos, V3 offset, V3 rotate, double scale) {
    const double cx = std::cos(rotate.x), sx = std::sin(rotate.x);
    const double cy = std::cos(rotate.y), sy = std::sin(rotate.y);
    const double cz = std::cos(rotate.z), sz = std::sin(rotate.z);
    for (size_t i = 0; i + 2 < pos.size(); i += 3) {
        const double x = pos[i] * scale, y = pos[i + 1] * scale, z = pos[i + 2] * scale;
        const double y1 = y * cx - z * sx, z1 = y * sx + z * cx;
        const double x2 = x * cy + z1 * sy, z2 = -x * sy + z1 * cy;
        const double x3 = x2 * cz - y1 * sz, y3 = x2 * sz + y1 * cz;
        pos[i] = x3 + offset.x;
        pos[i + 1] = y3 + offset.y;
        pos[i + 2] = z2 + offset.z;
    }
}

Mesh transformMesh(const Mesh& mesh, V3 offset, V3 rotate, double scale) {
    std::vector<double> pos = mesh.positions();
    transformPositions(pos, offset, rotate, scale);
    // Rotation and a positive scale keep the winding, so the indices go over unchanged.
    return Mesh(std::move(pos), mesh.indices());
}

std::pair<V3, V3> positionBounds(const std::vector<double>& pos) {
    if (pos.size() < 3) return {V3{}, V3{}};
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = pos[static_cast<size_t>(a)];
    // NaN fails both comparisons below and would go unseen: 1, NaN, 3 would give 1 to 3. The flag
    // makes both bounds of that axis NaN and leaves the other axes as they are.
    bool nan[3] = {false, false, false};
    for (size_t i = 0; i + 2 < pos.size(); i += 3) {
        for (int a = 0; a < 3; ++a) {
            const double v = pos[i + static_cast<size_t>(a)];
            if (std::isnan(v)) nan[a] = true;
            // -0.0 counts as below 0.0.
            if (v < lo[a] || (v == lo[a] && std::signbit(v) && !std::signbit(lo[a]))) lo[a] = v;
            if (v > hi[a] || (v == hi[a] && !std::signbit(v) && std::signbit(hi[a]))) hi[a] = v;
        }
    }
    const double q = std::numeric_limits<double>::quiet_NaN();
    for (int a = 0; a < 3; ++a)
        if (nan[a]) lo[a] = hi[a] = q;
    return {V3{lo[0], lo[1], lo[2]}, V3{hi[0], hi[1], hi[2]}};
}

std::pair<V3, V3> meshBounds(const Mesh& mesh) {
    return positionBounds(mesh.positions());
}

std::string V3::toString() const {
    return "V3(" + fixedDecimals(x, 3) + ", " + fixedDecimals(y, 3) + ", " + fixedDecimals(z, 3) + ")";
}

} // namespace quirn::machines
