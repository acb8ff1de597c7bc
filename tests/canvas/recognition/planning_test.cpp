// Heuristic routes, the router's thresholds, the dirty queue and its plans, device tiers, merging
// stored rows and where a tutor's mark goes.
#include "canvas/recognition/device_tier.h"
#include "canvas/recognition/ink_segment.h"
#include "canvas/recognition/mark_rect.h"
#include "canvas/recognition/recognition_queue.h"
#include "canvas/recognition/recognition_store.h"

#include "ink_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace quirn::recognition {
namespace {

// Checks the steps that decide what gets read, and what becomes of the readings, without running a
// recogniser. Stroke measurements lead to a heuristic kind, a router may overrule that kind, and
// the queue then picks segments by comparing their stroke ids with the dirty ids and the ids that
// already have rows. Device signals set the tier, and the tier's policy sets how many segments one
// plan may take. The later tests merge results into stored rows and turn a phrase into a rectangle
// on the page. Inputs are built by hand, so each expected number can be worked out from the test
// itself.
struct RouteCase {
    const char* name;
    SegmentFeatures f;
    SegmentKind kind;
    double confidence;
};

// Sizes are given in units of 26, so 40.0 / 26 is about 1.54 and 30.0 / 26 about 1.15. The two
// spread-baseline rows differ in height alone, which places the lower limit for math between those
// two values; below it the same spread is read as text.
TEST(HeuristicRoute, FirstMatchingRowWins) {
    const RouteCase cases[] = {
        {"tall and sparse", {100.0 / 26, 0.1, 1, 0, 0}, SegmentKind::diagram, 0.6},
        {"long curvy strokes", {50.0 / 26, 0.5, 5, 0, 0.6}, SegmentKind::diagram, 0.5},
        {"spread baselines, 40 high", {40.0 / 26, 0.5, 1, 0.4, 0}, SegmentKind::math, 0.45},
        {"spread baselines, 30 high", {30.0 / 26, 0.5, 1, 0.4, 0}, SegmentKind::text, 0.5},
        {"a dot", {0.2, 0, 0, 0, 0}, SegmentKind::text, 0.5},
    };
    for (const RouteCase& c : cases) {
        // Names the row in a failure message, since all the rows share the same two expectations.
        SCOPED_TRACE(c.name);
        const RouteDecision d = heuristicRoute(c.f);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_DOUBLE_EQ(d.confidence, c.confidence);
    }
}

// The box is 10 x 36 = 360 in area and holds 20 of stroke length, which gives the density. The
// bottoms 10 and 36 have mean 23 and each lies 13 from it, hence 13 / 26 = 0.5. Straight strokes
// have no curviness.
TEST(SegmentFeatures, MeasuredFromTheStrokes) {
    // Two straight strokes of length 10 each, bottoms 10 and 36: spread 13 / 26.
    const std::vector<StrokePtr> s{
        CommittedStroke::make({{0, 0, 0}, {0, 10, 0}}, kDefaultInkColor, BrushTool::pen, 1, 1),
        CommittedStroke::make({{10, 26, 0}, {10, 36, 0}}, kDefaultInkColor, BrushTool::pen, 1, 2)};
    // The second member holds positions in s, the third the ids the strokes were made with, so {0,
    // 1} and {1, 2} name the same two strokes.
    InkCluster c{InkBox{0, 0, 10, 36}, {0, 1}, {1, 2}};
    const SegmentFeatures f = featuresOf(c, s);
    EXPECT_DOUBLE_EQ(f.heightRules, 36.0 / 26);
    EXPECT_DOUBLE_EQ(f.inkDensity, 20.0 / 360);
    EXPECT_DOUBLE_EQ(f.meanStrokeRules, 10.0 / 26);
    EXPECT_DOUBLE_EQ(f.baselineSpread, 0.5);
    EXPECT_DOUBLE_EQ(f.curviness, 0);
}

// Answers in the order of the questions, whichever segment is asked about, so a test must script
// one answer for each question it expects.
class ScriptedRouter final : public SegmentRouter {
public:
    std::vector<std::optional<std::vector<double>>> answers;
    int asked = 0;
    bool unavailable() const override { return false; }
    QCoro::Task<std::optional<std::vector<double>>> probabilities(const InkSegment&,
                                                                  std::span<const StrokePtr>) override {
        // The bounds check makes a question beyond the script throw instead of reading past the
        // end.
        co_return answers.at(std::size_t(asked++));
    }
};

// Probabilities come as text first, then math: {0.6, 0.4} gives text at 0.6, so the limit itself
// is enough. Six segments share five answers because the diagram at position 3 uses none; the
// one-value answer therefore goes to segment 4 and the missing one to segment 5.
TEST(RefineRoutes, TakesTheModelOnlyFromSixTenthsAndNeverAsksAboutDiagrams) {
    ScriptedRouter router;
    router.answers = {std::vector<double>{0.6, 0.4}, std::vector<double>{0.3, 0.7}, std::vector<double>{0.55, 0.45},
                      std::vector<double>{0.9}, std::nullopt};
    std::vector<InkSegment> in;
    // Every segment starts as math at 0.45, so a confidence still at 0.45 shows that the heuristic
    // route was kept, even where the model also leans to math.
    for (int i = 0; i < 6; ++i) in.push_back(InkSegment{SegmentKind::math, {}, 0.45, {i}, {i}});
    in[3].kind = SegmentKind::diagram;
    const auto out = test::waitTask(refineRoutes(in, {}, router));
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(router.asked, 5);
    EXPECT_EQ(out[0].kind, SegmentKind::text);
    EXPECT_DOUBLE_EQ(out[0].confidence, 0.6);
    EXPECT_EQ(out[1].kind, SegmentKind::math);
    EXPECT_DOUBLE_EQ(out[1].confidence, 0.7);
    EXPECT_EQ(out[2].kind, SegmentKind::math); // 0.55: the heuristic kind stays
    EXPECT_DOUBLE_EQ(out[2].confidence, 0.45);
    EXPECT_EQ(out[3].kind, SegmentKind::diagram);
    EXPECT_EQ(out[4].kind, SegmentKind::math); // one value only: ignored
    EXPECT_EQ(out[5].kind, SegmentKind::math);
}

// An empty id list asks for the whole page. Ids marked afterwards are still recorded, and the
// whole-page flag stays set.
TEST(RecognitionQueue, MarksPendingPagesAndClearing) {
    RecognitionQueue q(policyFor(DeviceTier::low));
    const std::vector<int> none, ids17{17}, ids123{1, 2, 3}, handled{1, 2};
    q.markDirty(3, none);
    q.markDirty(3, ids17);
    EXPECT_TRUE(q.isWholePage(3));
    EXPECT_EQ(q.changedOn(3).inOrder(), (std::vector<int>{17}));
    q.markDirty(7, ids17);
    q.markDirty(2, ids17);
    EXPECT_EQ(q.pendingPages(), (std::vector<int>{2, 3, 7}));

    q.markDirty(5, ids123);
    // With ids, only those leave the page and 3 stays dirty; without ids, the whole entry goes.
    q.clearPage(5, handled);
    EXPECT_EQ(q.changedOn(5).inOrder(), (std::vector<int>{3}));
    q.clearPage(5);
    EXPECT_TRUE(q.changedOn(5).empty());
    q.markDirty(6, none);
    q.clearPage(6, handled); // a whole-page request with nothing left: gone
    EXPECT_EQ(q.pendingPages(), (std::vector<int>{2, 3, 7}));

    // Old page 2 drops out, 3 becomes 2 and 7 becomes 6. The whole-page flag moves along: old page
    // 2 never had it, so finding it on page 2 shows that this entry is the former page 3.
    q.renumber(PageRenumbering::deletion(2));
    EXPECT_EQ(q.pendingPages(), (std::vector<int>{2, 6}));
    EXPECT_TRUE(q.isWholePage(2));
}

// Ids 2, 3 and 4 have rows already. The diagram is refused for its kind although id 2 has a row,
// and id 4 is read again because it is dirty. Segments 0 and 3 use up the cap of two, after which
// even the segment without ids is reported as capped, not as unsaved.
TEST(RecognitionQueue, PlansAtCapTwo) {
    RecognitionQueue q(policyFor(DeviceTier::low));
    const std::vector<int> dirty{4};
    q.markDirty(0, dirty);
    std::vector<InkSegment> s{
        {SegmentKind::text, {}, 0.5, {0}, {1}},    // never read
        {SegmentKind::diagram, {}, 0.6, {1}, {2}}, //
        {SegmentKind::text, {}, 0.5, {2}, {3}},    // read, unchanged
        {SegmentKind::math, {}, 0.5, {3}, {4}},    // dirty
        {SegmentKind::text, {}, 0.5, {4}, {5}},    // never read, past the cap
        {SegmentKind::text, {}, 0.5, {5}, {}},     // unsaved, past the cap
    };
    const auto plan = q.planWithReasons(0, s, {2, 3, 4});
    const PlanOutcome want[] = {PlanOutcome::planned, PlanOutcome::notRecognisable, PlanOutcome::alreadyDone,
                                PlanOutcome::planned, PlanOutcome::capped,          PlanOutcome::capped};
    ASSERT_EQ(plan.size(), 6u);
    // Comparing names instead of enum values makes a failure readable.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(planOutcomeName(plan[i].outcome), planOutcomeName(want[i])) << i;

    // Partly covered, nothing dirty: read already. No ids: unsaved.
    RecognitionQueue fresh(policyFor(DeviceTier::high));
    // Only id 8 of the first segment has a row, and with nothing dirty that one id is enough to
    // count the segment as read.
    const std::vector<InkSegment> partly{{SegmentKind::text, {}, 0.5, {0, 1}, {8, 9}},
                                         {SegmentKind::text, {}, 0.5, {2}, {}}};
    const auto p2 = fresh.planWithReasons(0, partly, {8});
    EXPECT_EQ(p2[0].outcome, PlanOutcome::alreadyDone);
    EXPECT_EQ(p2[1].outcome, PlanOutcome::unsaved);
}

// Signals that cannot be read do not lower the tier: without either file, the processor count
// alone decides between mid and high. armOld lacks the last two feature words of arm and ends at
// low despite ample memory and eight processors.
TEST(DeviceTier, FirstTierFromFixtureSystemFiles) {
    test::TempDir dir;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. The file is
    // flushed and closed when f goes out of scope, before anything reads it.
    const auto write = [&](const char* name, const char* text) {
        QFile f(dir.path() + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString noFile = dir.path() + QStringLiteral("/absent");
    const QString arm = write("cpu_arm", "processor\t: 0\nFeatures\t: fp asimd evtstrm aes asimddp\n");
    const QString armOld = write("cpu_old", "processor\t: 0\nFeatures\t: fp asimd evtstrm\n");
    const QString x86 = write("cpu_x86", "processor\t: 0\nflags\t\t: fpu vme sse2 avx2\n");
    const QString small = write("mem_small", "MemTotal:        3900000 kB\nMemFree: 1 kB\n");
    const QString big = write("mem_big", "MemTotal:       16000000 kB\n");
    struct Case {
        QString cpu, mem;
        int processors;
        DeviceTier tier;
    };
    const Case cases[] = {
        {noFile, noFile, 4, DeviceTier::mid}, {noFile, noFile, 8, DeviceTier::high}, {armOld, big, 8, DeviceTier::low},
        {arm, small, 8, DeviceTier::mid},     {arm, big, 8, DeviceTier::high},       {x86, big, 8, DeviceTier::high},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cpu.toStdString() << " " << c.mem.toStdString() << " " << c.processors);
        EXPECT_EQ(firstTier(DeviceSignals::read(c.cpu, c.mem, c.processors)), c.tier);
    }
    // 3900000 kB / (1024 x 1024) is about 3.72 GB. An absent file leaves the value unset instead
    // of giving zero.
    const auto s = DeviceSignals::read(arm, small, 8);
    ASSERT_TRUE(s.memoryGb);
    EXPECT_NEAR(*s.memoryGb, 3.72, 0.01);
    EXPECT_FALSE(DeviceSignals::read(noFile, noFile, 8).memoryGb);
}

TEST(DeviceTier, RefinementFromTheMedianSpeed) {
    EXPECT_EQ(refineTier(DeviceTier::high, 0.22), DeviceTier::mid);
    EXPECT_EQ(refineTier(DeviceTier::high, 0.7), DeviceTier::low);
    EXPECT_EQ(refineTier(DeviceTier::high, 0.2), DeviceTier::high);
    EXPECT_EQ(refineTier(DeviceTier::mid, 0.61), DeviceTier::low);
    EXPECT_EQ(refineTier(DeviceTier::low, 5), DeviceTier::low);
    EXPECT_EQ(policyFor(DeviceTier::mid).maxSegmentsPerPass, 4);
    EXPECT_EQ(policyFor(DeviceTier::high).concurrency, 2);
}

native::RecognitionDto row(std::vector<int> ids, QString text = QStringLiteral("x")) {
    native::RecognitionDto r;
    r.text = text;
    for (int id : ids) r.strokeIds.push_back(id);
    return r;
}

// The result covers strokes 2 and 4. Row A shares stroke 2 and goes entirely, though stroke 1 is
// not in the result; row C has no ids, so it can never be matched and stays. New rows are appended
// after the kept ones.
TEST(MergeItems, ANewResultReplacesEveryRowSharingAStroke) {
    const QList<native::RecognitionDto> stored{row({1, 2}, QStringLiteral("A")), row({3}, QStringLiteral("B")),
                                               row({}, QStringLiteral("C"))};
    SegmentResult r;
    r.kind = SegmentKind::math;
    r.text = QStringLiteral("new");
    r.strokeIds = {2, 4};
    r.words = {{QStringLiteral("w"), InkBox{1, 2, 3, 4}}};
    const auto merged = mergeItems(stored, {r});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].text, QStringLiteral("B"));
    EXPECT_EQ(merged[1].text, QStringLiteral("C"));
    EXPECT_EQ(merged[2].text, QStringLiteral("new"));
    EXPECT_EQ(merged[2].kind, 1);
    EXPECT_EQ(merged[2].words.size(), 1);
    EXPECT_EQ(merged[2].strokeIds, (QList<qint32>{2, 4}));

