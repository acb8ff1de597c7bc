// libFuzzer entry: any bytes must parse or fail with a message, never crash, hang or leak; what
// parses is laid out too when the math font is on the machine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "texmath/tex_parser.h"
#ifdef QUIRN_FUZZ_LAYOUT
#include "texmath/math_layout.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quirn::texmath;
    const ParseResult result = parseTex(std::string_view(reinterpret_cast<const char*>(data), size));
    if (result.ok() == !result.nodes.empty()) {
#ifdef QUIRN_FUZZ_LAYOUT
        if (result.ok()) {
            if (const MathFont* font = MathFont::shared()) {
                const LayoutResult laid = layoutMath(*font, result.nodes, MathStyle::Display);
                if (laid.ok() && !(laid.box.width >= -1e9f && laid.box.ascent >= -1e9f)) __builtin_trap();
            }
        }
#endif
        return 0;
    }
    __builtin_trap();
}
