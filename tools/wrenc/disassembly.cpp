/*
 * Turns a compiled function into readable text by walking its bytecode from offset 0. The walk
 * prints the offset and opcode name, picks the operand format from the opcode layout table, and
 * steps on by the instruction's length, so a wrong length would garble what follows. Nested
 * functions are listed by recursion with the same symbol table and output stream.
 */
#include "disassembly.h"

#include "opcode_set.h"

#include <cstdio>
#include <sstream>

namespace wrenc {
namespace {

namespace wf = quirn::wren;

std::string constantText(const Constant& c) {
    switch (c.kind) {
    case Constant::Kind::Null:
        return "null";
    case Constant::Kind::False:
        return "false";
    case Constant::Kind::True:
        return "true";
    case Constant::Kind::Num: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.14g", c.num);
        return buf;
    }
    case Constant::Kind::Str:
        return "\"" + c.str + "\"";
    case Constant::Kind::Fn:
        return "<fn " + c.fn->debugName + ">";
    case Constant::Kind::RawFn:
        return "<linked fn>";
    }
    return "?";
}

void listing(const FnProto& fn, const std::vector<std::string>& symbols, std::ostringstream& out) {
    out << "fn " << fn.debugName << " arity " << fn.arity << " upvalues " << fn.upvalueCount << "\n";
    const auto& code = fn.code;
    size_t i = 0;
    // Operands are big-endian: bytes 01 02 give 258. A pair that would run past the end reads as
    // 0.
    auto shortAt = [&](size_t p) { return p + 1 < code.size() ? (code[p] << 8) | code[p + 1] : 0; };
    auto symbol = [&](int s) { return s < int(symbols.size()) ? symbols[s] : "#" + std::to_string(s); };
    auto constant = [&](int k) { return k < int(fn.constants.size()) ? constantText(fn.constants[k]) : "?"; };
    while (i < code.size()) {
        uint8_t op = code[i];
        out << "  " << i << " " << wf::opName(op);
        // An opcode beyond the table has no layout or length to look up, so the listing of this
        // function stops here.
        if (op >= wf::kOpCount) {
            out << "\n";
            break;
        }
        int len = wf::staticLength(op);
        switch (wf::kOperandLayout[op]) {
        case wf::OperandLayout::None:
            break;
        case wf::OperandLayout::Byte:
            out << " " << int(code[i + 1]);
            break;
        case wf::OperandLayout::Short: {
            // Jump distances count from the byte after the three-byte instruction: a JUMP at 10
            // with operand 5 prints 18, a LOOP at 20 with operand 12 prints 11.
            int v = shortAt(i + 1);
            if (wf::hasSymbolOperand(op))
                out << " '" << symbol(v) << "'";
            else if (op == uint8_t(Op::CONSTANT) || op == uint8_t(Op::IMPORT_MODULE) ||
                     op == uint8_t(Op::IMPORT_VARIABLE))
                out << " " << constant(v);
            else if (op == uint8_t(Op::JUMP) || op == uint8_t(Op::JUMP_IF) || op == uint8_t(Op::AND) ||
                     op == uint8_t(Op::OR))
                out << " -> " << (i + 3 + v);
            else if (op == uint8_t(Op::LOOP))
                out << " -> " << (i + 3 - v);
            else
                out << " " << v;
            break;
        }
        case wf::OperandLayout::ShortShort:
            out << " '" << symbol(shortAt(i + 1)) << "'";
            break;
        case wf::OperandLayout::Closure: {
            int k = shortAt(i + 1);
            out << " " << constant(k);
            // The constant tells how many upvalues the closure captures, and each adds two bytes,
            // a local flag and an index. Two upvalues make the instruction 3 + 4 = 7 bytes long,
            // which replaces the static length.
            int ups = 0;
            if (k < int(fn.constants.size())) {
                const Constant& c = fn.constants[k];
                ups = c.kind == Constant::Kind::Fn ? c.fn->upvalueCount : c.rawUpvalues;
            }
            for (int u = 0; u < ups; ++u)
                out << (code[i + 3 + 2 * u] ? " local " : " upvalue ") << int(code[i + 4 + 2 * u]);
            len = 3 + 2 * ups;
            break;
        }
        }
        out << "\n";
        i += size_t(len);
    }
    for (const auto& c : fn.constants)
        if (c.kind == Constant::Kind::Fn) listing(*c.fn, symbols, out);
}

} // namespace

std::string disassemble(const FnProto& fn, const std::vector<std::string>& symbols) {
    std::ostringstream out;
    listing(fn, symbols, out);
    return out.str();
}

} // namespace wrenc
