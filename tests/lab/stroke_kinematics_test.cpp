// Stroke kinematics: arc lengths and curvatures (1/r on a circle), the two timings (the power law
// equal to uniform on a straight line without the envelope, the envelope's ends and half-point),
// sampling at the edges, speeds, and the wobble deterministic per seed with no draws for n < 3.
#include "lab/stroke_kinematics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quirn::lab {
namespace {

Stroke circle(double r, int n) {
    Stroke out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

TEST(StrokeKinematics, ArcLengthsAndCurvatures) {
    EXPECT_TRUE(cumulativeArcLength({}).empty());
    EXPECT_EQ(cumulativeArcLength({{3, 4}}), std::vector<double>{0});
    EXPECT_EQ(cumulativeArcLength({{0, 0}, {3, 4}, {3, 5}}), (std::vector<double>{0, 5, 6}));
    struct Case {
        const char* name;
        Stroke stroke;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"one point", {{1, 1}}, {0}},
        {"two points", {{0, 0}, {5, 0}}, {0, 0}},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}}, {0, 0, 0}},
        {"repeated point", {{0, 0}, {0, 0}, {2, 1}}, {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(curvatures(c.stroke), c.expected) << c.name;
    for (double r : {5.0, 40.0}) {
        const std::vector<double> k = curvatures(circle(r, 24));
        for (double v : k) EXPECT_NEAR(v, 1 / r, 1e-9) << "r " << r;
        EXPECT_EQ(k.front(), k[1]);
        EXPECT_EQ(k.back(), k[k.size() - 2]);
    }
}

TEST(StrokeKinematics, Timings) {
    EXPECT_EQ(uniformTiming({{2, 2}, {2, 2}, {2, 2}}, 500), (Timing{0, 0, 0}));
    const Stroke line{{0, 0}, {10, 0}, {30, 0}, {35, 0}, {100, 0}};
    const Timing uniform = uniformTiming(line, 1000);
    EXPECT_EQ(uniform.front(), 0);
    EXPECT_EQ(uniform.back(), 1000);
    const Timing plain = powerLawTiming(line, 1000, JerkEnvelope::off);
    for (size_t i = 0; i < line.size(); ++i) EXPECT_NEAR(plain[i], uniform[i], 1e-9) << i;
    EXPECT_EQ(powerLawTiming({}, 100), Timing{});
    EXPECT_EQ(powerLawTiming({{1, 1}}, 100), Timing{0});

    // The envelope: ends fixed, stamps before the half-way mark earlier, after it later, at it unmoved.
    const Stroke even{{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}};
    const Timing shaped = powerLawTiming(even, 1000);
    EXPECT_EQ(shaped.front(), 0);
    EXPECT_EQ(shaped.back(), 1000);
    EXPECT_LT(shaped[1], 250);
    EXPECT_NEAR(shaped[2], 500, 1e-9);
    EXPECT_GT(shaped[3], 750);

    // A sharp corner: the segments around it take a larger share than at constant speed.
    const Stroke corner{{0, 0}, {50, 0}, {100, 0}, {101, 1}, {101, 51}, {101, 101}};
    const Timing bent = powerLawTiming(corner, 1000, JerkEnvelope::off);
    const Timing flat = uniformTiming(corner, 1000);
    EXPECT_GT(bent[3] - bent[2], flat[3] - flat[2]);
}

TEST(StrokeKinematics, SamplingAndSpeeds) {
    const Stroke s{{0, 0}, {10, 0}, {10, 10}};
    const Timing t{0, 100, 200};
    struct Case {
        double at;
        KPoint expected;
    };
    const Case cases[] = {{-5, {0, 0}}, {0, {0, 0}}, {50, {5, 0}}, {100, {10, 0}}, {150, {10, 5}}, {999, {10, 10}}};
    for (const Case& c : cases) EXPECT_EQ(sampleAtTime(s, t, c.at), c.expected) << c.at;
    EXPECT_EQ(sampleAtTime({}, {}, 3), (KPoint{0, 0}));
    EXPECT_EQ(sampleAtTime({{4, 5}}, {0}, 3), (KPoint{4, 5}));
    // Stamps closer than 1e-9 around t give the earlier point.
    EXPECT_EQ(sampleAtTime(s, Timing{0, 100, 100 + 1e-10}, 100 + 5e-11), (KPoint{10, 0}));

    EXPECT_EQ(speeds({{1, 1, 0}}), std::vector<double>{0});
    const std::vector<double> v = speeds({{0, 0, 0}, {10, 0, 10}, {30, 0, 20}, {30, 0, 20}});
    EXPECT_DOUBLE_EQ(v[0], 1.0);
    EXPECT_DOUBLE_EQ(v[1], 1.5);
    EXPECT_DOUBLE_EQ(v[2], 2.0);
    EXPECT_EQ(v[3], 0.0);
}

TEST(StrokeKinematics, HumanizeIsDeterministicAndKeepsTheEnds) {
    int draws = 0;
    const UnitRandom counting = [&draws] {
        ++draws;
        return 0.5;
    };
    const Stroke two{{0, 0}, {10, 10}};
    EXPECT_EQ(humanizeStroke(two, counting), two);
    EXPECT_EQ(humanizeStroke({{1, 1}, {1, 1}, {1, 1}}, counting), (Stroke{{1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(draws, 0);

    const Stroke arc = circle(50, 20);
    const Stroke a = humanizeStroke(arc, seededUnitRandom(42));
    const Stroke b = humanizeStroke(arc, seededUnitRandom(42));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, humanizeStroke(arc, seededUnitRandom(43)));
    ASSERT_GE(a.size(), arc.size());
    ASSERT_LE(a.size(), arc.size() + 2);

    // With no lead-in and no tail (r7, r9 >= 0.6): the wobbled stroke keeps its end points, and
    // eight numbers are drawn: r1..r7 and the tail's (r8 only with a lead-in).
    draws = 0;
    const Stroke plain = humanizeStroke(arc, [&draws] {
        ++draws;
        return draws <= 6 ? 0.9 : 0.7;
    });
    EXPECT_EQ(draws, 8);
    ASSERT_EQ(plain.size(), arc.size());
    EXPECT_NEAR(plain.front().x, arc.front().x, 1e-9);
    EXPECT_NEAR(plain.back().y, arc.back().y, 1e-9);
    // A lead-in draws r8 and puts one point before the stroke; the tail one after it.
    draws = 0;
    const Stroke both = humanizeStroke(arc, [&draws] {
        ++draws;
        return 0.3;
    });
    EXPECT_EQ(draws, 10);
    EXPECT_EQ(both.size(), arc.size() + 2);
}

TEST(StrokeKinematics, TheSeededSourceStaysBelowOne) {
    const UnitRandom r = seededUnitRandom(7);
    for (int i = 0; i < 10'000; ++i) {
        const double v = r();
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
}

} // namespace
} // namespace quirn::lab
