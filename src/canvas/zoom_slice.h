#pragma once
// ZoomSlice: the strip of a page, two rules high, that the zoom writing window magnifies, with the
// geometry the window and the canvas's locator share. All values are page units unless named.
#include "ink/ink_types.h"

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

namespace quirn {

inline constexpr double kZoomPanelHeight = 150.0;
inline constexpr double kZoomRightLimit = 744.0; // the page width less a 24-unit right margin

struct ZoomSlice {
    double x = kMarginX;
    double y = 0;
    int rules = 2;

    static constexpr double kHeight = 52.0;

    // Screen units per page unit inside a panel of this size (1 for a panel without height).
    static double scaleFor(QSizeF panel);
    // The strip's width in page units for this panel.
    static double widthFor(QSizeF panel);
    InkRect rectFor(QSizeF panel) const;

    // The strip with its corner near `point`: x kept between the margin line and the right limit,
    // y snapped to the nearest rule within the page.
    static ZoomSlice movedTo(QPointF point, QSizeF panel);
    // The strip that shows `point` a quarter of its width from its left edge.
    static ZoomSlice focusedOn(QPointF point, QSizeF panel);
    // The strip at the margin on the rule at or above `y`.
    static ZoomSlice nearest(double y);
    // Where the window opens on a page: the rule after the lowest ink, or the top of an empty page.
    static ZoomSlice openingFor(const StrokeList& strokes);

    // Interpolation for the glide from one strip to the next (t clamped to 0 .. 1).
    static ZoomSlice lerp(const ZoomSlice& a, const ZoomSlice& b, double t);
    bool hasNextLine() const { return y + kRuleSpacing + kHeight <= kPageHeight; }
    // The page point under a point of the panel.
    QPointF toPage(QPointF local, QSizeF panel) const;
    // How far a stroke carried the pen past the middle of the panel (0 when it did not).
    static double overshoot(QPointF local, QSizeF panel);

    QString toString() const;
    friend bool operator==(const ZoomSlice& a, const ZoomSlice& b) { return a.x == b.x && a.y == b.y; }
};

// The outcome of moving the strip on after writing.
struct ZoomAdvance {
    ZoomSlice slice;
    bool wrapped = false;  // moved to the start of the next rule
    bool atBottom = false; // no rule left below: the slice is unchanged
};
// The start of the next rule, or the unchanged slice at the page's foot.
ZoomAdvance nextLineOf(const ZoomSlice& slice);
// Where the strip goes after the pen reached `penX` (page units): the next rule from 724 on, else
// forward so the pen sits a quarter of the strip from its left edge (never back).
ZoomAdvance advancedFor(const ZoomSlice& slice, QSizeF panel, double penX);

// How far the column must scroll (added to the vertical translation as minus the result) so the
// strip stays clear of the zoom panel and of the column's top edge. Every value is in the page
// column's own coordinates; the panel top is the panel's edge mapped into the same coordinates.
// Shifts under half a unit are answered as 0.
double zoomRevealShift(double stripTop, double stripBottom, double panelTop);

// The panel's size for the space the canvas has: width at least 1, height 150.
QSizeF zoomPanelSize(double availableWidth, double leftInset, double rightInset);

} // namespace quirn
