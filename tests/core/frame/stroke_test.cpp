// Stroke smoothing: radii within their limits, stability as samples are appended, strokes without
// timing, and the operation's bytes.
#include "frame/frame.h"
#include "ops/ops.h"
#include "stroke/stroke_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quirn::core {
namespace {

using stroke::Point;
using stroke::Sample;

std::vector<Sample> wave(int n, double msPerSample) {
    std::vector<Sample> s;
    for (int i = 0; i < n; ++i) {
        const double x = 100 + i * 1.5;
        s.push_back({float(x), float(300 + 20 * std::sin(i * 0.15)), i * msPerSample});
    }
    return s;
}

std::vector<Point> smoothed(const std::vector<Sample>& s, float lo, float hi) {
    std::vector<Point> out;
    stroke::smooth(s, lo, hi, out);
    return out;
}

TEST(StrokeSmoothing, RadiiStayWithinTheLimits) {
    struct Row {
        const char* name;
        std::vector<Sample> samples;
        float lo, hi;
    };
    std::vector<Sample> flick = {{0, 0, 0}, {300, 0, 1}, {300, 400, 2}, {0, 400, 3}};
    const Row rows[] = {
        {"slow writing", wave(200, 16), 1.4f, 2.6f},
        {"fast writing", wave(200, 0.5), 1.4f, 2.6f},
        {"a flick with long gaps", flick, 0.5f, 4.0f},
        {"equal limits (highlighter)", wave(50, 8), 9.0f, 9.0f},
        {"limits given the wrong way round", wave(50, 8), 2.6f, 1.4f},
    };
    for (const Row& row : rows) {
        const auto pts = smoothed(row.samples, row.lo, row.hi);
        ASSERT_FALSE(pts.empty()) << row.name;
        const float lo = std::min(row.lo, row.hi), hi = std::max(row.lo, row.hi);
        for (const Point& p : pts) {
            EXPECT_GE(p.r, lo - 1e-5f) << row.name;
            EXPECT_LE(p.r, hi + 1e-5f) << row.name;
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << row.name;
        }
    }
}

TEST(StrokeSmoothing, FastInkIsThinnerThanSlowInk) {
    const auto slow = smoothed(wave(100, 40), 1.0f, 3.0f);
    const auto fast = smoothed(wave(100, 0.5), 1.0f, 3.0f);
    EXPECT_GT(slow.back().r, fast.back().r + 1.0f);
}

TEST(StrokeSmoothing, AppendingASampleMovesOnlyTheTail) {
    const auto all = wave(120, 7);
    std::vector<Sample> growing;
    std::vector<Point> previous;
    for (const Sample& s : all) {
        growing.push_back(s);
        const auto now = smoothed(growing, 1.4f, 2.6f);
        // The result covers the whole stroke, not just the new sample.
        EXPECT_GE(now.size(), growing.size());
        if (previous.size() > 8) {
            // Everything but the last few points of the previous result is unchanged.
            for (std::size_t i = 0; i + 8 < previous.size(); ++i) {
                EXPECT_FLOAT_EQ(now[i].x, previous[i].x) << i;
                EXPECT_FLOAT_EQ(now[i].y, previous[i].y) << i;
                EXPECT_FLOAT_EQ(now[i].r, previous[i].r) << i;
            }
        }
        previous = now;
    }
}

TEST(StrokeSmoothing, StrokesWithoutTimingKeepTheMidpointRadius) {
    auto s = wave(60, 0); // a reloaded stroke: t = 0 everywhere
    const auto pts = smoothed(s, 0.4f * 2.5f, 1.6f * 2.5f);
    for (const Point& p : pts) EXPECT_FLOAT_EQ(p.r, 2.5f);
}

TEST(StrokeSmoothing, EdgeInputs) {
    EXPECT_TRUE(smoothed({}, 1, 2).empty());
    const auto one = smoothed({{10, 20, 0}}, 1.4f, 2.6f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0].x, 10);
    EXPECT_FLOAT_EQ(one[0].y, 20);
    EXPECT_FLOAT_EQ(one[0].r, 2.0f);
    // A resting pen and broken samples add nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto rest = smoothed({{10, 20, 0}, {10, 20, 5}, {nan, 3, 6}, {10, 20, 9}}, 1, 3);
    EXPECT_EQ(rest.size(), 1u);
    // The ends are where the pen was.
    const auto w = smoothed(wave(30, 5), 1, 3);
    EXPECT_FLOAT_EQ(w.front().x, 100);
    EXPECT_FLOAT_EQ(w.back().x, float(100 + 29 * 1.5));
}

