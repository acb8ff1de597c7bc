#pragma once
// Small ink for the recognition tests: strokes whose ink box is exactly the given box.
#include "ink/ink_types.h"

#include <vector>

namespace quirn::test {

// A diagonal stroke across the box, radius 0 so that its box is (left, top, width x height).
inline StrokePtr boxStroke(double left, double top, double width, double height, std::optional<int> id = {},
                           BrushTool tool = BrushTool::pen) {
    return CommittedStroke::make({SP{left, top, 0}, SP{left + width, top + height, 0}}, kDefaultInkColor, tool, 1.0,
                                 id);
}

inline StrokeList page(std::vector<StrokePtr> strokes) {
    return makeStrokeList(std::move(strokes));
}

} // namespace quirn::test
