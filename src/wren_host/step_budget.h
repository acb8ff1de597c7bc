#pragma once
// The runtime error of a host entry (module body, chunk, callMethod) that spent its whole step
// budget (VmLimits::stepBudget): hosts that tell a runaway script from a failing one look for it.
namespace quirn::wren {

inline constexpr const char* kStepBudgetSpent = "Script ran too long: it used up its instruction budget.";

} // namespace quirn::wren
