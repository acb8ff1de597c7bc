// A small core bundle assembled with the bytecode builder: it declares the classes that
// initializeCore binds primitives into (Bool, Fiber, Fn, Null, Num, Sequence, String, List, Map,
// Range, System, ClassAttributes) and System.print(_). It stands in for the compiled
// "assets/wbc/core.wbc" in tests and benchmarks, and lets a host start a VM without assets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quirn::wren {

std::vector<uint8_t> minimalCoreBundle();
// The core module's variables after the minimal core loaded, in slot order; bundles compiled
// against it list these first.
const std::vector<std::string>& minimalCoreVariables();

} // namespace quirn::wren
