// Spoken turns with Brio in the real quirn_app: the simulated tutor and a sound server of the
// check's own (PulseAudio with a null sink and a pipe source in the check's runtime folder) run as
// real processes, so Qt Multimedia's real capture and playback paths run. The toolkit's tutor
// button opens the tutor panel; its "Talk to Brio" connects (guest sign-in through the fake web API)
// with a greeting, the tutor hears hello, set_language, prefs and where in order, the greeting
// plays, "Unmute" opens the student's turn, speech written into the pipe and then 3.5 s of silence
// close the turn, and the tutor's answer arrives and plays. A turn that asks for the board has the
// tutor write beside the page; after a restart the page's "Taught" tab lists that board and opening
// it puts the drawing back. Typed into the panel, "quiz" brings the tutor's quick check, and a tap on
// one of its choices reaches the tutor as "answer".
#include "e2e_support.h"
#include "sound_server.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

TEST(TutorEndToEnd, TheTutorButtonTalksToBrioAndASpokenTurnGetsItsAnswer) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    SoundServer sound;
    ASSERT_TRUE(sound.start(dirs.home())) << sound.log().toStdString();

    QProcess tutor;
    tutor.setProcessChannelMode(QProcess::MergedChannels);
    tutor.start(QString::fromUtf8(QUIRN_SIM_TUTOR_EXE), {"--port", "0", "--log"});
    ASSERT_TRUE(tutor.waitForStarted(5000));
    QString tutorLog;
    const QRegularExpression listening(R"(listening on (brio://\S+))");
    ASSERT_TRUE(pollUntil(5000, [&] {
        tutor.waitForReadyRead(20);
        tutorLog += QString::fromUtf8(tutor.readAll());
        return listening.match(tutorLog).hasMatch();
    }));
    quirn::test::FakeWebApi api;
    qputenv("QUIRN_TUTOR_URL", listening.match(tutorLog).captured(1).toUtf8());
    qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api.endpoint()));
    auto readTutor = [&] {
        tutor.waitForReadyRead(20);
        tutorLog += QString::fromUtf8(tutor.readAll());
        return tutorLog;
    };

    QuirnProcess app(screen, dirs.home(), dirs.data());
    QImage shell;
    ASSERT_TRUE(startShell(app, shell)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, app, shell)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains("[Brio] event poller started", 5000)) << app.console().toStdString();
    const int W = shell.width(), H = shell.height();
    // The tutor button stands left of the pill's chevron; it opens the tutor panel in the lower
    // right corner, whose call button ("Talk to Brio") stands left of the avatar.
    ASSERT_TRUE(click(screen, app, QPoint(W - 100, H - 58)));
    const QImage panel = settledShot(app);
    quirn::test::saveArtifact(panel, "e2e_tutor_panel_open");
    ASSERT_TRUE(click(screen, app, QPoint(W - 22 - 111 - 10 - 19, H - 22 - 19)));

    ASSERT_TRUE(pollUntil(20000, [&] { return readTutor().contains("got control where"); }))
        << tutorLog.toStdString() << app.console().toStdString();
    const QStringList order{"got hello", "got control set_language", "got context prefs", "got control where"};
    qsizetype at = 0;
    for (const QString& line : order) {
        const qsizetype next = tutorLog.indexOf(line, at);
        EXPECT_GE(next, at) << line.toStdString() << " out of order in\n" << tutorLog.toStdString();
        at = next < 0 ? at : next;
    }
    EXPECT_TRUE(app.consoleContains("[Auth] guest token acquired", 5000)) << app.console().toStdString();
    // The connected event starts the greeting: the face in the panel waves for 2 s.
    ASSERT_TRUE(app.consoleContains("[Avatar] greeting: hi for 2 s", 5000)) << app.console().toStdString();
    const QImage hi = app.grab();
    quirn::test::saveArtifact(hi.copy(W - 22 - 13 - 2 - 96, H - 22 - 100, 111, 100), "e2e_tutor_face_hi");
    // The greeting plays on the sound server; the panel's microphone button ("Unmute", above the
    // call button) then opens the student's turn.
    ASSERT_TRUE(app.consoleContains("[BrioAudio] clip tts len=", 15000)) << app.console().toStdString();
    const QImage connected = settledShot(app);
    quirn::test::saveArtifact(connected, "e2e_tutor_panel_connected");
    ASSERT_TRUE(click(screen, app, QPoint(W - 22 - 111 - 10 - 19, H - 22 - 19 - 38 - 8)));
    ASSERT_TRUE(pollUntil(15000, [&] { return readTutor().contains("got mic_open"); }))
        << tutorLog.toStdString() << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains("[BrioAudio] stream open", 5000)) << app.console().toStdString();
    const QImage talking = settledShot(app);
    quirn::test::saveArtifact(talking, "e2e_tutor_turn_open");

    // The student speaks, then falls silent, at the pace of a microphone.
    speakOneTurn(sound, app, "hello brio");
    ASSERT_TRUE(app.consoleContains("[BrioAudio] silence backstop auto-stop after", 8000))
        << app.console().toStdString();
    ASSERT_TRUE(pollUntil(10000, [&] { return readTutor().contains("got mic_close"); })) << tutorLog.toStdString();
    // The answer: its speech plays as the second clip.
    ASSERT_TRUE(pollUntil(15000, [&] {
        app.process().waitForReadyRead(20);
        return app.console().count("[BrioAudio] clip tts len=") >= 2;
    })) << app.console().toStdString();
    const QImage answered = settledShot(app);
    quirn::test::saveArtifact(answered, "e2e_tutor_answered");
    EXPECT_FALSE(app.console().contains("startStream threw")) << app.console().toStdString();
    app.close();
    tutor.terminate();
    tutor.waitForFinished(3000);
    qunsetenv("QUIRN_TUTOR_URL");
    qunsetenv("QUIRN_WEB_API");
}

