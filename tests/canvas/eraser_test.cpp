// The partial eraser: what it covers, how it cuts strokes into pieces and how cut ends taper.
#include "ink/partial_eraser.h"

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// The points lie 10 apart from x = 0 to (n - 1) * 10 on one level, so a test can tell from an x
// which point a cut hit. The default id gives the source stroke something its pieces can be seen
// to lose.
StrokePtr horizontal(int n, double r = 1, double y = 0, std::optional<int> id = 11) {
    std::vector<SP> pts;
    for (int i = 0; i < n; ++i) pts.push_back(SP{i * 10.0, y, r});
    return CommittedStroke::make(std::move(pts), 0xFF3366AA, BrushTool::pencil, 1.0, id);
}

} // namespace

TEST(PartialEraser, Coverage) {
    struct Row {
        const char* name;
        std::vector<SP> eraser;
        SP point;
        bool covered;
    };
    // A point counts as covered when its distance to the eraser path is at most the two radii
    // added, touching included. In the swept row the point is 4.5 from the segment and 4 + 0.5
    // just reaches it; a radius interpolated at x = 1 would be 1.3 and miss.
    const Row rows[] = {
        {"empty eraser", {}, {0, 0, 1}, false},
        {"discs exactly touching", {{0, 0, 2}}, {3, 0, 1}, true},
        {"discs apart", {{0, 0, 2}}, {3.01, 0, 1}, false},
        {"swept segment uses the larger radius", {{0, 0, 1}, {10, 0, 4}}, {1, 4.5, 0.5}, true},
        {"beyond the segment's end", {{0, 0, 1}, {10, 0, 1}}, {13, 0, 1}, false},
        {"degenerate segment", {{5, 5, 1}, {5, 5, 1}}, {5, 6.5, 0.5}, true},
    };
    for (const Row& row : rows) EXPECT_EQ(eraserCovers(row.eraser, row.point), row.covered) << row.name;
}

TEST(PartialEraser, UntouchedStrokesAreTheSameObject) {
    StrokePtr far = horizontal(5, 1, 500);
    std::vector<SP> eraser{{0, 0, 5}, {40, 0, 5}};
    auto out = eraseFromStroke(far, eraser);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], far);

    // Inside the eraser's box but no point covered: still the same object.
    StrokePtr near = horizontal(5, 1, 12);
    // The third eraser point stretches the box down past y = 12, yet the closest stroke point,
    // (40, 12), is about 8.5 from the slanted segment and the reach is only 5 + 1.
    std::vector<SP> box{{0, 0, 5}, {40, 0, 5}, {60, 20, 1}};
    EXPECT_EQ(eraseFromStroke(near, box).front(), near);

    std::vector<StrokePtr> page{far, near};
    PageErasure erasure = eraseFromPage(page, eraser);
    EXPECT_TRUE(erasure.changedIndices.empty());
    EXPECT_TRUE(erasure.pieces.empty());
}

TEST(PartialEraser, MiddleCutGivesTwoTaperedPieces) {
    StrokePtr s = horizontal(11, 1);
    std::vector<SP> eraser{{50, -20, 2}, {50, 20, 2}}; // covers the point at x = 50 only
    auto pieces = eraseFromStroke(s, eraser);
    // Must stop the test on failure, since both pieces are indexed below.
    ASSERT_EQ(pieces.size(), 2u);
    const auto& first = pieces[0]->points();
    const auto& second = pieces[1]->points();
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_DOUBLE_EQ(first.back().x, 40);
    // With points 10 apart the ramp of a radius 1 stroke, 2.5 long, ends before the next point, so
    // only the point at the cut shrinks.
    EXPECT_DOUBLE_EQ(first.back().r, 0.3) << "the end next to the cut";
    EXPECT_DOUBLE_EQ(first.front().r, 1) << "the uncut start keeps its width";
    EXPECT_DOUBLE_EQ(second.front().x, 60);
    EXPECT_DOUBLE_EQ(second.front().r, 0.3);
    EXPECT_DOUBLE_EQ(second.back().r, 1);
    for (const StrokePtr& p : pieces) {
        EXPECT_NE(p, s);
        EXPECT_FALSE(p->id().has_value());
        EXPECT_EQ(p->color(), s->color());
        EXPECT_EQ(p->tool(), s->tool());
        EXPECT_EQ(p->opacity(), s->opacity());
    }
}

TEST(PartialEraser, RunsOfOnePointAreDroppedAndFullCoverLeavesNothing) {
    StrokePtr s = horizontal(5, 1);
    // Covers x = 10 and x = 30: left with runs {0}, {20}, {40}: all single points.
    std::vector<SP> spots{{10, 0, 1}};
    auto after = eraseFromStroke(s, spots);
    ASSERT_EQ(after.size(), 1u) << "run {0} dropped, run {20, 30, 40} kept";
    EXPECT_EQ(after[0]->points().size(), 3u);

    // The sweep crosses the stroke at x = 10, runs along y = 30 well clear of it, and comes back
    // across at x = 30, leaving 0, 20 and 40 isolated.
    std::vector<SP> both{{10, -30, 1}, {10, 30, 1}, {30, 30, 1}, {30, -30, 1}};
    EXPECT_TRUE(eraseFromStroke(s, both).empty()) << "no stretch longer than one point survives";

    // The untouched stroke comes first so that the expected index is 1, a position in the page and
    // not a count.
    std::vector<StrokePtr> page{horizontal(3, 1, 100), s};
    std::vector<SP> all{{-10, 0, 5}, {50, 0, 5}};
    PageErasure erasure = eraseFromPage(page, all);
    EXPECT_EQ(erasure.changedIndices, std::vector<int>{1}) << "covered everywhere, still listed";
    EXPECT_TRUE(erasure.pieces.empty());
}

TEST(PartialEraser, TaperRamp) {
    struct Row {
        const char* name;
        std::vector<SP> points;
        // The end flag precedes the start flag, matching the argument order of taperCutEnds;
        // swapped bools would still compile.
        bool cutAtEnd, cutAtStart;
        std::vector<double> radii;
    };
    // The factor climbs linearly from 0.3 at the cut to 1, so halfway, at 1.25 of 2.5, it is 0.65.
    // The radius 0 row shows the ramp length following the cut point's own radius: the neighbour 1
    // away keeps its full 2. With both ends cut the middle stays 0.65, as the factors are not
    // multiplied.
    const Row rows[] = {
        {"cut at start of radius 1", {{0, 0, 1}, {1.25, 0, 1}, {2.5, 0, 1}, {5, 0, 1}}, false, true, {0.3, 0.65, 1, 1}},
        {"cut at end", {{0, 0, 1}, {1.25, 0, 1}, {2.5, 0, 1}}, true, false, {1, 0.65, 0.3}},
        {"radius 0 next to the cut", {{0, 0, 0}, {1, 0, 2}}, false, true, {0, 2}},
        {"no cut", {{0, 0, 1}, {1, 0, 1}}, false, false, {1, 1}},
        {"both ends: the smaller ramp wins", {{0, 0, 1}, {1.25, 0, 1}, {2.5, 0, 1}}, true, true, {0.3, 0.65, 0.3}},
    };
    for (const Row& row : rows) {
        auto out = taperCutEnds(row.points, row.cutAtEnd, row.cutAtStart);
        ASSERT_EQ(out.size(), row.radii.size()) << row.name;
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i].r, row.radii[i], 1e-12) << row.name << " " << i;
    }
}
