// The stroke and page model: edit-record algebra, brushes, stroke identity, the store conversion
// table and the page renumbering shared by every per-page cache.
#include "ink/ink_types.h"
#include "ink/page_remap.h"
#include "ink/stroke_edit.h"
#include "ink/stroke_record.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace quirn;

namespace {

// A level stroke of two points 10 units apart, radius 1. Without an id it counts as not yet
// stored. Each call makes a new object, so the tests below can tell strokes of equal content apart
// by pointer.
StrokePtr idStroke(std::optional<int> id = std::nullopt, double x = 0) {
    return CommittedStroke::make({{x, 0, 1}, {x + 10, 0, 1}}, kDefaultInkColor, BrushTool::pen, 1.0, id);
}

// Keeps the order of the pairs, so a comparison with the result checks order as well as
// membership.
std::vector<int> indices(const std::vector<IndexedStroke>& pairs) {
    std::vector<int> out;
    for (const auto& p : pairs) out.push_back(p.index);
    return out;
}

} // namespace

TEST(StrokeEditAlgebra, RemovedPairsKeepsValidDistinctIndicesAscending) {
    std::vector<StrokePtr> page{idStroke(), idStroke(), idStroke(), idStroke()};
    // On a page of four, 5 and -1 name no stroke and are dropped, and the repeated 2 counts once,
    // which leaves a single pair.
    const int wanted[] = {5, -1, 2, 2};
    auto pairs = removedPairs(page, wanted);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].index, 2);
    EXPECT_EQ(pairs[0].stroke, page[2]);
}

// The wanted numbers are positions on the page, not ids. Both positions 1 and 0 leave the page,
// but the stroke at 1 has no id, so only 7 is reported for deletion from the store.
TEST(StrokeEditAlgebra, PartitionGivesIdsOnlyOfStoredStrokes) {
    std::vector<StrokePtr> page{idStroke(7), idStroke(), idStroke(9)};
    const int wanted[] = {1, 0};
    RemovalSplit split = partitionForRemoval(page, wanted);
    ASSERT_EQ(split.kept.size(), 1u);
    EXPECT_EQ(split.kept[0], page[2]);
    EXPECT_EQ(split.removedIds, std::vector<int>{7});
}

TEST(StrokeEditAlgebra, AddedPairs) {
    std::vector<StrokePtr> page{idStroke(), idStroke()};
    struct Row {
        const char* name;
        StrokeEdit edit;
        std::vector<int> expected;
    };
    // Without indices, the added strokes are the last ones on the page: a count of 1 on a page of
    // two gives index 1, and a count of 3 is cut to the two present. Given indices are used
    // instead of the count, even when it is 0, and 7 is dropped because the page has no such
    // place.
    const Row rows[] = {
        {"more added than present", {0, {}, 3, std::nullopt}, {0, 1}},
        {"last one", {0, {}, 1, std::nullopt}, {1}},
        {"nothing added", {0, {}, 0, std::nullopt}, {}},
        {"put back at indices", {0, {}, 0, std::vector<int>{1, 7}}, {1}},
    };
    for (const Row& row : rows) EXPECT_EQ(indices(addedPairs(page, row.edit)), row.expected) << row.name;
}

// The pairs come in out of order. Putting y in at 0 first gives y, a, b; x then asks for 5, past
// the end of three strokes, and lands at 3. The returned indices are the places really used, so a
// later undo can find the strokes there.
TEST(StrokeEditAlgebra, WithRestoredInsertsLowestIndexFirstAndClamps) {
    StrokePtr a = idStroke(), b = idStroke(), x = idStroke(), y = idStroke();
    std::vector<StrokePtr> page{a, b};
    std::vector<IndexedStroke> pairs{{5, x}, {0, y}};
    RestoredList out = withRestored(page, pairs);
    EXPECT_EQ(out.strokes, (std::vector<StrokePtr>{y, a, b, x}));
    EXPECT_EQ(out.indices, (std::vector<int>{0, 3}));
    EXPECT_EQ(page.size(), 2u) << "the argument is not changed";
}

