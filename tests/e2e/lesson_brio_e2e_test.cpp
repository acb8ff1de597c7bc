// A lesson with Brio in the real quirn_app, signed in, against the learning-service fake and the
// simulated tutor run as their own programs, with a sound server of the check's own. Play narrates
// to the beat with a check; the tutor asks it in the panel, a typed answer is judged, and the
// narration goes on to the next beat. "Ask about this" on a passage has the tutor answer and draw
// on her board beside the lesson, the text making room for it. A marker band drawn over words
// while the board stands beside the text comes back on the same words after a restart, with no
// board and the text at its full width.
#include "e2e_support.h"
#include "sound_server.h"

#include "support/snapshot.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

// Rows of `area` holding dark text pixels, grouped into lines: each line's top and bottom.
std::vector<std::pair<int, int>> textLines(const QImage& shot, QRect area) {
    std::vector<std::pair<int, int>> lines;
    area &= shot.rect();
    int start = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        int dark = 0;
        if (y <= area.bottom())
            for (int x = area.left(); x <= area.right(); ++x) dark += qGray(shot.pixel(x, y)) < 110;
        if (dark > 2 && start < 0) start = y;
        if (dark <= 2 && start >= 0) {
            lines.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return lines;
}

// The x of the leftmost dark pixel in the rows `line`, left of `right`, or -1.
int leftmostDark(const QImage& shot, std::pair<int, int> line, int right) {
    for (int x = 0; x < std::min(right, shot.width()); ++x)
        for (int y = line.first; y <= line.second; ++y)
            if (qGray(shot.pixel(x, y)) < 110) return x;
    return -1;
}

// The box of the marker's yellow band pixels in `area` (the band is drawn over the page's paper,
// so it stays warm where the text's ink is navy), or an empty rect.
QRect bandBox(const QImage& shot, QRect area) {
    QRect box;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < qRed(p) - 40) box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Whether the console said `text` after its first `from` characters.
bool saidAfter(QuirnProcess& app, const QString& text, qsizetype from, int timeoutMs) {
    return pollUntil(timeoutMs, [&] {
        app.process().waitForReadyRead(20);
        return app.console().indexOf(text, from) >= 0;
    });
}

// A drag with button 1 held, in small steps, in the window's coordinates.
bool dragThrough(const VirtualDisplay& screen, QuirnProcess& app, QPoint from, QPoint to) {
    const QString w = QString::number(*app.window());
    QStringList args{"mousemove", "--window", w, QString::number(from.x()), QString::number(from.y()),
                     "mousedown", "1"};
    for (int s = 1; s <= 14; ++s) {
        const QPoint p = from + (to - from) * s / 14;
        args << "mousemove"
             << "--window" << w << QString::number(p.x()) << QString::number(p.y()) << "sleep"
             << "0.01";
    }
    args << "mouseup"
         << "1";
    return xdotool(screen, args);
}

// The lesson, the fake and the tutor for one run of the app (the fake and the tutor outlive it).
struct BrioLesson {
    VirtualDisplay& screen;
    CheckFolders& dirs;
    FakeCadraProgram& cadra;
    QString tutorUrl;
    std::unique_ptr<QuirnProcess> app;

    bool start() {
        qputenv("QUIRN_CADRA_API", cadra.endpoint.toUtf8());
        qputenv("QUIRN_WEB_API", cadra.webApi.toUtf8());
        qputenv("QUIRN_TUTOR_URL", tutorUrl.toUtf8());
        qputenv("QUIRN_OPEN_WINDOW", "lesson:501");
        app = std::make_unique<QuirnProcess>(screen, dirs.home(), dirs.data());
        for (const char* v : {"QUIRN_CADRA_API", "QUIRN_WEB_API", "QUIRN_TUTOR_URL", "QUIRN_OPEN_WINDOW"}) qunsetenv(v);
        QImage shot;
        return startShell(*app, shot) && app->consoleContains(QStringLiteral("\"view\":\"lesson\""), 20000);
    }
};

TEST(LessonWithBrioEndToEnd, ABeatCheckGoesOnTheBoardComesBesideAndInkKeepsToItsWords) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    SoundServer sound;
    ASSERT_TRUE(sound.start(dirs.home())) << sound.log().toStdString();
    signInAsStudent(dirs.data());
    FakeCadraProgram cadra(dirs.data() + "/fake");
    ASSERT_FALSE(cadra.endpoint.isEmpty()) << "the fake learning service did not start";
    QProcess tutor;
    QString tutorLog;
    const QString url = startSimTutor(tutor, tutorLog);
    ASSERT_FALSE(url.isEmpty()) << tutorLog.toStdString();

    QRect band;
    QString phrase;
    {
        BrioLesson run{screen, dirs, cadra, url, nullptr};
        ASSERT_TRUE(run.start()) << (run.app ? run.app->console().toStdString() : std::string());
        QuirnProcess& app = *run.app;
        const QImage lesson = settledShot(app);
        quirn::test::saveArtifact(lesson, "e2e_brio_lesson");
        const int W = lesson.width(), H = lesson.height();

        // Play narrates beat 1 and beat 2; leaving beat 2 runs its check: the tutor's panel opens
        // and the tutor asks.
        ASSERT_TRUE(click(screen, app, QPoint(24 + 40, H - 30 - 20)));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"beat\":\"beat2\""), 15000)) << app.console().toStdString();
        ASSERT_TRUE(pollUntil(25000, [&] { return readSimTutor(tutor, tutorLog).contains("got control beat_check"); }))
            << tutorLog.toStdString() << app.console().toStdString();
        const qsizetype asked = app.console().size();
        // Once the tutor has spoken, the panel's keyboard button (left of its icon column and
        // avatar, at its foot) opens the typing field; the answer goes with Enter.
        ASSERT_TRUE(app.consoleContains(QStringLiteral("[BrioAudio] clip tts len="), 20000))
            << app.console().toStdString();
        QThread::msleep(1500);
        const QImage checking = settledShot(app);
        quirn::test::saveArtifact(checking, "e2e_brio_beat_check");
        ASSERT_TRUE(click(screen, app, QPoint(W - 22 - 96 - 10 - 40 - 10 - 20, H - 22 - 20)));
        QThread::msleep(600);
        quirn::test::saveArtifact(settledShot(app), "e2e_brio_typing");
        ASSERT_TRUE(xdotool(screen, {"type", "--delay", "40", "acceleration"}));
        ASSERT_TRUE(xdotool(screen, {"key", "Return"}));
        ASSERT_TRUE(pollUntil(15000, [&] { return readSimTutor(tutor, tutorLog).contains("got text"); }))
            << tutorLog.toStdString();
        // Judged right; once the tutor has said so, the narration goes on to the next beat.
        ASSERT_TRUE(saidAfter(app, QStringLiteral("\"beat\":\"beat3\""), asked, 30000))
            << app.console().mid(asked).toStdString() << tutorLog.toStdString();
        quirn::test::saveArtifact(settledShot(app), "e2e_brio_narration_goes_on");

        // "Ask about this" on the intro passage: back at the top of the lesson, the mouse over it
        // shows its button at its bottom right; the tutor answers and draws on her board, which
        // stands beside the lesson.
        QThread::msleep(3500); // the narration's last beat
        const QRect column((W - 760) / 2, 64, 760, H - 200);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", QString::number(*app.window()),
                                         QString::number(column.center().x()), QString::number(H / 2), "click", "4"}));
        QThread::msleep(800);
        const QImage read = settledShot(app);
        quirn::test::saveArtifact(read, "e2e_brio_back_at_the_top");
        const auto lines = textLines(read, column);
        ASSERT_GE(lines.size(), 3u);
        const int introY = (lines[1].first + lines[1].second) / 2;
        ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", QString::number(*app.window()),
                                     QString::number(column.left() + 100), QString::number(introY)}));
        QThread::msleep(500);
        const QImage hovered = settledShot(app);
        quirn::test::saveArtifact(hovered, "e2e_brio_ask_shown");
        const QRect ask = changedBox(read, hovered, QRect(column.right() - 80, introY, 120, 120), 40);
        ASSERT_FALSE(ask.isEmpty()) << (quirn::test::saveArtifact(hovered, "e2e_brio_no_ask"), "no ask button");
        const qsizetype beforeAsk = app.console().size();
        ASSERT_TRUE(click(screen, app, QPoint(ask.right() - 10, ask.center().y()))); // the button, not its rule
        ASSERT_TRUE(saidAfter(app, QStringLiteral("tutor board shown"), beforeAsk, 30000))
            << "ask at " << ask.x() << "," << ask.y() << " " << ask.width() << "x" << ask.height() << "\n"
            << app.console().mid(beforeAsk).toStdString() << tutorLog.toStdString();
        const QRegularExpression insetOf(QStringLiteral(R"re(tutor board shown \{"inset":(\d+)\})re"));
        const auto m = insetOf.match(app.console(), beforeAsk);
        ASSERT_TRUE(m.hasMatch()) << app.console().mid(beforeAsk).toStdString();
        const int inset = m.captured(1).toInt();
        EXPECT_GT(inset, W / 4) << "the board stands beside the lesson";
        QThread::msleep(4000); // both steps drawn
        const QImage board = settledShot(app);
        quirn::test::saveArtifact(board, "e2e_brio_ask_board_beside");
        EXPECT_GT(changedShare(read, board, QRect(W - inset + 20, 80, inset - 40, 140)), 0.03)
            << "nothing on the board";
        // The text makes room: nothing of it runs under the board.
        const auto narrowed = textLines(board, QRect(W - inset - 4, 80, 4, H - 300));
        EXPECT_TRUE(narrowed.empty()) << "text under the board's edge";

        // The tool panel's tutor button (second from its right end; the tool panel stands 190 px
        // left of the board's edge, level with the tutor panel's keyboard button) closes the
        // tutor's panel; the marker (the ribbon's third tool) draws a band over the words of the
        // intro passage's first line.
        ASSERT_TRUE(click(screen, app, QPoint(W - 24 - inset - 190 - 78, H - 40)));
        QThread::msleep(1500); // the panel gone, the tool panel back at the board's edge
        const QImage closed = settledShot(app);
        quirn::test::saveArtifact(closed, "e2e_brio_panel_closed");
        const int toolkitRight = W - 24 - inset;
        ASSERT_TRUE(click(screen, app, QPoint(toolkitRight - 10 - 20, H - 30 - 8 - 20)));
        QImage ribbon;
        ASSERT_TRUE(pollUntil(5000, [&] {
            ribbon = app.grab();
            return changedBox(closed, ribbon, QRect(W / 3, H / 2, toolkitRight - W / 3, H / 2), 40).height() > 120;
        })) << (quirn::test::saveArtifact(app.grab(), "e2e_brio_no_ribbon"), "the toolkit did not open");
        ribbon = settledShot(app);
        quirn::test::saveArtifact(ribbon, "e2e_brio_ribbon");
        const QRect kit = changedBox(closed, ribbon, QRect(toolkitRight - 480, H - 320, 480, 320), 40);
        ASSERT_TRUE(click(screen, app, QPoint(kit.left() + 14 + 2 * 47 + 20, kit.bottom() - 127)));
        QThread::msleep(300);
        // In yellow: the fifth swatch of the colour row, which stays two rows above the bottom
        // one as the marker's widths come in above it.
        ASSERT_TRUE(click(screen, app, QPoint(kit.left() + 27 + 4 * 36, kit.bottom() - 82)));
        QThread::msleep(300);
        const QImage picked = settledShot(app);
        quirn::test::saveArtifact(picked, "e2e_brio_marker_picked");
        // The text stands left of the board now: its column is found in the picture.
        const auto shownLines = textLines(picked, QRect(0, 64, W - inset - 40, H - 260));
        ASSERT_GE(shownLines.size(), 4u);
        // The line of the formulas, after the intro's two lines (the first has the tutor's mark).
        const int lineY = (shownLines[3].first + shownLines[3].second) / 2;
        const int textLeft = leftmostDark(picked, shownLines[3], W - inset - 40);
        ASSERT_GT(textLeft, 0);
        const QRect narrowColumn(textLeft - 12, 64, W - inset - 40 - textLeft, H - 260);
        ASSERT_TRUE(dragThrough(screen, app, QPoint(textLeft + 8, lineY + 3), QPoint(textLeft + 190, lineY - 2)));
        ASSERT_TRUE(pollUntil(5000,
                              [&] {
                                  QFile f(preferencesUnder(dirs.home()));
                                  return f.open(QIODevice::ReadOnly) && f.readAll().contains("lesson_ann_501");
                              }))
            << "the ink was not stored" << (quirn::test::saveArtifact(app.grab(), "e2e_brio_unmarked"), "");
        const QImage marked = settledShot(app);
        quirn::test::saveArtifact(marked, "e2e_brio_marked_beside_the_board");
        band = bandBox(marked, QRect(narrowColumn.left(), lineY - 14, narrowColumn.width(), 28));
        ASSERT_FALSE(band.isEmpty()) << "no band drawn";
        EXPECT_GT(band.width(), 120);
        band.translate(-textLeft, -lineY); // from the start of its line
        EXPECT_EQ(app.close(), 0);
    }
    QString stored;
    {
        QFile prefs(preferencesUnder(dirs.home()));
        ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
        stored = QString::fromUtf8(prefs.readAll());
    }
    ASSERT_TRUE(stored.contains("lesson_ann_501"));

    // Reopened: no board, the text at its full width; the band is on a line of text again, inside
    // the column, as long as the words it covers.
    BrioLesson again{screen, dirs, cadra, url, nullptr};
    ASSERT_TRUE(again.start()) << (again.app ? again.app->console().toStdString() : std::string());
    const QImage reopened = settledShot(*again.app);
    quirn::test::saveArtifact(reopened, "e2e_brio_reopened_without_board");
    const int W = reopened.width();
    const QRect column((W - 760) / 2, 64, 760, reopened.height() - 200);
    const auto lines = textLines(reopened, column);
    ASSERT_GE(lines.size(), 4u);
    const int lineY = (lines[3].first + lines[3].second) / 2;
    const int textLeft = leftmostDark(reopened, lines[3], W);
    const QRect back = bandBox(reopened, QRect(column.left() - 12, lineY - 14, column.width() + 24, 28));
    ASSERT_FALSE(back.isEmpty()) << "the band did not come back";
    EXPECT_NEAR(back.width(), band.width(), 24) << "the band covers the same words";
    EXPECT_NEAR(back.left() - textLeft, band.left(), 12) << "the band starts where its words do";
    EXPECT_NEAR(back.center().y() - lineY, band.center().y(), 6) << "the band lies on its line";
    EXPECT_TRUE(bandBox(reopened, QRect(0, 64, W, lineY - 20 - 64)).isEmpty()) << "a band above its line";
    EXPECT_FALSE(again.app->console().contains("tutor board shown"));
    EXPECT_EQ(again.app->close(), 0);
    tutor.terminate();
    tutor.waitForFinished(3000);
}

} // namespace
