#include "services/qt_camera.h"

#include <QtMultimedia/QCameraDevice>
#include <QtMultimedia/QMediaDevices>

namespace quirn::host {

std::vector<CameraInfo> QtCamera::cameras() const {
    std::vector<CameraInfo> out;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        out.push_back({QString::fromUtf8(device.id()), device.description(), device.isDefault()});
    }
    return out;
}

} // namespace quirn::host
