// Baking joins touching strokes of one colour text and width into runs; the rest stays vector.
#include "whiteboard/draw_cmd_json.h"
#include "whiteboard/ink_bake.h"

#include <gtest/gtest.h>

namespace quirn::whiteboard {
namespace {

// Each item becomes one word and a space: a run gives "run" plus its number of points, a command
// left as vector gives its type name. Expected strings therefore end in a space, and an empty list
// gives an empty string.
std::string shape(const std::vector<BakeItem>& items) {
    std::string s;
    for (const auto& item : items) {
        if (const auto* run = std::get_if<BakedRun>(&item))
            s += "run" + std::to_string(run->points.size()) + " ";
        else
            s += std::string(drawCmdType(std::get<UnbakeableCmd>(item).cmd)) + " ";
    }
    return s;
}

TEST(InkBake, JoinsTouchingStrokesOfOneColourAndWidth) {
    struct Row {
        const char* name;
        DrawCmds cmds;
        const char* expect;
    };
    // Two lines that join give 3 points because the joint is kept once. A gap of 0.5 and a width
    // difference of 0.005 still join, while a gap of 2 or a width difference of 0.02 starts a new
    // run. Colours are compared as written, so the two spellings of black stay apart.
    const Row rows[] = {
        {"touching",
         {DrawCmd_Line{0, 0, 10, 0, "#000000", 2, 0, 0}, DrawCmd_Line{10.5, 0, 20, 0, "#000000", 2.005, 0, 0}},
         "run3 "},
        {"apart",
         {DrawCmd_Line{0, 0, 10, 0, "#000000", 2, 0, 0}, DrawCmd_Line{12, 0, 20, 0, "#000000", 2, 0, 0}},
         "run2 run2 "},
        {"same black written apart",
         {DrawCmd_Line{0, 0, 10, 0, "#000000", 2, 0, 0}, DrawCmd_Line{10, 0, 20, 0, "rgba(0, 0, 0, 1.0)", 2, 0, 0}},
         "run2 run2 "},
        {"widths apart",
         {DrawCmd_Line{0, 0, 10, 0, "#000000", 2, 0, 0}, DrawCmd_Line{10, 0, 20, 0, "#000000", 2.02, 0, 0}},
         "run2 run2 "},
        {"unbakeables close runs",
         {DrawCmd_Line{0, 0, 10, 0, "#000000", 2, 0, 0}, DrawCmd_Line{10, 0, 20, 0, "#000000", 2, 4, 2},
          DrawCmd_Line{20, 0, 30, 0, "#000000", 2, 0, 0}, DrawCmd_Circle{0, 0, 5, "#000000", true, 0},
          DrawCmd_NativeText{}, DrawCmd_Image{}, DrawCmd_Line{30, 0, 40, 0, "#000000", 2, 0, 0}},
         "run2 line run2 circle ntext image run2 "},
        {"degenerate shapes stay vector",
         {DrawCmd_Rect{0, 0, 0, 10, "#000000", false, 1}, DrawCmd_Circle{0, 0, 0, "#000000", false, 1}},
         "rect circle "},
        {"curves and outlines",
         {DrawCmd_QuadBezier{0, 0, 5, 5, 10, 0, "#000000", 1, 0, 0},
          DrawCmd_CubicBezier{50, 0, 1, 1, 2, 2, 3, 3, "#000000", 1, 0, 0},
          DrawCmd_Rect{100, 0, 10, 10, "#000000", false, 1}, DrawCmd_Circle{200, 0, 10, "#000000", false, 1}},
         "run11 run13 run5 run29 "},
        {"nothing", {}, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(shape(bakeDrawCommands(row.cmds)), row.expect) << row.name;

    const auto joined = bakeDrawCommands(
        {DrawCmd_Line{0, 0, 10, 0, "#000000", 2, 0, 0}, DrawCmd_Line{10.5, 0, 20, 0, "#000000", 2.005, 0, 0}});
    const auto& run = std::get<BakedRun>(joined.at(0));
    // The joint keeps the end of the first line, x = 10; the second line's own start at 10.5 is
    // dropped, so the run goes straight from 10 to 20.
    EXPECT_EQ(run.points, (std::vector<Pt2>{{0, 0}, {10, 0}, {20, 0}}));
    const auto circle = inkSegment(DrawCmd_Circle{0, 0, 10, "#000000", false, 1});
    // The outline comes back to its start, so the first point is counted twice: the 29 points of
    // the radius 10 circle in the table make 28 pieces. The ends are computed in floating point,
    // hence the tolerance.
    EXPECT_NEAR(circle->points.back().x, circle->points.front().x, 1e-9);
}

} // namespace
} // namespace quirn::whiteboard
