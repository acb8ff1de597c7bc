// Loading bundles and chunks into a VM, and the host's entry points.
#include "support/vm_harness.h"
#include "wren_host/wbc_reader.h"

#include <gtest/gtest.h>

namespace quirn::wren::test {
namespace {

// Turns a refused load into its message so tests can compare exact texts. The InterpretResult is
// dropped, so "ok" means no WbcLoadException was thrown, not that the body ran without a runtime
// error. Other exception types pass through to the test.
std::string loadError(VmHarness& h, const std::vector<uint8_t>& bytes, bool chunk = false) {
    try {
        if (chunk) {
            loadChunk(*h.vm, bytes);
        } else {
            loadBundle(*h.vm, bytes);
        }
    } catch (const WbcLoadException& e) {
        return e.what();
    }
    return "ok";
}

// A module body that prints `text` once (System.print) and defines `var` = 1.
FnBuilder printingBody(VmHarness& h, BundleBuilder& b, const std::string& text, int varSlot) {
    FnBuilder body = b.fn("body");
    body.loadModuleVar(h.coreSlot("System")).string(text).call(1, "print(_)").op(Op::POP);
    // The store leaves its value on the stack, hence the POP. A negative varSlot skips the
    // definition and leaves a body that just prints.
    if (varSlot >= 0) body.num(1).storeModuleVar(varSlot).op(Op::POP);
    // END_MODULE supplies the value that RETURN takes; the stack is empty before it.
    body.op(Op::END_MODULE).ret().op(Op::END);
    return body;
}

// Passing false skips initializeCore, so the VM has no core classes. Both container kinds have to
// be turned away with the same text.
TEST(Loader, RefusesContainersBeforeCoreInitialisation) {
    VmHarness h(false);
    BundleBuilder b;
    FnBuilder body = b.fn();
    body.end();
    b.addModule("main", {}, body);
    EXPECT_EQ(loadError(h, b.build()), "WbcLoadException: core is not initialised");
    ChunkBuilder c;
    c.body.end();
    EXPECT_EQ(loadError(h, c.build(), true), "WbcLoadException: core is not initialised");
}

// Two refusals are checked: a wrong core size, and a required module that is absent. The second
// bundle also carries a module that would have become pending, which shows whether a refused load
// leaves traces.
TEST(Loader, CoreSizeAndRequiredModulesAreCheckedBeforeAnyChange) {
    VmHarness h;
    const size_t core = h.vm->coreModule()->variables.size();
    BundleBuilder b;
    // One less than the real count is enough to be refused: the sizes must be equal, because core
    // variables are addressed by slot number.
    b.coreVariableCount = static_cast<uint32_t>(core - 1);
    FnBuilder body = b.fn();
    body.end();
    b.addModule("main", {}, body);
    EXPECT_EQ(loadError(h, b.build()), "WbcLoadException: bundle expects a " + std::to_string(core - 1) +
                                           "-variable core, this VM has " + std::to_string(core));

    BundleBuilder r;
    r.coreVariableCount = static_cast<uint32_t>(core);
    r.require("drawing");
    FnBuilder lib = r.fn();
    lib.end();
    // "helper" is not the last module, so it is not the root and would be left pending if
    // registration came before the requirement check.
    r.addModule("helper", h.mainVariables({}), lib);
    FnBuilder main = r.fn();
    main.end();
    r.addModule("main", h.mainVariables({}), main);
    EXPECT_EQ(loadError(h, r.build()), "WbcLoadException: bundle requires module 'drawing', which is not loaded "
                                       "(load its runtime bundle first)");
    // Neither the non-root "helper" nor the root "main" may have reached the VM.
    EXPECT_TRUE(h.vm->pendingModules.empty());
    EXPECT_EQ(h.vm->getModule("main"), nullptr);
}

// Follows a library module from pending to loaded. A bundle without a root registers its modules
// and runs nothing; the first import runs the body, and later imports reuse the module.
TEST(Loader, ModulesWithoutRootStayPendingAndRunOnceWhenImported) {
    VmHarness h;
    const auto core = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
    {
        BundleBuilder lib;
        lib.coreVariableCount = core;
        lib.noRoot = true;
        auto vars = h.mainVariables({"Shape"});
        // Extra names come after the core's, so "Shape" has the last slot, vars.size() - 1, and
        // the body sets it to 1.
        lib.addModule("shapes", vars, printingBody(h, lib, "shapes ran", static_cast<int>(vars.size() - 1)));
        const auto bytes = lib.build();
        // Success here means registered: the empty output below shows the body has not run yet.
        EXPECT_EQ(loadBundle(*h.vm, bytes), InterpretResult::Success);
        EXPECT_EQ(h.output, "");
        EXPECT_EQ(h.vm->pendingModules.count("shapes"), 1u);
    }
    // Run 0 finds "shapes" pending and run 1 finds it already loaded; require() has to accept
    // both. Each run uses its own module name, app0 then app1, so the second is a new module
    // rather than a reload.
    for (int run = 0; run < 2; ++run) {
        BundleBuilder app;
        app.coreVariableCount = core;
        app.require("shapes");
        auto vars = h.mainVariables({"Shape" + std::to_string(run)});
        FnBuilder body = app.fn("main");
        // The import leaves a result on the stack that the body has no use for, so it is popped.
        body.op(Op::IMPORT_MODULE, body.addString("shapes")).op(Op::POP);
        // IMPORT_VARIABLE names just the variable. The module comes from the import before it, so
        // the two instructions have to stay in this order.
        body.op(Op::IMPORT_VARIABLE, body.addString("Shape")).storeModuleVar(static_cast<int>(vars.size() - 1));
        body.op(Op::POP).op(Op::END_MODULE).ret().op(Op::END);
        const std::string name = "app" + std::to_string(run);
        app.addModule(name, vars, body);
        const auto bytes = app.build();
        ASSERT_EQ(loadBundle(*h.vm, bytes), InterpretResult::Success) << h.lastError();
        EXPECT_EQ(h.describe(*findVariable(*h.vm, name, "Shape" + std::to_string(run))), "1");
    }
    EXPECT_EQ(h.output, "shapes ran\n"); // the body ran once, at the first import
    EXPECT_TRUE(h.vm->pendingModules.empty());

    // A missing variable is found when the import instruction executes, not while loading, so the
    // outcome is a RuntimeError result and a reported message instead of an exception.
    BundleBuilder bad;
    bad.coreVariableCount = core;
    FnBuilder body = bad.fn("main");
    body.op(Op::IMPORT_MODULE, body.addString("shapes")).op(Op::POP);
    body.op(Op::IMPORT_VARIABLE, body.addString("Circle")).op(Op::POP).end();
    bad.addModule("other", h.mainVariables({}), body);
    EXPECT_EQ(loadBundle(*h.vm, bad.build()), InterpretResult::RuntimeError);
    EXPECT_EQ(h.lastError(), ":-1:Could not find a variable named 'Circle' in module 'shapes'.");
}

// Call operands in a container index its own symbol table. The loader has to map them to the VM's
// numbering, or a call would dispatch to some other method.
TEST(Loader, SymbolOperandsAreRewrittenToTheVmsSymbols) {
    VmHarness h;
    BundleBuilder b;
    // Intern signatures in an order unlike the VM's, so container index != VM index.
    b.symbols.intern("zzz(_,_,_)");
    b.symbols.intern("another()");
    FnBuilder body = b.fn("main");
    // "+(_)" is the third signature interned, so its container index is 2. The result goes to the
    // slot just past the core variables, which is where runMain places "sum".
    body.num(2).num(3).call(1, "+(_)").storeModuleVar(static_cast<int>(h.mainVariables({}).size())).op(Op::POP);
    body.op(Op::END_MODULE).ret().op(Op::END);
    ASSERT_EQ(h.runMain(b, body, {"sum"}), InterpretResult::Success) << h.lastError();
    EXPECT_EQ(h.describe(*findVariable(*h.vm, "main", "sum")), "5");
}

// A chunk states how many variables its module must already have, which fixes the replay order.
// With N core variables, the first chunk expects N and adds "a" at slot N; the second expects N +
// 1 and adds "b" at slot N + 1.
TEST(Loader, ChunksReplayInOrderIntoTheirModule) {
    VmHarness h;
    const auto coreVars = h.vm->coreModule()->variables.size();
    auto chunk = [&](uint32_t expected, std::vector<std::string> added, double value) {
        ChunkBuilder c;
        c.moduleName = "lesson";
        c.moduleVariableCount = expected;
        c.newVariables = added;
        c.body = c.fn("step");
        // Stores into the last variable this chunk adds: expected existing ones plus the added
        // ones, minus one for the zero-based slot.
        c.body.num(value).storeModuleVar(static_cast<int>(expected + added.size() - 1)).op(Op::POP);
        // A core slot number is valid in "lesson" too, because a new module starts with the core
        // variables in the same order.
        c.body.loadModuleVar(h.coreSlot("System")).string("step").call(1, "print(_)").op(Op::POP);
        c.body.op(Op::NULL_).ret().op(Op::END);
        return c.build();
    };
    const auto first = chunk(static_cast<uint32_t>(coreVars), {"a"}, 1);
    const auto second = chunk(static_cast<uint32_t>(coreVars + 1), {"b"}, 2);
    // The second step before the first: the module (created now) has too few variables.
    EXPECT_EQ(loadError(h, second, true), "WbcLoadException: chunk for \"lesson\" expects " +
                                              std::to_string(coreVars + 1) + " module variables, this VM has " +
                                              std::to_string(coreVars) +
                                              " (replay chunks in order into a matching VM)");
    // The refused chunk has still created the module. It holds nothing but the core variables, so
    // the first chunk's expected count matches it below.
    ASSERT_NE(h.vm->getModule("lesson"), nullptr); // created with copies of the core variables
    EXPECT_EQ(h.vm->getModule("lesson")->variableNames, h.vm->coreModule()->variableNames);
    EXPECT_EQ(loadChunk(*h.vm, first), InterpretResult::Success) << h.lastError();
    EXPECT_EQ(loadChunk(*h.vm, second), InterpretResult::Success) << h.lastError();
    EXPECT_EQ(h.describe(*findVariable(*h.vm, "lesson", "a")), "1");
    EXPECT_EQ(h.describe(*findVariable(*h.vm, "lesson", "b")), "2");
    // Two lines for three load attempts: the refused chunk never ran its body.
    EXPECT_EQ(h.output, "step\nstep\n");
}

// Redeclaring "x" must reuse its slot. The second chunk expects coreVars + 1 variables and names
// one that exists, so the value stays 7 and the count does not grow to coreVars + 2.
TEST(Loader, AChunkNamingAnExistingVariableKeepsItsValue) {
    VmHarness h;
    const auto coreVars = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
    ChunkBuilder c1;
    c1.moduleName = "main";
    c1.moduleVariableCount = coreVars;
    c1.newVariables = {"x"};
    c1.body = c1.fn();
    c1.body.num(7).storeModuleVar(static_cast<int>(coreVars)).op(Op::POP).end();
    ASSERT_EQ(loadChunk(*h.vm, c1.build()), InterpretResult::Success);
    ChunkBuilder c2;
    c2.moduleName = "main";
    c2.moduleVariableCount = coreVars + 1;
    c2.newVariables = {"x"};
    c2.body = c2.fn();
    c2.body.end();
    ASSERT_EQ(loadChunk(*h.vm, c2.build()), InterpretResult::Success);
    EXPECT_EQ(h.describe(*findVariable(*h.vm, "main", "x")), "7");
    EXPECT_EQ(h.vm->getModule("main")->variables.size(), coreVars + 1);
}

// Builds by hand a class with a constructor, a setter-like method and a getter, then drives an
// instance through the host entry points. Looking up a variable in a module that was never loaded
// gives an empty optional.
TEST(Loader, CallMethodAndFindVariable) {
    VmHarness h;
    EXPECT_FALSE(findVariable(*h.vm, "main", "sim").has_value());
    BundleBuilder b;
    auto vars = h.mainVariables({"Animation", "anim"});
    const int cls = static_cast<int>(vars.size() - 2), inst = static_cast<int>(vars.size() - 1);
    FnBuilder body = b.fn("main");
    // CLASS takes the name and then the superclass from the stack, here the variable in slot 0.
    // Its operand 1 is the number of fields, needed because both methods use field 0.
    body.string("Animation").loadModuleVar(0).op(Op::CLASS, 1).storeModuleVar(cls).op(Op::POP);
    FnBuilder frame = b.fn("animateFrame(_)");
    frame.arity = 1;
    // Local 0 is the receiver, so the argument is local 1. The stored value is popped and null
    // returned, which is what the callMethod check below expects.
    frame.loadLocal(1).op(Op::STORE_FIELD_THIS, 0).op(Op::POP).op(Op::NULL_).ret().op(Op::END);
    // The closure is pushed first and the class above it; method() binds one to the other. Its
    // first argument is false for an instance method and true for a static one.
    body.closure(frame).loadModuleVar(cls).method(false, "animateFrame(_)");
    FnBuilder last = b.fn("last");
    last.op(Op::LOAD_FIELD_THIS, 0).ret().op(Op::END);
    body.closure(last).loadModuleVar(cls).method(false, "last");
    FnBuilder ctor = b.fn("new()");
    // CONSTRUCT replaces the class in local 0 with a new instance, so returning local 0 hands back
    // the object.
    ctor.op(Op::CONSTRUCT).loadLocal(0).ret().op(Op::END);
    body.closure(ctor).loadModuleVar(cls).method(true, "new()");
    body.loadModuleVar(cls).call(0, "new()").storeModuleVar(inst).op(Op::POP);
    body.op(Op::END_MODULE).ret().op(Op::END);
    b.coreVariableCount = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
    b.addModule("main", vars, body);
    ASSERT_EQ(loadBundle(*h.vm, b.build()), InterpretResult::Success) << h.lastError();
    Value anim = *findVariable(*h.vm, "main", "anim");
    Value half = Value::number(0.5);
    CallResult r = callMethod(*h.vm, anim, "animateFrame(_)", {&half, 1});
    EXPECT_EQ(r.result, InterpretResult::Success);
    EXPECT_TRUE(r.value.isNull());
    // Reading the field back in a second call shows that the first call changed the instance
    // itself.
    EXPECT_EQ(h.describe(callMethod(*h.vm, anim, "last", {}).value), "0.5");
    // Without the method: reported through the callback, runtimeError, value null.
    h.errors.clear();
    CallResult missing = callMethod(*h.vm, anim, "draw()", {});
    EXPECT_EQ(missing.result, InterpretResult::RuntimeError);
    EXPECT_TRUE(missing.value.isNull());
    EXPECT_EQ(h.errors, std::vector<std::string>{":-1:Animation does not implement 'draw()'."});
    // A host can ask whether a method exists without changing the VM.
    auto* animClass = static_cast<ObjClass*>(anim.asObj()->objClass);
    // The symbol must already exist, since defining the method gave it one; it then serves as the
    // key for the class's method lookup.
    auto sym = h.vm->findSymbol("animateFrame(_)");
    ASSERT_TRUE(sym.has_value());
    EXPECT_NE(animClass->method(*sym), nullptr);
}

// Each row puts raw code into a fresh VM and expects it either to load or to be refused with a
// text that gives the function and offset. Slot 0 exists in every frame and may be captured, yet
// POP cannot take it: with arity 0, capturing local 0 loads while a leading POP underflows.
TEST(Loader, StackDepthIsVerifiedAlongEveryPath) {
    struct Row {
        int innerArity; // the arity of a function made with CLOSURE first, or -1
        std::vector<uint8_t> innerCode;
        std::vector<uint8_t> code; // the module body (after the CLOSURE and its POP)
        const char* error;         // nullptr: loads
        int captured = -1;         // the main body's local the function captures, if any
    };
    const Row rows[] = {
        {-1, {}, {1, 23, 1, 64}, nullptr},                           // NULL POP NULL RETURN
        {-1, {}, {64}, "at offset 0: stack underflow"},              // RETURN with nothing to return
        {-1, {}, {1, 26, 0, 0, 64}, "at offset 1: stack underflow"}, // CALL_2 with a receiver only
        {-1, {}, {1, 69, 64}, "at offset 1: stack underflow"},       // END_CLASS takes two
        {-1, {}, {14, 1, 1, 64}, "at offset 0: local slot above the stack top"},
        {-1, {}, {1, 14, 1, 64}, nullptr}, // STORE_LOCAL 1 with slot 1 there
        // TRUE; JUMP_IF over a NULL: the two paths meet with different depths.
        {-1, {}, {3, 60, 0, 1, 1, 1, 64}, "at offset 4: stack depth differs where paths meet"},
        // A loop whose body leaves a value behind each time round.
        {-1, {}, {1, 59, 0, 4}, "at offset 1: stack depth differs where paths meet"},
        // AND keeps its value when it jumps and drops it when not: both reach RETURN with one.
        {-1, {}, {3, 61, 0, 1, 1, 64}, nullptr},
        {-1, {}, {3, 61, 0, 0, 1, 64}, "stack depth differs where paths meet"},
        // Code after an unconditional jump that nothing reaches is not held to a depth.
        {-1, {}, {58, 0, 1, 23, 1, 64}, nullptr},
        // Inside functions: parameters are slots; a capture must lie below the top.
        {2, {6, 64}, {1, 64}, nullptr},
        {2, {7, 64}, {1, 64}, "in inner at offset 0: local slot above the stack top"},
        {0, {23, 1, 64}, {1, 64}, "in inner at offset 0: stack underflow"},
        {0, {1, 64}, {1, 64}, nullptr, 0},
        {0, {1, 64}, {1, 64}, "in main at offset 0: captured local above the stack top", 1},
    };
    // The loop row, traced: NULL raises the depth by one, then LOOP at offset 1 ends at 4 and goes
    // back 4 bytes to offset 0. That offset was first reached one value lower, so the depths
    // disagree.
    for (const Row& r : rows) {
        VmHarness h;
        BundleBuilder b;
        FnBuilder body = b.fn("main");
        if (r.innerArity >= 0) {
            FnBuilder inner = b.fn("inner");
            inner.arity = r.innerArity;
            // Raw bytes go in directly, without the builder's emit methods, so the line run has to
            // be written by hand to cover them.
            inner.code = r.innerCode;
            inner.lineRuns = {{1, static_cast<uint32_t>(r.innerCode.size())}};
            if (r.captured >= 0) {
                inner.upvalueCount = 1;
                // The pair {true, n} captures local n of the enclosing body. When CLOSURE
                // executes, just slot 0 is there, so 0 is accepted and 1 is above the top.
                body.closure(inner, {{true, r.captured}});
            } else {
                body.closure(inner);
            }
            body.op(Op::POP);
        }
        // Appended after any CLOSURE and POP. Rows that give an offset in the module body's own
        // code use innerArity -1, so their code starts at 0.
        body.code.insert(body.code.end(), r.code.begin(), r.code.end());
        // Replaces the runs the builder made, so that one run covers the closure prefix and the
        // row's bytes together.
        body.lineRuns = {{1, static_cast<uint32_t>(body.code.size())}};
        b.coreVariableCount = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
        b.addModule("main", h.mainVariables({}), body);
        const auto bytes = b.build();
        std::string error = "loads";
        try {
            loadBundle(*h.vm, bytes);
        } catch (const WrenHostError& e) {
            error = e.what();
        }
        if (r.error) {
            EXPECT_NE(error.find(r.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "loads");
        }
        // Whatever the row did, the VM must still be able to run a method afterwards.
        EXPECT_EQ(h.call("[1, 2]", "count", {}), "2") << error;
    }
}

TEST(Loader, AModuleBodyWithParametersIsRefusedWhenRun) {
    // Its code is verified as if the parameters were there; a module body is entered without.
    VmHarness h;
    BundleBuilder b;
    FnBuilder body = b.fn("main");
    // With arity 2, slots 0 to 2 count as present, so reading local 2 passes verification. A body
    // is entered with no arguments, and that mismatch is refused at the start of the run.
    body.arity = 2;
    body.loadLocal(2).ret().op(Op::END);
    b.coreVariableCount = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
    b.addModule("main", h.mainVariables({}), body);
    try {
        loadBundle(*h.vm, b.build());
        ADD_FAILURE() << "no host error";
    } catch (const WrenHostError& e) {
        EXPECT_NE(std::string(e.what()).find("entered with fewer values than its parameters"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(h.call("[1, 2]", "count", {}), "2");
}

// Uses a POP on an empty stack, as in the bundle rows, to show that chunk code goes through the
// same depth check and that the message names the chunk's function.
TEST(Loader, ChunksAreVerifiedToo) {
    VmHarness h;
    ChunkBuilder c;
    c.moduleName = "lesson";
    c.moduleVariableCount = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
    c.body = c.fn("step");
    c.body.op(Op::POP).op(Op::NULL_).ret().op(Op::END);
    try {
        loadChunk(*h.vm, c.build());
        ADD_FAILURE() << "chunk loaded";
    } catch (const WrenHostError& e) {
        EXPECT_NE(std::string(e.what()).find("in step at offset 0: stack underflow"), std::string::npos) << e.what();
    }
    EXPECT_EQ(h.call("[1, 2]", "count", {}), "2");
}

// A foreign method that calls back into callMethod would start a second run inside the first. The
// inner call throws, the outer run ends with that message, and the VM can run again afterwards.
TEST(Loader, NestedRunsAreRefused) {
    VmHarness h;
    // Must be registered before loadBundle, because the method is bound while the module body
    // runs. The key has to match the harness's form exactly, including the leading "static ".
    h.foreign.push_back({"static main.Re.enter()", [](Vm& vm) { callMethod(vm, Value::number(1), "toString", {}); }});
    BundleBuilder b;
    auto vars = h.mainVariables({"Re"});
    FnBuilder body = b.fn("main");
    body.string("Re").loadModuleVar(0).op(Op::FOREIGN_CLASS).storeModuleVar(static_cast<int>(vars.size() - 1));
    // For a foreign method the signature string takes the place of the closure under the class;
    // the VM uses it to ask the host for the implementation.
    body.string("enter()").loadModuleVar(static_cast<int>(vars.size() - 1)).method(true, "enter()");
    body.loadModuleVar(static_cast<int>(vars.size() - 1)).call(0, "enter()").op(Op::POP).end();
    b.coreVariableCount = static_cast<uint32_t>(h.vm->coreModule()->variables.size());
    b.addModule("main", vars, body);
    // The foreign method's exception becomes the run's runtime error.
    EXPECT_EQ(loadBundle(*h.vm, b.build()), InterpretResult::RuntimeError);
    EXPECT_NE(h.lastError().find("already running"), std::string::npos) << h.lastError();
    // 1 + 1 on the same VM shows that the failed run did not leave it marked as running.
    EXPECT_EQ(h.call("1", "+(_)", {"1"}), "2");
}

} // namespace
} // namespace quirn::wren::test
