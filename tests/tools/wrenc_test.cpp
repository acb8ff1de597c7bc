// What the compiler emits (checked on its listing), the containers it writes (read back),
// and the `wrenc` command line.
#include "suite_support.h"
#include "toolchain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using ::testing::HasSubstr;
using ::testing::Not;
using namespace wrenc;
using namespace wrenc::test;
namespace fs = std::filesystem;

namespace {

// Read once on first use and returned by reference. That matters where begin() and end() come from
// separate calls: both iterators must belong to the same vector.
const std::vector<std::string>& coreVars() {
    static const std::vector<std::string> v = coreVariablesOf(slurp(QUIRN_CORE_WBC));
    return v;
}

std::string listing(const std::string& source) {
    return dumpModule(source, "snippet.wren", coreVars());
}

// One snippet and what its listing must contain. `what` only serves the failure message.
struct EmitRow {
    const char* what;
    const char* source;
    std::vector<const char*> expected; // fragments of the listing, in order
};

class Emission : public ::testing::TestWithParam<EmitRow> {};

// Looks for the fragments in order while letting other instructions stand between them. A row thus
// pins the instructions it is about and survives unrelated additions to the listing.
TEST_P(Emission, ListsTheExpectedInstructions) {
    const EmitRow& row = GetParam();
    std::string text = listing(row.source);
    size_t at = 0;
    for (const char* fragment : row.expected) {
        size_t found = text.find(fragment, at);
        // This has to be fatal for the row: without a match there is no offset from which to look
        // for the next fragment.
        ASSERT_NE(found, std::string::npos)
            << row.what << ": missing '" << fragment << "' after offset " << at << " in\n"
            << text;
        // Continuing behind the match makes repeats count. Two "POP" fragments need two POPs, and
        // the "END" expected after "RETURN" cannot be met by the "END" inside an earlier
        // "END_MODULE".
        at = found + std::strlen(fragment);
    }
}

// Order carries meaning in these rows. For `1 + 2 * 3` the three constants come first, then '*(_)'
// and then '+(_)', which shows that multiplication binds tighter. In the captured local row, POP
// precedes CLOSE_UPVALUE because locals leave the block in reverse order: `f` is popped first,
// then the captured `a` is closed.
const EmitRow kEmitRows[] = {
    {"a module ends with END_MODULE, RETURN and END",
     "var a = 1",
     {"STORE_MODULE_VAR", "POP", "END_MODULE", "RETURN", "END"}},
    {"locals use the short load forms", "{\n var a = 1\n var b = a\n}", {"CONSTANT 1", "LOAD_LOCAL_1", "POP", "POP"}},
    {"operators are method calls",
     "var x = 1 + 2 * 3",
     {"CONSTANT 1", "CONSTANT 2", "CONSTANT 3", "CALL_1 '*(_)'", "CALL_1 '+(_)'"}},
    {"&& and || jump without calls", "var x = true && false || null", {"TRUE", "AND", "FALSE", "OR", "NULL"}},
    {"a getter, a setter and a subscript setter",
     "var l = []\nl.count\nl.name = 1\nl[0] = 2",
     {"CALL_0 'count'", "CALL_1 'name=(_)'", "CALL_2 '[_]=(_)'"}},
    {"a block argument adds a parameter",
     "var l = []\nl.map {|x| x }",
     {"CLOSURE", "CALL_1 'map(_)'", "fn (script) block arity 1"}},
    {"a constructor makes an initializer and a static new",
     "class P {\n construct new(a) { _a = a }\n}",
     {"CLASS 1", "METHOD_INSTANCE 'init new(_)'", "METHOD_STATIC 'new(_)'", "END_CLASS", "fn P.init new(_) arity 1",
      "STORE_FIELD_THIS 0", "LOAD_LOCAL_0", "RETURN", "fn P.new(_) arity 1", "CONSTRUCT", "CALL_1 'init new(_)'"}},
    {"a foreign class binds foreign methods by signature",
     "foreign class F {\n construct make() {}\n foreign static now(a)\n}",
     {"FOREIGN_CLASS", "CONSTANT \"now(_)\"", "METHOD_STATIC 'now(_)'", "FOREIGN_CONSTRUCT"}},
    {"super calls carry a superclass slot",
     "class A {\n f() { 1 }\n}\nclass B is A {\n f() { super.f() }\n}",
     {"fn B.f()", "SUPER_0 'f()'"}},
    {"a captured local is closed, not popped",
     "{\n var a = 1\n var f = Fn.new { a }\n}",
     {"CLOSURE", "local 1", "POP", "CLOSE_UPVALUE", "LOAD_UPVALUE 0"}},
    {"fields inside a closure go through this",
     "class A {\n f() { Fn.new { _x } }\n}",
     {"fn A.f() block", "LOAD_UPVALUE 0", "LOAD_FIELD 0"}},
    {"a for loop calls iterate and iteratorValue",
     "for (i in 1..2) i",
     {"CALL_1 '..(_)'", "NULL", "CALL_1 'iterate(_)'", "STORE_LOCAL 2", "JUMP_IF", "CALL_1 'iteratorValue(_)'",
      "LOOP"}},
    {"interpolation joins a list",
     "var s = \"a%(1)b\"",
     {"CALL_0 'new()'", "CONSTANT \"a\"", "CALL_1 'addCore_(_)'", "CONSTANT \"b\"", "CALL_0 'join()'"}},
    {"an import loads the module, then each variable",
     "import \"lib\" for A, B as C",
     {"IMPORT_MODULE \"lib\"", "POP", "IMPORT_VARIABLE \"A\"", "STORE_MODULE_VAR", "IMPORT_VARIABLE \"B\""}},
    {"a runtime attribute reaches ClassAttributes",
     "#!k = 1\nclass A {}",
     {"CALL_2 'addCore_(_,_)'", "CALL_2 'new(_,_)'", "END_CLASS"}},
    {"implicit this inside a method", "class A {\n f { g }\n g { 1 }\n}", {"fn A.f", "LOAD_LOCAL_0", "CALL_0 'g'"}},
    {"a call chain may continue on the next line", "var l = []\nl\n  .count", {"CALL_0 'count'"}},
};

// Turns each row into a separate test, so a failing row does not keep the later ones from running.
INSTANTIATE_TEST_SUITE_P(Compiler, Emission, ::testing::ValuesIn(kEmitRows));

TEST(Compiler, LinesFollowTheSource) {
    SymbolTable symbols;
    ModuleOptions mo;
    mo.moduleName = "main";
    mo.fileName = "lines.wren";
    mo.initialVariables = coreVars();
    CompiledModule m = compileModule("var a = 1\n\nvar b = 2\n", mo, symbols);
    const auto& lines = m.body->lines;
    // `lines` runs parallel to `code`, one source line per element. A difference in length would
    // shift the lookup for what follows.
    ASSERT_EQ(lines.size(), m.body->code.size());
    EXPECT_EQ(lines.front(), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), 3), lines.end());
    // Nothing may be attributed to the blank line.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), 2), lines.end());
}

