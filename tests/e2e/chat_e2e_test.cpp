// Chat mode in the real quirn_app under Xvfb, with the simulated tutor, the fake web API and the
// check's own sound server as real processes: a typed "show me on the board" gives the student's
// bubble, the live board while Brio writes, then a "BRIO EXPLAINED THIS" card; after a restart the
// conversation and its card are back and "Play again" replays it with its narration from the
// clip files, its drawing starting again and coming back whole. A second board in the same
// conversation draws on its own card.
#include "e2e_support.h"
#include "sound_server.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>

#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

QString startTutor(QProcess& tutor, QString& log) {
    tutor.setProcessChannelMode(QProcess::MergedChannels);
    tutor.start(QString::fromUtf8(QUIRN_SIM_TUTOR_EXE), {"--port", "0", "--log"});
    if (!tutor.waitForStarted(5000)) return {};
    const QRegularExpression listening(R"(listening on (brio://\S+))");
    pollUntil(5000, [&] {
        tutor.waitForReadyRead(20);
        log += QString::fromUtf8(tutor.readAll());
        return listening.match(log).hasMatch();
    });
    return listening.match(log).captured(1);
}

// The lowest board card in `area`: the lowest row with at least 300 pixels of the cards' paper
// (0xFCFBF7; the notebook behind is darker, bubbles are narrower), and where that paper starts.
std::optional<QPoint> lowestBoardCardCorner(const QImage& shot, QRect area) {
    area &= shot.rect();
    const auto paper = [](QRgb p) {
        return qAbs(qRed(p) - 0xFC) <= 3 && qAbs(qGreen(p) - 0xFB) <= 3 && qAbs(qBlue(p) - 0xF7) <= 3;
    };
    for (int y = area.bottom(); y >= area.top(); --y) {
        int n = 0, first = -1;
        for (int x = area.left(); x <= area.right(); ++x)
            if (paper(shot.pixel(x, y))) {
                if (first < 0) first = x;
                ++n;
            }
        if (n >= 300) return QPoint(first, y);
    }
    return std::nullopt;
}

void waitAWhile(QuirnProcess& app, int ms) {
    pollUntil(ms, [&] {
        app.process().waitForReadyRead(20);
        app.console();
        return false;
    });
}

