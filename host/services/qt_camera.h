#pragma once
#include "platform/services/camera_service.h"

namespace quirn::host {

// Cameras from Qt Multimedia: the device list, and page capture's camera on a QCamera with a
// video sink for the preview and QImageCapture for stills. Qt has no mirror call on the desktop.
class QtCamera final : public CameraService {
public:
    std::vector<CameraInfo> cameras() const override;
    QCoro::Task<std::vector<CameraDescription>> availableCameras() override;
    std::unique_ptr<CameraHandle> createCamera(const CameraDescription& camera, ResolutionPreset preset) override;
    void setMirror(int cameraId, bool mirrored) override;
};

} // namespace quirn::host
