// The drawing runtime as the whiteboard uses it: the runtime bundle, then step chunks replayed
// in order, then "stepFinalize()" and "animateFrame(_)" called on main's Animation. Also a
// page script linked against the runtime, and the wbcrun program's exit codes.
#include "suite_support.h"
#include "toolchain.h"

#include "wren_host/vm.h"
#include "wren_host/wbc_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include <fstream>
#include <random>

using ::testing::HasSubstr;
using namespace wrenc;
using namespace wrenc::test;
namespace wren = quirn::wren;

namespace {

// The span owns nothing. Passing bytesOf(slurp(...)) straight to a call works because the
// temporary string lives until that full expression ends; a stored span would dangle.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Records the Drawing calls a script makes: the signature and its number arguments.
struct Recorder {
    // calls and args grow together, so args[i] belongs to calls[i] as long as both are cleared at
    // the same time.
    std::vector<std::string> calls;
    std::vector<std::vector<double>> args;
    // -1 until the script sets a duration, which keeps "not set" apart from a real duration of 0.
    double sceneDuration = -1;
    std::vector<std::string> errors;
    // What shapeStroke answers: glyph key, then dx, dy, advance and cluster.
    std::vector<std::pair<std::string, std::array<double, 4>>> runs;
    std::string out;
};

// A VM with the core loaded, whose host callbacks write into rec. The callbacks capture this, so a
// Board has to stay where it was built and must not be copied or moved.
class Board {
public:
    Board()
        : vm_([this](const std::string&, const std::string& cls, bool isStatic,
                     const std::string& sig) { return bind(cls, isStatic, sig); },
              [this](const std::string&, int, const std::string& message) { rec.errors.push_back(message); },
              [this](const std::string& text) { rec.out += text; }) {
        wren::initializeCore(vm_, bytesOf(slurp(QUIRN_CORE_WBC)));
    }
    wren::Vm& vm() { return vm_; }
    Recorder rec;

