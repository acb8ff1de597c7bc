#pragma once
// The media player back end's libraries (libmpv), looked for at run time so that a machine
// without them still starts; lessons then go without narration and video.
#include "platform/services/media_player.h"

#include <QtCore/QString>

#include <memory>

namespace quirn {

class MediaLibrariesService {
public:
    virtual ~MediaLibrariesService() = default;
    // Whether libmpv was found and loaded.
    virtual bool available() const = 0;
    // The client API version ("2.0") when available, else empty.
    virtual QString version() const = 0;
    // Why the library is not available (empty when it is).
    virtual QString problem() const = 0;
    // A new player for narration audio; none without the back end.
    virtual std::unique_ptr<MediaPlayer> createAudioPlayer() { return nullptr; }
};

} // namespace quirn
