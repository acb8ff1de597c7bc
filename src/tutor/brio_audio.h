#pragma once
// BrioAudio: the tutor's sound. While the student's turn is open it records the microphone and
// streams 16 kHz mono PCM16 chunks to the tutor service, ends the turn itself after enough silence,
// publishes the service's turn-closing countdown, and plays the tutor's speech clips (WAV) and
// board narration (Ogg Opus) strictly one after another. It reaches its owner only through the
// callbacks below. All waits run on the injectable Clock. UI thread only.
#include "platform/services/audio_recording_service.h"
#include "tutor/audio_playback_engine.h"
#include "tutor/brio_transport.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quirn {

struct TurnClosing {
    bool active = false;
    int remainingMs = 0;
    bool extended = false; // the student already asked for more time in this turn
    friend bool operator==(const TurnClosing&, const TurnClosing&) = default;
};

class BrioAudio {
public:
    static constexpr int kSilenceWindowMs = 3500;
    static constexpr int kExtendedSilenceWindowMs = 7000;
    static constexpr double kLoudRms = 0.02;
    static constexpr double kDeafPeakRms = 0.0005;
    static constexpr int kGapBetweenClipsMs = 140;
    static constexpr int kEndPollMs = 50;

    BrioAudio();
    ~BrioAudio();
    BrioAudio(const BrioAudio&) = delete;
    BrioAudio& operator=(const BrioAudio&) = delete;

    // What it plays on and records from; both borrowed and may be unset (nothing plays, or the
    // microphone counts as failing).
    void setEngine(AudioPlaybackEngine* engine) { engine_ = engine; }
    void setRecorder(AudioRecordingService* recorder) { recorder_ = recorder; }
    void setTransport(NativeBrioTransport transport) { transport_ = transport; }
    // Where captured chunks go; by default the native tutor transport.
    void setChunkSink(std::function<void(const QByteArray&)> sink) { sendChunk_ = std::move(sink); }
    // The audio server's default input name; none on this platform, so the platform chooses.
    void setDefaultSourceName(std::function<std::optional<QString>()> name) { defaultSource_ = std::move(name); }

    std::function<void()> onSpeechStart, onSpeechEnd, onSpeechDone, onClipStart, onClipEnd, onDrained, onMicAutoStop,
        onDeafMic;
    std::function<void(const QString& line)> onLine;
    // Told after every change of closing().
    std::function<void()> onClosingChanged;

    // Starts the playback engine; a failure leaves playback off for the run.
    void init();
    bool playbackReady() const { return playbackReady_; }

    // Capture. A second startMic stops the stream in progress before it starts the new one.
    void startMic();
    void stopMic();
    bool capturing() const { return capturing_; }

    void extendTurn();
    void applyServerClosing(int remainingMs);
    void clearServerClosing();
    const TurnClosing& closing() const { return closing_; }

    // `line` is what the clip says: onLine gives it when the clip begins.
    void enqueueTts(const QByteArray& wav, const QString& line = QString());
    void enqueueWbAudio(const QByteArray& oggOpus, const QString& line = QString());
    void stopPlayback();
    bool playing() const { return playbackReady_ && (pumping_ || !queue_.empty()); }

    int chunkCount() const { return chunkCount_; }
    // Clips queued and not yet begun (for tests).
    int queuedClips() const { return int(queue_.size()); }
    double peakRms() const { return peakRms_; }
    int silenceWindowMs() const { return silenceWindowMs_; }

    // The wait after a clip for the output to drain: what the clip had left, plus 80 ms.
    static qint64 drainFor(qint64 lengthMs, qint64 heldMs);
    // RMS of little-endian PCM16 over full scale; 0 for no samples.
    static double pcmRms(const QByteArray& chunk);

    // Measures and forwards one captured chunk (public for the recorder's callback and benches).
    void onPcmChunk(const QByteArray& chunk);

private:
    struct Job {
        QByteArray bytes;
        bool isSpeech = false;
        QString line;
    };

    void resetTurnEndpoint();
    void setClosing(TurnClosing closing);
    std::optional<AudioInputDevice> captureDevice();
    void pump();
    QCoro::Task<void> pumpLoop();
    QCoro::Task<void> playJob(Job job);
    QCoro::Task<void> waitForEnd(int handle);
    static void call(const std::function<void()>& f) {
        if (f) f();
    }

    AudioPlaybackEngine* engine_ = nullptr;
    AudioRecordingService* recorder_ = nullptr;
    NativeBrioTransport transport_;
    std::function<void(const QByteArray&)> sendChunk_;
    std::function<std::optional<QString>()> defaultSource_;

    bool playbackReady_ = false;
    std::deque<Job> queue_;
    bool pumping_ = false;
    std::optional<int> currentHandle_;

    bool capturing_ = false;
    bool backstopFired_ = false; // the silence backstop ends a turn once
    int silentSamples_ = 0;
    int silenceWindowMs_ = kSilenceWindowMs;
    bool turnExtended_ = false;
    TurnClosing closing_;
    int chunkCount_ = 0;
    double peakRms_ = 0;
    // Tells the running loop that this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