TEST(StrokeEditAlgebra, InverseEditIsNeverEmpty) {
    StrokeEdit inverse = inverseEdit(StrokeEdit{3, {}, 1, std::nullopt}, {}, {});
    EXPECT_EQ(inverse.page, 3);
    EXPECT_EQ(inverse.addedCount, 0);
    // An index list that is present but holds nothing still marks the edit as a restoring one.
    // That is what keeps isEmpty() false here although the count is 0; the edit on the last line,
    // with no list at all, is empty.
    ASSERT_TRUE(inverse.addedIndices.has_value());
    EXPECT_FALSE(inverse.isEmpty());
    EXPECT_TRUE((StrokeEdit{0, {}, 0, std::nullopt}).isEmpty());
}

// Comparing two StrokePtr compares the objects pointed to, so a and b differ although their points
// and id are the same.
TEST(CommittedStrokeModel, IdentityNotValueAndCopiesAreNew) {
    StrokePtr a = idStroke(1), b = idStroke(1);
    EXPECT_NE(a, b);
    // The new id goes on a new object with the same points; the stroke it was made from is a
    // different object.
    StrokePtr withId = a->withId(4);
    EXPECT_NE(withId, a);
    EXPECT_EQ(withId->id(), 4);
    EXPECT_EQ(withId->points(), a->points());
    // A moved stroke is new ink that the store has not seen, so it must not carry the id of its
    // source.
    StrokePtr moved = a->shiftedBy(3, -2);
    EXPECT_NE(moved, a);
    EXPECT_FALSE(moved->id().has_value());
    EXPECT_EQ(moved->points()[0], (SP{3, -2, 1}));
    EXPECT_EQ(moved->color(), a->color());
    // The points span x 0 to 10 at y 0, and the radius of 1 widens that box on each side.
    EXPECT_EQ(a->bounds(), (InkRect{-1, -1, 11, 1}));
}

TEST(BrushModel, PresetsAndRadiusRange) {
    BrushConfig select{BrushTool::select, BrushSize::large, kDefaultInkColor};
    // The select tool has no width of its own here: at the large size it reports the bold 1.3.
    EXPECT_DOUBLE_EQ(select.preset().width, 1.3);
    EXPECT_STREQ(select.preset().label, "Bold");
    BrushConfig start;
    EXPECT_EQ(start.tool, BrushTool::pen);
    EXPECT_EQ(start.size, BrushSize::medium);
    EXPECT_EQ(start.color, 0xFF0D0D0Du);
    // The medium width 0.8 is the middle of the range: radii run from 0.8 * 0.7 = 0.56 to 0.8 *
    // 1.3 = 1.04.
    EXPECT_DOUBLE_EQ(start.maxR(), 0.8 * 1.3);
    EXPECT_DOUBLE_EQ(start.minR(), 0.8 * 0.7);
    BrushConfig marker = start.copyWith(BrushTool::highlighter, BrushSize::large);
    EXPECT_EQ(marker.color, start.color);
    // Both ends of the range are equal, so a highlighter keeps one radius whatever the speed or
    // pressure.
    EXPECT_DOUBLE_EQ(marker.minR(), 16);
    EXPECT_DOUBLE_EQ(marker.maxR(), 16);
    EXPECT_DOUBLE_EQ(marker.preset().opacity, 0.18);
    // An index outside the tools is held to the nearest end: 9 becomes the last tool, -1 the
    // first.
    EXPECT_EQ(brushToolFromIndex(9), BrushTool::pan);
    EXPECT_EQ(brushToolFromIndex(-1), BrushTool::pencil);
}

