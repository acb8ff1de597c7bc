// The warm-ups' logic: the warm-up of the day east and west of UTC, the number-slide board's
// shuffle and taps, and the steady-hand resampling, distances, scores and verdicts.
#include "desk/games/number_slide.h"
#include "desk/games/trace_score.h"
#include "desk/games/warm_ups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

using namespace quirn;

namespace {

struct ScopedTz {
    QByteArray previous = qgetenv("TZ");
    explicit ScopedTz(const char* tz) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedTz() {
        if (previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        tzset();
    }
};

TEST(WarmUps, TheWarmUpOfTheDayFollowsLocalMidnight) {
    // 2026-12-16: local midnight at or west of UTC is on that UTC day (day 20803, odd: the second
    // warm-up); east of UTC it lies on the day before (20802, even: the first).
    struct Row {
        const char* tz;
        int index;
    };
    for (const Row& row :
         {Row{"UTC", 1}, Row{"America/Los_Angeles", 1}, Row{"Asia/Kolkata", 0}, Row{"Pacific/Auckland", 0}}) {
        ScopedTz tz(row.tz);
        EXPECT_EQ(warmUpIndexOfTheDay(QDate(2026, 12, 16)), row.index) << row.tz;
        EXPECT_EQ(warmUpIndexOfTheDay(QDate(2026, 12, 17)), 1 - row.index) << row.tz;
    }
    EXPECT_STREQ(kWarmUps[0].id, "number_slide");
    EXPECT_STREQ(kWarmUps[1].title, "Steady hand");
    // Before the epoch the remainder stays non-negative.
    ScopedTz utc("UTC");
    EXPECT_EQ(warmUpIndexOfTheDay(QDate(1969, 12, 30)), 0);
    EXPECT_EQ(warmUpIndexOfTheDay(QDate(1969, 12, 31)), 1);
}

TEST(NumberSlide, AShuffleIsNeverSolvedEvenWhenTheWalkEndsSolved) {
    // A first walk that steps back and forth between cells 8 and 5 ends on the solved board; the
    // shuffle must then walk again.
    int calls = 0;
    NumberSlideBoard board([&calls](int n) {
        ++calls;
        if (calls <= 200) return n == 3 ? 1 : 0; // from 8 up to 5, from 5 down to 8
        return (calls * 7) % n;
    });
    EXPECT_GT(calls, 200);
    EXPECT_FALSE(board.solved());
    EXPECT_EQ(board.moves(), 0);
    for (int i = 0; i < 50; ++i) {
        NumberSlideBoard seeded;
        EXPECT_FALSE(seeded.solved());
    }
}

TEST(NumberSlide, OnlyATileNextToTheBlankMoves) {
    NumberSlideBoard board([](int) { return 0; });
    board.setTiles({1, 2, 3, 4, 0, 5, 7, 8, 6}); // blank in the centre
    struct Row {
        int cell;
        bool moves;
    };
    // The blank itself, the four corners (diagonal), then a neighbour.
    for (const Row& r : {Row{4, false}, Row{0, false}, Row{2, false}, Row{6, false}, Row{8, false}}) {
        EXPECT_EQ(board.tap(r.cell), r.moves) << r.cell;
    }
    EXPECT_EQ(board.moves(), 0);
    EXPECT_TRUE(board.tap(5)); // 5 slides left into the centre
    EXPECT_EQ(board.moves(), 1);
    EXPECT_FALSE(board.tap(3)); // two cells from the blank in its row
    EXPECT_TRUE(board.tap(8));  // 6 slides up: solved
    EXPECT_EQ(board.moves(), 2);
    EXPECT_TRUE(board.solved());
    EXPECT_FALSE(board.tap(7)); // taps do nothing once solved
    board.shuffle();
    EXPECT_FALSE(board.solved());
    EXPECT_EQ(board.moves(), 0);
    EXPECT_EQ(NumberSlideBoard::neighbours(0), (std::vector<int>{3, 1}));
    EXPECT_EQ(NumberSlideBoard::neighbours(4), (std::vector<int>{1, 7, 3, 5}));
}

TEST(SteadyHand, ResampleKeepsEndsAndSpacing) {
    const UnitPolyline line{{0, 0}, {0, 0}, {0.1, 0}};
    const UnitPolyline r = resample(line, 0.03);
    ASSERT_EQ(r.size(), 5u); // 0, 0.03, 0.06, 0.09, then the end
    EXPECT_NEAR(r[1].x(), 0.03, 1e-12);
    EXPECT_NEAR(r[3].x(), 0.09, 1e-12);
    EXPECT_EQ(r.back(), QPointF(0.1, 0));
    EXPECT_EQ(resample(UnitPolyline{{0, 0}, {0.06, 0}}, 0.03).size(), 3u); // the end is not doubled
    EXPECT_EQ(resample(line, 0).size(), line.size());
    EXPECT_EQ(resample(UnitPolyline{{1, 1}}, 0.03).size(), 1u);
    EXPECT_TRUE(std::isinf(distanceToPolyline({0, 0}, {})));
    EXPECT_DOUBLE_EQ(distanceToPolyline({3, 4}, {{0, 0}}), 5);
    EXPECT_DOUBLE_EQ(distanceToSegment({0.5, 1}, {0, 0}, {1, 0}), 1);
    EXPECT_DOUBLE_EQ(distanceToSegment({2, 0}, {0, 0}, {1, 0}), 1);
}

TEST(SteadyHand, ScoresCoverageTimesCloseness) {
    const std::vector<TraceFigure>& figures = traceFigures();
    ASSERT_EQ(figures.size(), 4u);
    for (const TraceFigure& f : figures) EXPECT_EQ(f.points.size(), 400u) << f.name.toStdString();
    EXPECT_NEAR(figures[0].points.front().x(), 0.5, 1e-12);
    EXPECT_NEAR(figures[0].points.front().y(), 0.12, 1e-12);
    EXPECT_NEAR(figures[3].points.back().x(), 0.94, 1e-12);

    const UnitPolyline& circle = figures[0].points;
    EXPECT_EQ(scoreTrace(circle, {}), TraceScore{});
    EXPECT_EQ(scoreTrace(circle, {{}, {}}), TraceScore{});
    EXPECT_EQ(scoreTrace({{0, 0}}, {{{0, 0}}}), TraceScore{});

    // On the line: full coverage and closeness.
    const TraceScore exact = scoreTrace(circle, {circle});
    EXPECT_EQ(exact.score, 100);
    EXPECT_DOUBLE_EQ(exact.coverage, 1.0);
    // Half the circle, on the line: about half covered.
    const UnitPolyline half(circle.begin(), circle.begin() + 200);
    const TraceScore halfScore = scoreTrace(circle, {half});
    EXPECT_NEAR(halfScore.coverage, 0.5, 0.06);
    EXPECT_LT(halfScore.coverage, kTraceFinishedCoverage);
    // The same circle shifted by most of the tolerance: covered, but far less close.
    UnitPolyline shifted;
    for (const QPointF& p : circle) shifted.push_back(p + QPointF(0.04, 0));
    const TraceScore off = scoreTrace(circle, {shifted});
    EXPECT_LT(off.score, 60);
    EXPECT_GT(off.coverage, 0.9);
    // A one-point tap counts like any other point.
    EXPECT_GT(scoreTrace(circle, {{circle[0]}}).coverage, 0);
    // Scribbling over the whole board: lots covered, closeness gone, score 0.
    UnitPolyline scribble;
    for (int row = 0; row <= 40; ++row)
        for (int col = 0; col <= 40; ++col) scribble.push_back({(row % 2 ? 40 - col : col) / 40.0, row / 40.0});
    const TraceScore wild = scoreTrace(circle, {scribble});
    EXPECT_GE(wild.coverage, kTraceFinishedCoverage);
    EXPECT_EQ(wild.score, 0);
}

TEST(SteadyHand, VerdictBoundaries) {
    const std::pair<int, const char*> rows[] = {
        {100, "Rock steady — 100 out of 100."},
        {90, "Rock steady — 90 out of 100."},
        {89, "Steady line — 89 out of 100."},
        {75, "Steady line — 75 out of 100."},
        {74, "A little wobbly — 74 out of 100."},
        {55, "A little wobbly — 55 out of 100."},
        {54, "Slow down, slow is smooth — 54 out of 100."},
        {0, "Slow down, slow is smooth — 0 out of 100."},
    };
    for (const auto& [score, text] : rows) EXPECT_EQ(traceVerdict(score), QString::fromUtf8(text)) << score;
}

} // namespace
