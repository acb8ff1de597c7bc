/*
 * Makes the libmpv video widget for a lesson, or returns null while mpv_ reports the library as
 * unavailable.
 */
#include "services/surface_video_output.h"

#include "services/mpv_libraries.h"
#include "services/mpv_player.h"

namespace quirn::host {

bool SurfaceVideoOutput::rendersVideo() const {
    return mpv_.available();
}

QWidget* SurfaceVideoOutput::createPlayer(const QUrl& url, QWidget* parent) {
    if (!mpv_.available()) return nullptr;
    return new MpvVideoView(mpv_.api(), url, parent);
}

} // namespace quirn::host
