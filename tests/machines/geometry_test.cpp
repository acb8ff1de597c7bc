// Part meshes: counts, vertex and triangle order, winding, the transform and the bounds.
#include "machines/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quirn::machines;

namespace {

// Positions are stored flat as x, y, z triples, so vertex 2 starts at index 6.
V3 vertexOf(const Mesh& m, size_t v) {
    return {m.positions()[3 * v], m.positions()[3 * v + 1], m.positions()[3 * v + 2]};
}

// Not normalised: the length is twice the triangle's area and the direction follows the right-hand
// rule, so swapping two corners flips it. A triangle without area gives the zero vector.
V3 faceNormal(const Mesh& m, size_t t) {
    const auto& i = m.indices();
    const V3 a = vertexOf(m, static_cast<size_t>(i[3 * t])), b = vertexOf(m, static_cast<size_t>(i[3 * t + 1])),
             c = vertexOf(m, static_cast<size_t>(i[3 * t + 2]));
    return (b - a).cross(c - a);
}

// Every face of a convex solid centred at `centre` points away from it.
void expectOutward(const Mesh& m, V3 centre) {
    // The centre must lie strictly inside the solid. The comparison is strict as well, so a
    // triangle without area fails along with one wound the wrong way.
    const auto& i = m.indices();
    for (size_t t = 0; t < m.triangleCount(); ++t) {
        const V3 a = vertexOf(m, static_cast<size_t>(i[3 * t])), b = vertexOf(m, static_cast<size_t>(i[3 * t + 1])),
                 c = vertexOf(m, static_cast<size_t>(i[3 * t + 2]));
        const V3 mid = (a + b + c) * (1.0 / 3);
        EXPECT_GT(faceNormal(m, t).dot(mid - centre), 0) << "triangle " << t;
    }
}

// For coordinates that pass through sine and cosine; values free of such rounding are compared
// exactly in the tests.
void expectNear(V3 got, V3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

} // namespace

TEST(Geometry, BuilderCounts) {
    struct Row {
        const char* name;
        Mesh mesh;
        size_t vertices, triangles;
    };
    // Faces that meet at an edge do not share vertices: the box has 6 × 4 = 24. The capped
    // cylinder has two rings of 3 plus two caps of 3, and 6 side triangles plus one for each cap.
    // A cap of n corners takes n − 2 triangles, so the capped tube gets 2 × 4 = 8 beside its 2 × 6
    // × 2 = 24. Degenerate input yields an empty mesh.
    const std::vector<Row> rows = {
        {"box", box(2, 2, 2), 24, 12},
        {"capped cylinder of 3", cylinder(1, 2, 3, true), 12, 8},
        {"open cylinder", cylinder(1, 2, 24, false), 48, 48},
        {"lathe meeting the axis at both ends", lathe({{0, 0}, {1, 0.5}, {0, 1}}, 5, true), 7 * 5, 2 * 5},
        {"lathe of one point", lathe({{1, 0}}, 8, true), 0, 0},
        {"lathe of two segments", lathe({{1, 0}, {1, 1}}, 2, true), 0, 0},
        {"tube of 4", tube({{0, 0, 0}, {0, 0, 10}}, 1, 4, false), 8, 8},
        {"capped tube of three points", tube({{0, 0, 0}, {0, 0, 10}, {5, 0, 15}}, 1, 6, true), 3 * 6 + 12, 24 + 8},
        {"tube of radius 0", tube({{0, 0, 0}, {0, 0, 1}}, 0, 8, true), 0, 0},
        {"extruded triangle", extrude({{0, 0}, {1, 0}, {0, 1}}, 1), 18, 8},
        {"extrude of two points", extrude({{0, 0}, {1, 0}}, 1), 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.mesh.vertexCount(), r.vertices);
        EXPECT_EQ(r.mesh.triangleCount(), r.triangles);
    }
}

TEST(Geometry, FirstTrianglesAndWinding) {
    const Mesh b = box(2, 2, 2);
    // The +z face comes first, its corners counter-clockwise as seen from outside and split into
    // two triangles that share corner 0. Their edges (2, 0, 0) and (2, 2, 0) cross to (0, 0, 4),
    // which points outward.
    EXPECT_EQ(vertexOf(b, 0), (V3{-1, -1, 1}));
    EXPECT_EQ(vertexOf(b, 1), (V3{1, -1, 1}));
    EXPECT_EQ(vertexOf(b, 2), (V3{1, 1, 1}));
    EXPECT_EQ((std::vector<int32_t>(b.indices().begin(), b.indices().begin() + 6)),
              (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_GT(faceNormal(b, 0).z, 0);
    expectOutward(b, {});

    const Mesh c = cylinder(1, 2, 3, true);
    // Ring vertex j of the lower ring, then the upper ring; the first cap at y = −1 faces −y.
    expectNear(vertexOf(c, 0), {1, -1, 0});
    expectNear(vertexOf(c, 3), {1, 1, 0});
    // Three side quads make triangles 0 to 5, so 6 and 7 are the caps. Likewise the two side rings
    // use vertices 0 to 5, and vertex 6 opens the first cap.
    const V3 firstCap = faceNormal(c, 6);
    EXPECT_EQ(vertexOf(c, 6).y, -1);
    EXPECT_LT(firstCap.y, 0);
    EXPECT_GT(faceNormal(c, 7).y, 0);
    expectOutward(cylinder(1, 2, 16, true), {});
    // The centre's z of 0 works because the extrusion reaches to both sides of that plane.
    expectOutward(extrude({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1), {0.5, 0.5, 0});
}

TEST(Geometry, TubeRingFollowsItsFrame) {
    const Mesh t = tube({{0, 0, 0}, {0, 0, 10}}, 1, 4, false);
    // Tangent (0, 0, 1); the ring's normal is the tangent crossed with x, (0, 1, 0); b = (−1, 0, 0).
    const std::vector<V3> ring = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    // Vertex j stands j quarter turns from the normal towards b. The second ring repeats the first
    // without twist, 10 further along z.
    for (size_t j = 0; j < 4; ++j) {
        expectNear(vertexOf(t, j), ring[j]);
        expectNear(vertexOf(t, 4 + j), ring[j] + V3{0, 0, 10});
    }
    expectOutward(t, {0, 0, 5}); // the sides face away from the path
}

TEST(Geometry, TransformAndBounds) {
    const Mesh point({1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2});
    const Mesh turned = transformMesh(point, {}, {0, 0, 1.5707963267948966});
    expectNear(vertexOf(turned, 0), {0, 1, 0});
    // Scaling comes before the translation: 1 × 2 + 1 = 3, where the other order would give 4.
    const Mesh moved = transformMesh(point, {1, 1, 1}, {}, 2);
    EXPECT_EQ(vertexOf(moved, 0), (V3{3, 1, 1}));
    // Order of rotations: x first, then y, then z.
    const Mesh both =
        transformMesh(Mesh({0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2}), {}, {1.5707963267948966, 1.5707963267948966, 0});
    // Turning about y first would leave (0, 1, 0) in place and end at (0, 0, 1).
    expectNear(vertexOf(both, 0), {1, 0, 0}); // (0,1,0) → about x → (0,0,1) → about y → (1,0,0)
    EXPECT_EQ(point.positions()[0], 1);       // the input is untouched

    const auto [lo, hi] = meshBounds(box(2, 4, 6));
    EXPECT_EQ(lo, (V3{-1, -2, -3}));
    EXPECT_EQ(hi, (V3{1, 2, 3}));
    // An empty mesh gives zero bounds, not the infinities a running minimum and maximum might
    // start from.
    const auto [elo, ehi] = meshBounds(Mesh({}, {}));
    EXPECT_EQ(elo, V3{});
    EXPECT_EQ(ehi, V3{});
    // A NaN must reach both bounds of its own axis, though plain comparisons could drop it, and
    // leave the other axes alone.
    const auto [nlo, nhi] = meshBounds(Mesh({0, std::nan(""), 0, 1, 1, 1, 2, 2, 2}, {0, 1, 2}));
    EXPECT_TRUE(std::isnan(nlo.y) && std::isnan(nhi.y));
    EXPECT_EQ(nhi.x, 2);
    // −0.0 counts as smaller than 0 here. The two compare equal, so the sign bit has to be looked
    // at.
    EXPECT_TRUE(std::signbit(meshBounds(Mesh({0, 0, 0, -0.0, 0, 0, 1, 0, 0}, {0, 1, 2})).first.x));
}

TEST(Geometry, VectorOperations) {
    // The zero vector comes back unchanged, where dividing by its length would give NaN.
    EXPECT_EQ(V3{}.normalized(), V3{});
    EXPECT_EQ((V3{3, 0, 4}).normalized(), (V3{0.6, 0, 0.8}));
    EXPECT_EQ((V3{1, 0, 0}).cross({0, 1, 0}), (V3{0, 0, 1}));
    MeshBuilder b;
    // Fewer than three corners add nothing, not even the vertices.
    b.polygon({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(b.build().vertexCount(), 0u);
}
