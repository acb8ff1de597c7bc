// Single-pass compiler of Wren 0.4.0 source into the VM's bytecode.
//
// Like the reference design of the language, it parses and emits in one pass (a Pratt parser
// over the token vector): no syntax tree is kept, each function's code, constants, line table
// and upvalue list are built while its tokens are read. The output is plain records
// (`FnProto`, `CompiledModule`) that `bundle_writer` serialises into .wbc bundles and .wbk chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace wrenc {

struct FnProto;

struct Constant {
    enum class Kind { Null, False, True, Num, Str, Fn, RawFn } kind = Kind::Null;
    double num = 0;
    std::string str;             // Str: the raw bytes; RawFn: a whole serialised function record
    std::shared_ptr<FnProto> fn; // Fn
    int rawUpvalues = 0;         // RawFn: its upvalue count (CLOSURE needs it)
};

struct FnProto {
    int arity = 0;
    int maxSlots = 1;
    int upvalueCount = 0;
    std::vector<uint8_t> code;
    std::vector<int> lines; // one source line per code byte
    std::vector<Constant> constants;
    std::string debugName;
};

// Signatures interned in the order they are first used; one table per bundle or chunk.
class SymbolTable {
public:
    int intern(const std::string& signature);
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> index_;
};

struct CompileError : std::runtime_error {
    CompileError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + message), file(file), line(line) {}
    std::string file;
    int line;
};

struct CompiledModule {
    std::string name;
    std::vector<std::string> variables; // every top-level variable in slot order, inherited ones first
    std::shared_ptr<FnProto> body;
};

struct ModuleOptions {
    std::string moduleName;                    // name the module gets in the VM ("main", "core", ...)
    std::string fileName;                      // shown in compile errors
    std::vector<std::string> initialVariables; // defined before the source runs (core, linked runtime, chunks)
    bool isCore = false;                       // compiling the core library itself
    // Called for `import "x"`: compiles the imported module when needed and answers the module
    // name the import refers to at run time; throws CompileError when it cannot be found.
    std::function<std::string(const std::string& path, int line)> resolveImport;
    // Serialised module bodies run, in order, before this module's own code, inside this module
    // (used to link the drawing runtime's "main" into a page script's "main").
    std::vector<std::string> preludeBodies;
};

// Compiles one module. Throws CompileError on the first error.
CompiledModule compileModule(const std::string& source, const ModuleOptions& options, SymbolTable& symbols);

} // namespace wrenc
