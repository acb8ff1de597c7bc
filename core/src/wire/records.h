#pragma once
// The core's structs of every record, enumeration and union of quirn/records.def, with core types
// (std::string, float, std::vector<...>), and their codecs: r.read<RawStrokeDto>(),
// w.write<List<NotebookMetaDto>>(list).
#include "wire/wire.h"

#include <type_traits>
#include <variant>

namespace quirn::core::wire {

template <class Tag> using WireT = CoreT<Tag>;

[[noreturn]] inline void unionTagError(const char* name, int32_t tag) {
    throw DecodeError(std::string("unknown ") + name + " tag " + std::to_string(tag));
}
[[noreturn]] inline void enumIndexError(const char* name, int32_t index) {
    throw DecodeError(std::string(name) + " index " + std::to_string(index) + " out of range");
}

#include "quirn/records_gen.inc"

} // namespace quirn::core::wire

namespace quirn::core {
using namespace quirn::core::wire; // records read as quirn::core::RawStrokeDto in module code
}
