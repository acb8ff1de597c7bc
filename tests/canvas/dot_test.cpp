// Taps and the dots of i and j: kept as one round dot at least as wide as the pen's line.
#include "canvas/stroke_outline.h"
#include "ink/ink_dot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quirn;

namespace {

TEST(InkDot, ATapBecomesOneRoundDotAtLeastThePensWidth) {
    struct Row {
        const char* name;
        std::vector<SP> points;
        double pen;
        double atLeast;
    };
    const Row rows[] = {
        // Smoothing gives a slow tap its thinnest radius; the dot keeps the pen's.
        {"tap, points coincide", {{50, 60, 0.56}, {50, 60, 0.56}, {50, 60, 0.56}}, 0.8, 0.8},
        {"tap, one sample", {{50, 60, 0.4}}, 0.8, 0.8},
        {"the pen rocks a little", {{50, 60, 0.6}, {50.4, 60.3, 0.6}, {50.7, 60.1, 0.6}, {50.2, 60.5, 0.6}}, 0.8, 0.8},
        {"a short jab of a bold pen", {{50, 60, 1.3}, {51.5, 61, 1.3}, {52.5, 61.5, 1.3}}, 1.3, 1.3},
        {"a wide pencil", {{10, 10, 2.0}, {10.2, 10.1, 2.6}}, 2.4, 2.6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(isInkDot(row.points, row.pen));
        const std::vector<SP> kept = keptAsDot(row.points, row.pen);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_GE(kept[0].r, row.atLeast);
        // It covers every place the pen touched.
        for (const SP& p : row.points) EXPECT_LE(std::hypot(p.x - kept[0].x, p.y - kept[0].y), kept[0].r + 1e-9);
        // And it is drawn as that dot.
        const InkOutline outline = buildInkStrokeOutline(kept, 2.0);
        ASSERT_TRUE(outline.dot.has_value());
        EXPECT_NEAR(outline.dot->radius, 2.0 * kept[0].r, 1e-9);
    }
}

TEST(InkDot, LinesAndLettersKeepTheirPoints) {
    std::vector<SP> dash; // the bar of a t: short, but several widths long
    for (int i = 0; i < 8; ++i) dash.push_back(SP{100 + i * 0.8, 40, 0.8});
    std::vector<SP> l;
    for (int i = 0; i < 30; ++i) l.push_back(SP{20 + std::sin(i * 0.1), 100 - i * 1.5, 0.8});
    for (const auto* pts : {&dash, &l}) {
        EXPECT_FALSE(isInkDot(*pts, 0.8));
        EXPECT_EQ(keptAsDot(*pts, 0.8), *pts);
    }
    EXPECT_FALSE(isInkDot({}, 0.8));
    EXPECT_TRUE(keptAsDot({}, 0.8).empty());
}

} // namespace
