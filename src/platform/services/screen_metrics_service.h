#pragma once
// The displays attached to the machine, as window fitting needs them.
#include <QtCore/QSize>

#include <vector>

namespace quirn {

struct DisplayInfo {
    QSize physicalSize;            // in physical pixels
    double devicePixelRatio = 1.0; // physical pixels per logical pixel; may be reported as 0
};

class ScreenMetricsService {
public:
    virtual ~ScreenMetricsService() = default;
    // Every display, in the system's order; empty when there is no display information.
    virtual std::vector<DisplayInfo> displays() const = 0;
};

} // namespace quirn
