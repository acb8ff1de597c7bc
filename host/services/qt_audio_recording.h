#pragma once
#include "platform/services/audio_recording_service.h"

#include <QtCore/QPointer>

#include <memory>

class QAudioSource;
class QIODevice;

namespace quirn::host {

// The default microphone through QAudioSource, in PCM16 at 16 kHz mono.
class QtAudioRecording final : public AudioRecordingService {
public:
    QtAudioRecording();
    ~QtAudioRecording() override;

    bool start(ChunkCallback onChunk, QString* error = nullptr) override;
    void stop() override;
    bool isRecording() const override;
    bool hasMicrophone() const override;

private:
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> device_;
    ChunkCallback onChunk_;
    QByteArray pending_; // bytes of a sample not yet whole
};

} // namespace quirn::host
