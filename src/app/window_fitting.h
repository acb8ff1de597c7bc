#pragma once
// Choosing the opening size of the main window from the largest display.
#include "platform/services/screen_metrics_service.h"

#include <QtCore/QSizeF>

#include <optional>
#include <vector>

namespace quirn {

class ScreenMetricsService;

// The display with the strictly largest logical area (physical size / ratio, where a ratio not
// greater than 0 counts as 1); of equal areas the first. None when there are no displays.
std::optional<DisplayInfo> largestDisplay(const std::vector<DisplayInfo>& displays);

// 1280 x 800 when there is no display, when the largest one is under 800 x 600 logical pixels;
// else fitToDisplay of its logical size.
QSizeF openingWindowSize(const std::vector<DisplayInfo>& displays);
QSizeF openingWindowSize(const ScreenMetricsService& screens);

// 1280 x 800 for a size that is not positive; else width min(max(1280, 0.8 W), 0.94 W) and height
// min(max(800, 0.82 H), 0.9 H).
QSizeF fitToDisplay(QSizeF size);

// Whole logical pixels for the window manager: fractions are dropped (1536 x 885.6 opens at
// 1536 x 885), so the window never ends up larger than the share of the display it was given.
QSize windowPixels(QSizeF size);

// Whether the system title bar is replaced by our caption buttons: always on the desktop.
constexpr bool isFramelessDesktop() {
    return true;
}

} // namespace quirn
