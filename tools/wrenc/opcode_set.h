// The compiler emits the VM's own opcode table (src/wren_host/opcodes.h); nothing is restated here.
#pragma once

#include "wren_host/opcodes.h"
#include "wren_host/wbc_format.h"

namespace wrenc {
using quirn::wren::Op;
} // namespace wrenc
