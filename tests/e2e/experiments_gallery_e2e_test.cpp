// The experiments gallery in the real quirn_app, opened through QUIRN_OPEN_WINDOW: its first cards
// run (a drag aims the projectile), the wheel scrolls through all the items to the end, and the
// last one, the mesh viewer, spins the skull.
#include "e2e_support.h"
#include "projectile_field.h"
#include "support/snapshot.h"

#include <QtCore/QThread>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

TEST(ExperimentsGalleryEndToEnd, CardsRunScrollToTheEndAndTheSkullSpins) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    qputenv("QUIRN_OPEN_WINDOW", "experiments");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"experiments\""), 15000)) << app.console().toStdString();
    const int W = shot.width(), H = shot.height();
    const QRect view(W / 2 - 300, 80, 600, H - 160);
    QThread::msleep(800);
    const QImage first = settledShot(app);
    quirn::test::saveArtifact(first, "e2e/experiments_gallery_top");
    EXPECT_GT(inkPixels(first, view), 1000) << "the gallery shows nothing";

    // The first card is the projectile: pulling back from the launcher aims and fires it.
    const QString win = QString::number(*app.window());
    const std::optional<Field> field = readField(first);
    ASSERT_TRUE(field) << "no projectile field on the screen";
    const QPoint launcher = field->launcher().toPoint();
    ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", win, QString::number(launcher.x()),
                                 QString::number(launcher.y()), "mousedown", "1"}));
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", win, QString::number(launcher.x() - 8 * i),
                                     QString::number(launcher.y() + 6 * i)}));
    ASSERT_TRUE(xdotool(screen, {"mouseup", "1"}));
    QThread::msleep(600);
    const QImage fired = app.grab();
    quirn::test::saveArtifact(fired, "e2e/experiments_gallery_projectile");
    const QRect sky(int(field->left), int(field->groundY - 230 * field->scale), int(400 * field->scale),
                    int(230 * field->scale));
    EXPECT_GT(changedShare(first, fired, sky), 0.001) << "the drag did not aim the projectile";

    // Scroll until the picture stops changing: the end of the list.
    // Over the page beside the cards: a card's own picture takes the wheel for its zoom.
    ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", win, QString::number(W / 2 + 420), QString::number(H / 2)}));
    QImage last = first;
    int moved = 0;
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(xdotool(screen, {"click", "--repeat", "15", "--delay", "5", "5"}));
        QThread::msleep(250);
        const QImage now = app.grab();
        if (changedShare(last, now, view) < 0.02 && round > 3) break;
        moved += changedShare(last, now, view) > 0.1;
        last = now;
    }
    EXPECT_GT(moved, 10) << "the wheel did not move through the items";
    QThread::msleep(600);
    const QImage end1 = app.grab();
    QThread::msleep(700);
    const QImage end2 = app.grab();
    quirn::test::saveArtifact(end2, "e2e/experiments_gallery_end");
    // The skull turns on its own at the end of the list.
    EXPECT_GT(changedShare(end1, end2, view), 0.002) << "nothing moves at the end of the list";
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}

} // namespace