TEST(StoreConversion, ToTheStoreRecord) {
    // The radii 1, 2 and 3 have a mean of 2, which becomes the base radius below. The 0x80 alpha
    // goes into none of the three colour channels.
    StrokePtr s = CommittedStroke::make({{1, 2, 1}, {3, 4, 2}, {5, 6, 3}}, 0x80123456, BrushTool::eraser, 1.0, 42);
    StoredStroke r = toStoredStroke(*s);
    EXPECT_EQ(r.id, 0) << "the store assigns the id";
    EXPECT_EQ(r.colorR, 0x12);
    EXPECT_EQ(r.colorG, 0x34);
    EXPECT_EQ(r.colorB, 0x56);
    EXPECT_EQ(r.toolIndex, 3);
    EXPECT_TRUE(r.isErase);
    EXPECT_FLOAT_EQ(r.baseRadius, 2.0f);
    ASSERT_EQ(r.points.size(), 3u);
    // Each radius as a share of twice the base radius.
    EXPECT_EQ(r.points[0], (StoredPoint{1, 2, 0.25f}));
    // With a base of 2 the divisor is 4, so radius 2 gives 0.5 and radius 3 gives 0.75.
    EXPECT_EQ(r.points[1], (StoredPoint{3, 4, 0.5f}));
    EXPECT_EQ(r.points[2], (StoredPoint{5, 6, 0.75f}));

    // One radius throughout: every pressure 0.5.
    StoredStroke even =
        toStoredStroke(*CommittedStroke::make({{1, 2, 1.3}, {3, 4, 1.3}}, 0xFF000000, BrushTool::pen, 1.0));
    // The mean equals each radius, so r / (2 * mean) is one half whatever the radius is.
    for (const StoredPoint& p : even.points) EXPECT_EQ(p.pressure, 0.5f);
    // A radius beyond twice the mean is kept at the most the record holds.
    StoredStroke wide =
        toStoredStroke(*CommittedStroke::make({{0, 0, 0.1}, {1, 0, 0.1}, {2, 0, 5}}, 0xFF000000, BrushTool::pen, 1.0));
    // The mean is 5.2 / 3, about 1.73, so 5 / 3.47 would be 1.44 and is cut to 1. Such a point
    // comes back with radius 3.47, not 5.
    EXPECT_EQ(wide.points[2].pressure, 1.0f);

    // With no points there is no mean to take, so the base radius falls back to 2.
    StoredStroke empty = toStoredStroke(*CommittedStroke::make({}, 0xFF00FF00, BrushTool::pen, 1.0));
    EXPECT_FLOAT_EQ(empty.baseRadius, 2.0f);
    EXPECT_TRUE(empty.points.empty());
    EXPECT_FALSE(empty.isErase);
}

