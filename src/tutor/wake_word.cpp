/*
 * Listens to the microphone and calls onFired when the detector accepts a wake phrase. start() and
 * stop() queue behind one another; a start loads the models, opens the optional debug recording,
 * picks an input, resets the detector and starts the recorder. Chunks then go through onChunk() to
 * process(), which measures them, pushes them to the detector and publishes its counters when
 * something triggers. A coroutine may be resumed after the object is gone, which is what the weak
 * references to alive_ are for. The stream number tells chunks of the current recording from late
 * ones.
 */
#include "tutor/wake_word.h"

#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tutor/capture_device.h"
#include "tutor/wake_detector.h"

#include <QtCore/QStringList>

#include <cmath>
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <vector>

namespace quirn {

// The end of one queued start or stop; the next one waits for it.
struct WakeQueueLatch {
    // Once open it stays open, so an operation that looks at it later does not wait.
    bool open = false;
    std::vector<std::coroutine_handle<>> waiters;
    void release() {
        open = true;
        // A resumed coroutine runs on at once, inside this loop. Walking a local list keeps the
        // loop sound whatever that coroutine does to the member.
        auto waiting = std::move(waiters);
        waiters.clear();
        for (auto h : waiting) h.resume();
    }
};

namespace {

// Holds the latch by pointer, so a copied awaiter still resumes the right coroutine. Always a named
// local, never a temporary in the co_await: GCC 12 destroys an aggregate temporary of a co_await
// expression twice, which released the latch once too often and freed it under the next operation.
struct LatchWait {
    std::shared_ptr<WakeQueueLatch> latch;
    // A null latch means nothing was queued before, and an open one that the operation before has
    // ended. In both cases the caller goes on without suspending.
    bool await_ready() const noexcept { return !latch || latch->open; }
    void await_suspend(std::coroutine_handle<> h) { latch->waiters.push_back(h); }
    void await_resume() const noexcept {}
};

QString fixed(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

QString wakeWhat(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

// With QUIRN_WAKE_RECORD unset, recordDir_ stays empty, and openRecording() takes that as
// recording being off.
WakeWord::WakeWord(QObject* parent)
    : QObject(parent), detector_(makeNativeWakeDetector()),
      recordDir_(envVar(QStringLiteral("QUIRN_WAKE_RECORD")).value_or(QString())),
      windowStart_(Clock::instance().monotonicMs()) {}

// Coroutines still waiting see their weak reference expire once alive_ is destroyed with the other
// members, and the recorder's callback makes the same test.
WakeWord::~WakeWord() {
    *alive_ = false;
    watchdog_.reset();
    if (subscribed_ && recorder_) recorder_->stop();
}

// Belongs before the first start: loaded_ is left as it is, and ensureLoaded() gives a detector
// its models only while that flag is false.
void WakeWord::setDetector(std::unique_ptr<WakeDetector> detector) {
    detector_ = std::move(detector);
}

void WakeWord::print(const QString& line) const {
    if (onLine)
        onLine(line);
    else
        debugPrint(line);
}

std::optional<QString> WakeWord::recordingTo() const {
    if (!recording_) return std::nullopt;
    return recordBase_;
}

// Signals only a real change, unlike setStats(), which signals even when the numbers are the same.
void WakeWord::setListening(bool on) {
    if (listening_ == on) return;
    listening_ = on;
    emit listeningChanged(on);
}

void WakeWord::setStats(const WakeStats& stats) {
    stats_ = stats;
    emit statsChanged();
}

// Clears the sums behind one report. Callers set windowStart_ right after it, so that the sums and
// the time cover the same window.
void WakeWord::zeroWindow() {
    windowChunks_ = 0;
    windowDropped_ = 0;
    windowSamples_ = 0;
    windowSumSquares_ = 0;
    windowPeak_ = 0;
}

// --- loading --------------------------------------------------------------------------------------

QCoro::Task<bool> WakeWord::ensureLoaded() {
    // Models stay loaded across stops; only a fresh object or unload() makes the next start read
    // them again.
    if (loaded_) co_return true;
    const std::weak_ptr<bool> alive = alive_;
    const qint64 began = Clock::instance().monotonicMs();
    try {
        // Thrown inside the try, so a missing source is printed and returned as false like any
        // other load failure.
        if (!modelSource_) throw std::runtime_error("no packaged models to read");
        const QByteArray stage1 = modelSource_(QString::fromLatin1(kStage1Asset));
        const QByteArray stage2 = modelSource_(QString::fromLatin1(kStage2Asset));
        auto asking = detector_->defaultConfig();
        const native::WakeConfig config = co_await asking;
        if (!alive.lock()) co_return false;
        // Kept because report() prints them beside the detector's counters.
        threshold_ = config.threshold;
        windowedOnly_ = config.windowedOnly;
        auto loading = detector_->load(stage1, stage2, config);
        co_await loading;
        if (!alive.lock()) co_return false;
        // Set only once the load has finished, so a failed attempt is tried again by the next
        // start.
        loaded_ = true;
        print(QStringLiteral("[WakeWord] models loaded in %1 ms (stage 1 %2 KB, stage 2 %3 KB)")
                  .arg(Clock::instance().monotonicMs() - began)
                  .arg(stage1.size() / 1024)
                  .arg(stage2.size() / 1024));
        co_return true;
    } catch (const std::exception& e) {
        if (alive.lock()) print(QStringLiteral("[WakeWord] load failed: ") + wakeWhat(e));
    }
    co_return false;
}

// --- the queue of starts and stops ----------------------------------------------------------------

QCoro::Task<bool> WakeWord::start() {
    // The tail is swapped before the first suspension, so operations run in the order they were
    // called. After start A, stop B and start C, C waits for B's latch and B for A's.
    const std::shared_ptr<WakeQueueLatch> before = queueTail_;
    const auto mine = std::make_shared<WakeQueueLatch>();
    queueTail_ = mine;
    LatchWait turn{before};
    co_await turn;
    std::exception_ptr failure;
    bool result = false;
    try {
        auto starting = startNow();
        result = co_await starting;
    } catch (...) {
        // Held back until the latch is released, then thrown again, so the error still reaches the
        // caller.
        failure = std::current_exception();
    }
    // A failed start never holds up the next operation.
    mine->release();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// Shares the queue with start(): a stop called while a start is still loading waits for it to end,
// then undoes it.
QCoro::Task<void> WakeWord::stop() {
    const std::shared_ptr<WakeQueueLatch> before = queueTail_;
    const auto mine = std::make_shared<WakeQueueLatch>();
    queueTail_ = mine;
    LatchWait turn{before};
    co_await turn;
    std::exception_ptr failure;
    try {
        auto stopping = stopNow();
        co_await stopping;
    } catch (...) {
        failure = std::current_exception();
    }
    mine->release();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> WakeWord::unload() {
    const std::weak_ptr<bool> alive = alive_;
    // Stops through the queue, so a start already under way is finished and undone before the
    // models go.
    auto stopping = stop();
    co_await stopping;
    if (!alive.lock() || !loaded_) co_return;
    // Cleared before the native call, so that even if it fails the next start loads afresh.
    loaded_ = false;
    try {
        auto unloading = detector_->unload();
        co_await unloading;
    } catch (const std::exception&) {
        // The models are forgotten on this side either way.
    }
    if (alive.lock()) setStats(WakeStats{});
}

// --- start and stop -------------------------------------------------------------------------------

QCoro::Task<bool> WakeWord::startNow() {
    // Starting twice succeeds without touching the running stream.
    if (listening_) co_return true;
    const std::weak_ptr<bool> alive = alive_;
    auto loading = ensureLoaded();
    if (!co_await loading) co_return false;
    // Opened before the microphone is tried, so a start that fails further down leaves recording_
    // set; stopNow() closes it even when nothing is listening.
    auto opening = openRecording();
    co_await opening;
    if (!alive.lock()) co_return false;

    if (!recorder_) {
        print(QStringLiteral("[WakeWord] hasPermission threw: there is no microphone recorder"));
        co_return false;
    }
    bool permitted = false;
    try {
        permitted = recorder_->hasPermission();
    } catch (const std::exception& e) {
        print(QStringLiteral("[WakeWord] hasPermission threw: ") + wakeWhat(e));
        co_return false;
    }
    if (!permitted) {
        print(QStringLiteral("[WakeWord] no microphone permission — not listening"));
        co_return false;
    }

    std::optional<AudioInputDevice> device;
    try {
        const std::vector<AudioInputDevice> devices = recorder_->inputDevices();
        const std::optional<QString> defaultName = defaultSource_ ? defaultSource_() : std::nullopt;
        const CaptureSelection chosen = pickCaptureDevice(defaultName, devices);
        device = chosen.device;
        // The inputs are printed only when the choice differs from the one last printed, so
        // restarts on the same microphone do not repeat the list.
        if (chosen.description != lastMicNote_) {
            lastMicNote_ = chosen.description;
            QStringList offered;
            for (const AudioInputDevice& d : devices) offered << d.label + QStringLiteral(" [") + d.id + u']';
            print(QStringLiteral("[WakeWord] system default input: ") +
                  defaultName.value_or(QStringLiteral("unknown")));
            print(QStringLiteral("[WakeWord] %1 input(s) offered: %2").arg(devices.size()).arg(offered.join(", ")));
            print(QStringLiteral("[WakeWord] mic: ") + chosen.description);
        }
    } catch (const std::exception& e) {
        print(QStringLiteral("[WakeWord] could not enumerate inputs (") + wakeWhat(e) + u')');
        // Failing to list the inputs does not end the start: the empty id passed below leaves the
        // choice to the platform.
        device.reset();
    }

    try {
        // Done before the recorder starts, so no chunk of the new stream can be pushed ahead of
        // the reset.
        auto resetting = detector_->reset();
        co_await resetting;
        if (!alive.lock()) co_return false;
        recorder_->setInputDevice(device ? device->id : QString());
        // The callback keeps its own copy of this number. Once stream_ has moved from 1 to 2, a
        // late chunk from stream 1 no longer matches and is ignored.
        const quint64 stream = ++stream_;
        QString error;
        const bool started = recorder_->start(
            [this, alive, stream](const QByteArray& pcm) {
                // alive must be tested first, because the other two conditions read members.
                if (alive.lock() && stream == stream_ && subscribed_) onChunk(pcm);
            },
            &error);
        // Thrown so that a plain refusal and an exception from the recorder end in the same
        // handler.
        if (!started) throw std::runtime_error(error.isEmpty() ? "the microphone did not start" : error.toStdString());
    } catch (const std::exception& e) {
        if (alive.lock()) print(QStringLiteral("[WakeWord] startStream threw: ") + wakeWhat(e));
        co_return false;
    }

    // Chunks pass the callback's test from here on; one delivered from within recorder_->start()
    // is ignored.
    subscribed_ = true;
    setListening(true);
    sawFirstChunk_ = false;
    // The first chunk cancels this timer in process(), so it speaks up only when the recorder
    // opened but nothing came.
    watchdog_ = Clock::instance().after(kWatchdogMs, [this] {
        if (windowChunks_ == 0)
            print(QStringLiteral("[WakeWord] THREE SECONDS, NO AUDIO. The recorder opened but the device has delivered "
                                 "no chunks — nothing can wake her. Check the capture source named above."));
    });
    // The timer above looks at windowChunks_ only when it fires, so clearing it here makes it
    // count this listening period alone.
    zeroWindow();
    windowStart_ = Clock::instance().monotonicMs();
    print(QStringLiteral("[WakeWord] listening on ") +
          (device ? device->label : QStringLiteral("the platform's own choice")));
    co_return true;
}

QCoro::Task<void> WakeWord::stopNow() {
    const std::weak_ptr<bool> alive = alive_;
    // Comes before the test below because a failed start can leave a recording open with nothing
    // listening. The stream is still subscribed meanwhile, so chunks taken before recording_ is
    // cleared are still saved.
    auto closing = closeRecording();
    co_await closing;
    if (!alive.lock()) co_return;
    if (!listening_ && !subscribed_) co_return;
    watchdog_.reset();
    setListening(false);
    // Cleared before the recorder is stopped, so a chunk handed over while it stops is refused.
    subscribed_ = false;
    ++stream_; // nothing more of this recording is taken
    if (recorder_) {
        try {
            recorder_->stop();
        } catch (const std::exception&) {
            // Stopping is best effort; the recording's chunks are ignored from now on.
        }
    }
    try {
        auto resetting = detector_->reset();
        co_await resetting;
    } catch (const std::exception&) {
        // The next start resets it again.
    }
}

// --- chunks ---------------------------------------------------------------------------------------

void WakeWord::onChunk(const QByteArray& pcm16) {
    // One chunk at a time: what arrives while the detector works is dropped, never queued.
    if (busy_) {
        ++droppedChunks_;
        ++windowDropped_;
        return;
    }
    // Set before process() runs and cleared at its end, so chunks arriving during any of its
    // awaits are dropped, those for the report included.
    busy_ = true;
    // The task object is dropped at once, but the coroutine runs on by itself with its own copy of
    // the bytes.
    auto running = process(pcm16);
}

QCoro::Task<void> WakeWord::process(QByteArray pcm16) {
    const std::weak_ptr<bool> alive = alive_;
    try {
        const std::vector<float> samples = pcm16ToFloat32(pcm16);
        if (!sawFirstChunk_) {
            sawFirstChunk_ = true;
            print(QStringLiteral("[WakeWord] first audio chunk: %1 bytes, %2 samples")
                      .arg(pcm16.size())
                      .arg(qsizetype(samples.size())));
            watchdog_.reset();
        }
        ++windowChunks_;
        windowSamples_ += qint64(samples.size());
        for (float s : samples) {
            windowSumSquares_ += double(s) * double(s);
            windowPeak_ = std::max(windowPeak_, double(std::abs(s)));
        }
        // Chunks dropped in onChunk() never get here, so the file has the same gaps as the audio
        // offered to the detector.
        if (recording_) appendFileBytesNow(recordBase_ + QStringLiteral(".s16"), pcm16);
        // The report comes before this chunk is pushed: its loudness figures include the chunk,
        // while the detector's counters end with the one before.
        if (Clock::instance().monotonicMs() - windowStart_ > kReportMs) {
            auto draining = drainTrace();
            co_await draining;
            if (!alive.lock()) co_return;
            auto reporting = report();
            co_await reporting;
            if (!alive.lock()) co_return;
        }
        auto pushing = detector_->push(QList<double>(samples.begin(), samples.end()));
        const QList<native::WakeTrigger> triggers = co_await pushing;
        if (!alive.lock()) co_return;
        if (!triggers.isEmpty()) {
            auto asking = detector_->counters();
            const native::WakeCounters c = co_await asking;
            if (!alive.lock()) co_return;
            // The counters replace the old stats whole rather than adding to them. Minutes take
            // 100 frames to the second: 9000 frames are 9000 / 100 / 60 = 1.5. Listening without a
            // trigger leaves the stats as they were.
            setStats({int(c.accepted), int(c.rejected), double(c.frames) / 100.0 / 60.0});
            bool accepted = false;
            for (const native::WakeTrigger& t : triggers) {
                // One accepted trigger is enough, and several in the same chunk still call onFired
                // once.
                accepted = accepted || t.accepted;
                print(QStringLiteral("[WakeWord] trigger frame=%1 score=%2 %3 in %4 ms")
                          .arg(t.frame)
                          .arg(fixed(t.score, 3), t.accepted ? QStringLiteral("ACCEPTED") : QStringLiteral("rejected"),
                               fixed(t.latencyMs, 1)));
            }
            // Called after the new stats are out, and while busy_ is still set.
            if (accepted && onFired) onFired();
        }
    } catch (const std::exception& e) {
        if (alive.lock()) print(QStringLiteral("[WakeWord] push failed: ") + wakeWhat(e));
    }
    // Reached after success and after a caught failure alike, so one bad push does not block later
    // chunks. The early returns above happen only when the object is gone.
    if (alive.lock()) busy_ = false;
}

QCoro::Task<void> WakeWord::report() {
    const std::weak_ptr<bool> alive = alive_;
    auto asking = detector_->counters();
    const native::WakeCounters c = co_await asking;
    if (!alive.lock()) co_return;
    // Root of the mean square over the window's samples; an empty window gives 0 instead of a
    // division by zero.
    const double rms = windowSamples_ > 0 ? std::sqrt(windowSumSquares_ / double(windowSamples_)) : 0.0;
    QString audio = QStringLiteral("[WakeWord] %1s of audio in %2 chunks · rms %3 peak %4")
                        .arg(fixed(double(windowSamples_) / 16000.0, 1))
                        .arg(windowChunks_)
                        .arg(fixed(rms, 4), fixed(windowPeak_, 3));
    // For 16-bit input this limit is about 16 steps out of 32768.
    if (rms < 0.0005) audio += QStringLiteral(" — SILENT, the capture device is producing nothing");
    print(audio);
    // What the detector never saw: a phrase cut by a dropped chunk may go unheard.
    if (windowDropped_ > 0)
        print(QStringLiteral("[WakeWord] %1 chunk(s) dropped while the detector was busy").arg(windowDropped_));
    const QString single = windowedOnly_
                               ? QString()
                               : QStringLiteral(" / ") + fixed(c.peakSingleFrame, 3) + QStringLiteral(" single-frame");
    // The first nine values go in with one call, which leaves %10 for the second.
    print(QStringLiteral("[WakeWord] detector: %1 frames · posterior now %2, peak %3 windowed%4 (fires at %5) · "
                         "triggers %6, accepted %7, rejected %8, dropped %9, best verifier score %10")
              .arg(QString::number(c.frames), fixed(c.posteriorNow, 3), fixed(c.peakWindowed, 3), single,
                   fixed(threshold_, 2), QString::number(c.triggers), QString::number(c.accepted),
                   QString::number(c.rejected), QString::number(c.dropped))
              .arg(fixed(c.bestVerifierScore, 3)));
    // The next window starts when this report is finished, so time spent waiting for the counters
    // is not part of it.
    zeroWindow();
    windowStart_ = Clock::instance().monotonicMs();
}

// --- the debug recording --------------------------------------------------------------------------

QCoro::Task<void> WakeWord::openRecording() {
    // Also returns when an earlier failed start left the recording open, so tracing is not
    // switched on twice.
    if (recordDir_.isEmpty() || recording_) co_return;
    const std::weak_ptr<bool> alive = alive_;
    // One pair of files per run: later listening periods append to them.
    if (recordBase_.isEmpty())
        recordBase_ = recordDir_ + QStringLiteral("/wake-") + QString::number(Clock::instance().wallMs() / 1000);
    // Stays set even if tracing fails below: the audio is then saved without posteriors.
    recording_ = true;
    try {
        auto tracing = detector_->setTrace(true);
        co_await tracing;
    } catch (const std::exception& e) {
        if (alive.lock()) print(QStringLiteral("[WakeWord] posteriors not traced: ") + wakeWhat(e));
    }
    if (!alive.lock()) co_return;
    print(QStringLiteral("[WakeWord] RECORDING to ") + recordBase_ +
          QStringLiteral(".s16 — 16 kHz mono s16le, with the per-frame posteriors beside it. Nothing else in this app "
                         "writes audio to disk."));
}

QCoro::Task<void> WakeWord::drainTrace() {
    if (!recording_) co_return;
    auto taking = detector_->takeTrace();
    const QList<double> posteriors = co_await taking;
    // With nothing traced since the last take, no file is touched.
    if (posteriors.isEmpty() || recordBase_.isEmpty()) co_return;
    QString text;
    // One value a line with six decimals, so 0.5 is written as 0.500000.
    for (double p : posteriors) text += fixed(p, 6) + u'\n';
    appendFileStringNow(recordBase_ + QStringLiteral(".posteriors"), text);
}

QCoro::Task<void> WakeWord::closeRecording() {
    if (!recording_) co_return;
    const std::weak_ptr<bool> alive = alive_;
    try {
        // Taken before tracing is switched off, so the posteriors since the last report are saved
        // too.
        auto draining = drainTrace();
        co_await draining;
        auto untracing = detector_->setTrace(false);
        co_await untracing;
    } catch (const std::exception& e) {
        if (alive.lock()) print(QStringLiteral("[WakeWord] posteriors not saved: ") + wakeWhat(e));
    }
    if (!alive.lock()) co_return;
    // Reached after a caught failure as well, so a trace that cannot be saved does not keep the
    // recording open. recordBase_ is kept for the next start.
    recording_ = false;
    print(QStringLiteral("[WakeWord] recording paused: ") + recordBase_ + QStringLiteral(".s16"));
}

} // namespace quirn
