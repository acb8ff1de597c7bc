/*
 * Parses bundles and chunks without a VM and compares the resulting fields, or the exact error
 * text, with what was written. Malformed input is either spelled out byte by byte or made by
 * damaging the output of a builder, and bundleError and chunkError turn the format exception into
 * a string. The last test feeds a parsed bundle to the disassembler and looks for pieces of its
 * listing.
 */
#include "wren_host/bytecode_builder.h"
#include "wren_host/disassembler.h"
#include "wren_host/wbc_reader.h"

#include <gtest/gtest.h>

namespace quirn::wren {
namespace {

// Takes ints, so tables can mix hex and decimal without a cast on each byte.
std::vector<uint8_t> bytesOf(std::initializer_list<int> l) {
    std::vector<uint8_t> v;
    for (int b : l) v.push_back(static_cast<uint8_t>(b));
    return v;
}

// Gives "ok" when parsing succeeds. Any exception other than WbcFormatException escapes and fails
// the test.
std::string bundleError(const std::vector<uint8_t>& bytes) {
    try {
        WbcBundle::parse(bytes);
    } catch (const WbcFormatException& e) {
        return e.message();
    }
    return "ok";
}

std::string chunkError(const std::vector<uint8_t>& bytes) {
    try {
        WbcChunk::parse(bytes);
    } catch (const WbcFormatException& e) {
        return e.message();
    }
    return "ok";
}

// A bundle header with the given module count and root index but no module data after it. Numbers
// are little-endian: 0xA0, 0x0F reads as 0xfa0. The 3 is the core variable count.
std::vector<uint8_t> emptyBundle(uint32_t modules, uint32_t root) {
    std::vector<uint8_t> b = bytesOf({0x57, 0x42, 0x43, 0x00, 2, 0, 0xA0, 0x0F, 0, 0, 0, 0});
    putU32(b, 3);
    putU32(b, modules);
    putU32(b, root);
    putU32(b, 0); // required
    putU32(b, 0); // symbols
    return b;
}

TEST(WbcReader, RejectsMalformedHeadersWithExactTexts) {
    struct Row {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // Each of these two differs from the valid header in a single field, so the message must come
    // from that field.
    std::vector<uint8_t> wrongWren = bytesOf({0x57, 0x42, 0x43, 0x00, 2, 0, 0xA1, 0x0F, 0, 0});
    std::vector<uint8_t> wrongFormat = bytesOf({0x57, 0x42, 0x43, 0x00, 3, 0, 0xA0, 0x0F, 0, 0});
    const Row rows[] = {
        {{}, "truncated at offset 0"},
        {bytesOf({0x57}), "truncated at offset 1"},
        {bytesOf({0x57, 0x42, 0x4B, 0x00}), "not a .wbc bundle (bad magic)"},
        {bytesOf({0x00}), "not a .wbc bundle (bad magic)"},
        {bytesOf({0x57, 0x42, 0x43, 0x00, 2}), "truncated at offset 4"},
        {wrongFormat, "format v3, expected v2"},
        {wrongWren, "built by Wren 0xfa1, expected 0xfa0"},
        {emptyBundle(0, 0), "root module is 0 but should be last (0 modules)"},
        {emptyBundle(2, 0), "root module is 0 but should be last (2 modules)"},
    };
    // The magic is compared byte by byte: a lone 0x57 is a truncated match, while a lone 0x00 is
    // already wrong. For a number the offset is where the field starts, so five bytes with half a
    // format version report 4. A root must be the last module, so index 0 fails for both zero and
    // two modules.
    for (const Row& r : rows) EXPECT_EQ(bundleError(r.bytes), r.message);
    EXPECT_EQ(chunkError(bytesOf({0x57, 0x42, 0x43, 0x00})), "not a .wbc chunk (bad magic)");
    EXPECT_EQ(chunkError({}), "truncated at offset 0");
}

// kNoRootModule is exempt from the rule that the root is the last module; the same empty bundle
// with root 0 is refused above.
TEST(WbcReader, EmptyBundleWithoutRootReadsAndTrailingBytesAreIgnored) {
    auto bytes = emptyBundle(0, kNoRootModule);
    bytes.push_back(0xEE);
    const WbcBundle b = WbcBundle::parse(bytes);
    EXPECT_TRUE(b.modules.empty());
    EXPECT_EQ(b.rootModule, kNoRootModule);
    EXPECT_EQ(b.coreVariableCount, 3u);
}

TEST(WbcReader, ReadsModulesConstantsDebugDataAndLineRuns) {
    BundleBuilder bb;
    bb.isCore = true;
    bb.require("drawing");
    FnBuilder inner = bb.fn("inner");
    inner.arity = 2;
    inner.upvalueCount = 1;
    inner.op(Op::NULL_).ret().op(Op::END);
    FnBuilder body = bb.fn("body");
    // These add constants without emitting code, so the constant indexes follow the order of the
    // calls and the code holds just the call and END.
    body.addNull();
    body.addBool(false);
    body.addBool(true);
    body.addNum(2.5);
    // The explicit length keeps the zero byte and the z after it; a plain C string would end at
    // the zero.
    body.addString(std::string("\xFF\x00z", 3));
    body.addFn(inner);
    body.call(1, "update(_,_)");
    body.op(Op::END);
    bb.addModule("m\xFF", {"Object", "x"}, body);
    const auto bytes = bb.build();
    const WbcBundle b = WbcBundle::parse(bytes);
    EXPECT_TRUE(b.isCore);
    EXPECT_EQ(b.rootModule, 0u);
    ASSERT_EQ(b.requiredModules, std::vector<std::string>{"drawing"});
    ASSERT_EQ(b.symbols, std::vector<std::string>{"update(_,_)"});
    ASSERT_EQ(b.modules.size(), 1u);
    EXPECT_EQ(b.modules[0].name, "m\xEF\xBF\xBD"); // invalid UTF-8 in a name reads as U+FFFD
    EXPECT_EQ(b.modules[0].variableNames, (std::vector<std::string>{"Object", "x"}));
    const WbcFn& fn = b.modules[0].fn;
    ASSERT_EQ(fn.constants.size(), 6u);
    EXPECT_EQ(fn.constants[0].tag, ConstTag::Null);
    EXPECT_EQ(fn.constants[1].tag, ConstTag::False);
    EXPECT_EQ(fn.constants[2].tag, ConstTag::True);
    EXPECT_EQ(fn.constants[3].num, 2.5);
    EXPECT_EQ(fn.constants[4].bytes, std::string("\xFF\x00z", 3)); // string constants stay raw
    ASSERT_EQ(fn.constants[5].tag, ConstTag::Fn);
    EXPECT_EQ(fn.constants[5].fn->arity, 2);
    EXPECT_EQ(fn.constants[5].fn->upvalueCount, 1);
    EXPECT_EQ(fn.constants[5].fn->debugName, "inner");
    EXPECT_EQ(fn.debugName, "body");
    // One opcode byte, a two-byte symbol operand and END make 4, and the expanded line table has
    // one entry per code byte.
    EXPECT_EQ(fn.code.size(), 4u);
    EXPECT_EQ(fn.lines->size(), 4u);
}

// The setting belongs to the container, so it has to reach functions stored as constants as well
// as the module body.
TEST(WbcReader, WithoutDebugFlagNoNamesOrLinesEvenInNestedFunctions) {
    BundleBuilder bb;
    bb.debug = false;
    FnBuilder inner = bb.fn("inner");
    inner.op(Op::END);
    FnBuilder body = bb.fn("body");
    body.addFn(inner);
    body.op(Op::END);
    bb.addModule("main", {}, body);
    const auto bytes = bb.build();
    const WbcBundle b = WbcBundle::parse(bytes);
    EXPECT_FALSE(b.modules[0].fn.debugName.has_value());
    EXPECT_FALSE(b.modules[0].fn.lines.has_value());
    EXPECT_FALSE(b.modules[0].fn.constants[0].fn->debugName.has_value());
}

TEST(WbcReader, LineRunsExpandInOrderAndZeroRunsAddNothing) {
    ChunkBuilder cb;
    cb.body.code = {1, 1, 1, 1};
    cb.body.lineRuns = {{3, 2}, {4, 0}, {5, 1}};
    cb.body.debugName = "x";
    const auto bytes = cb.build();
    const WbcChunk c = WbcChunk::parse(bytes);
    EXPECT_EQ(*c.fn.lines, (std::vector<int>{3, 3, 5}));
}

TEST(WbcReader, UnknownConstantTagNamesItsOffset) {
    BundleBuilder bb;
    // Without debug data nothing follows the constants, which puts the tag at the very end of the
    // file.
    bb.debug = false;
    FnBuilder body = bb.fn();
    body.addNull();
    bb.addModule("m", {}, body);
    auto bytes = bb.build();
    // The single constant's tag is the last byte.
    bytes.back() = 6;
    EXPECT_EQ(bundleError(bytes), "unknown constant tag 6 at offset " + std::to_string(bytes.size() - 1));
}

// First proves that the whole chunk parses, then cuts it at each shorter length. Every cut must
// give a truncation message, so no length or count may be acted on before the bytes behind it are
// known to exist.
TEST(WbcReader, EveryTruncationOfAValidChunkFailsCleanly) {
    ChunkBuilder cb;
    cb.moduleName = "main";
    cb.moduleVariableCount = 12;
    cb.newVariables = {"a", "b"};
    cb.body = cb.fn("body");
    cb.body.num(1).call(0, "draw()").string("hi").end();
    const auto bytes = cb.build();
    const WbcChunk c = WbcChunk::parse(bytes);
    EXPECT_EQ(c.moduleName, "main");
    EXPECT_EQ(c.moduleVariableCount, 12u);
    EXPECT_EQ(c.symbolSlots, std::vector<uint32_t>{0});
    EXPECT_EQ(c.symbolSignatures, std::vector<std::string>{"draw()"});
    EXPECT_EQ(c.newVariableNames, (std::vector<std::string>{"a", "b"}));
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string e = chunkError(cut);
        // rfind with position 0 tests for a prefix; the offset after it varies with the cut.
        EXPECT_EQ(e.rfind("truncated at offset ", 0), 0u) << n << ": " << e;
    }
}

TEST(WbcReader, DeeplyNestedFunctionsAreRefusedNotRecursedForever) {
    std::vector<uint8_t> b = bytesOf({0x57, 0x42, 0x4B, 0x00, 2, 0, 0xA0, 0x0F, 0, 0, 0, 0});
    putText(b, "main");
    putU32(b, 0);
    putU32(b, 0);
    putU32(b, 0);
    // Each round writes a function whose one constant is the next function, so the reader goes one
    // level deeper per round. The data stops after 5000 levels; without a depth limit the result
    // would be a truncation message or an exhausted stack.
    for (int i = 0; i < 5000; ++i) {
        b.push_back(0); // arity
        putU16(b, 0);   // max slots
        b.push_back(0); // upvalues
        putU32(b, 0);   // code length
        putU16(b, 1);   // one constant
        b.push_back(5); // a function
    }
    const std::string e = chunkError(b);
    EXPECT_NE(e.find("nested too deeply"), std::string::npos) << e;
}

} // namespace
} // namespace quirn::wren

