// Test-side helpers: a VM with the minimal core and captured callbacks, a compact notation
// for making and describing values, and a builder for a "main" module bundle.
#pragma once

#include "wren_host/bytecode_builder.h"
#include "wren_host/minimal_core.h"
#include "wren_host/vm.h"

#include <memory>
#include <string>
#include <vector>

namespace quirn::wren::test {

struct VmHarness {
    explicit VmHarness(bool withCore = true);

    std::unique_ptr<Vm> vm;
    std::vector<std::string> errors; // "module:line:message", the first with module "" and line -1
    std::string output;
    // Foreign methods by "module.Class.signature" (a leading "static " for static ones).
    std::vector<std::pair<std::string, ForeignMethod>> foreign;

    // Notation: null, true, false, numbers (1, -0, 1.5e3, nan, inf, -inf), 'text' with \xNN,
    // ranges 1..3 and 1...3, lists [a, b], maps {k: v}, a core class by name (Num), fnN for a
    // closure of arity N that returns null.
    Value make(const std::string& notation);
    // Strings quoted ('é'), lists and maps by their elements, classes by name, others by their
    // Wren text.
    std::string describe(Value v);
    // Calls the method; "!" followed by the error message when it fails.
    std::string call(const std::string& receiver, const std::string& signature, const std::vector<std::string>& args);

    // The core module's variables followed by `extra`; slot numbers as a compiler would use.
    std::vector<std::string> mainVariables(const std::vector<std::string>& extra) const;
    int coreSlot(const std::string& name) const;
    InterpretResult runMain(BundleBuilder& b, FnBuilder body, const std::vector<std::string>& extraVariables = {});
    std::string lastError() const { return errors.empty() ? std::string() : errors.front(); }
};

} // namespace quirn::wren::test
