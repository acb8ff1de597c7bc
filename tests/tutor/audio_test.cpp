// BrioAudio on the fake clock: chunk measuring and the silence backstop, turn extension and the
// service's countdown, the capture device choice, and the playback loop on a fake engine.
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "tutor/brio_audio.h"
#include "tutor/capture_device.h"
#include "tutor/fake_playback_engine.h"

#include <QtCore/QtEndian>

#include <gtest/gtest.h>

namespace quirn {
namespace {

QByteArray chunkOf(int samples, qint16 value) {
    // The buffer may start uninitialized because the loop writes both bytes of every sample.
    QByteArray out(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) qToLittleEndian<qint16>(value, out.data() + 2 * i);
    return out;
}

// An rms of exactly `rms` for a chunk of 320 samples: a constant amplitude of rms × 32768.
QByteArray chunkAtRms(double rms) {
    // Samples are whole numbers, so the level is rounded: 0.01 gives 328 and measures about
    // 0.01001, 0.0005 gives 16 and 0.0006 gives 20. `rms` must stay below 1, since 32768 does not
    // fit in a qint16.
    return chunkOf(320, qint16(std::lround(rms * 32768)));
}

TEST(BrioAudioMeasure, RmsAndDrain) {
    EXPECT_EQ(BrioAudio::pcmRms(QByteArray()), 0);
    // One byte is less than a sample, so there is nothing to measure.
    EXPECT_EQ(BrioAudio::pcmRms(QByteArray(1, 'x')), 0);
    EXPECT_EQ(BrioAudio::pcmRms(chunkOf(320, 0)), 0);
    // Samples are scaled by 32768, so only the negative extreme reaches exactly 1.0.
    EXPECT_DOUBLE_EQ(BrioAudio::pcmRms(chunkOf(320, -32768)), 1.0);
    EXPECT_NEAR(BrioAudio::pcmRms(chunkOf(320, 16384)), 0.5, 1e-12);
    // The drain is what is left of the clip plus 80 ms: 2000 - 1500 + 80 = 580. Holding a clip
    // longer than its length, as with 2100, counts as nothing left and does not shorten the 80.
    const struct {
        qint64 length, held, drain;
    } drains[] = {{2000, 1500, 580}, {2000, 2100, 80}, {2000, 2000, 80}, {0, 0, 80}};
    for (const auto& d : drains) EXPECT_EQ(BrioAudio::drainFor(d.length, d.held), d.drain);
}

// Starts every test with a turn already being recorded, so mic.starts is 1 before the test body
// runs. `audio` is declared after the clock and the recorder and is therefore destroyed before
// them, while the recorder it points to still exists.
struct Capture : ::testing::Test {
    test::ScopedFakeClock fake;
    test::FakeAudioRecording mic;
    BrioAudio audio;
    QList<QByteArray> sent;
    int autoStops = 0, deaf = 0;

