// Assembles Wren bytecode and writes ".wbc" bundles and ".wbk" chunks: the test side of the
// containers (tests assemble small programs with it) and a reference writer of the format.
//
//   BundleBuilder b;
//   FnBuilder body = b.fn("main");
//   body.loadModuleVar(slotOfSystem).string("hi").call(1, "print(_)").op(Op::POP);
//   body.op(Op::NULL_).op(Op::RETURN).op(Op::END);
//   b.addModule("main", {"System"}, body);
//   std::vector<uint8_t> bytes = b.build();
//
// Nothing here checks what the code means; malformed programs are assembled on purpose too.
#pragma once

#include "wren_host/opcodes.h"
#include "wren_host/wbc_format.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quirn::wren {

// Method signatures of one container, numbered in the order they are first used.
class SymbolTable {
public:
    uint16_t intern(const std::string& signature);
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, uint16_t> index_;
};

struct FnBuilder;

struct ConstRecord {
    ConstTag tag = ConstTag::Null;
    double num = 0;
    std::string bytes;
    std::shared_ptr<FnBuilder> fn;
};

struct FnBuilder {
    explicit FnBuilder(SymbolTable* symbols = nullptr, std::string name = {}) : symbols(symbols), debugName(name) {}

    SymbolTable* symbols;
    int arity = 0;
    int maxSlots = 1;
    int upvalueCount = 0;
    std::vector<uint8_t> code;
    std::vector<ConstRecord> constants;
    std::optional<std::string> debugName;
    std::vector<std::pair<uint32_t, uint32_t>> lineRuns; // (line, run length)
    int currentLine = 1;

    // Constants (each call adds one; answers its index).
    uint16_t addNum(double d);
    uint16_t addString(const std::string& bytes);
    uint16_t addNull();
    uint16_t addBool(bool b);
    uint16_t addFn(const FnBuilder& fn);

    // Code.
    FnBuilder& byte(uint8_t b);
    FnBuilder& u16(uint16_t v); // high byte first, as code operands are
    FnBuilder& op(Op o);
    FnBuilder& op(Op o, int operand); // a Byte or Short operand, as the opcode's layout says
    FnBuilder& num(double d) { return op(Op::CONSTANT, addNum(d)); }
    FnBuilder& string(const std::string& s) { return op(Op::CONSTANT, addString(s)); }
    FnBuilder& loadLocal(int slot);
    FnBuilder& loadModuleVar(int slot) { return op(Op::LOAD_MODULE_VAR, slot); }
    FnBuilder& storeModuleVar(int slot) { return op(Op::STORE_MODULE_VAR, slot); }
    FnBuilder& call(int argCount, const std::string& signature);
    FnBuilder& callSymbol(int argCount, uint16_t symbol);
    FnBuilder& superCall(int argCount, const std::string& signature); // adds the superclass constant
    // CLOSURE of `fn` with (isLocal, index) per upvalue.
    FnBuilder& closure(const FnBuilder& fn, const std::vector<std::pair<bool, int>>& upvalues = {});
    FnBuilder& method(bool isStatic, const std::string& signature);
    // Forward jumps: emit, then patch to land at the current position.
    size_t jump(Op o);
    void patchJump(size_t at);
    void loop(size_t target);
    FnBuilder& ret() { return op(Op::RETURN); }
    // NULL RETURN END: the usual end of a body.
    FnBuilder& end();
    size_t position() const { return code.size(); }
    FnBuilder& line(int l) {
        currentLine = l;
        return *this;
    }

    void write(std::vector<uint8_t>& out, bool debug) const;
};

struct ModuleRecord {
    std::string name;
    std::vector<std::string> variables;
    FnBuilder body;
};

class BundleBuilder {
public:
    BundleBuilder() = default;
    BundleBuilder(const BundleBuilder&) = delete;
    BundleBuilder& operator=(const BundleBuilder&) = delete;

    FnBuilder fn(const std::string& debugName = {}) { return FnBuilder(&symbols, debugName); }
    void addModule(const std::string& name, std::vector<std::string> variables, FnBuilder body);
    void require(const std::string& module) { requiredModules.push_back(module); }
    std::vector<uint8_t> build() const;

    SymbolTable symbols;
    bool debug = true;
    bool isCore = false;
    uint32_t coreVariableCount = 3;
    std::optional<uint32_t> rootModule; // default: the last module, or none without modules
    bool noRoot = false;
    std::vector<std::string> requiredModules;
    std::vector<ModuleRecord> modules;
    uint16_t formatVersion = kFormatVersion;
    uint32_t wrenVersion = kWrenVersion;
};

class ChunkBuilder {
public:
    ChunkBuilder() = default;
    ChunkBuilder(const ChunkBuilder&) = delete;
    ChunkBuilder& operator=(const ChunkBuilder&) = delete;

    FnBuilder fn(const std::string& debugName = {}) { return FnBuilder(&symbols, debugName); }
    std::vector<uint8_t> build() const; // symbol slots are the table's indices

    SymbolTable symbols;
    bool debug = true;
    std::string moduleName = "main";
    uint32_t moduleVariableCount = 0;
    std::vector<std::string> newVariables;
    FnBuilder body;
};

// Little-endian writers shared by the container writers.
void putU16(std::vector<uint8_t>& out, uint16_t v);
void putU32(std::vector<uint8_t>& out, uint32_t v);
void putText(std::vector<uint8_t>& out, const std::string& s);

} // namespace quirn::wren
