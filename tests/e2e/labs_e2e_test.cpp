// The handwriting-parity, writing and render labs on the real quirn_app under Xvfb, each opened
// through QUIRN_OPEN_WINDOW. The handwriting lab plays its sentence, takes a stroke on its pad and
// replays it; the writing lab reads a print word written with xdotool and continues it with a ghost
// word that Accept writes into the line; the render lab lays out its Tamil and Hindi rows, formulas
// and three boards, which are judged from the pictures and the line the page prints.
#include "bridge/api/genink_api.h"
#include "bridge/native_core.h"
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace quirn::e2e;

QString num(double v) {
    return QString::number(std::lround(v));
}

// One xdotool run per stroke: press at its first point, move through the rest, release.
bool writeStroke(const VirtualDisplay& screen, QuirnProcess& app, const QList<QPointF>& points) {
    const QString w = QString::number(*app.window());
    QStringList args{"mousemove", "--window", w, num(points[0].x()), num(points[0].y()), "mousedown", "1"};
    for (qsizetype i = 1; i < points.size(); ++i)
        args << "sleep"
             << "0.004"
             << "mousemove"
             << "--window" << w << num(points[i].x()) << num(points[i].y());
    args << "mouseup"
         << "1";
    return xdotool(screen, args);
}

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

// Opens `kind` on a fresh start, past the desk; false (with the console in `why`) when it did not.
bool openLab(QuirnProcess& app, const QString& kind, std::string& why) {
    QImage shot;
    if (!startShell(app, shot) || !app.consoleContains("\"top\":\"" + kind + "\"", 15000)) {
        why = app.console().toStdString();
        return false;
    }
    return true;
}

#define SKIP_WITHOUT_DISPLAY(screen)                                                                                   \
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";                                                     \
    VirtualDisplay screen;                                                                                             \
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";                                                               \
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";                                               \
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display"