namespace quirn::wren {
namespace {

TEST(Disassembler, ListsInstructionsWithOperandsConstantsAndLines) {
    BundleBuilder bb;
    FnBuilder body = bb.fn("main");
    body.line(3).num(2.5).num(1).call(1, "+(_)");
    // The two constants and the call take 3 bytes each, so the jump is at 9 and ends at 12. The
    // string load it skips is 3 bytes, hence "JUMP_IF 3 -> 15".
    const size_t j = body.jump(Op::JUMP_IF);
    body.line(4).string("a\"b\n");
    body.patchJump(j);
    body.end();
    // Added behind the builder's back to show that a byte which is no opcode is listed as a raw
    // byte and does not stop the listing.
    body.code.push_back(200);
    bb.addModule("main", {"Object"}, body);
    const auto bytes = bb.build();
    const std::string text = disassembleBundle(WbcBundle::parse(bytes));
    for (const char* part :
         {"module 0 \"main\" variables=1", "var 0: Object", "L3\tCONSTANT 0 (2.5)", "CALL_1 0 '+(_)'",
          "JUMP_IF 3 -> 15", "L4\tCONSTANT 2 (\"a\\\"b\\x0A\")", "RETURN", "<byte 200>", "symbol 0: +(_)"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

} // namespace
} // namespace quirn::wren
