// The conformance suite: every program in wren/ is compiled with the toolchain and run on the
// VM; what it prints must be exactly its "// expect:" lines, and a program that expects a
// runtime error must end with that message. Programs in wren/compile_errors/ must fail to
// compile with the message and line their comment names.
#include "suite_support.h"
#include "toolchain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#ifdef QUIRN_HAVE_WREN_VM
#include "wren_host/vm.h"
#endif

using ::testing::HasSubstr;
using namespace wrenc;
using namespace wrenc::test;

namespace {

// GoogleTest accepts just letters, digits and underscores in a parameter name, so "a-b.wren"
// becomes "a_b". Two stems that differ in such a character alone would collide, and duplicate
// names are rejected.
std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string stem = std::filesystem::path(info.param).stem().string();
    // The cast matters because isalnum is undefined for a negative char, which a non-ASCII file
    // name can hold.
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return stem;
}

// Read once, on first use, and then shared; the reference stays valid until the program ends.
const std::string& coreBundle() {
    static const std::string bytes = slurp(QUIRN_CORE_WBC);
    return bytes;
}

class CompileErrors : public ::testing::TestWithParam<std::string> {};

TEST_P(CompileErrors, NameTheFileLineAndProblem) {
    const std::string path = GetParam();
    Expectations e = readExpectations(slurp(path));
    // An empty expectation has to stop the test here, since HasSubstr("") would match any message.
    ASSERT_FALSE(e.compileError.empty()) << path << " has no compile error expectation";
    ProgramOptions po;
    po.mainPath = path;
    po.coreBundle = coreBundle();
    try {
        compileProgram(po);
        // FAIL records the failure and returns, so a program that compiles by mistake is not
        // mistaken for a CompileError.
        FAIL() << path << " compiled";
    } catch (const CompileError& err) {
        EXPECT_EQ(err.line, e.compileErrorLine) << err.what();
        EXPECT_THAT(err.what(), HasSubstr(e.compileError));
        // The line is checked twice, as a field and inside the text, where it follows the path as
        // in "path:3:".
        EXPECT_THAT(err.what(), HasSubstr(path + ":" + std::to_string(e.compileErrorLine) + ":"));
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, CompileErrors, ::testing::ValuesIn(programsIn(QUIRN_WREN_SUITE_DIR "/compile_errors")),
                         testName);

#ifdef QUIRN_HAVE_WREN_VM

namespace wren = quirn::wren;

struct RunResult {
    bool success = false;
    std::vector<std::string> output;
    std::vector<std::string> errors; // the message, then one line per frame
};

// getline drops the newline, so "a\n" and "a" both give one line and empty text gives none, while
// blank lines in between stay as empty strings.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The suite's host: static methods of the foreign class "Host" that foreign.wren calls.
wren::ForeignMethod suiteBinder(const std::string&, const std::string& className, bool isStatic,
                                const std::string& signature) {
    // An empty ForeignMethod tells the VM that this binder has no such method.
    if (className != "Host" || !isStatic) return {};
    // Arguments start at slot 1 and the result goes into slot 0. A getter such as version has no
    // parentheses in its signature, so it differs from "nothing()".
    if (signature == "add(_,_)")
        return [](wren::Vm& vm) { vm.setSlotDouble(0, vm.getSlot(1).asNum() + vm.getSlot(2).asNum()); };
    if (signature == "version") return [](wren::Vm& vm) { vm.setSlotString(0, "host 1"); };
    if (signature == "nothing()") return [](wren::Vm&) {};
    return {};
}

RunResult runBundle(const std::string& bundle) {
    RunResult r;
    std::string out;
    // The callbacks hold r and out by reference, so both are declared before the VM and outlive
    // it.
    wren::Vm vm(
        suiteBinder,
        [&](const std::string& module, int line, const std::string& message) {
            // A negative line marks the error message itself, stored bare so that errors[0] can be
            // compared with the expectation; stack frames get "module:line" in front.
            r.errors.push_back(line < 0 ? message : module + ":" + std::to_string(line) + " " + message);
        },
        [&](const std::string& text) { out += text; });
    const std::string& core = coreBundle();
    // The core has to be in place before the bundle runs on it.
    wren::initializeCore(vm, std::span(reinterpret_cast<const uint8_t*>(core.data()), core.size()));
    r.success = wren::loadBundle(vm, std::span(reinterpret_cast<const uint8_t*>(bundle.data()), bundle.size())) ==
                wren::InterpretResult::Success;
    // Printed text may arrive in pieces, so it is joined first and split once the run is over.
    r.output = splitLines(out);
    return r;
}

class Programs : public ::testing::TestWithParam<std::string> {};

TEST_P(Programs, PrintWhatTheyExpect) {
    const std::string path = GetParam();
    Expectations e = readExpectations(slurp(path));
    ProgramOptions po;
    po.mainPath = path;
    po.coreBundle = coreBundle();
    std::string bundle;
    try {
        bundle = compileProgram(po);
    } catch (const CompileError& err) {
        FAIL() << err.what();
    }
    RunResult r = runBundle(bundle);
    // Checked before the outcome, so a program that ends in a runtime error must still have
    // printed its expected lines up to that point.
    EXPECT_EQ(r.output, e.output);
    if (e.runtimeError.empty()) {
        EXPECT_TRUE(r.success) << (r.errors.empty() ? "" : r.errors[0]);
    } else {
        EXPECT_FALSE(r.success);
        // Guards the index below: a failed run without a reported message stops here.
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0], e.runtimeError);
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, Programs, ::testing::ValuesIn(programsIn(QUIRN_WREN_SUITE_DIR)), testName);

#endif

} // namespace
