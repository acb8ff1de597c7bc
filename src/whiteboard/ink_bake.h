// Baking a board into handwriting: lines, curves and outlines that touch end to start, in the
// same colour text and width, become one run of points that the painter draws as one variable-
// width ink stroke. Everything else stays a vector command in its place in the order.
#pragma once

#include "whiteboard/draw_cmd.h"

#include <optional>
#include <variant>

namespace quirn::whiteboard {

struct BakedRun {
    std::vector<Pt2> points;
    std::string color;
    double width = 0;
};
struct UnbakeableCmd {
    DrawCmd cmd;
};
using BakeItem = std::variant<BakedRun, UnbakeableCmd>;

// The points, colour and width of a command that bakes; none for fills, dashes and the rest.
std::optional<BakedRun> inkSegment(const DrawCmd& cmd);
std::vector<BakeItem> bakeDrawCommands(const DrawCmds& cmds);

} // namespace quirn::whiteboard
