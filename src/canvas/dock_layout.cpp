#include "canvas/dock_layout.h"

#include <algorithm>
#include <cmath>

namespace quirn {

DockLayout DockLayout::resolve(bool panelOpen, bool boardBeside, bool practice, double availableWidth,
                               double panelWidth, double dockWidth) {
    DockLayout d;
    d.tutorOnLeft = boardBeside && !practice;
    // The dock and the panel stand on opposite sides of the page: 24 from the dock's side, 22 from
    // the panel's, and 12 between them (the collapsed dock's 260 at the least).
    const bool noRoomBeside = panelOpen && std::isfinite(availableWidth) &&
                              availableWidth - panelWidth - 24 < std::max(260.0, dockWidth + 34);
    if (boardBeside && practice) {
        // The tools keep to the left; lifted above the panel when they would run into it.
        d.toolsOnLeft = true;
        d.toolsStacked = noRoomBeside;
        return d;
    }
    d.toolsStacked = panelOpen && (boardBeside || noRoomBeside);
    if (d.toolsStacked)
        d.toolsOnLeft = d.tutorOnLeft;
    else if (panelOpen)
        d.toolsOnLeft = !d.tutorOnLeft;
    else
        d.toolsOnLeft = boardBeside;
    return d;
}

double tutorPanelWidth(double inset, double width) {
    const double base = inset > 0 ? inset : width;
    return std::clamp(base - 190, 150.0, 380.0) + 190;
}

double tutorColumnWidth(double inset, double width) {
    const double base = inset > 0 ? inset : width;
    return std::clamp(base - 72, 200.0, 360.0);
}

double toolDockOffset(const DockLayout& docks, double tutorPanelHeight) {
    return docks.toolsStacked ? std::max(tutorPanelHeight + 12, 138.0) : 30.0;
}

} // namespace quirn