    // The class is looked up by name on each call, so the runtime or a linked script must have
    // been loaded first. The signature carries the arity: "animateFrame(_)" needs exactly one
    // value in args.
    wren::CallResult call(const std::string& sig, std::vector<wren::Value> args = {}) {
        auto anim = wren::findVariable(vm_, "main", "Animation");
        EXPECT_TRUE(anim.has_value());
        return wren::callMethod(vm_, *anim, sig, args);
    }

private:
    wren::ForeignMethod bind(const std::string& cls, bool isStatic, const std::string& sig) {
        // FileIO methods, static or not, answer null, so scripts that name them can bind without
        // touching files.
        if (cls == "FileIO") return [](wren::Vm& vm) { vm.setSlotNull(); };
        if (cls != "Drawing" || !isStatic) return {};
        // sig is captured by value because the lambda is called long after bind() has returned;
        // one body thus serves all Drawing methods.
        return [this, sig](wren::Vm& vm) {
            // Strings are skipped, so positions close up: line(0, 0, 100, 0, "#000000", 2) is
            // recorded as 0, 0, 100, 0, 2, with the last number at index 4, not 5.
            std::vector<double> nums;
            for (int i = 1; i < vm.slotCount(); ++i)
                if (vm.getSlot(i).isNum()) nums.push_back(vm.getSlot(i).asNum());
            if (sig == "shapeStroke(_)") {
                // The glyph runs the test set, for every text (none: as the host without shaping).
                wren::ObjList* list = vm.setSlotNewList();
                // The list is flat, five elements for each run: the key, then its four numbers.
                // This call is left out of calls, so checks on the drawing order don't see it.
                for (const auto& [key, numbers] : rec.runs) {
                    list->elements.push_back(vm.stringValue(key));
                    for (double n : numbers) list->elements.push_back(wren::Value::number(n));
                }
                return;
            }
            if (sig == "measureNativeText(_,_,_,_,_,_)") {
                // A text measure as the host answers it, [width, height]: half the size a character.
                const wren::Value first = vm.getSlot(1);
                // Anything but a string counts as empty text and measures 0 wide.
                const std::string text = first.isObj() && first.asObj()->type == wren::ObjType::String
                                             ? static_cast<const wren::ObjString*>(first.asObj())->text()
                                             : std::string();
                // The text is no number, so the first recorded number is the size. One character
                // at size 32 measures 16 wide and 38.4 high.
                const double size = nums.empty() ? 0 : nums[0];
                wren::ObjList* list = vm.setSlotNewList();
                list->elements.push_back(wren::Value::number(0.5 * size * double(text.size())));
                list->elements.push_back(wren::Value::number(1.2 * size));
                rec.calls.push_back(sig);
                rec.args.push_back(nums);
                return;
            }
            // Kept apart from calls, so that tests can compare the drawn sequence exactly.
            if (sig == "setSceneDuration(_)") {
                rec.sceneDuration = nums.empty() ? -1 : nums[0];
                return;
            }
            rec.calls.push_back(sig);
            rec.args.push_back(nums);
        };
    }
    // Declared after rec, so the recorder exists before the VM is built and is still there while
    // the VM is destroyed.
    wren::Vm vm_;
};

// The chunk is compiled against the runtime and the compiled chunks before it, in replay order, so
// that it can use their variables.
std::string chunkOf(const std::string& source, std::vector<std::string> earlier = {}) {
    ChunkOptions co;
    co.path = "step.wren";
    co.source = source;
    co.runtimeBundle = slurp(QUIRN_RUNTIME_WBC);
    co.earlierChunks = std::move(earlier);
    return compileChunk(co);
}

TEST(DrawingRuntime, ChunksBuildASceneThatAnimates) {
    Board board;
    // The runtime goes in first because the chunks call its classes and were compiled against it.
    ASSERT_EQ(wren::loadBundle(board.vm(), bytesOf(slurp(QUIRN_RUNTIME_WBC))), wren::InterpretResult::Success);
    std::string step1 = chunkOf("var Title = \"F\"\nBoard.line(0, 0, 100, 0, \"#000000\", 2)\n");
    // step2 reads Title, which step1 defines, so it needs step1 both when it is compiled and when
    // it is loaded.
    std::string step2 = chunkOf("Board.write(10, 10, Title, 32)\n", {step1});
    ASSERT_EQ(wren::loadChunk(board.vm(), bytesOf(step1)), wren::InterpretResult::Success);
    ASSERT_EQ(wren::loadChunk(board.vm(), bytesOf(step2)), wren::InterpretResult::Success) << board.rec.errors[0];

    ASSERT_EQ(board.call("stepFinalize()").result, wren::InterpretResult::Success);
    // 0.4 for the line, then 0.05 for the single character of the text plus 0.2, which makes 0.65
    // in all.
    EXPECT_DOUBLE_EQ(board.rec.sceneDuration, 0.4 + 0.05 + 0.2);

    // Half way (0.325 s) the line is 81.25% drawn and the text has not started.
    ASSERT_EQ(board.call("animateFrame(_)", {wren::Value::number(0.5)}).result, wren::InterpretResult::Success);
    ASSERT_EQ(board.rec.calls, std::vector<std::string>{"line(_,_,_,_,_,_)"});
    EXPECT_DOUBLE_EQ(board.rec.args[0][2], 81.25);

    // A frame redraws the scene from its start, so without clearing, the line of the earlier frame
    // would be counted as well.
    board.rec.calls.clear();
    ASSERT_EQ(board.call("animateFrame(_)", {wren::Value::number(1)}).result, wren::InterpretResult::Success);
    EXPECT_EQ(board.rec.calls, (std::vector<std::string>{"line(_,_,_,_,_,_)", "nativeText(_,_,_)"}));
}

TEST(DrawingRuntime, AChunkReplayedOutOfOrderIsRefused) {
    Board board;
    ASSERT_EQ(wren::loadBundle(board.vm(), bytesOf(slurp(QUIRN_RUNTIME_WBC))), wren::InterpretResult::Success);
    std::string step1 = chunkOf("var A = 1\n");
    // Compiling succeeds because the compiler is told about step1. It is the loader that notices
    // that step1 never ran in this VM, and it throws instead of returning a failed result.
    std::string step2 = chunkOf("var B = A + 1\n", {step1});
    try {
        wren::loadChunk(board.vm(), bytesOf(step2));
        FAIL() << "the second chunk loaded first";
    } catch (const wren::WbcLoadException& e) {
        EXPECT_THAT(e.what(), HasSubstr("replay chunks in order"));
    }
}

TEST(DrawingRuntime, ALinkedPageScriptRunsWithoutTheRuntimeLoaded) {
    Board board;
    TempSource src("Animation.show {|p| Drawing.circle(1, 2, 3, \"#ffffff\", \"fill\", 1) }\n"
                   "Animation.stepFinalize()\nAnimation.animateFrame(1)\n");
    ProgramOptions po;
    po.mainPath = src.path;
    // Linking puts the runtime into the program's own bundle, so the board loads just this one
    // bundle on top of the core.
    po.linkBundle = slurp(QUIRN_RUNTIME_WBC);
    std::string bundle = compileProgram(po);
    ASSERT_EQ(wren::loadBundle(board.vm(), bytesOf(bundle)), wren::InterpretResult::Success)
        << (board.rec.errors.empty() ? "" : board.rec.errors[0]);
    // The block passed to show adds no timed step, so the duration is set to 0, not left at -1.
    EXPECT_DOUBLE_EQ(board.rec.sceneDuration, 0);
    EXPECT_EQ(board.rec.calls, std::vector<std::string>{"circle(_,_,_,_,_,_)"});
}

TEST(Wbcrun, PrintsOutputAndReportsErrorsWithExitCodes) {
    TempSource ok("System.print(\"out\")\n");
    TempSource bad("class A {\n  static f() { Fiber.abort(\"bad\") }\n}\nSystem.print(\"first\")\nA.f()\n");
    // Both programs are written as b.wbc beside their source, so the test relies on the two
    // sources having different directories.
    for (TempSource* s : {&ok, &bad})
        ASSERT_EQ(runProcess({QUIRN_WRENC_EXE, "--emit-bytecode", s->path, "--out", s->dir + "/b.wbc", "--no-templates",
                              "--core", QUIRN_CORE_WBC})
                      .exitCode,
                  0);
    ProcessResult r = runProcess({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, ok.dir + "/b.wbc"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "out\n");

    r = runProcess({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, bad.dir + "/b.wbc"});
    EXPECT_EQ(r.exitCode, 70);
    EXPECT_EQ(r.out, "first\n");
    EXPECT_EQ(r.err, "bad\n[main line 2] in A.f()\n[main line 5] in (script)\n");

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child process opens it.
    std::ofstream(ok.dir + "/junk.wbc") << "not a bundle";
    r = runProcess({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, ok.dir + "/junk.wbc"});
    EXPECT_EQ(r.exitCode, 65);
    EXPECT_THAT(r.err, HasSubstr("bad magic"));
    // A missing bundle ends with the same code as a malformed one.
    EXPECT_EQ(runProcess({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, ok.dir + "/missing.wbc"}).exitCode, 65);
}

} // namespace

namespace {

TEST(Samples, ThePendulumExperimentAnswersTheSimProtocol) {
    Board board;
    ASSERT_EQ(wren::loadBundle(board.vm(), bytesOf(slurp(QUIRN_WBC_SAMPLES "/pendulum.wbc"))),
              wren::InterpretResult::Success);
    // sim is a variable holding the object to drive, so the methods are called on its value, not
    // on a class.
    auto sim = wren::findVariable(board.vm(), "main", "sim");
    ASSERT_TRUE(sim.has_value());
    // "controls", "count" and "status" are getters, hence no parentheses in their signatures; with
    // "()" they would name different methods.
    wren::CallResult controls = wren::callMethod(board.vm(), *sim, "controls", {});
    ASSERT_EQ(controls.result, wren::InterpretResult::Success);
    wren::CallResult count = wren::callMethod(board.vm(), controls.value, "count", {});
    ASSERT_EQ(count.result, wren::InterpretResult::Success);
    EXPECT_EQ(count.value.asNum(), 2);
    // An empty map: update must cope with settings that hold no value for a control.
    wren::Value settings = wren::Value::object(board.vm().newMap());
    std::vector<wren::Value> updateArgs = {wren::Value::number(1.0 / 30), settings};
    ASSERT_EQ(wren::callMethod(board.vm(), *sim, "update(_,_)", updateArgs).result, wren::InterpretResult::Success);
    ASSERT_EQ(wren::callMethod(board.vm(), *sim, "draw()", {}).result, wren::InterpretResult::Success);
    // calls has not been cleared since the board was built, so this exact match also shows that
    // loading and update drew nothing.
    EXPECT_EQ(board.rec.calls, (std::vector<std::string>{"line(_,_,_,_,_,_)", "circle(_,_,_,_,_,_)"}));
    EXPECT_EQ(wren::callMethod(board.vm(), *sim, "status", {}).result, wren::InterpretResult::Success);
}

TEST(Samples, TheLessonStepsReplayAfterTheRuntime) {
    Board board;
    ASSERT_EQ(wren::loadBundle(board.vm(), bytesOf(slurp(QUIRN_RUNTIME_WBC))), wren::InterpretResult::Success);
    // The order of the list matters, since a chunk loaded before its predecessors is refused.
    for (const char* step : {"/lesson_step1.wbk", "/lesson_step2.wbk", "/lesson_step3.wbk"})
        ASSERT_EQ(wren::loadChunk(board.vm(), bytesOf(slurp(std::string(QUIRN_WBC_SAMPLES) + step))),
                  wren::InterpretResult::Success)
            << step << (board.rec.errors.empty() ? "" : board.rec.errors[0]);
    ASSERT_EQ(board.call("stepFinalize()").result, wren::InterpretResult::Success);
    // The texts have 19, 9 and 17 characters at 0.05 each plus 0.2, giving 1.15, 0.65 and 1.05.
    // With the other steps, 0.4, 0.4, 0.5 and 0.3, the sum is 4.45. A tolerance is needed because
    // the runtime may add these fractions in another order.
    EXPECT_NEAR(board.rec.sceneDuration,
                (0.05 * 19 + 0.2) + 0.4 + (0.05 * 9 + 0.2) + 0.4 + 0.5 + (0.05 * 17 + 0.2) + 0.3, 1e-9);
}

// The stroke font: a text is written as line segments of its glyphs, stroke by stroke, each
// character placed by its own advance, or by the tutor's glyph runs when shaping gave some.
TEST(StrokeFont, TextIsWrittenAsTheGlyphsSegmentsInOrder) {
    struct Row {
        const char* text;
        std::vector<std::pair<std::string, std::array<double, 4>>> runs;
        double firstX; // where the first segment starts, at most
        double minX;   // every segment starts right of this
    };
    // Writing starts at x 100 with size 40, so the limits leave one unit of slack on the left and
    // ask the first stroke to begin within ten units of the start.
    const Row rows[] = {
        {"Hi", {}, 110, 99},
        // The runs say which glyphs, and where: "o" twice, the second 300 units further.
        {"xy", {{"o", {0, 0, 300, 0}}, {"o", {5, 0, 10, 1}}}, 110, 99},
    };
    for (const Row& row : rows) {
        Board board;
        // Set before any script runs, because the shapeStroke callback reads the runs when the
        // script asks for them.
        board.rec.runs = row.runs;
        ASSERT_EQ(wren::loadBundle(board.vm(), bytesOf(slurp(QUIRN_RUNTIME_WBC))), wren::InterpretResult::Success);
        const std::string step = chunkOf(std::string("Hand.write(100, 100, \"") + row.text + "\", 40, \"#102030\")\n");
        ASSERT_EQ(wren::loadChunk(board.vm(), bytesOf(step)), wren::InterpretResult::Success)
            << (board.rec.errors.empty() ? "" : board.rec.errors[0]);
        ASSERT_EQ(board.call("stepFinalize()").result, wren::InterpretResult::Success);
        std::vector<wren::Value> half = {wren::Value::number(0.5)};
        ASSERT_EQ(board.call("animateFrame(_)", half).result, wren::InterpretResult::Success);
        // The count at half time is kept for comparison: the full frame must draw more segments,
        // and the half frame at least one.
        const std::size_t halfway = board.rec.calls.size();
        // Both lists are cleared so that args[i] in the loop below matches calls[i] of the full
        // frame.
        board.rec.calls.clear();
        board.rec.args.clear();
        std::vector<wren::Value> whole = {wren::Value::number(1)};
        ASSERT_EQ(board.call("animateFrame(_)", whole).result, wren::InterpretResult::Success);
        // Stops the test on an almost empty frame, which also protects the later read of args[0].
        ASSERT_GT(board.rec.calls.size(), 4u) << row.text;
        EXPECT_LT(halfway, board.rec.calls.size()); // revealed as it is written
        EXPECT_GT(halfway, 0u);
        double maxX = 0;
        for (std::size_t i = 0; i < board.rec.calls.size(); ++i) {
            EXPECT_EQ(board.rec.calls[i], "line(_,_,_,_,_,_)");
            const auto& a = board.rec.args[i];
            EXPECT_GT(a[0], row.minX);
            // Strokes must start inside the text line, between y 100 and 100 + 40 * 1.2 = 148.
            EXPECT_GT(a[1], 100); // below the line's top
            EXPECT_LT(a[1], 100 + 40 * 1.2);
            maxX = std::max(maxX, a[0]);
        }
        EXPECT_LT(board.rec.args[0][0], row.firstX);
        if (!row.runs.empty()) {
            // The first run advances by 300 from x 100, so some segment of the second glyph has to
            // start beyond 400. Two glyphs placed one over the other would fail here.
            EXPECT_GT(maxX, 400); // the second run stands 300 units on
        }
    }
}

} // namespace

namespace {

TEST(Wbcrun, RunsLinkedProgramsAndCanPrintTheirDrawing) {
    TempSource src(
        "Board.line(0, 0, 100, 50, \"#ff0000\", 3)\nAnimation.stepFinalize()\nAnimation.animateFrame(0.5)\n");
    std::string out = src.dir + "/b.wbc";
    // The runtime is linked into the program, so the runs below need no bundle besides the core.
    ASSERT_EQ(
        runProcess({QUIRN_WRENC_EXE, "--emit-bytecode", src.path, "--out", out, "--link", QUIRN_RUNTIME_WBC}).exitCode,
        0);
    // Without the flag the drawing calls still succeed but leave no output.
    ProcessResult quiet = runProcess({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, out});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    ProcessResult r = runProcess({QUIRN_WBCRUN_EXE, "--core", QUIRN_CORE_WBC, "--print-drawing", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The duration comes first because stepFinalize runs before the frame. At 0.5 the line is half
    // drawn, so its end (100, 50) becomes (50, 25).
    EXPECT_EQ(r.out, "Drawing.setSceneDuration(0.4)\nDrawing.line(0, 0, 50, 25, #ff0000, 3)\n");
}

} // namespace

namespace {

// Mutated suite programs that still compile must run as valid bytecode: any malformed code the
// compiler emitted (a stack out of step, a bad jump) would surface as a host error of the VM.
TEST(Compiler, MutatedProgramsThatCompileRunAsValidCode) {
    std::string core = slurp(QUIRN_CORE_WBC);
    std::vector<std::string> sources;
    for (const std::string& path : programsIn(QUIRN_WREN_SUITE_DIR)) sources.push_back(slurp(path));
    // The fixed seed and plain % keep the mutants the same on each run, since mt19937's sequence
    // is standardised while the library's distributions are not. The result still depends on which
    // programs the suite holds and their order.
    std::mt19937 rng(2024);
    const std::string alphabet = "(){}[]|.,:=!<>+-*/%&^~?_\n abcxyz019";
    int ran = 0;
    for (int i = 0; i < 600; ++i) {
        std::string s = sources[rng() % sources.size()];
        // One to three edits for each mutant, few enough that a useful share of them still
        // compiles.
        for (int m = 1 + int(rng() % 3); m > 0; --m) {
            // at may equal the length, so that an insertion can append. Replacing and erasing skip
            // that position, and an erase of 1 to 8 characters is cut off at the end of the text.
            size_t at = rng() % (s.size() + 1);
            switch (rng() % 3) {
            case 0:
                if (at < s.size()) s[at] = alphabet[rng() % alphabet.size()];
                break;
            case 1:
                s.insert(at, 1, alphabet[rng() % alphabet.size()]);
                break;
            default:
                if (at < s.size()) s.erase(at, 1 + rng() % 8);
            }
        }
        ProgramOptions po;
        po.mainPath = QUIRN_WREN_SUITE_DIR "/mutant.wren";
        po.mainSource = s;
        po.coreBundle = core;
        std::string bundle;
        try {
            bundle = compileProgram(po);
        } catch (const CompileError&) {
            continue;
        }
        ++ran;
        // A fresh VM for each mutant keeps one from affecting the next. Foreign methods stay
        // unbound, and script errors and output are dropped, as they say nothing about the
        // bytecode.
        wren::Vm vm(
            [](const std::string&, const std::string&, bool, const std::string&) { return wren::ForeignMethod{}; },
            [](const std::string&, int, const std::string&) {}, [](const std::string&) {});
        // A mutation can turn a loop into an endless one, so the number of steps is bounded.
        vm.limits().stepBudget = 1'000'000;
        wren::initializeCore(vm, bytesOf(core));
        try {
            // The result is ignored on purpose: a mutant may well end in a runtime error. Just a
            // WrenHostError counts as a failure, and it is reported with the source while the loop
            // goes on.
            wren::loadBundle(vm, bytesOf(bundle));
        } catch (const wren::WrenHostError& e) {
            ADD_FAILURE() << e.what() << "\n" << s;
        }
    }
    // Guards against an empty success: if nearly all mutants failed to compile, the loop above
    // would have checked almost nothing.
    EXPECT_GT(ran, 50);
}

} // namespace
