// The records a script's `Drawing` calls leave in the drawing host, and their colour.
//
// Eleven immutable kinds in one variant; each has a JSON form of one key (the kind's name) for
// whatever consumer wants to write them out. `Color` parses the colour texts scripts pass.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quirn::wren {

struct Color {
    int r = 0, g = 0, b = 0;
    double alpha = 1.0; // kept at single precision, widened

    static Color black() { return {}; }
    // "rgba(r, g, b, a)" (exactly four decimal parts) or "#rrggbb"; anything else gives none.
    static std::optional<Color> parse(std::string_view text);
    static Color parseOrBlack(std::string_view text) { return parse(text).value_or(black()); }
    // "rgba(255, 240, 0, 0.35)": the alpha in the fewest digits that read back to the same float.
    std::string toString() const;
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const Color&, const Color&) = default;
};

// The shortest decimal text of a single-precision value, ".0" kept for whole values.
std::string shortestFloatText(float value);

struct NativeTextSpec {
    std::string text;
    Color color;
    std::string fontFamily;
    double fontSize = 24;
    int fontWeight = 400;
    bool italic = false;
    double maxWidth = 0;
    std::string alignment = "left";
    double drawProgress = 1;
    nlohmann::ordered_json toJson() const;
};

struct CodeBlockSpec {
    std::string text, language, theme = "InspiredGitHub", fontFamily = "JetBrains Mono";
    double fontSize = 14, maxWidth = 0;
    int tabSize = 4;
    double drawProgress = 1;
    bool showLineNumbers = false;
    double lineProgress = 0;
    bool lineRevealActive = false;
    nlohmann::ordered_json toJson() const; // "highlights" is always an empty array
};

struct CodeBlockCommand {
    double x = 0, y = 0;
    CodeBlockSpec spec;
};
struct NativeTextCommand {
    double x = 0, y = 0;
    NativeTextSpec spec;
};
struct HatchRectCommand {
    double x = 0, y = 0, width = 0, height = 0;
    Color color;
    double drawProgress = 1;
};
struct VideoCommand {
    std::string path;
    double x = 0, y = 0, width = 0, height = 0, frameIdx = 0;
};
struct ImageCommand {
    std::string path;
    double x = 0, y = 0, width = 0, height = 0, drawProgress = 1;
};
struct GradientPathCommand {
    std::string segmentsJson, gradientJson;
    double x = 0, y = 0, scaleX = 1, scaleY = 1;
};
struct PolygonCommand {
    std::vector<std::array<double, 2>> points;
    Color color;
    std::string style = "fill";
};
struct CubicBezierCommand {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    Color color;
    double strokeWidth = 0, dashOn = 0, dashOff = 0;
};
struct QuadraticBezierCommand {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Color color;
    double strokeWidth = 0, dashOn = 0, dashOff = 0;
};
struct RectCommand {
    double x = 0, y = 0, width = 0, height = 0;
    Color color;
    std::string style = "fill";
    double strokeWidth = 0;
};
struct CircleCommand {
    double x = 0, y = 0, radius = 0;
    Color color;
    std::string drawType = "fill";
    double strokeWidth = 0;
};

using DrawCommand =
    std::variant<CodeBlockCommand, NativeTextCommand, HatchRectCommand, VideoCommand, ImageCommand, GradientPathCommand,
                 PolygonCommand, CubicBezierCommand, QuadraticBezierCommand, RectCommand, CircleCommand>;

// {"Rect": {"x": .., ...}}: one key, the kind's name, over its fields in snake_case.
nlohmann::ordered_json drawCommandToJson(const DrawCommand& command);

} // namespace quirn::wren