    void SetUp() override {
        audio.setRecorder(&mic);
        audio.setChunkSink([this](const QByteArray& c) { sent << c; });
        audio.onMicAutoStop = [this] { ++autoStops; };
        audio.onDeafMic = [this] { ++deaf; };
        audio.startMic();
        ASSERT_TRUE(mic.recording);
    }
    // Pushes quiet chunks until the stream stops; answers how many went.
    int pushUntilStopped(double rms, int limit = 1000) {
        int n = 0;
        // The loop ends when a push makes BrioAudio stop the recorder, so the answer includes the
        // chunk that ended the turn. The limit keeps a turn that never ends from hanging the test.
        while (mic.recording && n < limit) {
            mic.push(chunkAtRms(rms));
            ++n;
        }
        return n;
    }
};

TEST_F(Capture, SilenceEndsTheTurnAfter175ChunksAndALoudOneRestartsTheCount) {
    for (int i = 0; i < 100; ++i) mic.push(chunkAtRms(0.01));
    mic.push(chunkAtRms(0.05)); // loud: the count starts again
    // 175 chunks make up the 3500 ms window, so a chunk stands for 20 ms. The 100 quiet ones
    // before the loud chunk no longer count.
    EXPECT_EQ(pushUntilStopped(0.01), 175);
    EXPECT_EQ(autoStops, 1);
    EXPECT_EQ(deaf, 0);
    // 100 quiet, 1 loud and 175 quiet chunks.
    EXPECT_EQ(sent.size(), 276); // every chunk goes out, loud or silent
    EXPECT_EQ(audio.chunkCount(), 276);
}

TEST_F(Capture, TheBackstopFiresOncePerTurn) {
    // A recorder that keeps delivering after stop (chunks already in flight) must not end the turn
    // twice.
    audio.setRecorder(nullptr);
    // Chunks are handed in directly because no recorder is attached. The 175th ends the turn and
    // the next 20 arrive after that.
    for (int i = 0; i < 175; ++i) audio.onPcmChunk(chunkAtRms(0.01));
    for (int i = 0; i < 20; ++i) audio.onPcmChunk(chunkAtRms(0.01));
    EXPECT_EQ(autoStops, 1);
    EXPECT_EQ(deaf, 0);
}

TEST_F(Capture, AfterExtendTurnSilenceTakes7000ms) {
    // 150 chunks are 3000 ms of silence, just short of ending the turn.
    for (int i = 0; i < 150; ++i) mic.push(chunkAtRms(0.01));
    audio.extendTurn();
    EXPECT_EQ(audio.silenceWindowMs(), 7000);
    // The full 7000 ms, at 20 ms a chunk, counted from the extension; the 150 chunks before it are
    // forgotten.
    EXPECT_EQ(pushUntilStopped(0.01), 350);
    EXPECT_EQ(autoStops, 1);
    // A fresh turn goes back to 3500 ms.
    audio.startMic();
    EXPECT_EQ(audio.silenceWindowMs(), 3500);
    EXPECT_EQ(pushUntilStopped(0.01), 175);
}

// The loudest chunk of a turn decides how silence ends it: as a deaf microphone or as an ordinary
// stop, never both. After rounding, the cases near the limit measure 16/32768, about 0.00049, and
// 20/32768, about 0.00061.
TEST_F(Capture, AQuietMicrophoneEndsAsDeafUpTo0_0005) {
    const struct {
        double peak;
        int deaf, autoStops;
    } cases[] = {{0.0, 1, 0}, {0.0005, 1, 0}, {0.0006, 0, 1}};
    for (const auto& c : cases) {
        deaf = autoStops = 0;
        audio.startMic();
        mic.push(chunkAtRms(c.peak));
        // Pure zeros follow, so the single chunk before them sets the turn's peak.
        pushUntilStopped(0.0);
        EXPECT_EQ(deaf, c.deaf) << c.peak;
        EXPECT_EQ(autoStops, c.autoStops) << c.peak;
    }
}

TEST_F(Capture, ASecondStartStopsTheFirstStream) {
    const int stopsBefore = mic.stops;
    audio.startMic();
    EXPECT_EQ(mic.stops, stopsBefore + 1);
    // The start in SetUp was the first.
    EXPECT_EQ(mic.starts, 2);
    EXPECT_TRUE(mic.recording);
}

TEST_F(Capture, RefusalsAndFailuresAutoStop) {
    mic.permission = false;
    audio.startMic();
    EXPECT_EQ(autoStops, 1);
    // Permission is restored so that the missing microphone is the only reason for the second
    // refusal. The counter is not reset, hence 2.
    mic.permission = true;
    mic.microphone = false;
    audio.startMic();
    EXPECT_EQ(autoStops, 2);
    EXPECT_FALSE(audio.capturing());
}

// Follows the countdown through being set, cleared by a zero, ended by an extension and ended by
// stopping. The last member of TurnClosing turns true once the turn has been extended, and a later
// countdown keeps it.
TEST_F(Capture, TheServiceCountdownAndExtension) {
    int changes = 0;
    audio.onClosingChanged = [&] { ++changes; };
    audio.applyServerClosing(2500);
    EXPECT_EQ(audio.closing(), (TurnClosing{true, 2500, false}));
    audio.applyServerClosing(0);
    EXPECT_EQ(audio.closing(), TurnClosing{});
    audio.applyServerClosing(2500);
    audio.extendTurn(); // asking for more time ends the countdown
    EXPECT_EQ(audio.closing(), TurnClosing{});
    audio.applyServerClosing(2500);
    EXPECT_EQ(audio.closing(), (TurnClosing{true, 2500, true}));
    audio.stopMic();
    EXPECT_FALSE(audio.closing().active);
    // One change for each of the four applyServerClosing calls, one for extendTurn and one for
    // stopMic.
    EXPECT_EQ(changes, 6);
}

TEST(CaptureDevice, PicksByTheDefaultSourceName) {
    // Order matters: USB Mic comes first, and it is the device the fallback cases expect.
    const std::vector<AudioInputDevice> devices{{"alsa_input.usb", "USB Mic"}, {"alsa_input.pci", "Built-in"}};
    const struct {
        std::optional<QString> name;
        std::vector<AudioInputDevice> devices;
        std::optional<QString> id;
        const char* description;
    } cases[] = {
        {QStringLiteral("x"), {}, std::nullopt, "no input devices listed — leaving the choice to the platform"},
        {std::nullopt, devices, std::nullopt,
         "default input unknown — leaving the choice to the platform (2 input(s) available)"},
        {QString(), devices, std::nullopt,
         "default input unknown — leaving the choice to the platform (2 input(s) available)"},
        {QStringLiteral("alsa_output.pci.monitor"), devices, QStringLiteral("alsa_input.usb"),
         R"(default input "alsa_output.pci.monitor" is a monitor of an output — recording "USB Mic" (alsa_input.usb) instead)"},
        {QStringLiteral("alsa_input.pci"), devices, QStringLiteral("alsa_input.pci"),
         R"(pinned to the system default "Built-in" (alsa_input.pci))"},
        {QStringLiteral("bluez.headset"), devices, QStringLiteral("alsa_input.usb"),
         R"(default input "bluez.headset" is not one the recorder can open — recording "USB Mic" (alsa_input.usb) instead)"},
    };
    for (const auto& c : cases) {
        const CaptureSelection s = pickCaptureDevice(c.name, c.devices);
        EXPECT_EQ(s.device ? std::optional<QString>(s.device->id) : std::nullopt, c.id) << c.description;
        EXPECT_EQ(s.description, QString::fromUtf8(c.description));
    }
    EXPECT_TRUE(isMonitorSource("a.monitor"));
    // Only the ending counts; ".monitor" in the middle of a name does not make it a monitor.
    EXPECT_FALSE(isMonitorSource("a.monitor.x"));
}

TEST(CaptureDevice, TheChosenDeviceReachesTheRecorder) {
    test::FakeAudioRecording mic;
    mic.devices = {{"usb", "USB Mic"}, {"pci", "Built-in"}};
    BrioAudio audio;
    audio.setRecorder(&mic);
    audio.setChunkSink([](const QByteArray&) {});
    audio.setDefaultSourceName([] { return std::optional<QString>(QStringLiteral("pci")); });
    audio.startMic();
    // "pci" is second in the list, so the name decided and not the order.
    EXPECT_EQ(mic.chosenDevice, "pci");
    audio.setDefaultSourceName([] { return std::optional<QString>(); });
    // The name is asked for again at each start, so the earlier "pci" must not linger.
    audio.startMic();
    EXPECT_EQ(mic.chosenDevice, ""); // the platform chooses
}

// Gathers the callbacks in one list, so tests can check their order across kinds. In these tests a
// clip's data is its length in milliseconds, and "bad" is a clip that fails.
struct Playback : ::testing::Test {
    test::ScopedFakeClock fake;
    test::FakePlaybackEngine engine;
    BrioAudio audio;
    QStringList events;

