#pragma once
// What the lesson player needs of a media back end is the host's media player: libmpv serves it
// when present, tests use a fake. The shell hands over the host's back end at start.
#include "platform/services/media_player.h"

#include <memory>

namespace quirn {
class MediaLibrariesService;
}

namespace quirn::lesson {

using NarrationMedia = MediaPlayer;

void setNarrationBackEnd(MediaLibrariesService* libraries);
// A narration player of the host's back end; none without one (the lesson then runs on its
// stopwatch).
std::unique_ptr<NarrationMedia> hostNarrationMedia();

} // namespace quirn::lesson
