#include "tutor/qt_audio_playback_engine.h"

#include <QtCore/QBuffer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

#include <stdexcept>

namespace quirn {

struct QtAudioPlaybackEngine::Voice {
    std::unique_ptr<QBuffer> buffer = std::make_unique<QBuffer>();
    std::unique_ptr<QAudioSink> sink;
};

namespace {

// Qt's PulseAudio sink runs the event loop inside its destructor. Deleted on the spot, it would let
// other events (a new clip, another stop) run in the middle of whatever is releasing it, with this
// engine's voices half changed: a voice is stopped now and deleted from the event loop, its buffer
// with it, as the sink's child, so the buffer outlives the sink's own clean-up.
template <typename Voice> void release(std::unique_ptr<Voice> voice) {
    if (!voice || !voice->sink) return;
    voice->sink->stop();
    voice->buffer->setParent(voice->sink.get());
    voice->buffer.release();
    voice->sink.release()->deleteLater();
}

} // namespace

QtAudioPlaybackEngine::QtAudioPlaybackEngine() = default;
QtAudioPlaybackEngine::~QtAudioPlaybackEngine() {
    for (auto& [id, voice] : voices_) release(std::move(voice));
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
    voice->buffer->setData(it->second.samples);
    voice->buffer->open(QIODevice::ReadOnly);
    voice->sink = std::make_unique<QAudioSink>(output, format);
    voice->sink->start(voice->buffer.get());
    if (voice->sink->error() != QAudio::NoError) {
        const int error = int(voice->sink->error());
        release(std::move(voice));
        throw std::runtime_error("the audio output did not start (error " + std::to_string(error) + ")");
    }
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
    return !(v.sink->state() == QAudio::StoppedState || (v.sink->state() == QAudio::IdleState && v.buffer->atEnd()));
}

void QtAudioPlaybackEngine::stop(int handle) {
    const auto it = voices_.find(handle);
    if (it == voices_.end()) return;
    release(std::move(it->second));
    voices_.erase(it);
}

void QtAudioPlaybackEngine::dispose(int clip) {
    clips_.erase(clip);
    // Finished voices are released with their clip's turn.
    for (auto it = voices_.begin(); it != voices_.end();) {
        if (!valid(it->first)) {
            release(std::move(it->second));
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace quirn
