// What a whiteboard shows: twelve immutable kinds of draw command in board units (1024 wide,
// 768 high, origin top left, y down). The engine makes them from a script's drawing, the painter
// paints them, board sessions store them with their times.
//
// A board's command list is shared, never edited in place: a painter tells by the list's
// identity (`DrawCmdList`) that nothing changed.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quirn::whiteboard {

struct Pt2 {
    double x = 0, y = 0;
    friend bool operator==(const Pt2&, const Pt2&) = default;
};

// One path segment: "M", "L" (one point), "Q" (control, end), "C" (two controls, end), "Z".
struct PathSeg {
    std::string k;
    std::vector<double> p;
    friend bool operator==(const PathSeg&, const PathSeg&) = default;
};

struct GradStop {
    double o = 0;
    std::string c;
    friend bool operator==(const GradStop&, const GradStop&) = default;
};

// "radial" centres on (x1, y1); any other kind runs linearly from (x1, y1) to (x2, y2).
struct GradDto {
    std::string k;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::vector<GradStop> stops;
    friend bool operator==(const GradDto&, const GradDto&) = default;
};

struct DrawCmd_Circle {
    double x = 0, y = 0, r = 0;
    std::string color;
    bool filled = false;
    double sw = 0;
    friend bool operator==(const DrawCmd_Circle&, const DrawCmd_Circle&) = default;
};
struct DrawCmd_Rect {
    double x = 0, y = 0, w = 0, h = 0;
    std::string color;
    bool filled = false;
    double sw = 0;
    friend bool operator==(const DrawCmd_Rect&, const DrawCmd_Rect&) = default;
};
// Dashed only when both `on` and `off` are above 0.
struct DrawCmd_Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string color;
    double sw = 0, on = 0, off = 0;
    friend bool operator==(const DrawCmd_Line&, const DrawCmd_Line&) = default;
};
struct DrawCmd_CubicBezier {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    std::string color;
    double sw = 0, on = 0, off = 0;
    friend bool operator==(const DrawCmd_CubicBezier&, const DrawCmd_CubicBezier&) = default;
};
struct DrawCmd_QuadBezier {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string color;
    double sw = 0, on = 0, off = 0;
    friend bool operator==(const DrawCmd_QuadBezier&, const DrawCmd_QuadBezier&) = default;
};
struct DrawCmd_SimpleText {
    double x = 0, y = 0;
    std::string text, color;
    double size = 0;
    friend bool operator==(const DrawCmd_SimpleText&, const DrawCmd_SimpleText&) = default;
};
struct DrawCmd_NativeText {
    double x = 0, y = 0;
    std::string text, color, font; // an empty font: the board's own
    double size = 0;
    int weight = 0; // 100..900; anything else paints as 400
    bool italic = false;
    double maxW = 0; // wrapping width; 0 or less: none
    std::string align;
    double prog = 1;
    friend bool operator==(const DrawCmd_NativeText&, const DrawCmd_NativeText&) = default;
};
struct DrawCmd_Polygon {
    std::vector<Pt2> pts;
    std::string color;
    bool filled = false;
    friend bool operator==(const DrawCmd_Polygon&, const DrawCmd_Polygon&) = default;
};
struct DrawCmd_FilledPath {
    double x = 0, y = 0;
    std::string color;
    std::vector<PathSeg> segs;
    friend bool operator==(const DrawCmd_FilledPath&, const DrawCmd_FilledPath&) = default;
};
struct DrawCmd_GradientPath {
    std::vector<PathSeg> segs;
    double x = 0, y = 0, sx = 1, sy = 1;
    GradDto grad;
    friend bool operator==(const DrawCmd_GradientPath&, const DrawCmd_GradientPath&) = default;
};
struct DrawCmd_Image {
    std::string path;
    double x = 0, y = 0, w = 0, h = 0, prog = 1;
    friend bool operator==(const DrawCmd_Image&, const DrawCmd_Image&) = default;
};
struct DrawCmd_HatchRect {
    double x = 0, y = 0, w = 0, h = 0;
    std::string color;
    double prog = 1;
    friend bool operator==(const DrawCmd_HatchRect&, const DrawCmd_HatchRect&) = default;
};

using DrawCmd = std::variant<DrawCmd_Circle, DrawCmd_Rect, DrawCmd_Line, DrawCmd_CubicBezier, DrawCmd_QuadBezier,
                             DrawCmd_SimpleText, DrawCmd_NativeText, DrawCmd_Polygon, DrawCmd_FilledPath,
                             DrawCmd_GradientPath, DrawCmd_Image, DrawCmd_HatchRect>;

using DrawCmds = std::vector<DrawCmd>;
// A board's commands as one shared, immutable list; a new frame is a new list.
using DrawCmdList = std::shared_ptr<const DrawCmds>;

inline DrawCmdList makeDrawCmdList(DrawCmds cmds) {
    return std::make_shared<const DrawCmds>(std::move(cmds));
}
// The one shared empty list.
const DrawCmdList& emptyDrawCmdList();

// For a view that paints a new list every frame from one producer (the machine view): a list
// whose commands, once its last holder lets it go, are kept whole, storage and all, for the
// producer's next frame to write over, so a steady stream of frames allocates next to nothing.
// `takeReusableDrawCmds` hands the kept commands over (none when nothing is kept); at most one
// list's worth is kept.
DrawCmdList makeReusableDrawCmdList(DrawCmds cmds);
DrawCmds takeReusableDrawCmds();

} // namespace quirn::whiteboard
