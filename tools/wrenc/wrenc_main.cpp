// wrenc: the Wren 0.4.0 compiler of this project.
//
//   wrenc --emit-bytecode MAIN.wren --out FILE (--no-templates | --link RUNTIME.wbc) [--core CORE.wbc]
//   wrenc --emit-core CORE.wren --out core.wbc
//   wrenc --dump MAIN.wren [--core CORE.wbc]        (prints the compiled code)
//   wrenc --emit-chunk STEP.wren --out FILE.wbk --link RUNTIME.wbc [--after EARLIER.wbk]...
//
// Exit codes: 0 after the output file is written, 65 on a compile error (the message names
// the file and line), 64 for a bad command line, 74 when a file cannot be read or written.
#include "toolchain.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// main picks between the last two by exception type: a CompileError ends in kExitCompile, a
// ContainerError in kExitIo.
constexpr int kExitUsage = 64;
constexpr int kExitCompile = 65;
constexpr int kExitIo = 74;

// Returns the exit code as well as printing, so main can reject a command line with a single
// return statement.
int usage(const std::string& why) {
    std::cerr << "wrenc: " << why << "\n"
              << "usage: wrenc --emit-bytecode MAIN.wren --out FILE (--no-templates | --link RUNTIME.wbc)"
                 " [--core CORE.wbc]\n"
                 "       wrenc --emit-core CORE.wren --out core.wbc\n"
                 "       wrenc --emit-chunk STEP.wren --out FILE.wbk --link RUNTIME.wbc [--after EARLIER.wbk]...\n";
    return kExitUsage;
}

// Resolves the Linux /proc link to the running binary, so the result does not depend on where the
// command is started. When the link cannot be read, the current directory stands in for it.
fs::path executableDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// The packaged core bundle: --core, else QUIRN_WREN_CORE, else the build tree's data folder.
std::string findCoreBundle(const std::string& given) {
    // An explicit path is returned unchecked; if it is unreadable, the caller's readFile throws
    // and main exits with kExitIo.
    if (!given.empty()) return given;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("QUIRN_WREN_CORE"); env && *env) return env;
    fs::path dir = executableDir();
    // For a binary in /b/bin this tries /b/bin/../data/assets/wbc/core.wbc, then /b/bin/core.wbc.
    // The error_code overload turns a failed lookup into "not there" instead of an exception.
    for (fs::path p : {dir / ".." / "data" / "assets" / "wbc" / "core.wbc", dir / "core.wbc"}) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    // Neither candidate exists, so the first is returned anyway and the failure surfaces when the
    // caller reads it.
    return (dir / ".." / "data" / "assets" / "wbc" / "core.wbc").string();
}

} // namespace

int main(int argc, char** argv) {
    std::string mode, input, out, link, core;
    bool noTemplates = false;
    std::vector<std::string> after;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and advances the loop's own index, so the
        // value is not parsed again as an option. At the end of the line it returns false and
        // leaves the target untouched.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--emit-bytecode" || a == "--emit-core" || a == "--emit-chunk" || a == "--dump") {
            if (!mode.empty()) return usage("only one --emit mode may be given");
            mode = a;
            if (!value(input)) return usage(a + " needs a source file");
        } else if (a == "--out") {
            if (!value(out)) return usage("--out needs a file");
        } else if (a == "--link") {
            if (!value(link)) return usage("--link needs a bundle");
        } else if (a == "--core") {
            if (!value(core)) return usage("--core needs a bundle");
        } else if (a == "--after") {
            std::string f;
            if (!value(f)) return usage("--after needs a chunk");
            // Repeated --after options accumulate in command-line order, whereas a repeated --out,
            // --link or --core keeps just the last value.
            after.push_back(f);
        } else if (a == "--no-templates") {
            noTemplates = true;
        } else {
            return usage("unknown argument '" + a + "'");
        }
    }
    if (mode.empty()) return usage("no --emit mode given");
    // Handled before the --out check because the listing goes to standard output and needs no
    // output file.
    if (mode == "--dump") {
        try {
            std::cout << wrenc::dumpModule(wrenc::readFile(input), input,
                                           wrenc::coreVariablesOf(wrenc::readFile(findCoreBundle(core))));
            return 0;
        } catch (const wrenc::CompileError& e) {
            std::cerr << e.what() << "\n";
            return kExitCompile;
        } catch (const wrenc::ContainerError& e) {
            std::cerr << "wrenc: " << e.what() << "\n";
            return kExitIo;
        }
    }
    if (out.empty()) return usage("no --out file given");
    // The two sides are equal when both options are given (true == true) or neither is (false ==
    // false); exactly one makes them differ and passes.
    if (mode == "--emit-bytecode" && noTemplates == !link.empty())
        return usage("give exactly one of --no-templates and --link");
    if (mode == "--emit-chunk" && link.empty()) return usage("--emit-chunk needs --link RUNTIME.wbc");

    // The whole result is built in memory first, so a failed compile returns before the output
    // path is touched.
    std::string bytes;
    try {
        if (mode == "--emit-core") {
            bytes = wrenc::compileCoreBundle(wrenc::readFile(input), input);
        } else if (mode == "--emit-bytecode") {
            wrenc::ProgramOptions po;
            // mainSource stays unset, so compileProgram reads the file itself. Only one of the two
            // bundles is loaded: with --link the core bundle is not even looked up.
            po.mainPath = input;
            if (!link.empty())
                po.linkBundle = wrenc::readFile(link);
            else
                po.coreBundle = wrenc::readFile(findCoreBundle(core));
            bytes = wrenc::compileProgram(po);
        } else {
            wrenc::ChunkOptions co;
            co.path = input;
            co.runtimeBundle = wrenc::readFile(link);
            // The order matters: these chunks are replayed before the new one, so they must be
            // given on the command line in replay order.
            for (const auto& f : after) co.earlierChunks.push_back(wrenc::readFile(f));
            bytes = wrenc::compileChunk(co);
        }
    } catch (const wrenc::CompileError& e) {
        std::cerr << e.what() << "\n";
        return kExitCompile;
    } catch (const wrenc::ContainerError& e) {
        std::cerr << "wrenc: " << e.what() << "\n";
        return kExitIo;
    }
    try {
        wrenc::writeFileAtomically(out, bytes);
    } catch (const wrenc::ContainerError& e) {
        std::cerr << "wrenc: " << e.what() << "\n";
        return kExitIo;
    }
    return 0;
}
