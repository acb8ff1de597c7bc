#pragma once
// Microphone recording in the one format the tutor and the wake-word listener take: signed 16-bit
// little-endian PCM, mono, 16 kHz. Chunks arrive on the UI thread as the device delivers them.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace quirn {

inline constexpr int kRecordingSampleRate = 16000;
inline constexpr int kRecordingChannels = 1;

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
};

} // namespace quirn
