// The wake-word listener against a detector of the test's own, whose answers can be held back, on
// the fake clock: the order of starts and stops, dropping chunks while the detector works, what
// triggers do, the 5 s report and the 3 s watchdog, unloading, the debug recording, and the one
// microphone the listener shares with the tutor.
#include "tutor/shared_microphone.h"
#include "tutor/wake_detector.h"
#include "tutor/wake_word.h"

#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_wake_detector.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace quirn;
using quirn::test::DetectorScript;
using quirn::test::Gate;
using quirn::test::ScriptedDetector;

namespace {

// The latency is fixed at 1.5 ms so that a test can compare a whole trigger line, and the braces
// zero the fields not set here.
native::WakeTrigger trigger(quint32 frame, bool accepted, double score) {
    native::WakeTrigger t{};
    t.frame = frame;
    t.accepted = accepted;
    t.score = score;
    t.latencyMs = 1.5;
    return t;
}

// 20 ms of a steady tone at a quarter of full scale.
QByteArray chunk(int samples = 320) {
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        // Alternating between 8192 and -8192 keeps every sample at the same magnitude, so rms and
        // peak both come to 8192 / 32768 = 0.25, which the report test expects. The bytes are
        // written low first.
        const qint16 v = (i % 2) ? 8192 : -8192;
        pcm[2 * i] = char(v & 0xff);
        pcm[2 * i + 1] = char((v >> 8) & 0xff);
    }
    return pcm;
}

// A listener with nothing around it but a scripted detector and a fake microphone. Tests alter
// script between calls to choose what the detector answers, when it answers and whether it fails,
// then read script.calls, the log lines and the fired count. The script and the microphone are
// declared before the listener so that they outlive it.
class WakeWordTest : public ::testing::Test {
protected:
    void SetUp() override {
        word.setDetector(std::make_unique<ScriptedDetector>(script));
        word.setRecorder(&mic);
        word.setRecordDir(QString());
        word.setModelSource([](const QString& asset) { return asset.toUtf8(); });
        word.onLine = [this](const QString& line) { lines << line; };
        word.onFired = [this] { ++fired; };
    }
    // Waits until the task has finished and returns its result, so the lines after it see the
    // settled state. Tests of overlapping calls use word.start() directly.
    bool start() { return test::waitTask(word.start()); }
    void stop() { test::waitTask(word.stop()); }
    QStringList linesWith(const QString& part) const { return lines.filter(part); }

    test::ScopedFakeClock fake;
    DetectorScript script;
    test::FakeAudioRecording mic;
    WakeWord word;
    QStringList lines;
    int fired = 0;
};

TEST_F(WakeWordTest, StartsAndStopsRunInTheOrderAsked) {
    // The closed gate holds the load, which keeps the start unfinished while the stop is asked
    // for.
    Gate loading;
    script.loadGate = &loading;
    auto starting = word.start();
    auto stopping = word.stop(); // asked while the start still loads the models
    EXPECT_FALSE(starting.isReady());
    EXPECT_FALSE(stopping.isReady()) << "the stop waits for the start";
    loading.release();
    EXPECT_TRUE(test::waitTask(std::move(starting)));
    test::waitTask(std::move(stopping));
    EXPECT_FALSE(word.listening()) << "the later stop wins";
    EXPECT_TRUE(word.loaded());
    // One microphone start shows that the earlier request ran in full before the stop closed it
    // again, and was not cancelled.
    EXPECT_EQ(mic.starts, 1);
    EXPECT_FALSE(mic.recording);
    EXPECT_EQ(script.calls, (QStringList{"config", "load", "reset", "reset"}));

    // A second start keeps the models; a start while listening opens nothing new.
    EXPECT_TRUE(start());
    // This start finds the listener running: it succeeds but opens no stream and logs no second
    // "listening on" line. The two counted below come from the first start and from the one just
    // before this.
    EXPECT_TRUE(start());
    EXPECT_EQ(mic.starts, 2);
    EXPECT_EQ(script.calls.count(QStringLiteral("load")), 1);
    EXPECT_EQ(linesWith("[WakeWord] listening on").size(), 2);
    EXPECT_EQ(lines.filter("[WakeWord] models loaded in").size(), 1);
}

