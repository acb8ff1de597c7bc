/*
 * Runs two largely separate halves, microphone capture and clip playback. Captured chunks are
 * measured, forwarded to the sink and counted as loud or silent; enough silence stops the recorder
 * and tells the owner through a callback. Clips go into a queue that a single coroutine loop
 * empties, loading, playing, polling and disposing of one clip at a time. The halves meet in the
 * turn-closing state, which stopping either one clears. The coroutines can outlast the object, so
 * each holds the shared alive flag and reads it after every wait.
 */
#include "tutor/brio_audio.h"

#include "bridge/api/brio_api.h"
#include "log/log.h"
#include "platform/clock.h"
#include "tutor/capture_device.h"
#include "tutor/clock_wait.h"

#include <QtCore/QDateTime>

#include <cmath>
#include <exception>

namespace quirn {
namespace {

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

QString fixed4(double v) {
    return QString::number(v, 'f', 4);
}

} // namespace

BrioAudio::BrioAudio() : sendChunk_([](const QByteArray& pcm) { native::brioSendAudioChunk(pcm); }) {}

// A playback loop suspended in a wait holds its own reference to the flag, sees false when it
// resumes and returns without touching a member.
BrioAudio::~BrioAudio() {
    *alive_ = false;
    if (recorder_ && capturing_) recorder_->stop();
}

// A failure is only logged. playbackReady_ then stays false, so pump() starts no loop and clips
// enqueued later just stay in the queue.
void BrioAudio::init() {
    try {
        if (!engine_) throw std::runtime_error("no audio output");
        engine_->init();
        playbackReady_ = true;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[BrioAudio] init failed: ") + what(e));
    }
}

// --- capture -------------------------------------------------------------------------------------

void BrioAudio::startMic() {
    debugPrint(QStringLiteral("[BrioAudio] startMic called"));
    if (!recorder_) {
        debugPrint(QStringLiteral("[BrioAudio] hasPermission threw: no microphone recorder"));
        // Each way the start can fail ends in this callback, so the owner sees it as it sees a
        // turn ended by silence.
        call(onMicAutoStop);
        return;
    }
    // A stream still running from an earlier turn must not go on beside the new one.
    if (capturing_ || recorder_->isRecording()) {
        recorder_->stop();
        capturing_ = false;
    }
    const bool permitted = recorder_->hasPermission();
    debugPrint(QStringLiteral("[BrioAudio] hasPermission=") +
               (permitted ? QStringLiteral("true") : QStringLiteral("false")));
    if (!permitted) {
        debugPrint(QStringLiteral("[BrioAudio] mic permission denied → auto-stopping"));
        call(onMicAutoStop);
        return;
    }
    // Must come before start(): the silence and peak of the last turn would otherwise count
    // against the first chunks of this one.
    resetTurnEndpoint();
    const std::optional<AudioInputDevice> device = captureDevice();
    recorder_->setInputDevice(device ? device->id : QString());
    debugPrint(QStringLiteral("[BrioAudio] starting PCM stream (16kHz mono)"));
    QString error;
    std::weak_ptr<bool> alive = alive_;
    const bool started = recorder_->start(
        [this, alive](const QByteArray& chunk) {
            if (alive.lock()) onPcmChunk(chunk);
        },
        &error);
    if (!started) {
        debugPrint(QStringLiteral("[BrioAudio] startStream threw: ") + error);
        call(onMicAutoStop);
        return;
    }
    capturing_ = true;
    debugPrint(QStringLiteral("[BrioAudio] stream open — listening for PCM chunks"));
}

// Failing to list the inputs does not stop the turn; it only means that no particular device is
// chosen.
std::optional<AudioInputDevice> BrioAudio::captureDevice() {
    try {
        const std::vector<AudioInputDevice> devices = recorder_->inputDevices();
        const std::optional<QString> name = defaultSource_ ? defaultSource_() : std::nullopt;
        CaptureSelection selection = pickCaptureDevice(name, devices);
        debugPrint(QStringLiteral("[BrioAudio] mic: ") + selection.description);
        return selection.device;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[BrioAudio] could not enumerate inputs (") + what(e) +
                   QStringLiteral(") — leaving the choice to the platform"));
        return std::nullopt;
    }
}

// Can be called with no stream open. It does not call onMicAutoStop, so a caller that ends the
// turn by itself reports that itself, as onPcmChunk does.
void BrioAudio::stopMic() {
    debugPrint(QStringLiteral("[BrioAudio] stopMic called"));
    setClosing({});
    const bool wasCapturing = capturing_;
    capturing_ = false;
    if (recorder_ && (wasCapturing || recorder_->isRecording())) {
        recorder_->stop();
        debugPrint(QStringLiteral("[BrioAudio] mic stream closed"));
    }
}

void BrioAudio::resetTurnEndpoint() {
    silentSamples_ = 0;
    silenceWindowMs_ = kSilenceWindowMs;
    peakRms_ = 0;
    turnExtended_ = false;
    backstopFired_ = false;
    setClosing({});
}

// An unchanged value is not reported. The new one is stored before the callback, so the owner can
// read it through closing() from there.
void BrioAudio::setClosing(TurnClosing closing) {
    if (closing == closing_) return;
    closing_ = closing;
    call(onClosingChanged);
}

double BrioAudio::pcmRms(const QByteArray& chunk) {
    // An odd last byte is left out. Each sample is scaled to -1..1: the bytes 00 40 make 16384,
    // which is 0.5, and a chunk of nothing else has an RMS of 0.5.
    const qsizetype n = chunk.size() / 2;
    if (n == 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(chunk.constData());
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double s = double(int16_t(uint16_t(p[2 * i]) | uint16_t(uint16_t(p[2 * i + 1]) << 8))) / 32768.0;
        sum += s * s;
    }
    return std::sqrt(sum / double(n));
}

void BrioAudio::onPcmChunk(const QByteArray& chunk) {
    // Not reset between turns, unlike the peak and the silence count.
    ++chunkCount_;
    const double rms = pcmRms(chunk);
    peakRms_ = std::max(peakRms_, rms);
    if (chunkCount_ % 10 == 1)
        debugPrint(
            QStringLiteral("[BrioAudio] chunk #%1  %2b  rms=%3").arg(chunkCount_).arg(chunk.size()).arg(fixed4(rms)));
    // Forwarded before the silence test, so the chunk that ends the turn is still sent.
    if (sendChunk_) sendChunk_(chunk);
    if (rms > kLoudRms) {
        silentSamples_ = 0;
        return;
    }
    silentSamples_ += int(chunk.size() / 2);
    // Silence is measured in samples at 16 kHz, not by a clock, so late delivery does not distort
    // it. With chunks of 1600 samples, 35 quiet ones in a row make 56000 samples or 3500 ms, and
    // the 35th ends a normal turn.
    const qint64 silentMs = std::llround(silentSamples_ / 16000.0 * 1000.0);
    if (silentMs < silenceWindowMs_) return;
    // Chunks already on their way when the stream stops must not end the turn a second time.
    if (backstopFired_) return;
    backstopFired_ = true;
    // Judged on the loudest chunk of the whole turn, not on the silent stretch alone.
    const bool deaf = peakRms_ <= kDeafPeakRms;
    QString line = QStringLiteral("[BrioAudio] silence backstop auto-stop after %1ms").arg(silentMs);
    if (deaf)
        line += QStringLiteral(" — peak rms ") + fixed4(peakRms_) + QStringLiteral(", the mic heard nothing at all");
    debugPrint(line);
    // Stopped before the callback, so the owner finds capturing() false and can open a new turn
    // from inside it.
    stopMic();
    call(deaf ? onDeafMic : onMicAutoStop);
}

// The window widens once: a second call leaves it at 7000 ms, but still restarts the silence count
// and drops the countdown.
void BrioAudio::extendTurn() {
    if (!turnExtended_) {
        turnExtended_ = true;
        silenceWindowMs_ = kExtendedSilenceWindowMs;
    }
    silentSamples_ = 0;
    setClosing({});
}

void BrioAudio::applyServerClosing(int remainingMs) {
    if (remainingMs > 0)
        setClosing({true, remainingMs, turnExtended_});
    else
        clearServerClosing();
}

void BrioAudio::clearServerClosing() {
    setClosing({});
}

// --- playback ------------------------------------------------------------------------------------

qint64 BrioAudio::drainFor(qint64 lengthMs, qint64 heldMs) {
    // A 2000 ms clip that was held 1900 ms waits 180 ms more; one held 2050 ms waits the plain 80.
    return heldMs < lengthMs ? lengthMs - heldMs + 80 : 80;
}

void BrioAudio::enqueueTts(const QByteArray& wav, const QString& line) {
    queue_.push_back({wav, true, line});
    pump();
}

void BrioAudio::enqueueWbAudio(const QByteArray& oggOpus, const QString& line) {
    queue_.push_back({oggOpus, false, line});
    pump();
}

// QCoro tasks start at once, so the first clip is loaded and its start callbacks run before the
// enqueue call returns.
void BrioAudio::pump() {
    if (pumping_ || !playbackReady_) return;
    pumpLoop(); // runs on by itself; the pumping flag keeps it the only loop
}

QCoro::Task<void> BrioAudio::pumpLoop() {
    std::shared_ptr<bool> alive = alive_;
    pumping_ = true;
    bool spokeSpeech = false;
    while (!queue_.empty()) {
        // Taken out of the queue before it plays, so stopPlayback can clear the queue without
        // touching the job in progress.
        Job job = std::move(queue_.front());
        queue_.pop_front();
        if (job.isSpeech) spokeSpeech = true;
        co_await playJob(std::move(job));
        if (!*alive) co_return;
        // The gap falls only between clips. If stopPlayback empties the queue during it, the loop
        // ends here.
        if (!queue_.empty()) {
            co_await clockDelay(kGapBetweenClipsMs);
            if (!*alive) co_return;
        }
    }
    // Lowered before the callbacks, so a clip enqueued from one of them starts a new loop.
    // onSpeechDone comes once per run of the loop, however many speech clips it held.
    pumping_ = false;
    if (spokeSpeech) call(onSpeechDone);
    call(onDrained);
}

// Plays one clip from loading to disposal. An exception ends only this clip: it is logged, the end
// callbacks still run and the loop goes on to the next one.
QCoro::Task<void> BrioAudio::playJob(Job job) {
    std::shared_ptr<bool> alive = alive_;
    std::optional<int> clip;
    Clock& clock = Clock::instance();
    try {
        const QString name =
            (job.isSpeech ? QStringLiteral("tts_") : QStringLiteral("wb_")) + QString::number(clock.wallMs() * 1000);
        clip = engine_->load(job.bytes, name);
        if (job.isSpeech) call(onSpeechStart);
        call(onClipStart);
        if (onLine) onLine(job.line);
        const qint64 length = engine_->lengthMs(*clip);
        const qint64 start = clock.monotonicMs();
        const int handle = engine_->play(*clip);
        currentHandle_ = handle;
        co_await waitForEnd(handle);
        if (!*alive) co_return;
        const qint64 held = clock.monotonicMs() - start;
        const qint64 drain = drainFor(length, held);
        debugPrint(QStringLiteral("[BrioAudio] clip %1 len=%2ms held=%3ms slack=%4ms%5 drain=%6ms")
                       .arg(job.isSpeech ? QStringLiteral("tts") : QStringLiteral("wb"))
                       .arg(length)
                       .arg(held)
                       .arg(held - length)
                       .arg(held < length ? QStringLiteral("  ← ENDED EARLY") : QString())
                       .arg(drain));
        // An empty handle here means stopPlayback cut the clip off, so there is nothing left to
        // drain.
        if (currentHandle_) {
            co_await clockDelay(drain);
            if (!*alive) co_return;
        }
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[BrioAudio] playback error: ") + what(e));
    }
    currentHandle_.reset();
    if (job.isSpeech) call(onSpeechEnd);
    call(onClipEnd);
    // Unset when loading threw, and then there is nothing to dispose of.
    if (clip) {
        try {
            engine_->dispose(*clip);
        } catch (const std::exception&) {
        }
    }
}

// Polls every 50 ms, so an end is noticed up to about one poll late. An engine that throws or is
// no longer initialised counts as the end, which keeps the queue moving.
QCoro::Task<void> BrioAudio::waitForEnd(int handle) {
    std::shared_ptr<bool> alive = alive_;
    for (;;) {
        try {
            if (!engine_->initialised() || !engine_->valid(handle)) co_return;
        } catch (const std::exception&) {
            co_return;
        }
        // Stopped by stopPlayback: end at this poll.
        if (currentHandle_ != handle) co_return;
        co_await clockDelay(kEndPollMs);
        if (!*alive) co_return;
    }
}

void BrioAudio::stopPlayback() {
    const bool hadQueued = !queue_.empty();
    queue_.clear();
    // With a loop running, the loop itself reports onDrained once it finds the queue empty;
    // without one, nobody else would.
    if (!pumping_ && hadQueued) call(onDrained);
    const std::optional<int> handle = currentHandle_;
    // Cleared before the engine is told, because waitForEnd and the drain test in playJob
    // recognise a stop by this handle.
    currentHandle_.reset();
    if (handle && playbackReady_) {
        try {
            engine_->stop(*handle);
        } catch (const std::exception&) {
        }
    }
    setClosing({});
}

} // namespace quirn
