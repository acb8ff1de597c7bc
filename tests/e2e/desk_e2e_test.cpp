// The desk in the real quirn_app: a returning student's app opens on the dashboard with its five
// tiles; the warm-up card's "Play" opens the warm-up window, where a tap on the number slide moves
// a tile; Escape goes back to the desk and then to the canvas. Screenshots land in the artifacts
// folder.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QDateTime>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace quirn::e2e;

// Today's warm-up, as the app works it out: local midnight in days since the epoch, odd or even.
bool steadyHandToday() {
    const qint64 ms = QDateTime(QDate::currentDate(), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    return ((ms / 86'400'000) % 2 + 2) % 2 == 1;
}

// The centre of the accent-filled pixels (marigold) within `area`, or none.
std::optional<QPoint> accentCentre(const QImage& shot, QRect area) {
    qint64 sx = 0, sy = 0, n = 0;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x) {
            const QColor c = QColor::fromRgb(shot.pixel(x, y));
            if (c.hsvSaturationF() > 0.55 && c.valueF() > 0.75 && c.hsvHueF() > 0.06 && c.hsvHueF() < 0.15) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 200) return std::nullopt;
    return QPoint(int(sx / n), int(sy / n));
}

// The box of pure white pixels within `area`: the number slide's tiles in the light palette.
QRect whiteBox(const QImage& shot, QRect area) {
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

TEST(DeskEndToEnd, TheDeskShowsFiveTilesAndPlayOpensAGameWhoseTilesSlide) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotool(screen, {"getmouselocation"})) GTEST_SKIP() << "xdotool is not installed";
    CheckFolders dirs;
    QuirnProcess app(screen, dirs.home(), dirs.data());
    QImage desk;
    ASSERT_TRUE(startShell(app, desk)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"desk\",\"depth\":1"), 10000))
        << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains(
        QStringLiteral(R"("tiles":["learn","practice","notebooks","todayPlan","warmUp"],"layout":"wide")"), 10000))
        << app.console().toStdString();
    desk = settledShot(app);
    quirn::test::saveArtifact(desk, "e2e_desk");
    const int W = desk.width(), H = desk.height();

    // The card stands at the bottom of the right column; on a steady-hand day it turns to the
    // number slide after 6 s.
    if (steadyHandToday()) QThread::msleep(7000);
    const QImage card = settledShot(app);
    const std::optional<QPoint> play = accentCentre(card, QRect(W * 58 / 100, H / 2, W * 30 / 100, H / 2 - 20));
    ASSERT_TRUE(play) << "no Play button found";
    ASSERT_TRUE(click(screen, app, *play));
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"id\":\"number_slide\""), 5000)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"game\",\"depth\":2"), 5000))
        << app.console().toStdString();
    const QImage game = settledShot(app);
    quirn::test::saveArtifact(game, "e2e_desk_game");

    // A tap on each cell in turn: one of them is next to the blank and slides into it.
    const QRect board = whiteBox(game, QRect(W / 4, 60, W / 2, H - 200));
    ASSERT_FALSE(board.isEmpty()) << "no tiles found";
    bool moved = false;
    for (int cell = 0; cell < 9 && !moved; ++cell) {
        const QPoint at(board.left() + (cell % 3) * board.width() / 3 + board.width() / 6,
                        board.top() + (cell / 3) * board.height() / 3 + board.height() / 6);
        ASSERT_TRUE(click(screen, app, at));
        moved = pollUntil(1500, [&] { return changedShare(game, app.grab(), board, 24) > 0.02; });
    }
    EXPECT_TRUE(moved) << "no tile slid";
    quirn::test::saveArtifact(settledShot(app), "e2e_desk_game_moved");

    // Escape: back to the desk, then to the canvas.
    const QString onDesk = QStringLiteral("\"top\":\"desk\",\"depth\":1");
    const qsizetype before = app.console().count(onDesk);
    ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
    ASSERT_TRUE(pollUntil(5000, [&] {
        app.process().waitForReadyRead(20);
        return app.console().count(onDesk) > before;
    })) << app.console().toStdString();
    QImage canvas;
    ASSERT_TRUE(closeDesk(screen, app, canvas)) << app.console().toStdString();
    quirn::test::saveArtifact(canvas, "e2e_desk_closed");
    EXPECT_GT(changedShare(desk, canvas, QRect(0, 100, W, H - 200), 16), 0.1);
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

} // namespace
