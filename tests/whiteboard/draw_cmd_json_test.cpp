// The stored JSON of board commands: one command of every kind round-trips, the writer's key
// order and number forms hold, and the reader's rules for absent, null and wrong values.
#include "whiteboard/draw_cmd_json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quirn::whiteboard {
namespace {

// The order matters: other tests take the native text by index 6 and the gradient path by index 9,
// so a new kind belongs at the end.
DrawCmds oneOfEach() {
    return {
        DrawCmd_Circle{10, 20, 5.5, "#ff0000", true, 2},
        DrawCmd_Rect{1, 2, 3, 4, "rgba(1, 2, 3, 0.5)", false, 3},
        DrawCmd_Line{1, 2, 3, 4, "#000000", 1.5, 6, 4},
        DrawCmd_CubicBezier{0, 1, 2, 3, 4, 5, 6, 7, "#010203", 2, 0, 0},
        DrawCmd_QuadBezier{0, 1, 2, 3, 4, 5, "#010203", 2, 1, 1},
        DrawCmd_SimpleText{5, 6, "plain", "#00ff00", 18},
        DrawCmd_NativeText{5, 6, "F = m × a", "#0000ff", "Caveat", 44, 700, true, 300, "center", 0.25},
        DrawCmd_Polygon{{{0, 0}, {10, 0}, {5, 5}}, "#abcdef", true},
        DrawCmd_FilledPath{1, 2, "#111111", {{"M", {0, 0}}, {"L", {5, 5}}, {"Z", {}}}},
        DrawCmd_GradientPath{{{"M", {0, 0}}, {"Q", {1, 2, 3, 4}}},
                             1,
                             2,
                             0.5,
                             2,
                             GradDto{"radial", 1, 2, 3, 4, {{0, "#ff0000"}, {1, "#0000ff"}}}},
        DrawCmd_Image{"pics/a.png", 1, 2, 30, 40, 0.5},
        DrawCmd_HatchRect{1, 2, 100, 50, "rgba(255, 240, 0, 0.3499999940395355)", 0.5},
    };
}

// Goes through dumped text rather than the Json value in memory, so number forms and escaping are
// part of the round trip.
TEST(DrawCmdJson, EveryKindRoundTripsThroughItsText) {
    for (const DrawCmd& cmd : oneOfEach()) {
        const std::string text = drawCmdToJson(cmd).dump();
        const auto back = drawCmdFromJson(Json::parse(text));
        ASSERT_TRUE(back.has_value()) << text;
        // The variant index is checked before the contents, so a command read back as another kind
        // is reported as such.
        EXPECT_EQ(back->index(), cmd.index()) << text;
        EXPECT_EQ(*back, cmd) << text;
        EXPECT_EQ(Json::parse(text)["type"], drawCmdType(cmd));
    }
}

TEST(DrawCmdJson, WritesKeysInOrderWithWholeDoublesAsFloats) {
    // Pins the exact text: doubles with whole values keep their ".0", and keys stay in the order
    // written, not sorted.
    EXPECT_EQ(drawCmdToJson(DrawCmd_Circle{10, 20, 3, "#ff0000", false, 2}).dump(),
              R"({"type":"circle","x":10.0,"y":20.0,"r":3.0,"color":"#ff0000","filled":false,"sw":2.0})");
    const Json ntext = drawCmdToJson(oneOfEach()[6]);
    std::vector<std::string> keys;
    for (auto it = ntext.begin(); it != ntext.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "x", "y", "text", "color", "font", "size", "weight", "italic",
                                              "maxW", "align", "prog"}));
    // Weight is an integer field, so it prints as 700, where a double would print as 700.0.
    EXPECT_EQ(ntext["weight"].dump(), "700");
    const Json gpath = drawCmdToJson(oneOfEach()[9]);
    EXPECT_EQ(
        gpath["grad"].dump(),
        R"({"k":"radial","x1":1.0,"y1":2.0,"x2":3.0,"y2":4.0,"stops":[{"o":0.0,"c":"#ff0000"},{"o":1.0,"c":"#0000ff"}]})");
    // JSON has no number for NaN or infinity, so the writer throws, also when the value sits
    // inside a polygon's point list.
    EXPECT_THROW(drawCmdToJson(DrawCmd_Circle{NAN, 0, 1, "", false, 0}), DrawCmdJsonError);
    EXPECT_THROW(drawCmdToJson(DrawCmd_Polygon{{{0, INFINITY}}, "", false}), DrawCmdJsonError);
}

TEST(DrawCmdJson, ReaderRules) {
    struct Row {
        const char* json;
        // A null pointer asks only that the command reads; the weight row uses it, and its value
        // is checked after the loop.
        const char* expect; // the command written back, "none", or "error"
    };
    // Three outcomes are told apart. A type that is missing, not a string or unknown (names are
    // case-sensitive) gives no command. Absent or null fields become 0, false or empty, and so
    // does a null inside a segment's numbers. A string for a number, a number for a colour or the
    // wrong container throws, yet "filled":"true" just reads as false.
    const Row rows[] = {
        {R"({"type":"Circle"})", "none"},
        {R"({"x":1})", "none"},
        {R"({"type":7})", "none"},
        {R"({"type":"circle"})", R"({"type":"circle","x":0.0,"y":0.0,"r":0.0,"color":"","filled":false,"sw":0.0})"},
        {R"({"type":"circle","x":null,"color":null,"filled":"true"})",
         R"({"type":"circle","x":0.0,"y":0.0,"r":0.0,"color":"","filled":false,"sw":0.0})"},
        {R"({"type":"ntext","weight":650.7})", nullptr},
        {R"({"type":"gpath"})",
         R"({"type":"gpath","x":0.0,"y":0.0,"sx":0.0,"sy":0.0,"segs":[],"grad":{"k":"","x1":0.0,"y1":0.0,"x2":0.0,"y2":0.0,"stops":[]}})"},
        {R"({"type":"fpath","segs":[{"k":"L","p":[1,null]}]})",
         R"({"type":"fpath","x":0.0,"y":0.0,"color":"","segs":[{"k":"L","p":[1.0,0.0]}]})"},
        {R"({"type":"circle","x":"1"})", "error"},
        {R"({"type":"circle","color":5})", "error"},
        {R"({"type":"poly","pts":[[1,2]]})", "error"},
        {R"({"type":"poly","pts":{"x":1}})", "error"},
        {R"({"type":"fpath","segs":[{"k":"L","p":["a"]}]})", "error"},
        {R"({"type":"gpath","grad":[]})", "error"},
    };
    for (const Row& row : rows) {
        // Parsed outside EXPECT_THROW, so a badly written row cannot pass for an error of the
        // reader.
        const Json in = Json::parse(row.json);
        if (row.expect && std::string(row.expect) == "error") {
            EXPECT_THROW(drawCmdFromJson(in), DrawCmdJsonError) << row.json;
            continue;
        }
        const auto cmd = drawCmdFromJson(in);
        if (row.expect && std::string(row.expect) == "none") {
            EXPECT_FALSE(cmd.has_value()) << row.json;
            continue;
        }
        ASSERT_TRUE(cmd.has_value()) << row.json;
        if (row.expect) {
            // Comparing the command written back shows every default at once, including fields the
            // row's input never names.
            EXPECT_EQ(drawCmdToJson(*cmd).dump(), row.expect) << row.json;
        }
    }
    // The fraction is cut off, not rounded: 650.7 gives 650, not 651.
    EXPECT_EQ(std::get<DrawCmd_NativeText>(*drawCmdFromJson(Json::parse(R"({"type":"ntext","weight":650.7})"))).weight,
              650);
    EXPECT_EQ(std::get<DrawCmd_NativeText>(*drawCmdFromJson(Json::parse(R"({"type":"ntext"})"))).weight, 0);
}

TEST(DrawCmdJson, TimedCommandsAndPairing) {
    // Times are cut to whole numbers as well, so 12.9 becomes 12.
    const auto rect = TimedCmd::fromJson(Json::parse(R"({"t":12.9,"c":{"type":"rect"}})"));
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->t, 12);
    // An unknown kind gives an empty result, while a "c" that is missing or not an object throws.
    // An absent "t" is 0, but a string there throws.
    EXPECT_FALSE(TimedCmd::fromJson(Json::parse(R"({"t":1,"c":{"type":"spiral"}})")).has_value());
    EXPECT_THROW(TimedCmd::fromJson(Json::parse(R"({"t":1})")), DrawCmdJsonError);
    EXPECT_THROW(TimedCmd::fromJson(Json::parse(R"({"t":1,"c":[]})")), DrawCmdJsonError);
    EXPECT_THROW(TimedCmd::fromJson(Json::parse(R"({"t":"1","c":{"type":"rect"}})")), DrawCmdJsonError);
    EXPECT_EQ(TimedCmd::fromJson(Json::parse(R"({"c":{"type":"rect"}})"))->t, 0);
    EXPECT_EQ((TimedCmd{5, DrawCmd_Rect{}}.toJson().begin().key()), "t");

    const DrawCmds three(3, DrawCmd_Rect{});
    auto times = [](const std::vector<TimedCmd>& l) {
        std::vector<int64_t> t;
        for (const auto& c : l) t.push_back(c.t);
        return t;
    };
    // The result has one entry per command, whatever the number of timings. With the single time
    // 10, three commands all get 10; with no timings they get 0; with 5, 6, 7 for one command, the
    // spare 6 and 7 are dropped.
    EXPECT_EQ(times(pairCommandsWithTimings(three, {10})), (std::vector<int64_t>{10, 10, 10}));
    EXPECT_EQ(times(pairCommandsWithTimings(three, {})), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(times(pairCommandsWithTimings(DrawCmds(1, DrawCmd_Rect{}), {5, 6, 7})), (std::vector<int64_t>{5}));
}

} // namespace
} // namespace quirn::whiteboard
