#pragma once
// Which input device the tutor's microphone (and the wake-word listener) records from, given the
// audio server's default source name and the devices the recorder lists.
#include "platform/services/audio_recording_service.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn {

struct CaptureSelection {
    std::optional<AudioInputDevice> device; // none: the platform chooses
    QString description;                    // for the debug line
};

// A source that records what the computer plays (its name ends in ".monitor").
bool isMonitorSource(const QString& name);

CaptureSelection pickCaptureDevice(const std::optional<QString>& defaultSourceName,
                                   const std::vector<AudioInputDevice>& devices);

} // namespace quirn
