// The board time at which each command of a recorded board first appeared. The frame loop notes
// every frame; only a frame whose list grew past the known commands stamps anything, so a frame
// that adds nothing costs a comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quirn::whiteboard {

class BoardCommandTimes {
public:
    // Stamps the commands past the known ones with ms rounded (halves away from zero); true when
    // something was stamped. Times are never removed.
    bool note(double ms, size_t commandCount) {
        if (commandCount <= times_.size()) return false;
        const int64_t t = std::isfinite(ms) ? static_cast<int64_t>(std::llround(ms)) : 0;
        times_.resize(commandCount, t);
        return true;
    }
    const std::vector<int64_t>& times() const { return times_; }
    size_t size() const { return times_.size(); }
    void clear() { times_.clear(); }

private:
    std::vector<int64_t> times_;
};

} // namespace quirn::whiteboard
