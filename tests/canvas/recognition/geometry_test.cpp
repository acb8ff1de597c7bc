// Stroke clusters, rule bands, word groups and model input.
#include "canvas/recognition/ink_geometry.h"
#include "canvas/recognition/ink_segment.h"

#include "ink_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quirn::recognition {
namespace {

using test::boxStroke;

struct GapCase {
    double dx, dy;
    bool joins;
};

TEST(InkClusters, JoinOnlyWhenBothGapsAreStrictlyBelowTheLimits) {
    const GapCase cases[] = {
        {39.9, 7.9, true}, {40.0, 7.9, false}, {39.9, 8.0, false}, {-5, -5, true}, // overlapping boxes
        {0, 20, false},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " / " << c.dy);
        // Box a is (0,0,20x20); b starts dx right of its right edge and dy below its bottom.
        const std::vector<StrokePtr> s{boxStroke(0, 0, 20, 20, 1), boxStroke(20 + c.dx, 20 + c.dy, 10, 10, 2)};
        EXPECT_EQ(clusterStrokes(s).size(), c.joins ? 1u : 2u);
    }
}

TEST(InkClusters, SkipErasersAndEmptyStrokesAndSortByTopThenLeft) {
    const std::vector<StrokePtr> none{boxStroke(0, 0, 10, 10, 1, BrushTool::eraser),
                                      CommittedStroke::make({}, kDefaultInkColor, BrushTool::pen, 1.0)};
    EXPECT_TRUE(clusterStrokes(none).empty());

    // A chain joined through its middle stroke, a far one above it, and one without an id.
    const std::vector<StrokePtr> s{boxStroke(300, 200, 20, 20, 7), boxStroke(100, 100, 20, 20, 8),
                                   boxStroke(330, 205, 20, 20), boxStroke(360, 210, 20, 20, 9)};
    const auto clusters = clusterStrokes(s);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].strokeIndices, (std::vector<int>{1}));
    EXPECT_EQ(clusters[1].strokeIndices, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(clusters[1].strokeIds, (std::vector<int>{7, 9}));
    EXPECT_EQ(clusters[1].box, (InkBox{300, 200, 80, 30}));
}

TEST(RuleBands, TwoLinesSplitADotJoinsItsLineAndShortClustersStay) {
    // Two strokes 22 high on two ruled lines: one cluster 48 high, two bands.
    const std::vector<StrokePtr> two{boxStroke(100, 4, 20, 22, 1), boxStroke(100, 30, 20, 22, 2)};
    const auto clusters = clusterStrokes(two);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_DOUBLE_EQ(clusters[0].box.height, 48);
    const auto pieces = splitByRuleBand(clusters[0], two);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].strokeIndices, (std::vector<int>{0}));
    EXPECT_EQ(pieces[1].strokeIndices, (std::vector<int>{1}));

    // The same two lines and a 5 x 5 dot just above the second line: it joins that line.
    const std::vector<StrokePtr> dotted{boxStroke(100, 4, 20, 22, 1), boxStroke(100, 30, 20, 22, 2),
                                        boxStroke(125, 27, 5, 5, 3)};
    const auto dottedPieces = splitByRuleBand(clusterStrokes(dotted)[0], dotted);
    ASSERT_EQ(dottedPieces.size(), 2u);
    const auto& withDot = dottedPieces[0].strokeIndices.size() == 2 ? dottedPieces[0] : dottedPieces[1];
    EXPECT_EQ(withDot.strokeIndices.size(), 2u);
    EXPECT_NE(std::find(withDot.strokeIndices.begin(), withDot.strokeIndices.end(), 2), withDot.strokeIndices.end());

    // A cluster 40 high is never split.
    const std::vector<StrokePtr> short_{boxStroke(100, 0, 20, 15, 1), boxStroke(100, 25, 20, 15, 2)};
    EXPECT_EQ(splitByRuleBand(clusterStrokes(short_)[0], short_).size(), 1u);
}

TEST(WordGroups, AGapOverTwelveStartsAWord) {
    const std::vector<InkBox> boxes{{0, 0, 20, 10}, {30, 0, 30, 10}, {100, 0, 40, 10}};
    EXPECT_EQ(wordGroups(boxes), (std::vector<std::vector<int>>{{0, 1}, {2}}));
    EXPECT_TRUE(wordGroups({}).empty());
}

