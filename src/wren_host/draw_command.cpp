/*
 * Turns colour texts into `Color` values, and draw records into JSON. `Color::parse` splits a text
 * into parts and hands them to local helpers that answer an empty optional for a malformed part,
 * so a text gives a whole colour or none. In the other direction `drawCommandToJson` visits the
 * variant with `ToJson`, whose overloads gather a record's fields, call the `toJson` of nested
 * specs and colours, and wrap the outcome with `one`. The ordered JSON type keeps keys in the
 * order they are inserted, so the order of the assignments is the order of the output.
 */
#include "wren_host/draw_command.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace quirn::wren {

namespace {

using Json = nlohmann::ordered_json;

// Only the view's ends move, so the result points into the caller's text and lives no longer than
// it. The cast is needed because isspace is undefined for negative values, which a plain char
// above 127 can be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A whole part read as a decimal number; strtod's forms (nan, inf, exponents) included.
std::optional<double> drawParseDecimal(std::string_view part) {
    // strtod skips leading blanks by itself but stops at trailing ones, so "1 " would fail the end
    // test below without this.
    part = trim(part);
    // For an empty text strtod consumes nothing and leaves `end` at the start, which is also the
    // end; without this test a missing part would read as 0.
    if (part.empty()) return std::nullopt;
    // strtod needs a terminating null, which a view into a longer text does not have.
    std::string s(part);
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // Refuses a number with anything behind it: for "12px" strtod stops at the 'p'.
    if (end != s.c_str() + s.size()) return std::nullopt;
    return d;
}

// Clamps and then drops the fraction: -3 gives 0, 127.9 gives 127, 300 gives 255. The tests come
// before the cast because converting a double outside int's range is undefined.
int channel(double v) {
    if (std::isnan(v) || !(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int>(v);
}

std::optional<int> hexPair(std::string_view two) {
    int v = 0;
    auto [p, ec] = std::from_chars(two.data(), two.data() + two.size(), v, 16);
    // from_chars also succeeds on a valid beginning, so "1g" would read as 1; comparing `p` with
    // the end makes both characters count. "f0" gives 15 * 16 + 0 = 240.
    if (ec != std::errc() || p != two.data() + two.size()) return std::nullopt;
    return v;
}

} // namespace

// The prefix decides the form, with case significant and no blanks allowed around the whole text.
// A text that begins as "rgba(" and ends with ")" but is malformed inside gives none at once.
std::optional<Color> Color::parse(std::string_view text) {
    if (text.starts_with("rgba(") && text.ends_with(")") && text.size() >= 6) {
        // 5 is the length of "rgba(" and 6 counts the closing parenthesis too: "rgba(1,2,3,1)" has
        // 13 characters, so 7 remain, "1,2,3,1".
        std::string_view inner = text.substr(5, text.size() - 6);
        std::vector<std::string_view> parts;
        size_t start = 0;
        // Goes one step past the end so that the last part, which no comma follows, is stored too.
        // Two commas in a row give an empty part, which then fails to parse.
        for (size_t i = 0; i <= inner.size(); ++i) {
            if (i == inner.size() || inner[i] == ',') {
                parts.push_back(inner.substr(start, i - start));
                start = i + 1;
            }
        }
        if (parts.size() == 4) {
            std::array<double, 4> n{};
            bool ok = true;
            for (size_t i = 0; i < 4 && ok; ++i) {
                auto d = drawParseDecimal(parts[i]);
                ok = d.has_value();
                if (ok) n[i] = *d;
            }
            // The colour parts are clamped, the alpha is not: it is only rounded to single
            // precision, so 0.35 is held as 0.3499999940395355. `toString` narrows it again and so
            // writes 0.35.
            if (ok)
                return Color{channel(n[0]), channel(n[1]), channel(n[2]),
                             static_cast<double>(static_cast<float>(n[3]))};
        }
        return std::nullopt;
    }
    if (text.size() == 7 && text.front() == '#') {
        // Offsets 1, 3 and 5 step over the '#': "#fff000" gives 255, 240, 0.
        auto r = hexPair(text.substr(1, 2)), g = hexPair(text.substr(3, 2)), b = hexPair(text.substr(5, 2));
        if (r && g && b) return Color{*r, *g, *b, 1.0};
    }
    return std::nullopt;
}

// to_chars without a format picks the shorter of plain and exponent notation: 2 becomes "2" and
// then "2.0", 0.35 stays as it is, and 1e20 becomes "1e+20", whose 'e' keeps ".0" from being
// added.
std::string shortestFloatText(float value) {
    // to_chars would write "nan" or "inf", which hold neither '.' nor 'e' and would get ".0"
    // appended.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, end);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string Color::toString() const {
    std::string s = "rgba(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", ";
    // Opaque is written as "1", not "1.0"; other whole values keep their ".0", so an alpha of 0
    // ends the text with "0.0)".
    s += alpha == 1.0 ? std::string("1") : shortestFloatText(static_cast<float>(alpha));
    return s + ")";
}

Json Color::toJson() const {
    Json j;
    j["r"] = r;
    j["g"] = g;
    j["b"] = b;
    // The widened double goes out here, so 0.35 shows its single-precision rounding, unlike in
    // `toString`.
    j["a"] = alpha;
    return j;
}

Json NativeTextSpec::toJson() const {
    Json j;
    j["text"] = text;
    j["color"] = color.toJson();
    j["font_family"] = fontFamily;
    j["font_size"] = fontSize;
    j["font_weight"] = fontWeight;
    j["italic"] = italic;
    j["max_width"] = maxWidth;
    j["alignment"] = alignment;
    j["draw_progress"] = drawProgress;
    return j;
}

Json CodeBlockSpec::toJson() const {
    Json j;
    j["text"] = text;
    j["language"] = language;
    j["theme"] = theme;
    j["font_family"] = fontFamily;
    j["font_size"] = fontSize;
    j["max_width"] = maxWidth;
    j["tab_size"] = tabSize;
    j["draw_progress"] = drawProgress;
    j["show_line_numbers"] = showLineNumbers;
    j["line_progress"] = lineProgress;
    j["line_reveal_active"] = lineRevealActive;
    // An explicit array: a default Json value would be written as null.
    j["highlights"] = Json::array();
    return j;
}

namespace {

// Takes the fields by value and moves them, so the temporaries built by the callers are not
// copied.
Json one(const char* kind, Json fields) {
    Json j;
    j[kind] = std::move(fields);
    return j;
}

// One overload for each alternative of `DrawCommand`. std::visit does not compile when an
// alternative has no match, so a new record kind needs an overload here, with its key spelled out
// by hand.
struct ToJson {
    Json operator()(const CodeBlockCommand& c) const {
        // The braces become a JSON object because each element is a two-item list that starts with
        // a string.
        return one("CodeBlock", Json{{"x", c.x}, {"y", c.y}, {"spec", c.spec.toJson()}});
    }
    Json operator()(const NativeTextCommand& c) const {
        return one("NativeText", Json{{"x", c.x}, {"y", c.y}, {"spec", c.spec.toJson()}});
    }
    Json operator()(const HatchRectCommand& c) const {
        return one("HatchRect", Json{{"x", c.x},
                                     {"y", c.y},
                                     {"width", c.width},
                                     {"height", c.height},
                                     {"color", c.color.toJson()},
                                     {"draw_progress", c.drawProgress}});
    }
    Json operator()(const VideoCommand& c) const {
        return one("Video", Json{{"path", c.path},
                                 {"x", c.x},
                                 {"y", c.y},
                                 {"width", c.width},
                                 {"height", c.height},
                                 {"frame_idx", c.frameIdx}});
    }
    Json operator()(const ImageCommand& c) const {
        return one("Image", Json{{"path", c.path},
                                 {"x", c.x},
                                 {"y", c.y},
                                 {"width", c.width},
                                 {"height", c.height},
                                 {"draw_progress", c.drawProgress}});
    }
    Json operator()(const GradientPathCommand& c) const {
        return one("GradientPath", Json{{"segments_json", c.segmentsJson},
                                        {"x", c.x},
                                        {"y", c.y},
                                        {"scale_x", c.scaleX},
                                        {"scale_y", c.scaleY},
                                        {"gradient_json", c.gradientJson}});
    }
    Json operator()(const PolygonCommand& c) const {
        // Starts as an array so that a polygon without points gives [] and not null.
        Json pts = Json::array();
        for (const auto& p : c.points) pts.push_back(Json::array({p[0], p[1]}));
        return one("Polygon", Json{{"points", pts}, {"color", c.color.toJson()}, {"style", c.style}});
    }
    Json operator()(const CubicBezierCommand& c) const {
        return one("CubicBezier", Json{{"x0", c.x0},
                                       {"y0", c.y0},
                                       {"x1", c.x1},
                                       {"y1", c.y1},
                                       {"x2", c.x2},
                                       {"y2", c.y2},
                                       {"x3", c.x3},
                                       {"y3", c.y3},
                                       {"color", c.color.toJson()},
                                       {"stroke_width", c.strokeWidth},
                                       {"dash_on", c.dashOn},
                                       {"dash_off", c.dashOff}});
    }
    Json operator()(const QuadraticBezierCommand& c) const {
        return one("QuadraticBezier", Json{{"x0", c.x0},
                                           {"y0", c.y0},
                                           {"x1", c.x1},
                                           {"y1", c.y1},
                                           {"x2", c.x2},
                                           {"y2", c.y2},
                                           {"color", c.color.toJson()},
                                           {"stroke_width", c.strokeWidth},
                                           {"dash_on", c.dashOn},
                                           {"dash_off", c.dashOff}});
    }
    Json operator()(const RectCommand& c) const {
        return one("Rect", Json{{"x", c.x},
                                {"y", c.y},
                                {"width", c.width},
                                {"height", c.height},
                                {"color", c.color.toJson()},
                                {"style", c.style},
                                {"stroke_width", c.strokeWidth}});
    }
    Json operator()(const CircleCommand& c) const {
        return one("Circle", Json{{"x", c.x},
                                  {"y", c.y},
                                  {"radius", c.radius},
                                  {"color", c.color.toJson()},
                                  {"draw_type", c.drawType},
                                  {"stroke_width", c.strokeWidth}});
    }
};

} // namespace

Json drawCommandToJson(const DrawCommand& command) {
    return std::visit(ToJson{}, command);
}

} // namespace quirn::wren
