// Colour texts as scripts write them, and the colour's own text form.
#include "wren_host/draw_command.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quirn::wren {
namespace {

// An rgba text needs four arguments, and hex of three or eight digits is refused. Channels are cut
// to whole numbers and held to 0..255, so 300, -5 and 12.9 become 255, 0 and 12, while an alpha of
// 2 is kept as it is.
TEST(Color, ParsesRgbaAndSixDigitHexOnly) {
    struct Row {
        const char* text;
        std::optional<Color> color;
        const char* shown; // the text form when it parses
    };
    // Alpha passes through a float, so the first row expects 0.35f widened to double, about
    // 0.34999999; a plain 0.35 would not compare equal.
    const Row rows[] = {
        {"rgba(255,240,0,0.35)", Color{255, 240, 0, static_cast<double>(0.35f)}, "rgba(255, 240, 0, 0.35)"},
        {"rgba(300, -5, 12.9, 2)", Color{255, 0, 12, 2.0}, "rgba(255, 0, 12, 2.0)"},
        {"rgba( 1 , 2 , 3 , 1 )", Color{1, 2, 3, 1.0}, "rgba(1, 2, 3, 1)"},
        {"rgba(nan, 2, 3, 0)", Color{0, 2, 3, 0.0}, "rgba(0, 2, 3, 0.0)"},
        {"#ff8000", Color{255, 128, 0, 1.0}, "rgba(255, 128, 0, 1)"},
        {"rgba(1,2,3)", std::nullopt, nullptr},
        {"rgba(1,2,3,x)", std::nullopt, nullptr},
        {"rgb(1,2,3)", std::nullopt, nullptr},
        {"#ff800080", std::nullopt, nullptr},
        {"#f80", std::nullopt, nullptr},
        {"#gg0000", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const Row& row : rows) {
        const auto c = Color::parse(row.text);
        // Comparing optionals covers both outcomes: an empty one equals only another empty one.
        EXPECT_EQ(c, row.color) << row.text;
        if (c && row.shown) {
            EXPECT_EQ(c->toString(), row.shown) << row.text;
        }
        if (!c) {
            EXPECT_EQ(Color::parseOrBlack(row.text), Color::black()) << row.text;
        }
    }
}

// Widened to double, 0.1f is about 0.100000001, yet "0.1" already names that same float.
TEST(Color, AlphaTextUsesTheFewestDigitsOfItsFloat) {
    EXPECT_EQ(shortestFloatText(0.1f), "0.1");
    EXPECT_EQ(shortestFloatText(0.0f), "0.0");
    EXPECT_EQ(shortestFloatText(3.0f), "3.0");
    EXPECT_EQ(shortestFloatText(std::nanf("")), "NaN");
    EXPECT_EQ(shortestFloatText(-INFINITY), "-Infinity");
    EXPECT_EQ(Color::parse("rgba(0,0,0,inf)")->toString(), "rgba(0, 0, 0, Infinity)");
}

} // namespace
} // namespace quirn::wren
