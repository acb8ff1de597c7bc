// The audit's checks and their sentences.
#include "machines/machine_audit.h"

#include <gtest/gtest.h>

using namespace quirn::machines;

namespace {

// Builds small machines out of box parts, audits them and compares the findings, mostly as whole
// sentences and in order. auditBox makes a part from a size and a centre position, and texts turns
// the findings into strings, so a table row can state its expected output literally. The ground
// height is optional, and without one a part that rests on nothing is not reported. Further tests
// call chunkBounds and overlapVolume directly, or hand the audit broken meshes and a view frame.
Part auditBox(const std::string& name, V3 size, V3 at, std::optional<std::string> parent = std::nullopt) {
    Part p;
    p.name = name;
    p.mesh = std::make_shared<const Mesh>(box(size.x, size.y, size.z));
    p.position = at;
    p.parent = std::move(parent);
    return p;
}

// Keeps the order of the findings, so comparing the result also pins the order in which the audit
// reports them. Each string is the check's name, the message and then the part names in brackets.
std::vector<std::string> texts(const MachineAudit& a) {
    std::vector<std::string> out;
    for (const AuditFinding& f : a.findings) out.push_back(f.toString());
    return out;
}

} // namespace

TEST(MachineAudit, NoPartsPass) {
    const MachineAudit a = auditMachine({}, {}, 0.0);
    EXPECT_TRUE(a.passes());
    EXPECT_EQ(a.toString(), "audit: all checks 0");
}

