/*
 * Assembles, as bytecode, a small core bundle that declares the basic classes and gives System a
 * print method. One table of classes drives both the variable list and the generated body, so
 * slots and declarations stay in step. The body creates each class, stores it in its variable,
 * then attaches print and ends the module.
 */
#include "wren_host/minimal_core.h"

#include "wren_host/bytecode_builder.h"

namespace quirn::wren {

namespace {

struct ClassDecl {
    const char* name;
    const char* superclass;
};

// A superclass must come before its subclasses, because the body loads its variable while creating
// them: Sequence precedes String.
constexpr ClassDecl kClasses[] = {
    {"Bool", "Object"},  {"Fiber", "Object"},    {"Fn", "Object"},       {"Null", "Object"},
    {"Num", "Object"},   {"Sequence", "Object"}, {"String", "Sequence"}, {"List", "Sequence"},
    {"Map", "Sequence"}, {"Range", "Sequence"},  {"System", "Object"},   {"ClassAttributes", "Object"},
};

int slotOf(const std::vector<std::string>& vars, const std::string& name) {
    for (size_t i = 0; i < vars.size(); ++i) {
        if (vars[i] == name) return static_cast<int>(i);
    }
    return -1;
}

} // namespace

// The three bootstrap variables come first, so Bool has slot 3.
const std::vector<std::string>& minimalCoreVariables() {
    static const std::vector<std::string> vars = [] {
        std::vector<std::string> v = {"Object", "Class", "Object metaclass"};
        for (const auto& c : kClasses) v.emplace_back(c.name);
        return v;
    }();
    return vars;
}

std::vector<uint8_t> minimalCoreBundle() {
    BundleBuilder b;
    b.isCore = true;
    b.coreVariableCount = 3;
    const auto& vars = minimalCoreVariables();
    FnBuilder body = b.fn("core");
    for (const auto& c : kClasses) {
        const int slot = slotOf(vars, c.name);
        body.string(c.name).loadModuleVar(slotOf(vars, c.superclass)).op(Op::CLASS, 0);
        body.storeModuleVar(slot);
        body.op(Op::NULL_).loadModuleVar(slot).op(Op::END_CLASS);
        body.op(Op::POP);
    }
    // System.print(_): writes the value's text and a line break, answers the value.
    FnBuilder print = b.fn("System.print(_)");
    print.arity = 1;
    // Local 0 is the receiver and local 1 the value; each call's result is dropped.
    print.loadLocal(0).loadLocal(1).call(1, "writeString_(_)").op(Op::POP);
    print.loadLocal(0).string("\n").call(1, "writeString_(_)").op(Op::POP);
    print.loadLocal(1).ret().op(Op::END);
    body.closure(print).loadModuleVar(slotOf(vars, "System")).method(true, "print(_)");
    body.op(Op::END_MODULE).ret().op(Op::END);
    b.addModule("core", vars, body);
    return b.build();
}

} // namespace quirn::wren
