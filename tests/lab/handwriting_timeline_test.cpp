// What the handwriting lab computes: the captured time axis (120 ms floor, 140 ms pauses) and the
// replay's 400 .. 8000 ms clamp; pen strokes from a frame (joining at 1.9 vs 2.0 units, curve
// sampling, other commands ignored); the sentence's time axis (fills the duration, gaps at half
// weight, 1 ms floor); fitting; statistics with "—"; ink of one point draws nothing.
#include "lab/handwriting_painters.h"
#include "lab/handwriting_timeline.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace quirn::lab {
namespace {

using namespace quirn::whiteboard;

// Checks the lab's calculations on strokes small enough to work out by hand. Captured strokes
// become a timeline of starts and ends, from which the replay's length follows; drawing commands
// become polylines, then pen strokes, then a timeline that fills a given duration. The last tests
// cover fitting points into a box, the statistics rows and the ink itself. The helper here spreads
// n points evenly over the duration, so the last time equals it; a single point gets time 0, which
// avoids dividing by n - 1 = 0.
LabStroke timed(double durationMs, int n = 4) {
    LabStroke s;
    for (int i = 0; i < n; ++i) {
        s.points.push_back({double(i * 10), 0});
        s.times.push_back(n > 1 ? durationMs * i / (n - 1) : 0);
    }
    return s;
}

TEST(HandwritingTimeline, CapturedStrokesLieEndToEnd) {
    const Timeline t = captureTimeline({timed(300), timed(50), timed(1000)});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_DOUBLE_EQ(t[0].start, 0);
    EXPECT_DOUBLE_EQ(t[0].end, 300);
    // 300 + 140 of pause = 440. The 50 ms stroke is raised to 120 and ends at 560, and another 140
    // gives 700.
    EXPECT_DOUBLE_EQ(t[1].start, 440);
    EXPECT_DOUBLE_EQ(t[1].end, 560) << "a short stroke still gets 120 ms";
    EXPECT_DOUBLE_EQ(t[2].start, 700);
    EXPECT_DOUBLE_EQ(t[2].end, 1700);
    EXPECT_TRUE(captureTimeline({}).empty());

    struct Case {
        double duration;
        double replay;
    };
    // The 120 ms floor applies first, so 100 becomes 120 and then 400. Between the limits the
    // length is rounded to whole milliseconds.
    for (const Case c : {Case{100, 400}, Case{1234.4, 1234}, Case{1234.6, 1235}, Case{9000, 8000}})
        EXPECT_DOUBLE_EQ(replayDurationMs(captureTimeline({timed(c.duration)})), c.replay) << c.duration;
    // An empty timeline lasts 0, not the 400 ms minimum.
    EXPECT_DOUBLE_EQ(replayDurationMs({}), 0);
}

TEST(HandwritingTimeline, TimingsOfTheThreeModelsShareTheEnds) {
    LabStroke s;
    // A flat run that bends at point 10, with times growing as i * i up to 400, so that neither
    // the path nor the pace is even.
    for (int i = 0; i <= 20; ++i) s.points.push_back({double(i), i < 10 ? 0.0 : double(i - 10) * 2});
    for (int i = 0; i <= 20; ++i) s.times.push_back(i * i);
    for (TimingModel m : {TimingModel::human, TimingModel::uniform, TimingModel::power}) {
        const Timing t = timingFor(m, s);
        ASSERT_EQ(t.size(), s.points.size());
        EXPECT_DOUBLE_EQ(t.front(), 0);
        EXPECT_NEAR(t.back(), 400, 1e-9);
    }
    // The human model hands back the captured times unchanged.
    EXPECT_EQ(timingFor(TimingModel::human, s), s.times);
}

TEST(HandwritingTimeline, PenStrokesFromAFrame) {
    const auto line = [](double x1, double y1, double x2, double y2) {
        DrawCmd_Line l;
        l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2;
        return DrawCmd(l);
    };
    DrawCmd_CubicBezier c;
    c.x0 = 0, c.y0 = 0, c.x1 = 10, c.y1 = 20, c.x2 = 20, c.y2 = 20, c.x3 = 30, c.y3 = 0;
    DrawCmd_QuadBezier q;
    q.x0 = 31.9, q.y0 = 0, q.x1 = 40, q.y1 = 10, q.x2 = 50, q.y2 = 0;
    ASSERT_EQ(cmdPolyline(c)->size(), 11u);
    EXPECT_EQ(cmdPolyline(c)->back(), (KPoint{30, 0}));
    // Eleven points are ten equal steps, so index 5 is t = 0.5: 0.375 * 20 + 0.375 * 20 = 15.
    EXPECT_NEAR((*cmdPolyline(c))[5].y, 15, 1e-9);
    ASSERT_EQ(cmdPolyline(q)->size(), 9u);
    EXPECT_FALSE(cmdPolyline(DrawCmd_NativeText{}));

    // 1.9 units apart joins without a doubled joint; 2.0 apart starts a new stroke.
    const std::vector<Stroke> joined = extractPenStrokes({c, q});
    ASSERT_EQ(joined.size(), 1u);
    // The second curve's first point is dropped at the joint, leaving 8 of its 9.
    EXPECT_EQ(joined[0].size(), 11u + 8u);
    // Exactly 2.0 from the end at x = 30, so the joining limit is exclusive.
    q.x0 = 32;
    const std::vector<Stroke> apart = extractPenStrokes({c, DrawCmd_NativeText{}, q});
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[1].size(), 9u);

