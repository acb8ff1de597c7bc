#pragma once
// The sound output the tutor's clips play on: clips loaded from memory (a WAV file or an Ogg Opus
// file), each played as a voice that can be stopped and polled. `QtAudioPlaybackEngine` is the real
// one (QAudioSink); tests use a fake. Failures throw std::runtime_error with a readable text.
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace quirn {

class AudioPlaybackEngine {
public:
    virtual ~AudioPlaybackEngine() = default;
    // Starts the engine; throws when there is no usable output.
    virtual void init() = 0;
    virtual bool initialised() const = 0;
    // Decodes a clip and keeps it under `name`; gives its id.
    virtual int load(const QByteArray& bytes, const QString& name) = 0;
    virtual qint64 lengthMs(int clip) const = 0;
    // Starts playing a loaded clip; gives the voice's handle.
    virtual int play(int clip) = 0;
    // Whether the voice still plays.
    virtual bool valid(int handle) const = 0;
    virtual void stop(int handle) = 0;
    virtual void dispose(int clip) = 0;
};

} // namespace quirn