TEST(Compiler, ModuleVariablesFollowTheCoreVariables) {
    SymbolTable symbols;
    ModuleOptions mo;
    mo.moduleName = "main";
    mo.fileName = "vars.wren";
    mo.initialVariables = coreVars();
    CompiledModule m = compileModule("var z = 1\nclass Y {}\n", mo, symbols);
    // Two more than the core, for `z` and `Y`. The check is fatal because std::equal below gets no
    // end for m.variables and would read past it if the list were shorter.
    ASSERT_EQ(m.variables.size(), coreVars().size() + 2);
    EXPECT_TRUE(std::equal(coreVars().begin(), coreVars().end(), m.variables.begin()));
    // The module's own variables follow in order of declaration: `z` takes the first index after
    // the core variables, and the class name, a variable like any other, takes the last.
    EXPECT_EQ(m.variables[coreVars().size()], "z");
    EXPECT_EQ(m.variables.back(), "Y");
}

TEST(Compiler, ALowercaseNameInAMethodIsACallOnThis) {
    // A lowercase module variable is not visible inside a method: the name is a method call.
    std::string text = listing("var helper = 1\nclass A {\n f { helper }\n}");
    EXPECT_THAT(text, HasSubstr("CALL_0 'helper'"));
}

TEST(Compiler, TooManyParametersAreRejected) {
    std::string params;
    // Builds "p0, p1" and so on up to p16, seventeen names, one above Wren's limit of 16. The
    // comma goes before each name except the first.
    for (int i = 0; i < 17; ++i) params += (i ? ", p" : "p") + std::to_string(i);
    EXPECT_THROW(listing("class A {\n f(" + params + ") {}\n}"), CompileError);
}

