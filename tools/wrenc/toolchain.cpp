/*
 * Builds the binary bundles and chunks that hold compiled Wren, and reads and writes files for
 * them. The compiling functions share one pattern: choose the variables a module starts with and a
 * way to resolve imports, call compileModule with a symbol table, then pack the result or list it
 * as text. A program build also compiles imported files, recursing from the compiler's import
 * callback into the builder, and can start from an already compiled bundle. A chunk is compiled
 * against the root module of a runtime bundle plus the chunks before it.
 */
#include "toolchain.h"

#include "disassembly.h"
#include "opcode_set.h"

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace wrenc {

const std::vector<std::string>& bootstrapVariables() {
    static const std::vector<std::string> v = {"Object", "Class", "Object metaclass"};
    return v;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ContainerError("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
    // Next to the target, so that the rename stays within one file system; the process id keeps
    // concurrent processes apart. A reader sees the old file or the whole new one.
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw ContainerError("cannot write " + tmp);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Pushes buffered bytes out so that a full disk shows up in the check below, before the
        // old file is replaced.
        out.flush();
        if (!out) {
            out.close();
            std::remove(tmp.c_str());
            throw ContainerError("cannot write " + tmp);
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        throw ContainerError("cannot write " + path + ": " + ec.message());
    }
}

std::string compileCoreBundle(const std::string& source, const std::string& fileName) {
    SymbolTable symbols;
    ModuleOptions mo;
    mo.moduleName = "core";
    mo.fileName = fileName;
    mo.initialVariables = bootstrapVariables();
    mo.isCore = true;
    mo.resolveImport = [&](const std::string&, int line) -> std::string {
        throw CompileError(fileName, line, "Error: The core library cannot import modules.");
    };
    CompiledModule m = compileModule(source, mo, symbols);
    BundleContents contents;
    contents.isCore = true;
    contents.coreVariableCount = uint32_t(bootstrapVariables().size());
    contents.symbols = symbols.names();
    contents.modules.push_back({m.name, m.variables, m.body, {}});
    return writeBundle(contents);
}

std::vector<std::string> coreVariablesOf(const std::string& coreBundle) {
    ReadBundle core = readBundle(coreBundle);
    if (!(core.flags & quirn::wren::kFlagCore) || core.modules.empty())
        throw ContainerError("the core bundle given is not a core bundle");
    // The last module of a bundle is taken as its root, here the core module itself.
    return core.modules.back().variables;
}

std::string dumpModule(const std::string& source, const std::string& fileName,
                       const std::vector<std::string>& coreVariables) {
    SymbolTable symbols;
    ModuleOptions mo;
    mo.moduleName = "main";
    mo.fileName = fileName;
    mo.initialVariables = coreVariables;
    // Accepts every import under its written path and loads nothing, so a dump needs no other
    // files.
    mo.resolveImport = [](const std::string& path, int) { return path; };
    CompiledModule m = compileModule(source, mo, symbols);
    return disassemble(*m.body, symbols.names());
}

namespace {

// Compiles a main module and, depth first, every module it imports from files.
class ProgramBuilder {
public:
    ProgramBuilder(std::vector<std::string> coreVars, fs::path rootDir, std::set<std::string> linkedModules)
        : coreVars_(std::move(coreVars)), rootDir_(std::move(rootDir)), linked_(std::move(linkedModules)) {}

    // Shared by every module of the program, so one symbol number means the same name throughout
    // the bundle.
    SymbolTable symbols;
    std::vector<BundleModule> modules; // dependencies first

    CompiledModule compile(const std::string& source, const std::string& name, const fs::path& file,
                           std::vector<std::string> initialVars, std::vector<std::string> prelude) {
        ModuleOptions mo;
        mo.moduleName = name;
        mo.fileName = file.string();
        mo.initialVariables = std::move(initialVars);
        mo.preludeBodies = std::move(prelude);
        fs::path dir = file.parent_path();
        // An import may enter compile() again for another file through this callback. The
        // directory and file are captured by value, so each level resolves against its own file.
        mo.resolveImport = [this, dir, file](const std::string& path, int line) {
            return resolve(path, dir, file.string(), line);
        };
        // Marks the module before compiling, so that when a imports b and b imports a, the second
        // request gets just the name back instead of recursing without end.
        inProgress_.insert(name);
        CompiledModule m = compileModule(source, mo, symbols);
        inProgress_.erase(name);
        return m;
    }

private:
    std::string resolve(const std::string& importPath, const fs::path& dir, const std::string& fromFile, int line) {
        // Imports are relative to the importing file, names to the main file's directory: with
        // root src, src/lib/util.wren importing "../math" finds src/math.wren, named "math".
        fs::path candidate = (dir / (importPath + ".wren")).lexically_normal();
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) {
            // A source file wins over a linked module of the same name. A linked module needs no
            // compiling, as its code comes with the bundle.
            if (linked_.count(importPath)) return importPath;
            throw CompileError(fromFile, line,
                               "Error: Could not find module '" + importPath + "' (looked for " + candidate.string() +
                                   ").");
        }
        fs::path rel = candidate.lexically_relative(rootDir_);
        std::string name = rel.empty() ? candidate.string() : rel.replace_extension().generic_string();
        if (done_.count(name) || inProgress_.count(name)) return name;
        std::string source = readFile(candidate.string());
        CompiledModule m = compile(source, name, candidate, coreVars_, {});
        // Recorded after compile() returns, when its own imports are already in the list: main
        // importing a, which imports b, leaves b, a.
        done_.insert(name);
        modules.push_back({m.name, m.variables, m.body, {}});
        return name;
    }

    std::vector<std::string> coreVars_;
    fs::path rootDir_;
    std::set<std::string> linked_;
    std::set<std::string> done_, inProgress_;
};

} // namespace

std::string compileProgram(const ProgramOptions& options) {
    fs::path mainFile = fs::path(options.mainPath);
    fs::path rootDir = mainFile.parent_path().empty() ? fs::path(".") : mainFile.parent_path();
    std::string source = options.mainSource ? *options.mainSource : readFile(options.mainPath);

    std::vector<std::string> coreVars;
    std::vector<std::string> mainVars;
    std::vector<std::string> prelude;
    std::vector<BundleModule> linkedModules;
    std::set<std::string> linkedNames;
    uint32_t coreCount = 0;
    std::optional<ReadBundle> runtime;
    if (options.linkBundle) {
        runtime = readBundle(*options.linkBundle);
        if (!(runtime->flags & quirn::wren::kFlagDebug))
            throw ContainerError("the linked bundle carries no debug data");
        if (runtime->rootModule == quirn::wren::kNoRootModule || runtime->modules.empty())
            throw ContainerError("the linked bundle has no root module");
        const ReadModule& root = runtime->modules.back();
        coreCount = runtime->coreVariableCount;
        if (root.variables.size() < coreCount)
            throw ContainerError("the linked bundle's root lacks the core variables");
        coreVars.assign(root.variables.begin(), root.variables.begin() + coreCount);
        // The main module starts with all of the linked root's variables and gets its body as a
        // prelude, taking the root's place; imported files see just the core variables.
        mainVars = root.variables;
        prelude.push_back(root.rawBody);
        for (size_t i = 0; i + 1 < runtime->modules.size(); ++i) {
            const ReadModule& m = runtime->modules[i];
            linkedModules.push_back({m.name, m.variables, nullptr, m.rawBody});
            linkedNames.insert(m.name);
        }
    } else {
        coreVars = coreVariablesOf(options.coreBundle);
        coreCount = uint32_t(coreVars.size());
        mainVars = coreVars;
    }

    ProgramBuilder builder(coreVars, rootDir, linkedNames);
    // A linked bundle's code keeps its symbol numbers: its table is the start of ours.
    if (runtime)
        for (const auto& s : runtime->symbols) builder.symbols.intern(s);
    // Must come after the interning above, because compiling adds new symbols behind the linked
    // ones.
    CompiledModule main = builder.compile(source, "main", mainFile, mainVars, prelude);

    BundleContents contents;
    contents.coreVariableCount = coreCount;
    // Linked modules go first, then imported files, and main last, where this file's readers look
    // for the root.
    contents.modules = std::move(linkedModules);
    for (auto& m : builder.modules) contents.modules.push_back(std::move(m));
    contents.modules.push_back({main.name, main.variables, main.body, {}});
    contents.symbols = builder.symbols.names();
    return writeBundle(contents);
}

std::string compileChunk(const ChunkOptions& options) {
    ReadBundle runtime = readBundle(options.runtimeBundle);
    if (runtime.rootModule == quirn::wren::kNoRootModule || runtime.modules.empty())
        throw ContainerError("the runtime bundle has no root module");
    const ReadModule& root = runtime.modules.back();
    std::vector<std::string> vars = root.variables;
    for (const auto& bytes : options.earlierChunks) {
        ReadChunk c = readChunk(bytes);
        if (c.moduleName != root.name) continue;
        // Each chunk records how many variables it was compiled against. With 100 in the root, a
        // first chunk adding 2 must record 100 and the next 102.
        if (c.moduleVariableCount != vars.size()) throw ContainerError("the earlier chunks are not in replay order");
        for (const auto& v : c.newVariables)
            if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
    }
    std::string source = options.source ? *options.source : readFile(options.path);
    SymbolTable symbols;
    ModuleOptions mo;
    mo.moduleName = root.name;
    mo.fileName = options.path;
    mo.initialVariables = vars;
    mo.resolveImport = [&](const std::string& path, int) { return path; };
    CompiledModule m = compileModule(source, mo, symbols);
    ChunkContents contents;
    contents.moduleName = root.name;
    contents.moduleVariableCount = uint32_t(vars.size());
    contents.symbols = symbols.names();
    // Relies on the compiler keeping the initial variables first and in order, so what lies past
    // them is new; the range is empty when the chunk declares nothing.
    contents.newVariables.assign(m.variables.begin() + long(vars.size()), m.variables.end());
    contents.body = m.body;
    return writeChunk(contents);
}

} // namespace wrenc