// A small glyph written with few samples keeps its corners: the cusp of a 3 stays where the pen
// turned (smoothed across, it moved toward the spine and the 3 read as a bracket), and so do the
// points of an M with the gaps between its samples filled; a round stroke is still smoothed.
TEST(StrokeSmoothing, SharpCornersOfSmallGlyphsStayWhereThePenTurned) {
    const std::vector<Sample> three = {{0, 0, 0},  {4, -1, 8},  {6, 2, 16},  {3, 5, 24}, {2, 6, 32},
                                       {5, 7, 40}, {7, 10, 48}, {4, 13, 56}, {0, 12, 64}};
    const auto pts = smoothed(three, 1, 2);
    const auto cusp = std::find_if(pts.begin(), pts.end(), [](const Point& p) { return p.x == 2 && p.y == 6; });
    EXPECT_NE(cusp, pts.end()) << "the cusp of the 3 is where the pen turned";
    double leftmost = 1e9;
    for (const Point& p : pts)
        if (p.y > 3 && p.y < 9) leftmost = std::min(leftmost, double(p.x));
    EXPECT_NEAR(leftmost, 2, 1e-6) << "nothing between the bowls is pulled toward the spine";

    // An M of four long strokes: every point of it is a corner, and the filled gaps run straight.
    const std::vector<Sample> m = {{0, 40, 0}, {10, 0, 10}, {20, 30, 20}, {30, 0, 30}, {40, 40, 40}};
    const auto mp = smoothed(m, 1, 2);
    for (const Sample& c : m)
        EXPECT_NE(std::find_if(mp.begin(), mp.end(), [&](const Point& p) { return p.x == c.x && p.y == c.y; }),
                  mp.end())
            << c.x << "," << c.y;
    for (const Point& p : mp) {
        // On one of the four legs.
        double best = 1e9;
        for (std::size_t k = 0; k + 1 < m.size(); ++k) {
            const double ax = m[k].x, ay = m[k].y, bx = m[k + 1].x, by = m[k + 1].y;
            const double t = std::clamp(((p.x - ax) * (bx - ax) + (p.y - ay) * (by - ay)) /
                                            ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)),
                                        0.0, 1.0);
            best = std::min(best, std::hypot(p.x - (ax + t * (bx - ax)), p.y - (ay + t * (by - ay))));
        }
        EXPECT_LT(best, 1e-3) << p.x << "," << p.y;
    }

    // A round stroke has no corners: its samples are still smoothed.
    const auto round = smoothed(wave(40, 8), 1, 2);
    EXPECT_NE(round[10].y, wave(40, 8)[10].y);
}

// Smoothing a stroke as it grows, carrying on from the last call, gives exactly what smoothing it
// whole gives, sample after sample: for slow and fast writing, flicks with filled gaps, a resting
// pen, broken samples and samples without time between them; and a stroke that does not carry on
// from the last (a new one, an earlier sample changed, other radii) is smoothed afresh.
TEST(StrokeSmoothing, CarryingOnGivesTheWholeStrokesResult) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Sample> mixed;
    for (int i = 0; i < 90; ++i) {
        const float x = 50 + (i % 30 < 10 ? i * 9.0f : i * 0.7f); // stretches of long steps
        mixed.push_back(
            {i % 17 == 5 ? nan : x, float(200 + 15 * std::sin(i * 0.4)), i % 7 == 3 ? (i - 1) * 4.0 : i * 4.0});
        if (i % 11 == 0) mixed.push_back(mixed.back()); // the pen rests
    }
    const struct {
        const char* name;
        std::vector<Sample> samples;
    } rows[] = {{"slow", wave(150, 16)}, {"fast", wave(150, 0.5)}, {"mixed", mixed}};
    const auto same = [](const std::vector<Point>& a, const std::vector<Point>& b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0);
    };
    for (const auto& row : rows) {
        stroke::AppendingSmoother smoother;
        std::vector<Sample> growing;
        for (const Sample& s : row.samples) {
            growing.push_back(s);
            EXPECT_TRUE(same(smoother.smooth(growing, 1.4f, 2.6f), smoothed(growing, 1.4f, 2.6f)))
                << row.name << " at " << growing.size();
        }
        auto changed = growing;
        changed[changed.size() / 2].x += 3;
        EXPECT_TRUE(same(smoother.smooth(changed, 1.4f, 2.6f), smoothed(changed, 1.4f, 2.6f))) << row.name;
        EXPECT_TRUE(same(smoother.smooth(changed, 1.0f, 3.0f), smoothed(changed, 1.0f, 3.0f))) << row.name;
        const auto other = wave(20, 9);
        EXPECT_TRUE(same(smoother.smooth(other, 1.0f, 3.0f), smoothed(other, 1.0f, 3.0f))) << row.name;
        EXPECT_TRUE(same(smoother.smooth({}, 1.0f, 3.0f), {})) << row.name;
    }
}

