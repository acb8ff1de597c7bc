#include "services/surface_video_output.h"

#include <QtWidgets/QWidget>

namespace quirn::host {

QWidget* SurfaceVideoOutput::createSurface(QWidget* parent) {
    auto* surface = new QWidget(parent);
    surface->setAutoFillBackground(true);
    QPalette palette = surface->palette();
    palette.setColor(QPalette::Window, Qt::black);
    surface->setPalette(palette);
    return surface;
}

} // namespace quirn::host
