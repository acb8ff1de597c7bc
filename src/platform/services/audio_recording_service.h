#pragma once
// Microphone recording in the one format the tutor and the wake-word listener take: signed 16-bit
// little-endian PCM, mono, 16 kHz. Chunks arrive on the UI thread as the device delivers them.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <vector>

namespace quirn {

inline constexpr int kRecordingSampleRate = 16000;
inline constexpr int kRecordingChannels = 1;

// One input device as the platform lists it.
struct AudioInputDevice {
    QString id;
    QString label;
    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

class AudioRecordingService {
public:
    virtual ~AudioRecordingService() = default;

    using ChunkCallback = std::function<void(const QByteArray& pcm16)>;

    // Starts recording from the default microphone, replacing a recording in progress. Answers
    // false with `error` set when there is no microphone or it cannot record this format.
    virtual bool start(ChunkCallback onChunk, QString* error = nullptr) = 0;
    // Stops recording; nothing is delivered after it returns. Stopping when idle does nothing.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Whether a microphone is attached now.
    virtual bool hasMicrophone() const = 0;
    // Whether the student allowed recording. The desktop asks nothing, so it counts as granted.
    virtual bool hasPermission() const { return true; }
    // The input devices the platform offers now, default first where it says which that is.
    virtual std::vector<AudioInputDevice> inputDevices() const { return {}; }
    // The device the next start() records from; an empty id leaves the choice to the platform.
    virtual void setInputDevice(const QString& id) { (void)id; }
};

} // namespace quirn
