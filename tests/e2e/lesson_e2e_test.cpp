// A lesson in the real quirn_app, opened with QUIRN_OPEN_WINDOW=lesson:501 against the fake learning
// service run as its own program. A student who has not signed in sees the sign-in panel; its "Sign
// in with Google" runs the real sign-in, which the test browser follows against the web API fake back
// to the app; then the pulsing placeholder while the lesson is held back, and the lesson. A marker
// stroke across words becomes a band on them that is stored and shows again after a restart; play
// narrates (the highlight moves) and shows the lesson's board; "Mark as done" turns to "Completed". A
// guest sees the sign-in panel, and its "Open a sample" opens the sample lesson. Screenshots land in
// the artifacts folder.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QFile>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace quirn::e2e;

constexpr const char* kItemPath = "/courses/11/items/501";

bool shows(QuirnProcess& app, const QString& view, int timeoutMs = 15000) {
    return app.consoleContains(QStringLiteral("\"view\":\"%1\"").arg(view), timeoutMs);
}

// Whether the window said it shows `view` after the first `from` characters of its console.
bool showsAfter(QuirnProcess& app, const QString& view, qsizetype from, int timeoutMs = 15000) {
    const QString said = QStringLiteral("\"view\":\"%1\"").arg(view);
    return pollUntil(timeoutMs, [&] {
        app.process().waitForReadyRead(20);
        return app.console().indexOf(said, from) >= 0;
    });
}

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

// The pixels of `area` with the light teal fill of the "Completed" control (0xE3F3F1).
int completedFill(const QImage& shot, QRect area) {
    int n = 0;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qAbs(qRed(p) - 0xE3) < 6 && qAbs(qGreen(p) - 0xF3) < 6 && qAbs(qBlue(p) - 0xF1) < 6;
        }
    return n;
}

// quirn_app opened on lesson 501 against a learning service that outlives it (a restart keeps the
// service, as it would the real one).
struct LessonRun {
    LessonRun(VirtualDisplay& screen, CheckFolders& dirs, FakeCadraProgram& cadra)
        : screen(screen), dirs(dirs), cadra(cadra) {}
    VirtualDisplay& screen;
    CheckFolders& dirs;
    FakeCadraProgram& cadra;
    std::unique_ptr<QuirnProcess> app;

    bool start(std::string& why) {
        if (cadra.endpoint.isEmpty()) return why = "the fake learning service did not start", false;
        qputenv("QUIRN_CADRA_API", cadra.endpoint.toUtf8());
        qputenv("QUIRN_CADRA_WEB", cadra.endpoint.toUtf8());
        qputenv("QUIRN_WEB_API", cadra.webApi.toUtf8());
        qputenv("QUIRN_OPEN_WINDOW", "lesson:501");
        app = std::make_unique<QuirnProcess>(screen, dirs.home(), dirs.data());
        for (const char* v : {"QUIRN_CADRA_API", "QUIRN_CADRA_WEB", "QUIRN_WEB_API", "QUIRN_OPEN_WINDOW"}) qunsetenv(v);
        QImage shot;
        if (!startShell(*app, shot)) return why = app->console().toStdString(), false;
        return true;
    }
};

// A drag through the points (window coordinates) with button 1 held.
bool drag(const VirtualDisplay& screen, QuirnProcess& app, QPoint from, QPoint to) {
    const QString w = QString::number(*app.window());
    QStringList args{"mousemove", "--window", w, QString::number(from.x()), QString::number(from.y()),
                     "mousedown", "1"};
    for (int s = 1; s <= 12; ++s) {
        const QPoint p = from + (to - from) * s / 12;
        args << "mousemove"
             << "--window" << w << QString::number(p.x()) << QString::number(p.y()) << "sleep"
             << "0.01";
    }
    args << "mouseup"
         << "1";
    return xdotool(screen, args);
}

