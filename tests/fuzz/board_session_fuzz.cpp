// Fuzzes the readers of stored boards: board session texts, draw commands and timed commands.
// A read never throws out of decode, and whatever reads back writes and reads again alike.
#include "whiteboard/board_session.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quirn::whiteboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const auto s = BoardSession::decode(text, 1);
        if (!s) return 0;
        std::string again;
        try {
            again = s->encode();
        } catch (const DrawCmdJsonError&) {
            return 0; // an out-of-range number read as infinity: a save refuses it
        }
        const auto back = BoardSession::decode(again, 1);
        if (!back || back->encode() != again) std::abort();
        break;
    }
    default: {
        if (text.size() > 4096) return 0;
        Json j = Json::parse(text.begin(), text.end(), nullptr, false);
        if (j.is_discarded() || !j.is_object()) return 0;
        try {
            if (data[0] % 3 == 1) {
                if (auto c = drawCmdFromJson(j)) {
                    try {
                        const Json out = drawCmdToJson(*c);
                        if (!(drawCmdFromJson(out) == c)) std::abort();
                    } catch (const DrawCmdJsonError&) {
                    }
                }
            } else {
                (void)TimedCmd::fromJson(j);
            }
        } catch (const DrawCmdJsonError&) {
        }
        break;
    }
    }
    return 0;
}
