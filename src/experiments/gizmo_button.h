// The round 30 × 30 camera buttons over experiment canvases (orbit or pan, zoom in and out,
// reset view), shared by the script experiments, the mesh viewer and the machines.
#pragma once

#include "theme/mock_palette.h"

#include <QtWidgets/QAbstractButton>

namespace quirn::experiments {

enum class GizmoIcon { orbit, pan, zoomIn, zoomOut, resetView };

class GizmoButton : public QAbstractButton {
public:
    GizmoButton(PalettePtr palette, GizmoIcon icon, const QString& label, QWidget* parent);
    // The label is the tooltip and the accessible name.
    void setLabel(const QString& label);
    void setIcon(GizmoIcon icon, bool active);
    GizmoIcon icon() const { return icon_; }
    bool active() const { return active_; }
    // The icon colour on an active (accent) fill: dark brown on a light accent, else white.
    static QColor activeIconColor(const QColor& accent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    GizmoIcon icon_;
    bool active_ = false;
};

} // namespace quirn::experiments
