/*
 * Reports each screen's size in physical pixels, read afresh from Qt on every call.
 */
#include "services/qt_screen_metrics.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>

namespace quirn::host {

std::vector<DisplayInfo> QtScreenMetrics::displays() const {
    std::vector<DisplayInfo> out;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const double ratio = screen->devicePixelRatio();
        const QSize logical = screen->geometry().size();
        // Rounded, not cut: 1707 logical pixels at ratio 1.5 give 2560.5, stored as 2561.
        out.push_back(
            {QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio))), ratio});
    }
    return out;
}

} // namespace quirn::host
