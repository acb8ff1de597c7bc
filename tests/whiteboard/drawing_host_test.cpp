// The drawing host as scripts reach it: a compiled probe calls each `Drawing` function through
// the real VM and binder, and the rows check the commands and host state it leaves.
// The VM's call frames have a member named like Qt's `slots` keyword, which this program's
// precompiled Qt headers define; this file uses no signals.
#undef slots
#include "wren_host/drawing_host.h"
#include "wren_host/vm.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace quirn::wren {
namespace {

// Binary mode keeps the bytecode's bytes as they are. A file that cannot be opened gives an empty
// vector, with no error raised here.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Member order carries meaning: the VM's binder takes the host and its error callback writes to
// errors, so both are declared before vm and outlive it. The callback also captures this, so a
// Probe must stay where it was built.
struct Probe {
    DrawingHost host;
    std::vector<std::string> errors;
    Vm vm{filumForeignBinder(host), [this](const std::string&, int, const std::string& m) { errors.push_back(m); },
          [](const std::string&) {}};
    // Optional because the class can be looked up only once the bundle has run; declared after vm
    // so that the pin is destroyed before the VM it was made with.
    std::optional<PinnedValue> probe;

    Probe() {
        // The core is loaded before the bundle, and the bundle before the lookup, since running
        // the bundle is what defines Probe in module "main".
        initializeCore(vm, readFile(QUIRN_CORE_WBC));
        const auto bundle = readFile(std::string(QUIRN_WB_SCRIPTS) + "/drawing_probe.wbc");
        EXPECT_EQ(loadBundle(vm, bundle), InterpretResult::Success) << (errors.empty() ? "" : errors.front());
        probe.emplace(vm, *findVariable(vm, "main", "Probe"));
    }
    // Passes no arguments, so the script methods hold the values under test. The signature's form
    // counts: "line()" is a method without parameters, "isAbstract" a getter. A failure shows the
    // first error this Probe has collected.
    Value call(const std::string& signature) {
        CallResult r = callMethod(vm, probe->value(), signature, {});
        EXPECT_EQ(r.result, InterpretResult::Success) << signature << ": " << (errors.empty() ? "" : errors.front());
        return r.value;
    }
    // Expects exactly one command so far, of type T. The reference points into host.commands, so
    // read it before a call that adds or clears commands.
    template <class T> const T& only() {
        EXPECT_EQ(host.commands.size(), 1u);
        const T* c = std::get_if<T>(&host.commands.at(0));
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // An element that is not a number becomes -999, so it shows up as a mismatch instead of being
    // read as a number.
    std::vector<double> numbers(Value list) {
        std::vector<double> out;
        for (Value v : static_cast<ObjList*>(list.asObj())->elements) out.push_back(v.isNum() ? v.asNum() : -999);
        return out;
    }
};

const Color kRed{255, 0, 0, 1.0};

TEST(DrawingHost, LinesBecomeQuadraticsWithTheirMidpointAndDashes) {
    struct Row {
        const char* call;
        double x2, y2, cx, cy, on, off;
        Color color;
    };
    // The control point is the middle of the line: an end at (10, 20) with a control at (5, 10)
    // puts the start at (0, 0). The last two rows show one dash pattern dropped to 0 and 0, and
    // another that keeps 5 with a gap of 0.
    const Row rows[] = {
        {"line()", 10, 20, 5, 10, 4, 2, kRed},
        {"lineOneDash()", 1, 1, 0.5, 0.5, 0, 0, Color{0, 255, 0, 1.0}},
        {"lineBadDash()", 1, 1, 0.5, 0.5, 5, 0, Color{0, 255, 0, 1.0}},
    };
    for (const Row& row : rows) {
        // A fresh Probe for each row, because only() expects a single command in the host.
        Probe p;
        p.call(row.call);
        const auto& q = p.only<QuadraticBezierCommand>();
        // The command keeps the control point in x1, y1 and the line's end in x2, y2.
        EXPECT_EQ(q.x1, row.cx) << row.call;
        EXPECT_EQ(q.y1, row.cy) << row.call;
        EXPECT_EQ(q.x2, row.x2) << row.call;
        EXPECT_EQ(q.y2, row.y2) << row.call;
        EXPECT_EQ(q.dashOn, row.on) << row.call;
        EXPECT_EQ(q.dashOff, row.off) << row.call;
        EXPECT_EQ(q.color, row.color) << row.call;
    }
    Probe p;
    p.call("line()");
    EXPECT_EQ(p.only<QuadraticBezierCommand>().strokeWidth, 3);
}

TEST(DrawingHost, ArgumentsOfTheWrongKindTakeTheirDefaults) {
    Probe p;
    p.call("circleNull()");
    const auto& c = p.only<CircleCommand>();
    EXPECT_EQ(c.color, Color::black());
    EXPECT_EQ(c.drawType, "fill");
    EXPECT_EQ(c.radius, 3);

    Probe q;
    q.call("circleWrongKinds()");
    const auto& w = q.only<CircleCommand>();
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.radius, 0);
    EXPECT_EQ(w.strokeWidth, 0);
    EXPECT_EQ(w.drawType, "stroke");
    // Wrong kinds are replaced quietly: the script sees no runtime error.
    EXPECT_TRUE(q.errors.empty());
}

TEST(DrawingHost, PolygonsKeepOnlyNumberPairs) {
    Probe p;
    p.call("polygon()");
    const auto& poly = p.only<PolygonCommand>();
    ASSERT_EQ(poly.points.size(), 2u);
    EXPECT_EQ(poly.points[0], (std::array<double, 2>{0, 0}));
    EXPECT_EQ(poly.points[1], (std::array<double, 2>{10, 0}));
    EXPECT_EQ(poly.style, "stroke");
    EXPECT_EQ(poly.color, (Color{1, 2, 3, static_cast<double>(0.5f)}));

    Probe q;
    q.call("polygonNotList()");
    const auto& empty = q.only<PolygonCommand>();
    // A value that is not a list still records a polygon, one without points.
    EXPECT_TRUE(empty.points.empty());
    EXPECT_EQ(empty.style, "fill");
    EXPECT_EQ(empty.color, Color::black());
}

TEST(DrawingHost, PageBreaksKeyframesDurationAndModeLiveOnAfterClearFrame) {
    Probe p;
    p.call("breaks()");
    EXPECT_EQ(p.host.pageBreaks, std::vector<double>{2.5});
    p.call("startAgain()");
    // The second script call appends its 4 to the earlier 2.5 instead of starting a new list.
    EXPECT_EQ(p.host.pageBreaks, (std::vector<double>{2.5, 4}));
    p.call("keyframe()");
    p.call("duration()");
    p.call("image()");
    // Empties only the commands of the frame; the page breaks, keyframes and duration gathered
    // above must still be there.
    p.host.clearFrame();
    EXPECT_TRUE(p.host.commands.empty());
    EXPECT_EQ(p.host.pageBreaks.size(), 2u);
    ASSERT_EQ(p.host.zoomKeyframes.size(), 1u);
    EXPECT_EQ(p.host.zoomKeyframes[0], (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.host.sceneDuration, 2.5);

    // The mode is switched on first, so the false after abstractOne() comes from that call and not
    // from the initial state.
    p.call("abstractTrue()");
    EXPECT_TRUE(p.call("isAbstract").isTrue());
    p.call("abstractOne()");
    EXPECT_FALSE(p.host.abstractMode);
    EXPECT_TRUE(p.call("isAbstract").isFalse());
    EXPECT_TRUE(p.call("repl").isFalse());
}

TEST(DrawingHost, MeasuringAndShapingGoThroughTheCallbacks) {
    Probe p;
    // Runs before any callback is set: sizes come back as 0 by 0 and shaped lists as empty,
    // without an error.
    EXPECT_EQ(p.numbers(p.call("measure")), (std::vector<double>{0, 0}));
    EXPECT_TRUE(p.numbers(p.call("shape")).empty());
    EXPECT_TRUE(p.numbers(p.call("glyphs")).empty());
    EXPECT_EQ(p.numbers(p.call("codeSize")), (std::vector<double>{0, 0}));

    std::vector<std::tuple<std::string, int, bool, double>> seen;
    p.host.measureNativeText = [&](const std::string& text, const std::string&, double, int weight, bool italic,
                                   double maxWidth) {
        seen.emplace_back(text, weight, italic, maxWidth);
        return std::array<double, 2>{12.5, 30};
    };
    // The added "!" proves that the script's key reached the callback and that its result came
    // back, with text and numbers mixed in one list.
    p.host.shapeStroke = [](const std::string& key) { return std::vector<HostValue>{key + "!", 1.0, 2.0, 3.0, 4.0}; };
    EXPECT_EQ(p.numbers(p.call("measure")), (std::vector<double>{12.5, 30}));
    p.call("measureItalicOne");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_tuple(std::string("hi"), 700, true, 0.0));
    EXPECT_EQ(seen[1], std::make_tuple(std::string("hi"), 400, false, 50.0)); // italic only for true

    Value runs = p.call("shape");
    const auto& els = static_cast<ObjList*>(runs.asObj())->elements;
    ASSERT_EQ(els.size(), 5u);
    EXPECT_EQ(wrenValueToString(els[0]), "a!");
    EXPECT_EQ(els[4].asNum(), 4);
}

TEST(DrawingHost, TextAndCodeBlocksReadTheirSpecMaps) {
    Probe p;
    p.call("text()");
    const auto& t = p.only<NativeTextCommand>();
    EXPECT_EQ(t.x, 5);
    EXPECT_EQ(t.spec.text, "Hi");
    EXPECT_EQ(t.spec.fontSize, 30);
    EXPECT_EQ(t.spec.fontWeight, 650);
    EXPECT_TRUE(t.spec.italic);
    EXPECT_EQ(t.spec.color, (Color{0, 0, 255, 1.0}));
    EXPECT_EQ(t.spec.alignment, "left");
    EXPECT_EQ(t.spec.drawProgress, 1);

    Probe d;
    d.call("textDefaults()");
    const auto& dt = d.only<NativeTextCommand>();
    // With the spec leaving them out, size falls back to 24, weight to 400 and colour to black.
    EXPECT_EQ(dt.spec.fontSize, 24);
    EXPECT_EQ(dt.spec.fontWeight, 400);
    EXPECT_EQ(dt.spec.color, Color::black());

    Probe n;
    n.call("textNotMap()");
    // Unlike a polygon without a list, text whose spec is not a map records no command at all.
    EXPECT_TRUE(n.host.commands.empty());

    Probe c;
    c.call("code()");
    const auto& code = c.only<CodeBlockCommand>();
    EXPECT_EQ(code.spec.text, "x = 1");
    EXPECT_EQ(code.spec.tabSize, 2);
    EXPECT_TRUE(code.spec.showLineNumbers);
    EXPECT_EQ(code.spec.theme, "InspiredGitHub");
    EXPECT_EQ(code.spec.fontFamily, "JetBrains Mono");
}

TEST(DrawingHost, HatchDefaultsToTranslucentYellowAndFileIoTouchesNothing) {
    Probe p;
    p.call("hatch()");
    const auto& h = p.only<HatchRectCommand>();
    // The expected alpha is 0.35f widened to double, as in a parsed colour; a plain 0.35 would
    // differ.
    EXPECT_EQ(h.color, (Color{255, 240, 0, static_cast<double>(0.35f)}));
    EXPECT_EQ(h.drawProgress, 0.5);
    EXPECT_TRUE(p.call("read").isNull());
    EXPECT_TRUE(p.call("write").isFalse());
    EXPECT_FALSE(std::ifstream("/tmp/quirn-never").good());
    // A function that sets no result leaves the receiver.
    EXPECT_TRUE(p.call("clear").isObj());
}

TEST(DrawingHost, UnknownSignaturesAndInstanceMethodsFailToBind) {
    for (const char* name : {"bad_static.wbc", "bad_instance.wbc"}) {
        DrawingHost host;
        std::vector<std::string> errors;
        // Built by hand because Probe's constructor expects its bundle to load, while here the
        // load itself must fail.
        Vm vm(
            filumForeignBinder(host), [&](const std::string&, int, const std::string& m) { errors.push_back(m); },
            [](const std::string&) {});
        initializeCore(vm, readFile(QUIRN_CORE_WBC));
        const auto bundle = readFile(std::string(QUIRN_WB_SCRIPTS) + "/" + name);
        EXPECT_EQ(loadBundle(vm, bundle), InterpretResult::RuntimeError) << name;
        // Stops this test when no error was reported, since front() below needs at least one.
        ASSERT_FALSE(errors.empty()) << name;
        EXPECT_NE(errors.front().find("foreign"), std::string::npos) << errors.front();
    }
}

TEST(DrawingHost, CommandsHaveTheirOneKeyJson) {
    Probe p;
    p.call("rect()");
    // The command's name is the single outer key. Colour channels are written as integers, alpha
    // and the lengths as doubles.
    EXPECT_EQ(drawCommandToJson(p.host.commands.at(0)).dump(),
              R"({"Rect":{"x":10.0,"y":20.0,"width":30.0,"height":40.0,"color":{"r":255,"g":0,"b":0,"a":1.0},)"
              R"("style":"stroke","stroke_width":2.0}})");
    p.call("cubic()");
    // Commands pile up in one host, so the indices 0, 1 and 2 follow the order of the calls.
    const auto cubic = drawCommandToJson(p.host.commands.at(1));
    EXPECT_EQ(cubic["CubicBezier"]["dash_on"], 6.0);
    EXPECT_EQ(cubic["CubicBezier"].begin().key(), "x0");
    p.call("text()");
    const auto text = drawCommandToJson(p.host.commands.at(2))["NativeText"]["spec"];
    EXPECT_EQ(text.begin().key(), "text");
    EXPECT_EQ(text["font_weight"], 650);
}

} // namespace
} // namespace quirn::wren