TEST(TutorEndToEnd, TheBoardIsWrittenBesideThePageAndIsTaughtThereAfterARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    SoundServer sound;
    ASSERT_TRUE(sound.start(dirs.home())) << sound.log().toStdString();
    QProcess tutor;
    QString tutorLog;
    const QString url = startSimTutor(tutor, tutorLog);
    ASSERT_FALSE(url.isEmpty()) << tutorLog.toStdString();
    quirn::test::FakeWebApi api;
    qputenv("QUIRN_TUTOR_URL", url.toUtf8());
    qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api.endpoint()));

    QImage fresh;
    int W = 0, H = 0;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        ASSERT_TRUE(startShell(app, fresh)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, fresh)) << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("[Brio] event poller started", 5000)) << app.console().toStdString();
        fresh = settledShot(app);
        W = fresh.width();
        H = fresh.height();
        ASSERT_TRUE(click(screen, app, QPoint(W - 100, H - 58))); // the toolkit's tutor button
        settledShot(app);
        ASSERT_TRUE(click(screen, app, QPoint(W - 22 - 111 - 10 - 19, H - 22 - 19))); // the panel's "Talk to Brio"
        ASSERT_TRUE(app.consoleContains("[BrioAudio] clip tts len=", 25000)) << app.console().toStdString();
        settledShot(app);
        ASSERT_TRUE(click(screen, app, QPoint(W - 22 - 111 - 10 - 19, H - 22 - 19 - 38 - 8))); // "Unmute"
        ASSERT_TRUE(app.consoleContains("[BrioAudio] stream open", 25000)) << app.console().toStdString();
        // The tutor's button now shows that Brio is connected.
        const QImage connected = settledShot(app);
        quirn::test::saveArtifact(connected, "e2e_board_connected");
        // Asked aloud, the tutor draws three steps.
        speakOneTurn(sound, app, "show me three on the board");
        ASSERT_TRUE(app.consoleContains("[board] recording page 0 as practice", 20000)) << app.console().toStdString();
        pollUntil(7000, [&] {
            app.process().waitForReadyRead(20);
            app.console();
            return false;
        });
        const QImage drawn = settledShot(app, 8000);
        quirn::test::saveArtifact(drawn, "e2e_board_beside_the_page");
        const QRect board(int(W * 0.62), 80, int(W * 0.36), H / 2);
        EXPECT_GT(changedShare(fresh, drawn, board), 0.004) << "nothing was drawn on the board";
        EXPECT_FALSE(app.console().contains("wb chunk failed")) << app.console().toStdString();
        // Quitting stores the board in the notebook before it closes.
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
        EXPECT_TRUE(app.console().contains("[board] recorded ")) << app.console().toStdString();
    }
    tutor.terminate();
    tutor.waitForFinished(3000);

    QuirnProcess again(screen, dirs.home(), dirs.data());
    QImage shell;
    ASSERT_TRUE(startShell(again, shell)) << again.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, again, shell)) << again.console().toStdString();
    const QImage restarted = settledShot(again);
    quirn::test::saveArtifact(restarted, "e2e_board_taught_tab");
    // The "Taught" tab joined the rails under "Pages" and "Links".
    const QRect tab = changedBox(fresh, restarted, QRect(0, 100, 80, 300), 40);
    ASSERT_FALSE(tab.isEmpty()) << "no Taught tab on the page";
    ASSERT_TRUE(click(screen, again, tab.center()));
    const QImage listed = settledShot(again);
    quirn::test::saveArtifact(listed, "e2e_board_taught_list");
    // The panel's first row (the newest session) opens it on the board.
    ASSERT_TRUE(click(screen, again, QPoint(tab.right() + 8 + 100, 64 + 58)));
    const QImage replayed = settledShot(again, 8000);
    quirn::test::saveArtifact(replayed, "e2e_board_replayed");
    const QRect board(int(W * 0.62), 80, int(W * 0.36), H / 2);
    EXPECT_GT(changedShare(listed, replayed, board), 0.004) << "the stored board did not come back";
    again.close();
    qunsetenv("QUIRN_TUTOR_URL");
    qunsetenv("QUIRN_WEB_API");
}