TEST(LessonEndToEnd, ASignedInStudentReadsMarksPlaysAndFinishesALesson) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    // The service takes only the tokens it minted, and holds the lesson back a while, so the
    // placeholder is seen once the student has signed in.
    FakeCadraProgram cadra(dirs.data(), {"--delay", "GET", kItemPath, "2500"}, FakeCadraProgram::Access::tokenRequired);
    QRect band;
    QImage marked;
    {
        SignInBrowser browser(dirs.home());
        LessonRun run(screen, dirs, cadra);
        std::string why;
        ASSERT_TRUE(run.start(why)) << why;
        QuirnProcess& app = *run.app;

        // Not signed in yet: the panel asks for it, and its accent button signs in with Google.
        ASSERT_TRUE(shows(app, "status")) << app.console().toStdString();
        EXPECT_TRUE(app.console().contains("Sign in with Google to open lessons.")) << app.console().toStdString();
        const QImage panel = settledShot(app);
        quirn::test::saveArtifact(panel, "e2e_lesson_signin_panel");
        const std::optional<QPoint> signIn = lowestAccentButton(panel, panel.rect());
        ASSERT_TRUE(signIn) << "no sign-in button found";
        const qsizetype beforeSignIn = app.console().size();
        ASSERT_TRUE(click(screen, app, *signIn));
        ASSERT_TRUE(browser.followed(20000)) << browser.log().toStdString() << app.console().toStdString();
        EXPECT_TRUE(browser.log().startsWith(QStringLiteral("opened ") + cadra.webApi)) << browser.log().toStdString();
        // The identity token the sign-in brought is traded for the service's own, and the lesson the
        // window was opened for is fetched.
        ASSERT_TRUE(cadra.received(QStringLiteral("POST /auth/google"), 15000))
            << cadra.requests().toStdString() << app.console().toStdString();
        ASSERT_TRUE(showsAfter(app, "skeleton", beforeSignIn))
            << app.console().toStdString() << cadra.requests().toStdString();
        quirn::test::saveArtifact(app.grab(), "e2e_lesson_skeleton");
        ASSERT_TRUE(showsAfter(app, "lesson", beforeSignIn))
            << app.console().toStdString() << cadra.requests().toStdString();
        EXPECT_TRUE(app.console().contains("\"item\":501"));
        EXPECT_TRUE(cadra.received(QStringLiteral("GET %1").arg(kItemPath), 1000)) << cadra.requests().toStdString();
        // The window says it shows the lesson a frame before its text is painted over the
        // skeleton, which a busy machine can stretch: the text is waited for.
        QImage lesson = settledShot(app);
        const int W = lesson.width(), H = lesson.height();
        // The body column: the title's line, then the intro paragraph's first line.
        const QRect column((W - 760) / 2, 64, 760, H / 2);
        std::vector<std::pair<int, int>> lines;
        pollUntil(10000, [&] {
            lesson = settledShot(app);
            lines = textLines(lesson, column);
            return lines.size() >= 2u;
        });
        quirn::test::saveArtifact(lesson, "e2e_lesson_501");
        ASSERT_GE(lines.size(), 2u);
        const int lineY = (lines[1].first + lines[1].second) / 2;

        // The marker: expand the toolkit (its chevron is the pill's last button) and take the
        // ribbon's third tool.
        ASSERT_TRUE(click(screen, app, QPoint(W - 24 - 10 - 20, H - 30 - 8 - 20)));
        QImage ribbon;
        ASSERT_TRUE(pollUntil(5000, [&] {
            ribbon = app.grab();
            return changedBox(lesson, ribbon, QRect(W / 2, H / 2, W / 2, H / 2), 40).height() > 120;
        }));
        ribbon = settledShot(app);
        quirn::test::saveArtifact(ribbon, "e2e_lesson_toolkit");
        // Only the band at the bottom the ribbon stands in: the ask button beside a passage comes
        // and goes with the pointer above it.
        const QRect kit = changedBox(lesson, ribbon, QRect(W / 2, H - 320, W / 2, 320), 40);
        // The ribbon's pale top hardly differs from the page, so the tools are found from its bottom:
        // the tool row stands two rows above the bottom row.
        ASSERT_TRUE(click(screen, app, QPoint(kit.left() + 14 + 2 * 47 + 20, kit.bottom() - 127)));
        QThread::msleep(300);
        const QImage picked = settledShot(app);
        quirn::test::saveArtifact(picked, "e2e_lesson_marker_picked");

        // A stroke across the words of that line becomes a band on them, stored for the lesson.
        const int left = column.left() + 40;
        ASSERT_TRUE(drag(screen, app, QPoint(left, lineY + 3), QPoint(left + 200, lineY - 2)));
        ASSERT_TRUE(pollUntil(5000,
                              [&] {
                                  QFile f(preferencesUnder(dirs.home()));
                                  return f.open(QIODevice::ReadOnly) && f.readAll().contains("lesson_ann_501");
                              }))
            << "the ink was not stored" << (quirn::test::saveArtifact(app.grab(), "e2e_lesson_unmarked"), "")
            << app.console().toStdString();
        marked = settledShot(app);
        quirn::test::saveArtifact(marked, "e2e_lesson_marked");
        band = changedBox(picked, marked, column, 24);
        ASSERT_FALSE(band.isEmpty()) << "no band drawn";
        EXPECT_GT(band.width(), 150);
        EXPECT_LT(band.height(), 60) << "the band lies on the line, not where the pointer wandered";

        // Play: the narration moves the highlight and the board comes in after the focused block.
        ASSERT_TRUE(click(screen, app, QPoint(24 + 40, H - 30 - 20)));
        ASSERT_TRUE(app.consoleContains("\"beat\":\"beat1\"", 10000)) << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("board shown {\"after\"", 15000)) << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains("\"beat\":\"beat2\"", 10000)) << app.console().toStdString();
        const QImage playing = settledShot(app, 2000);
        quirn::test::saveArtifact(playing, "e2e_lesson_playing");
        EXPECT_GT(changedShare(marked, playing, column), 0.01) << "nothing changed on the page while it played";

        // "Mark as done" at the header's right end, left of the caption buttons, turns to "Completed".
        ASSERT_TRUE(click(screen, app, QPoint(W - 124 - 50, 8 + 20)));
        ASSERT_TRUE(cadra.received(QStringLiteral("POST %1/complete").arg(kItemPath), 10000))
            << cadra.requests().toStdString() << app.console().toStdString()
            << (quirn::test::saveArtifact(app.grab(), "e2e_lesson_not_completed"), "");
        ASSERT_TRUE(pollUntil(5000, [&] { return completedFill(app.grab(), QRect(W / 2, 0, W / 2, 60)) > 200; }));
        quirn::test::saveArtifact(app.grab(), "e2e_lesson_completed");
        EXPECT_EQ(app.close(), 0);
    }
    {
        QFile prefs(preferencesUnder(dirs.home()));
        ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
        const QByteArray text = prefs.readAll();
        EXPECT_TRUE(text.contains("lesson_ann_501"));
        EXPECT_TRUE(text.contains("b_intro")) << "the band is anchored to the intro's words";
    }

    // After a restart, still signed in, the band is where it was, on its words.
    LessonRun again(screen, dirs, cadra);
    std::string why;
    ASSERT_TRUE(again.start(why)) << why;
    ASSERT_TRUE(shows(*again.app, "lesson")) << again.app->console().toStdString();
    const QImage reopened = settledShot(*again.app);
    quirn::test::saveArtifact(reopened, "e2e_lesson_reopened");
    EXPECT_LT(changedShare(marked, reopened, band.adjusted(-4, -4, 4, 4)), 0.05);
    EXPECT_EQ(again.app->close(), 0);
}

