// The home shell in the real quirn_app, driven as a student would with the mouse and the keyboard:
// the notebook switcher's "All notebooks" brings the notebooks window over the canvas, Escape closes it,
// Ctrl+Shift+D shows the performance strip along the bottom, the mouse's back button closes a
// window but never leaves the home screen, and the mode picked with the switch comes back at the
// next start.
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace quirn::e2e;

// The rows of `area` in which some pixel differs strongly between the shots, as runs [top, bottom].
QList<QPair<int, int>> changedRuns(const QImage& a, const QImage& b, QRect area, int threshold) {
    QList<QPair<int, int>> runs;
    area &= a.rect() & b.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool changed = false;
        for (int x = area.left(); x <= area.right() && !changed; ++x)
            changed = differs(a.pixel(x, y), b.pixel(x, y), threshold);
        if (!changed) continue;
        if (!runs.isEmpty() && runs.last().second == y - 1)
            runs.last().second = y;
        else
            runs.append({y, y});
    }
    return runs;
}

// The columns of `area` in which some pixel differs strongly: the first and the last.
QPair<int, int> changedColumns(const QImage& a, const QImage& b, QRect area, int threshold) {
    int first = -1, last = -1;
    area &= a.rect() & b.rect();
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (differs(a.pixel(x, y), b.pixel(x, y), threshold)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// A shot once two grabs in a row agree (the frame has settled), or the last one.
// The mode the preference file holds (the data-folder override's keys are "quirn_test.").
QString storedMode(const QString& prefsFile) {
    QFile file(prefsFile);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("quirn_test.app_mode")).toString();
}

// Waits until the console holds `part` more than `than` times.
bool waitForCount(QuirnProcess& app, const QString& part, int than, int timeoutMs = 5000) {
    return pollUntil(timeoutMs, [&] {
        app.process().waitForReadyRead(20);
        return app.console().count(part) > than;
    });
}

TEST(ShellEndToEnd, TheSwitchersAllNotebooksOpensTheDeskEscapeThePerformanceStripAndTheBackButton) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    QuirnProcess app(screen, dirs.home(), dirs.data());
    QImage canvas;
    ASSERT_TRUE(startShell(app, canvas)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, app, canvas)) << app.console().toStdString();
    const int W = canvas.width(), H = canvas.height();
    quirn::test::saveArtifact(canvas, "e2e_shell_canvas");
    EXPECT_TRUE(app.console().contains(QStringLiteral("\"mode\":\"app\""))) << "a desktop screen starts in app mode";

    // The notebook's name at the left of the title strip opens the switcher under it.
    ASSERT_TRUE(click(screen, app, QPoint(70, 28)));
    const QRect below(0, 60, 440, 160);
    ASSERT_TRUE(pollUntil(5000, [&] { return changedShare(canvas, app.grab(), below) > 0.05; }))
        << "the switcher did not open";
    const QImage switcher = settledShot(app);
    quirn::test::saveArtifact(switcher, "e2e_shell_switcher");

    // "All notebooks" is the switcher's last line: the lowest run of text in its panel.
    const QRect panelArea(0, 40, W, H - 40);
    const auto [left, right] = changedColumns(canvas, switcher, panelArea, 60);
    ASSERT_GE(left, 0);
    const QRect textColumn(left + 40, 40, std::min(160, right - left - 40), H - 40);
    QList<QPair<int, int>> runs = changedRuns(canvas, switcher, textColumn, 60);
    runs.removeIf([](const QPair<int, int>& r) { return r.second - r.first < 4; }); // rules and borders
    ASSERT_FALSE(runs.isEmpty());
    const QPoint allNotebooks(left + 80, (runs.last().first + runs.last().second) / 2);
    // It leads to the notebooks window, which lists them all.
    const QString onNotebooks = QStringLiteral("\"top\":\"notebooks\",\"depth\":1");
    const int deskBefore = int(app.console().count(onNotebooks));
    ASSERT_TRUE(click(screen, app, allNotebooks));
    ASSERT_TRUE(waitForCount(app, onNotebooks, deskBefore))
        << "clicked " << allNotebooks.x() << "," << allNotebooks.y() << "\n"
        << app.console().toStdString();
    const QImage desk = settledShot(app);
    quirn::test::saveArtifact(desk, "e2e_shell_all_notebooks");
    // The window's veil and its tiles cover the canvas.
    EXPECT_GT(changedShare(canvas, desk, QRect(0, 100, W, H - 200), 4), 0.2);

    // Escape closes the window: the canvas is back as it was.
    const QString closed = QStringLiteral("\"top\":\"none\"");
    const int noneBefore = int(app.console().count(closed));
    ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
    ASSERT_TRUE(waitForCount(app, closed, noneBefore)) << app.console().toStdString();
    const QImage back = settledShot(app);
    quirn::test::saveArtifact(back, "e2e_shell_after_escape");
    EXPECT_LT(changedShare(canvas, back, QRect(0, 100, W, H - 200), 16), 0.02);

    // Ctrl+Shift+D: the performance strip along the bottom, 80 tall; again: gone.
    ASSERT_TRUE(keys(screen, app, QStringLiteral("ctrl+shift+d")));
    const QRect strip(0, H - 80, W, 80);
    ASSERT_TRUE(pollUntil(5000, [&] { return changedShare(back, app.grab(), strip) > 0.3; }))
        << "the performance strip did not show";
    const QImage perf = settledShot(app, 1500);
    quirn::test::saveArtifact(perf, "e2e_shell_perf_strip");
    EXPECT_LT(changedShare(back, perf, QRect(0, 100, W, H - 200), 16), 0.02) << "the strip stays at the bottom";
    ASSERT_TRUE(keys(screen, app, QStringLiteral("ctrl+shift+d")));
    EXPECT_TRUE(pollUntil(5000, [&] { return changedShare(back, app.grab(), strip) < 0.02; }))
        << "the performance strip did not hide";

    // The mouse's back button (X button 8): with a window open the guard refuses to leave and the
    // window closes; on the bare canvas it leaves nothing and the application stays.
    const QString opened = QStringLiteral("\"top\":\"notebooks\"");
    const int openedBefore = int(app.console().count(opened));
    ASSERT_TRUE(click(screen, app, QPoint(70, 28)));
    ASSERT_TRUE(pollUntil(5000, [&] { return changedShare(back, app.grab(), below) > 0.05; }));
    settledShot(app);
    ASSERT_TRUE(click(screen, app, allNotebooks));
    ASSERT_TRUE(waitForCount(app, opened, openedBefore)) << app.console().toStdString();
    const int closedBeforeBack = int(app.console().count(closed));
    ASSERT_TRUE(xdotool(screen, {"click", "8"}));
    ASSERT_TRUE(waitForCount(app, closed, closedBeforeBack)) << app.console().toStdString();
    ASSERT_TRUE(xdotool(screen, {"click", "8"}));
    EXPECT_FALSE(
        waitForCount(app, QStringLiteral("[Shell]"), int(app.console().count(QStringLiteral("[Shell]"))), 800));
    EXPECT_EQ(app.process().state(), QProcess::Running);

    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

