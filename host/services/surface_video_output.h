#pragma once
#include "platform/services/video_output_service.h"

namespace quirn::host {

class MpvLibraries;

// Lesson video on libmpv, drawn through its render API into a widget; without libmpv no player
// is made and the lesson shows the video as unavailable.
class SurfaceVideoOutput final : public VideoOutputService {
public:
    explicit SurfaceVideoOutput(const MpvLibraries& mpv) : mpv_(mpv) {}
    bool rendersVideo() const override;
    QWidget* createPlayer(const QUrl& url, QWidget* parent) override;

private:
    const MpvLibraries& mpv_;
};

} // namespace quirn::host