TEST(LabsEndToEnd, TheWritingLabReadsAPrintWordAndContinuesItWithAGhostWordThatAcceptWrites) {
    SKIP_WITHOUT_DISPLAY(screen);
    CheckFolders dirs;
    // The two ghost models, copied into the support folder as the README says.
    const QString models = qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/");
    copyFolder(models + QStringLiteral("gemma-3-270m"), dirs.data() + QStringLiteral("/models/gemma-3-270m"));
    copyFolder(models + QStringLiteral("text2ink"), dirs.data() + QStringLiteral("/models/text2ink"));

    // The word, from the core's own writer.
    qputenv(quirn::kCoreDirEnv, qEnvironmentVariable("QUIRN_BUILD_DIR").toUtf8());
    quirn::test::waitTask(quirn::NativeCore::instance().init());
    quirn::test::TempDir temp;
    quirn::test::waitTask(quirn::native::geninkLoad(temp.path()));
    const QList<quirn::native::GhostStroke> word =
        quirn::test::waitTask(quirn::native::geninkStrokes(QStringLiteral("can")));
    ASSERT_FALSE(word.isEmpty());

    qputenv("QUIRN_OPEN_WINDOW", "writingLab");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    std::string why;
    ASSERT_TRUE(openLab(app, QStringLiteral("writingLab"), why)) << why;
    const QImage blank = settledShot(app);
    quirn::test::saveArtifact(blank, "e2e_writing_lab_opened");
    EXPECT_FALSE(app.console().contains("model not found")) << app.console().toStdString();
    const QSize size = app.size();

    const QPointF at(260, 420);
    QRectF inkBounds;
    for (const auto& s : word) {
        if (s.points.isEmpty()) continue;
        QList<QPointF> points;
        for (const auto& p : s.points) points << at + QPointF(p.x, p.y);
        for (const QPointF& p : points) inkBounds |= QRectF(p, QSizeF(1, 1));
        ASSERT_TRUE(writeStroke(screen, app, points));
    }
    // Read 200 ms after the last pen-up, continued 600 ms later: the ghost word stands right of the
    // ink and Accept shows in the pill row at the bottom right.
    const QRect pillRow(size.width() - 420, size.height() - 110, 420, 110);
    std::optional<QPoint> accept;
    ASSERT_TRUE(pollUntil(15000, [&] { return (accept = lowestAccentButton(app.grab(), pillRow)).has_value(); }))
        << app.console().toStdString();
    const QImage ghost = settledShot(app);
    quirn::test::saveArtifact(ghost, "e2e_writing_lab_ghost");
    const QRect right(int(inkBounds.right()) + 6, int(inkBounds.top()) - 10, 360, int(inkBounds.height()) + 30);
    EXPECT_GT(changedShare(blank, ghost, right, 12), 0.004) << "no ghost ink right of the word";
    // The banner (at the top) reads the word and its continuation.
    const QRect banner(16, 16, size.width() - 32, 50);
    EXPECT_GT(changedShare(blank, ghost, banner, 24), 0.002) << "the banner did not change";

    // Accept writes the ghost word as ink: the pill goes, and dark ink stands where the ghost was.
    ASSERT_TRUE(click(screen, app, *accept));
    ASSERT_TRUE(pollUntil(5000, [&] { return !lowestAccentButton(app.grab(), pillRow).has_value(); }));
    const QImage accepted = settledShot(app);
    quirn::test::saveArtifact(accepted, "e2e_writing_lab_accepted");
    EXPECT_GT(inkPixels(accepted, right), inkPixels(ghost, right) + 20) << "the accepted word is not ink";
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

// The writing lab's vision card: its words in the error colour (the palette's marigold), within
// the card's row at the top.
int errorWordPixels(const QImage& shot) {
    int n = 0;
    for (int y = 70; y < 135 && y < shot.height(); ++y)
        for (int x = 16; x < shot.width() - 200; ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qRed(p) > 200 && qGreen(p) > 120 && qGreen(p) < 190 && qBlue(p) < 120;
        }
    return n;
}

// Fetch, as scripts/run starts things: with no model host answering the card says so (in the
// error colour) and Fetch stays; with our model host the router and the Latin set download into the
// support folder and the card loads.
TEST(LabsEndToEnd, TheWritingLabFetchesFromTheModelHostAndSaysSoWhenNoneAnswers) {
    SKIP_WITHOUT_DISPLAY(screen);
    CheckFolders dirs;
    const auto fetchOnce = [&](const char* artifact, QImage& after) {
        qputenv("QUIRN_OPEN_WINDOW", "writingLab");
        QuirnProcess app(screen, dirs.home(), dirs.data());
        qunsetenv("QUIRN_OPEN_WINDOW");
        std::string why;
        ASSERT_TRUE(openLab(app, QStringLiteral("writingLab"), why)) << why;
        const QImage before = settledShot(app);
        EXPECT_EQ(errorWordPixels(before), 0) << "an error before Fetch";
        // Fetch stands at the right end of the vision card.
        ASSERT_TRUE(click(screen, app, QPoint(app.size().width() - 177, 101)));
        QThread::msleep(500);
        after = settledShot(app, 15000);
        quirn::test::saveArtifact(after, artifact);
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    };
    {
        // A loopback port that was free a moment ago: nothing answers there.
        int closed = 0;
        {
            const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len) == 0)
                closed = ntohs(a.sin_port);
            ::close(probe);
        }
        ASSERT_GT(closed, 0);
        qputenv("QUIRN_MODELS_URL", "http://127.0.0.1:" + QByteArray::number(closed));
        QImage shot;
        fetchOnce("e2e_writing_lab_no_model_host", shot);
        qunsetenv("QUIRN_MODELS_URL");
        EXPECT_GT(errorWordPixels(shot), 200) << "no word of the failure";
        EXPECT_FALSE(QFile::exists(dirs.data() + QStringLiteral("/models/scribane-router/router.onnx")));
    }
    {
        ModelHostProgram host;
        ASSERT_FALSE(host.url.isEmpty()) << "the model host did not start";
        QImage shot;
        fetchOnce("e2e_writing_lab_fetched", shot);
        EXPECT_EQ(errorWordPixels(shot), 0) << "the fetch failed";
        EXPECT_TRUE(QFile::exists(dirs.data() + QStringLiteral("/models/scribane-router/router.onnx")));
        EXPECT_TRUE(QFile::exists(dirs.data() + QStringLiteral("/models/scribane-latin/vision.json")));
    }
}

// Scrolls the page under `at` by `clicks` wheel steps (button 5 down, 4 up). Without --sync: a
// move to where the pointer already is would wait for ever.
bool wheel(const VirtualDisplay& screen, QuirnProcess& app, QPoint at, int clicks, const char* button = "5") {
    return xdotool(screen, {"mousemove", "--window", QString::number(*app.window()), QString::number(at.x()),
                            QString::number(at.y()), "sleep", "0.05", "click", "--repeat", QString::number(clicks),
                            "--delay", "20", button});
}

