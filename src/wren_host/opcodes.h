// The one opcode table of the Wren 0.4.0 instruction set that this VM runs.
//
// Everything that reads or writes bytecode (the interpreter, the loader's symbol patching, the
// disassembler, the test-side bytecode builder and the wrenc compiler) expands QUIRN_WREN_OPCODES,
// so the numbering, the operand layouts and the stack effects cannot drift apart.
//
// Operands: Byte is one unsigned byte; Short is a 16-bit unsigned value stored high byte first;
// ShortShort is two such values (SUPER_n: symbol, then the constant that holds the superclass);
// Closure is a Short constant index followed by two bytes (is-local, index) per upvalue of the
// function constant, so its length depends on that function.
#pragma once

#include <cstdint>

// X(name, operand layout, stack effect)
#define QUIRN_WREN_OPCODES(X)                                                                                          \
    X(CONSTANT, Short, 1)                                                                                              \
    X(NULL_, None, 1)                                                                                                  \
    X(FALSE_, None, 1)                                                                                                 \
    X(TRUE_, None, 1)                                                                                                  \
    X(LOAD_LOCAL_0, None, 1)                                                                                           \
    X(LOAD_LOCAL_1, None, 1)                                                                                           \
    X(LOAD_LOCAL_2, None, 1)                                                                                           \
    X(LOAD_LOCAL_3, None, 1)                                                                                           \
    X(LOAD_LOCAL_4, None, 1)                                                                                           \
    X(LOAD_LOCAL_5, None, 1)                                                                                           \
    X(LOAD_LOCAL_6, None, 1)                                                                                           \
    X(LOAD_LOCAL_7, None, 1)                                                                                           \
    X(LOAD_LOCAL_8, None, 1)                                                                                           \
    X(LOAD_LOCAL, Byte, 1)                                                                                             \
    X(STORE_LOCAL, Byte, 0)                                                                                            \
    X(LOAD_UPVALUE, Byte, 1)                                                                                           \
    X(STORE_UPVALUE, Byte, 0)                                                                                          \
    X(LOAD_MODULE_VAR, Short, 1)                                                                                       \
    X(STORE_MODULE_VAR, Short, 0)                                                                                      \
    X(LOAD_FIELD_THIS, Byte, 1)                                                                                        \
    X(STORE_FIELD_THIS, Byte, 0)                                                                                       \
    X(LOAD_FIELD, Byte, 0)                                                                                             \
    X(STORE_FIELD, Byte, -1)                                                                                           \
    X(POP, None, -1)                                                                                                   \
    X(CALL_0, Short, 0)                                                                                                \
    X(CALL_1, Short, -1)                                                                                               \
    X(CALL_2, Short, -2)                                                                                               \
    X(CALL_3, Short, -3)                                                                                               \
    X(CALL_4, Short, -4)                                                                                               \
    X(CALL_5, Short, -5)                                                                                               \
    X(CALL_6, Short, -6)                                                                                               \
    X(CALL_7, Short, -7)                                                                                               \
    X(CALL_8, Short, -8)                                                                                               \
    X(CALL_9, Short, -9)                                                                                               \
    X(CALL_10, Short, -10)                                                                                             \
    X(CALL_11, Short, -11)                                                                                             \
    X(CALL_12, Short, -12)                                                                                             \
    X(CALL_13, Short, -13)                                                                                             \
    X(CALL_14, Short, -14)                                                                                             \
    X(CALL_15, Short, -15)                                                                                             \
    X(CALL_16, Short, -16)                                                                                             \
    X(SUPER_0, ShortShort, 0)                                                                                          \
    X(SUPER_1, ShortShort, -1)                                                                                         \
    X(SUPER_2, ShortShort, -2)                                                                                         \
    X(SUPER_3, ShortShort, -3)                                                                                         \
    X(SUPER_4, ShortShort, -4)                                                                                         \
    X(SUPER_5, ShortShort, -5)                                                                                         \
    X(SUPER_6, ShortShort, -6)                                                                                         \
    X(SUPER_7, ShortShort, -7)                                                                                         \
    X(SUPER_8, ShortShort, -8)                                                                                         \
    X(SUPER_9, ShortShort, -9)                                                                                         \
    X(SUPER_10, ShortShort, -10)                                                                                       \
    X(SUPER_11, ShortShort, -11)                                                                                       \
    X(SUPER_12, ShortShort, -12)                                                                                       \
    X(SUPER_13, ShortShort, -13)                                                                                       \
    X(SUPER_14, ShortShort, -14)                                                                                       \
    X(SUPER_15, ShortShort, -15)                                                                                       \
    X(SUPER_16, ShortShort, -16)                                                                                       \
    X(JUMP, Short, 0)                                                                                                  \
    X(LOOP, Short, 0)                                                                                                  \
    X(JUMP_IF, Short, -1)                                                                                              \
    X(AND, Short, -1)                                                                                                  \
    X(OR, Short, -1)                                                                                                   \
    X(CLOSE_UPVALUE, None, -1)                                                                                         \
    X(RETURN, None, 0)                                                                                                 \
    X(CLOSURE, Closure, 1)                                                                                             \
    X(CONSTRUCT, None, 0)                                                                                              \
    X(FOREIGN_CONSTRUCT, None, 0)                                                                                      \
    X(CLASS, Byte, -1)                                                                                                 \
    X(END_CLASS, None, -2)                                                                                             \
    X(FOREIGN_CLASS, None, -1)                                                                                         \
    X(METHOD_INSTANCE, Short, -2)                                                                                      \
    X(METHOD_STATIC, Short, -2)                                                                                        \
    X(END_MODULE, None, 1)                                                                                             \
    X(IMPORT_MODULE, Short, 1)                                                                                         \
    X(IMPORT_VARIABLE, Short, 1)                                                                                       \
    X(END, None, 0)