    const std::vector<Stroke> lines = extractPenStrokes({line(0, 0, 5, 0), line(5, 0, 5, 5), line(20, 20, 30, 20)});
    // The first two lines share (5, 0), which is kept once; the third starts far from (5, 5).
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Stroke{{0, 0}, {5, 0}, {5, 5}}));
    EXPECT_TRUE(extractPenStrokes({DrawCmd_NativeText{}, DrawCmd_Circle{}}).empty());
}

TEST(HandwritingTimeline, TheSentenceFillsItsDuration) {
    // Two strokes of 30 and 10 units with a gap of 20: c = 40 + 10 = 50 units over 1000 ms.
    const std::vector<Stroke> strokes = {{{0, 0}, {30, 0}}, {{50, 0}, {60, 0}}};
    const Timeline t = filumTimeline(strokes, 1000);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[0].start, 0);
    // 1000 ms / 50 units = 20 ms per unit: 30 units take 600, the gap counted as 10 takes 200, and
    // the last 10 take 200.
    EXPECT_DOUBLE_EQ(t[0].end, 600);
    EXPECT_DOUBLE_EQ(t[1].start, 800) << "the gap crossed at twice the writing speed";
    EXPECT_DOUBLE_EQ(t[1].end, 1000);
    // Times within a stroke count from its own start, not from the start of the sentence.
    EXPECT_EQ(t[1].stroke.times, (Timing{0, 200}));

    // No strokes, no duration or no length leaves nothing to share out, so the timeline is empty.
    EXPECT_TRUE(filumTimeline({}, 1000).empty());
    EXPECT_TRUE(filumTimeline(strokes, 0).empty());
    EXPECT_TRUE(filumTimeline({{{1, 1}, {1, 1}}}, 1000).empty());
    // A tiny stroke beside a long one still gets 1 ms.
    const Timeline tiny = filumTimeline({{{0, 0}, {10000, 0}}, {{10000, 0}, {10000.001, 0}}}, 1000);
    // Its share by length would be about 0.0001 ms.
    EXPECT_DOUBLE_EQ(tiny[1].end - tiny[1].start, 1);
}

TEST(HandwritingTimeline, FitCentresWithAMargin) {
    const InkFit none = fitPoints({}, {200, 100});
    EXPECT_EQ(none.offset, QPointF(0, 0));
    EXPECT_DOUBLE_EQ(none.scale, 1);
    const InkFit f = fitPoints({{10, 10}, {50, 30}}, {200, 100});
    // The height decides: 20 units * 4 fill the 80 px between the margins, while the width takes
    // 160 of 180 and is centred from 20 to 180.
    EXPECT_DOUBLE_EQ(f.scale, 4); // min(180 / 40, 80 / 20)
    EXPECT_DOUBLE_EQ(10 * f.scale + f.offset.x(), 20);
    EXPECT_DOUBLE_EQ(50 * f.scale + f.offset.x(), 180);
    EXPECT_DOUBLE_EQ(10 * f.scale + f.offset.y(), 10);
}

TEST(HandwritingTimeline, StatisticsOfTheLastStroke) {
    LabStroke s;
    s.points = {{0, 0}, {3, 4}, {6, 8}, {6, 18}};
    s.times = {0, 10, 20, 30};
    std::vector<QString> values;
    for (const StatRow& r : strokeStatistics(s)) values.push_back(r.label + "=" + r.value);
    // The mean is taken over speeds at the points, not as 20 px / 30 ms = 667. The ends use their
    // one neighbour and inner points the chord between both: 500, 500, 716 and 1000 average 679.
    EXPECT_EQ(values, (std::vector<QString>{"points=4", "duration=30 ms", "arc length=20 px", "mean speed=679 px/s",
                                            "peak speed=1000 px/s", "peak / mean=1.47"}));
    // With no time passing there is no speed to divide by, so the ratio shows a dash. An empty
    // stroke still yields its rows.
    s.times = {5, 5, 5, 5};
    EXPECT_EQ(strokeStatistics(s).back().value, QStringLiteral("—"));
    EXPECT_EQ(strokeStatistics({}).back().value, QStringLiteral("—"));
}

TEST(HandwritingTimeline, OnePointOfInkIsADot) {
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        drawInk(p, {}, Qt::black, {}, 1);
    }
    EXPECT_EQ(image.pixel(30, 30), QColor(Qt::white).rgba()) << "no points, no ink";
    {
        QPainter p(&image);
        drawInk(p, {{30, 30}}, Qt::black, {}, 1, 2.4);
    }
    EXPECT_NE(image.pixel(30, 30), QColor(Qt::white).rgba()) << "the dot of an i";
    EXPECT_EQ(image.pixel(30, 36), QColor(Qt::white).rgba()) << "a dot of the pen's width";
    // Wipes the dot, which lies on the very pixel checked next.
    image.fill(Qt::white);
    {
        QPainter p(&image);
        drawInk(p, {{10, 30}, {50, 30}}, Qt::black, {}, 1);
    }
    // (30, 30) is neither end of the line, so ink there shows that the points are connected.
    EXPECT_NE(image.pixel(30, 30), QColor(Qt::white).rgba());
}

} // namespace
} // namespace quirn::lab
