#pragma once
#include "platform/services/camera_service.h"

namespace quirn::host {

// Cameras from Qt Multimedia's device list.
class QtCamera final : public CameraService {
public:
    std::vector<CameraInfo> cameras() const override;
};

} // namespace quirn::host
