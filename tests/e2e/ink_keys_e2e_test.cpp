// The canvas's letter keys after the toolkit was clicked, in the real quirn_app: a click on the
// toolkit's pen does not take the keys away from the page, so E still picks the eraser and P the
// pen, without touching the page first.
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtGui/QImage>

#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

TEST(InkKeysEndToEnd, LetterKeysPickToolsAfterAClickOnTheToolkit) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    quirn::test::TempDir temp;
    QuirnProcess app(screen, temp.file("home"), temp.file("data"));
    QImage blank;
    ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();

    // A line to erase later.
    ASSERT_TRUE(dragMouse(screen, app, QPoint(300, 300), QPoint(700, 305)));
    const QRect middle(480, 280, 60, 50);
    ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), middle) > 40; })) << "no line";

    // Expand the toolkit and pick the pen in its ribbon (seven round buttons a row, the pen second).
    const std::optional<QRect> kit = expandToolkit(screen, app, settledShot(app));
    ASSERT_TRUE(kit) << "the toolkit did not expand";
    const QRect box = *kit;
    const QPoint pen(box.left() + 14 + 1 * 48 + 20, box.top() + 12 + 40 + 10 + 20);
    ASSERT_TRUE(click(screen, app, pen));
    QThread::msleep(300);

    // E without touching the page: the eraser, so a pass across the line cuts it.
    ASSERT_TRUE(keys(screen, app, QStringLiteral("e")));
    QThread::msleep(300);
    quirn::test::saveArtifact(app.grab(), "e2e_ink_keys_after_e");
    ASSERT_TRUE(dragMouse(screen, app, QPoint(510, 250), QPoint(510, 360), 14));
    EXPECT_TRUE(pollUntil(4000, [&] { return inkPixels(app.grab(), middle) < 10; }))
        << "E after a click on the toolkit did not pick the eraser";
    // P: the pen again, and a stroke writes.
    ASSERT_TRUE(keys(screen, app, QStringLiteral("p")));
    QThread::msleep(300);
    ASSERT_TRUE(dragMouse(screen, app, QPoint(300, 420), QPoint(700, 425)));
    EXPECT_TRUE(pollUntil(4000, [&] { return inkPixels(app.grab(), QRect(480, 400, 60, 50)) > 40; }))
        << "P did not pick the pen";
    quirn::test::saveArtifact(settledShot(app), "e2e_ink_keys_done");
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

} // namespace
