// Readable listings of ".wbc" bundles and ".wbk" chunks: headers, tables, and every function's
// instructions with operands, constants and source lines. Used by the wbcdis program and tests.
#pragma once

#include "wren_host/wbc_reader.h"

#include <string>

namespace quirn::wren {

std::string disassembleBundle(const WbcBundle& bundle);
std::string disassembleChunk(const WbcChunk& chunk);
// One function record (nested function constants follow it), with symbol operands named from
// `symbols` when given.
std::string disassembleFn(const WbcFn& fn, const std::vector<std::string>* symbols, int depth = 0);

} // namespace quirn::wren
