// Writing in the real quirn_app with the mouse, as a student would: a stroke drawn with xdotool
// appears on the page, is still there after a restart (in the dark palette this time), the eraser
// picked in the toolkit cuts it, the wheel scrolls the pages and Ctrl + wheel zooms. Tablet and
// touch input cannot be synthesised under Xvfb; the view tests drive those with Qt's events.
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

QString num(int v) {
    return QString::number(v);
}

// A mouse drag in small steps, like a hand.
// Points are in the window's coordinates.
bool moveIn(const VirtualDisplay& screen, QuirnProcess& app, QPoint p) {
    return xdotool(screen, {"mousemove", "--window", QString::number(*app.window()), num(p.x()), num(p.y())});
}

// Sets the theme preference for the next start ("dark" is 2).
bool writeThemeMode(const QString& prefsFile, int mode) {
    QFile file(prefsFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QJsonObject prefs = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    prefs.insert(QStringLiteral("quirn_test.pref_theme_mode"), mode);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(QJsonDocument(prefs).toJson());
    return true;
}

TEST(InkEndToEnd, InkFollowsTheMouseSurvivesARestartAndTheEraserCutsIt) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    quirn::test::TempDir temp;
    const QString home = temp.file("home"), data = temp.file("data");

    const QPoint from(400, 300), to(900, 330);
    const QRect strokeArea(380, 280, 540, 70);
    const QRect left(380, 280, 150, 70), middle(600, 280, 100, 70);
    {
        QuirnProcess app(screen, home, data);
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        EXPECT_EQ(inkPixels(blank, strokeArea), 0) << "a new notebook's page is blank";
        quirn::test::saveArtifact(blank, "e2e_ink_blank");
        ASSERT_TRUE(dragMouse(screen, app, from, to));
        quirn::test::saveArtifact(app.grab(), "e2e_ink_after_drag");
        ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), strokeArea) > 400; }))
            << "no ink followed the mouse";
        const QImage written = settledShot(app);
        quirn::test::saveArtifact(written, "e2e_ink_written_light");
        EXPECT_GT(inkPixels(written, left), 100);
        EXPECT_GT(inkPixels(written, middle), 100);
        EXPECT_EQ(inkPixels(written, QRect(380, 420, 540, 80)), 0) << "ink only where the mouse went";
        // Give the store its write, then close.
        QThread::msleep(600);
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    const QString prefs = preferencesUnder(home);
    ASSERT_FALSE(prefs.isEmpty()) << "no preferences were written";
    ASSERT_TRUE(writeThemeMode(prefs, 2));
    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        ASSERT_TRUE(pollUntil(8000, [&] { return inkPixels(app.grab(), strokeArea) > 400; }))
            << "the ink did not come back after the restart\n"
            << app.console().toStdString();
        const QImage again = settledShot(app);
        quirn::test::saveArtifact(again, "e2e_ink_restarted_dark");
        // The title strip follows the dark palette; the paper stays paper.
        EXPECT_TRUE(pollUntil(3000, [&] { return qGray(app.grab().pixel(8, 8)) < 100; })) << "dark title strip";
        EXPECT_GT(qGray(again.pixel(200, 600)), 180) << "paper";

        // The eraser from the toolkit: expand the pill (its chevron is the last button), then find the
        // ribbon by what changed and pick its fourth tool.
        const int W = again.width(), H = again.height();
        ASSERT_TRUE(click(screen, app, QPoint(W - 24 - 10 - 20, H - 30 - 8 - 20)));
        QImage ribbon;
        ASSERT_TRUE(pollUntil(5000, [&] {
            ribbon = app.grab();
            return changedBox(again, ribbon, QRect(W / 2, H / 2, W / 2, H / 2), 40).height() > 120;
        })) << "the toolkit did not expand";
        ribbon = settledShot(app);
        quirn::test::saveArtifact(ribbon, "e2e_ink_toolkit_ribbon");
        const QRect box = changedBox(again, ribbon, QRect(W / 2, 100, W / 2, H - 100), 40);
        // Ribbon: 10 + 4 inside the panel, a 40 header row and 10 spacing, then the tools 48 apart.
        const QPoint eraser(box.left() + 14 + 3 * 48 + 20, box.top() + 12 + 40 + 10 + 20);
        ASSERT_TRUE(click(screen, app, eraser));
        QThread::msleep(300);
        ASSERT_TRUE(dragMouse(screen, app, QPoint(650, 240), QPoint(650, 390), 16));
        ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), QRect(630, 280, 40, 70)) == 0; }))
            << "the eraser did not cut the stroke (picked at " << eraser.x() << "," << eraser.y() << ")";
        const QImage erased = settledShot(app);
        quirn::test::saveArtifact(erased, "e2e_ink_erased_dark");
        EXPECT_GT(inkPixels(erased, left), 100) << "the rest of the stroke stays";
        EXPECT_GT(inkPixels(erased, QRect(780, 280, 140, 70)), 50) << "both cut ends stay";

        // The wheel scrolls the pages; Ctrl + wheel zooms.
        const QImage before = erased;
        ASSERT_TRUE(moveIn(screen, app, QPoint(700, 500)));
        ASSERT_TRUE(xdotool(screen, {"click", "--repeat", "4", "5"}));
        ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), strokeArea) < 200; }))
            << "the wheel did not scroll the ink away";
        const QImage scrolled = settledShot(app);
        quirn::test::saveArtifact(scrolled, "e2e_ink_scrolled");
        ASSERT_TRUE(xdotool(screen, {"click", "--repeat", "4", "4"}));
        ASSERT_TRUE(pollUntil(5000, [&] { return changedShare(before, app.grab(), QRect(0, 100, W, H - 200)) < 0.01; }))
            << "scrolling back did not return to the same place";
        // There is no window manager to give the window the keyboard: focus it for the modifier.
        ASSERT_TRUE(xdotool(screen, {"windowfocus", "--sync", QString::number(*app.window())}));
        ASSERT_TRUE(xdotool(screen, {"keydown", "Control_L"}));
        ASSERT_TRUE(xdotool(screen, {"click", "--repeat", "3", "--delay", "80", "5"}));
        ASSERT_TRUE(xdotool(screen, {"keyup", "Control_L"}));
        quirn::test::saveArtifact(app.grab(), "e2e_ink_after_ctrl_wheel");
        ASSERT_TRUE(pollUntil(5000, [&] {
            return changedShare(before, app.grab(), QRect(0, 100, W, H - 200), 6) > 0.1;
        })) << "Ctrl + wheel did not zoom";
        quirn::test::saveArtifact(settledShot(app), "e2e_ink_zoomed_out");
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
}

} // namespace