TEST(ShellEndToEnd, TheChosenModeComesBackAtTheNextStart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage canvas;
        ASSERT_TRUE(startShell(app, canvas)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, canvas)) << app.console().toStdString();
        EXPECT_TRUE(app.console().contains(QStringLiteral("\"mode\":\"app\",\"from\":\"screen\"")));
        // The "Chat" switch at the top centre of the title strip.
        ASSERT_TRUE(click(screen, app, QPoint(canvas.width() / 2, 28)));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"mode\":\"chat\",\"from\":\"switch\""), 5000))
            << app.console().toStdString();
        const QImage chat = settledShot(app);
        quirn::test::saveArtifact(chat, "e2e_shell_chat");
        EXPECT_GT(changedShare(canvas, chat, QRect(0, 100, chat.width(), chat.height() - 200), 16), 0.01);
        EXPECT_EQ(app.close(), 0);
    }
    const QString prefsFile = preferencesUnder(dirs.home());
    ASSERT_FALSE(prefsFile.isEmpty());
    EXPECT_EQ(storedMode(prefsFile), QStringLiteral("chat"));

    QuirnProcess again(screen, dirs.home(), dirs.data());
    QImage chat;
    ASSERT_TRUE(startShell(again, chat)) << again.console().toStdString();
    EXPECT_TRUE(again.console().contains(QStringLiteral("\"mode\":\"chat\",\"from\":\"stored\"")))
        << again.console().toStdString();
    // The navigation line can follow the first painted frame by a little.
    EXPECT_TRUE(again.consoleContains(QStringLiteral("\"top\":\"none\",\"depth\":0"), 5000))
        << again.console().toStdString();
    quirn::test::saveArtifact(chat, "e2e_shell_chat_restarted");
    // Back to app with the "App" segment of the conversations header's mode switch, which stands
    // left of the 108 px kept free for the window's own buttons.
    ASSERT_TRUE(click(screen, again, QPoint(chat.width() - 190, 28)));
    ASSERT_TRUE(again.consoleContains(QStringLiteral("\"mode\":\"app\",\"from\":\"switch\""), 5000))
        << again.console().toStdString();
    EXPECT_EQ(again.close(), 0);
    EXPECT_EQ(storedMode(prefsFile), QStringLiteral("app"));
}

} // namespace
