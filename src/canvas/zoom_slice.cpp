/*
 * Places the magnified strip on the page and converts between panel and page. The scale comes from
 * the panel's height alone, so a wider panel shows a longer strip, not larger ink. Functions that
 * choose a place return a new slice and leave the old one alone.
 */
#include "canvas/zoom_slice.h"

#include <algorithm>
#include <cmath>

namespace quirn {
namespace {
constexpr double kRevealGap = 12.0;
constexpr double kLastSliceTop = kPageHeight - ZoomSlice::kHeight; // 972
} // namespace

// A panel 150 high gives 150 / 52, about 2.88; at 800 wide its strip is about 277 units long.
double ZoomSlice::scaleFor(QSizeF panel) {
    return panel.height() > 0 ? panel.height() / kHeight : 1.0;
}

double ZoomSlice::widthFor(QSizeF panel) {
    return panel.width() / scaleFor(panel);
}

InkRect ZoomSlice::rectFor(QSizeF panel) const {
    return {x, y, x + widthFor(panel), y + kHeight};
}

ZoomSlice ZoomSlice::movedTo(QPointF point, QSizeF panel) {
    const double xmax = kZoomRightLimit - widthFor(panel);
    ZoomSlice s;
    // A strip too long for the space stays at the margin; std::clamp must not get a lower bound
    // above its upper one.
    s.x = xmax > kMarginX ? std::clamp(point.x(), kMarginX, xmax) : kMarginX;
    // std::round rounds halves away from zero, as the snapping wants.
    s.y = std::clamp(std::round(point.y() / kRuleSpacing) * kRuleSpacing, 0.0, kLastSliceTop);
    return s;
}

ZoomSlice ZoomSlice::focusedOn(QPointF point, QSizeF panel) {
    return movedTo(QPointF(point.x() - widthFor(panel) / 4.0, point.y()), panel);
}

ZoomSlice ZoomSlice::nearest(double y) {
    ZoomSlice s;
    // Rounds down where movedTo rounds to the nearest. x keeps its default, the margin.
    s.y = std::clamp(std::floor(y / kRuleSpacing) * kRuleSpacing, 0.0, kLastSliceTop);
    return s;
}

ZoomSlice ZoomSlice::openingFor(const StrokeList& strokes) {
    bool any = false;
    double lowest = 0;
    if (strokes) {
        for (const auto& stroke : *strokes) {
            for (const SP& p : stroke->points()) {
                // The first point seeds the maximum. A null list or strokes without points leave
                // any false, which opens the page at its top.
                lowest = any ? std::max(lowest, p.y) : p.y;
                any = true;
            }
        }
    }
    return any ? nearest(lowest + kRuleSpacing) : nearest(0);
}

QString ZoomSlice::toString() const {
    return QStringLiteral("ZoomSlice(%1, %2)").arg(x).arg(y);
}

double zoomRevealShift(double stripTop, double stripBottom, double panelTop) {
    double shift = 0;
    const double line = panelTop - kRevealGap;
    // The panel side wins when both edges are too close. With the panel at 400 the line is 388, so
    // a bottom at 420 gives 32; a top at 5 gives -7.
    if (stripBottom > line) {
        shift = stripBottom - line;
    } else if (stripTop < kRevealGap) {
        shift = stripTop - kRevealGap;
    }
    return std::abs(shift) < 0.5 ? 0.0 : shift;
}

QSizeF zoomPanelSize(double availableWidth, double leftInset, double rightInset) {
    return QSizeF(std::max(1.0, availableWidth - leftInset - rightInset), kZoomPanelHeight);
}

ZoomSlice ZoomSlice::lerp(const ZoomSlice& a, const ZoomSlice& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return ZoomSlice{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 2};
}

QPointF ZoomSlice::toPage(QPointF local, QSizeF panel) const {
    const double s = scaleFor(panel);
    return QPointF(x + local.x() / s, y + local.y() / s);
}

double ZoomSlice::overshoot(QPointF local, QSizeF panel) {
    if (panel.width() <= 0) return 0;
    return std::max(0.0, local.x() - panel.width() / 2);
}

ZoomAdvance nextLineOf(const ZoomSlice& slice) {
    if (slice.hasNextLine()) return ZoomAdvance{ZoomSlice{kMarginX, slice.y + kRuleSpacing, 2}, true, false};
    return ZoomAdvance{slice, false, true};
}

ZoomAdvance advancedFor(const ZoomSlice& slice, QSizeF panel, double penX) {
    constexpr double kWrapX = 724.0; // 20 before the line's end
    // Tested first, so a pen this far right changes rule even when the strip could still move
    // forward.
    if (penX >= kWrapX) return nextLineOf(slice);
    const double w = ZoomSlice::widthFor(panel);
    const double limit = kZoomRightLimit - w;
    ZoomSlice next = slice;
    if (limit > kMarginX) {
        // With a strip of 277 units the limit is about 467: a pen at 400 asks for about 331, one
        // at 600 is held at the limit.
        const double target = std::clamp(penX - w / 4, kMarginX, limit);
        if (target > slice.x) next.x = target;
    }
    return ZoomAdvance{next, false, false};
}

} // namespace quirn