TEST(ChatEndToEnd, ATypedQuestionDrawsACardThatComesBackAndPlaysAgainAfterARestart) {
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
    const QString url = startTutor(tutor, tutorLog);
    ASSERT_FALSE(url.isEmpty()) << tutorLog.toStdString();
    quirn::test::FakeWebApi api;
    qputenv("QUIRN_TUTOR_URL", url.toUtf8());
    qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api.endpoint()));

    int W = 0, H = 0;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage canvas;
        ASSERT_TRUE(startShell(app, canvas)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, canvas)) << app.console().toStdString();
        W = canvas.width();
        H = canvas.height();
        ASSERT_GE(W, 720) << "the check expects a wide window with the rail";
        // The "Chat" switch at the top centre of the title strip.
        ASSERT_TRUE(click(screen, app, QPoint(W / 2, 28)));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"mode\":\"chat\""), 5000)) << app.console().toStdString();
        const QImage empty = settledShot(app);
        quirn::test::saveArtifact(empty, "e2e_chat_empty");

        // The composer runs along the bottom of the conversation column, right of the rail.
        ASSERT_TRUE(click(screen, app, QPoint((281 + W) / 2, H - 12 - 25)));
        ASSERT_TRUE(xdotool(screen, {"type", "--delay", "15", "show me on the board"}));
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Return")));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("[chatboard] turn begins"), 20000))
            << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains(QStringLiteral("[chatboard] clip 0 at"), 20000)) << app.console().toStdString();
        const QImage writing = settledShot(app, 1500);
        quirn::test::saveArtifact(writing, "e2e_chat_live_board");
        EXPECT_TRUE(lowestBoardCardCorner(writing, QRect(281, 60, W - 281, H - 140))) << "the live board";
        ASSERT_TRUE(app.consoleContains(QStringLiteral("[chatboard] card: board 0\u2192"), 40000))
            << app.console().toStdString();
        waitAWhile(app, 1500);
        const QImage card = settledShot(app);
        quirn::test::saveArtifact(card, "e2e_chat_card");
        EXPECT_GT(changedShare(empty, card, QRect(281, 60, W - 281, H - 140)), 0.02);

        // A second board in the same conversation loads and draws too, on a card of its own.
        ASSERT_TRUE(click(screen, app, QPoint((281 + W) / 2 + 20, H - 12 - 25)));
        ASSERT_TRUE(xdotool(screen, {"type", "--delay", "15", "draw photosynthesis on the board"}));
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Return")));
        ASSERT_TRUE(pollUntil(40000, [&] {
            app.process().waitForReadyRead(20);
            return app.console().count(QStringLiteral("[chatboard] card: board")) >= 2;
        })) << app.console().toStdString();
        waitAWhile(app, 1500);
        const QImage second = settledShot(app);
        quirn::test::saveArtifact(second, "e2e_chat_second_card");
        EXPECT_GT(changedShare(card, second, QRect(281, 60, W - 281, H - 140)), 0.02) << "the second board drew nothing";
        EXPECT_FALSE(app.console().contains(QStringLiteral("wb chunk failed"))) << app.console().toStdString();
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
        EXPECT_TRUE(app.console().contains(QStringLiteral("[chat] save: "))) << app.console().toStdString();
    }
    // The conversation's files: the document, the board and at least one narration clip.
    const QStringList boards = QDir(dirs.data()).entryList({"chat_board_*.json"}, QDir::Files);
    const QStringList clips = QDir(dirs.data()).entryList({"chat_clip_*"}, QDir::Files);
    EXPECT_EQ(boards.size(), 1) << QDir(dirs.data()).entryList().join(' ').toStdString();
    EXPECT_GE(clips.size(), 1);

    QuirnProcess again(screen, dirs.home(), dirs.data());
    QImage shell;
    ASSERT_TRUE(startShell(again, shell)) << again.console().toStdString();
    ASSERT_TRUE(again.consoleContains(QStringLiteral("[chatclip] load: "), 10000)) << again.console().toStdString();
    const QImage restarted = settledShot(again);
    quirn::test::saveArtifact(restarted, "e2e_chat_restarted");
    // The card's play button stands at its lower left, in the middle of its 44 px control row.
    const std::optional<QPoint> corner = lowestBoardCardCorner(restarted, QRect(281, 60, W - 281, H - 140));
    ASSERT_TRUE(corner) << "the card after the restart";
    ASSERT_TRUE(click(screen, again, *corner + QPoint(6 + 16, -19)));
    ASSERT_TRUE(again.consoleContains(QStringLiteral("[chatclip] play "), 8000)) << again.console().toStdString();
    ASSERT_TRUE(again.consoleContains(QStringLiteral("[chatclip] read chat_clip_"), 8000))
        << again.console().toStdString();
    ASSERT_TRUE(again.consoleContains(QStringLiteral("[BrioAudio] clip"), 8000)) << again.console().toStdString();
    // The card's drawing starts again from its first stroke and comes back whole as the narration runs.
    const QRect cardBoard(corner->x(), std::max(60, corner->y() - 44 - 320), 420, 320);
    QImage replaying;
    ASSERT_TRUE(pollUntil(4000, [&] {
        replaying = again.grab();
        return changedShare(restarted, replaying, cardBoard) > 0.01;
    })) << "the card's drawing did not start again " << again.console().toStdString();
    quirn::test::saveArtifact(replaying, "e2e_chat_replaying");
    QImage replayed;
    ASSERT_TRUE(pollUntil(40000, [&] {
        again.process().waitForReadyRead(20);
        again.console();
        replayed = again.grab();
        return changedShare(restarted, replayed, cardBoard) < 0.003;
    })) << "the card's drawing did not come back whole";
    quirn::test::saveArtifact(replayed, "e2e_chat_replayed");
    again.close();
    tutor.terminate();
    tutor.waitForFinished(3000);
    qunsetenv("QUIRN_TUTOR_URL");
    qunsetenv("QUIRN_WEB_API");
}

} // namespace
