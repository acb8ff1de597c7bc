// The desk in the real quirn_app, against the fake learning service run as its own program: a
// returning student's app opens on the dashboard with its five tiles; the warm-up card's "Play"
// opens the warm-up window, where a tap on the number slide moves a tile; the today's-plan tile
// opens today, whose close of the day reaches the service; the whole plan opens the plan proposal,
// whose "Start this plan" lands back on today; the practice tile opens the practice window, where a
// year brings its paper with the attempts the service holds. Screenshots land in the artifacts folder.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace quirn::e2e;

// The box of the accent-filled pixels (marigold) within `area`, or an empty box.
QRect accentBox(const QImage& shot, QRect area) {
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1, n = 0;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgb(shot.pixel(x, y));
            if (c.hsvSaturationF() > 0.55 && c.valueF() > 0.75 && c.hsvHueF() > 0.06 && c.hsvHueF() < 0.15) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
                ++n;
            }
        }
    return n < 200 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// The box of pure white pixels within `area`: the number slide's tiles in the light palette.
QRect whiteBox(const QImage& shot, QRect area) {
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

struct Desk {
    VirtualDisplay screen;
    CheckFolders dirs;
    std::unique_ptr<FakeCadraProgram> cadra;
    std::unique_ptr<QuirnProcess> app;
    QImage shot;

    // Starts the fake and quirn_app, signed in first when `signedIn`; false (with the reason in
    // `why`) when either did not come up.
    bool start(std::string& why, bool signedIn = false) {
        if (!screen.start()) return why = "Xvfb did not start", false;
        if (signedIn) signInAsStudent(dirs.data());
        cadra = std::make_unique<FakeCadraProgram>(dirs.data());
        if (cadra->endpoint.isEmpty()) return why = "the fake learning service did not start", false;
        qputenv("QUIRN_CADRA_API", cadra->endpoint.toUtf8());
        qputenv("QUIRN_WEB_API", cadra->webApi.toUtf8());
        app = std::make_unique<QuirnProcess>(screen, dirs.home(), dirs.data());
        qunsetenv("QUIRN_CADRA_API");
        qunsetenv("QUIRN_WEB_API");
        if (!startShell(*app, shot)) return why = app->console().toStdString(), false;
        if (!waitForTop(*app, "desk", 1)) return why = app->console().toStdString(), false;
        shot = settledShot(*app);
        return true;
    }
};

TEST(DeskEndToEnd, TheDeskShowsFiveTilesAndPlayOpensAGameWhoseTilesSlide) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    Desk d;
    std::string why;
    ASSERT_TRUE(d.start(why)) << why;
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(d.screen)) << "xdotool could not reach the display";
    QuirnProcess& app = *d.app;
    ASSERT_TRUE(
        app.consoleContains(QStringLiteral(R"("tiles":["learn","practice","notebooks","todayPlan","warmUp"])"), 10000))
        << app.console().toStdString();
    const QImage desk = d.shot;
    quirn::test::saveArtifact(desk, "e2e_desk");
    const int W = desk.width(), H = desk.height();

    // The card stands at the bottom of the right column; its "Play" is its accent button.
    const std::optional<QPoint> play = lowestAccentButton(desk, QRect(W / 2, H / 2, W / 2, H / 2));
    ASSERT_TRUE(play) << "no Play button found";
    ASSERT_TRUE(click(d.screen, app, *play));
    ASSERT_TRUE(waitForTop(app, "game", 2, 5000)) << app.console().toStdString();
    QImage game = settledShot(app);
    quirn::test::saveArtifact(game, "e2e_desk_game");
    // On a steady-hand day the card offered the steady hand: the number slide's pill is the first
    // of the centred pills, left of the selected one.
    if (!app.console().contains(QStringLiteral("\"id\":\"number_slide\""))) {
        const QRect selected = accentBox(game, QRect(0, H - 90, W, 90));
        ASSERT_FALSE(selected.isEmpty()) << "no selected pill found";
        ASSERT_TRUE(click(d.screen, app, QPoint(selected.left() - 10 - 50, selected.center().y())));
        ASSERT_TRUE(pollUntil(3000, [&] { return !whiteBox(app.grab(), QRect(W / 4, 60, W / 2, H - 200)).isEmpty(); }));
        game = settledShot(app);
        quirn::test::saveArtifact(game, "e2e_desk_game_number_slide");
    }

    // A tap on each cell in turn: one of them is next to the blank and slides into it.
    const QRect board = whiteBox(game, QRect(W / 4, 60, W / 2, H - 200));
    ASSERT_FALSE(board.isEmpty()) << "no tiles found";
    bool moved = false;
    for (int cell = 0; cell < 9 && !moved; ++cell) {
        const QPoint at(board.left() + (cell % 3) * board.width() / 3 + board.width() / 6,
                        board.top() + (cell / 3) * board.height() / 3 + board.height() / 6);
        ASSERT_TRUE(click(d.screen, app, at));
        moved = pollUntil(1500, [&] { return changedShare(game, app.grab(), board, 24) > 0.02; });
    }
    EXPECT_TRUE(moved) << "no tile slid";
    quirn::test::saveArtifact(settledShot(app), "e2e_desk_game_moved");

    // Escape: back to the desk, then to the canvas.
    const QString onDesk = QStringLiteral("\"top\":\"desk\",\"depth\":1");
    const qsizetype before = app.console().count(onDesk);
    ASSERT_TRUE(keys(d.screen, app, QStringLiteral("Escape")));
    ASSERT_TRUE(pollUntil(5000, [&] {
        app.process().waitForReadyRead(20);
        return app.console().count(onDesk) > before;
    })) << app.console().toStdString();
    QImage canvas;
    ASSERT_TRUE(closeDesk(d.screen, app, canvas)) << app.console().toStdString();
    quirn::test::saveArtifact(canvas, "e2e_desk_closed");
    EXPECT_GT(changedShare(desk, canvas, QRect(0, 100, W, H - 200), 16), 0.1);
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