TEST(LessonEndToEnd, AGuestSeesTheSignInPanelThenTheSample) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    FakeCadraProgram cadra(dirs.data());
    LessonRun run(screen, dirs, cadra);
    std::string why;
    ASSERT_TRUE(run.start(why)) << why;
    QuirnProcess& app = *run.app;
    ASSERT_TRUE(shows(app, "status")) << app.console().toStdString();
    EXPECT_TRUE(app.console().contains("Sign in with Google to open lessons.")) << app.console().toStdString();
    const QImage panel = settledShot(app);
    quirn::test::saveArtifact(panel, "e2e_lesson_guest_panel");
    // "Sign in with Google" is the panel's accent button; "Open a sample" stands below it.
    const std::optional<QPoint> signIn = lowestAccentButton(panel, panel.rect());
    ASSERT_TRUE(signIn) << "no sign-in button found";
    ASSERT_TRUE(click(screen, app, *signIn + QPoint(0, 52)));
    ASSERT_TRUE(shows(app, "sample", 5000)) << app.console().toStdString();
    const QImage sample = settledShot(app);
    quirn::test::saveArtifact(sample, "e2e_lesson_sample");
    EXPECT_GT(changedShare(panel, sample, sample.rect()), 0.05);
    EXPECT_EQ(app.close(), 0);
}

} // namespace
