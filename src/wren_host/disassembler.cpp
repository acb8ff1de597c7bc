#include "wren_host/disassembler.h"

#include "wren_host/opcodes.h"

#include <cstdio>
#include <sstream>

namespace quirn::wren {

namespace {

std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string constText(const WbcConst& c) {
    switch (c.tag) {
    case ConstTag::Null:
        return "null";
    case ConstTag::False:
        return "false";
    case ConstTag::True:
        return "true";
    case ConstTag::Num: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", c.num);
        return buf;
    }
    case ConstTag::String:
        return quoted(c.bytes);
    case ConstTag::Fn:
        return "<fn " + c.fn->debugName.value_or("?") + ">";
    }
    return "?";
}

uint16_t shortAt(std::span<const uint8_t> code, size_t p) {
    return static_cast<uint16_t>((code[p] << 8) | code[p + 1]);
}

} // namespace

std::string disassembleFn(const WbcFn& fn, const std::vector<std::string>* symbols, int depth) {
    std::ostringstream out;
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out << indent << "fn " << fn.debugName.value_or("<fn>") << " arity=" << fn.arity << " upvalues=" << fn.upvalueCount
        << " maxSlots=" << fn.maxSlots << " code=" << fn.code.size() << " constants=" << fn.constants.size() << "\n";
    for (size_t i = 0; i < fn.constants.size(); ++i) {
        out << indent << "  const " << i << ": " << constText(fn.constants[i]) << "\n";
    }
    const auto code = fn.code;
    int lastLine = -1;
    size_t p = 0;
    while (p < code.size()) {
        const uint8_t op = code[p];
        char head[32];
        std::snprintf(head, sizeof head, "  %5zu  ", p);
        out << indent << head;
        const int line = fn.lines && p < fn.lines->size() ? (*fn.lines)[p] : -1;
        if (line != lastLine && line >= 0) {
            out << "L" << line << "\t";
            lastLine = line;
        } else {
            out << "\t";
        }
        if (op >= kOpCount) {
            out << "<byte " << static_cast<int>(op) << ">\n";
            ++p;
            continue;
        }
        out << opName(op);
        size_t len = static_cast<size_t>(staticLength(op));
        const auto layout = kOperandLayout[op];
        if (op == static_cast<uint8_t>(Op::CLOSURE)) {
            if (p + 3 > code.size()) {
                out << " <truncated>\n";
                break;
            }
            const uint16_t k = shortAt(code, p + 1);
            int upvalues = 0;
            if (k < fn.constants.size() && fn.constants[k].tag == ConstTag::Fn)
                upvalues = fn.constants[k].fn->upvalueCount;
            len = 3 + 2 * static_cast<size_t>(upvalues);
            out << " " << k;
            for (int u = 0; u < upvalues && p + 4 + 2 * u < code.size(); ++u) {
                out << (code[p + 3 + 2 * u] ? " local " : " upvalue ") << static_cast<int>(code[p + 4 + 2 * u]);
            }
        } else if (p + len > code.size()) {
            out << " <truncated>\n";
            break;
        } else if (layout == OperandLayout::Byte) {
            out << " " << static_cast<int>(code[p + 1]);
        } else if (layout == OperandLayout::Short || layout == OperandLayout::ShortShort) {
            const uint16_t v = shortAt(code, p + 1);
            out << " " << v;
            if (hasSymbolOperand(op) && symbols && v < symbols->size()) out << " '" << (*symbols)[v] << "'";
            if ((op == static_cast<uint8_t>(Op::CONSTANT) || op == static_cast<uint8_t>(Op::IMPORT_MODULE) ||
                 op == static_cast<uint8_t>(Op::IMPORT_VARIABLE)) &&
                v < fn.constants.size()) {
                out << " (" << constText(fn.constants[v]) << ")";
            }
            if (op == static_cast<uint8_t>(Op::JUMP) || op == static_cast<uint8_t>(Op::JUMP_IF) ||
                op == static_cast<uint8_t>(Op::AND) || op == static_cast<uint8_t>(Op::OR)) {
                out << " -> " << p + 3 + v;
            } else if (op == static_cast<uint8_t>(Op::LOOP)) {
                out << " -> " << static_cast<long long>(p + 3) - v;
            }
            if (layout == OperandLayout::ShortShort) out << " super@" << shortAt(code, p + 3);
        }
        out << "\n";
        p += len;
    }
    for (const auto& c : fn.constants) {
        if (c.tag == ConstTag::Fn) out << disassembleFn(*c.fn, symbols, depth + 1);
    }
    return out.str();
}

std::string disassembleBundle(const WbcBundle& b) {
    std::ostringstream out;
    out << "bundle" << (b.isCore ? " (core)" : "") << (b.hasDebug ? " debug" : "")
        << " coreVariables=" << b.coreVariableCount << " modules=" << b.modules.size() << " root=";
    if (b.rootModule == kNoRootModule) {
        out << "none";
    } else {
        out << b.rootModule;
    }
    out << "\n";
    for (const auto& r : b.requiredModules) out << "requires " << quoted(r) << "\n";
    for (size_t i = 0; i < b.symbols.size(); ++i) out << "symbol " << i << ": " << b.symbols[i] << "\n";
    for (size_t i = 0; i < b.modules.size(); ++i) {
        const WbcModule& m = b.modules[i];
        out << "\nmodule " << i << " " << quoted(m.name) << " variables=" << m.variableNames.size() << "\n";
        for (size_t v = 0; v < m.variableNames.size(); ++v) out << "  var " << v << ": " << m.variableNames[v] << "\n";
        out << disassembleFn(m.fn, &b.symbols, 1);
    }
    return out.str();
}

std::string disassembleChunk(const WbcChunk& c) {
    std::ostringstream out;
    out << "chunk for " << quoted(c.moduleName) << (c.hasDebug ? " debug" : "")
        << " moduleVariables=" << c.moduleVariableCount << "\n";
    std::vector<std::string> symbols;
    for (size_t i = 0; i < c.symbolSlots.size(); ++i) {
        out << "slot " << c.symbolSlots[i] << ": " << c.symbolSignatures[i] << "\n";
        if (c.symbolSlots[i] < 65536) {
            if (symbols.size() <= c.symbolSlots[i]) symbols.resize(c.symbolSlots[i] + 1);
            symbols[c.symbolSlots[i]] = c.symbolSignatures[i];
        }
    }
    for (const auto& v : c.newVariableNames) out << "new var " << v << "\n";
    out << disassembleFn(c.fn, &symbols, 0);
    return out.str();
}

} // namespace quirn::wren