TEST(StrokeSmoothing, TheOperationAnswersTheWorkedExample) {
    Frame frame;
    registerStrokeOps(frame.registry());
    const std::vector<uint8_t> request = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00,
                                          0xA0, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x33, 0x33, 0xB3, 0x3F, 0x66, 0x66, 0x26, 0x40};
    const auto reply = frame.dispatchSync(132, request.data(), request.size());
    const std::vector<uint8_t> expected = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41,
                                           0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0x00, 0x40};
    EXPECT_EQ(reply, expected);
    // A count the request cannot hold is a malformed request, not a crash.
    const std::vector<uint8_t> lying = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    EXPECT_EQ(frame.dispatchSync(132, lying.data(), lying.size())[0], 3);
}

// The operation for the stroke being drawn: a new stroke gets a number and its points; carrying on
// under that number with the samples after those sent gives only the points that changed, where
// the whole stroke's points change; a number or a count the core does not hold answers stroke 0
// (send it all again) and leaves the stroke it holds as it was.
TEST(StrokeSmoothing, TheGrowingStrokeOperationSendsOnlyWhatChanged) {
    Frame frame;
    registerStrokeOps(frame.registry());
    struct Tail {
        uint64_t stroke;
        uint32_t from;
        std::vector<Point> points;
    };
    const auto call = [&](uint64_t stroke, uint32_t sent, const std::vector<Sample>& more) {
        wire::Writer w;
        w.u64(stroke);
        w.u32(sent);
        w.count(more.size());
        for (const Sample& s : more) {
            w.f32(s.x);
            w.f32(s.y);
            w.f64(s.t);
        }
        w.f32(1.4f);
        w.f32(2.6f);
        const Payload request = w.take();
        const Payload reply = frame.dispatchSync(134, request.data(), request.size());
        wire::Reader r(reply.data() + 1, reply.size() - 1);
        EXPECT_EQ(reply[0], 0);
        Tail t{r.u64(), r.u32(), {}};
        t.points.resize(std::size_t(r.count()));
        for (Point& p : t.points) p = {float(r.f32()), float(r.f32()), float(r.f32())};
        return t;
    };
    const auto all = wave(60, 7);
    const std::vector<Sample> first(all.begin(), all.begin() + 40), rest(all.begin() + 40, all.end());
    const Tail fresh = call(0, 0, first);
    ASSERT_NE(fresh.stroke, 0u);
    EXPECT_EQ(fresh.from, 0u);
    EXPECT_EQ(fresh.points.size(), smoothed(first, 1.4f, 2.6f).size());

    const Tail wrongCount = call(fresh.stroke, 39, rest);
    const Tail wrongStroke = call(fresh.stroke + 1, 40, rest);
    EXPECT_EQ(wrongCount.stroke, 0u);
    EXPECT_EQ(wrongStroke.stroke, 0u);
    EXPECT_TRUE(wrongCount.points.empty() && wrongStroke.points.empty());

    const Tail more = call(fresh.stroke, 40, rest);
    EXPECT_EQ(more.stroke, fresh.stroke);
    std::vector<Point> joined(fresh.points.begin(), fresh.points.begin() + more.from);
    joined.insert(joined.end(), more.points.begin(), more.points.end());
    const auto expected = smoothed(all, 1.4f, 2.6f);
    ASSERT_EQ(joined.size(), expected.size());
    EXPECT_EQ(std::memcmp(joined.data(), expected.data(), joined.size() * sizeof(Point)), 0);
    EXPECT_GT(more.from, fresh.points.size() - 12) << "only the end came back";
}

} // namespace
} // namespace quirn::core