// ---- containers ------------------------------------------------------------------------

TEST(Containers, CoreBundleIsFlaggedAndCountsTheBootstrapVariables) {
    ReadBundle core = readBundle(slurp(QUIRN_CORE_WBC));
    // This bit tells the core bundle from a program's: the program bundle test below expects it to
    // be clear.
    EXPECT_TRUE(core.flags & 2);
    EXPECT_TRUE(core.flags & 1);
    // Counts the bootstrap variables, not the whole variable list, which also holds the classes
    // looked up below.
    EXPECT_EQ(core.coreVariableCount, 3u);
    ASSERT_EQ(core.modules.size(), 1u);
    EXPECT_EQ(core.rootModule, 0u);
    const auto& vars = core.modules[0].variables;
    // Guards the fixed indexes 0 and 2 used next.
    ASSERT_GE(vars.size(), 3u);
    EXPECT_EQ(vars[0], "Object");
    EXPECT_EQ(vars[2], "Object metaclass");
    // These are searched by name because only their presence matters; the bootstrap variables
    // above are checked by position.
    for (const char* name :
         {"Bool", "Fiber", "Fn", "Null", "Num", "String", "List", "Map", "Range", "System", "ClassAttributes"})
        EXPECT_NE(std::find(vars.begin(), vars.end(), name), vars.end()) << name;
}

TEST(Containers, ProgramBundleCarriesImportedModulesBeforeTheRoot) {
    ProgramOptions po;
    po.mainPath = QUIRN_WREN_SUITE_DIR "/imports.wren";
    po.coreBundle = slurp(QUIRN_CORE_WBC);
    ReadBundle b = readBundle(compileProgram(po));
    EXPECT_FALSE(b.flags & 2);
    // A program counts the full list of core variables here, where the core bundle itself counts
    // just 3.
    EXPECT_EQ(b.coreVariableCount, coreVars().size());
    ASSERT_EQ(b.modules.size(), 3u);
    EXPECT_EQ(b.modules[0].name, "lib/helpers");
    EXPECT_EQ(b.modules[1].name, "lib/shapes");
    EXPECT_EQ(b.modules[2].name, "main");
    // The root comes last: with two imported modules at 0 and 1, `main` has index 2. Loading in
    // list order therefore meets an imported module before the code that imports it.
    EXPECT_EQ(b.rootModule, 2u);
    EXPECT_TRUE(b.requiredModules.empty());
}

// The runtime's variables and symbols must form an unchanged prefix of the program's lists. An
// index below the runtime's count then means the same thing in both bundles, and new names can
// only be appended.
TEST(Containers, LinkedBundleStartsWithTheRuntimeSymbolsAndVariables) {
    std::string runtimeBytes = slurp(QUIRN_RUNTIME_WBC);
    ReadBundle runtime = readBundle(runtimeBytes);
    TempSource src("Animation.show {|p| Drawing.line(0, 0, 10 * p, 0, \"#000000\", 2) }\n");
    ProgramOptions po;
    po.mainPath = src.path;
    po.linkBundle = runtimeBytes;
    ReadBundle b = readBundle(compileProgram(po));
    ASSERT_FALSE(b.modules.empty());
    const auto& mainVars = b.modules.back().variables;
    const auto& runtimeVars = runtime.modules.back().variables;
    // The program may add variables but not lose any. Being fatal, this also keeps std::equal from
    // reading beyond the shorter list.
    ASSERT_GE(mainVars.size(), runtimeVars.size());
    EXPECT_TRUE(std::equal(runtimeVars.begin(), runtimeVars.end(), mainVars.begin()));
    ASSERT_GE(b.symbols.size(), runtime.symbols.size());
    EXPECT_TRUE(std::equal(runtime.symbols.begin(), runtime.symbols.end(), b.symbols.begin()));
}

