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
    std::vector<AudioInputDevice> inputDevices() const override;
    void setInputDevice(const QString& id) override { deviceId_ = id; }

private:
    QString deviceId_; // empty: the platform's default input
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> device_;
    ChunkCallback onChunk_;
    QByteArray pending_; // bytes of a sample not yet whole
};

} // namespace quirn::host
