/*
 * Checks how the opening window size is worked out: the display with the largest logical area is
 * chosen, its size is scaled down with a floor for small displays, and fractions are dropped for
 * whole pixels. Missing or unusable displays lead to 1280x800.
 */
#include "app/window_fitting.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

struct SizeRow {
    const char* name;
    std::vector<DisplayInfo> displays;
    QSizeF expected;
};

TEST(WindowFitting, OpeningSizeFollowsTheLargestDisplay) {
    // 1920x1080 gives 80% of the width, 1536, and 82% of the height, 885.6. On 800x600 the 1280
    // floor would not fit, so the result is 752x540, or 94% and 90%. One unit narrower, at 799,
    // the fallback applies.
    const std::vector<SizeRow> rows = {
        {"no display", {}, {1280, 800}},
        {"ratio 0 counts as 1", {{QSize(1920, 1080), 0.0}}, {1536, 885.6}},
        {"negative ratio counts as 1", {{QSize(1920, 1080), -2.0}}, {1536, 885.6}},
        {"4K at ratio 2 is 1920x1080 logical", {{QSize(3840, 2160), 2.0}}, {1536, 885.6}},
        {"1920x1080", {{QSize(1920, 1080), 1.0}}, {1536, 885.6}},
        {"1366x768 keeps the 1280 floor", {{QSize(1366, 768), 1.0}}, {1280, 691.2}},
        {"tiny display", {{QSize(640, 480), 1.0}}, {1280, 800}},
        {"too narrow only", {{QSize(799, 1000), 1.0}}, {1280, 800}},
        {"exactly 800x600", {{QSize(800, 600), 1.0}}, {752, 540}},
        {"zero-sized display", {{QSize(0, 0), 1.0}}, {1280, 800}},
        {"5K", {{QSize(5120, 2880), 1.0}}, {4096, 2361.6}},
        {"largest logical area wins", {{QSize(3840, 2160), 2.0}, {QSize(2560, 1440), 1.0}}, {2048, 1180.8}},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QSizeF size = openingWindowSize(row.displays);
        EXPECT_NEAR(size.width(), row.expected.width(), 1e-9);
        EXPECT_NEAR(size.height(), row.expected.height(), 1e-9);
    }
}

// 3840x2160 at ratio 2 is 1920x1080 logical, a tie with the first display, so the first stays. The
// ratio 0 counts as 1.
TEST(WindowFitting, LargestDisplayKeepsTheFirstOfEqualAreas) {
    EXPECT_FALSE(largestDisplay({}).has_value());
    const auto best = largestDisplay({{QSize(1920, 1080), 1.0}, {QSize(3840, 2160), 2.0}, {QSize(1280, 720), 0.0}});
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->physicalSize, QSize(1920, 1080));
    EXPECT_EQ(best->devicePixelRatio, 1.0);
}

TEST(WindowFitting, FitToDisplayFallsBackForSizesThatAreNotPositive) {
    // NaN is neither above nor below zero, so a plain "width <= 0" test would let it through.
    for (const QSizeF size : {QSizeF(0, 1080), QSizeF(1920, 0), QSizeF(-5, -5), QSizeF(qQNaN(), 900)}) {
        EXPECT_EQ(fitToDisplay(size), QSizeF(1280, 800));
    }
}

// 885.6 becomes 885, where rounding would give 886.
TEST(WindowFitting, WindowPixelsDropFractions) {
    EXPECT_EQ(windowPixels({1536, 885.6}), QSize(1536, 885));
    EXPECT_EQ(windowPixels({1280, 691.2}), QSize(1280, 691));
}

} // namespace
} // namespace quirn