// Signed in, as only a student with a learning-service token has a plan to show.
TEST(DeskEndToEnd, TodayClosesTheDayAndAStartedPlanLandsBackOnToday) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    Desk d;
    std::string why;
    ASSERT_TRUE(d.start(why, /*signedIn=*/true)) << why;
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(d.screen)) << "xdotool could not reach the display";
    QuirnProcess& app = *d.app;
    FakeCadraProgram& cadra = *d.cadra;
    const int W = d.shot.width(), H = d.shot.height();

    // The today's-plan tile stands in the left column of the 1140-wide desk, under the learn
    // tile: its heading takes no tap of its own, so a tap there is the tile's.
    ASSERT_GE(W, 1140) << "the check expects the wide desk";
    ASSERT_TRUE(click(d.screen, app, QPoint((W - 1140) / 2 + 80, 366)));
    ASSERT_TRUE(waitForTop(app, "today", 2)) << app.console().toStdString();
    ASSERT_TRUE(cadra.received("GET /goals/1/plan/today", 10000)) << cadra.requests().toStdString();
    QImage today = settledShot(app);
    quirn::test::saveArtifact(today, "e2e_today");

    // The day's last block (the fake's third) closes the day: its sheet's "Done for today"
    // posts to the service.
    ASSERT_TRUE(click(d.screen, app, QPoint(W / 2, 363)));
    QImage sheet = settledShot(app);
    quirn::test::saveArtifact(sheet, "e2e_today_close_sheet");
    const std::optional<QPoint> done = lowestAccentButton(sheet, QRect(0, H / 2, W, H / 2));
    ASSERT_TRUE(done) << "no Done for today";
    ASSERT_TRUE(click(d.screen, app, *done));
    ASSERT_TRUE(cadra.received(R"(POST /goals/1/plan/close {"stuck":"","slipped":"","effort":0})", 10000))
        << cadra.requests().toStdString();

    // "The whole plan" opens the plan proposal; "Start this plan" saves it and lands on today.
    today = settledShot(app);
    ASSERT_TRUE(click(d.screen, app, QPoint(W / 2 - 216, 430)));
    ASSERT_TRUE(waitForTop(app, "planProposal", 3)) << app.console().toStdString();
    ASSERT_TRUE(cadra.received("POST /goals/1/plan/preview", 10000)) << cadra.requests().toStdString();
    const QImage proposal = settledShot(app);
    quirn::test::saveArtifact(proposal, "e2e_plan_proposal");
    const std::optional<QPoint> start = lowestAccentButton(proposal, QRect(0, 0, W, H));
    ASSERT_TRUE(start) << "no Start this plan";
    ASSERT_TRUE(click(d.screen, app, *start));
    ASSERT_TRUE(waitForTop(app, "today", 1)) << app.console().toStdString();
    quirn::test::saveArtifact(settledShot(app), "e2e_plan_started_today");
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

// The practice tile opens the practice window on the service's papers; a paper there brings its
// attempts.
TEST(DeskEndToEnd, ThePracticeTileReachesAPapersAttempts) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    Desk d;
    std::string why;
    ASSERT_TRUE(d.start(why, /*signedIn=*/true)) << why;
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(d.screen)) << "xdotool could not reach the display";
    QuirnProcess& app = *d.app;
    FakeCadraProgram& cadra = *d.cadra;
    const int W = d.shot.width();
    ASSERT_GE(W, 1140) << "the check expects the wide desk";
    // The practice tile is the right column's second card.
    ASSERT_TRUE(click(d.screen, app, QPoint((W - 1140) / 2 + 900, 258)));
    ASSERT_TRUE(waitForTop(app, "papers", 2)) << app.console().toStdString();
    ASSERT_TRUE(cadra.received("GET /papers", 10000)) << cadra.requests().toStdString();
    const QImage papers = settledShot(app);
    quirn::test::saveArtifact(papers, "e2e_desk_papers");
    // The year chip under "Pick a year" shows that year's papers.
    const int x0 = (W - 640) / 2;
    ASSERT_TRUE(click(d.screen, app, QPoint(x0 + 45, 454)));
    // The year's paper comes with the attempts the service holds for it ("Your attempts").
    const QRegularExpression attempts(QStringLiteral(R"(GET /papers/\d+/attempts)"));
    ASSERT_TRUE(pollUntil(10000, [&] {
        cadra.received(QStringLiteral("GET /papers/"), 50); // reads what the fake printed since
        return attempts.match(cadra.requests()).hasMatch();
    })) << cadra.requests().toStdString();
    const QImage year = settledShot(app);
    quirn::test::saveArtifact(year, "e2e_desk_papers_year");
    EXPECT_GT(inkPixels(year, QRect(x0, 680, 640, 100)), 200) << "no attempt row under the paper";
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

} // namespace
