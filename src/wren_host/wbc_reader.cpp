/*
 * Turns the bytes of a bundle or chunk into plain records in one forward pass. Each parse function
 * hands its span to a Reader whose single cursor moves as fields are taken, so the order of the
 * reads is the file layout and must not change. Bundles and chunks share the header check, the
 * string helpers and the recursive function-record reader. Malformed input ends in a
 * WbcFormatException, so a caller gets a whole record or none. Function code stays a view into the
 * caller's bytes, while names and constants are copied.
 */
#include "wren_host/wbc_reader.h"

#include "wren_host/utf8.h"

#include <cstring>
#include <sstream>

namespace quirn::wren {

namespace {

// Nested function constants recurse; a crafted file must not run the reader off its own stack.
constexpr int kMaxFnNesting = 200;

// Keeps pos_ from ever passing bytes_.size(): reads call need() first and then move by the amount
// they asked for.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    WbcBundle readBundle() {
        WbcBundle b;
        readHeader(kBundleMagic, "not a .wbc bundle (bad magic)");
        const uint16_t flags = u16();
        b.isCore = (flags & kFlagCore) != 0;
        b.hasDebug = (flags & kFlagDebug) != 0;
        b.coreVariableCount = u32();
        const uint32_t moduleCount = u32();
        b.rootModule = u32();
        // A root, if there is one, must be the last module: with 3 modules only index 2 passes,
        // and 0 modules with root 0 fails because 0 is not 1.
        if (b.rootModule != kNoRootModule && static_cast<uint64_t>(moduleCount) != uint64_t{b.rootModule} + 1) {
            fail("root module is " + std::to_string(b.rootModule) + " but should be last (" +
                 std::to_string(moduleCount) + " modules)");
        }
        b.requiredModules = texts(u32());
        // Names come as one block ahead of the bodies, so they are held here and moved into their
        // modules in the loop.
        std::vector<std::string> names = texts(moduleCount);
        b.symbols = texts(u32());
        for (uint32_t i = 0; i < moduleCount; ++i) {
            WbcModule m;
            m.name = std::move(names[i]);
            m.variableNames = texts(u32());
            m.fn = fnRecord(b.hasDebug, 0);
            b.modules.push_back(std::move(m));
        }
        return b;
    }

    WbcChunk readChunk() {
        WbcChunk c;
        readHeader(kChunkMagic, "not a .wbc chunk (bad magic)");
        c.hasDebug = (u16() & kFlagDebug) != 0;
        c.moduleName = text();
        c.moduleVariableCount = u32();
        const uint32_t slots = u32();
        for (uint32_t i = 0; i < slots; ++i) {
            c.symbolSlots.push_back(u32());
            c.symbolSignatures.push_back(text());
        }
        c.newVariableNames = texts(u32());
        c.fn = fnRecord(c.hasDebug, 0);
        return c;
    }

private:
    [[noreturn]] void fail(const std::string& message) { throw WbcFormatException(message); }

    void need(size_t n) {
        // Subtracting from the size, instead of adding n to pos_, leaves no sum that could wrap
        // for a large n.
        if (bytes_.size() - pos_ < n) fail("truncated at offset " + std::to_string(pos_));
    }
    uint8_t u8() {
        need(1);
        return bytes_[pos_++];
    }
    uint16_t u16() {
        need(2);
        const uint16_t v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        // Starts at the highest byte, so the host's byte order does not matter: A0 0F 00 00 builds
        // up 0x0F, then 0x0FA0, which is 4000.
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + i];
        pos_ += 4;
        return v;
    }
    double number() {
        need(8);
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes_[pos_ + i];
        pos_ += 8;
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    std::span<const uint8_t> run(uint32_t n) {
        need(n);
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::string rawString() {
        const uint32_t n = u32();
        auto s = run(n);
        return std::string(reinterpret_cast<const char*>(s.data()), s.size());
    }
    std::string text() { return decodeUtf8Lossy(rawString()); }
    std::vector<std::string> texts(uint32_t count) {
        std::vector<std::string> out;
        // Nothing is reserved from count. Each text takes at least the 4 bytes of its length, so
        // an overlarge count ends as a truncation error.
        for (uint32_t i = 0; i < count; ++i) out.push_back(text());
        return out;
    }

    void readHeader(const uint8_t (&magic)[4], const char* badMagic) {
        for (int i = 0; i < 4; ++i) {
            if (u8() != magic[i]) fail(badMagic);
        }
        const uint16_t format = u16();
        if (format != kFormatVersion) {
            fail("format v" + std::to_string(format) + ", expected v" + std::to_string(kFormatVersion));
        }
        const uint32_t wren = u32();
        if (wren != kWrenVersion) {
            std::ostringstream s;
            s << "built by Wren 0x" << std::hex << wren << ", expected 0x" << kWrenVersion;
            fail(s.str());
        }
    }

    WbcFn fnRecord(bool debug, int depth) {
        // A body is depth 0 and each nested function adds one, so depth 200 is still read and 201
        // fails.
        if (depth > kMaxFnNesting) fail("functions nested too deeply at offset " + std::to_string(pos_));
        WbcFn f;
        f.arity = u8();
        f.maxSlots = u16();
        f.upvalueCount = u8();
        f.code = run(u32());
        const uint16_t constantCount = u16();
        for (uint16_t i = 0; i < constantCount; ++i) {
            const size_t tagAt = pos_;
            const uint8_t tag = u8();
            WbcConst c;
            switch (tag) {
            case 0:
                c.tag = ConstTag::Null;
                break;
            case 1:
                c.tag = ConstTag::False;
                break;
            case 2:
                c.tag = ConstTag::True;
                break;
            case 3:
                c.tag = ConstTag::Num;
                c.num = number();
                break;
            case 4:
                c.tag = ConstTag::String;
                c.bytes = rawString();
                break;
            case 5:
                c.tag = ConstTag::Fn;
                c.fn = std::make_shared<const WbcFn>(fnRecord(debug, depth + 1));
                break;
            default:
                fail("unknown constant tag " + std::to_string(tag) + " at offset " + std::to_string(tagAt));
            }
            f.constants.push_back(std::move(c));
        }
        if (debug) {
            f.debugName = text();
            std::vector<int> lines;
            const uint32_t runs = u32();
            for (uint32_t i = 0; i < runs; ++i) {
                const uint32_t line = u32();
                const uint32_t length = u32();
                // A run cannot describe more code bytes than the function has; a longer one is
                // cut so that a few bytes of input cannot ask for gigabytes of line table.
                const size_t room = f.code.size() + 1 > lines.size() ? f.code.size() + 1 - lines.size() : 0;
                // With 10 code bytes the table stops at 11 entries: runs of 4 and 1000 add 4 and
                // then 7, and later runs add none.
                lines.insert(lines.end(), std::min<size_t>(length, room), static_cast<int>(line));
            }
            f.lines = std::move(lines);
        }
        return f;
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

} // namespace

WbcBundle WbcBundle::parse(std::span<const uint8_t> bytes) {
    // The Reader is a temporary, but the code spans refer to the caller's buffer and so outlive
    // it.
    return Reader(bytes).readBundle();
}

WbcChunk WbcChunk::parse(std::span<const uint8_t> bytes) {
    // As with a bundle, the buffer must outlive the chunk, whose function records hold views into
    // it.
    return Reader(bytes).readChunk();
}

} // namespace quirn::wren
