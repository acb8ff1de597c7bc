// The host side of the scripts' `Drawing` and `FileIO` foreign classes.
//
// Each engine that runs scripts (the whiteboard, the experiments) makes one `DrawingHost` per VM
// and builds the VM with `filumForeignBinder(host)`. It clears the frame before each call into the
// script ("animateFrame(_)", "draw()") and reads `commands` afterwards. No `Drawing` function
// raises a script error: arguments of the wrong kind take their defaults.
#pragma once

#include "wren_host/draw_command.h"
#include "wren_host/vm.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quirn::wren {

// What a host callback hands back into a script list: a text or a number.
using HostValue = std::variant<std::string, double>;

struct DrawingHost {
    // (text, font family, font size, weight, italic, max width) -> [width, height]
    using MeasureText = std::function<std::array<double, 2>(const std::string& text, const std::string& family,
                                                            double size, int weight, bool italic, double maxWidth)>;
    // key text -> flat list of values (for the whiteboard: glyph runs of five values each)
    using ShapeStroke = std::function<std::vector<HostValue>(const std::string& key)>;

    std::vector<DrawCommand> commands;
    std::optional<double> sceneDuration;
    std::vector<double> pageBreaks;
    std::vector<std::array<double, 6>> zoomKeyframes;
    bool abstractMode = false;
    MeasureText measureNativeText;
    ShapeStroke shapeStroke;

    // Empties the commands only: duration, page breaks, keyframes and the mode live on.
    void clearFrame() { commands.clear(); }
};

// The binder a `Vm` is made with: static methods of "Drawing" and "FileIO" by signature; every
// other class, every instance method and every unknown signature gives none (binding fails).
ForeignBinder filumForeignBinder(DrawingHost& host);

// The colour of a "line"/curve argument: "colour" or "colour@on,off".
struct DashColor {
    Color color;
    double dashOn = 0, dashOff = 0;
};
DashColor parseDashColor(std::string_view text);

} // namespace quirn::wren
