// Private helpers of the core library's primitive families (core_*.cpp): installing a
// primitive, storing a result, and the argument checks whose failure texts all families share.
#pragma once

#include "wren_host/vm.h"

#include <cstdint>

namespace quirn::wren::core {

inline bool ret(Value* args, Value v) {
    args[0] = v;
    return true;
}
inline bool retNum(Value* args, double d) {
    return ret(args, Value::number(d));
}
inline bool retBool(Value* args, bool b) {
    return ret(args, Value::boolean(b));
}

inline bool isString(Value v) {
    return v.isObj() && v.asObj()->type == ObjType::String;
}
inline ObjString* asString(Value v) {
    return static_cast<ObjString*>(v.asObj());
}
inline bool isKind(Value v, ObjType t) {
    return v.isObj() && v.asObj()->type == t;
}

// Installs a primitive at the signature's symbol; a static one goes on the class's metaclass.
void prim(Vm& vm, ObjClass* cls, const char* signature, Primitive fn);
void staticPrim(Vm& vm, ObjClass* cls, const char* signature, Primitive fn);

bool numberExpected(Vm& vm, const char* label);
inline bool validateNum(Vm& vm, Value v, const char* label) {
    return v.isNum() || numberExpected(vm, label);
}
// The common case of an index or iterator argument: a whole number in 0 .. count-1. Anything
// else (negative, fractional, out of range, not a number) answers false and goes to the full
// checks, which also word the errors.
inline bool plainPosition(Value v, size_t count, size_t& out) {
    if (!v.isNum()) return false;
    const double d = v.asNum();
    // Signed conversions: one instruction each way, where unsigned ones branch.
    if (!(d >= 0 && d < static_cast<double>(static_cast<int64_t>(count)))) return false;
    const auto i = static_cast<int64_t>(d);
    if (static_cast<double>(i) != d) return false;
    out = static_cast<size_t>(i);
    return true;
}
bool validateIntValue(Vm& vm, double d, const char* label);
bool validateInt(Vm& vm, Value v, const char* label);
// The index (negative counts from the end), or -1 after a runtime error.
int64_t validateIndexValue(Vm& vm, size_t count, double d, const char* label);
int64_t validateIndex(Vm& vm, Value v, size_t count, const char* label);
bool validateString(Vm& vm, Value v, const char* label);
bool validateFn(Vm& vm, Value v);
bool validateKey(Vm& vm, Value v);

struct Slice {
    int64_t start = 0;
    int64_t count = 0;
    int step = 1;
};
bool calculateRange(Vm& vm, const ObjRange* range, size_t length, Slice& out);

void bindNum(Vm& vm, ObjClass* num);
void bindString(Vm& vm, ObjClass* string);
void bindList(Vm& vm, ObjClass* list);
void bindMap(Vm& vm, ObjClass* map);
void bindRange(Vm& vm, ObjClass* range);

} // namespace quirn::wren::core