// The panel's typing bubble: a typed "quiz" brings the tutor's quick check, its card stands on top of
// the panel, and a tap on a choice reaches the tutor as "answer", which the tutor answers aloud.
// Where it taps is worked out from the panel's layout and the card's edge in the picture.
TEST(TutorEndToEnd, ATypedQuizBringsThePromptCardAndATapAnswersIt) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    SoundServer sound;
    ASSERT_TRUE(sound.start(dirs.home())) << sound.log().toStdString();
    QProcess tutor;
    QString tutorLog;
    const QString url = startSimTutor(tutor, tutorLog);
    ASSERT_FALSE(url.isEmpty()) << tutorLog.toStdString();
    auto readTutor = [&] {
        tutor.waitForReadyRead(20);
        tutorLog += QString::fromUtf8(tutor.readAll());
        return tutorLog;
    };
    quirn::test::FakeWebApi api;
    qputenv("QUIRN_TUTOR_URL", url.toUtf8());
    qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api.endpoint()));
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage shell;
        ASSERT_TRUE(startShell(app, shell)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shell)) << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("[Brio] event poller started", 5000)) << app.console().toStdString();
        const int W = shell.width(), H = shell.height();
        ASSERT_TRUE(click(screen, app, QPoint(W - 100, H - 58))); // the toolkit's tutor button
        settledShot(app);
        // The message column ends left of the icon cluster (38 px) and the avatar with its badges
        // (111 px), 10 px apart; its last item is the keyboard button, a 40 px circle.
        const int columnRight = W - 22 - 111 - 10 - 38 - 10;
        ASSERT_TRUE(click(screen, app, QPoint(columnRight - 20, H - 22 - 20)));
        settledShot(app);
        ASSERT_TRUE(xdotool(screen, {"type", "--delay", "15", "quiz"}));
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Return")));
        ASSERT_TRUE(pollUntil(20000, [&] { return readTutor().contains("got text"); }))
            << tutorLog.toStdString() << app.console().toStdString();
        EXPECT_FALSE(tutorLog.contains("got control answer"));
        // "Here's one for you." is spoken before the card is revealed.
        ASSERT_TRUE(app.consoleContains("[BrioAudio] clip tts len=", 15000)) << app.console().toStdString();
        const QImage asked = app.grab();
        quirn::test::saveArtifact(asked, "e2e_tutor_prompt_asked");
        // The card is the column's top item, so the panel grows upwards by it: the highest change
        // above the panel is the card's top edge.
        const QRect column(columnRight - 400, 0, 400, H - 22);
        ASSERT_TRUE(pollUntil(15000,
                              [&] {
                                  app.process().waitForReadyRead(20);
                                  app.console();
                                  return changedBox(asked, app.grab(), column, 40).height() > 150;
                              }))
            << "no prompt card came\n"
            << app.console().toStdString();
        const QImage card = settledShot(app);
        quirn::test::saveArtifact(card, "e2e_tutor_prompt_card");
        const QRect grown = changedBox(asked, card, column, 40);
        // Inside the card: 12 px margin, the "QUICK CHECK" header (16), 7, the question (one line,
        // about 20), 11; the first choice is about 38 high.
        ASSERT_TRUE(click(screen, app, QPoint(columnRight - 60, grown.top() + 12 + 16 + 7 + 20 + 11 + 19)));
        ASSERT_TRUE(pollUntil(10000, [&] { return readTutor().contains("got control answer"); }))
            << tutorLog.toStdString() << app.console().toStdString();
        // The tutor's verdict is spoken as the second clip, and the card is gone.
        ASSERT_TRUE(pollUntil(15000, [&] {
            app.process().waitForReadyRead(20);
            return app.console().count("[BrioAudio] clip tts len=") >= 2;
        })) << app.console().toStdString();
        const QImage answered = settledShot(app);
        quirn::test::saveArtifact(answered, "e2e_tutor_prompt_answered");
        EXPECT_LT(changedBox(asked, answered, QRect(columnRight - 400, 0, 400, grown.top() + 40), 40).height(), 20)
            << "the card stays after its answer";
        app.close();
    }
    tutor.terminate();
    tutor.waitForFinished(3000);
    qunsetenv("QUIRN_TUTOR_URL");
    qunsetenv("QUIRN_WEB_API");
}

} // namespace
