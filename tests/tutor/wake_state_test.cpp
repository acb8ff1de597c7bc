// The wake-word switch and its listening rule inside AppState, against the real native core's
// detector (which hears "Hey Brio" spoken by espeak-ng) and the simulated tutor: the rule and its reasons,
// pausing, the switch's preference, and the phrase opening a session and giving the microphone up.
#include "platform/preference_keys.h"
#include "state/app_state_wake.h"
#include "tutor/wake_word.h"
#include "tutor_fixture.h"
#include "voices.h"

namespace quirn::test {
namespace {

class WakeState : public TutorFixture {
protected:
    void begin() {
        start();
        if (!state) return;
        wake().onLine = [this](const QString& l) { lines << l; };
        wake().wakeWord().onLine = [this](const QString& l) { wordLines << l; };
        // What the listener hears replaces whatever the default source would pick.
        wake().wakeWord().setDefaultSourceName([] { return std::optional<QString>(); });
    }
    AppStateWake& wake() { return state->wake(); }
    WakeWord& word() { return wake().wakeWord(); }
    QStringList wakeLines() const { return lines.filter("[Wake] "); }

    // Speaks into the fake microphone at the detector's pace: one 20 ms chunk at a time, each
    // waited for, as a real stream whose chunks the detector keeps up with.
    void say(const std::vector<float>& samples) {
        for (size_t at = 0; at < samples.size() && word().listening(); at += 320) {
            QByteArray pcm(640, '\0');
            for (size_t i = 0; i < 320 && at + i < samples.size(); ++i) {
                const auto v = qint16(std::lround(std::clamp(samples[at + i], -1.f, 1.f) * 32767.f));
                pcm[int(2 * i)] = char(v & 0xff);
                pcm[int(2 * i + 1)] = char((v >> 8) & 0xff);
            }
            mic.push(pcm);
            until([&] { return !word().busy(); }, 2000);
        }
    }
    static std::vector<float> phrase() {
        std::vector<float> s(16000 * 3 / 5, 0.f); // 600 ms of quiet first
        const std::vector<float> p = voices::speakEspeak("Hey Brio", "en-us", 160).audio;
        s.insert(s.end(), p.begin(), p.end());
        s.insert(s.end(), 16000 / 2, 0.f);
        return s;
    }

