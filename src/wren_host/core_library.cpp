// Core library bootstrap (Object, Class, the Object metaclass), the shared argument checks and
// range slicing, and the primitives of Object, Class, Bool, Null, Fn, Fiber and System. The
// families of Num, String and the collections live in core_num.cpp, core_string.cpp and
// core_collections.cpp.
#include "wren_host/core_internal.h"

#include <chrono>
#include <cmath>

namespace quirn::wren {

using namespace core;

namespace core {

void prim(Vm& vm, ObjClass* cls, const char* signature, Primitive fn) {
    const uint32_t symbol = vm.symbol(signature);
    Method m;
    m.type = MethodType::Primitive;
    m.primitive = fn;
    cls->setMethod(symbol, m);
}

// A class value's own class is its metaclass, so a method placed there answers calls on the class
// itself. cls->objClass must be set by now, which is why initializeCore puts Object's static
// method on the metaclass directly.
void staticPrim(Vm& vm, ObjClass* cls, const char* signature, Primitive fn) {
    prim(vm, cls->objClass, signature, fn);
}

bool numberExpected(Vm& vm, const char* label) {
    return vm.runtimeError(std::string(label) + " must be a number.");
}

// Range is not checked here: infinity passes, so callers must bound the value before casting it.
bool validateIntValue(Vm& vm, double d, const char* label) {
    // Below 2^53 a whole double survives the round trip through an integer; from there up every
    // finite double is whole (and so is infinity, as trunc would say); NaN never is.
    if (std::fabs(d) < 9007199254740992.0) {
        // Within this bound the cast is well defined. -3.0 comes back unchanged and passes; 2.5
        // comes back as 2 and fails.
        if (static_cast<double>(static_cast<int64_t>(d)) == d) return true;
    } else if (!std::isnan(d)) {
        return true;
    }
    return vm.runtimeError(std::string(label) + " must be an integer.");
}

bool validateInt(Vm& vm, Value v, const char* label) {
    // The order matters: asNum() is reached after the value has proved to be a number.
    return validateNum(vm, v, label) && validateIntValue(vm, v.asNum(), label);
}

// With count 5, -2 becomes 3, while -6 becomes -1 and is out of bounds. Valid results are 0 or
// more, which leaves -1 free to mean that an error was raised.
int64_t validateIndexValue(Vm& vm, size_t count, double d, const char* label) {
    if (!validateIntValue(vm, d, label)) return -1;
    if (d < 0) d += static_cast<double>(count);
    if (d >= 0 && d < static_cast<double>(count)) return static_cast<int64_t>(d);
    vm.runtimeError(std::string(label) + " out of bounds.");
    return -1;
}

int64_t validateIndex(Vm& vm, Value v, size_t count, const char* label) {
    if (!validateNum(vm, v, label)) return -1;
    return validateIndexValue(vm, count, v.asNum(), label);
}

bool validateString(Vm& vm, Value v, const char* label) {
    if (isString(v)) return true;
    return vm.runtimeError(std::string(label) + " must be a string.");
}

bool validateFn(Vm& vm, Value v) {
    // A bare function object does not pass; it has to be wrapped in a closure.
    if (isKind(v, ObjType::Closure)) return true;
    return vm.runtimeError("Argument must be a function.");
}

// Lists, maps and instances are refused, as their contents could change while they serve as keys.
bool validateKey(Vm& vm, Value v) {
    if (v.isNull() || v.isBool() || v.isNum() || isKind(v, ObjType::Range) || isKind(v, ObjType::Class) ||
        isString(v)) {
        return true;
    }
    return vm.runtimeError("Key must be a value type.");
}

// Turns a range into start, count and step over length elements. Both ends may be negative,
// counting from the end, and an end before the start gives a backwards slice.
bool calculateRange(Vm& vm, const ObjRange* range, size_t length, Slice& out) {
    const double len = static_cast<double>(length);
    // A start equal to the length would fail the index check, yet it is a legal empty slice at the
    // end. This is what lets 0..-1 copy an empty list.
    if (range->from == len && range->to == (range->isInclusive ? -1.0 : len)) {
        out = {0, 0, 1};
        return true;
    }
    const int64_t start = validateIndexValue(vm, length, range->from, "Range start");
    if (start < 0) return false;
    if (!validateIntValue(vm, range->to, "Range end")) return false;
    double to = range->to;
    if (to < 0) to += len;
    if (!range->isInclusive) {
        // Equal ends must leave before the adjustment below, which would move the end to start - 1
        // and select two elements backwards.
        if (to == static_cast<double>(start)) {
            out = {start, 0, 1};
            return true;
        }
        // Pulls an exclusive end one step toward the start, making it inclusive. With length 5,
        // 1...4 ends at 3 and reads 1, 2, 3; 3...0 ends at 1 and reads 3, 2, 1.
        to += to >= static_cast<double>(start) ? -1 : 1;
    }
    // Checked after the adjustment, so an exclusive end equal to the length is accepted: 2...5
    // over 5 elements ends at 4.
    if (to < 0 || to >= len) return vm.runtimeError("Range end out of bounds.");
    const auto end = static_cast<int64_t>(to);
    out.start = start;
    out.count = (start > end ? start - end : end - start) + 1;
    // When start equals end the step is -1, but the count of 1 means it has no effect.
    out.step = start < end ? 1 : -1;
    return true;
}

} // namespace core

namespace {

// ---- Object, Class, Object metaclass -----------------------------------------------------

bool objectNot(Vm&, Value* args) {
    // The default for ordinary objects, which count as true. Bool and Null install their own.
    return retBool(args, false);
}
bool objectEq(Vm&, Value* args) {
    return retBool(args, wrenValuesEqual(args[0], args[1]));
}
bool objectNe(Vm&, Value* args) {
    return retBool(args, !wrenValuesEqual(args[0], args[1]));
}
bool objectIs(Vm& vm, Value* args) {
    if (!isKind(args[1], ObjType::Class)) return vm.runtimeError("Right operand must be a class.");
    const Obj* target = args[1].asObj();
    // The walk begins at the value's own class, so a value is an instance of that class as well as
    // of its ancestors.
    for (ObjClass* c = vm.classOf(args[0]); c; c = c->superclass) {
        if (c == target) return retBool(args, true);
    }
    return retBool(args, false);
}
bool objectToString(Vm& vm, Value* args) {
    return ret(args, vm.stringValue(wrenValueToString(args[0])));
}
bool objectType(Vm& vm, Value* args) {
    ObjClass* c = vm.classOf(args[0]);
    return ret(args, c ? Value::object(c) : Value::null());
}
bool objectSame(Vm&, Value* args) {
    // args[0] is the class the call was made on, so the operands are 1 and 2. This compares the
    // values directly, whatever == their classes define.
    return retBool(args, wrenValuesEqual(args[1], args[2]));
}

ObjClass* receiverClass(Value* args) {
    return static_cast<ObjClass*>(args[0].asObj());
}
bool className(Vm&, Value* args) {
    // Serves both name and toString on Class. A class without a name answers null.
    ObjString* n = receiverClass(args)->name;
    return ret(args, n ? Value::object(n) : Value::null());
}
bool classSupertype(Vm&, Value* args) {
    ObjClass* s = receiverClass(args)->superclass;
    return ret(args, s ? Value::object(s) : Value::null());
}
bool classAttributes(Vm&, Value* args) {
    return ret(args, receiverClass(args)->attributes);
}

// ---- Bool, Null --------------------------------------------------------------------------

bool boolToString(Vm& vm, Value* args) {
    return ret(args, vm.stringValue(args[0].isTrue() ? "true" : "false"));
}
bool boolNot(Vm&, Value* args) {
    return retBool(args, !args[0].isTrue());
}
bool nullNot(Vm&, Value* args) {
    return retBool(args, true);
}
bool nullToString(Vm& vm, Value* args) {
    return ret(args, vm.stringValue("null"));
}

// ---- Fn, Fiber, System -------------------------------------------------------------------

bool fnNew(Vm& vm, Value* args) {
    if (!validateFn(vm, args[1])) return false;
    // The argument is already a closure, so it is answered as it is and no new object is made.
    return ret(args, args[1]);
}
bool fnArity(Vm&, Value* args) {
    // The arity is kept in the function object, which a closure refers to. Receivers of neither
    // kind answer 0.
    if (isKind(args[0], ObjType::Closure)) return retNum(args, static_cast<ObjClosure*>(args[0].asObj())->fn->arity);
    if (isKind(args[0], ObjType::Fn)) return retNum(args, static_cast<ObjFn*>(args[0].asObj())->arity);
    return retNum(args, 0);
}
bool fnToString(Vm& vm, Value* args) {
    return ret(args, vm.stringValue("<fn>"));
}

// Returning false is how a primitive reports failure, with the value left in the fiber's error.
// Aborting with null clears the error and carries on, and since no result is stored the call
// answers its receiver.
bool fiberAbort(Vm& vm, Value* args) {
    if (vm.fiber) vm.fiber->error = args[1];
    return args[1].isNull();
}
bool fiberError(Vm&, Value* args) {
    if (!isKind(args[0], ObjType::Fiber)) return ret(args, Value::null());
    return ret(args, static_cast<ObjFiber*>(args[0].asObj())->error);
}
bool fiberIsDone(Vm&, Value* args) {
    if (!isKind(args[0], ObjType::Fiber)) return retBool(args, true);
    // A fiber with no call frames left has nothing more to run.
    return retBool(args, static_cast<ObjFiber*>(args[0].asObj())->frames.empty());
}

bool systemClock(Vm&, Value* args) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Wall-clock milliseconds become seconds with a fraction: 1500 ms answers 1.5. Differences can
    // jump when the system clock is set.
    return retNum(args, static_cast<double>(ms) / 1000.0);
}
bool systemGc(Vm&, Value* args) {
    return ret(args, Value::null());
}
bool systemWriteString(Vm& vm, Value* args) {
    std::string text = isString(args[1]) ? asString(args[1])->text() : wrenValueToString(args[1]);
    // Output stops at the first zero byte, as it would for a C string, but the call still answers
    // the whole value it was given.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    vm.write(text);
    return ret(args, args[1]);
}

ObjClass* findClass(ObjModule* core, const char* name) {
    auto slot = core->findVariable(name);
    if (!slot || !isKind(core->variables[*slot], ObjType::Class)) {
        // A missing class is a broken core bundle, not a script error, so it is thrown to the
        // host.
        throw WrenStateError(std::string("core is missing ") + name);
    }
    return static_cast<ObjClass*>(core->variables[*slot].asObj());
}

void bindFn(Vm& vm, ObjClass* fn) {
    staticPrim(vm, fn, "new(_)", fnNew);
    prim(vm, fn, "arity", fnArity);
    prim(vm, fn, "toString", fnToString);
    // One signature per argument count, from call() to call(_,_,...) with 16 underscores; n = 3
    // gives call(_,_,_). These entries carry a method type and no primitive function.
    for (int n = 0; n <= 16; ++n) {
        std::string sig = "call(";
        for (int i = 0; i < n; ++i) sig += i == 0 ? "_" : ",_";
        sig += ")";
        const uint32_t symbol = vm.symbol(sig);
        Method m;
        m.type = MethodType::FunctionCall;
        fn->setMethod(symbol, m);
    }
}

// Runs after the core bundle has loaded, since that is what declares these classes. Storing them
// in the Vm gives the host code its direct pointers to the built-in types.
void bindCorePrimitives(Vm& vm, ObjModule* core) {
    vm.boolClass = findClass(core, "Bool");
    prim(vm, vm.boolClass, "toString", boolToString);
    prim(vm, vm.boolClass, "!", boolNot);

    vm.fiberClass = findClass(core, "Fiber");
    staticPrim(vm, vm.fiberClass, "abort(_)", fiberAbort);
    prim(vm, vm.fiberClass, "error", fiberError);
    prim(vm, vm.fiberClass, "isDone", fiberIsDone);

    vm.fnClass = findClass(core, "Fn");
    bindFn(vm, vm.fnClass);

    vm.nullClass = findClass(core, "Null");
    prim(vm, vm.nullClass, "!", nullNot);
    prim(vm, vm.nullClass, "toString", nullToString);

    vm.numClass = findClass(core, "Num");
    bindNum(vm, vm.numClass);
    vm.stringClass = findClass(core, "String");
    bindString(vm, vm.stringClass);
    vm.listClass = findClass(core, "List");
    bindList(vm, vm.listClass);
    vm.mapClass = findClass(core, "Map");
    bindMap(vm, vm.mapClass);
    vm.rangeClass = findClass(core, "Range");
    bindRange(vm, vm.rangeClass);

    ObjClass* system = findClass(core, "System");
    staticPrim(vm, system, "clock", systemClock);
    staticPrim(vm, system, "gc()", systemGc);
    staticPrim(vm, system, "writeString_(_)", systemWriteString);

    // Checked for presence alone, so that a core without it fails at startup.
    if (!core->findVariable("ClassAttributes")) throw WrenStateError("core is missing ClassAttributes");
}

} // namespace

