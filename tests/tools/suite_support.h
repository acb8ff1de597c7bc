// Helpers shared by the toolchain tests: reading files, running a program and capturing its
// output, and the expectations written in the conformance programs' comments.
#pragma once

#include <string>
#include <vector>

namespace wrenc::test {

std::string slurp(const std::string& path);

struct ProcessResult {
    int exitCode = -1;
    std::string out, err;
};
// Runs `argv` (no shell) and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv);

// "// expect: TEXT" lines give the output, "// expect runtime error: MESSAGE" the error a run
// ends with, "// expect compile error: FRAGMENT" a compile error on that comment's line.
struct Expectations {
    std::vector<std::string> output;
    std::string runtimeError;
    std::string compileError;
    int compileErrorLine = 0;
};
Expectations readExpectations(const std::string& source);

// A source file in a fresh temporary folder, removed with the object.
struct TempSource {
    explicit TempSource(const std::string& source, const std::string& name = "main.wren");
    ~TempSource();
    TempSource(const TempSource&) = delete;
    TempSource& operator=(const TempSource&) = delete;
    std::string dir, path;
};

// Programs (*.wren) directly inside `dir`, sorted.
std::vector<std::string> programsIn(const std::string& dir);

} // namespace wrenc::test