// A chunk adds variables to a `main` that already exists, so it records how many it expects to
// find there. Here the first chunk expects `base` and adds Title; the second expects base + 1 and
// adds Sub. Replaying them in another order would break those counts.
TEST(Containers, ChunksExtendMainInReplayOrder) {
    std::string runtimeBytes = slurp(QUIRN_RUNTIME_WBC);
    ReadBundle runtime = readBundle(runtimeBytes);
    size_t base = runtime.modules.back().variables.size();
    ChunkOptions first;
    first.path = "step1.wren";
    first.source = "var Title = \"Forces\"\nBoard.write(10, 10, Title, 32)\n";
    first.runtimeBundle = runtimeBytes;
    std::string chunk1 = compileChunk(first);
    ReadChunk c1 = readChunk(chunk1);
    EXPECT_EQ(c1.moduleName, "main");
    // The count is taken before the chunk's own variables are added, so Title is not included.
    EXPECT_EQ(c1.moduleVariableCount, base);
    EXPECT_EQ(c1.newVariables, std::vector<std::string>{"Title"});

    // Copying keeps the runtime bundle, so both chunks build on the same base.
    ChunkOptions second = first;
    second.path = "step2.wren";
    second.source = "var Sub = Title + \"!\"\n";
    // The earlier chunk is passed in compiled form. It is what makes Title known here, since the
    // second source uses that name without declaring it.
    second.earlierChunks = {chunk1};
    ReadChunk c2 = readChunk(compileChunk(second));
    EXPECT_EQ(c2.moduleVariableCount, base + 1);
    EXPECT_EQ(c2.newVariables, std::vector<std::string>{"Sub"});
}

TEST(Containers, MalformedInputIsRejected) {
    EXPECT_THROW(readBundle(""), ContainerError);
    EXPECT_THROW(readBundle("WBK"), ContainerError);
    std::string core = slurp(QUIRN_CORE_WBC);
    // Half a bundle begins with the same bytes as a valid one, so rejecting it takes noticing that
    // data is missing.
    EXPECT_THROW(readBundle(core.substr(0, core.size() / 2)), ContainerError);
}

} // namespace

namespace {

// ---- the command line ------------------------------------------------------------------

TEST(CommandLine, WritesTheBundleAndExitsZero) {
    TempSource src("System.print(\"hi\")\n");
    std::string out = src.dir + "/chunk.wbc";
    ProcessResult r = runProcess(
        {QUIRN_WRENC_EXE, "--emit-bytecode", src.path, "--out", out, "--no-templates", "--core", QUIRN_CORE_WBC});
    // The compiler's error output is attached, since the exit code alone would not say why a run
    // failed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NO_THROW(readBundle(slurp(out)));
    // The two entries are main.wren, written by TempSource, and chunk.wbc. A third would be a
    // working file the compiler did not remove.
    EXPECT_EQ(std::distance(fs::directory_iterator(src.dir), fs::directory_iterator()), 2)
        << "a temporary file was left";
}

TEST(CommandLine, LinksAgainstTheRuntime) {
    // `Board` is not declared in this source; the name has to come from the bundle given with
    // --link.
    TempSource src("Board.line(0, 0, 100, 100, \"#ff0000\", 3)\n");
    std::string out = src.dir + "/chunk.wbc";
    ProcessResult r =
        runProcess({QUIRN_WRENC_EXE, "--emit-bytecode", src.path, "--out", out, "--link", QUIRN_RUNTIME_WBC});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(out));
}

TEST(CommandLine, ACompileErrorNamesFileAndLineAndExits65) {
    TempSource src("var ok = 1\nvar broken = (\n");
    std::string out = src.dir + "/chunk.wbc";
    ProcessResult r = runProcess(
        {QUIRN_WRENC_EXE, "--emit-bytecode", src.path, "--out", out, "--no-templates", "--core", QUIRN_CORE_WBC});
    EXPECT_EQ(r.exitCode, 65);
    EXPECT_THAT(r.err, HasSubstr(src.path + ":2:"));
    // No output may appear after an error, so a caller can take the file's existence as a sign of
    // success.
    EXPECT_FALSE(fs::exists(out));
}

TEST(CommandLine, KeepsAnEarlierOutputWhenCompilingFails) {
    TempSource src("class {\n");
    std::string out = src.dir + "/chunk.wbc";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler starts.
    std::ofstream(out) << "previous";
    ProcessResult r = runProcess(
        {QUIRN_WRENC_EXE, "--emit-bytecode", src.path, "--out", out, "--no-templates", "--core", QUIRN_CORE_WBC});
    EXPECT_EQ(r.exitCode, 65);
    // Comparing the content catches an output that was opened and truncated before the error was
    // found; checking that the file exists would not.
    EXPECT_EQ(slurp(out), "previous");
}

