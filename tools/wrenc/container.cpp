/*
 * Turns compiled modules into the little-endian byte layout of bundles and chunks, and reads back
 * the parts needed for linking. Writer appends each field to one growing string, while Reader
 * moves a single offset forward over the input and throws ContainerError when bytes run out. No
 * table of offsets is stored, so both sides must handle the fields in exactly the same order.
 * Function records nest through their constants, and the reader steps over each one to find its
 * end, then keeps a module's record as raw bytes that writeBundle can emit again unchanged.
 */
#include "container.h"

#include "opcode_set.h"

#include <cstring>

namespace wrenc {
namespace {

namespace fmt = quirn::wren;

class Writer {
public:
    void u8(uint32_t v) { out.push_back(char(v & 0xFF)); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Stores the bit pattern, low word first, so the value survives exactly: 1.0 becomes six zero
    // bytes, then F0 3F.
    void num(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        u32(uint32_t(bits));
        u32(uint32_t(bits >> 32));
    }
    // The length prefix lets a string hold zero bytes; no terminator is written.
    void bytes(const std::string& s) {
        u32(uint32_t(s.size()));
        out += s;
    }
    void magic(const uint8_t* m) {
        for (int i = 0; i < 4; ++i) u8(m[i]);
    }

    // Recurses for nested functions, so an inner record sits whole inside its parent's constant
    // list. Any change to the layout must be matched in Reader::skipFunction.
    void function(const FnProto& f) {
        if (f.code.size() != f.lines.size()) throw ContainerError("internal error: line table out of step");
        u8(uint32_t(f.arity));
        // Clamped because u16 keeps just the low 16 bits: 65536 would otherwise be stored as 0.
        u16(uint32_t(std::min(f.maxSlots, 0xFFFF)));
        u8(uint32_t(f.upvalueCount));
        u32(uint32_t(f.code.size()));
        out.append(reinterpret_cast<const char*>(f.code.data()), f.code.size());
        u16(uint32_t(f.constants.size()));
        for (const Constant& c : f.constants) {
            switch (c.kind) {
            case Constant::Kind::Null:
                u8(uint8_t(fmt::ConstTag::Null));
                break;
            case Constant::Kind::False:
                u8(uint8_t(fmt::ConstTag::False));
                break;
            case Constant::Kind::True:
                u8(uint8_t(fmt::ConstTag::True));
                break;
            case Constant::Kind::Num:
                u8(uint8_t(fmt::ConstTag::Num));
                num(c.num);
                break;
            case Constant::Kind::Str:
                u8(uint8_t(fmt::ConstTag::String));
                bytes(c.str);
                break;
            case Constant::Kind::Fn:
                u8(uint8_t(fmt::ConstTag::Fn));
                function(*c.fn);
                break;
            // Shares the tag of Fn, since the string already is a complete record. It gets no
            // length prefix, which a reader would take for the start of the function.
            case Constant::Kind::RawFn:
                u8(uint8_t(fmt::ConstTag::Fn));
                out += c.str;
                break;
            }
        }
        bytes(f.debugName);
        // Line runs: (line, count) for each stretch of code bytes from one line.
        std::vector<std::pair<int, int>> runs;
        // Only neighbouring bytes merge, so a line can occur in several runs: 3,3,5,3 gives (3,2),
        // (5,1), (3,1).
        for (int l : f.lines) {
            if (!runs.empty() && runs.back().first == l)
                ++runs.back().second;
            else
                runs.push_back({l, 1});
        }
        u32(uint32_t(runs.size()));
        for (auto [l, n] : runs) {
            u32(uint32_t(l));
            u32(uint32_t(n));
        }
    }

    std::string out;
};

// Holds a reference to the input, so that string must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& b) : b_(b) {}
    void need(size_t n) const {
        // Compares against the bytes left instead of adding n to pos_, a sum that could wrap.
        // Every advance of pos_ passes through here first.
        if (b_.size() - pos_ < n || pos_ > b_.size())
            throw ContainerError("truncated at offset " + std::to_string(pos_));
    }
    uint32_t u8() {
        need(1);
        // The cast stops a signed char from extending its sign: byte FF must read as 255.
        return uint8_t(b_[pos_++]);
    }
    uint32_t u16() {
        // The low half is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated.
        uint32_t lo = u8();
        return lo | (u8() << 8);
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (u16() << 16);
    }
    std::string text() {
        uint32_t n = u32();
        need(n);
        std::string s = b_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    void skip(size_t n) {
        need(n);
        pos_ += n;
    }
    void magic(const uint8_t* m, const char* what) {
        for (int i = 0; i < 4; ++i)
            if (u8() != m[i]) throw ContainerError(std::string("not a ") + what + " (bad magic)");
    }
    // Reads the prefix common to bundles and chunks and returns its last field, the flags. Both
    // versions must match exactly.
    uint16_t header(const uint8_t* m, const char* what) {
        magic(m, what);
        uint32_t v = u16();
        if (v != fmt::kFormatVersion) throw ContainerError("format v" + std::to_string(v) + ", expected v2");
        uint32_t w = u32();
        if (w != fmt::kWrenVersion) throw ContainerError("built for another Wren version");
        return uint16_t(u16());
    }
    // Skips one function record and answers its bytes.
    std::string function(bool debug) {
        size_t start = pos_;
        skipFunction(debug);
        return b_.substr(start, pos_ - start);
    }
    // Finds the end of a record by walking it, as no total size is stored. The debug argument must
    // reflect the container's flag and holds for nested functions too; a wrong value would leave
    // pos_ in the middle of a record.
    void skipFunction(bool debug) {
        u8();
        u16();
        u8();
        skip(u32());
        uint32_t k = u16();
        for (uint32_t i = 0; i < k; ++i) {
            // Kept so that the error names the offset of the tag itself, not the byte after it.
            size_t at = pos_;
            uint32_t tag = u8();
            switch (tag) {
            // These tags have no payload. The numbers here have to agree with the fmt::ConstTag
            // values that Writer emits.
            case 0:
            case 1:
            case 2:
                break;
            case 3:
                skip(8);
                break;
            case 4:
                skip(u32());
                break;
            case 5:
                skipFunction(debug);
                break;
            default:
                throw ContainerError("unknown constant tag " + std::to_string(tag) + " at offset " +
                                     std::to_string(at));
            }
        }
        if (debug) {
            text();
            uint32_t runs = u32();
            // Each run is two 32-bit fields. Widening before the multiplication matters where
            // size_t has 64 bits: 0x20000000 runs times 8 would wrap to 0 in 32 bits.
            skip(size_t(runs) * 8);
        }
    }

private:
    const std::string& b_;
    size_t pos_ = 0;
};

} // namespace

// Module names all come before the symbols, and the variables and bodies follow in the same module
// order, so readBundle can match them by index.
std::string writeBundle(const BundleContents& contents) {
    Writer w;
    w.magic(fmt::kBundleMagic);
    w.u16(fmt::kFormatVersion);
    w.u32(fmt::kWrenVersion);
    w.u16(fmt::kFlagDebug | (contents.isCore ? fmt::kFlagCore : 0));
    w.u32(contents.coreVariableCount);
    w.u32(uint32_t(contents.modules.size()));
    // The root is stored as an index, so the module to run must be last: with three modules it is
    // 2. An empty list gives kNoRootModule even when hasRoot is set.
    w.u32(contents.hasRoot && !contents.modules.empty() ? uint32_t(contents.modules.size() - 1) : fmt::kNoRootModule);
    w.u32(uint32_t(contents.requiredModules.size()));
    for (const auto& r : contents.requiredModules) w.bytes(r);
    for (const auto& m : contents.modules) w.bytes(m.name);
    w.u32(uint32_t(contents.symbols.size()));
    for (const auto& s : contents.symbols) w.bytes(s);
    for (const auto& m : contents.modules) {
        w.u32(uint32_t(m.variables.size()));
        for (const auto& v : m.variables) w.bytes(v);
        // A compiled body wins over rawBody. A raw record must carry debug data, because the flag
        // written above applies to every function in the bundle.
        if (m.body)
            w.function(*m.body);
        else
            w.out += m.rawBody;
    }
    // A member of a local is not moved implicitly on return; without std::move the whole buffer
    // would be copied.
    return std::move(w.out);
}

std::string writeChunk(const ChunkContents& contents) {
    Writer w;
    w.magic(fmt::kChunkMagic);
    w.u16(fmt::kFormatVersion);
    w.u32(fmt::kWrenVersion);
    w.u16(fmt::kFlagDebug);
    w.bytes(contents.moduleName);
    w.u32(contents.moduleVariableCount);
    w.u32(uint32_t(contents.symbols.size()));
    // Each symbol is preceded by its slot number, unlike in a bundle, where position alone gives
    // the index.
    for (size_t i = 0; i < contents.symbols.size(); ++i) {
        w.u32(uint32_t(i));
        w.bytes(contents.symbols[i]);
    }
    w.u32(uint32_t(contents.newVariables.size()));
    for (const auto& v : contents.newVariables) w.bytes(v);
    // The body is dereferenced unchecked, so the caller must set it.
    w.function(*contents.body);
    return std::move(w.out);
}

ReadBundle readBundle(const std::string& bytes) {
    Reader r(bytes);
    ReadBundle b;
    b.flags = r.header(fmt::kBundleMagic, ".wbc bundle");
    b.coreVariableCount = r.u32();
    uint32_t m = r.u32();
    b.rootModule = r.u32();
    uint32_t req = r.u32();
    for (uint32_t i = 0; i < req; ++i) b.requiredModules.push_back(r.text());
    b.modules.resize(m);
    for (uint32_t i = 0; i < m; ++i) b.modules[i].name = r.text();
    uint32_t s = r.u32();
    for (uint32_t i = 0; i < s; ++i) b.symbols.push_back(r.text());
    // Taken from the file's own flags, since records without debug data end right after their
    // constants.
    bool debug = b.flags & fmt::kFlagDebug;
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t v = r.u32();
        for (uint32_t j = 0; j < v; ++j) b.modules[i].variables.push_back(r.text());
        b.modules[i].rawBody = r.function(debug);
    }
    return b;
}

// Stops after the new variables and leaves the body unread, so damage beyond that point goes
// unnoticed here.
ReadChunk readChunk(const std::string& bytes) {
    Reader r(bytes);
    ReadChunk c;
    r.header(fmt::kChunkMagic, ".wbk chunk");
    c.moduleName = r.text();
    c.moduleVariableCount = r.u32();
    uint32_t s = r.u32();
    // Slot and name are read just to move past them; ReadChunk keeps no symbols.
    for (uint32_t i = 0; i < s; ++i) {
        r.u32();
        r.text();
    }
    uint32_t v = r.u32();
    for (uint32_t i = 0; i < v; ++i) c.newVariables.push_back(r.text());
    return c;
}

} // namespace wrenc
