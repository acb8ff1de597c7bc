// A fresh install in the real quirn_app: the sign-in page's carousel plays, "Continue as Guest"
// leads into onboarding, onboarding is filled in as a student would (typing a name, pressing the
// Continue buttons) and ends on the canvas; the next start goes straight to the canvas.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtGui/QImage>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

// The window's accent buttons are marigold (0xF2A93B in the light palette): the lowest accent
// area in `area` is the step's forward button. Its centre, or none.
std::optional<QPoint> lowestAccentButton(const QImage& shot, QRect area) {
    area &= shot.rect();
    const auto accent = [](QRgb p) {
        return qAbs(qRed(p) - 0xF2) < 14 && qAbs(qGreen(p) - 0xA9) < 16 && qAbs(qBlue(p) - 0x3B) < 22;
    };
    int bottom = -1;
    for (int y = area.bottom(); y >= area.top() && bottom < 0; --y) {
        int n = 0;
        for (int x = area.left(); x <= area.right(); ++x) n += accent(shot.pixel(x, y));
        if (n >= 20) bottom = y;
    }
    if (bottom < 0) return std::nullopt;
    // The button's rows run up from there; its columns are where those rows are accent.
    int top = bottom, left = area.right(), right = area.left();
    for (int y = bottom; y >= std::max(area.top(), bottom - 80); --y) {
        int n = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!accent(shot.pixel(x, y))) continue;
            ++n;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (n < 20) break;
        top = y;
    }
    return QPoint((left + right) / 2, (top + bottom) / 2);
}

bool waitFor(QuirnProcess& app, const QString& text, int timeoutMs = 15000) {
    return app.consoleContains(text, timeoutMs);
}

} // namespace

TEST(AccountEndToEnd, AFreshInstallMeetsTheCarouselGoesInAsAGuestThroughOnboardingToTheCanvas) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotool(screen, {"getmouselocation"})) GTEST_SKIP() << "xdotool is not installed";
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
        ASSERT_TRUE(waitFor(app, QStringLiteral("\"top\":\"none\""))) << app.console().toStdString();
        shot = settledShot(app);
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