// Every row runs with no allowed overlaps and no frame. The whole list is compared, so an extra
// finding fails as well, and an empty list means the machine passes.
TEST(MachineAudit, FindingSentences) {
    struct Row {
        const char* name;
        std::vector<Part> parts;
        std::optional<double> ground;
        std::vector<std::string> findings;
    };
    const V3 cube{1, 1, 1}, tiny{0.1, 0.1, 0.1};
    // Expected once for each pair among three parts of one name. The boxes stand at x 0, 5 and 9
    // and never touch, yet each pair counts a full cube of 1 by 1 by 1.
    const std::string shared =
        "interpenetration: \"base\" and \"base\" share about 1.00 cubic units; painter's order cannot order two "
        "overlapping solids. Split one so their visible faces do not cross, or declare the overlap if it is meant and "
        "hidden (base, base)";
    // Positions are centres. A box 10 high at y 6 has its underside at 1 and floats, while at 5.04
    // the gap of 0.04 is tolerated. The cup's underside is at 2.03 over a table top at 2.
    // Half-overlapping cubes share x from 0 to 0.5, which gives 0.50 cubic units; at 0.995 the
    // shared 0.005 is too little to report. The lamp hangs far from the table and passes because
    // it has a parent.
    const std::vector<Row> rows = {
        {"three of a name",
         {auditBox("base", cube, {0, 0.5, 0}), auditBox("base", cube, {5, 0.5, 0}), auditBox("base", cube, {9, 0.5, 0})},
         0.0,
         {"duplicateName: two parts are called \"base\"; rename one, because parenting and re-baking both address "
          "parts by name (base)",
          "duplicateName: two parts are called \"base\"; rename one, because parenting and re-baking both address "
          "parts by name (base)",
          // Parts of one name share one record, so every pair of them overlaps itself.
          shared, shared, shared}},
        {"missing parent",
         {auditBox("arm", cube, {0, 0.5, 0}, "ghost")},
         std::nullopt,
         {"missingParent: \"arm\" names parent \"ghost\", which is not in the machine; it draws where it was declared "
          "instead of where its parent is (arm, ghost)"}},
        {"a loop of three, reported once from its smallest name",
         // Tiny, since the loop composes all three onto one place.
         {auditBox("b", tiny, {0, 0, 0}, "c"), auditBox("a", tiny, {3, 0, 0}, "b"), auditBox("c", tiny, {6, 0, 0}, "a")},
         std::nullopt,
         {"parentCycle: these parts name each other in a loop; the renderer stops partway through, so the machine "
          "draws with a transform nobody intended (a, b, c)"}},
        {"its own parent",
         {auditBox("self", cube, {0, 0, 0}, "self")},
         std::nullopt,
         {"parentCycle: these parts name each other in a loop; the renderer stops partway through, so the machine "
          "draws with a transform nobody intended (self)"}},
        {"floating",
         {auditBox("base", {10, 10, 10}, {0, 6, 0})},
         0.0,
         {"unsupported: \"base\" rests on nothing \u2014 its underside is at y=1.00 with no part beneath it and the "
          "ground at y=0.00 (base)"}},
        {"within 0.05 of the ground", {auditBox("base", {10, 10, 10}, {0, 5.04, 0})}, 0.0, {}},
        {"not standing", {auditBox("base", {10, 10, 10}, {0, 6, 0})}, std::nullopt, {}},
        {"resting on another part",
         {auditBox("table", {10, 2, 10}, {0, 1, 0}), auditBox("cup", {2, 2, 2}, {0, 3.03, 0})},
         0.0,
         {}},
        {"a child rests on its parent",
         {auditBox("table", {10, 2, 10}, {0, 1, 0}), auditBox("lamp", {2, 2, 2}, {40, 20, 0}, "table")},
         0.0,
         {}},
        {"half-overlapping cubes",
         {auditBox("a", cube, {0, 0.5, 0}), auditBox("b", cube, {0.5, 0.5, 0})},
         0.0,
         {"interpenetration: \"a\" and \"b\" share about 0.50 cubic units; painter's order cannot order two "
          "overlapping solids. Split one so their visible faces do not cross, or declare the overlap if it is meant "
          "and hidden (a, b)"}},
        {"touching faces", {auditBox("a", cube, {0, 0.5, 0}), auditBox("b", cube, {1, 0.5, 0})}, 0.0, {}},
        {"a sliver of overlap", {auditBox("a", cube, {0, 0.5, 0}), auditBox("b", cube, {0.995, 0.5, 0})}, 0.0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(texts(auditMachine(r.parts, {}, r.ground)), r.findings);
    }
}

TEST(MachineAudit, AllowedOverlapsSilenceOnlyTheirPair) {
    // Along x the boxes span -0.5 to 0.5, 0 to 1 and -0.3 to 0.7, so all three pairs overlap and
    // allowing one leaves two.
    const std::vector<Part> parts = {auditBox("b", {1, 1, 1}, {0, 0.5, 0}), auditBox("a", {1, 1, 1}, {0.5, 0.5, 0}),
                                     auditBox("c", {1, 1, 1}, {0.2, 0.5, 0})};
    const MachineAudit a = auditMachine(parts, {overlapKey("b", "a")}, 0.0);
    ASSERT_EQ(a.findings.size(), 2u);
    // Pairs are named in the order the parts were declared, not sorted as in overlapKey, so b
    // comes before c and also before a.
    EXPECT_EQ(a.findings[0].parts, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(a.findings[1].parts, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(overlapKey("b", "a"), "a|b");
    EXPECT_EQ(overlapKey("B", "a"), "B|a"); // code-unit order: capitals first
    // Twenty characters take in the count line, the line break and the first two letters of
    // "interpenetration".
    EXPECT_EQ(a.toString().substr(0, 20), "audit: 2 findings\nin");
}

TEST(MachineAudit, ChunksFollowALongRod) {
    EXPECT_EQ(chunkBounds(box(1, 1, 1)).size(), 1u);
    // The box has only twelve triangles, all as long as the rod or at its ends, and must still be
    // split into more than one slab.
    const auto rod = chunkBounds(box(100, 2, 2));
    EXPECT_GT(rod.size(), 1u);
    // A diagonal rod does not claim the whole of its bounding box.
    const Mesh diagonal =
        tube({{0, 0, 0}, {25, 0, 0}, {50, 0, 0}, {75, 0, 0}, {100, 0, 0}, {100, 100, 0}}, 1, 8, false);
    const auto slabs = chunkBounds(transformMesh(diagonal, {}, {0, 0, 0}));
    EXPECT_GT(slabs.size(), 1u);
    EXPECT_LE(slabs.size(), 16u);
    // The boxes share x from 0.5 to 1 over a full 1 by 1 face, hence 0.5. Boxes that only meet at
    // x = 1 must give exactly 0, or touching parts would count as overlapping.
    EXPECT_EQ(overlapVolume({{0, 0, 0}, {1, 1, 1}}, {{0.5, 0, 0}, {1.5, 1, 1}}), 0.5);
    EXPECT_EQ(overlapVolume({{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}), 0);
}

TEST(MachineAudit, SixteenSlabsForALongFinelyCutRod) {
    // A rod 100 long with a 2 by 2 section whose sides are cut along its length: 100 / 2 = 50,
    // held to 16 slabs along x.
    MeshBuilder b;
    for (int i = 0; i < 50; ++i) {
        // Each turn adds a piece 2 long to the +z and the -z side, wound in opposite directions so
        // both face outwards. The other sides stay open, since the bounds need only these
        // triangles.
        const double x0 = i * 2.0, x1 = x0 + 2;
        b.quad({x0, -1, 1}, {x1, -1, 1}, {x1, 1, 1}, {x0, 1, 1});
        b.quad({x1, -1, -1}, {x0, -1, -1}, {x0, 1, -1}, {x1, 1, -1});
    }
    EXPECT_EQ(chunkBounds(b.build()).size(), 16u);
}

TEST(MachineAudit, DegenerateGeometry) {
    // Two of the twelve faces collapsed: the +z quad flattened onto a line.
    std::vector<double> pos = box(1, 1, 1).positions();
    // Positions are a flat list of x, y, z, so 3 * v + 1 is the y of vertex v. With all four at y
    // 0 the quad's two triangles have no area.
    for (int v = 0; v < 4; ++v) pos[3 * static_cast<size_t>(v) + 1] = 0; // y of the +z face's corners
    Part p;
    p.name = "plate";
    p.mesh = std::make_shared<const Mesh>(Mesh(pos, box(1, 1, 1).indices()));
    Part empty;
    empty.name = "nothing";
    empty.mesh = std::make_shared<const Mesh>(Mesh({}, {}));
    // The copy shares the plate's mesh and differs only in its position, so the fault shows only
    // once the part is placed. Its two flat faces are not reported a second time.
    Part nan = p;
    nan.name = "nan";
    nan.position = {std::nan(""), 0, 0};
    // The plate and its copy are declared as an allowed overlap, which keeps the list to findings
    // about geometry.
    const auto found = texts(auditMachine({p, empty, nan}, {overlapKey("nan", "plate")}, std::nullopt));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "degenerateGeometry: 2 of 12 faces have no area; they contribute nothing and make the depth "
                        "sort do more work for it (plate)");
    EXPECT_EQ(found[1], "degenerateGeometry: has no triangles, so it draws as nothing at all (nothing)");
    EXPECT_EQ(found[2], "degenerateGeometry: has a coordinate that is not finite; the whole part vanishes (nan)");
}

TEST(MachineAudit, OffFrameOnlyWithAFrame) {
    const std::vector<Part> parts = {auditBox("far", {10, 10, 10}, {500, 0, 0})};
    EXPECT_TRUE(auditMachine(parts, {}, std::nullopt).passes());
    // The frame is given as left, top, right, bottom in projected coordinates. The part's own x of
    // 500 and y of 0 would lie within these numbers, so it is the projection that puts it outside.
    const MachineAudit a = auditMachine(parts, {}, std::nullopt, AuditFrame{0, -100, 600, 100});
    ASSERT_EQ(a.findings.size(), 1u);
    EXPECT_EQ(a.findings[0].check, AuditCheck::offFrame);
    // The message is checked in pieces, which leaves the projected coordinates between them free.
    EXPECT_NE(a.findings[0].message.find(", outside the frame 0.0,-100.0 \u2192 600.0,100.0; move it or widen"),
              std::string::npos)
        << a.findings[0].message;
    EXPECT_EQ(a.findings[0].message.substr(0, 12), "projects to ");
}
