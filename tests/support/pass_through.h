#pragma once
// A stroke smoother that leaves the points where the pointer went, at the middle of the pressure
// radius range (the app smooths with the native core, which views under test do without).
#include "ink/stroke_record.h"

#include <span>
#include <vector>

namespace quirn::test {

inline StrokeSmoother passThrough() {
    return [](std::span<const RawSample> raw, double minR, double maxR) {
        std::vector<SP> out;
        for (const RawSample& s : raw) out.push_back(SP{s.x, s.y, (minR + maxR) / 2});
        return out;
    };
}

} // namespace quirn::test