namespace quirn::wren {

// NULL, FALSE and TRUE carry a trailing underscore only to stay clear of the C macros and keywords.
enum class Op : uint8_t {
// Expands each table row to its name alone, so a row's position becomes its opcode byte, counted
// from 0: CONSTANT is 0, POP is 23 and END is 76. Inserting a row renumbers every one after it,
// and bytecode written under the old numbering would then decode as different instructions.
#define QUIRN_WREN_OP_ENUM(name, layout, effect) name,
    QUIRN_WREN_OPCODES(QUIRN_WREN_OP_ENUM)
#undef QUIRN_WREN_OP_ENUM
};

// The enumerators must be spelled as in the table's second column, because kOperandLayout pastes
// that column after the enum's name. A new layout also needs its case in staticLength, which
// otherwise gives 0 for the opcodes using it.
enum class OperandLayout : uint8_t { None, Byte, Short, ShortShort, Closure };

// Each row adds one +1 after the leading 0, so the count is a constant expression that follows the
// table. As the opcodes run from 0 without gaps, op < kOpCount is the whole test that a byte is an
// opcode.
inline constexpr int kOpCount = 0
#define QUIRN_WREN_OP_COUNT(name, layout, effect) +1
    QUIRN_WREN_OPCODES(QUIRN_WREN_OP_COUNT)
#undef QUIRN_WREN_OP_COUNT
    ;
// Catches a row added or dropped by mistake. Two rows that trade places leave the total at 77; the
// position checks at the end of the header cover that for the opcodes they name.
static_assert(kOpCount == 77, "Wren 0.4.0 has 77 opcodes");

// Indexed by opcode byte. The rows come from the same table that numbers Op, so entry 24 describes
// CALL_0 (Short) and entry 41 SUPER_0 (ShortShort).
inline constexpr OperandLayout kOperandLayout[kOpCount] = {
#define QUIRN_WREN_OP_LAYOUT(name, layout, effect) OperandLayout::layout,
    QUIRN_WREN_OPCODES(QUIRN_WREN_OP_LAYOUT)
#undef QUIRN_WREN_OP_LAYOUT
};

// Net change in stack height, counted in values. CALL_2 takes a receiver and two arguments and
// leaves one result, so 1 - 3 gives -2; LOAD_FIELD swaps the receiver for the field's value and
// gives 0. For AND and OR, -1 describes the path that falls through; when they jump, the tested
// value stays on the stack as the result.
inline constexpr int kStackEffect[kOpCount] = {
#define QUIRN_WREN_OP_EFFECT(name, layout, effect) effect,
    QUIRN_WREN_OPCODES(QUIRN_WREN_OP_EFFECT)
#undef QUIRN_WREN_OP_EFFECT
};

// Printable mnemonics ("NULL", not "NULL_").
inline constexpr const char* kOpName[kOpCount] = {
#define QUIRN_WREN_OP_NAME(name, layout, effect) #name,
    QUIRN_WREN_OPCODES(QUIRN_WREN_OP_NAME)
#undef QUIRN_WREN_OP_NAME
};

// Takes a raw byte rather than an Op, so callers can pass whatever they read from code. The result
// points to a string literal with static storage and needs no freeing.
inline constexpr const char* opName(uint8_t op) {
    // Must come before the table lookup: kOpName has 77 entries, and a byte such as 200 would read
    // past its end.
    if (op >= kOpCount) return "?";
    // kOpName holds the enumerators spelled exactly as in the table, so entry 1 is "NULL_". These
    // three cases return the mnemonic without the underscore; another opcode named that way needs
    // a case here too, or it prints with the underscore.
    switch (static_cast<Op>(op)) {
    case Op::NULL_:
        return "NULL";
    case Op::FALSE_:
        return "FALSE";
    case Op::TRUE_:
        return "TRUE";
    default:
        return kOpName[op];
    }
}

// Length of an instruction whose length does not depend on its function: 0 for CLOSURE (the
// caller adds 2 per upvalue of its function constant to 3) and for bytes that are no opcode.
inline constexpr int staticLength(uint8_t op) {
    // 0 is not a usable step: a loop that walks code by adding the length would stay on the same
    // byte, so callers must handle it separately.
    if (op >= kOpCount) return 0;
    switch (kOperandLayout[op]) {
    case OperandLayout::None:
        return 1;
    case OperandLayout::Byte:
        return 2;
    case OperandLayout::Short:
        return 3;
    // One opcode byte, two for the symbol and two for the constant: after a SUPER_1 at offset 10
    // the next instruction starts at offset 15.
    case OperandLayout::ShortShort:
        return 5;
    // The upvalue count belongs to the function constant, which a lone opcode byte cannot reach.
    // With three upvalues the full length is 3 + 2 * 3 = 9 bytes, and skipping only 3 would read
    // the (is-local, index) pairs as opcodes.
    case OperandLayout::Closure:
        return 0;
    }
    return 0;
}

// Opcodes whose first Short operand is a method symbol (rewritten by the loader).
inline constexpr bool hasSymbolOperand(uint8_t op) {
    // CALL_0 to SUPER_16 are the unbroken run 24 to 57, so one range test covers both families; a
    // row placed among them would count as having a symbol too. For SUPER_n the second Short is a
    // constant index and must not be patched as a symbol. Bytes from 77 up give false without a
    // bounds check.
    return (op >= static_cast<uint8_t>(Op::CALL_0) && op <= static_cast<uint8_t>(Op::SUPER_16)) ||
           op == static_cast<uint8_t>(Op::METHOD_INSTANCE) || op == static_cast<uint8_t>(Op::METHOD_STATIC);
}

// argCount leaves out the receiver and must be 0 to 16, which is not checked here. callOp(2) is 24
// + 2 = 26, CALL_2; 17 would land on 41, which is SUPER_0.
inline constexpr uint8_t callOp(int argCount) {
    return static_cast<uint8_t>(static_cast<int>(Op::CALL_0) + argCount);
}
// Same arithmetic and range as callOp, counted from 41: superOp(16) is 57, SUPER_16, and one more
// would be JUMP. The instruction carries a second Short after the symbol, so it is two bytes
// longer than the matching call.
inline constexpr uint8_t superOp(int argCount) {
    return static_cast<uint8_t>(static_cast<int>(Op::SUPER_0) + argCount);
}

// The distance of 17 is one opcode per argument count from 0 to 16. The additions in callOp and
// the range test in hasSymbolOperand both depend on it.
static_assert(static_cast<int>(Op::CALL_0) == 24 && static_cast<int>(Op::SUPER_0) == 41);
// JUMP at 58 ends the SUPER run at 57, which fixes the size of the second family as the line above
// fixes the first.
static_assert(static_cast<int>(Op::JUMP) == 58 && static_cast<int>(Op::RETURN) == 64);
static_assert(static_cast<int>(Op::CLOSURE) == 65 && static_cast<int>(Op::METHOD_INSTANCE) == 71);
// The last row, equal to kOpCount - 1. A row appended after END would pass this line and fail the
// count check instead.
static_assert(static_cast<int>(Op::END) == 76);

} // namespace quirn::wren