// A refused permission, a stream that throws and an absent recorder must each end in a false
// result and one log line. Exceptions are caught inside start() and do not reach the caller.
TEST_F(WakeWordTest, StartFailuresSayWhyAndLeaveItIdle) {
    struct Row {
        const char* name;
        std::function<void(test::FakeAudioRecording&, WakeWord&)> arrange;
        const char* line;
    } rows[] = {
        {"no permission", [](test::FakeAudioRecording& m, WakeWord&) { m.permission = false; },
         "[WakeWord] no microphone permission — not listening"},
        {"no microphone", [](test::FakeAudioRecording& m, WakeWord&) { m.microphone = false; },
         "[WakeWord] startStream threw: no microphone"},
        {"no recorder", [](test::FakeAudioRecording&, WakeWord& w) { w.setRecorder(nullptr); },
         "[WakeWord] hasPermission threw:"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share the fixture's listener, so what the row before broke is put back first,
        // and the log is cleared so that the count of one belongs to this row.
        mic.permission = true;
        mic.microphone = true;
        word.setRecorder(&mic);
        lines.clear();
        r.arrange(mic, word);
        EXPECT_FALSE(start());
        EXPECT_FALSE(word.listening());
        EXPECT_EQ(linesWith(QString::fromUtf8(r.line)).size(), 1) << lines.join('\n').toStdString();
    }
}

// A failure must not be remembered as loaded, or the listener would run without models. The count
// of two includes the failed attempt.
TEST_F(WakeWordTest, AFailedLoadIsTriedAgainAtTheNextStart) {
    script.failLoad = true;
    EXPECT_FALSE(start());
    EXPECT_FALSE(word.loaded());
    EXPECT_EQ(linesWith("[WakeWord] load failed: bad model").size(), 1);
    script.failLoad = false;
    EXPECT_TRUE(start());
    EXPECT_EQ(script.calls.count(QStringLiteral("load")), 2);
}

TEST_F(WakeWordTest, ChunksArrivingWhileTheDetectorWorksAreDropped) {
    ASSERT_TRUE(start());
    // With the gate closed the first push stays in the detector, so the two that follow arrive
    // while the listener is busy. They are dropped and counted, which keeps the detector from
    // falling ever further behind live audio.
    Gate pushing;
    script.pushGate = &pushing;
    mic.push(chunk());
    EXPECT_TRUE(word.busy());
    mic.push(chunk());
    mic.push(chunk());
    EXPECT_EQ(script.pushed.size(), 1u) << "nothing queues behind the chunk in hand";
    EXPECT_EQ(word.droppedChunks(), 2);
    pushing.release();
    EXPECT_FALSE(word.busy());
    // Later pushes must answer at once, so the script lets go of the gate.
    script.pushGate = nullptr;
    mic.push(chunk(1600) + '\0'); // 3201 bytes: 1600 samples
    ASSERT_EQ(script.pushed.size(), 2u);
    EXPECT_EQ(script.pushed[1], 1600);
    // The dropped chunks were not counted either: the report sees the two pushed ones, and says
    // how many it never saw.
    fake.clock.advance(WakeWord::kReportMs + 1);
    // The report comes with a chunk that arrives after the interval, and counts that chunk too.
    // The samples are 320 + 1600 + 320 = 2240, or 0.14 s at 16 kHz, printed as 0.1s in 3 chunks.
    mic.push(chunk());
    EXPECT_EQ(linesWith("0.1s of audio in 3 chunks").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(linesWith("[WakeWord] 2 chunk(s) dropped while the detector was busy").size(), 1)
        << lines.join('\n').toStdString();
    // The next window dropped none and says nothing of it.
    fake.clock.advance(WakeWord::kReportMs + 1);
    mic.push(chunk());
    // The log still holds the first window's line, so a count of one means that the second window
    // added none.
    EXPECT_EQ(linesWith("dropped while the detector was busy").size(), 1) << lines.join('\n').toStdString();
}

// Triggers are handled by the push that returned them. Two accepted ones write two lines but fire
// once, so one utterance cannot open two sessions. A rejected one refreshes the counts without
// firing, and an empty answer does not even read the counters.
TEST_F(WakeWordTest, TriggersRefreshTheCountsAndFireOncePerPush) {
    struct Row {
        const char* name;
        QList<native::WakeTrigger> triggers;
        int fired;
        int triggerLines;
        WakeStats stats;
    } rows[] = {
        {"two accepted", {trigger(80, true, 0.91234), trigger(190, true, 0.8)}, 1, 2, {2, 1, 0.5}},
        {"only rejected", {trigger(80, false, 0.4)}, 0, 1, {2, 1, 0.5}},
        {"none", {}, 0, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new listener for each row lets the counts start from zero. The script, microphone and
        // log are declared before it because it uses them.
        DetectorScript s;
        test::FakeAudioRecording m;
        QStringList out;
        WakeWord fresh;
        s.counters.accepted = 2;
        s.counters.rejected = 1;
        // 3000 frames at 6000 a minute are the 0.5 minutes expected in the rows.
        s.counters.frames = 3000; // half a minute
        s.replies.push_back(r.triggers);
        fresh.setDetector(std::make_unique<ScriptedDetector>(s));
        fresh.setModelSource([](const QString& a) { return a.toUtf8(); });
        fresh.setRecorder(&m);
        fresh.onLine = [&](const QString& l) { out << l; };
        int firedHere = 0;
        fresh.onFired = [&] { ++firedHere; };
        int statsSignals = 0;
        QObject::connect(&fresh, &WakeWord::statsChanged, [&] { ++statsSignals; });
        ASSERT_TRUE(test::waitTask(fresh.start()));
        m.push(chunk());
        EXPECT_EQ(firedHere, r.fired);
        EXPECT_EQ(out.filter("[WakeWord] trigger frame=").size(), r.triggerLines);
        EXPECT_EQ(fresh.stats(), r.stats);
        // The counters are read and the signal sent once for a push with triggers, however many it
        // returned.
        EXPECT_EQ(statsSignals, r.triggers.isEmpty() ? 0 : 1);
        EXPECT_EQ(s.calls.count(QStringLiteral("counters")), r.triggers.isEmpty() ? 0 : 1);
    }
    // The trigger line's own form.
    DetectorScript s;
    test::FakeAudioRecording m;
    QStringList out;
    WakeWord shown;
    s.replies.push_back({trigger(80, true, 0.91234)});
    shown.setDetector(std::make_unique<ScriptedDetector>(s));
    shown.setModelSource([](const QString& a) { return a.toUtf8(); });
    shown.setRecorder(&m);
    shown.onLine = [&](const QString& l) { out << l; };
    ASSERT_TRUE(test::waitTask(shown.start()));
    m.push(chunk());
    // Compares the whole line: the score 0.91234 is cut to three decimals and the latency comes
    // from the helper.
    EXPECT_TRUE(out.contains("[WakeWord] trigger frame=80 score=0.912 ACCEPTED in 1.5 ms"))
        << out.join('\n').toStdString();
}

TEST_F(WakeWordTest, AReportEveryFiveSecondsAndAWatchdogForNoAudio) {
    ASSERT_TRUE(start());
    // No chunk has been pushed since the start, so the watchdog has to speak when its time is up.
    fake.clock.advance(WakeWord::kWatchdogMs);
    EXPECT_EQ(linesWith("[WakeWord] THREE SECONDS, NO AUDIO.").size(), 1);
    // The clock has already moved by the watchdog's time, so this brings it to one millisecond
    // past the report interval, counted from the start.
    fake.clock.advance(WakeWord::kReportMs - WakeWord::kWatchdogMs + 1);
    // One byte makes no sample but still counts as a chunk. The report then has zero samples to
    // average and must print 0.0000, not the result of a division by zero.
    mic.push(QByteArray(1, '\0')); // a chunk with no whole sample
    EXPECT_EQ(linesWith("[WakeWord] first audio chunk: 1 bytes, 0 samples").size(), 1);
    EXPECT_EQ(linesWith("[WakeWord] 0.0s of audio in 1 chunks · rms 0.0000 peak 0.000 — SILENT, the capture device "
                        "is producing nothing")
                  .size(),
              1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(linesWith("[WakeWord] detector: 0 frames · posterior now 0.000, peak 0.000 windowed (fires at 0.60) · "
                        "triggers 0, accepted 0, rejected 0, dropped 0, best verifier score 0.000")
                  .size(),
              1)
        << lines.join('\n').toStdString();

    // A start whose audio comes in time says nothing of silence.
    stop();
    lines.clear();
    ASSERT_TRUE(start());
    // The chunk comes before the watchdog's time is up, which is what keeps it quiet.
    mic.push(chunk());
    fake.clock.advance(WakeWord::kWatchdogMs);
    EXPECT_TRUE(linesWith("THREE SECONDS").isEmpty());
    fake.clock.advance(WakeWord::kReportMs);
    mic.push(chunk());
    const QStringList report = linesWith("s of audio in 2 chunks");
    ASSERT_EQ(report.size(), 1);
    EXPECT_TRUE(report[0].contains("rms 0.2500 peak 0.250")) << report[0].toStdString();
    EXPECT_FALSE(report[0].contains("SILENT"));
}

TEST_F(WakeWordTest, UnloadZeroesTheCountsOnlyWhenTheModelsWereLoaded) {
    // Never loaded: the counts stay as they were.
    test::waitTask(word.unload());
    EXPECT_FALSE(script.calls.contains("unload"));

    script.counters.accepted = 1;
    // 6000 frames make the 1.0 minute expected in the counts.
    script.counters.frames = 6000;
    script.replies.push_back({trigger(10, true, 0.9)});
    ASSERT_TRUE(start());
    mic.push(chunk());
    ASSERT_EQ(word.stats(), (WakeStats{1, 0, 1.0}));
    stop();
    EXPECT_EQ(word.stats(), (WakeStats{1, 0, 1.0})) << "a stop keeps the counts";
    // The counts go with the models: a stop keeps both, and unloading clears both. Without loaded
    // models the call does not reach the detector, as the first lines of the test show.
    test::waitTask(word.unload());
    EXPECT_FALSE(word.loaded());
    EXPECT_EQ(word.stats(), WakeStats{});
    EXPECT_TRUE(script.calls.contains("unload"));
}

TEST_F(WakeWordTest, TheDebugRecordingAppendsAcrossListeningPeriods) {
    test::TempDir temp;
    const QString dir = temp.file("rec/nested"); // made on the first append
    word.setRecordDir(dir);
    // Each push yields these two values. They are written one to a line with six decimals, so two
    // pushes leave four lines in the posteriors file.
    script.trace = {0.5, 0.25};
    ASSERT_TRUE(start());
    // The base path has no suffix. The samples go to .s16 and the detector's trace to .posteriors
    // beside it, and the value is empty again once the listener stops.
    const std::optional<QString> base = word.recordingTo();
    ASSERT_TRUE(base.has_value());
    EXPECT_TRUE(base->startsWith(dir + "/wake-"));
    EXPECT_EQ(linesWith("[WakeWord] RECORDING to " + *base + ".s16").size(), 1);
    mic.push(chunk());
    stop();
    EXPECT_FALSE(word.recordingTo());
    EXPECT_EQ(linesWith("[WakeWord] recording paused: " + *base + ".s16").size(), 1);
    // Time moves on so that a name made afresh from the clock could differ. The second period must
    // still use the first one's base path.
    fake.clock.advance(3000); // a later period of the same run uses the same files
    ASSERT_TRUE(start());
    EXPECT_EQ(word.recordingTo(), base);
    mic.push(chunk());
    stop();

    QFile audio(*base + ".s16"), posteriors(*base + ".posteriors");
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    // Both chunks in order show that the second period appended to the file and did not overwrite
    // it. The bytes are kept as they came from the microphone.
    EXPECT_EQ(audio.readAll(), chunk() + chunk());
    ASSERT_TRUE(posteriors.open(QIODevice::ReadOnly));
    EXPECT_EQ(posteriors.readAll(), QByteArray("0.500000\n0.250000\n0.500000\n0.250000\n"))
        << lines.join("\n").toStdString();
    // Tracing is switched on and off with each listening period, so two periods give two of each.
    EXPECT_EQ(script.calls.count("trace on"), 2)
        << script.calls.join(",").toStdString() << lines.join("\n").toStdString();
    EXPECT_EQ(script.calls.count("trace off"), 2);
}

// The fixture's empty folder name means no recording, so the detector must not be asked for a
// trace.
TEST_F(WakeWordTest, WithoutARecordingFolderNothingIsTraced) {
    ASSERT_TRUE(start());
    mic.push(chunk());
    stop();
    EXPECT_FALSE(script.calls.contains("trace on"));
    EXPECT_TRUE(linesWith("RECORDING").isEmpty());
}

// Two clients share one device, and the latest to start owns it. A client that has lost the device
// sees isRecording() turn false, and its late stop must do nothing.
TEST(SharedMicrophone, EachClientsStopEndsOnlyItsOwnRecording) {
    test::FakeAudioRecording device;
    SharedMicrophone shared(&device);
    auto listener = shared.client();
    auto tutor = shared.client();
    int heardByListener = 0, heardByTutor = 0;
    ASSERT_TRUE(listener->start([&](const QByteArray&) { ++heardByListener; }));
    device.push(chunk());
    // The tutor's turn takes the device over; the listener's queued stop comes afterwards.
    ASSERT_TRUE(tutor->start([&](const QByteArray&) { ++heardByTutor; }));
    EXPECT_FALSE(listener->isRecording());
    EXPECT_TRUE(tutor->isRecording());
    listener->stop();
    EXPECT_TRUE(device.recording) << "the listener's stop must not end the tutor's capture";
    device.push(chunk());
    // The first chunk went to the listener and the second to the tutor, so a takeover also moves
    // the audio callback.
    EXPECT_EQ(heardByListener, 1);
    EXPECT_EQ(heardByTutor, 1);
    tutor->stop();
    EXPECT_FALSE(device.recording);
    // One device stop in all: neither the takeover nor the listener's late stop reached the
    // device, and only the owner's did.
    EXPECT_EQ(device.stops, 1);
}

// A choice is kept with its client and applied to the device when that client starts. So b opens
// the default device although a has already chosen another, and a's choice takes effect with its
// own start.
TEST(SharedMicrophone, EachClientKeepsItsOwnDeviceChoice) {
    test::FakeAudioRecording device;
    SharedMicrophone shared(&device);
    auto a = shared.client();
    auto b = shared.client();
    a->setInputDevice(QStringLiteral("usb"));
    ASSERT_TRUE(b->start([](const QByteArray&) {}));
    EXPECT_EQ(device.chosenDevice, QString());
    ASSERT_TRUE(a->start([](const QByteArray&) {}));
    EXPECT_EQ(device.chosenDevice, QStringLiteral("usb"));
}

} // namespace
