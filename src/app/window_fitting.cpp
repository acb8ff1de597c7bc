/*
 * Chooses the opening window size from the attached displays. It takes the display with the
 * largest logical area, falls back to 1280 x 800 when there is none or it is too small, and
 * otherwise takes a share of its size within limits.
 */
#include "app/window_fitting.h"

#include <algorithm>

namespace quirn {
namespace {

constexpr QSizeF kFallbackSize(1280, 800);

// The test also turns a NaN ratio into 1, so logicalSize never divides by zero.
double effectiveRatio(double ratio) {
    return ratio > 0 ? ratio : 1.0;
}

QSizeF logicalSize(const DisplayInfo& display) {
    const double ratio = effectiveRatio(display.devicePixelRatio);
    return {display.physicalSize.width() / ratio, display.physicalSize.height() / ratio};
}

} // namespace

std::optional<DisplayInfo> largestDisplay(const std::vector<DisplayInfo>& displays) {
    std::optional<DisplayInfo> best;
    // Starts below zero so that a display of zero area can still be chosen; on a tie the earlier
    // one stays.
    double bestArea = -1;
    for (const DisplayInfo& display : displays) {
        const QSizeF logical = logicalSize(display);
        const double area = logical.width() * logical.height();
        if (area > bestArea) {
            bestArea = area;
            best = display;
        }
    }
    return best;
}

QSizeF openingWindowSize(const std::vector<DisplayInfo>& displays) {
    const std::optional<DisplayInfo> display = largestDisplay(displays);
    if (!display) return kFallbackSize;
    const QSizeF logical = logicalSize(*display);
    if (logical.width() < 800 || logical.height() < 600) return kFallbackSize;
    return fitToDisplay(logical);
}

QSizeF openingWindowSize(const ScreenMetricsService& screens) {
    return openingWindowSize(screens.displays());
}

QSizeF fitToDisplay(QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    // Written as negated comparisons so that NaN takes the fallback too.
    if (!(w > 0) || !(h > 0)) return kFallbackSize;
    // The cap is applied last and beats the minimum: 1920 x 1080 gives 1536 x 885.6, but 1280 x
    // 720 gives 1203.2 x 648.
    return {std::min(std::max(1280.0, 0.8 * w), 0.94 * w), std::min(std::max(800.0, 0.82 * h), 0.9 * h)};
}

// Drops the fraction, so 885.6 becomes 885; no device pixel ratio is applied.
QSize windowPixels(QSizeF size) {
    return {int(size.width()), int(size.height())};
}

} // namespace quirn
