// The whiteboard engine on the packaged core and drawing runtime with real compiled steps:
// time mapping, conversion of every runtime kind, shaping, and scripts that run away or fault.
#include "whiteboard/wbc_engine.h"
#pragma push_macro("slots")
#undef slots
#include "wren_host/drawing_host.h"
#pragma pop_macro("slots")

#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <cmath>

namespace quirn::whiteboard {
namespace {

// A file that can't be opened records a failure and still returns, with an empty vector.
// ASSERT_TRUE can't be used here because it returns without a value, which only a void function
// allows.
std::vector<uint8_t> bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}
std::vector<uint8_t> stepBytes(const char* name) {
    return bytesOf(QStringLiteral(QUIRN_WB_SCRIPTS "/") + QLatin1String(name) + QStringLiteral(".wbk"));
}
// Unlike stepBytes, this takes the file name with its extension.
std::vector<uint8_t> sampleBytes(const char* name) {
    return bytesOf(QStringLiteral(QUIRN_WBC_SAMPLES "/") + QLatin1String(name));
}

// Has to run before loadChunkBytes, which throws WbcStateError on an engine without the runtime.
// The core bytes go first, the runtime bytes second.
void loadRuntime(WbcEngine& e) {
    e.load(bytesOf(QStringLiteral(QUIRN_CORE_WBC)), bytesOf(QStringLiteral(QUIRN_RUNTIME_WBC)));
}

// An engine without a runtime answers queries quietly, with an empty frame, no duration and not
// complete, but refuses a chunk with an exception. unload() brings that refusal back.
TEST(WbcEngine, BeforeLoadThereIsNothingToShow) {
    WbcEngine e;
    EXPECT_TRUE(e.frame(1000).empty());
    EXPECT_FALSE(e.duration().has_value());
    EXPECT_FALSE(e.isComplete(1000));
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too; FAIL
    // covers the case where nothing is thrown.
    try {
        e.loadChunkBytes(stepBytes("zero_scene"));
        FAIL() << "a chunk loaded without the runtime";
    } catch (const WbcStateError& err) {
        EXPECT_STREQ(err.what(), "WbcEngine.loadChunkBytes before load()");
    }
    loadRuntime(e);
    e.unload();
    EXPECT_THROW(e.loadChunkBytes(stepBytes("zero_scene")), WbcStateError);
}

TEST(WbcEngine, MapsBoardTimeToSceneProgress) {
    WbcEngine e;
    loadRuntime(e);
    e.loadChunkBytes(stepBytes("probe_step"));
    ASSERT_EQ(e.duration(), 4.0);
    // The last command of the probe step is a circle whose radius grows from 0 to 10 over the
    // scene, so it serves as a progress gauge. At 2000 ms of 4 s progress is 0.5 and the radius 5;
    // times before the start or past the end are held at 0 and 10.
    auto lastRadius = [&](double ms) { return std::get<DrawCmd_Circle>(e.frame(ms).back()).r; };
    EXPECT_DOUBLE_EQ(lastRadius(2000), 5);
    EXPECT_DOUBLE_EQ(lastRadius(-100), 0);
    EXPECT_DOUBLE_EQ(lastRadius(9000), 10);
    EXPECT_TRUE(e.isComplete(4000));
    EXPECT_FALSE(e.isComplete(3999));
    const DrawCmds a = e.frame(1000), b = e.frame(1000);
    EXPECT_EQ(a, b); // the script redraws the whole scene each frame

    WbcEngine z;
    loadRuntime(z);
    z.loadChunkBytes(stepBytes("zero_scene"));
    // A zero duration still counts as a value, unlike the empty one before any step is loaded.
    // Such a scene never completes through time passing, so even 1e9 ms leaves it running.
    EXPECT_EQ(z.duration(), 0.0);
    EXPECT_EQ(z.frame(0).size(), 1u);
    EXPECT_FALSE(z.isComplete(1e9));
}

TEST(WbcEngine, ConvertsRuntimeCommandsAndDropsWhatTheBoardCannotShow) {
    WbcEngine e;
    loadRuntime(e);
    e.loadChunkBytes(stepBytes("probe_step"));
    const DrawCmds f = e.frame(2000);
    // circle, polygon, gradient path, hatch, line (as a quadratic), the growing circle: the code
    // block, the video, both unreadable gradients and the rect with a NaN width are gone.
    ASSERT_EQ(f.size(), 6u);
    const auto& circle = std::get<DrawCmd_Circle>(f[0]);
    EXPECT_TRUE(circle.filled);
    EXPECT_EQ(circle.color, "rgba(255, 0, 0, 1.0)");
    EXPECT_FALSE(std::get<DrawCmd_Polygon>(f[1]).filled);
    const auto& g = std::get<DrawCmd_GradientPath>(f[2]);
    ASSERT_EQ(g.segs.size(), 2u);
    EXPECT_EQ(g.segs[1], (PathSeg{"L", {10, 0}}));
    EXPECT_EQ(g.grad.k, "linear");
    EXPECT_EQ(g.grad.x2, 5);
    ASSERT_EQ(g.grad.stops.size(), 2u);
    EXPECT_EQ(g.grad.stops[0].c, "#ff0000");
    EXPECT_EQ(g.grad.stops[1].c, "");
    EXPECT_EQ(g.sx, 3);
    // The alpha is the single precision number nearest to 0.35, printed with the digits of a
    // double. Comparing with "0.35" would fail.
    EXPECT_EQ(std::get<DrawCmd_HatchRect>(f[3]).color, "rgba(255, 240, 0, 0.3499999940395355)");
    const auto& line = std::get<DrawCmd_QuadBezier>(f[4]);
    EXPECT_EQ(line.color, "rgba(255, 0, 0, 0.5)");
    EXPECT_EQ(line.x1, 5);
}

// An empty result means the command is dropped. That happens for kinds the board has no form for
// and for numbers that are not finite, whether in a position, in a stroke width or in just one
// point of a polygon. The "fill" and "stroke" styles turn into the filled flag.
TEST(WbcEngine, AdaptsEachRuntimeKind) {
    using namespace quirn::wren;
    EXPECT_FALSE(adaptCommand(CodeBlockCommand{}).has_value());
    EXPECT_FALSE(adaptCommand(VideoCommand{}).has_value());
    EXPECT_FALSE(adaptCommand(CircleCommand{NAN, 0, 1, Color::black(), "fill", 1}).has_value());
    EXPECT_FALSE(adaptCommand(PolygonCommand{{{0, 0}, {INFINITY, 1}}, Color::black(), "fill"}).has_value());
    EXPECT_FALSE(adaptCommand(QuadraticBezierCommand{0, 0, 0, 0, 0, 0, Color::black(), NAN, 0, 0}).has_value());
    EXPECT_TRUE(std::get<DrawCmd_Circle>(*adaptCommand(CircleCommand{0, 0, 1, Color::black(), "fill", 1})).filled);
    EXPECT_FALSE(std::get<DrawCmd_Rect>(*adaptCommand(RectCommand{0, 0, 1, 1, Color::black(), "stroke", 1})).filled);
    const auto text = std::get<DrawCmd_NativeText>(*adaptCommand(
        NativeTextCommand{1, 2, NativeTextSpec{"hi", Color{1, 2, 3, 0.5}, "Caveat", 20, 700, true, 90, "right", 0.5}}));
    EXPECT_EQ(text, (DrawCmd_NativeText{1, 2, "hi", "rgba(1, 2, 3, 0.5)", "Caveat", 20, 700, true, 90, "right", 0.5}));
    // A whole alpha keeps its ".0", so colour texts compared as strings must be written that way.
    EXPECT_EQ(rgbaText(0, 0, 0, 1.0), "rgba(0, 0, 0, 1.0)");
    EXPECT_EQ(rgbaText(255, 0, 0, 0.5), "rgba(255, 0, 0, 0.5)");
}

TEST(WbcEngine, SampleStepsExtendTheScene) {
    WbcEngine e;
    loadRuntime(e);
    e.loadChunkBytes(sampleBytes("lesson_step1.wbk"));
    const double first = e.duration().value();
    EXPECT_GT(first, 0);
    // duration() is in seconds and frame() takes milliseconds, hence the factor of 1000.
    const size_t shownAfterOne = e.frame(first * 1000).size();
    e.loadChunkBytes(sampleBytes("lesson_step2.wbk"));
    const double both = e.duration().value();
    EXPECT_GT(both, first);
    EXPECT_GT(e.frame(both * 1000).size(), shownAfterOne);
    // The same board time maps to less progress once the scene grew.
    EXPECT_FALSE(e.isComplete(first * 1000));
    const auto text = std::get<DrawCmd_NativeText>(e.frame(both * 1000).front());
    EXPECT_EQ(text.text, "Newton's second law");
}

TEST(WbcEngine, LoadsThePackagedAssets) {
    WbcEngine e;
    // The load is a task and must finish first, since a chunk given to an engine without its
    // runtime throws.
    test::waitTask(e.loadFromAssets());
    EXPECT_TRUE(e.isLoaded());
    e.loadChunkBytes(sampleBytes("lesson_step1.wbk"));
    EXPECT_FALSE(e.frame(500).empty());
}

// Bad input is ignored instead of thrown: empty text, JSON that is not an object, and text that is
// not JSON all leave the engine without runs. A key given again with usable glyphs replaces its
// earlier runs.
TEST(WbcEngine, ShapingKeepsTheLatestRunsPerKey) {
    WbcEngine e;
    e.addShaping("");
    e.addShaping("[1, 2]");
    e.addShaping("not json");
    EXPECT_EQ(e.glyphRunsFor("a"), nullptr);
    e.addShaping(R"({"a": [{"key": "g1", "dx": 1, "dy": 2, "advance": 3, "cluster": 4}, 7], "b": "x"})");
    ASSERT_NE(e.glyphRunsFor("a"), nullptr);
    // Runs are stored flat, five values per glyph in the order key, dx, dy, advance, cluster. The
    // bare 7 is not an object and adds nothing, so one glyph gives 5 values and index 3 is its
    // advance.
    EXPECT_EQ(e.glyphRunsFor("a")->size(), 5u);
    EXPECT_EQ(std::get<std::string>(e.glyphRunsFor("a")->at(0)), "g1");
    EXPECT_EQ(std::get<double>(e.glyphRunsFor("a")->at(3)), 3);
    e.addShaping(R"({"a": []})");
    // An empty glyph list does not wipe what the key already has.
    EXPECT_EQ(e.glyphRunsFor("a")->size(), 5u);
    e.addShaping(R"({"a": [{"key": "g2"}]})");
    EXPECT_EQ(std::get<std::string>(e.glyphRunsFor("a")->at(0)), "g2");
    // Fields left out of a glyph read as 0; here dx is missing.
    EXPECT_EQ(std::get<double>(e.glyphRunsFor("a")->at(1)), 0);
    // A failure part-way keeps what came before it.
    e.addShaping(R"({"c": [{"key": "c1"}], "d": [{"key": 5}]})");
    EXPECT_NE(e.glyphRunsFor("c"), nullptr);
    EXPECT_EQ(e.glyphRunsFor("d"), nullptr);
}

// An endless loop is met in two places. In a step's body it makes the load throw; in a frame it
// throws nothing, but halts the engine, which then keeps the last picture.
TEST(WbcEngine, RunawayScriptsEndOnTheirBudgetAndHoldTheScene) {
    WbcEngine e;
    loadRuntime(e);
    try {
        e.loadChunkBytes(stepBytes("runaway_body"));
        FAIL() << "an endless step body loaded";
    } catch (const WbcStateError& err) {
        EXPECT_NE(std::string(err.what()).find("wbc chunk failed: "), std::string::npos);
        EXPECT_NE(std::string(err.what()).find("ran too long"), std::string::npos) << err.what();
    }

    WbcEngine f;
    loadRuntime(f);
    f.loadChunkBytes(stepBytes("runaway_frame"));
    EXPECT_EQ(f.frame(0).size(), 1u); // before the endless element starts
    EXPECT_FALSE(f.isHalted());
    const DrawCmds stuck = f.frame(1500);
    EXPECT_EQ(stuck.size(), 1u); // what was drawn before the budget ran out
    EXPECT_TRUE(f.isHalted());
    EXPECT_TRUE(f.isComplete(1500)); // so the frame loop pauses
    // A halted engine ignores the new board time and returns the stored commands, so a stuck
    // script does not use up its budget again on every frame.
    EXPECT_EQ(f.frame(2000), stuck); // held without running the script again
    EXPECT_FALSE(f.errorLines().empty());
}

// An exception from a host callback must not escape frame(). It ends up in errorLines(), the
// engine halts, and the circle drawn before the measuring call is kept.
TEST(WbcEngine, HostFaultsInAFrameKeepTheCommandsSoFar) {
    WbcEngine e;
    e.setTextMeasurer([](const std::string&, const std::string&, double, int, bool, double) -> std::array<double, 2> {
        throw std::runtime_error("measurer broke");
    });
    loadRuntime(e);
    e.loadChunkBytes(stepBytes("measure_step"));
    const DrawCmds f = e.frame(0);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DrawCmd_Circle>(f[0]));
    EXPECT_TRUE(e.isHalted());
    ASSERT_FALSE(e.errorLines().empty());
    bool reported = false;
    for (const auto& line : e.errorLines()) reported = reported || line.find("measurer broke") != std::string::npos;
    EXPECT_TRUE(reported);
    // The next step animates again, and the VM still works.
    e.setTextMeasurer({});
    // Loading a step clears the halted state, so one broken step does not freeze the board for
    // those after it.
    e.loadChunkBytes(stepBytes("zero_scene"));
    EXPECT_FALSE(e.isHalted());
    EXPECT_FALSE(e.frame(0).empty());
}

TEST(WbcEngine, MeasuresTextInTheBoardFace) {
    WbcEngine e;
    loadRuntime(e);
    e.loadChunkBytes(stepBytes("measure_step"));
    const DrawCmds f = e.frame(0);
    // The step that gave one command with the throwing measurer gives two here, since measuring
    // succeeds and the rect that follows it gets drawn.
    ASSERT_EQ(f.size(), 2u);
    const auto& box = std::get<DrawCmd_Rect>(f[1]);
    EXPECT_GT(box.w, 2);
    EXPECT_GT(box.h, 8);
}

} // namespace
} // namespace quirn::whiteboard
