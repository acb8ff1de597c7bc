// Text listing of compiled functions, for tests and for `wrenc --dump`: one instruction per
// line, symbols and constants written out, nested functions listed after their parent.
#pragma once

#include "compiler.h"

#include <string>
#include <vector>

namespace wrenc {

std::string disassemble(const FnProto& fn, const std::vector<std::string>& symbols);

} // namespace wrenc
