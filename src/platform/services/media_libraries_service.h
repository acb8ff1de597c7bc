#pragma once
// The media player back end's libraries (libmpv), looked for at run time so that a machine
// without them still starts; lessons then go without narration and video.
#include <QtCore/QString>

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
};

} // namespace quirn
