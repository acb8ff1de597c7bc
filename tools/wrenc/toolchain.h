// What the `wrenc` program does, as functions the tests call directly: compile the core
// library into the core bundle, a program (with the modules it imports) into a bundle, and a
// whiteboard step into a chunk that extends the drawing runtime's "main".
#pragma once

#include "compiler.h"
#include "container.h"

#include <optional>
#include <string>
#include <vector>

namespace wrenc {

// The three variables the VM's core module holds before the core bundle runs.
const std::vector<std::string>& bootstrapVariables();

// Compiles the core library source. `fileName` is used in error messages.
std::string compileCoreBundle(const std::string& source, const std::string& fileName);

struct ProgramOptions {
    std::string mainPath;                  // the main module's file; imports resolve beside it
    std::string coreBundle;                // bytes of core.wbc (needed without `linkBundle`)
    std::optional<std::string> linkBundle; // bytes of runtime.wbc to link with, when set
    std::optional<std::string> mainSource; // source text instead of reading mainPath
};
// A bundle whose root module "main" is the program; imported modules travel with it.
std::string compileProgram(const ProgramOptions& options);

struct ChunkOptions {
    std::string path;
    std::optional<std::string> source;
    std::string runtimeBundle;              // bytes of runtime.wbc, whose root is "main"
    std::vector<std::string> earlierChunks; // bytes of the chunks replayed before this one
};
std::string compileChunk(const ChunkOptions& options);

// Listing of the code compiled from `source` as a module over `coreVariables`.
std::string dumpModule(const std::string& source, const std::string& fileName,
                       const std::vector<std::string>& coreVariables);
std::vector<std::string> coreVariablesOf(const std::string& coreBundle);

std::string readFile(const std::string& path); // throws ContainerError when unreadable
// Writes through a temporary file beside `path` and a rename, so a failed run leaves no
// half-written output. Throws ContainerError.
void writeFileAtomically(const std::string& path, const std::string& bytes);

} // namespace wrenc
