#include "services/qt_audio_recording.h"

#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>

namespace quirn::host {
namespace {

QAudioFormat recordingFormat() {
    QAudioFormat format;
    format.setSampleRate(kRecordingSampleRate);
    format.setChannelCount(kRecordingChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

} // namespace

QtAudioRecording::QtAudioRecording() = default;

QtAudioRecording::~QtAudioRecording() {
    stop();
}

bool QtAudioRecording::hasMicrophone() const {
    return !QMediaDevices::defaultAudioInput().isNull();
}

std::vector<AudioInputDevice> QtAudioRecording::inputDevices() const {
    std::vector<AudioInputDevice> out;
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
        AudioInputDevice device{QString::fromUtf8(d.id()), d.description()};
        if (d == preferred)
            out.insert(out.begin(), device);
        else
            out.push_back(device);
    }
    return out;
}

bool QtAudioRecording::isRecording() const {
    return source_ && device_;
}

bool QtAudioRecording::start(ChunkCallback onChunk, QString* error) {
    stop();
    QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (!deviceId_.isEmpty()) {
        // A chosen device that is gone falls back to the default rather than failing the turn.
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            if (QString::fromUtf8(d.id()) == deviceId_) input = d;
    }
    if (input.isNull()) {
        setError(error, QStringLiteral("no microphone"));
        return false;
    }
    const QAudioFormat format = recordingFormat();
    if (!input.isFormatSupported(format)) {
        setError(error, QStringLiteral("the microphone cannot record 16 kHz mono PCM16"));
        return false;
    }
    source_ = std::make_unique<QAudioSource>(input, format);
    onChunk_ = std::move(onChunk);
    device_ = source_->start();
    if (!device_) {
        setError(error, QStringLiteral("the microphone did not start (error %1)").arg(int(source_->error())));
        source_.reset();
        onChunk_ = nullptr;
        return false;
    }
    QObject::connect(device_, &QIODevice::readyRead, device_, [this] {
        if (!device_) return;
        pending_ += device_->readAll();
        // Whole samples only: an odd byte waits for the rest of its sample in the next chunk.
        const qsizetype whole = pending_.size() & ~qsizetype(1);
        if (whole == 0 || !onChunk_) return;
        const QByteArray chunk = pending_.left(whole);
        pending_.remove(0, whole);
        // The listener may stop or restart the recording from inside this call (a silence backstop
        // ends the turn here): its callback is kept alive while it runs.
        const ChunkCallback callback = onChunk_;
        callback(chunk);
    });
    return true;
}

void QtAudioRecording::stop() {
    if (device_) QObject::disconnect(device_, nullptr, nullptr, nullptr);
    if (source_) {
        source_->stop();
        // Never deleted on the spot. From inside its device's readyRead that would free it under the
        // audio backend, which goes on using it once the notification returns; and Qt's PulseAudio
        // source runs the event loop in its destructor, which would let other events (a tutor turn
        // starting the microphone again) run in the middle of this stop.
        source_.release()->deleteLater();
    }
    device_ = nullptr;
    onChunk_ = nullptr;
    pending_.clear();
}

} // namespace quirn::host