TEST(ModelInput, PathLengthRunsOnAcrossStrokesAndYPointsUp) {
    const std::vector<StrokePtr> s{
        CommittedStroke::make({{0, 5, 1}, {1, 5, 1}, {2, 5, 1}}, kDefaultInkColor, BrushTool::pen, 1),
        CommittedStroke::make({}, kDefaultInkColor, BrushTool::pen, 1),
        CommittedStroke::make({{10, 7, 1}, {11, 7, 1}, {12, 7, 1}}, kDefaultInkColor, BrushTool::pen, 1)};
    const std::vector<int> order{0, 1, 2};
    const InkInput in = inkInputForIndices(order, s);
    ASSERT_EQ(in.samples.size(), 6u);
    const double ts[] = {0, 1, 2, 2, 3, 4};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(in.samples[i].t, ts[i]) << i;
    EXPECT_DOUBLE_EQ(in.samples[0].y, -5);
    EXPECT_DOUBLE_EQ(in.samples[5].y, -7);
    EXPECT_EQ(in.pointCounts, (std::vector<int>{3, 3}));
    const std::vector<int> empty{1};
    EXPECT_TRUE(inkInputForIndices(empty, s).isEmpty());
}

TEST(LogForms, BoxesSegmentsAndWords) {
    EXPECT_EQ((InkBox{10, 20, 30, 12}).toString(), QStringLiteral("InkBox(10.0, 20.0, 30.0x12.0)"));
    InkSegment seg{SegmentKind::math, InkBox{1, 2, 3, 4}, 0.456, {0, 1, 2}, {}};
    EXPECT_EQ(seg.toString(), QStringLiteral("InkSegment(math, InkBox(1.0, 2.0, 3.0x4.0), 3 strokes, conf 0.46)"));
}

// Lines of big writing (letters taller than the rules, so that a line's strokes come within a few
// units of the next line's) are one cluster; each line must still be a segment of its own.
std::vector<StrokePtr> bigLines(int lines, double letterHeight, double lineGap, int& id) {
    std::vector<StrokePtr> out;
    for (int l = 0; l < lines; ++l) {
        const double base = 120 + l * lineGap;
        for (int k = 0; k < 6; ++k) {
            // A stroke down and up again, like an n or a u: its path spread over the line's height.
            const double x = 90 + k * 30;
            std::vector<SP> pts;
            for (int p = 0; p <= 20; ++p) {
                const double t = p / 20.0;
                pts.push_back(SP{x + 16 * t, base - letterHeight * std::abs(1 - 2 * t), 1.2});
            }
            out.push_back(CommittedStroke::make(std::move(pts), kDefaultInkColor, BrushTool::pen, 1.0, id++));
        }
    }
    return out;
}

TEST(InkRows, LinesWrittenLargerThanTheRulesAreASegmentEach) {
    struct RowCase {
        int lines;
        double height, gap;
    };
    for (const RowCase& c : {RowCase{4, 47, 52}, RowCase{3, 30, 34}, RowCase{5, 40, 45}}) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines " << c.height << " high, " << c.gap << " apart");
        int id = 1;
        const std::vector<StrokePtr> s = bigLines(c.lines, c.height, c.gap, id);
        ASSERT_EQ(clusterStrokes(s).size(), 1u) << "the lines come close enough to cluster together";
        const auto segments = segmentPage(s);
        ASSERT_EQ(int(segments.size()), c.lines);
        for (int l = 0; l < c.lines; ++l) {
            EXPECT_EQ(segments[std::size_t(l)].strokeIds.size(), 6u);
            EXPECT_EQ(segments[std::size_t(l)].strokeIds.front(), 1 + 6 * l);
        }
    }
}

TEST(InkRows, ADrawingIsNotCutIntoRows) {
    // A hand-drawn box of four strokes and a ring, each 120 high: their sides would be cut through.
    std::vector<StrokePtr> s{
        CommittedStroke::make({SP{100, 100, 1}, SP{300, 100, 1}}, kDefaultInkColor, BrushTool::pen, 1.0, 1),
        CommittedStroke::make({SP{300, 100, 1}, SP{300, 220, 1}}, kDefaultInkColor, BrushTool::pen, 1.0, 2),
        CommittedStroke::make({SP{300, 220, 1}, SP{100, 220, 1}}, kDefaultInkColor, BrushTool::pen, 1.0, 3),
        CommittedStroke::make({SP{100, 220, 1}, SP{100, 100, 1}}, kDefaultInkColor, BrushTool::pen, 1.0, 4)};
    std::vector<SP> ring;
    for (int k = 0; k <= 48; ++k)
        ring.push_back(SP{500 + 60 * std::cos(k * M_PI / 24), 160 + 60 * std::sin(k * M_PI / 24), 1});
    s.push_back(CommittedStroke::make(std::move(ring), kDefaultInkColor, BrushTool::pen, 1.0, 5));
    for (const InkCluster& c : clusterStrokes(s)) {
        for (const InkCluster& band : splitByRuleBand(c, s)) EXPECT_EQ(splitByInkRows(band, s).size(), 1u);
    }
}

} // namespace
} // namespace quirn::recognition
