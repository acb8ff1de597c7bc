// The whiteboard lab on the real quirn_app under Xvfb, opened through QUIRN_OPEN_WINDOW, with the
// simulated tutor and the fake language-model service as processes: a chip starts a capture, the
// tutor teaches three steps (its prompts answered by the simulated student), Finish & save stores
// the recording and selects it, the slider scrubs, and Export writes report and picture to
// <data>/lab/out.
#include "e2e_support.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

namespace quirn::e2e {
namespace {

// Starts a helper program and waits for the line that names its address; empty when none came.
QString startHelper(QProcess& process, const QString& program, const QStringList& args, const QRegularExpression& line,
                    QString& log) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000)) return {};
    pollUntil(5000, [&] {
        process.waitForReadyRead(20);
        log += QString::fromUtf8(process.readAll());
        return line.match(log).hasMatch();
    });
    return line.match(log).captured(1);
}

void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
}

TEST(LabEndToEnd, TheWhiteboardLabCapturesReplaysAndExportsALesson) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    QProcess tutor, lm;
    QString tutorLog, lmLog;
    const QString tutorUrl = startHelper(tutor, QString::fromUtf8(QUIRN_SIM_TUTOR_EXE), {"--port", "0", "--log"},
                                         QRegularExpression(R"(listening on (brio://\S+))"), tutorLog);
    ASSERT_FALSE(tutorUrl.isEmpty()) << tutorLog.toStdString();
    const QString lmUrl =
        startHelper(lm, QString::fromUtf8(QUIRN_FAKE_LM_EXE), {}, QRegularExpression(R"(QUIRN_LM_URL=(\S+))"), lmLog);
    ASSERT_FALSE(lmUrl.isEmpty()) << lmLog.toStdString();
    quirn::test::FakeWebApi api;
    qputenv("QUIRN_TUTOR_URL", tutorUrl.toUtf8());
    qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api.endpoint()));
    qputenv("QUIRN_LM_URL", lmUrl.toUtf8());
    qputenv("GEMINI_API_KEY", "SECRET123");
    qputenv("QUIRN_OPEN_WINDOW", "lab");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    for (const char* name : {"QUIRN_TUTOR_URL", "QUIRN_WEB_API", "QUIRN_LM_URL", "GEMINI_API_KEY", "QUIRN_OPEN_WINDOW"})
        qunsetenv(name);

    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains("\"top\":\"lab\"", 10000)) << app.console().toStdString();
    const QImage opened = settledShot(app);
    quirn::test::saveArtifact(opened, "e2e_lab_opened");
    const int W = opened.width();

    // The lab stands in the right half of the window (768 x 885 of 1536 x 885). The places clicked
    // are where its layout puts the controls at that size, moved by the half's 768 (the replay row
    // stands where one recording leaves it); LabWindow.ControlsStandWhereTheEndToEndCheckClicks
    // prints them offscreen.
    // The first chip ("Teach me the quadratic formula…") starts a capture with its whole topic.
    ASSERT_TRUE(click(screen, app, QPoint(768 + 164, 155)));
    ASSERT_TRUE(app.consoleContains("[Lab] Recording — let the lesson draw, then Finish & save.", 30000))
        << app.console().toStdString();
    // The tutor teaches; its learning-style prompt is answered by rule, its quiz by the student.
    pollUntil(6000, [&] {
        app.process().waitForReadyRead(20);
        app.console();
        return false;
    });
    const QImage recording = settledShot(app);
    quirn::test::saveArtifact(recording, "e2e_lab_recording");
    ASSERT_TRUE(click(screen, app, QPoint(768 + 643, 105)));
    const QRegularExpression saved(R"(\[Lab\] Saved (lesson_\d+) \((\d+) steps\)\.)");
    ASSERT_TRUE(pollUntil(20000, [&] {
        app.process().waitForReadyRead(20);
        return saved.match(app.console()).hasMatch();
    })) << app.console().toStdString();
    const auto m = saved.match(app.console());
    const QString id = m.captured(1);
    EXPECT_GE(m.captured(2).toInt(), 3);
    EXPECT_TRUE(QFile::exists(dirs.data() + "/lab/recordings/" + id + ".json"));
    const QImage replay = settledShot(app, 8000);
    quirn::test::saveArtifact(replay, "e2e_lab_replay_final");

    // Scrubbing to the start of the lesson shows less of the board: the slider takes the focus
    // from a click and Home moves it to 0.
    ASSERT_TRUE(click(screen, app, QPoint(768 + 395, 660)));
    ASSERT_TRUE(keys(screen, app, "Home"));
    const QImage early = settledShot(app);
    quirn::test::saveArtifact(early, "e2e_lab_replay_scrubbed");
    EXPECT_GT(changedShare(replay, early, QRect(W / 3, 150, W / 2, 400)), 0.001) << "scrubbing changed nothing";

    ASSERT_TRUE(click(screen, app, QPoint(768 + 679, 660)));
    ASSERT_TRUE(app.consoleContains("[Lab] Exported → " + dirs.data() + "/lab/out/" + id + ".png", 20000))
        << app.console().toStdString();
    EXPECT_TRUE(QFile::exists(dirs.data() + "/lab/out/" + id + ".json"));
    const QImage exported(dirs.data() + "/lab/out/" + id + ".png");
    EXPECT_EQ(exported.size(), QSize(1536, 1152));
    quirn::test::saveArtifact(exported, "e2e_lab_exported_picture");
    EXPECT_FALSE(app.console().contains("SECRET123")) << "the key reached the console";
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    stop(tutor);
    stop(lm);
}

} // namespace
} // namespace quirn::e2e