TEST(LabsEndToEnd, TheHandwritingLabPlaysTheSentenceAndReplaysWhatIsWritten) {
    SKIP_WITHOUT_DISPLAY(screen);
    CheckFolders dirs;
    qputenv("QUIRN_OPEN_WINDOW", "handwritingLab");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    std::string why;
    ASSERT_TRUE(openLab(app, QStringLiteral("handwritingLab"), why)) << why;
    const QSize size = app.size();
    // The sentence card's Play is the accent button near the top; the boards below it show the
    // whole sentence while still.
    std::optional<QPoint> play;
    ASSERT_TRUE(pollUntil(10000, [&] {
        return (play = lowestAccentButton(app.grab(), QRect(0, 0, size.width(), size.height() / 2))).has_value();
    })) << app.console().toStdString();
    const QImage still = settledShot(app);
    quirn::test::saveArtifact(still, "e2e_handwriting_lab_opened");
    const QRect boards(size.width() / 4, play->y() + 30, size.width() / 2, size.height() - play->y() - 40);
    EXPECT_GT(inkPixels(still, boards), 200) << "the boards show no sentence";

    // Play at the 4 s pace: a second in, the boards have written only part of it.
    ASSERT_TRUE(click(screen, app, *play));
    QThread::msleep(1200);
    const QImage playing = app.grab();
    quirn::test::saveArtifact(playing, "e2e_handwriting_lab_playing");
    EXPECT_LT(inkPixels(playing, boards), inkPixels(still, boards) * 9 / 10) << "Play did not start from the beginning";
    QThread::msleep(4000);
    const QImage played = settledShot(app);
    EXPECT_LT(changedShare(still, played, boards, 24), 0.002) << "the boards did not end on the whole sentence";

    // Down to the capture pad (above its Replay, the lowest accent button once scrolled).
    ASSERT_TRUE(wheel(screen, app, QPoint(size.width() / 2, size.height() / 2), 30));
    const QImage bottom = settledShot(app);
    quirn::test::saveArtifact(bottom, "e2e_handwriting_lab_pad");
    std::optional<QPoint> replay = lowestAccentButton(bottom, QRect(0, 0, size.width(), size.height()));
    ASSERT_TRUE(replay.has_value());
    // Three strokes across the pad, which ends a little above the buttons.
    const int padMiddle = replay->y() - 17 - 10 - 14 - 100;
    const int left = size.width() / 2 - 250;
    for (int k = 0; k < 3; ++k) {
        QList<QPointF> points;
        for (int i = 0; i <= 40; ++i) {
            const double a = M_PI * i / 40.0;
            points << QPointF(left + 160 * k + 120 * i / 40.0, padMiddle + 50 * std::cos(a) * (k == 1 ? -1 : 1));
        }
        ASSERT_TRUE(writeStroke(screen, app, points));
    }
    const QImage written = settledShot(app);
    quirn::test::saveArtifact(written, "e2e_handwriting_lab_written");
    const QRect pad(left - 20, padMiddle - 80, 560, 160);
    EXPECT_GT(changedShare(bottom, written, pad, 24), 0.01) << "the pad shows no ink";
    // The page stood still under the pen (the scroll bar at the right edge only shrinks, as the
    // replay cards come in below).
    EXPECT_EQ(changedShare(bottom, written, QRect(size.width() / 5, 0, size.width() * 3 / 5, padMiddle - 110), 24), 0.0)
        << "writing scrolled the page";

    // Replay: the three panes below the buttons draw the strokes under their three timings.
    replay = lowestAccentButton(written, QRect(0, replay->y() - 40, size.width(), 80));
    ASSERT_TRUE(replay.has_value());
    ASSERT_TRUE(click(screen, app, *replay));
    QThread::msleep(300);
    ASSERT_TRUE(wheel(screen, app, QPoint(size.width() / 2, 120), 30));
    const QImage panes = settledShot(app, 8000);
    quirn::test::saveArtifact(panes, "e2e_handwriting_lab_replayed");
    EXPECT_GT(changedShare(written, panes, QRect(0, 0, size.width(), size.height()), 24), 0.02);
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

TEST(LabsEndToEnd, TheRenderLabShowsTamilFormulasAndThreeBoards) {
    SKIP_WITHOUT_DISPLAY(screen);
    CheckFolders dirs;
    qputenv("QUIRN_OPEN_WINDOW", "renderLab");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    std::string why;
    ASSERT_TRUE(openLab(app, QStringLiteral("renderLab"), why)) << why;
    ASSERT_TRUE(app.consoleContains(
        "[RenderLab] ready: 3 boards, 4 formulas, 0 render errors, 0 glyphs missing in the script rows", 15000))
        << app.console().toStdString();
    // The page from top to bottom, for a person to judge: ink cases, Tamil and Hindi with their
    // vowel signs, the boards, the formulas and the Tamil lines with inline TeX.
    const QSize size = app.size();
    QImage last = settledShot(app);
    quirn::test::saveArtifact(last, "e2e_render_lab_0");
    int moved = 0;
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(wheel(screen, app, QPoint(size.width() - 40, size.height() / 2), 8));
        const QImage shot = settledShot(app);
        quirn::test::saveArtifact(shot, QStringLiteral("e2e_render_lab_%1").arg(i));
        if (changedShare(last, shot, QRect(QPoint(), size), 24) > 0.01) ++moved;
        last = shot;
    }
    EXPECT_GE(moved, 4) << "the page did not scroll through its samples";
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

} // namespace
