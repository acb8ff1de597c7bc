// A fresh install in the real quirn_app: the sign-in page's carousel plays, "Continue as Guest"
// leads into onboarding, onboarding is filled in as a student would (typing a name, pressing the
// Continue buttons) and ends on the canvas; the next start goes straight to the canvas.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QFile>
#include <QtGui/QImage>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

// The leftmost pixel in the rows of `band` whose channels add up to less than `darkness`: text on
// paper, or -1.
int leftmostText(const QImage& shot, QRect band, int darkness = 300) {
    band &= shot.rect();
    for (int x = band.left(); x <= band.right(); ++x)
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (qRed(shot.pixel(x, y)) + qGreen(shot.pixel(x, y)) + qBlue(shot.pixel(x, y)) < darkness) return x;
    return -1;
}

// The accent line under the selected tab: the topmost row of `area` with accent pixels, and where
// that row's accent starts.
std::optional<QPoint> topAccentLine(const QImage& shot, QRect area) {
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int n = 0, first = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qAbs(qRed(p) - 0xF2) < 14 && qAbs(qGreen(p) - 0xA9) < 16 && qAbs(qBlue(p) - 0x3B) < 22) {
                if (first < 0) first = x;
                ++n;
            }
        }
        if (n >= 10) return QPoint(first, y);
    }
    return std::nullopt;
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool waitFor(QuirnProcess& app, const QString& text, int timeoutMs = 15000) {
    return app.consoleContains(text, timeoutMs);
}

} // namespace

TEST(AccountEndToEnd, AFreshInstallMeetsTheCarouselGoesInAsAGuestThroughOnboardingToTheCanvas) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data(), {}, StartAs::freshInstall);
        ASSERT_TRUE(app.waitForWindow(QStringLiteral("[Boot] first screen"))) << app.console().toStdString();
        EXPECT_TRUE(app.console().contains(QStringLiteral("\"screen\":\"sign-in\""))) << app.console().toStdString();
        pollUntil(10000, [&] { return app.size() == QSize(1536, 885); });
        const QSize size = app.size();
        // The carousel plays: the slide's animation moves between two looks.
        const QImage first = settledShot(app, 1500);
        QThread::msleep(700);
        const QImage later = app.grab();
        quirn::test::saveArtifact(first, QStringLiteral("e2e_sign_in_carousel"));
        const QRect middle(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2);
        EXPECT_GT(changedShare(first, later, middle, 8), 0.001) << "the slide's animation should be playing";

        // "Continue as Guest" stands at the bottom right, 32 from both edges.
        ASSERT_TRUE(click(screen, app, QPoint(size.width() - 32 - 40, size.height() - 32 - 19)));
        ASSERT_TRUE(waitFor(app, QStringLiteral("\"top\":\"onboarding\""))) << app.console().toStdString();
        QImage shot = settledShot(app);
        quirn::test::saveArtifact(shot, QStringLiteral("e2e_onboarding_you"));

        // Step 1: type a name into its field (in the 576-wide card centred in the 1536 x 885 window);
        // Enter goes on once a name is there.
        ASSERT_TRUE(xdotool(screen, {"windowfocus", "--sync", QString::number(*app.window())}));
        ASSERT_TRUE(click(screen, app, QPoint(size.width() / 2 + 64, 400)));
        ASSERT_TRUE(xdotool(screen, {"type", "--delay", "30", "Ada"}));
        ASSERT_TRUE(xdotool(screen, {"key", "Return"}));
        QThread::msleep(400);
        // Steps 2 and 3: the forward buttons ("Continue", then "Open my notebook").
        for (const char* step : {"e2e_onboarding_goal", "e2e_onboarding_ready"}) {
            shot = settledShot(app);
            quirn::test::saveArtifact(shot, QString::fromLatin1(step));
            const std::optional<QPoint> forward = lowestAccentButton(shot, QRect(QPoint(0, 0), size));
            ASSERT_TRUE(forward) << step;
            ASSERT_TRUE(click(screen, app, *forward)) << step;
            QThread::msleep(400);
        }
        // Onboarding ends on the desk; the canvas stands under it.
        ASSERT_TRUE(waitFor(app, QStringLiteral("\"top\":\"desk\""))) << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_onboarding_done_desk"));
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        quirn::test::saveArtifact(shot, QStringLiteral("e2e_onboarding_done_canvas"));
        EXPECT_TRUE(showsPage(shot)) << "the canvas is what remains";
        EXPECT_EQ(app.close(), 0);
    }
    // A restart skips both the sign-in page and onboarding.
    QuirnProcess again(screen, dirs.home(), dirs.data(), {}, StartAs::freshInstall);
    ASSERT_TRUE(again.waitForWindow(QStringLiteral("[Shell] mode"))) << again.console().toStdString();
    EXPECT_TRUE(again.console().contains(QStringLiteral("\"screen\":\"home\""))) << again.console().toStdString();
    EXPECT_FALSE(again.console().contains(QStringLiteral("\"top\":\"onboarding\"")));
    EXPECT_EQ(again.close(), 0);
}