// Builds Object, Class and Object's metaclass by hand, loads the rest of the core from the bundle,
// then attaches the primitives. A second call on the same Vm throws.
void initializeCore(Vm& vm, std::span<const uint8_t> coreBundle) {
    if (vm.coreModule()) throw WrenStateError("core is already initialised");
    ObjModule* core = vm.newModule(nullptr);
    vm.setCoreModule(core);

    ObjClass* object = vm.newSingleClass(0, vm.newString("Object"));
    vm.objectClass = object;
    core->defineVariable("Object", Value::object(object));
    prim(vm, object, "!", objectNot);
    prim(vm, object, "==(_)", objectEq);
    prim(vm, object, "!=(_)", objectNe);
    prim(vm, object, "is(_)", objectIs);
    prim(vm, object, "toString", objectToString);
    prim(vm, object, "type", objectType);

    ObjClass* cls = vm.newSingleClass(0, vm.newString("Class"));
    vm.classClass = cls;
    // Class is bound to Object before its own primitives go in; its toString then answers the name
    // in place of Object's.
    cls->bindSuperclass(object);
    core->defineVariable("Class", Value::object(cls));
    prim(vm, cls, "name", className);
    prim(vm, cls, "supertype", classSupertype);
    prim(vm, cls, "toString", className);
    prim(vm, cls, "attributes", classAttributes);

    ObjClass* objectMeta = vm.newSingleClass(0, vm.newString("Object metaclass"));
    core->defineVariable("Object metaclass", Value::object(objectMeta));
    // Closes the circle of classes: Object's class is its metaclass, the metaclass's class is
    // Class, and Class is its own class. As the metaclass also inherits from Class, name and
    // supertype work on Object too.
    object->objClass = objectMeta;
    objectMeta->objClass = cls;
    cls->objClass = cls;
    objectMeta->bindSuperclass(cls);
    prim(vm, objectMeta, "same(_,_)", objectSame);

    // The bundle's classes need Object and Class to exist, and the binding step below looks up the
    // classes the bundle defines, so these steps cannot trade places.
    if (loadBundle(vm, coreBundle) != InterpretResult::Success) throw WrenStateError("core bundle failed to load");
    bindCorePrimitives(vm, core);
    finishCoreCode(vm, core);
}

} // namespace quirn::wren