    // A result without ids shares no stroke with a row, so it is added and replaces nothing.
    SegmentResult idless;
    idless.text = QStringLiteral("t");
    const auto kept = mergeItems(stored, {idless});
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept[3].kind, 0);
    EXPECT_EQ(mergeItems({}, {r}).size(), 1);
}

// Lays the words out from the left edge, 10 units per character with a gap of 10, so expected
// edges can be counted by hand.
native::RecognitionDto markRow(std::vector<QString> words, double left, double top, double width, double height) {
    native::RecognitionDto r;
    r.left = left;
    r.top = top;
    r.width = width;
    r.height = height;
    double x = left;
    for (const QString& w : words) {
        native::RecognisedWordDto d;
        d.text = w;
        d.left = x;
        d.top = top - 5; // word boxes may stick out; the mark spans the row
        d.width = 10.0 * double(w.size());
        d.height = height + 10;
        r.words.push_back(d);
        x += d.width + 10;
    }
    return r;
}

// Rectangles are left, top, right, bottom. The sides come from the matched words, while top and
// bottom come from the row. A phrase that is blank or not found falls back to the whole row.
TEST(RectForMark, NarrowsToThePhrasesWords) {
    const auto abcd =
        markRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 0, 100, 200, 30);
    // a 0..10, b 20..30, c 40..50, d 60..70
    const auto bc = rectForMark(abcd, QStringLiteral("b c"));
    ASSERT_TRUE(bc);
    EXPECT_EQ(*bc, (InkRect{20, 100, 50, 130}));
    EXPECT_EQ(*rectForMark(abcd, QStringLiteral("B  C")), (InkRect{20, 100, 50, 130}));
    EXPECT_EQ(*rectForMark(abcd, QStringLiteral("zz")), (InkRect{0, 100, 200, 130}));
    EXPECT_EQ(*rectForMark(abcd, QStringLiteral("  ")), (InkRect{0, 100, 200, 130}));
    const auto five = markRow({QStringLiteral("hello"), QStringLiteral("x")}, 0, 0, 100, 20);
    // A match inside a word marks the entire word: five characters at 10 each give 0 to 50.
    EXPECT_EQ(*rectForMark(five, QStringLiteral("ell")), (InkRect{0, 0, 50, 20}));
    // A row without a positive width and height yields no rectangle; one that merely lacks words
    // still yields its own box.
    EXPECT_FALSE(rectForMark(markRow({}, 0, 0, 0, 20), QStringLiteral("a")));
    EXPECT_FALSE(rectForMark(markRow({}, 0, 0, 10, -1), QStringLiteral("a")));
    EXPECT_EQ(*rectForMark(markRow({}, 5, 5, 10, 10), QStringLiteral("a")), (InkRect{5, 5, 15, 15}));
}

// Ranges are half open. The exact pass runs over the whole text first, so "two" finds 9 to 12 and
// not the capitalised word at 0. " TWO " has no exact match and takes the first one in any case.
// In the third line a single blank matches the run of tabs and space, ending at 7.
TEST(RangeOfPhrase, ExactThenAnyCaseThenLooseBlanks) {
    EXPECT_EQ(rangeOfPhrase(QStringLiteral("Two plus two"), QStringLiteral("two")), (CharRange{9, 12}));
    EXPECT_EQ(rangeOfPhrase(QStringLiteral("Two plus two"), QStringLiteral(" TWO ")), (CharRange{0, 3}));
    EXPECT_EQ(rangeOfPhrase(QStringLiteral("x =\t\t 2"), QStringLiteral("X = 2")), (CharRange{0, 7}));
    EXPECT_FALSE(rangeOfPhrase(QStringLiteral(""), QStringLiteral("a")));
    EXPECT_FALSE(rangeOfPhrase(QStringLiteral("abc"), QStringLiteral("")));
    EXPECT_FALSE(rangeOfPhrase(QStringLiteral("abc"), QStringLiteral("d")));
}

} // namespace
} // namespace quirn::recognition