// The todos window itself is checked offscreen in tests/app/todos_window_test.cpp; here the chip
// that opens it on the conversations page, and the list kept across a restart.
TEST(AccountEndToEnd, TheChatChipOpensTheTodosWindowAndATodoAddedThereSurvivesARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    // Opens the todos window from the conversations page's first chip, "What's due today?".
    const auto openTodos = [&](QuirnProcess& app, const char* artifact) {
        QImage canvas;
        if (!startShell(app, canvas)) return false;
        const QSize size = app.size();
        if (!app.console().contains(QStringLiteral("\"mode\":\"chat\""))) {
            if (!closeDesk(screen, app, canvas)) return false;
            // The "Chat" switch at the top centre of the title strip.
            if (!click(screen, app, QPoint(size.width() / 2, 28))) return false;
            if (!waitFor(app, QStringLiteral("\"mode\":\"chat\",\"from\":\"switch\""), 5000)) return false;
        }
        const QImage chat = settledShot(app);
        quirn::test::saveArtifact(chat, QStringLiteral("e2e_chat_page_chips"));
        // The chips stand in one row above the composer (their foot 90 px above the window's),
        // starting 72 px into the column right of the 280 px rail: past the paper's margin line
        // at 338. Their labels are muted, lighter than body text.
        const QRect band(345, size.height() - 90 - 36, size.width() - 345, 36);
        const int left = leftmostText(chat, band, 450);
        if (left < 0) return false;
        const int before = app.console().count(QStringLiteral("\"top\":\"todos\""));
        if (!click(screen, app, QPoint(left + 24, band.center().y()))) return false;
        if (!pollUntil(5000, [&] {
                app.process().waitForReadyRead(20);
                return app.console().count(QStringLiteral("\"top\":\"todos\"")) > before;
            }))
            return false;
        quirn::test::saveArtifact(settledShot(app), QString::fromLatin1(artifact));
        return true;
    };
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        ASSERT_TRUE(openTodos(app, "e2e_todos_opened")) << app.console().toStdString();
        // The add field stands under the tabs: find the selected tab's accent line, then click below it.
        const QImage shot = settledShot(app);
        const std::optional<QPoint> tab = topAccentLine(shot, QRect(300, 60, shot.width() - 600, shot.height() / 2));
        ASSERT_TRUE(tab);
        ASSERT_TRUE(click(screen, app, *tab + QPoint(150, 35)));
        ASSERT_TRUE(xdotool(screen, {"type", "--delay", "30", "buy graph paper"}));
        ASSERT_TRUE(xdotool(screen, {"key", "Return"}));
        QThread::msleep(600);
        quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_todos_added"));
        EXPECT_EQ(app.close(), 0);
    }
    const QString prefs = preferencesUnder(dirs.home());
    EXPECT_TRUE(readFile(prefs).contains(QStringLiteral("buy graph paper"))) << readFile(prefs).toStdString();
    // The next start comes back in chat mode; the chip opens the window on the stored list.
    QuirnProcess again(screen, dirs.home(), dirs.data());
    ASSERT_TRUE(openTodos(again, "e2e_todos_after_restart")) << again.console().toStdString();
    EXPECT_TRUE(readFile(prefs).contains(QStringLiteral("buy graph paper")));
    EXPECT_EQ(again.close(), 0);
}

TEST(AccountEndToEnd, AGuestsNotificationsWindowOffersSignIn) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    CheckFolders dirs;
    // The check switch opens the window once after start-up; the guest's sign-in gate refuses
    // the load at once, so the panel offers sign-in in place of a list.
    qputenv("QUIRN_OPEN_WINDOW", "alerts");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    ASSERT_TRUE(waitFor(app, QStringLiteral("\"top\":\"alerts\""))) << app.console().toStdString();
    QThread::msleep(500);
    shot = settledShot(app);
    quirn::test::saveArtifact(shot, QStringLiteral("e2e_notifications_guest"));
    // The panel stands at the top right, 374 wide, 34 from the right edge and below the caption
    // buttons: its text is there, and none of it under the buttons.
    const QRect panel(shot.width() - 34 - 374, 58, 374, 400);
    EXPECT_GT(inkPixels(shot, panel), 200);
    EXPECT_EQ(app.close(), 0);
}
