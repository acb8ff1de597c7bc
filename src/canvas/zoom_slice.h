#pragma once
// ZoomSlice: the strip of a page, two rules high, that the zoom writing window magnifies, with the
// geometry the window and the canvas's locator share. All values are page units unless named.
#include "canvas/ink_types.h"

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

    QString toString() const;
    friend bool operator==(const ZoomSlice& a, const ZoomSlice& b) { return a.x == b.x && a.y == b.y; }
};

// How far the column must scroll (added to the vertical translation as minus the result) so the
// strip stays clear of the zoom panel and of the column's top edge. Every value is in the page
// column's own coordinates; the panel top is the panel's edge mapped into the same coordinates.
// Shifts under half a unit are answered as 0.
double zoomRevealShift(double stripTop, double stripBottom, double panelTop);

// The panel's size for the space the canvas has: width at least 1, height 150.
QSizeF zoomPanelSize(double availableWidth, double leftInset, double rightInset);

} // namespace quirn
