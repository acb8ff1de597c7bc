// The interpreter over small programs assembled with the bytecode builder.
#include "support/vm_harness.h"
#include "wren_host/wbc_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quirn::wren::test {
namespace {

// Module body helpers: the variables of "main" are the core's followed by these.
struct Program {
    VmHarness& h;
    BundleBuilder b;
    // Names of the variables that follow the core's in main. The list must be complete at
    // construction, because slot() and run() both build main's variable list from it.
    std::vector<std::string> extra;
    // The module body under construction. The helpers append to it in call order, and that is also
    // the order in which classes are created and methods bound when it runs.
    FnBuilder body;

    Program(VmHarness& harness, std::vector<std::string> vars) : h(harness), extra(std::move(vars)) {
        body = b.fn("main");
    }
    // The index counts the core's variables too: with n core names and extra {"A", "B"}, A is n
    // and B is n + 1. An unknown name throws, so a misspelt variable stops the test before any
    // code runs.
    int slot(const std::string& name) const {
        const auto vars = h.mainVariables(extra);
        for (size_t i = 0; i < vars.size(); ++i) {
            if (vars[i] == name) return static_cast<int>(i);
        }
        throw std::invalid_argument(name);
    }
    // The arity counts parameters only. Slot 0 holds the receiver or the closure, parameters take
    // slots 1 to arity, and the first value the function pushes becomes local arity + 1.
    FnBuilder fn(const std::string& name, int arity = 0) {
        FnBuilder f = b.fn(name);
        f.arity = arity;
        return f;
    }
    // Declares class `name` (own fields) deriving from the module variable `super`, stores it in
    // the variable of the same name and leaves nothing on the stack.
    void declareClass(const std::string& name, const std::string& super, int fields) {
        // CLASS takes the name and the superclass from the stack and leaves the new class there.
        // The store keeps that value on the stack, hence the POP. The superclass is read when the
        // body runs, so it must have been declared earlier in the body.
        body.string(name).loadModuleVar(slot(super)).op(Op::CLASS, fields).storeModuleVar(slot(name)).op(Op::POP);
    }
    void bind(const std::string& cls, bool isStatic, const std::string& sig, const FnBuilder& f) {
        // METHOD expects the closure below the class on the stack. Binding happens at this point
        // of the running body, so a later bind of the same signature replaces the method only for
        // the calls that follow it.
        body.closure(f).loadModuleVar(slot(cls)).method(isStatic, sig);
    }
    // static new() { construct; return this }
    void constructor(const std::string& cls) {
        FnBuilder ctor = fn(cls + ".new()");
        // On entry slot 0 holds the class the method was called on. CONSTRUCT puts the new
        // instance in that slot, so loading local 0 afterwards returns the instance and not the
        // class.
        ctor.op(Op::CONSTRUCT).loadLocal(0).ret().op(Op::END);
        bind(cls, true, "new()", ctor);
    }
    InterpretResult run() {
        // This closes the body, so call run() once, after everything has been appended. Code added
        // later would sit behind the return.
        body.op(Op::END_MODULE).ret().op(Op::END);
        return h.runMain(b, body, extra);
    }
    // The lookup result is dereferenced directly, so the name must be one of main's variables, and
    // the module must exist, which it does once run() has loaded it.
    Value var(const std::string& name) { return *findVariable(*h.vm, "main", name); }
};

TEST(Interpreter, AndOrJumpIfFollowTruthiness) {
    struct Row {
        Op op;
        const char* value;
        const char* result;
    };
    // Only null and false are falsy here; 0 and the empty string count as true. In the two JUMP_IF
    // rows that expect null, the store was jumped over and r kept its initial null.
    const Row rows[] = {
        {Op::AND, "null", "null"},
        {Op::AND, "false", "false"},
        {Op::AND, "0", "99"},
        {Op::AND, "''", "99"},
        {Op::OR, "null", "99"},
        {Op::OR, "false", "99"},
        {Op::OR, "0", "0"},
        {Op::OR, "true", "true"},
        {Op::JUMP_IF, "null", "null"},
        {Op::JUMP_IF, "false", "null"},
        {Op::JUMP_IF, "0", "99"},
        {Op::JUMP_IF, "''", "99"},
    };
    for (const Row& r : rows) {
        VmHarness h;
        Program p(h, {"r"});
        const std::string v = r.value;
        if (v == "null") {
            p.body.op(Op::NULL_);
        } else if (v == "false") {
            p.body.op(Op::FALSE_);
        } else if (v == "true") {
            p.body.op(Op::TRUE_);
        } else if (v == "''") {
            p.body.string("");
        } else {
            // Every other spelling is emitted as 0, so a row with a different number would need a
            // branch of its own.
            p.body.num(0);
        }
        const size_t j = p.body.jump(r.op);
        p.body.num(99);
        // JUMP_IF consumes its operand, so nothing is left to store when it jumps and the store
        // belongs inside the skipped part. AND and OR keep the operand when they jump and drop it
        // when they fall through, so exactly one value, the operand or 99, reaches a store placed
        // after the target.
        if (r.op == Op::JUMP_IF) {
            p.body.storeModuleVar(p.slot("r")).op(Op::POP);
            p.body.patchJump(j);
        } else {
            p.body.patchJump(j);
            p.body.storeModuleVar(p.slot("r")).op(Op::POP);
        }
        ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
        const std::string got = h.describe(p.var("r"));
        EXPECT_EQ(got == "''" ? "''" : got, v == "''" && r.op == Op::OR ? "''" : r.result)
            << kOpName[static_cast<int>(r.op)] << " " << r.value;
    }
}

TEST(Interpreter, ClassesFieldsInheritanceAndCalls) {
    VmHarness h;
    Program p(h, {"A", "B", "b"});
    // A.setA(_) { _f0 = arg }, A.getA { _f0 }; B.setB(_) { _f0 = arg } (after A's three), B.getB.
    // Subclasses copy their superclass's methods when created, so A is complete before B.
    for (const char* cls : {"A", "B"}) {
        if (std::string(cls) == "A") p.declareClass("A", "Object", 3);
        if (std::string(cls) == "B") {
            p.declareClass("B", "A", 2);
            p.constructor("B");
        }
        FnBuilder set = p.fn(std::string(cls) + ".set(_)", 1);
        // Both setters name field 0, meaning the first field of the class they are bound to. For B
        // that lies behind the three fields inherited from A, so setB writes index 3 of the
        // instance while setA writes index 0.
        set.loadLocal(1).op(Op::STORE_FIELD_THIS, 0).ret().op(Op::END);
        FnBuilder get = p.fn(std::string(cls) + ".get");
        get.op(Op::LOAD_FIELD_THIS, 0).ret().op(Op::END);
        p.bind(cls, false, std::string("set") + cls + "(_)", set);
        p.bind(cls, false, std::string("get") + cls, get);
    }
    p.body.loadModuleVar(p.slot("B")).call(0, "new()").storeModuleVar(p.slot("b")).op(Op::POP);
    p.body.loadModuleVar(p.slot("b")).string("a").call(1, "setA(_)").op(Op::POP);
    p.body.loadModuleVar(p.slot("b")).string("b").call(1, "setB(_)").op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    auto* b = static_cast<ObjClass*>(p.var("B").asObj());
    // Three inherited fields and two of its own make five.
    EXPECT_EQ(b->numFields, 5);
    EXPECT_EQ(b->name->text(), "B");
    EXPECT_EQ(b->objClass->name->text(), "B metaclass");
    // B derives from A, yet its metaclass derives from Class and not from A's metaclass. Static
    // methods are therefore not inherited.
    EXPECT_EQ(b->objClass->superclass, h.vm->classClass);
    auto* inst = static_cast<ObjInstance*>(p.var("b").asObj());
    ASSERT_EQ(inst->numFields, 5u);
    EXPECT_EQ(h.describe(inst->fields()[0]), "'a'");
    EXPECT_EQ(h.describe(inst->fields()[3]), "'b'");
    EXPECT_EQ(h.describe(callMethod(*h.vm, p.var("b"), "getA", {}).value), "'a'");
    EXPECT_EQ(h.describe(callMethod(*h.vm, p.var("b"), "getB", {}).value), "'b'");
    // The quotes in the expected text tell the string '1' from the number 1.
    EXPECT_EQ(h.call("1", "toString", {}), "'1'");
    // Static call of a missing method names the metaclass.
    EXPECT_EQ(callMethod(*h.vm, p.var("B"), "nope()", {}).result, InterpretResult::RuntimeError);
    EXPECT_EQ(h.lastError(), ":-1:B metaclass does not implement 'nope()'.");
}

TEST(Interpreter, SuperCallsReachTheSuperclassMethod) {
    VmHarness h;
    Program p(h, {"A", "B"});
    p.declareClass("A", "Object", 0);
    p.declareClass("B", "A", 0);
    FnBuilder a = p.fn("A.name");
    a.string("A").ret().op(Op::END);
    FnBuilder b = p.fn("B.name");
    // The receiver is pushed explicitly, as for an ordinary call. The lookup starts at the
    // superclass of the class the method is bound to; starting at the receiver's own class would
    // find B's name again and recurse without end.
    b.loadLocal(0).superCall(0, "name").string("+B").call(1, "+(_)").ret().op(Op::END);
    p.bind("A", false, "name", a);
    p.bind("B", false, "name", b);
    p.constructor("B");
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    Value inst = callMethod(*h.vm, p.var("B"), "new()", {}).value;
    EXPECT_EQ(h.describe(callMethod(*h.vm, inst, "name", {}).value), "'A+B'");
}

// A static method lives in the metaclass, whose superclass is Class: its super reaches Class's
// methods, never the superclass's static ones.
TEST(Interpreter, SuperInAStaticMethodStartsAtClass) {
    VmHarness h;
    Program p(h, {"A", "B"});
    p.declareClass("A", "Object", 0);
    p.declareClass("B", "A", 0);
    FnBuilder aName = p.fn("A.name");
    // This text must not turn up in any result. If super went to A's static method, B.name would
    // answer "A's own!" instead of 'B!'.
    aName.string("A's own").ret().op(Op::END);
    FnBuilder aMake = p.fn("A.make");
    aMake.string("A.make").ret().op(Op::END);
    FnBuilder bName = p.fn("B.name");
    bName.loadLocal(0).superCall(0, "name").string("!").call(1, "+(_)").ret().op(Op::END);
    FnBuilder bMake = p.fn("B.make");
    bMake.loadLocal(0).superCall(0, "make").ret().op(Op::END);
    p.bind("A", true, "name", aName);
    p.bind("A", true, "make", aMake);
    p.bind("B", true, "name", bName);
    p.bind("B", true, "make", bMake);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    // Class supplies a name getter that answers the receiver's name, here B, and the method
    // appends the exclamation mark.
    EXPECT_EQ(h.describe(callMethod(*h.vm, p.var("B"), "name", {}).value), "'B!'");
    // Class has no make, so the super call fails even though A defines a static one.
    EXPECT_EQ(callMethod(*h.vm, p.var("B"), "make", {}).result, InterpretResult::RuntimeError);
    EXPECT_EQ(h.lastError(), ":-1:Class does not implement 'make'.");
}

TEST(Interpreter, ClosuresCapturingOneLocalShareItsUpvalue) {
    VmHarness h;
    Program p(h, {"S", "G", "F"});
    FnBuilder setter = p.fn("set", 1);
    // The count must match the number of captures listed where the closure is created, which is
    // one for both functions.
    setter.upvalueCount = 1;
    setter.loadLocal(1).op(Op::STORE_UPVALUE, 0).ret().op(Op::END);
    FnBuilder getter = p.fn("get");
    getter.upvalueCount = 1;
    getter.op(Op::LOAD_UPVALUE, 0).ret().op(Op::END);
    FnBuilder outer = p.fn("outer");
    outer.num(1); // local slot 1
    // The pair {true, 1} captures slot 1 of the enclosing function directly. Both closures name
    // the same slot while outer is still running, so they get one upvalue between them.
    outer.closure(setter, {{true, 1}}).storeModuleVar(p.slot("S")).op(Op::POP);
    outer.closure(getter, {{true, 1}}).storeModuleVar(p.slot("G")).op(Op::POP);
    outer.op(Op::NULL_).ret().op(Op::END);
    p.body.closure(outer).storeModuleVar(p.slot("F")).op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    // The body only stored the closure of outer, so S and G stay null until this call runs it.
    ASSERT_EQ(callMethod(*h.vm, p.var("F"), "call()", {}).result, InterpretResult::Success);
    // The frame returned, so the shared upvalue is closed; a write through one is seen by the other.
    Value five = Value::number(5);
    ASSERT_EQ(callMethod(*h.vm, p.var("S"), "call(_)", {&five, 1}).result, InterpretResult::Success);
    // Had each closure kept a copy of its own, the getter would still answer the initial 1.
    EXPECT_EQ(h.describe(callMethod(*h.vm, p.var("G"), "call()", {}).value), "5");
    auto* s = static_cast<ObjClosure*>(p.var("S").asObj());
    auto* g = static_cast<ObjClosure*>(p.var("G").asObj());
    // Equal pointers show that one upvalue object is shared, not two that happen to hold the same
    // number.
    EXPECT_EQ(s->upvalues()[0], g->upvalues()[0]);
}

TEST(Interpreter, ErrorsReportTheMessageThenScriptFramesInnermostFirst) {
    VmHarness h;
    Program p(h, {"C"});
    p.declareClass("C", "Object", 0);
    p.constructor("C");
    FnBuilder c = p.fn("c");
    // line() sets the line of the instructions appended after it. The load and the call get
    // different lines in each function, so the 31, 21 and 11 expected below prove that a trace
    // reports the line of the call itself.
    c.line(30).loadLocal(0).line(31).call(0, "missing").ret().op(Op::END);
    FnBuilder b = p.fn("b");
    b.line(20).loadLocal(0).line(21).call(0, "c").ret().op(Op::END);
    FnBuilder a = p.fn("a");
    a.line(10).loadLocal(0).line(11).call(0, "b").ret().op(Op::END);
    p.bind("C", false, "c", c);
    p.bind("C", false, "b", b);
    p.bind("C", false, "a", a);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    Value inst = callMethod(*h.vm, p.var("C"), "new()", {}).value;
    // Earlier entries are dropped because the check below compares the whole list, not just its
    // first text.
    h.errors.clear();
    CallResult r = callMethod(*h.vm, inst, "a", {});
    EXPECT_EQ(r.result, InterpretResult::RuntimeError);
    // A failed call answers null next to its error result, so the result has to be checked before
    // the value is used.
    EXPECT_TRUE(r.value.isNull());
    EXPECT_EQ(h.errors,
              (std::vector<std::string>{":-1:C does not implement 'missing'.", "main:31:c", "main:21:b", "main:11:a"}));
    // No fiber stays current after a failed host call; a leftover one would mix this run's state
    // into the next.
    EXPECT_EQ(h.vm->fiber, nullptr);
}

TEST(Interpreter, ClassValidationTexts) {
    struct Row {
        const char* super;
        int fields;
        bool foreign;
        const char* superFields; // fields of a helper superclass "S", or nullptr
        const char* error;
    };
    // The limit is tested from both sides: 200 own fields and 56 inherited ones make 256, one too
    // many, while 199 and 56 make exactly 255 and pass. The rows without an error check that
    // ordinary and foreign classes may derive from Object.
    const Row rows[] = {
        {"num", 0, false, nullptr, "Class 'X' cannot inherit from a non-class object."},
        {"List", 0, false, nullptr, "Class 'X' cannot inherit from built-in class 'List'."},
        {"Num", 0, false, nullptr, "Class 'X' cannot inherit from built-in class 'Num'."},
        {"Class", 0, false, nullptr, "Class 'X' cannot inherit from built-in class 'Class'."},
        {"F", 0, false, nullptr, "Class 'X' cannot inherit from foreign class 'F'."},
        {"S", 0, true, "3", "Foreign class 'X' may not inherit from a class with fields."},
        {"S", 200, false, "56", "Class 'X' may not have more than 255 fields, including inherited ones."},
        {"S", 199, false, "56", nullptr},
        {"Object", 0, false, nullptr, nullptr},
        {"Object", 0, true, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        VmHarness h;
        Program p(h, {"S", "F", "X"});
        // F is created in every round, although only one row inherits from it, so that the row can
        // name it like any other variable.
        p.body.string("F").loadModuleVar(p.slot("Object")).op(Op::FOREIGN_CLASS).storeModuleVar(p.slot("F"));
        p.body.op(Op::POP);
        // S has to exist before the code below loads it as a superclass. In rows without
        // superFields it stays null, and none of them names it.
        if (r.superFields) p.declareClass("S", "Object", std::stoi(r.superFields));
        p.body.string("X");
        // Lower-case "num" stands for a plain number pushed in place of a superclass; "Num" in
        // another row is the built-in class loaded from its variable.
        if (std::string(r.super) == "num") {
            p.body.num(1);
        } else {
            p.body.loadModuleVar(p.slot(r.super));
        }
        if (r.foreign) {
            p.body.op(Op::FOREIGN_CLASS);
        } else {
            p.body.op(Op::CLASS, r.fields);
        }
        p.body.storeModuleVar(p.slot("X")).op(Op::POP);
        const InterpretResult res = p.run();
        if (r.error) {
            EXPECT_EQ(res, InterpretResult::RuntimeError) << r.error;
            EXPECT_EQ(h.lastError(), std::string(":-1:") + r.error);
        } else {
            ASSERT_EQ(res, InterpretResult::Success) << h.lastError();
            auto* x = static_cast<ObjClass*>(p.var("X").asObj());
            // Foreign classes carry -1 as their field count. For the others inherited fields are
            // included, so the row with 199 own fields ends at 255.
            EXPECT_EQ(x->numFields, r.foreign ? -1 : r.fields + (r.superFields ? std::stoi(r.superFields) : 0));
        }
    }
}

TEST(Interpreter, ForeignMethodsGetSlotsAndReturnSlotZero) {
    VmHarness h;
    int calls = 0;
    // The key is the module, class and signature, with "static " in front for static methods.
    // Entries must be added before the body runs, because foreign methods are looked up when they
    // are bound, not when they are first called.
    h.foreign.push_back({"main.Pen.touch()", [&](Vm&) { ++calls; }});
    // The slots are laid out like a script call's: the receiver in slot 0, the arguments from slot
    // 1. Whatever slot 0 holds at the end is the answer, so 2 and 3 give 5 by overwriting the
    // receiver.
    h.foreign.push_back(
        {"main.Pen.add(_,_)", [](Vm& vm) { vm.setSlotDouble(0, vm.getSlot(1).asNum() + vm.getSlot(2).asNum()); }});
    h.foreign.push_back(
        {"static main.Pen.make()", [](Vm& vm) { vm.setSlotNewList()->elements.push_back(Value::number(7)); }});
    Program p(h, {"Pen", "pen"});
    p.body.string("Pen").loadModuleVar(p.slot("Object")).op(Op::FOREIGN_CLASS).storeModuleVar(p.slot("Pen"));
    p.body.op(Op::POP);
    FnBuilder ctor = p.fn("Pen.new()");
    // This is the foreign counterpart of CONSTRUCT: it replaces the class in slot 0 with a new
    // foreign object, which the next two instructions return.
    ctor.op(Op::FOREIGN_CONSTRUCT).loadLocal(0).ret().op(Op::END);
    p.bind("Pen", true, "new()", ctor);
    for (const char* sig : {"touch()", "add(_,_)"}) {
        // A method of a foreign class that is implemented by the host is bound from its signature
        // string, where a script method would have a closure on the stack.
        p.body.string(sig).loadModuleVar(p.slot("Pen")).method(false, sig);
    }
    p.body.string("make()").loadModuleVar(p.slot("Pen")).method(true, "make()");
    p.body.loadModuleVar(p.slot("Pen")).call(0, "new()").storeModuleVar(p.slot("pen")).op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    Value pen = p.var("pen");
    ASSERT_TRUE(pen.isObj());
    EXPECT_EQ(pen.asObj()->type, ObjType::Foreign);
    CallResult touched = callMethod(*h.vm, pen, "touch()", {});
    EXPECT_TRUE(touched.value.same(pen)); // sets nothing: answers its receiver
    EXPECT_EQ(calls, 1);
    Value args[] = {Value::number(2), Value::number(3)};
    EXPECT_EQ(h.describe(callMethod(*h.vm, pen, "add(_,_)", args).value), "5");
    // The list is created in slot 0 in place of the class, so it becomes the answer.
    EXPECT_EQ(h.describe(callMethod(*h.vm, p.var("Pen"), "make()", {}).value), "[7]");
    // The flag must be down again after the calls above, or the VM would still take itself to be
    // inside a foreign method.
    EXPECT_FALSE(h.vm->inForeignCall());
}

TEST(Interpreter, UnboundForeignMethodAndThrowingForeignMethod) {
    VmHarness h;
    // A call without arguments has no slot 9, so getSlot throws inside the foreign method.
    h.foreign.push_back({"main.Pen.bad()", [](Vm& vm) { vm.getSlot(9); }});
    Program p(h, {"Pen"});
    p.body.string("Pen").loadModuleVar(p.slot("Object")).op(Op::FOREIGN_CLASS).storeModuleVar(p.slot("Pen"));
    p.body.op(Op::POP);
    // The order matters. bad() is found and bound first, so the class already has it when the next
    // binding fails and ends the run.
    p.body.string("bad()").loadModuleVar(p.slot("Pen")).method(false, "bad()");
    // No table entry exists for this signature, and the run fails right here although nothing
    // calls the method.
    p.body.string("line(_)").loadModuleVar(p.slot("Pen")).method(false, "line(_)");
    EXPECT_EQ(p.run(), InterpretResult::RuntimeError);
    EXPECT_EQ(h.lastError(), ":-1:Could not find foreign method 'line(_)' for class Pen in module 'main'.");
    // A foreign method that throws ends its run with a runtime error; the VM stays usable.
    Value inst = Value::object(h.vm->newForeign(static_cast<ObjClass*>(p.var("Pen").asObj())));
    h.errors.clear();
    EXPECT_EQ(callMethod(*h.vm, inst, "bad()", {}).result, InterpretResult::RuntimeError);
    EXPECT_NE(h.lastError().find("Foreign method failed"), std::string::npos);
    EXPECT_EQ(h.call("2", "+(_)", {"2"}), "4");
}

TEST(Interpreter, ConstructOnANonClassAndImportFailures) {
    {
        VmHarness h;
        Program p(h, {});
        // Called through call(), the function finds its own closure in slot 0. That is not a
        // class, so CONSTRUCT refuses it.
        FnBuilder f = p.fn("f");
        f.op(Op::CONSTRUCT).loadLocal(0).ret().op(Op::END);
        p.body.closure(f).call(0, "call()").op(Op::POP);
        EXPECT_EQ(p.run(), InterpretResult::RuntimeError);
        EXPECT_EQ(h.lastError(), ":-1:'this' should be a class.");
    }
    {
        VmHarness h;
        Program p(h, {});
        // The operand is the index that addString returns for the module name in the body's
        // constant table.
        p.body.op(Op::IMPORT_MODULE, p.body.addString("nowhere")).op(Op::POP);
        EXPECT_EQ(p.run(), InterpretResult::RuntimeError);
        EXPECT_EQ(h.lastError(), ":-1:Could not load module 'nowhere'.");
    }
}

TEST(Interpreter, MalformedCodeRaisesHostErrorsAndLeavesTheVmUsable) {
    struct Row {
        std::vector<uint8_t> code;
        const char* error;
    };
    // Some rows are rejected with a module name and an offset, others carry only a short text.
    // Both kinds arrive as the same exception type, so one catch covers the whole table.
    const Row rows[] = {
        {{77}, "malformed code in main at offset 0: unknown opcode 77"},
        {{1, 23, 255}, "malformed code in main at offset 2: unknown opcode 255"},
        {{1, 23, 86, 0, 0}, "malformed code in main at offset 2: unknown opcode 86"},
        {{76}, "unreachable CODE_END"},
        {{1, 23}, "unreachable CODE_END"}, // runs off the end into the guard
        {{23, 23}, "stack underflow"},
        {{13, 9, 64}, "local slot above the stack top"},
        {{19, 0, 64}, "field access on a non-instance"},
        {{0, 0, 9}, "malformed code in main at offset 0: constant index out of range"},
        {{17, 0x7F, 0}, "malformed code in main at offset 0: module variable out of range"},
        {{58, 0, 9}, "malformed code in main at offset 0: jump to a position that is not an instruction"},
        {{59, 0, 9}, "malformed code in main at offset 0: loop before the start of the code"},
        {{0, 0}, "malformed code in main at offset 0: truncated instruction"},
        {{15, 0, 64}, "malformed code in main at offset 0: upvalue index out of range"},
    };
    for (const Row& r : rows) {
        VmHarness h;
        BundleBuilder b;
        FnBuilder body = b.fn("main");
        // The bytes replace the builder's code directly, which allows sequences its methods would
        // not normally produce. Line information then has to be supplied by hand, as one run over
        // the full length.
        body.code = r.code;
        body.lineRuns = {{1, static_cast<uint32_t>(r.code.size())}};
        // The count is taken from the live core because main's variable list starts with the
        // core's variables, and the two have to agree for the bundle to reach the code under test.
        b.coreVariableCount = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
        b.addModule("main", h.mainVariables({}), body);
        const auto bytes = b.build();
        try {
            loadBundle(*h.vm, bytes);
            // Reached only when loadBundle returns normally, so a row that stops raising an error
            // is reported too.
            ADD_FAILURE() << "no host error for " << r.error;
        } catch (const WrenHostError& e) {
            EXPECT_NE(std::string(e.what()).find(r.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(h.call("[1, 2]", "count", {}), "2") << r.error;
    }
}

TEST(Interpreter, DeepFunctionsGetTheirStackRoomWhenEntered) {
    // Each call needs far more room than the fiber starts with, so the stack moves under frames
    // that are still running; their values and slots must come through intact.
    VmHarness h;
    Program p(h, {"r", "s", "inner"});
    FnBuilder g = p.fn("g");
    // Values that are never popped raise the stack room this function needs to more than 2000
    // slots.
    for (int i = 0; i < 2000; ++i) g.op(Op::NULL_);
    g.num(42).ret().op(Op::END);
    FnBuilder f = p.fn("f", 1);
    // With one parameter in slot 1, this value is local 2. It is pushed before the inner call and
    // read after it, so it must survive the move of the stack.
    f.num(5);
    for (int i = 0; i < 500; ++i) f.op(Op::NULL_);
    f.closure(g).call(0, "call()").storeModuleVar(p.slot("inner")).op(Op::POP);
    f.loadLocal(1).loadLocal(2).call(1, "+(_)").ret().op(Op::END);
    // This 7 stays at the bottom of the body's own stack during both calls and is stored in s at
    // the end.
    p.body.num(7);
    p.body.closure(f).num(30).call(1, "call(_)").storeModuleVar(p.slot("r")).op(Op::POP);
    // The result of f has been popped by now, so the top is the 7 again.
    p.body.storeModuleVar(p.slot("s")).op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    // The argument 30 plus the local 5. A slot still pointing into the old stack would give
    // something else.
    EXPECT_EQ(p.var("r").asNum(), 35);
    EXPECT_EQ(p.var("s").asNum(), 7);
    EXPECT_EQ(p.var("inner").asNum(), 42);
}

TEST(Interpreter, AFunctionCalledWithExtraArgumentsIgnoresThem) {
    // Fn.new {|a| var x = 10 ... } called with (1, 2): x is its own local, not the extra 2.
    VmHarness h;
    Program p(h, {"r"});
    FnBuilder f = p.fn("f", 1);
    // Slot 1 is the first argument, and slot 2 must be the 10 pushed here, which gives 11. If the
    // extra argument were left on the stack, slot 2 would hold it and the sum would be 3.
    f.num(10).loadLocal(2).loadLocal(1).call(1, "+(_)").ret().op(Op::END);
    p.body.closure(f).num(1).num(2).call(2, "call(_,_)").storeModuleVar(p.slot("r")).op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    EXPECT_EQ(p.var("r").asNum(), 11);
}

TEST(Interpreter, AMethodCalledWithFewerArgumentsThanItsParametersIsAHostError) {
    VmHarness h;
    Program p(h, {"A"});
    p.declareClass("A", "Object", 0);
    // The function declares two parameters but is bound under a signature that passes one, so
    // local 2 would have no argument behind it.
    FnBuilder m = p.fn("A.two", 2);
    m.loadLocal(2).ret().op(Op::END);
    p.bind("A", true, "two(_)", m);
    p.body.loadModuleVar(p.slot("A")).num(1).call(1, "two(_)").op(Op::POP);
    try {
        // The mismatch surfaces as an exception thrown through run(), not as a RuntimeError
        // result, because the code itself is at fault and not the script's values.
        p.run();
        ADD_FAILURE() << "no host error";
    } catch (const WrenHostError& e) {
        EXPECT_NE(std::string(e.what()).find("fewer arguments than its parameters"), std::string::npos) << e.what();
    }
    EXPECT_EQ(h.call("[1, 2]", "count", {}), "2");
}

TEST(Interpreter, NumberOperatorsInCodeAnswerAsTheirMethodsDo) {
    // Loaded code computes two numbers in place and makes the full call otherwise; either way
    // the answer (or the error) is the one the method gives when the host calls it.
    struct Operand {
        // The same value in two forms: notation is what the harness parses for a host call, emit
        // appends the matching bytecode. They must agree, or the comparison is meaningless.
        const char* notation;
        std::function<void(FnBuilder&)> emit;
    };
    auto number = [](const char* notation, double d) { return Operand{notation, [d](FnBuilder& f) { f.num(d); }}; };
    // The two zero-like and non-finite cases matter because arithmetic done in place must follow
    // floating-point rules exactly: 7 / -0 is negative infinity, and nan == nan is false.
    const Operand operands[] = {
        number("7", 7),
        number("2", 2),
        number("-0", -0.0),
        number("nan", std::numeric_limits<double>::quiet_NaN()),
        number("-inf", -std::numeric_limits<double>::infinity()),
        {"'x'", [](FnBuilder& f) { f.string("x"); }},
        {"null", [](FnBuilder& f) { f.op(Op::NULL_); }},
    };
    const char* ops[] = {"+(_)", "-(_)", "*(_)", "/(_)", "<(_)", ">(_)", "<=(_)", ">=(_)", "==(_)", "!=(_)"};
    for (const char* op : ops) {
        for (const Operand& a : operands) {
            for (const Operand& b : operands) {
                VmHarness h;
                // The method's own answer serves as the reference, so no table of expected results
                // is needed. On failure it is an exclamation mark followed by the message.
                const std::string expected = h.call(a.notation, op, {b.notation});
                Program p(h, {"r"});
                a.emit(p.body);
                b.emit(p.body);
                p.body.call(1, op).storeModuleVar(p.slot("r")).op(Op::POP);
                const InterpretResult result = p.run();
                // An error reads like ":-1:text". The search starts at 1 to skip the leading colon
                // and finds the second at index 3, so the text begins at 4; the mark in front
                // brings it into the form h.call uses.
                const std::string got = result == InterpretResult::Success
                                            ? h.describe(p.var("r"))
                                            : "!" + h.lastError().substr(h.lastError().find(':', 1) + 1);
                EXPECT_EQ(got, expected) << a.notation << " " << op << " " << b.notation;
            }
        }
    }
}

// Pops the top and stores `whenTrue` or `whenFalse` (as strings) into `into` by its truthiness.
void storeByBranch(Program& p, const char* into, const char* whenTrue, const char* whenFalse) {
    // A jump's target is the position where patchJump is called, so each patch must come at
    // exactly the point execution should resume. The unconditional jump keeps the first arm from
    // running on into the second, and both arms leave the stack at the same height.
    const size_t toFalse = p.body.jump(Op::JUMP_IF);
    p.body.string(whenTrue).storeModuleVar(p.slot(into)).op(Op::POP);
    const size_t over = p.body.jump(Op::JUMP);
    p.body.patchJump(toFalse);
    p.body.string(whenFalse).storeModuleVar(p.slot(into)).op(Op::POP);
    p.body.patchJump(over);
}

TEST(Interpreter, AComparisonBranchesAsItsAnswerDoes) {
    // A comparison followed by JUMP_IF is run as one step when both operands are numbers; the
    // branch taken must be the one the method's answer gives, and anything else (a string, null,
    // an error) goes through the call and the JUMP_IF as before.
    const char* ops[] = {"<(_)", ">(_)", "<=(_)", ">=(_)", "==(_)", "!=(_)"};
    const char* operands[] = {"1", "2", "-0", "nan", "'x'", "null"};
    auto emit = [](FnBuilder& f, const std::string& v) {
        if (v == "null") {
            f.op(Op::NULL_);
        } else if (v == "'x'") {
            f.string("x");
        } else if (v == "nan") {
            f.num(std::numeric_limits<double>::quiet_NaN());
        } else {
            // Parsing "-0" this way keeps the sign, so the negative zero really reaches the code.
            f.num(std::stod(v));
        }
    };
    for (const char* op : ops) {
        for (const char* a : operands) {
            for (const char* b : operands) {
                VmHarness h;
                const std::string answer = h.call(a, op, {b});
                // An error is kept as it is. Otherwise false and null select the second arm and
                // anything else the first: nan < 1 answers false, so "else" is expected.
                const std::string expected =
                    answer[0] == '!' ? answer : (answer == "false" || answer == "null" ? "else" : "then");
                Program p(h, {"r"});
                emit(p.body, a);
                emit(p.body, b);
                p.body.call(1, op);
                // The helper starts with the JUMP_IF, so it directly follows the comparison. An
                // instruction between them would break up the pair this test is about.
                storeByBranch(p, "r", "then", "else");
                const InterpretResult result = p.run();
                const std::string got = result == InterpretResult::Success
                                            ? h.describe(p.var("r"))
                                            : "!" + h.lastError().substr(h.lastError().find(':', 1) + 1);
                // describe() puts strings in quotes, so the expected arm gets them as well, while
                // an error text is compared bare.
                EXPECT_EQ(got, answer[0] == '!' ? expected : "'" + expected + "'") << a << " " << op << " " << b;
            }
        }
    }
}

TEST(Interpreter, AJumpIntoAPairRunsItsSecondInstructionAlone) {
    // `LOAD_LOCAL_0; CALL_0` and `<(_); JUMP_IF` run as pairs, and a jump to a RETURN returns in
    // place; a jump that lands on the second instruction of a pair must run that one alone.
    for (const bool viaJump : {false, true}) {
        VmHarness h;
        Program p(h, {"r", "s"});
        // r: `this.toString` on the module body's closure, or "abc".toString when jumped to.
        p.body.op(viaJump ? Op::TRUE_ : Op::FALSE_);
        // With true on the stack the code falls through, pushes "abc" and jumps to the call. With
        // false it lands on the load of local 0 and runs straight into the call.
        const size_t toPlain = p.body.jump(Op::JUMP_IF);
        p.body.string("abc");
        const size_t toCall = p.body.jump(Op::JUMP);
        p.body.patchJump(toPlain);
        p.body.loadLocal(0);
        // The target lies between the load and the call, in the middle of the pair. Running the
        // whole pair here would put the closure on the stack and ask it for toString instead of
        // the string.
        p.body.patchJump(toCall);
        p.body.call(0, "toString").storeModuleVar(p.slot("r")).op(Op::POP);
        // s: the comparison 2 < 1 is false, so its JUMP_IF goes to "less"; jumped to with `true` on
        // the stack, the JUMP_IF alone goes on to "more".
        p.body.op(viaJump ? Op::TRUE_ : Op::FALSE_);
        const size_t toCompare = p.body.jump(Op::JUMP_IF);
        p.body.op(Op::TRUE_);
        const size_t toBranch = p.body.jump(Op::JUMP);
        p.body.patchJump(toCompare);
        p.body.num(2).num(1).call(1, "<(_)");
        // This target lies between the comparison and the JUMP_IF that storeByBranch appends. Only
        // the true pushed above is on the stack then, so the comparison must not run.
        p.body.patchJump(toBranch);
        storeByBranch(p, "s", "more", "less");
        ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
        // The straight path only has to answer something other than 'abc'; the closure's own text
        // is not fixed here.
        EXPECT_EQ(h.describe(p.var("r")) == "'abc'", viaJump) << h.describe(p.var("r"));
        EXPECT_EQ(h.describe(p.var("s")), viaJump ? "'more'" : "'less'");
    }
    // f(x) { x ? 1 : 2 }: both arms end in a jump to the RETURN or the RETURN itself.
    VmHarness h;
    Program p(h, {"f", "r"});
    FnBuilder f = p.fn("f", 1);
    f.loadLocal(1);
    const size_t toElse = f.jump(Op::JUMP_IF);
    f.num(1);
    // This jump leads directly to the return, while the other arm reaches the same return by
    // falling through.
    const size_t toEnd = f.jump(Op::JUMP);
    f.patchJump(toElse);
    f.num(2);
    f.patchJump(toEnd);
    f.ret().op(Op::END);
    p.body.closure(f).storeModuleVar(p.slot("f")).op(Op::POP);
    p.body.loadModuleVar(p.slot("f")).op(Op::TRUE_).call(1, "call(_)");
    p.body.loadModuleVar(p.slot("f")).op(Op::NULL_).call(1, "call(_)");
    // Both answers are still on the stack: 1 for true and 2 for null, so the difference is -1.
    // Equal answers would give 0.
    p.body.call(1, "-(_)").storeModuleVar(p.slot("r")).op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    EXPECT_EQ(p.var("r").asNum(), -1);
}

TEST(Interpreter, AReplacedNumberOperatorIsCalledByCodeLoadedBefore) {
    VmHarness h;
    Program p(h, {"r", "s"});
    // The sum is computed in place before the replacement and by the new method after it.
    p.body.num(1).num(2).call(1, "+(_)").storeModuleVar(p.slot("r")).op(Op::POP);
    FnBuilder plus = p.fn("Num.+", 1);
    // The sum of 1 and 2 can never be 99, so the value stored in s tells which of the two ran.
    plus.num(99).ret().op(Op::END);
    p.bind("Num", false, "+(_)", plus);
    p.body.num(1).num(2).call(1, "+(_)").storeModuleVar(p.slot("s")).op(Op::POP);
    // The whole body is loaded before any of it runs, so the second addition already exists when
    // the method is replaced and has to notice the change.
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    EXPECT_EQ(p.var("r").asNum(), 3);
    EXPECT_EQ(p.var("s").asNum(), 99);
    EXPECT_EQ(h.call("5", "-(_)", {"1"}), "4"); // the others stay
}

// r = [10, 20] (or [7]), built with List.new() and add(_).
void storeList(Program& p, const char* into, std::initializer_list<double> items) {
    // The list goes into its variable first, and each add(_) fetches it from there and drops the
    // answer. The stack is therefore level afterwards, whatever the number of items.
    p.body.loadModuleVar(p.slot("List")).call(0, "new()").storeModuleVar(p.slot(into)).op(Op::POP);
    for (double d : items) p.body.loadModuleVar(p.slot(into)).num(d).call(1, "add(_)").op(Op::POP);
}

TEST(Interpreter, ListIterationInCodeAnswersAsItsMethodsDo) {
    // iterate(_) and iteratorValue(_) on a list are answered in place for a whole position in
    // range; every other position goes through the primitive, with its answer or its error.
    const char* positions[] = {"null", "0", "1", "2", "-1", "1.5", "nan", "'x'"};
    for (const char* signature : {"iterate(_)", "iteratorValue(_)"}) {
        for (const char* position : positions) {
            VmHarness h;
            const std::string expected = h.call("[10, 20]", signature, {position});
            Program p(h, {"r"});
            // List and position arrive as arguments in slots 1 and 2, so the call sits in a
            // function of its own and sees them only at run time.
            FnBuilder f = p.fn("f", 2);
            f.loadLocal(1).loadLocal(2).call(1, signature).ret().op(Op::END);
            storeList(p, "r", {10, 20});
            // The closure and the list go on the stack first; the code below pushes the position
            // as the second argument. The variable r can then be reused for the answer, since the
            // list has already been loaded.
            p.body.closure(f).loadModuleVar(p.slot("r"));
            const std::string pos = position;
            if (pos == "null") {
                p.body.op(Op::NULL_);
            } else if (pos == "'x'") {
                p.body.string("x");
            } else if (pos == "nan") {
                p.body.num(std::numeric_limits<double>::quiet_NaN());
            } else {
                p.body.num(std::stod(pos));
            }
            p.body.call(2, "call(_,_)").storeModuleVar(p.slot("r")).op(Op::POP);
            const InterpretResult result = p.run();
            const std::string got = result == InterpretResult::Success
                                        ? h.describe(p.var("r"))
                                        : "!" + h.lastError().substr(h.lastError().find(':', 1) + 1);
            EXPECT_EQ(got, expected) << signature << " " << position;
        }
    }
}

TEST(Interpreter, AReplacedListIterationIsCalledByCodeLoadedBefore) {
    VmHarness h;
    Program p(h, {"f", "r", "s"});
    FnBuilder f = p.fn("f", 1);
    f.loadLocal(1).num(0).call(1, "iterate(_)").ret().op(Op::END);
    p.body.closure(f).storeModuleVar(p.slot("f")).op(Op::POP);
    // r = f.call([7]) before the replacement, s after it.
    for (const char* into : {"r", "s"}) {
        if (std::string(into) == "s") {
            FnBuilder iterate = p.fn("List.iterate", 1);
            iterate.num(99).ret().op(Op::END);
            p.bind("List", false, "iterate(_)", iterate);
        }
        storeList(p, into, {7});
        p.body.loadModuleVar(p.slot("f")).loadModuleVar(p.slot(into)).call(1, "call(_)");
        p.body.storeModuleVar(p.slot(into)).op(Op::POP);
    }
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    // Position 0 is the last one in a list of one item, so the built-in iterate(_) answers false.
    EXPECT_EQ(h.describe(p.var("r")), "false");
    EXPECT_EQ(p.var("s").asNum(), 99);
}

TEST(Interpreter, ACallSiteFollowsTheClassOfEachReceiverAndRebinding) {
    // f(x) { x.foo(...) } remembers what it found for the last receiver's class; receivers of
    // other classes, a method bound again and a receiver without the method must all still be
    // right, for calls with no, one and two arguments.
    const char* signatures[] = {"foo", "foo(_)", "foo(_,_)"};
    for (int arity = 0; arity <= 2; ++arity) {
        const std::string sig = signatures[arity];
        VmHarness h;
        Program p(h, {"A", "B", "f", "r1", "r2", "r3", "r4", "r5"});
        // Appends a method and its binding at the current point of the body, so calling it again
        // for the same class rebinds the signature midway through the run.
        auto method = [&](const std::string& cls, double answer) {
            FnBuilder m = p.fn(cls + "." + sig, arity);
            m.num(answer);
            // The last argument counts too: the answer is answer + (last argument or 0).
            if (arity > 0) m.loadLocal(arity).call(1, "+(_)");
            m.ret().op(Op::END);
            p.bind(cls, false, sig, m);
        };
        p.declareClass("A", "Object", 0);
        p.constructor("A");
        method("A", 1);
        // B is declared after A has its method and then gets one of its own, so the two classes
        // answer differently for one signature.
        p.declareClass("B", "A", 0);
        p.constructor("B");
        method("B", 2);
        FnBuilder f = p.fn("f", 1);
        f.loadLocal(1);
        // The arguments are 10 and 20, so the last one equals ten times the arity.
        for (int a = 0; a < arity; ++a) f.num(10 * (a + 1));
        f.call(arity, sig).ret().op(Op::END);
        p.body.closure(f).storeModuleVar(p.slot("f")).op(Op::POP);
        auto callF = [&](const std::string& cls, const std::string& into) {
            // Each call makes a fresh instance but goes through the single closure in f, so all
            // five receivers meet at one call site.
            p.body.loadModuleVar(p.slot("f")).loadModuleVar(p.slot(cls)).call(0, "new()").call(1, "call(_)");
            p.body.storeModuleVar(p.slot(into)).op(Op::POP);
        };
        callF("A", "r1");
        callF("B", "r2");
        callF("A", "r3");
        method("A", 3); // bound again after the site has seen A
        callF("A", "r4");
        // B has its own method, so rebinding A's must leave its answer at 2.
        callF("B", "r5");
        ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
        const int extra = arity * 10;
        std::string got, expected;
        for (const char* r : {"r1", "r2", "r3", "r4", "r5"}) got += h.describe(p.var(r)) + " ";
        // With two arguments the last is 20 and the sequence becomes 21, 22, 21, 23, 22. A site
        // that kept its first find would repeat 21.
        for (int answer : {1, 2, 1, 3, 2}) expected += std::to_string(answer + extra) + " ";
        EXPECT_EQ(got, expected) << sig;
        Value fValue = p.var("f");
        PinnedValue keepF(*h.vm, fValue);
        Value seven = Value::number(7);
        // The site last saw B. A number has no such method, so the call must fail and not reuse
        // what was remembered.
        EXPECT_EQ(callMethod(*h.vm, fValue, "call(_)", {&seven, 1}).result, InterpretResult::RuntimeError);
        EXPECT_EQ(h.lastError(), ":-1:Num does not implement '" + sig + "'.");
    }
}

TEST(Interpreter, ACallSiteForgetsAClassThatWasCollected) {
    // A class freed by a collection leaves its block to the next object of that size, which can
    // be a new class. A call site that saw the old class must not take the new one for it. Both
    // classes only inherit `foo` (from S1 and from S2), so their own method tables never change.
    VmHarness h;
    Program p(h, {"S1", "S2", "A", "a", "f"});
    for (const char* super : {"S1", "S2"}) {
        p.declareClass(super, "Object", 0);
        FnBuilder foo = p.fn(std::string(super) + ".foo");
        // The second character of the name tells the two superclasses apart, so S1's method
        // answers 1 and S2's answers 2.
        foo.num(super[1] == '1' ? 1 : 2).ret().op(Op::END);
        p.bind(super, false, "foo", foo);
    }
    p.declareClass("A", "S1", 0);
    p.constructor("A"); // bound on A's metaclass
    FnBuilder f = p.fn("f", 1);
    f.loadLocal(1).call(0, "foo").ret().op(Op::END);
    p.body.closure(f).storeModuleVar(p.slot("f")).op(Op::POP);
    p.body.loadModuleVar(p.slot("A")).call(0, "new()").storeModuleVar(p.slot("a")).op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    Value fValue = p.var("f");
    PinnedValue keepF(*h.vm, fValue);
    Value a = p.var("a");
    // This call makes the site remember A's class together with the method inherited from S1.
    const CallResult first = callMethod(*h.vm, fValue, "call(_)", {&a, 1});
    ASSERT_EQ(first.result, InterpretResult::Success);
    EXPECT_EQ(h.describe(first.value), "1");
    // Drop A and its instance, collect, and make classes deriving from S2 until one lands where
    // A was.
    ObjModule* main = h.vm->getModule("main");
    // Only the address is kept. It is compared after the collection and never followed, because
    // the object is gone by then.
    const void* oldA = p.var("A").asObj();
    main->variables[static_cast<size_t>(p.slot("A"))] = Value::null();
    // The instance refers to its class, so clearing the class variable alone would leave A
    // reachable.
    main->variables[static_cast<size_t>(p.slot("a"))] = Value::null();
    a = Value::null();
    h.vm->collectGarbage();
    auto* s2 = static_cast<ObjClass*>(p.var("S2").asObj());
    std::vector<PinnedValue> keep;
    bool reused = false;
    for (int i = 0; i < 64 && !reused; ++i) {
        ObjClass* b = h.vm->newClass(s2, 0, h.vm->newString("B"));
        // Pinning each new class keeps its block occupied, so the next attempt has to take another
        // one and the search moves on.
        keep.emplace_back(*h.vm, Value::object(b));
        reused = b == oldA;
        Value instance = Value::object(h.vm->newInstance(b));
        const CallResult r = callMethod(*h.vm, fValue, "call(_)", {&instance, 1});
        ASSERT_EQ(r.result, InterpretResult::Success) << h.lastError();
        // A site that matched on the address alone would call S1's method and answer 1.
        EXPECT_EQ(h.describe(r.value), "2") << "class " << i;
    }
    EXPECT_TRUE(reused) << "no new class took the collected class's place; the check above proved less";
}

TEST(Interpreter, RunawayLoopsAndRecursionEndAsRuntimeErrors) {
    VmHarness h;
    // A smaller budget ends the endless loop quickly.
    h.vm->limits().stepBudget = 100000;
    {
        Program p(h, {});
        // The loop jumps back to itself and makes no call, so the call depth cannot stop it; only
        // the instruction budget can.
        const size_t top = p.body.position();
        p.body.loop(top);
        EXPECT_EQ(p.run(), InterpretResult::RuntimeError);
        EXPECT_EQ(h.lastError(), ":-1:Script ran too long: it used up its instruction budget.");
    }
    h.errors.clear();
    {
        // The recursion gets a VM of its own, which keeps the harness's limits, so the small
        // budget set above does not apply to it.
        VmHarness h2;
        Program p(h2, {"R"});
        p.declareClass("R", "Object", 0);
        FnBuilder rec = p.fn("R.down");
        rec.loadLocal(0).call(0, "down").ret().op(Op::END);
        p.bind("R", true, "down", rec);
        p.body.loadModuleVar(p.slot("R")).call(0, "down").op(Op::POP);
        EXPECT_EQ(p.run(), InterpretResult::RuntimeError);
        EXPECT_EQ(h2.lastError(), ":-1:Stack overflow: calls nested too deeply.");
        EXPECT_EQ(h2.errors.size(), 1u + h2.vm->limits().maxCallDepth); // the message, then every frame
    }
    EXPECT_EQ(h.call("3", "*(_)", {"3"}), "9"); // the VM goes on after a stopped run
}

TEST(Interpreter, AllocatingAMillionTimesKeepsTheHeapBounded) {
    VmHarness h;
    // The threshold of 1 MiB is far below what the loop allocates in total, so collections must
    // run while the script is going.
    h.vm->setGcThreshold(1 << 20);
    Program p(h, {"keep"});
    // var i = 0; while (i < 1000000) { keep = [i, "x" + "y", i..i]; i = i + 1 }
    p.body.num(0); // local 1: i
    const size_t top = p.body.position();
    p.body.loadLocal(1).num(1000000).call(1, "<(_)");
    const size_t exit = p.body.jump(Op::JUMP_IF);
    // addCore_(_) answers the list itself, so the three calls chain on one stack value and the
    // finished list is what gets stored.
    p.body.loadModuleVar(p.slot("List")).call(0, "new()").loadLocal(1).call(1, "addCore_(_)");
    p.body.string("x").string("y").call(1, "+(_)").call(1, "addCore_(_)");
    p.body.loadLocal(1).loadLocal(1).call(1, "..(_)").call(1, "addCore_(_)");
    p.body.storeModuleVar(p.slot("keep")).op(Op::POP);
    // STORE_LOCAL leaves the value on the stack. Without the POP the stack would grow by one value
    // per pass.
    p.body.loadLocal(1).num(1).call(1, "+(_)").op(Op::STORE_LOCAL, 1).op(Op::POP);
    p.body.loop(top);
    p.body.patchJump(exit);
    p.body.op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    // The bound is four times the threshold. Without collections the list, string and range made
    // in each pass would add up to some three million objects.
    EXPECT_LT(h.vm->bytesAllocated(), size_t{4} << 20);
    EXPECT_LT(h.vm->objectCount(), 100000u);
    EXPECT_EQ(h.describe(p.var("keep")), "[999999, 'xy', 999999..999999]");
    // Values the host pins survive collection; everything unreachable goes.
    Value pinned = h.vm->stringValue("pinned");
    PinnedValue pin(*h.vm, pinned);
    h.vm->collectGarbage();
    EXPECT_EQ(h.describe(pinned), "'pinned'");
}

TEST(Interpreter, DeadClosuresAreSizedWithoutTheirFunction) {
    // The sweep frees in heap-list order, so a dead closure's function can be freed before the
    // closure itself; sizing the closure must not read it (an ASan build reports the read).
    VmHarness h;
    // Collecting first leaves only reachable objects in the baseline, so the later collection can
    // be held to exact equality.
    h.vm->collectGarbage();
    const size_t baseBytes = h.vm->bytesAllocated();
    const size_t baseObjects = h.vm->objectCount();
    for (int round = 0; round < 50; ++round) {
        // The closure is allocated between the two functions and then pointed at the newer one.
        // Both have the same upvalue count, so the closure's real size stays what it was at
        // allocation.
        ObjFn* older = h.vm->newFn(nullptr);
        older->upvalueCount = 6;
        ObjClosure* closure = h.vm->newClosure(older);
        ObjFn* newer = h.vm->newFn(nullptr); // swept before the closure
        newer->upvalueCount = 6;
        closure->fn = newer;
    }
    EXPECT_GT(h.vm->bytesAllocated(), baseBytes);
    h.vm->collectGarbage();
    // If a closure were sized from a wrong upvalue count when freed, the byte total would miss the
    // baseline even though the object count matched.
    EXPECT_EQ(h.vm->bytesAllocated(), baseBytes);
    EXPECT_EQ(h.vm->objectCount(), baseObjects);
    // Blocks handed back to the pool were filed under their true size: reusing them works.
    Program p(h, {"keep"});
    // Allocating again makes use of the blocks just returned.
    p.body.loadModuleVar(p.slot("List")).call(0, "new()").storeModuleVar(p.slot("keep")).op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    EXPECT_EQ(h.describe(p.var("keep")), "[]");
}

TEST(Interpreter, MapsBuiltInALoopAreCollectedToo) {
    VmHarness h;
    h.vm->setGcThreshold(1 << 20);
    Program p(h, {"keep"});
    // 3000 times: keep = {}; for (j in 0...300) keep[j] = j
    p.body.num(0); // local 1: i
    const size_t top = p.body.position();
    p.body.loadLocal(1).num(3000).call(1, "<(_)");
    const size_t exit = p.body.jump(Op::JUMP_IF);
    p.body.loadModuleVar(p.slot("Map")).call(0, "new()").storeModuleVar(p.slot("keep")).op(Op::POP);
    // The inner counter is pushed anew on each outer pass and popped after the inner loop, so it
    // is local 2 every time.
    p.body.num(0); // local 2: j
    const size_t inner = p.body.position();
    p.body.loadLocal(2).num(300).call(1, "<(_)");
    const size_t innerExit = p.body.jump(Op::JUMP_IF);
    // The stack holds map, key and value, in that order. The subscript setter leaves an answer
    // that is not needed.
    p.body.loadModuleVar(p.slot("keep")).loadLocal(2).loadLocal(2).call(2, "[_]=(_)").op(Op::POP);
    p.body.loadLocal(2).num(1).call(1, "+(_)").op(Op::STORE_LOCAL, 2).op(Op::POP);
    p.body.loop(inner);
    p.body.patchJump(innerExit);
    p.body.op(Op::POP);
    p.body.loadLocal(1).num(1).call(1, "+(_)").op(Op::STORE_LOCAL, 1).op(Op::POP);
    p.body.loop(top);
    p.body.patchJump(exit);
    p.body.op(Op::POP);
    ASSERT_EQ(p.run(), InterpretResult::Success) << h.lastError();
    // Each map holds about 12 KB outside its object; without counting that storage no
    // collection would have run and all 3000 maps would still be there.
    EXPECT_LT(h.vm->objectCount(), 1500u);
    // The last map kept all its distinct keys, 0 to 299, through the collections that ran while it
    // was being filled.
    EXPECT_EQ(static_cast<ObjMap*>(p.var("keep").asObj())->count, 300u);
}

TEST(Interpreter, SymbolsInternOnlyWhenAsked) {
    VmHarness h;
    EXPECT_FALSE(h.vm->findSymbol("neverUsed(_,_,_)").has_value());
    // The size is taken after the failed lookup. Had that lookup added the name, symbol() below
    // would return one less than this.
    const size_t next = h.vm->symbolNames().size();
    EXPECT_EQ(h.vm->symbol("neverUsed(_,_,_)"), next);
    // A lookup after interning yields the same index, so the name was added once.
    EXPECT_EQ(h.vm->findSymbol("neverUsed(_,_,_)"), next);
}

} // namespace
} // namespace quirn::wren::test
