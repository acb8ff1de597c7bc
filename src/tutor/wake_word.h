#pragma once
// WakeWord: listens on this device for "Hey Brio". It records the microphone as 16 kHz mono PCM16,
// hands each chunk as float samples to the native two-stage detector and runs `onFired` when a push
// brings an accepted trigger. It keeps the counts the wake indicator shows, prints a console report
// of the audio and the detector every 5 s while listening, and with QUIRN_WAKE_RECORD set records the
// raw audio and the detector's per-frame posteriors into that folder for debugging.
//
// It decides nothing about when to listen (AppStateWake does). Starts and stops run one at a time in
// the order asked; at most one chunk is with the detector at a time, and chunks arriving meanwhile
// are dropped, so the detector never falls behind the microphone (the 5 s report says how many).
// UI thread only.
#include "platform/services/audio_recording_service.h"
#include "tutor/wake_stats.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quirn {

class TimerHandle;
class WakeDetector;
struct WakeQueueLatch;

class WakeWord : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kWatchdogMs = 3000;
    static constexpr qint64 kReportMs = 5000;
    static constexpr const char* kStage1Asset = "assets/models/briowake-stage1-v3.onnx";
    static constexpr const char* kStage2Asset = "assets/models/briowake-stage2-v1.onnx";

    // With the native core's detector, QUIRN_WAKE_RECORD as the recording folder and no recorder.
    explicit WakeWord(QObject* parent = nullptr);
    ~WakeWord() override;

    // --- what it works with (set by its owner before the first start) --------------------------
    void setDetector(std::unique_ptr<WakeDetector> detector);
    // Borrowed; none makes every start fail.
    void setRecorder(AudioRecordingService* recorder) { recorder_ = recorder; }
    // The bytes of a packaged asset ("assets/models/..."); throws when it cannot be read.
    void setModelSource(std::function<QByteArray(const QString& asset)> source) { modelSource_ = std::move(source); }
    // The audio server's default input, for the choice of capture device.
    void setDefaultSourceName(std::function<std::optional<QString>()> name) { defaultSource_ = std::move(name); }
    // Where debug recordings go; empty: none.
    void setRecordDir(const QString& dir) { recordDir_ = dir; }
    // Every console line goes here (by default to the console).
    std::function<void(const QString& line)> onLine;
    // Run once per push that brought at least one accepted trigger.
    std::function<void()> onFired;

    // --- operations ----------------------------------------------------------------------------
    // Loads the two models into the detector once; true when they are loaded.
    QCoro::Task<bool> ensureLoaded();
    // Queued; true when listening afterwards.
    QCoro::Task<bool> start();
    // Queued; not listening afterwards.
    QCoro::Task<void> stop();
    // Stops, then releases the models and zeroes the counts.
    QCoro::Task<void> unload();

    // One chunk of the stream (public for the benchmarks).
    void onChunk(const QByteArray& pcm16);

    // --- what it shows -------------------------------------------------------------------------
    bool loaded() const { return loaded_; }
    bool listening() const { return listening_; }
    const WakeStats& stats() const { return stats_; }
    double threshold() const { return threshold_; }
    bool windowedOnly() const { return windowedOnly_; }
    bool busy() const { return busy_; }
    // The debug recording's base path while one is running.
    std::optional<QString> recordingTo() const;
    int droppedChunks() const { return droppedChunks_; }

signals:
    void listeningChanged(bool listening);
    void statsChanged();

private:
    QCoro::Task<bool> startNow();
    QCoro::Task<void> stopNow();
    QCoro::Task<void> process(QByteArray pcm16);
    QCoro::Task<void> report();
    QCoro::Task<void> openRecording();
    QCoro::Task<void> drainTrace();
    QCoro::Task<void> closeRecording();
    void setListening(bool on);
    void setStats(const WakeStats& stats);
    void zeroWindow();
    void print(const QString& line) const;

    std::unique_ptr<WakeDetector> detector_;
    AudioRecordingService* recorder_ = nullptr;
    std::function<QByteArray(const QString&)> modelSource_;
    std::function<std::optional<QString>()> defaultSource_;
    QString recordDir_;

    bool loaded_ = false;
    bool subscribed_ = false;
    quint64 stream_ = 0; // which recording's chunks are taken
    std::shared_ptr<WakeQueueLatch> queueTail_;
    bool listening_ = false;
    WakeStats stats_;
    double threshold_ = 0.5;
    bool windowedOnly_ = true;
    bool busy_ = false;
    std::unique_ptr<TimerHandle> watchdog_;
    QString recordBase_;
    bool recording_ = false;
    QString lastMicNote_;
    bool sawFirstChunk_ = false;
    int windowChunks_ = 0;
    int windowDropped_ = 0; // chunks dropped since the last report
    qint64 windowSamples_ = 0;
    double windowSumSquares_ = 0;
    double windowPeak_ = 0;
    qint64 windowStart_ = 0;
    int droppedChunks_ = 0;
    // Tells coroutines still waiting on the detector that this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