    QStringList lines, wordLines;
};

TEST_F(WakeState, TheRuleNamesTheFirstReasonThatHolds) {
    begin();
    if (!state) return;
    struct Row {
        bool enabled, connected, micOpen, paused;
        bool listen;
        const char* reason;
    } rows[] = {
        {false, true, true, true, false, "the switch is off"},
        {true, true, true, true, false, "a session has the microphone"},
        {true, false, true, true, false, "the session microphone is open"},
        {true, false, false, true, false, "the app is in the background"},
        {true, false, false, false, true, "nothing else holds the microphone"},
    };
    for (const Row& r : rows) {
        wake().wakeEnabled = r.enabled;
        brio().brioConnected = r.connected;
        brio().micOpen = r.micOpen;
        wake().wakePaused = r.paused;
        EXPECT_EQ(wake().shouldListen(), r.listen) << r.reason;
        EXPECT_EQ(wake().listeningReason(), QString::fromUtf8(r.reason));
    }
    brio().brioConnected = brio().micOpen = false;
    wake().wakeEnabled = wake().wakePaused = false;
}

TEST_F(WakeState, TheSwitchIsStoredAndHidingTheWindowTakesTheMicrophoneAway) {
    begin();
    if (!state) return;
    EXPECT_FALSE(wake().wakeEnabled) << "off by default";
    waitTask(wake().setWakeEnabled(true));
    EXPECT_TRUE(quirn::prefs::read(*prefs, quirn::prefs::kWakeWord));
    EXPECT_TRUE(word().listening());
    EXPECT_TRUE(mic.recording);
    EXPECT_EQ(wakeLines(), QStringList{"[Wake] listening: nothing else holds the microphone"});
    EXPECT_FALSE(wordLines.filter("[WakeWord] models loaded in").isEmpty());

    waitTask(wake().setWakePaused(true));
    EXPECT_FALSE(word().listening());
    EXPECT_FALSE(mic.recording);
    EXPECT_EQ(wakeLines().last(), "[Wake] not listening: the app is in the background");
    waitTask(wake().setWakePaused(false));
    EXPECT_TRUE(word().listening());

    // Chat mode is recorded but is no term of the rule: nothing changes.
    const qsizetype before = wakeLines().size();
    waitTask(wake().setInChatMode(true));
    waitTask(wake().setInChatMode(false));
    EXPECT_EQ(wakeLines().size(), before);
    EXPECT_TRUE(word().listening());

    // Off while not listening still releases the models loaded by the earlier period.
    waitTask(wake().setWakePaused(true));
    ASSERT_TRUE(word().loaded());
    waitTask(wake().setWakeEnabled(false));
    EXPECT_FALSE(word().loaded());
    EXPECT_EQ(word().stats(), WakeStats{});
    EXPECT_FALSE(quirn::prefs::read(*prefs, quirn::prefs::kWakeWord));
}

TEST_F(WakeState, SwitchingOnDuringASessionStartsNothing) {
    begin();
    if (!state) return;
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    ASSERT_TRUE(brio().brioConnected);
    waitTask(wake().setWakeEnabled(true));
    EXPECT_TRUE(wakeLines().isEmpty()) << lines.join('\n').toStdString();
    EXPECT_FALSE(word().listening());
    // A detection while the session holds the microphone does nothing either.
    waitTask(wake().onWakeFired());
    EXPECT_TRUE(wakeLines().isEmpty());
}

TEST_F(WakeState, ThePhraseOpensASessionAndListeningResumesAfterIt) {
    begin();
    if (!state) return;
    waitTask(wake().setWakeEnabled(true));
    ASSERT_TRUE(word().listening());
    say(phrase());
    ASSERT_TRUE(until([&] { return !wakeLines().filter("[Wake] heard").isEmpty(); }, 3000))
        << wordLines.join('\n').toStdString();
    EXPECT_EQ(wakeLines().filter("[Wake] heard").first(),
              QString::fromUtf8("[Wake] heard \"Hey Brio\" \u2014 opening a session"));
    EXPECT_FALSE(wordLines.filter("ACCEPTED").isEmpty());
    EXPECT_EQ(word().stats().heard, 1);
    EXPECT_FALSE(word().listening()) << "the listener gives the microphone to the session";

    // The session connects with its greeting and then opens the student's turn.
    ASSERT_TRUE(until([&] { return brio().brioConnected; }));
    for (int i = 0; i < 200 && !brio().micOpen; ++i) {
        fake.clock.advance(50);
        until([] { return false; }, 5);
    }
    ASSERT_TRUE(until([&] { return brio().micOpen && mic.recording; }));
    EXPECT_FALSE(word().listening());
    EXPECT_EQ(tutorLog().front(), "hello");

    // The session ends: the disconnected event applies the rule, and the listener is back.
    brio().brioDisconnect();
    ASSERT_TRUE(until([&] { return !brio().brioConnected && word().listening(); }));
    EXPECT_EQ(wakeLines().last(), "[Wake] listening: nothing else holds the microphone");
}

TEST_F(WakeState, QuietAudioNeverWakesTheTutor) {
    begin();
    if (!state) return;
    waitTask(wake().setWakeEnabled(true));
    std::vector<float> hum(16000, 0.f);
    for (size_t i = 0; i < hum.size(); ++i) hum[i] = 0.2f * std::sin(float(i) * 2.f * 3.14159f * 220.f / 16000.f);
    say(hum);
    settle(100);
    EXPECT_TRUE(wakeLines().filter("[Wake] heard").isEmpty());
    EXPECT_TRUE(word().listening());
    EXPECT_FALSE(brio().brioConnecting || brio().brioConnected);
}

} // namespace
} // namespace quirn::test
