#include "tutor/qt_audio_playback_engine.h"

#include <QtCore/QBuffer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

#include <stdexcept>

namespace quirn {

struct QtAudioPlaybackEngine::Voice {
    QBuffer buffer;
    std::unique_ptr<QAudioSink> sink;
};

QtAudioPlaybackEngine::QtAudioPlaybackEngine() = default;
QtAudioPlaybackEngine::~QtAudioPlaybackEngine() {
    for (auto& [id, voice] : voices_) voice->sink->stop();
}

void QtAudioPlaybackEngine::init() {
    if (QMediaDevices::defaultAudioOutput().isNull()) throw std::runtime_error("no audio output device");
    initialised_ = true;
}

int QtAudioPlaybackEngine::load(const QByteArray& bytes, const QString&) {
    PcmClip clip = decodeClip(bytes);
    const int id = nextId_++;
    clips_.emplace(id, std::move(clip));
    return id;
}

qint64 QtAudioPlaybackEngine::lengthMs(int clip) const {
    const auto it = clips_.find(clip);
    return it == clips_.end() ? 0 : it->second.lengthMs();
}

int QtAudioPlaybackEngine::play(int clipId) {
    const auto it = clips_.find(clipId);
    if (it == clips_.end()) throw std::runtime_error("no such clip");
    QAudioFormat format;
    format.setSampleRate(it->second.sampleRate);
    format.setChannelCount(it->second.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) throw std::runtime_error("no audio output device");
    auto voice = std::make_unique<Voice>();
    voice->buffer.setData(it->second.samples);
    voice->buffer.open(QIODevice::ReadOnly);
    voice->sink = std::make_unique<QAudioSink>(output, format);
    voice->sink->start(&voice->buffer);
    if (voice->sink->error() != QAudio::NoError)
        throw std::runtime_error("the audio output did not start (error " + std::to_string(int(voice->sink->error())) +
                                 ")");
    const int handle = nextId_++;
    voices_.emplace(handle, std::move(voice));
    return handle;
}

bool QtAudioPlaybackEngine::valid(int handle) const {
    const auto it = voices_.find(handle);
    if (it == voices_.end()) return false;
    const Voice& v = *it->second;
    // Idle once the buffer is read to its end (or on an underrun of a finished buffer).
    if (v.sink->error() != QAudio::NoError && v.sink->error() != QAudio::UnderrunError) return false;
    return !(v.sink->state() == QAudio::StoppedState || (v.sink->state() == QAudio::IdleState && v.buffer.atEnd()));
}

void QtAudioPlaybackEngine::stop(int handle) {
    const auto it = voices_.find(handle);
    if (it == voices_.end()) return;
    it->second->sink->stop();
    voices_.erase(it);
}

void QtAudioPlaybackEngine::dispose(int clip) {
    clips_.erase(clip);
    // Finished voices are released with their clip's turn.
    for (auto it = voices_.begin(); it != voices_.end();) {
        if (!valid(it->first)) {
            it->second->sink->stop();
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace quirn
