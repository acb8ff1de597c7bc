// "Hey Brio" in the real quirn_app: with "pref_wake_word" stored, start-up starts the
// listener on the check's own sound server (its pipe is the microphone) and the shell shows the
// indicator in its lower left corner; a tap on it opens the preferences window; "Hey Brio" spoken
// by espeak-ng (quirn_wake_phrase) written into the pipe (again, when the listener missed it) opens
// a session with the simulated tutor, and the indicator goes while the session holds the
// microphone.
#include "e2e_support.h"
#include "sound_server.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/snapshot.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace quirn::e2e;

// A returning student who has switched the wake phrase on.
void seedWakeStudent(const QString& home) {
    const QString folder = home + "/.local/share/quirn";
    QDir().mkpath(folder);
    QFile prefs(folder + "/preferences.json");
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write("{\n  \"quirn_test.launched\": true,\n  \"quirn_test.onboarded\": true,\n"
                "  \"quirn_test.pref_wake_word\": true\n}\n");
}

QByteArray wakePhrase() {
    QProcess tool;
    tool.start(QString::fromUtf8(QUIRN_WAKE_PHRASE_EXE), {"--silence", "400"});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return {};
    return tool.readAllStandardOutput();
}

// Writes PCM into the pipe in 20 ms pieces at the pace of a microphone, reading the app meanwhile,
// until `stop` holds (checked every piece).
template <typename Stop> void play(SoundServer& sound, QuirnProcess& app, const QByteArray& pcm, Stop&& stop) {
    QElapsedTimer clock;
    clock.start();
    int piece = 0;
    for (qsizetype at = 0; at < pcm.size() && !stop(); at += 640, ++piece) {
        sound.speak(pcm.mid(at, 640));
        while (clock.elapsed() < (piece + 1) * 20) {
            app.process().waitForReadyRead(5);
            app.console();
        }
    }
}
void play(SoundServer& sound, QuirnProcess& app, const QByteArray& pcm) {
    play(sound, app, pcm, [] { return false; });
}

// Says the phrase until the listener hears it, at most `times` times. The listener drops a chunk
// that arrives while the detector still works on the one before (so it never falls behind the
// microphone), and on a loaded machine that can cut a phrase short; a student whom it did not hear
// says it again, and so does this check. The listener has missed it once two of its 5 s detector
// reports have come after the phrase: by then every chunk written before was pushed or dropped.
// Quiet follows the phrase meanwhile, since the pipe delivers only what is written into it. The
// number of times it was said; 0 when it was never heard.
int sayUntilHeard(SoundServer& sound, QuirnProcess& app, const QByteArray& phrase, int times) {
    const QString heard = QStringLiteral("[Wake] heard \"Hey Brio\"");
    const QString report = QStringLiteral("[WakeWord] detector: ");
    const QByteArray quiet(16000 * 2 * 15, '\0'); // 15 s, more than three reports
    for (int said = 1; said <= times; ++said) {
        const qsizetype reportsBefore = app.console().count(report);
        play(sound, app, phrase);
        play(sound, app, quiet,
             [&] { return app.console().contains(heard) || app.console().count(report) >= reportsBefore + 2; });
        if (app.console().contains(heard)) return said;
    }
    return 0;
}

TEST(WakeEndToEnd, ThePhraseIntoTheMicrophoneOpensASession) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    const QByteArray phrase = wakePhrase();
    ASSERT_GT(phrase.size(), 16000) << "quirn_wake_phrase gave no audio";
    CheckFolders dirs;
    seedWakeStudent(dirs.home());
    SoundServer sound;
    ASSERT_TRUE(sound.start(dirs.home())) << sound.log().toStdString();

    QProcess tutor;
    tutor.setProcessChannelMode(QProcess::MergedChannels);
    tutor.start(QString::fromUtf8(QUIRN_SIM_TUTOR_EXE), {"--port", "0", "--log"});
    ASSERT_TRUE(tutor.waitForStarted(5000));
    QString tutorLog;
    auto readTutor = [&] {
        tutor.waitForReadyRead(20);
        tutorLog += QString::fromUtf8(tutor.readAll());
        return tutorLog;
    };
    const QRegularExpression listening(R"(listening on (brio://\S+))");
    ASSERT_TRUE(pollUntil(5000, [&] { return listening.match(readTutor()).hasMatch(); }));
    quirn::test::FakeWebApi api;
    qputenv("QUIRN_TUTOR_URL", listening.match(tutorLog).captured(1).toUtf8());
    qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api.endpoint()));

    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage shell;
        ASSERT_TRUE(startShell(app, shell)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shell)) << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("[Wake] listening: nothing else holds the microphone", 10000))
            << app.console().toStdString();
        // The listener's own line: its recording runs from here on.
        ASSERT_TRUE(app.consoleContains("[WakeWord] listening on ", 10000)) << app.console().toStdString();
        // A pipe source delivers only what is written into it: quiet first, until the listener hears it.
        for (int i = 0; i < 50 && !app.console().contains("[WakeWord] first audio chunk"); ++i)
            play(sound, app, QByteArray(6400, '\0'));
        ASSERT_TRUE(app.consoleContains("[WakeWord] first audio chunk", 5000)) << app.console().toStdString();
        const QImage listeningShot = settledShot(app);
        quirn::test::saveArtifact(listeningShot, "e2e_wake_listening");
        const int H = listeningShot.height();
        const QRect corner(0, H - 60, 300, 60);

        // The tap opens the preferences window, where the switch is; Escape closes it again.
        ASSERT_TRUE(click(screen, app, QPoint(40, H - 12 - 13)));
        ASSERT_TRUE(app.consoleContains("\"top\":\"preferences\"", 5000)) << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), "e2e_wake_preferences");
        ASSERT_TRUE(keys(screen, app, "Escape"));
        ASSERT_TRUE(app.consoleContains("\"top\":\"none\"", 5000)) << app.console().toStdString();

        const int said = sayUntilHeard(sound, app, phrase, 3);
        ASSERT_GT(said, 0) << "said three times, never heard\n" << app.console().toStdString();
        if (said > 1) std::cerr << "the phrase was said " << said << " times before the listener heard it\n";
        EXPECT_TRUE(app.console().contains("ACCEPTED")) << app.console().toStdString();
        ASSERT_TRUE(pollUntil(20000, [&] { return readTutor().contains("got hello"); }))
            << tutorLog.toStdString() << app.console().toStdString();
        // The greeting plays, then the student's turn opens on the same microphone.
        ASSERT_TRUE(pollUntil(25000, [&] { return readTutor().contains("got mic_open"); }))
            << tutorLog.toStdString() << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("[BrioAudio] stream open", 10000)) << app.console().toStdString();
        const QImage session = settledShot(app);
        quirn::test::saveArtifact(session, "e2e_wake_session");
        EXPECT_GT(changedShare(listeningShot, session, corner), 0.01) << "the indicator did not go";
        EXPECT_FALSE(app.console().contains("startStream threw")) << app.console().toStdString();
        app.close();
    }
    tutor.terminate();
    tutor.waitForFinished(3000);
    qunsetenv("QUIRN_TUTOR_URL");
    qunsetenv("QUIRN_WEB_API");
}

} // namespace
