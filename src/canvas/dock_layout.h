#pragma once
// Where the canvas page's chrome sits: which edge the tutor column and the toolkit dock take, and
// whether the dock is lifted above an open tutor panel on the same side. Plain geometry, no Qt.
namespace quirn {

struct DockLayout {
    bool tutorOnLeft = false;  // the tutor column docks at the left edge
    bool toolsOnLeft = false;  // the toolkit dock sits at the left edge
    bool toolsStacked = false; // the dock stands above the open tutor panel on its side

    // `availableWidth` may be infinite (no limit known); `panelWidth` is 0 while the panel is closed;
    // `dockWidth` is the toolkit dock's width as it stands (collapsed or expanded), 0 if unknown.
    // A dock with no room beside the open panel stands above it.
    static DockLayout resolve(bool panelOpen, bool boardBeside, bool practice, double availableWidth,
                              double panelWidth, double dockWidth = 0);
    bool operator==(const DockLayout&) const = default;
};

// Width of the floating tutor panel for a board inset `inset` (0: no board beside the page) on a
// screen `width` wide.
double tutorPanelWidth(double inset, double width);
// Width of the tutor column (subtitles, chips, prompt card).
double tutorColumnWidth(double inset, double width);
// How far above the bottom the toolkit dock stands.
double toolDockOffset(const DockLayout& docks, double tutorPanelHeight);

} // namespace quirn
