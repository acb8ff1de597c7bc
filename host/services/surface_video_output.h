#pragma once
#include "platform/services/video_output_service.h"

namespace quirn::host {

// For now a black surface; the media player renders into it once lesson video exists.
class SurfaceVideoOutput final : public VideoOutputService {
public:
    bool rendersVideo() const override { return false; }
    QWidget* createSurface(QWidget* parent) override;
};

} // namespace quirn::host