    void SetUp() override {
        audio.setEngine(&engine);
        audio.onSpeechStart = [this] { events << "speechStart"; };
        audio.onSpeechEnd = [this] { events << "speechEnd"; };
        audio.onSpeechDone = [this] { events << "speechDone"; };
        audio.onClipStart = [this] { events << "clipStart"; };
        audio.onClipEnd = [this] { events << "clipEnd"; };
        audio.onDrained = [this] { events << "drained"; };
        audio.onLine = [this](const QString& l) { events << "line:" + l; };
        audio.init();
        ASSERT_TRUE(audio.playbackReady());
    }
};

TEST_F(Playback, ClipsPlayOneAfterAnotherWithTheirDrainAndGap) {
    audio.enqueueTts("2000");
    audio.enqueueWbAudio("1000", "Now the picture.");
    EXPECT_TRUE(audio.playing());
    // The first plays at 0; it is seen ended at the 2000 ms poll, drains 80 ms, then 140 ms pass.
    fake.clock.advance(2219);
    // The second clip is due at 2000 + 80 + 140 = 2220, one millisecond from now.
    EXPECT_EQ(engine.log.filter("play").size(), 1);
    fake.clock.advance(1);
    EXPECT_EQ(engine.log.filter("play").last(), "play 3 at 2220");
    // The last clip needs its length and drain but no gap after it.
    fake.clock.advance(1000 + 80);
    EXPECT_FALSE(audio.playing());
    // The clip from enqueueWbAudio gives clip events and its line but no speech events. speechDone
    // and drained come once, after the whole queue.
    EXPECT_EQ(events, (QStringList{"speechStart", "clipStart", "line:", "speechEnd", "clipEnd", "clipStart",
                                   "line:Now the picture.", "clipEnd", "speechDone", "drained"}));
    EXPECT_EQ(engine.log.filter("dispose").size(), 2);
}

TEST_F(Playback, AFailedClipStillEndsAndTheLoopGoesOn) {
    audio.enqueueTts("500");
    audio.enqueueTts("bad");
    audio.enqueueTts("300");
    // The bad clip is tried at 500 + 80 + 140 = 720. It has no length and no drain, so the third
    // starts one gap later, at 860.
    fake.clock.advance(500 + 80 + 140 + 140); // the bad one fails at once; a gap before and after it
    EXPECT_EQ(engine.log.filter("play").last(), "play 3 at 860");
    fake.clock.advance(300 + 80);
    EXPECT_FALSE(audio.playing());
    // The failed clip still gives its end callbacks, so the speaking flags cannot stick.
    EXPECT_EQ(events,
              (QStringList{"speechStart", "clipStart", "line:", "speechEnd", "clipEnd", "speechEnd", "clipEnd",
                           "speechStart", "clipStart", "line:", "speechEnd", "clipEnd", "speechDone", "drained"}));
}

TEST_F(Playback, StopPlaybackDropsTheQueue) {
    audio.enqueueTts("2000");
    audio.enqueueTts("2000");
    audio.enqueueTts("2000");
    fake.clock.advance(500);
    audio.stopPlayback();
    fake.clock.advance(50); // the running loop sees the stop at its next poll and skips the drain
    EXPECT_EQ(events.count("drained"), 1);
    // Still one start: the two clips waiting in the queue were dropped without being played.
    EXPECT_EQ(events.count("speechStart"), 1);
    EXPECT_EQ(events.count("speechEnd"), 1);
    EXPECT_FALSE(audio.playing());
    EXPECT_TRUE(engine.log.contains("stop 2"));
}

TEST(PlaybackOff, ClipsWaitUntilStopPlaybackDropsThemWithOneDrained) {
    test::ScopedFakeClock fake;
    test::FakePlaybackEngine engine;
    // With the engine failing to start, playback never becomes ready, and queued clips are held
    // instead of played.
    engine.failInit = true;
    BrioAudio audio;
    audio.setEngine(&engine);
    int drained = 0;
    audio.onDrained = [&] { ++drained; };
    audio.init();
    EXPECT_FALSE(audio.playbackReady());
    audio.enqueueTts("100");
    audio.enqueueTts("100");
    audio.enqueueTts("100");
    fake.clock.advance(5000);
    EXPECT_TRUE(engine.log.isEmpty());
    audio.stopPlayback();
    // One call for the whole queue, not one for each of the three clips.
    EXPECT_EQ(drained, 1);
}

} // namespace
} // namespace quirn