TEST(StoreConversion, BackFromTheStoreRecord) {
    struct Row {
        const char* name;
        std::int32_t toolIndex;
        BrushTool tool;
        double opacity;
    };
    // Reloaded ink is the ink that was shown: the stored places and radii, the tool's opacity.
    const Row rows[] = {
        {"pen", 1, BrushTool::pen, 1.0},
        {"pencil", 0, BrushTool::pencil, 1.0},
        {"highlighter", 2, BrushTool::highlighter, 0.18},
        {"index above the tools", 9, BrushTool::pan, 1.0},
        {"negative index", -1, BrushTool::pencil, 1.0},
    };
    for (const Row& row : rows) {
        StoredStroke r;
        r.id = 17;
        r.colorR = 1;
        r.colorG = 2;
        r.colorB = 3;
        r.baseRadius = 2;
        r.toolIndex = row.toolIndex;
        // Loading reverses the share: radius = pressure * 2 * base, so with base 2 these give 3.6,
        // 0.4 and 2.
        r.points = {{10, 20, 0.9f}, {30, 40, 0.1f}, {50, 45, 0.5f}};
        StrokePtr s = fromStoredStroke(r);
        EXPECT_EQ(s->id(), 17) << row.name;
        EXPECT_EQ(s->color(), 0xFF010203u) << row.name;
        EXPECT_EQ(s->tool(), row.tool) << row.name;
        EXPECT_DOUBLE_EQ(s->opacity(), row.opacity) << row.name;
        ASSERT_EQ(s->points().size(), 3u);
        EXPECT_EQ(s->points()[0].x, 10);
        EXPECT_EQ(s->points()[1].y, 40);
        // 0.9f and 0.1f are not exact in binary, hence the tolerance; 0.5 is exact, so the third
        // radius is compared for equality.
        EXPECT_NEAR(s->points()[0].r, 3.6, 1e-6);
        EXPECT_NEAR(s->points()[1].r, 0.4, 1e-6);
        EXPECT_EQ(s->points()[2].r, 2.0) << "pressure 0.5 is the base radius";
    }
    // Out of range pressures are held to the record's range.
    StoredStroke odd;
    odd.baseRadius = 1.5;
    // 7 is held to 1 and gives 1.5 * 2 = 3; -2 is held to 0 and gives a radius of 0.
    odd.points = {{0, 0, 7.0f}, {1, 0, -2.0f}};
    StrokePtr o = fromStoredStroke(odd);
    EXPECT_EQ(o->points()[0].r, 3.0);
    EXPECT_EQ(o->points()[1].r, 0.0);

    // A record without points loads as an empty stroke in the default ink and pen: its red 200 and
    // tool index 2 are ignored, and only the id is taken over.
    StoredStroke empty;
    empty.id = 5;
    empty.colorR = 200;
    empty.toolIndex = 2;
    StrokePtr s = fromStoredStroke(empty);
    EXPECT_TRUE(s->points().empty());
    EXPECT_EQ(s->color(), 0xFF0D0D0Du);
    EXPECT_EQ(s->tool(), BrushTool::pen);
    EXPECT_EQ(s->id(), 5);
}

// What is stored is what was shown: a snapped rectangle keeps its corners and each point its
// radius, so the reloaded stroke paints the same shape.
TEST(StoreConversion, RoundTripKeepsThePlacesAndRadiiThatWereShown) {
    StrokePtr s = CommittedStroke::make({{1, 2, 0.6}, {3, 4, 1.0}}, 0x7FABCDEF, BrushTool::highlighter, 0.18);
    StoredStroke stored = toStoredStroke(*s);
    // Takes the place of the id the store would assign on saving.
    stored.id = 3;
    StrokePtr back = fromStoredStroke(stored);
    EXPECT_EQ(back->color(), 0xFFABCDEFu) << "alpha is not stored";
    EXPECT_DOUBLE_EQ(back->opacity(), 0.18);
    // Both conversions write id 0, so the ids 3 and none do not disturb the comparison. It holds
    // only if the mean of the reloaded radii gives the same base radius again.
    EXPECT_EQ(toStoredStroke(*back), toStoredStroke(*s));

    // A rectangle of 200 by 100 with a point every 25 units: 9 + 4 + 8 + 4 = 25 points, each
    // corner among them and the first place repeated at the end to close it.
    std::vector<SP> box;
    for (int i = 0; i <= 8; ++i) box.push_back({100 + i * 25.0, 50, 1.2});
    for (int i = 1; i <= 4; ++i) box.push_back({300, 50 + i * 25.0, 1.2});
    for (int i = 1; i <= 8; ++i) box.push_back({300 - i * 25.0, 150, 1.2});
    for (int i = 1; i <= 4; ++i) box.push_back({100, 150 - i * 25.0, 1.2});
    std::vector<SP> varied = box;
    // Radii from 0.7 to 1.1. Their mean is about 0.89, so none goes beyond twice the mean and is
    // cut on the way to the store.
    for (std::size_t i = 0; i < varied.size(); ++i) varied[i].r = 0.7 + 0.05 * double(i % 9);
    for (const auto* pts : {&box, &varied}) {
        StrokePtr shown = CommittedStroke::make(*pts, 0xFF0D0D0D, BrushTool::pen, 1.0);
        StrokePtr reloaded = fromStoredStroke(toStoredStroke(*shown));
        ASSERT_EQ(reloaded->points().size(), pts->size());
        for (std::size_t i = 0; i < pts->size(); ++i) {
            EXPECT_NEAR(reloaded->points()[i].x, (*pts)[i].x, 1e-4) << i;
            EXPECT_NEAR(reloaded->points()[i].y, (*pts)[i].y, 1e-4) << i;
            EXPECT_NEAR(reloaded->points()[i].r, (*pts)[i].r, 1e-5) << i;
        }
    }
}

