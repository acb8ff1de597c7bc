// One row per (receiver, signature, arguments) -> value or "!" + exact error text.
#include "support/vm_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quirn::wren::test {
namespace {

// Receiver and arguments are source texts that the harness turns into values, and expected is the
// described result. Strings are shown in single quotes, so '100' is a string and 100 a number; a
// leading "!" marks an error, followed by its exact message.
struct Row {
    const char* receiver;
    const char* signature;
    std::vector<std::string> args;
    const char* expected;
};

// The rows of one table share a VM, but each names its receiver as text, so a row that changes a
// list does not affect the next: after add(_) on [1, 2], addCore_(_) on [1, 2] still gives [1, 2,
// 3].
void runRows(const std::vector<Row>& rows) {
    VmHarness h;
    for (const Row& r : rows) {
        std::string argText;
        // Built just for the failure message, to tell apart rows with the same receiver and
        // signature.
        for (const auto& a : r.args) argText += (argText.empty() ? "" : ", ") + a;
        EXPECT_EQ(h.call(r.receiver, r.signature, r.args), r.expected)
            << r.receiver << " " << r.signature << " (" << argText << ")";
    }
}

// The remainder takes the sign of the left operand: -7 % 3 is -1 and 7 % -3 is 1. Division by zero
// is not an error and gives an infinity or nan. Error messages name the argument at fault, so
// clamp has separate texts for its two bounds.
TEST(CorePrimitives, NumArithmeticComparisonAndErrors) {
    // The min and max rows depend on which side is the receiver. With nan on either side the
    // argument comes back, so 1.min(nan) is nan but nan.min(1) is 1; for equal zeros min returns
    // the receiver with its sign. With crossed bounds clamp goes by the lower one: 2.clamp(3, 1)
    // is 3.
    runRows({
        {"7", "%(_)", {"3"}, "1"},
        {"-7", "%(_)", {"3"}, "-1"},
        {"7", "%(_)", {"-3"}, "1"},
        {"5", "%(_)", {"0"}, "nan"},
        {"1", "/(_)", {"0"}, "infinity"},
        {"-1", "/(_)", {"0"}, "-infinity"},
        {"0", "/(_)", {"0"}, "nan"},
        {"1", "+(_)", {"2"}, "3"},
        {"0.1", "+(_)", {"0.2"}, "0.3"},
        {"1", "+(_)", {"'a'"}, "!Right operand must be a number."},
        {"2", "pow(_)", {"'a'"}, "!Power value must be a number."},
        {"2", "pow(_)", {"10"}, "1024"},
        {"nan", "pow(_)", {"0"}, "1"},
        {"1", "<(_)", {"nan"}, "false"},
        {"1", "<=(_)", {"1"}, "true"},
        {"1", "atan(_)", {"'x'"}, "!x value must be a number."},
        {"1", "min(_)", {"'x'"}, "!Other value must be a number."},
        {"1", "min(_)", {"1"}, "1"},
        {"0", "min(_)", {"-0"}, "0"},
        {"-0", "min(_)", {"0"}, "-0"},
        {"1", "min(_)", {"nan"}, "nan"},
        {"nan", "min(_)", {"1"}, "1"},
        {"nan", "max(_)", {"1"}, "1"},
        {"5", "clamp(_,_)", {"1", "3"}, "3"},
        {"0", "clamp(_,_)", {"1", "3"}, "1"},
        {"2", "clamp(_,_)", {"3", "1"}, "3"},
        {"2", "clamp(_,_)", {"1", "'x'"}, "!Max value must be a number."},
        {"2", "clamp(_,_)", {"'x'", "1"}, "!Min value must be a number."},
        {"1", "..(_)", {"3"}, "1..3"},
        {"1", "...(_)", {"3"}, "1...3"},
        {"1", "..(_)", {"'a'"}, "!Right hand side of range must be a number."},
        {"nan", "==(_)", {"nan"}, "false"},
        {"nan", "!=(_)", {"nan"}, "true"},
        {"1", "==(_)", {"'1'"}, "false"},
        {"1", "!=(_)", {"'1'"}, "true"},
        {"0", "==(_)", {"-0"}, "true"},
    });
}

// Operands are cut to whole numbers and wrapped to unsigned 32 bits, so -1 acts as 4294967295 and
// -2.9 becomes -2, then 4294967294. Right shifts bring in zeros, which makes -1 >> 28 equal 15.
// Shift counts wrap at 32, so 1 << 32 is 1 again, and nan counts as 0.
TEST(CorePrimitives, NumBitwise) {
    runRows({
        {"-1", "&(_)", {"255"}, "255"},
        {"0", "~", {}, "4294967295"},
        {"-1", "~", {}, "0"},
        {"1", "<<(_)", {"31"}, "2147483648"},
        {"1", "<<(_)", {"32"}, "1"},
        {"-1", ">>(_)", {"28"}, "15"},
        {"2.9", "|(_)", {"0"}, "2"},
        {"-2.9", "|(_)", {"0"}, "4294967294"},
        {"5", "^(_)", {"3"}, "6"},
        {"1", "|(_)", {"'a'"}, "!Right operand must be a number."},
        {"nan", "|(_)", {"0"}, "0"},
    });
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and the sign of zero survives
// rounding: -0.4 gives -0. Some functions do drop that sign: abs and sign of -0 are both 0.
TEST(CorePrimitives, NumUnaryFunctions) {
    // The row with 0.49999999999999994 rules out rounding by floor(x + 0.5): that sum is rounded
    // to exactly 1 in double precision, which would give 1 instead of 0. The row after it passes
    // through round unchanged and only looks different because number texts keep 14 digits.
    runRows({
        {"0", "-", {}, "-0"},
        {"2.5", "round", {}, "3"},
        {"-2.5", "round", {}, "-3"},
        {"2.4999", "round", {}, "2"},
        {"-0.4", "round", {}, "-0"},
        {"-0", "round", {}, "-0"},
        {"0.49999999999999994", "round", {}, "0"},
        {"9007199254740991", "round", {}, "9.007199254741e+15"},
        {"inf", "round", {}, "infinity"},
        {"-8", "cbrt", {}, "-2"},
        {"-1", "cbrt", {}, "-1"},
        {"-0", "cbrt", {}, "-0"},
        {"27", "cbrt", {}, "3"},
        {"-3.75", "fraction", {}, "-0.75"},
        {"-3", "fraction", {}, "-0"},
        {"inf", "fraction", {}, "0"},
        {"-inf", "fraction", {}, "-0"},
        {"-0", "abs", {}, "0"},
        {"8", "log2", {}, "3"},
        {"-2", "sign", {}, "-1"},
        {"nan", "sign", {}, "0"},
        {"-0", "sign", {}, "0"},
        {"inf", "isInfinity", {}, "true"},
        {"nan", "isNan", {}, "true"},
        {"inf", "isInteger", {}, "false"},
        {"3", "isInteger", {}, "true"},
        {"3.5", "floor", {}, "3"},
        {"-3.5", "ceil", {}, "-3"},
        {"-3.5", "truncate", {}, "-3"},
        {"16", "sqrt", {}, "4"},
        {"100", "toString", {}, "'100'"},
    });
}

// Text that is not a number gives null, while an argument that is not a string is an error. Blanks
// around the number are skipped but not inside it, and hex, "inf" and "nan" are refused. The two
// ends of the range differ: 1e400 is an error, 1e-400 quietly becomes 0.
TEST(CorePrimitives, NumStaticsAndFromString) {
    runRows({
        {"Num", "fromString(_)", {"' 42 '"}, "42"},
        {"Num", "fromString(_)", {"'4 2'"}, "null"},
        {"Num", "fromString(_)", {"''"}, "null"},
        {"Num", "fromString(_)", {"'0x10'"}, "null"},
        {"Num", "fromString(_)", {"'1e400'"}, "!Number literal is too large."},
        {"Num", "fromString(_)", {"'1e-400'"}, "0"},
        {"Num", "fromString(_)", {"42"}, "!Argument must be a string."},
        {"Num", "fromString(_)", {"'+.5'"}, "0.5"},
        {"Num", "fromString(_)", {"'5.'"}, "5"},
        {"Num", "fromString(_)", {"'1e3'"}, "1000"},
        {"Num", "fromString(_)", {"'-0'"}, "-0"},
        {"Num", "fromString(_)", {"'1e'"}, "null"},
        {"Num", "fromString(_)", {"'inf'"}, "null"},
        {"Num", "fromString(_)", {"'nan'"}, "null"},
        {"Num", "fromString(_)", {"'-'"}, "null"},
        {"Num", "fromString(_)", {"'.'"}, "null"},
        {"Num", "fromString(_)", {"'\t7\n'"}, "7"},
        {"Num", "pi", {}, "3.1415926535898"},
        {"Num", "largest", {}, "1.7976931348623e+308"},
        {"Num", "maxSafeInteger", {}, "9.007199254741e+15"},
        {"Num", "infinity", {}, "infinity"},
    });
}

// Texts carry at most 14 significant digits, so distinct numbers can share one: 0.1 + 0.2 is
// slightly above 0.3 and still prints as "0.3". A text therefore can't be relied on to read back
// as the same number.
TEST(CorePrimitives, NumberTexts) {
    struct T {
        double d;
        const char* text;
    };
    // Exponent form starts when the whole part needs more than 14 digits: 99999999999999 has 14
    // and stays plain, 1e14 has 15. On the small side 0.0001 is plain and 1.5e-5 is not. Exponents
    // have at least two digits.
    const T rows[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1.0 / 3, "0.33333333333333"},
        {100, "100"},
        {0.1 + 0.2, "0.3"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {99999999999999, "99999999999999"},
        {1e14, "1e+14"},
        {9007199254740991, "9.007199254741e+15"},
        {1e21, "1e+21"},
        {1.7976931348623157e308, "1.7976931348623e+308"},
        {1e-320, "9.9998886718268e-321"},
        {NAN, "nan"},
        {INFINITY, "infinity"},
        {-INFINITY, "-infinity"},
    };
    for (const T& r : rows) EXPECT_EQ(wrenNumToString(r.d), r.text);
    VmHarness h;
    EXPECT_EQ(wrenValueToString(h.make("1..3")), "1..3");
    EXPECT_EQ(wrenValueToString(h.make("1...3")), "1...3");
    // Range ends are written by the same number rules, and a negative end simply follows the dots.
    EXPECT_EQ(wrenValueToString(h.make("0.5..-2")), "0.5..-2");
}

// Indexes and ranges count bytes, but the results are whole characters. Byte 1 starts the é, so
// [1] returns both of its bytes; byte 2 lies inside it, so [2] returns that lone byte and
// codePointAt_ gives -1. Negative subscripts count from the end: -1 is byte 5, the o.
TEST(CorePrimitives, StringBytesCodePointsAndSubscripts) {
    // s is h, é, l, l, o: five characters in six bytes.
    runRows({
        {"'h\\xC3\\xA9llo'", "byteCount_", {}, "6"},
        {"'h\\xC3\\xA9llo'", "byteAt_(_)", {"1"}, "195"},
        {"'h\\xC3\\xA9llo'", "codePointAt_(_)", {"1"}, "233"},
        {"'h\\xC3\\xA9llo'", "codePointAt_(_)", {"2"}, "-1"},
        {"'h\\xC3\\xA9llo'", "byteAt_(_)", {"6"}, "!Index out of bounds."},
        {"'h\\xC3\\xA9llo'", "[_]", {"1"}, "'\xC3\xA9'"},
        {"'h\\xC3\\xA9llo'", "[_]", {"2"}, "'\xA9'"},
        {"'h\\xC3\\xA9llo'", "[_]", {"-1"}, "'o'"},
        {"'h\\xC3\\xA9llo'", "[_]", {"6"}, "!Subscript out of bounds."},
        {"'h\\xC3\\xA9llo'", "[_]", {"1.5"}, "!Subscript must be an integer."},
        {"'h\\xC3\\xA9llo'", "[_]", {"'a'"}, "!Subscript must be a number or a range."},
        {"'h\\xC3\\xA9llo'", "[_]", {"0..1"}, "'h\xC3\xA9'"},
        {"'h\\xC3\\xA9llo'", "[_]", {"1..-1"}, "'\xC3\xA9llo'"},
        {"'h\\xC3\\xA9llo'", "[_]", {"-1..0"}, "'oll\xC3\xA9h'"},
        {"'h\\xC3\\xA9llo'", "[_]", {"2..2"}, "''"},
        {"'h\\xC3\\xA9llo'", "[_]", {"0...0"}, "''"},
        {"'h\\xC3\\xA9llo'", "[_]", {"0..6"}, "!Range end out of bounds."},
        {"'h\\xC3\\xA9llo'", "indexOf(_)", {"'l'"}, "3"},
        {"'h\\xC3\\xA9llo'", "indexOf(_,_)", {"'l'", "4"}, "4"},
        {"'h\\xC3\\xA9llo'", "indexOf(_)", {"''"}, "0"},
        {"'h\\xC3\\xA9llo'", "indexOf(_,_)", {"''", "2"}, "2"},
        {"'h\\xC3\\xA9llo'", "indexOf(_,_)", {"'l'", "6"}, "!Start out of bounds."},
        {"''", "indexOf(_,_)", {"''", "0"}, "!Start out of bounds."},
        {"'h\\xC3\\xA9llo'", "indexOf(_)", {"'z'"}, "-1"},
        {"'h\\xC3\\xA9llo'", "indexOf(_)", {"3"}, "!Argument must be a string."},
        {"'h\\xC3\\xA9llo'", "iteratorValue(_)", {"1"}, "'\xC3\xA9'"},
        {"'h\\xC3\\xA9llo'", "iteratorValue(_)", {"9"}, "!Iterator out of bounds."},
        {"'abc'", "+(_)", {"'de'"}, "'abcde'"},
        {"'abc'", "+(_)", {"1"}, "!Right operand must be a string."},
        {"'abc'", "==(_)", {"1"}, "false"},
        {"'abc'", "!=(_)", {"1"}, "true"},
        {"'abc'", "==(_)", {"'abc'"}, "true"},
        {"'\\xFF'", "==(_)", {"'\\xFE'"}, "false"},
        {"'\\xFF'", "contains(_)", {"'\\xFE'"}, "true"},
        {"'\\xFF'", "startsWith(_)", {"'\\xFE'"}, "true"},
        {"'abc'", "contains(_)", {"''"}, "true"},
        {"'abc'", "startsWith(_)", {"''"}, "true"},
        {"'abc'", "endsWith(_)", {"''"}, "true"},
        {"'abc'", "endsWith(_)", {"'xabc'"}, "false"},
        {"'abc'", "endsWith(_)", {"'bc'"}, "true"},
        {"'abc'", "startsWith(_)", {"'b'"}, "false"},
        {"'abc'", "contains(_)", {"1"}, "!Argument must be a string."},
        {"'abc'", "toString", {}, "'abc'"},
    });
}

// Half of a surrogate pair, such as 55296, becomes the replacement character, while numbers
// outside 0 to 0x10ffff are errors. Infinity is reported as too large, not as a non-integer. An
// iterator that is negative or past the end just stops the iteration; one of the wrong type or
// with a fraction is an error.
TEST(CorePrimitives, StringStaticsAndIteration) {
    runRows({
        {"String", "fromCodePoint(_)", {"233"}, "'\xC3\xA9'"},
        {"String", "fromCodePoint(_)", {"55296"}, "'\xEF\xBF\xBD'"},
        {"String", "fromCodePoint(_)", {"1114112"}, "!Code point cannot be greater than 0x10ffff."},
        {"String", "fromCodePoint(_)", {"-1"}, "!Code point cannot be negative."},
        {"String", "fromCodePoint(_)", {"1.5"}, "!Code point must be an integer."},
        {"String", "fromCodePoint(_)", {"inf"}, "!Code point cannot be greater than 0x10ffff."},
        {"String", "fromByte(_)", {"255"}, "'\xFF'"},
        {"String", "fromByte(_)", {"256"}, "!Byte cannot be greater than 0xff."},
        {"String", "fromByte(_)", {"-1"}, "!Byte cannot be negative."},
        {"String", "fromByte(_)", {"'a'"}, "!Byte must be a number."},
        {"''", "iterate(_)", {"null"}, "false"},
        {"''", "iterateByte_(_)", {"null"}, "false"},
        {"'a'", "iterate(_)", {"-1"}, "false"},
        {"'a'", "iterate(_)", {"'x'"}, "!Iterator must be a number."},
        {"'a'", "iterate(_)", {"0.5"}, "!Iterator must be an integer."},
        {"'a'", "iterate(_)", {"inf"}, "false"},
    });
    // Iteration by character visits 0, 1, 3, 4, 5; by byte 0 to 5.
    VmHarness h;
    for (const char* sig : {"iterate(_)", "iterateByte_(_)"}) {
        std::string it = "null", visited;
        // The cap stops the test from hanging on an iterator that never returns false. Six bytes
        // need at most seven calls, counting the one that ends the walk, so 10 does not cut a
        // correct run short.
        for (int guard = 0; guard < 10; ++guard) {
            // Each result is passed back as the next argument in text form, starting from null, as
            // a for loop in a script would do with the value.
            it = h.call("'h\\xC3\\xA9llo'", sig, {it});
            if (it == "false") break;
            visited += it + " ";
        }
        EXPECT_EQ(visited, std::string(sig) == "iterate(_)" ? "0 1 3 4 5 " : "0 1 2 3 4 5 ") << sig;
    }
}

// A range may start just past the last element if it selects nothing: on three elements 3..-1 and
// 3...3 give [], while 4..5 is an error. An infinite subscript counts as out of bounds, but nan as
// not an integer.
TEST(CorePrimitives, ListPrimitives) {
    // Return values differ between similar calls: add(_) gives the added element and addCore_(_)
    // the list itself, remove(_) gives the removed element or null if there was none. In the swap
    // errors the 0 or 1 says which argument was wrong, not which position in the list.
    runRows({
        {"[1, 2, 3]", "[_]", {"0..1"}, "[1, 2]"},
        {"[1, 2, 3]", "[_]", {"-1..0"}, "[3, 2, 1]"},
        {"[1, 2, 3]", "[_]", {"0..-1"}, "[1, 2, 3]"},
        {"[1, 2, 3]", "[_]", {"3..-1"}, "[]"},
        {"[1, 2, 3]", "[_]", {"3...3"}, "[]"},
        {"[1, 2, 3]", "[_]", {"1...1"}, "[]"},
        {"[1, 2, 3]", "[_]", {"0...0"}, "[]"},
        {"[1, 2, 3]", "[_]", {"0..3"}, "!Range end out of bounds."},
        {"[1, 2, 3]", "[_]", {"4..5"}, "!Range start out of bounds."},
        {"[1, 2, 3]", "[_]", {"0.5..1"}, "!Range start must be an integer."},
        {"[1, 2, 3]", "[_]", {"0..1.5"}, "!Range end must be an integer."},
        {"[1, 2, 3]", "[_]", {"1.5"}, "!Subscript must be an integer."},
        {"[1, 2, 3]", "[_]", {"'a'"}, "!Subscript must be a number or a range."},
        {"[1, 2, 3]", "[_]", {"3"}, "!Subscript out of bounds."},
        {"[1, 2, 3]", "[_]", {"-1"}, "3"},
        {"[1, 2, 3]", "[_]", {"-4"}, "!Subscript out of bounds."},
        {"[1, 2, 3]", "[_]", {"inf"}, "!Subscript out of bounds."},
        {"[1, 2, 3]", "[_]", {"-inf"}, "!Subscript out of bounds."},
        {"[1, 2, 3]", "[_]", {"nan"}, "!Subscript must be an integer."},
        {"[]", "[_]", {"0..-1"}, "[]"},
        {"[]", "[_]", {"0...0"}, "[]"},
        {"[1, 2, 3]", "[_]=(_)", {"1", "9"}, "9"},
        {"[1, 2, 3]", "[_]=(_)", {"0..1", "9"}, "!Subscript must be a number."},
        {"[1, 2, 3]", "insert(_,_)", {"4", "9"}, "!Index out of bounds."},
        {"[1, 2, 3]", "removeAt(_)", {"-1"}, "3"},
        {"[1, 2, 3]", "swap(_,_)", {"0", "3"}, "!Index 1 out of bounds."},
        {"[1, 2, 3]", "swap(_,_)", {"5", "0"}, "!Index 0 out of bounds."},
        {"[1, 2, 1]", "remove(_)", {"1"}, "1"},
        {"[1, 2]", "remove(_)", {"7"}, "null"},
        {"[0]", "indexOf(_)", {"-0"}, "0"},
        {"[5]", "indexOf(_)", {"6"}, "-1"},
        {"[1, 2]", "add(_)", {"3"}, "3"},
        {"[1, 2]", "addCore_(_)", {"3"}, "[1, 2, 3]"},
        {"[1, 2]", "clear()", {}, "null"},
        {"[1, 2]", "count", {}, "2"},
        {"List", "filled(_,_)", {"-1", "0"}, "!Size cannot be negative."},
        {"List", "filled(_,_)", {"1.5", "0"}, "!Size must be an integer."},
        {"List", "filled(_,_)", {"0", "7"}, "[]"},
        {"List", "filled(_,_)", {"2", "'x'"}, "['x', 'x']"},
        {"List", "new()", {}, "[]"},
        {"[7, 8]", "iterate(_)", {"null"}, "0"},
        {"[7, 8]", "iterate(_)", {"0"}, "1"},
        {"[7, 8]", "iterate(_)", {"1"}, "false"},
        {"[]", "iterate(_)", {"null"}, "false"},
        {"[7, 8]", "iterate(_)", {"-1"}, "false"},
        {"[7, 8]", "iteratorValue(_)", {"1"}, "8"},
        {"[7, 8]", "iteratorValue(_)", {"2"}, "!Iterator out of bounds."},
    });
}

// The tables above see only what a call returns; here the list itself is read afterwards.
// Inserting at -1 puts the element after the last one, whereas setting at -1 replaces the last
// one.
TEST(CorePrimitives, ListMutationsLeaveTheRightElements) {
    VmHarness h;
    struct M {
        const char* sig;
        std::vector<std::string> args;
        const char* after;
    };
    const M rows[] = {
        {"insert(_,_)", {"-1", "9"}, "[1, 2, 3, 9]"},
        {"insert(_,_)", {"0", "9"}, "[9, 1, 2, 3]"},
        {"swap(_,_)", {"0", "2"}, "[3, 2, 1]"},
        {"removeAt(_)", {"0"}, "[2, 3]"},
        {"remove(_)", {"2"}, "[1, 3]"},
        {"[_]=(_)", {"-1", "0"}, "[1, 2, 0]"},
        {"swap(_,_)", {"0", "3"}, "[1, 2, 3]"}, // a failed primitive changes nothing
    };
    for (const M& r : rows) {
        Value list = h.make("[1, 2, 3]");
        // The list is otherwise held just by a C++ local, so the pin keeps it alive while the
        // arguments and the call allocate.
        PinnedValue pin(*h.vm, list);
        std::vector<Value> args;
        for (const auto& a : r.args) args.push_back(h.make(a));
        // The result is dropped on purpose of the last row: its swap fails, and the list must then
        // still read as it did before the call.
        callMethod(*h.vm, list, r.sig, args);
        EXPECT_EQ(h.describe(list), r.after) << r.sig;
    }
}

// Keys are compared by value: 0 and -0 are one key, and 1..2 finds an equal range but not 1...2.
// Null is a proper key, so a null result from remove(_) or a lookup does not prove anything about
// it; containsKey(_) does. Lists and maps are refused as keys, classes are accepted.
TEST(CorePrimitives, MapPrimitives) {
    // An empty map ends iteration before it looks at the iterator, so 'x' gives false there, while
    // a map with entries checks it and rejects 1.5.
    runRows({
        {"{0: 'zero'}", "[_]", {"-0"}, "'zero'"},
        {"{1..2: 'r'}", "[_]", {"1..2"}, "'r'"},
        {"{1..2: 'r'}", "[_]", {"1...2"}, "null"},
        {"{null: 5}", "[_]", {"null"}, "5"},
        {"{null: 5}", "containsKey(_)", {"null"}, "true"},
        {"{null: 5}", "keyIteratorValue_(_)", {"0"}, "null"},
        {"{null: 5}", "count", {}, "1"},
        {"{}", "[_]", {"[1]"}, "!Key must be a value type."},
        {"{}", "[_]=(_)", {"[1]", "2"}, "!Key must be a value type."},
        {"{}", "containsKey(_)", {"{}"}, "!Key must be a value type."},
        {"{}", "[_]=(_)", {"Num", "2"}, "2"},
        {"{'a': 1}", "remove(_)", {"'a'"}, "1"},
        {"{'a': 1}", "remove(_)", {"'b'"}, "null"},
        {"{'a': 1, 'b': 2}", "iterate(_)", {"null"}, "0"},
        {"{'a': 1, 'b': 2}", "iterate(_)", {"0"}, "1"},
        {"{'a': 1, 'b': 2}", "iterate(_)", {"1"}, "false"},
        {"{'a': 1, 'b': 2}", "iterate(_)", {"1.5"}, "!Iterator must be an integer."},
        {"{'a': 1, 'b': 2}", "keyIteratorValue_(_)", {"2"}, "!Iterator out of bounds."},
        {"{'a': 1, 'b': 2}", "valueIteratorValue_(_)", {"1"}, "2"},
        {"{}", "iterate(_)", {"'x'"}, "false"},
        {"{'a': 1}", "addCore_(_,_)", {"'b'", "2"}, "{'a': 1, 'b': 2}"},
        {"{'a': 1}", "clear()", {}, "null"},
        {"Map", "new()", {}, "{}"},
    });
}

// Setting a present key changes the value in place, but removing it and setting it again moves it
// to the end. The bulk part repeats this with enough keys for the storage to grow and for many
// removals to pile up.
TEST(CorePrimitives, MapKeepsInsertionOrderAcrossSetsAndRemovals) {
    VmHarness h;
    Value m = h.make("{}");
    PinnedValue pin(*h.vm, m);
    auto set = [&](const char* k, const char* v) {
        Value args[] = {h.make(k), h.make(v)};
        callMethod(*h.vm, m, "[_]=(_)", args);
    };
    auto removeKey = [&](const char* k) {
        Value args[] = {h.make(k)};
        callMethod(*h.vm, m, "remove(_)", args);
    };
    set("'a'", "1");
    set("'b'", "2");
    set("'c'", "3");
    set("'a'", "4"); // keeps its place
    EXPECT_EQ(h.describe(m), "{'a': 4, 'b': 2, 'c': 3}");
    removeKey("'a'");
    EXPECT_EQ(h.describe(m), "{'b': 2, 'c': 3}");
    set("'a'", "5"); // removed and set again: goes last
    EXPECT_EQ(h.describe(m), "{'b': 2, 'c': 3, 'a': 5}");
    // Many keys of all kinds, then remove every other one.
    for (int i = 0; i < 2000; ++i) set(std::to_string(i).c_str(), "0");
    // Removes the 1000 even numbers and leaves b, c, a and the 1000 odd ones.
    for (int i = 0; i < 2000; i += 2) removeKey(std::to_string(i).c_str());
    auto* map = static_cast<ObjMap*>(m.asObj());
    EXPECT_EQ(map->count, 3u + 1000u);
    EXPECT_EQ(h.describe(map->at(3).key), "1");
    // at() counts the remaining entries in order: b, c and a take 0 to 2, key 1 is at 3, and the
    // last odd key, 1999, is at 3 + 999 = 1002.
    EXPECT_EQ(h.describe(map->at(1002).key), "1999");
    EXPECT_EQ(map->find(h.make("1000")), nullptr);
    // Lookup must still find keys that sat between removed ones; 1000 was removed just before this
    // one.
    ASSERT_NE(map->find(h.make("1001")), nullptr);
}

// min and max of a range order its ends, so 3..1 has min 1, and they tell the zeros apart: 0..-0
// has min -0 and max 0. iteratorValue(_) returns its argument unchecked, even a string; iterate(_)
// is the one that checks the type.
TEST(CorePrimitives, RangePrimitives) {
    runRows({
        {"3..1", "min", {}, "1"},
        {"3..1", "max", {}, "3"},
        {"0..-0", "min", {}, "-0"},
        {"0..-0", "max", {}, "0"},
        {"nan..1", "min", {}, "nan"},
        {"1..3", "from", {}, "1"},
        {"1..3", "to", {}, "3"},
        {"1...3", "isInclusive", {}, "false"},
        {"1...3", "toString", {}, "'1...3'"},
        {"1..3", "iterate(_)", {"'a'"}, "!Iterator must be a number."},
        {"1..3", "iteratorValue(_)", {"'a'"}, "'a'"},
    });
    VmHarness h;
    struct It {
        const char* range;
        const char* visits;
    };
    // Ranges walk from the first end towards the second in steps of one, downwards when the first
    // is larger. Three dots leave out the second end, so 1...1 visits nothing. With 0.5..2 the
    // walk stops after 1.5, because 2.5 would be past the end.
    const It rows[] = {{"1..3", "1 2 3 "}, {"1...3", "1 2 "}, {"3..1", "3 2 1 "},    {"3...1", "3 2 "},
                       {"1..1", "1 "},     {"1...1", ""},     {"0.5..2", "0.5 1.5 "}};
    for (const It& r : rows) {
        std::string it = "null", visited;
        for (int guard = 0; guard < 10; ++guard) {
            it = h.call(r.range, "iterate(_)", {it});
            if (it == "false") break;
            visited += it + " ";
        }
        EXPECT_EQ(visited, r.visits) << r.range;
    }
}

// Class relations first: the metaclass of Object inherits from Class, which is why Num, itself a
// class, passes is(Class). Only null and false are false in a condition here, so ! of 0 and of an
// empty string gives false.
TEST(CorePrimitives, ObjectClassBoolNullFnFiberSystem) {
    // Ranges and strings are equal by content, lists by identity, so [1] == [1] is false. A
    // function called with too few arguments fails, while extra ones are ignored. Aborting with
    // null does not abort at all but returns the receiver, and Fiber offers no new(_) or yield()
    // in this VM.
    runRows({
        {"null", "type", {}, "Null"},
        {"true", "type", {}, "Bool"},
        {"1", "type", {}, "Num"},
        {"'s'", "type", {}, "String"},
        {"Object", "type", {}, "Object metaclass"},
        {"Class", "type", {}, "Class"},
        {"Object", "supertype", {}, "null"},
        {"Class", "supertype", {}, "Object"},
        {"Object metaclass", "supertype", {}, "Class"},
        {"Object metaclass", "name", {}, "'Object metaclass'"},
        {"Num", "toString", {}, "'Num'"},
        {"Num", "attributes", {}, "null"},
        {"1", "is(_)", {"Num"}, "true"},
        {"1", "is(_)", {"Object"}, "true"},
        {"1", "is(_)", {"String"}, "false"},
        {"1", "is(_)", {"1"}, "!Right operand must be a class."},
        {"[1]", "is(_)", {"Sequence"}, "true"},
        {"Num", "is(_)", {"Class"}, "true"},
        {"Object", "same(_,_)", {"'ab'", "'ab'"}, "true"},
        {"Object", "same(_,_)", {"[]", "[]"}, "false"},
        {"Object", "same(_,_)", {"0", "-0"}, "true"},
        {"null", "!", {}, "true"},
        {"false", "!", {}, "true"},
        {"true", "!", {}, "false"},
        {"0", "!", {}, "false"},
        {"''", "!", {}, "false"},
        {"null", "toString", {}, "'null'"},
        {"true", "toString", {}, "'true'"},
        {"[1]", "==(_)", {"[1]"}, "false"},
        {"1..2", "==(_)", {"1..2"}, "true"},
        {"1..2", "==(_)", {"1...2"}, "false"},
        {"null", "==(_)", {"null"}, "true"},
        {"null", "==(_)", {"false"}, "false"},
        {"[1]", "toString", {}, "'<object>'"},
        {"Fn", "new(_)", {"1"}, "!Argument must be a function."},
        {"fn2", "arity", {}, "2"},
        {"fn2", "toString", {}, "'<fn>'"},
        {"fn2", "call(_)", {"1"}, "!Function expects more arguments."},
        {"fn2", "call(_,_,_)", {"1", "2", "3"}, "null"},
        {"fn0", "call()", {}, "null"},
        {"Fiber", "abort(_)", {"'boom'"}, "!boom"},
        {"Fiber", "abort(_)", {"1.5"}, "!error object: 1.5"},
        {"Fiber", "abort(_)", {"null"}, "Fiber"},
        {"Fiber", "new(_)", {"fn0"}, "!Fiber metaclass does not implement 'new(_)'."},
        {"Fiber", "yield()", {}, "!Fiber metaclass does not implement 'yield()'."},
        {"System", "gc()", {}, "null"},
        {"System", "writeString_(_)", {"1.5"}, "1.5"},
    });
}

// writeString_ stops at the first zero byte, so "ab" is all that is written of the first text.
// Values that are not strings are written as their text, and print adds the newline that
// writeString_ leaves out.
TEST(CorePrimitives, WriteStringAndClock) {
    VmHarness h;
    h.call("System", "writeString_(_)", {"'ab\\x00cd'"});
    h.call("System", "writeString_(_)", {"1.5"});
    h.call("System", "writeString_(_)", {"null"});
    h.call("System", "print(_)", {"'hi'"});
    EXPECT_EQ(h.output, std::string("ab1.5nullhi\n"));
    const double a = std::stod(h.call("System", "clock", {}));
    EXPECT_GT(a, 1.7e9); // seconds since 1970, some time after 2023
}

// Strings made through either factory are equal when their bytes are. Text that is not valid UTF-8
// keeps its bytes and is only replaced when read through text().
TEST(CoreBootstrap, EqualityAndStringTextRules) {
    VmHarness h;
    Value e1 = Value::object(h.vm->newStringFromText("\xC3\xA9"));
    Value e2 = h.vm->stringValue("\xC3\xA9");
    EXPECT_TRUE(wrenValuesEqual(e1, e2));
    Value ff = h.vm->stringValue("\xFF");
    EXPECT_EQ(static_cast<ObjString*>(ff.asObj())->text(), "\xEF\xBF\xBD");
    // Both read as the same replacement character through text(), but their bytes differ, FF
    // against EF BF BD, and equality goes by bytes.
    EXPECT_FALSE(wrenValuesEqual(ff, h.vm->stringValue("\xEF\xBF\xBD")));
    Value list = h.make("[1]");
    EXPECT_TRUE(wrenValuesEqual(list, list));
    // This differs from the script operator, where nan == nan is false.
    EXPECT_TRUE(wrenValuesEqual(Value::number(NAN), Value::number(NAN))); // identical bits
}

// Returns the exception's message, or "ok" if the core was accepted, so that success and failure
// are checked by the same comparison. The core is initialised here from the given bytes, so a
// fault in them surfaces inside the try block.
std::string initError(const std::vector<uint8_t>& core) {
    VmHarness h(false);
    try {
        initializeCore(*h.vm, core);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

// Builds a minimal core bundle whose body declares the given classes without methods. The first
// three variables are the bootstrap classes and must stay in front, since the body refers to
// Object by index 0.
std::vector<uint8_t> coreDeclaring(const std::vector<std::string>& classes, bool failing = false) {
    BundleBuilder b;
    b.isCore = true;
    std::vector<std::string> vars = {"Object", "Class", "Object metaclass"};
    FnBuilder body = b.fn("core");
    for (const auto& c : classes) {
        vars.push_back(c);
        // The name has just been added to vars, so its index is size - 1: the first class given
        // lands at 3, behind the bootstrap three. Name and superclass are pushed before CLASS
        // takes them, and the stored class is popped afterwards to keep the stack level.
        body.string(c).loadModuleVar(0).op(Op::CLASS, 0).storeModuleVar(static_cast<int>(vars.size() - 1));
        body.op(Op::POP);
    }
    // Calls a method that Object does not have, which makes the body fail at run time, after the
    // classes have been declared.
    if (failing) body.loadModuleVar(0).call(0, "nothing");
    body.end();
    b.addModule("core", vars, body);
    return b.build();
}

// Each bundle gets one step further than the last: a class missing, then ClassAttributes missing,
// then a full set that loads, and the same full set with a body that fails.
TEST(CoreBootstrap, MissingClassesAndFailuresGiveStateErrors) {
    const std::vector<std::string> all = {"Bool",   "Fiber", "Fn",  "Null",  "Num",
                                          "String", "List",  "Map", "Range", "System"};
    // Nine of the ten required classes are absent here, and the message names just the first of
    // them, Bool.
    EXPECT_EQ(initError(coreDeclaring({"Fiber"})), "core is missing Bool");
    EXPECT_EQ(initError(coreDeclaring(all)), "core is missing ClassAttributes");
    auto withAttributes = all;
    withAttributes.push_back("ClassAttributes");
    EXPECT_EQ(initError(coreDeclaring(withAttributes)), "ok");
    EXPECT_EQ(initError(coreDeclaring(withAttributes, true)), "core bundle failed to load");
    // A core bundle compiled for another bootstrap.
    BundleBuilder b;
    b.isCore = true;
    // The VM has 3 bootstrap variables, so a bundle that states 4 must be refused with both counts
    // in the message. Its body is empty, so the refusal can't come from running it.
    b.coreVariableCount = 4;
    FnBuilder body = b.fn();
    body.end();
    b.addModule("core", {}, body);
    EXPECT_EQ(initError(b.build()), "WbcLoadException: a core bundle expects exactly 4 bootstrap variables (Object, "
                                    "Class, Object metaclass), this VM has 3");
}

} // namespace
} // namespace quirn::wren::test
