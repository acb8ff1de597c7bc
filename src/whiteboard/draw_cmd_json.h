// The stored JSON form of draw commands and of `TimedCmd` (a command with the board time at which
// it first appeared). Board sessions in the notebook store and the chat board files hold it, so
// the key order and the number forms ("10.0" for a whole double) are fixed.
#pragma once

#include "whiteboard/draw_cmd.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quirn::whiteboard {

using Json = nlohmann::ordered_json;

// A stored command holding a value of the wrong kind; also raised by the writer for a number
// JSON cannot hold (NaN, infinities).
class DrawCmdJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// {"type": "circle", "x": 10.0, ...}; throws DrawCmdJsonError for a non-finite number.
Json drawCmdToJson(const DrawCmd& cmd);
// None for a missing or unknown "type"; DrawCmdJsonError for a value of the wrong kind.
std::optional<DrawCmd> drawCmdFromJson(const Json& map);
// The "type" name of a command ("circle", "ntext", ...).
const char* drawCmdType(const DrawCmd& cmd);

struct TimedCmd {
    int64_t t = 0; // board ms of the first frame that showed the command
    DrawCmd c;
    Json toJson() const;
    // None for a command of an unknown kind; DrawCmdJsonError when "c" is no object or a value
    // has the wrong kind.
    static std::optional<TimedCmd> fromJson(const Json& map);
};

// Pairs command i with timings[i], the last timing past the end, 0 without timings.
std::vector<TimedCmd> pairCommandsWithTimings(const DrawCmds& commands, const std::vector<int64_t>& timings);

// Whether every number of the command is finite (JSON can hold it).
bool drawCmdIsFinite(const DrawCmd& cmd);

} // namespace quirn::whiteboard