TEST(PageRemap, MovesRenumberLikeTheStore) {
    struct Row {
        int from, to;
        std::map<int, int> expected; // old index -> new index
    };
    // The target is the page's index after the move. For 0 to 2, page 0 lands on 2, pages 1 and 2
    // each step down, and page 3, outside the range, stays. Moving the other way, 3 to 1, pages 1
    // and 2 step up.
    const Row rows[] = {
        {0, 2, {{0, 2}, {1, 0}, {2, 1}, {3, 3}}},
        {3, 1, {{0, 0}, {1, 2}, {2, 3}, {3, 1}}},
        {2, 2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const Row& row : rows)
        for (auto [from, to] : row.expected)
            EXPECT_EQ(remapPageIndex(from, row.from, row.to), to) << row.from << "->" << row.to << " page " << from;
}

TEST(PageRemap, PerPageCachesFollowMovesAndDeletions) {
    std::map<int, std::string> cache{{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}};
    const auto* same = &cache;
    remapPageKeys(cache, 0, 2);
    EXPECT_EQ(cache, (std::map<int, std::string>{{0, "b"}, {1, "c"}, {2, "a"}, {3, "d"}}));
    EXPECT_EQ(same, &cache);
    // Besides removing the entry of page 1, "c", this closes the gap: "d" goes from 3 to 2.
    dropPageKey(cache, 1);
    EXPECT_EQ(cache, (std::map<int, std::string>{{0, "b"}, {1, "a"}, {2, "d"}}));
}

TEST(PageRemap, EveryRenumberingAndItsInverse) {
    struct Row {
        PageRenumbering r;
        std::vector<std::optional<int>> expected; // new index of pages 0..4
    };
    // A deleted page has no new index. An insertion at 1 leaves page 0 alone and pushes page 1 and
    // those after it up by one.
    const Row rows[] = {
        {PageRenumbering::deletion(1), {0, std::nullopt, 1, 2, 3}},
        {PageRenumbering::deletion(4), {0, 1, 2, 3, std::nullopt}},
        {PageRenumbering::insertion(1), {0, 2, 3, 4, 5}},
        {PageRenumbering::move(1, 3), {0, 3, 1, 2, 4}},
        {PageRenumbering::move(4, 0), {1, 2, 3, 4, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.r.kind) << " " << row.r.from << "->" << row.r.to);
        std::map<int, int> cache;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(row.r(k), row.expected[std::size_t(k)]) << "page " << k;
            // Each value records the page's first number, so after the keys have moved it still
            // tells where an entry came from.
            cache[k] = k;
        }
        renumberPages(cache, row.r);
        // For deletion(1) the keys go from 0, 2, 3, 4 to 0, 1, 2, 3 and back again. The inverse
        // reopens the gap at 1 but cannot bring back the lost entry.
        renumberPages(cache, row.r.inverse());
        // Every page the renumbering kept is back at its number; a deleted page's entry is gone.
        for (int k = 0; k < 5; ++k) EXPECT_EQ(cache.count(k) != 0, row.expected[std::size_t(k)].has_value()) << k;
        // Checking the keys alone would miss entries that changed places; equal key and value
        // shows each one returned to its own page.
        for (auto [k, v] : cache) EXPECT_EQ(k, v);
    }
}
