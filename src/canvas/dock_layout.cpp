#include "canvas/dock_layout.h"

#include <algorithm>
#include <cmath>

namespace quirn {

DockLayout DockLayout::resolve(bool panelOpen, bool boardBeside, bool practice, double availableWidth,
                               double panelWidth) {
    DockLayout d;
    d.tutorOnLeft = boardBeside && !practice;
    if (boardBeside && practice) {
        d.toolsOnLeft = true;
        d.toolsStacked = false;
        return d;
    }
    d.toolsStacked =
        panelOpen && (boardBeside || (std::isfinite(availableWidth) && availableWidth - panelWidth - 24 < 260));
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
