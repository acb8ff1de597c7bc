/*
 * Assembles function bodies as raw code bytes, constants and line runs, then serializes whole
 * containers into a byte vector. Emitted code passes through one appender that keeps the line runs
 * in step with it, and signatures become numbers through a symbol table that function builders
 * point to and the container writes out. Container fields are little-endian, while operands inside
 * code are big-endian. Nested functions are copied into their parent's constants, so they have to
 * be finished before the parent refers to them.
 */
#include "wren_host/bytecode_builder.h"

#include <cstring>
#include <stdexcept>

namespace quirn::wren {

// The index is taken before the push, so names()[i] is the signature numbered i. A repeated
// signature gets its first number back and adds nothing.
uint16_t SymbolTable::intern(const std::string& signature) {
    auto it = index_.find(signature);
    if (it != index_.end()) return it->second;
    const auto i = static_cast<uint16_t>(names_.size());
    names_.push_back(signature);
    index_.emplace(signature, i);
    return i;
}

// 0x1234 is appended as 34 12, the reverse of what FnBuilder::u16 emits into code.
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The prefix counts bytes, not characters, and there is no terminator, so text may contain zero
// bytes. An empty string is written as just four zero bytes.
void putText(std::vector<uint8_t>& out, const std::string& s) {
    putU32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

uint16_t FnBuilder::addNum(double d) {
    ConstRecord c;
    c.tag = ConstTag::Num;
    c.num = d;
    constants.push_back(c);
    return static_cast<uint16_t>(constants.size() - 1);
}

uint16_t FnBuilder::addString(const std::string& bytes) {
    ConstRecord c;
    c.tag = ConstTag::String;
    c.bytes = bytes;
    constants.push_back(c);
    return static_cast<uint16_t>(constants.size() - 1);
}

uint16_t FnBuilder::addNull() {
    // A default record already carries the Null tag.
    constants.push_back(ConstRecord{});
    return static_cast<uint16_t>(constants.size() - 1);
}

uint16_t FnBuilder::addBool(bool b) {
    ConstRecord c;
    c.tag = b ? ConstTag::True : ConstTag::False;
    constants.push_back(c);
    return static_cast<uint16_t>(constants.size() - 1);
}

uint16_t FnBuilder::addFn(const FnBuilder& fn) {
    ConstRecord c;
    c.tag = ConstTag::Fn;
    // The nested builder is copied as it stands now, so code added to fn afterwards does not reach
    // this constant.
    c.fn = std::make_shared<FnBuilder>(fn);
    constants.push_back(c);
    return static_cast<uint16_t>(constants.size() - 1);
}

FnBuilder& FnBuilder::byte(uint8_t b) {
    code.push_back(b);
    if (!lineRuns.empty() && lineRuns.back().first == static_cast<uint32_t>(currentLine)) {
        ++lineRuns.back().second;
    } else {
        lineRuns.emplace_back(static_cast<uint32_t>(currentLine), 1);
    }
    return *this;
}

FnBuilder& FnBuilder::u16(uint16_t v) {
    byte(static_cast<uint8_t>(v >> 8));
    return byte(static_cast<uint8_t>(v & 0xFF));
}

FnBuilder& FnBuilder::op(Op o) {
    return byte(static_cast<uint8_t>(o));
}

FnBuilder& FnBuilder::op(Op o, int operand) {
    op(o);
    // The layout table picks the operand width. Layouts other than Byte take the two-byte path,
    // which is also how CLOSURE gets its constant index.
    const auto layout = kOperandLayout[static_cast<int>(o)];
    if (layout == OperandLayout::Byte) return byte(static_cast<uint8_t>(operand));
    return u16(static_cast<uint16_t>(operand));
}

FnBuilder& FnBuilder::loadLocal(int slot) {
    // Slots 0 to 8 have one-byte opcodes that must stay consecutive in the enum: slot 3 becomes
    // LOAD_LOCAL_0 + 3. From slot 9 on, the slot is written as an operand.
    if (slot <= 8) return op(static_cast<Op>(static_cast<int>(Op::LOAD_LOCAL_0) + slot));
    return op(Op::LOAD_LOCAL, slot);
}

FnBuilder& FnBuilder::call(int argCount, const std::string& signature) {
    // A builder made without a table can still emit raw numbers through callSymbol, but it has
    // nowhere to intern a signature.
    if (!symbols) throw std::logic_error("FnBuilder without a symbol table");
    return callSymbol(argCount, symbols->intern(signature));
}

FnBuilder& FnBuilder::callSymbol(int argCount, uint16_t symbol) {
    byte(callOp(argCount));
    return u16(symbol);
}

FnBuilder& FnBuilder::superCall(int argCount, const std::string& signature) {
    if (!symbols) throw std::logic_error("FnBuilder without a symbol table");
    // The superclass constant starts as null, and its index goes last: opcode, symbol and constant
    // take 1 + 2 + 2 bytes.
    const uint16_t k = addNull();
    byte(superOp(argCount));
    u16(symbols->intern(signature));
    return u16(k);
}

FnBuilder& FnBuilder::closure(const FnBuilder& fn, const std::vector<std::pair<bool, int>>& upvalues) {
    const uint16_t k = addFn(fn);
    op(Op::CLOSURE, k);
    // The pairs follow the instruction directly, with no count in the code, so their number has to
    // agree with fn's upvalueCount.
    for (auto [isLocal, index] : upvalues) {
        byte(isLocal ? 1 : 0);
        byte(static_cast<uint8_t>(index));
    }
    return *this;
}

FnBuilder& FnBuilder::method(bool isStatic, const std::string& signature) {
    if (!symbols) throw std::logic_error("FnBuilder without a symbol table");
    return op(isStatic ? Op::METHOD_STATIC : Op::METHOD_INSTANCE, symbols->intern(signature));
}

size_t FnBuilder::jump(Op o) {
    // 0xFFFF holds the place of the operand. The result is the position of its high byte, which
    // patchJump expects.
    op(o, 0xFFFF);
    return code.size() - 2;
}

void FnBuilder::patchJump(size_t at) {
    // The offset counts from the byte after the operand. With the opcode at 10, at is 11 and the
    // next instruction starts at 13; patching when the code is 20 bytes long stores 7. Writing in
    // place leaves the line runs untouched.
    const size_t offset = code.size() - (at + 2);
    code[at] = static_cast<uint8_t>(offset >> 8);
    code[at + 1] = static_cast<uint8_t>(offset & 0xFF);
}

void FnBuilder::loop(size_t target) {
    // The 3 stands for the LOOP instruction itself, which is not emitted yet. From position 10
    // back to target 4 the offset is 9: execution stands at 13 after the operand, and 13 - 9 = 4.
    const size_t offset = code.size() + 3 - target;
    op(Op::LOOP, static_cast<int>(offset));
}

FnBuilder& FnBuilder::end() {
    return op(Op::NULL_).op(Op::RETURN).op(Op::END);
}

// Nested functions are written in place by recursion, with the same debug setting, so the debug
// flag in the container header holds for the whole tree.
void FnBuilder::write(std::vector<uint8_t>& out, bool debug) const {
    out.push_back(static_cast<uint8_t>(arity));
    putU16(out, static_cast<uint16_t>(maxSlots));
    out.push_back(static_cast<uint8_t>(upvalueCount));
    putU32(out, static_cast<uint32_t>(code.size()));
    out.insert(out.end(), code.begin(), code.end());
    putU16(out, static_cast<uint16_t>(constants.size()));
    for (const auto& c : constants) {
        out.push_back(static_cast<uint8_t>(c.tag));
        switch (c.tag) {
        case ConstTag::Num: {
            uint64_t bits;
            // Copying the bit pattern keeps negative zero and NaN bits exact, and shifting makes
            // the byte order independent of the host.
            std::memcpy(&bits, &c.num, 8);
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
            break;
        }
        case ConstTag::String:
            putText(out, c.bytes);
            break;
        case ConstTag::Fn:
            c.fn->write(out, debug);
            break;
        // Null, True and False consist of the tag alone.
        default:
            break;
        }
    }
    if (debug) {
        // A missing name is still written, as an empty text, so the field keeps its place.
        putText(out, debugName.value_or(""));
        putU32(out, static_cast<uint32_t>(lineRuns.size()));
        for (auto [line, run] : lineRuns) {
            putU32(out, line);
            putU32(out, run);
        }
    }
}

void BundleBuilder::addModule(const std::string& name, std::vector<std::string> variables, FnBuilder body) {
    modules.push_back({name, std::move(variables), std::move(body)});
}

namespace {
void putHeader(std::vector<uint8_t>& out, const uint8_t (&magic)[4], uint16_t format, uint32_t wren, uint16_t flags) {
    out.insert(out.end(), magic, magic + 4);
    putU16(out, format);
    putU32(out, wren);
    putU16(out, flags);
}
} // namespace

std::vector<uint8_t> BundleBuilder::build() const {
    std::vector<uint8_t> out;
    putHeader(out, kBundleMagic, formatVersion, wrenVersion,
              static_cast<uint16_t>((debug ? kFlagDebug : 0) | (isCore ? kFlagCore : 0)));
    putU32(out, coreVariableCount);
    putU32(out, static_cast<uint32_t>(modules.size()));
    // An explicit rootModule wins even over noRoot. Without one, three modules give root 2, while
    // noRoot or an empty bundle leaves kNoRootModule.
    uint32_t root = kNoRootModule;
    if (rootModule) {
        root = *rootModule;
    } else if (!noRoot && !modules.empty()) {
        root = static_cast<uint32_t>(modules.size() - 1);
    }
    putU32(out, root);
    putU32(out, static_cast<uint32_t>(requiredModules.size()));
    for (const auto& r : requiredModules) putText(out, r);
    for (const auto& m : modules) putText(out, m.name);
    putU32(out, static_cast<uint32_t>(symbols.names().size()));
    for (const auto& s : symbols.names()) putText(out, s);
    // Bodies come in the same order as the names above, since position is what ties a body to its
    // name.
    for (const auto& m : modules) {
        putU32(out, static_cast<uint32_t>(m.variables.size()));
        for (const auto& v : m.variables) putText(out, v);
        m.body.write(out, debug);
    }
    return out;
}

std::vector<uint8_t> ChunkBuilder::build() const {
    std::vector<uint8_t> out;
    putHeader(out, kChunkMagic, kFormatVersion, kWrenVersion, debug ? kFlagDebug : 0);
    putText(out, moduleName);
    putU32(out, moduleVariableCount);
    putU32(out, static_cast<uint32_t>(symbols.names().size()));
    for (size_t i = 0; i < symbols.names().size(); ++i) {
        // A chunk writes the slot next to the signature, where a bundle leaves it implied by
        // position.
        putU32(out, static_cast<uint32_t>(i));
        putText(out, symbols.names()[i]);
    }
    putU32(out, static_cast<uint32_t>(newVariables.size()));
    for (const auto& v : newVariables) putText(out, v);
    body.write(out, debug);
    return out;
}

} // namespace quirn::wren
