// String primitives. Indexes, counts and iterators are byte positions; a numeric subscript
// gives the character that starts at that byte. Only contains/startsWith/endsWith compare
// decoded texts; everything else works on the bytes and never decodes the whole string.
#include "wren_host/core_internal.h"
#include "wren_host/utf8.h"

#include <cstring>

namespace quirn::wren::core {

namespace {

bool isContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

struct Decoded {
    int64_t codePoint; // -1 when invalid
    size_t length;
};

Decoded decodeCodePoint(const ObjString* s, size_t pos) {
    const auto* b = reinterpret_cast<const uint8_t*>(s->chars());
    const size_t remaining = s->length - pos;
    const uint8_t lead = b[pos];
    if (lead <= 0x7F) return {lead, 1};
    uint32_t value;
    size_t extra;
    if ((lead & 0xE0) == 0xC0) {
        value = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        value = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        value = lead & 0x07;
        extra = 3;
    } else {
        return {-1, 1};
    }
    if (remaining - 1 < extra) return {-1, 1};
    for (size_t i = 1; i <= extra; ++i) {
        if (!isContinuation(b[pos + i])) return {-1, 1};
        value = value * 64 + (b[pos + i] & 0x3F);
    }
    return {value, extra + 1};
}

// A code point beyond U+10FFFF has no text; it reads as an invalid sequence.
bool hasText(const Decoded& d) {
    return d.codePoint >= 0 && d.codePoint <= 0x10FFFF;
}

Value codePointAt(Vm& vm, ObjString* s, size_t pos) {
    const Decoded d = decodeCodePoint(s, pos);
    if (!hasText(d)) return vm.stringValue(std::string_view(s->chars() + pos, 1));
    std::string out;
    appendCodePoint(out, static_cast<uint32_t>(d.codePoint));
    return vm.stringValue(out);
}

Value stringFromRange(Vm& vm, ObjString* s, const Slice& slice) {
    std::string out;
    for (int64_t i = 0; i < slice.count; ++i) {
        const auto pos = static_cast<size_t>(slice.start + i * slice.step);
        const Decoded d = decodeCodePoint(s, pos);
        if (hasText(d)) appendCodePoint(out, static_cast<uint32_t>(d.codePoint));
    }
    return vm.stringValue(out);
}

int64_t indexOfBytes(const ObjString* hay, const ObjString* needle, size_t start) {
    if (needle->length == 0) return static_cast<int64_t>(start);
    if (needle->length > hay->length) return -1;
    for (size_t p = start; p + needle->length <= hay->length; ++p) {
        if (std::memcmp(hay->chars() + p, needle->chars(), needle->length) == 0) return static_cast<int64_t>(p);
    }
    return -1;
}

ObjString* self(Value* args) {
    return asString(args[0]);
}

bool fromCodePoint(Vm& vm, Value* args) {
    if (!validateInt(vm, args[1], "Code point")) return false;
    const double cp = args[1].asNum();
    if (cp < 0) return vm.runtimeError("Code point cannot be negative.");
    if (cp > 0x10FFFF) return vm.runtimeError("Code point cannot be greater than 0x10ffff.");
    std::string out;
    appendCodePoint(out, static_cast<uint32_t>(cp));
    return ret(args, vm.stringValue(out));
}

bool fromByte(Vm& vm, Value* args) {
    if (!validateInt(vm, args[1], "Byte")) return false;
    const double b = args[1].asNum();
    if (b < 0) return vm.runtimeError("Byte cannot be negative.");
    if (b > 255) return vm.runtimeError("Byte cannot be greater than 0xff.");
    const char c = static_cast<char>(static_cast<uint8_t>(b));
    return ret(args, vm.stringValue(std::string_view(&c, 1)));
}

bool plus(Vm& vm, Value* args) {
    if (!validateString(vm, args[1], "Right operand")) return false;
    const ObjString* a = self(args);
    const ObjString* b = asString(args[1]);
    // Lengths are 32-bit; a gigabyte is far past any text a board or a lab shows.
    if (size_t{a->length} + b->length > (size_t{1} << 30)) return vm.runtimeError("String is too long.");
    return ret(args, Value::object(vm.newStringConcat(a->bytes(), b->bytes())));
}

bool eq(Vm&, Value* args) {
    return retBool(args, isString(args[1]) && self(args)->equals(asString(args[1])));
}
bool ne(Vm&, Value* args) {
    return retBool(args, !(isString(args[1]) && self(args)->equals(asString(args[1]))));
}
bool toString(Vm&, Value*) {
    return true;
}
bool byteCount(Vm&, Value* args) {
    return retNum(args, self(args)->length);
}

bool byteAt(Vm& vm, Value* args) {
    const int64_t i = validateIndex(vm, args[1], self(args)->length, "Index");
    if (i < 0) return false;
    return retNum(args, static_cast<uint8_t>(self(args)->chars()[i]));
}

bool codePointAtRaw(Vm& vm, Value* args) {
    ObjString* s = self(args);
    const int64_t i = validateIndex(vm, args[1], s->length, "Index");
    if (i < 0) return false;
    const Decoded d = decodeCodePoint(s, static_cast<size_t>(i));
    return retNum(args, static_cast<double>(d.codePoint));
}

bool contains(Vm& vm, Value* args) {
    if (!validateString(vm, args[1], "Argument")) return false;
    return retBool(args, self(args)->text().find(asString(args[1])->text()) != std::string::npos);
}

bool startsWith(Vm& vm, Value* args) {
    if (!validateString(vm, args[1], "Argument")) return false;
    const std::string& t = self(args)->text();
    const std::string& p = asString(args[1])->text();
    return retBool(args, t.compare(0, p.size(), p) == 0 && t.size() >= p.size());
}

bool endsWith(Vm& vm, Value* args) {
    if (!validateString(vm, args[1], "Argument")) return false;
    const std::string& t = self(args)->text();
    const std::string& p = asString(args[1])->text();
    return retBool(args, t.size() >= p.size() && t.compare(t.size() - p.size(), p.size(), p) == 0);
}

bool indexOf1(Vm& vm, Value* args) {
    if (!validateString(vm, args[1], "Argument")) return false;
    return retNum(args, static_cast<double>(indexOfBytes(self(args), asString(args[1]), 0)));
}

bool indexOf2(Vm& vm, Value* args) {
    if (!validateString(vm, args[1], "Argument")) return false;
    const int64_t start = validateIndex(vm, args[2], self(args)->length, "Start");
    if (start < 0) return false;
    return retNum(args, static_cast<double>(indexOfBytes(self(args), asString(args[1]), static_cast<size_t>(start))));
}

bool iterate(Vm& vm, Value* args) {
    ObjString* s = self(args);
    if (args[1].isNull()) return s->length == 0 ? retBool(args, false) : retNum(args, 0);
    if (!validateInt(vm, args[1], "Iterator")) return false;
    const double a = args[1].asNum();
    if (a < 0 || a >= static_cast<double>(s->length)) return retBool(args, false);
    size_t pos = static_cast<size_t>(a) + 1;
    const auto* b = reinterpret_cast<const uint8_t*>(s->chars());
    while (pos < s->length && isContinuation(b[pos])) ++pos;
    if (pos >= s->length) return retBool(args, false);
    return retNum(args, static_cast<double>(pos));
}

bool iterateByte(Vm& vm, Value* args) {
    ObjString* s = self(args);
    if (args[1].isNull()) return s->length == 0 ? retBool(args, false) : retNum(args, 0);
    if (!validateInt(vm, args[1], "Iterator")) return false;
    const double a = args[1].asNum();
    if (a < 0 || a + 1 >= static_cast<double>(s->length)) return retBool(args, false);
    return retNum(args, a + 1);
}

bool iteratorValue(Vm& vm, Value* args) {
    ObjString* s = self(args);
    const int64_t i = validateIndex(vm, args[1], s->length, "Iterator");
    if (i < 0) return false;
    return ret(args, codePointAt(vm, s, static_cast<size_t>(i)));
}

bool subscript(Vm& vm, Value* args) {
    ObjString* s = self(args);
    if (isKind(args[1], ObjType::Range)) {
        Slice slice;
        if (!calculateRange(vm, static_cast<ObjRange*>(args[1].asObj()), s->length, slice)) return false;
        return ret(args, stringFromRange(vm, s, slice));
    }
    if (!args[1].isNum()) return vm.runtimeError("Subscript must be a number or a range.");
    const int64_t i = validateIndex(vm, args[1], s->length, "Subscript");
    if (i < 0) return false;
    return ret(args, codePointAt(vm, s, static_cast<size_t>(i)));
}

} // namespace

void bindString(Vm& vm, ObjClass* string) {
    staticPrim(vm, string, "fromCodePoint(_)", fromCodePoint);
    staticPrim(vm, string, "fromByte(_)", fromByte);
    prim(vm, string, "+(_)", plus);
    prim(vm, string, "==(_)", eq);
    prim(vm, string, "!=(_)", ne);
    prim(vm, string, "toString", toString);
    prim(vm, string, "byteCount_", byteCount);
    prim(vm, string, "byteAt_(_)", byteAt);
    prim(vm, string, "codePointAt_(_)", codePointAtRaw);
    prim(vm, string, "contains(_)", contains);
    prim(vm, string, "startsWith(_)", startsWith);
    prim(vm, string, "endsWith(_)", endsWith);
    prim(vm, string, "indexOf(_)", indexOf1);
    prim(vm, string, "indexOf(_,_)", indexOf2);
    prim(vm, string, "iterate(_)", iterate);
    prim(vm, string, "iterateByte_(_)", iterateByte);
    prim(vm, string, "iteratorValue(_)", iteratorValue);
    prim(vm, string, "[_]", subscript);
}

} // namespace quirn::wren::core
