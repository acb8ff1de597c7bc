// libFuzzer entry: any bytes must parse or fail with a message, never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "texmath/tex_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = quirn::texmath::parseTex(std::string_view(reinterpret_cast<const char*>(data), size));
    if (result.ok() == result.error.empty()) return 0;
    __builtin_trap();
}