// Tells wrong usage (64) from an input file that cannot be read (74). Together with 65 for compile
// errors, these match the codes in BSD's sysexits.h.
TEST(CommandLine, RejectsBadUsage) {
    struct Row {
        std::vector<std::string> args;
        int exitCode;
    };
    // Must come before the table, whose rows build their paths from this folder.
    TempSource src("var a = 1\n");
    const Row rows[] = {
        {{}, 64},
        {{"--emit-bytecode", src.path, "--out", src.dir + "/x.wbc"}, 64}, // neither --no-templates nor --link
        {{"--emit-bytecode", src.path, "--out", src.dir + "/x.wbc", "--no-templates", "--link", QUIRN_RUNTIME_WBC}, 64},
        {{"--emit-bytecode", src.dir + "/missing.wren", "--out", src.dir + "/x.wbc", "--no-templates", "--core",
          QUIRN_CORE_WBC},
         74},
        {{"--frobnicate"}, 64},
    };
    for (const Row& row : rows) {
        std::vector<std::string> argv = {QUIRN_WRENC_EXE};
        // The first row adds nothing, which covers running the program without arguments.
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        EXPECT_EQ(runProcess(argv).exitCode, row.exitCode) << ::testing::PrintToString(row.args);
    }
}

TEST(CommandLine, CompilesAChunkAfterEarlierOnes) {
    TempSource one("var A = 1\n", "one.wren");
    // The second source goes into the first one's folder, so the single TempSource cleans up both
    // sources and both outputs.
    std::ofstream(one.dir + "/two.wren") << "var B = A + 1\n";
    std::string c1 = one.dir + "/one.wbk", c2 = one.dir + "/two.wbk";
    // Fatal on failure, because the next run reads c1 through --after.
    ASSERT_EQ(
        runProcess({QUIRN_WRENC_EXE, "--emit-chunk", one.path, "--out", c1, "--link", QUIRN_RUNTIME_WBC}).exitCode, 0);
    ProcessResult r = runProcess({QUIRN_WRENC_EXE, "--emit-chunk", one.dir + "/two.wren", "--out", c2, "--link",
                                  QUIRN_RUNTIME_WBC, "--after", c1});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // one.wren declares exactly one variable, `A`, so the second chunk must find one more than the
    // first did.
    EXPECT_EQ(readChunk(slurp(c2)).moduleVariableCount, readChunk(slurp(c1)).moduleVariableCount + 1);
}

} // namespace

namespace {

// Every prefix of every suite program either compiles or fails with a CompileError: bad
// source never crashes the compiler or escapes as another exception.
TEST(Compiler, TruncatedSourcesFailCleanly) {
    std::string core = slurp(QUIRN_CORE_WBC);
    for (const std::string& path : programsIn(QUIRN_WREN_SUITE_DIR)) {
        std::string source = slurp(path);
        // Cuts move five bytes at a time and stay below the full length. They fall without regard
        // to tokens, so strings, comments and names get cut in the middle too.
        for (size_t cut = 0; cut < source.size(); cut += 5) {
            ProgramOptions po;
            po.mainPath = path;
            // The cut text is given as mainSource while mainPath still names the real file.
            po.mainSource = source.substr(0, cut);
            po.coreBundle = core;
            // Success and CompileError are both acceptable, so neither is recorded. Another
            // standard exception is reported with the file and the cut, and the loop goes on to
            // the next prefix.
            try {
                compileProgram(po);
            } catch (const CompileError&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << path << " cut at " << cut << ": " << e.what();
            }
        }
    }
}

} // namespace

namespace {

TEST(Compiler, DeepNestingIsAnErrorNotACrash) {
    // Four ways to nest: parentheses, blocks, unary minus and list literals, each at least 50,000
    // levels deep. A recursive parser without a depth limit would exhaust the stack, which kills
    // the whole test process and cannot be caught as an exception. None of the sources is closed
    // properly or small enough to be accepted, so compiling one also counts as a failure.
    for (const std::string& source : {std::string(100000, '(') + "1", std::string(100000, '{'),
                                      std::string(50000, '-') + "1", "var x = " + std::string(100000, '[')}) {
        try {
            listing(source);
            ADD_FAILURE() << "compiled";
        } catch (const CompileError& e) {
            SUCCEED();
        }
    }
}

} // namespace
