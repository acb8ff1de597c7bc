// The canvas's lasso and page actions in the real quirn_app: ink written with the mouse is lassoed
// ("L"), dragged elsewhere and is still there after a restart; a page added from the side rails is
// still there after a restart (the pages panel lists it and goes to it), and so is a link added to
// it from the links panel.
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QRect>
#include <QtGui/QImage>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

QString num(int v) {
    return QString::number(v);
}

// The window the points are relative to (the screen may place it anywhere).
QString windowOf(QuirnProcess& app) {
    return QString::number(*app.window());
}

// A mouse drag through the points (window coordinates), button 1 held.
bool dragThrough(const VirtualDisplay& screen, QuirnProcess& app, const std::vector<QPoint>& points) {
    const QString w = windowOf(app);
    QStringList args{"mousemove", "--window", w, num(points[0].x()), num(points[0].y()), "mousedown", "1"};
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPoint a = points[i - 1], b = points[i];
        for (int s = 1; s <= 6; ++s) {
            const QPoint p = a + (b - a) * s / 6;
            args << "mousemove"
                 << "--window" << w << num(p.x()) << num(p.y()) << "sleep"
                 << "0.01";
        }
    }
    args << "mouseup"
         << "1";
    return xdotool(screen, args);
}

// Three words of ink in the box (x, y) .. (x + 240, y + 40).
bool writeWords(const VirtualDisplay& screen, QuirnProcess& app, QPoint at) {
    for (int w = 0; w < 3; ++w) {
        const QPoint o = at + QPoint(w * 90, 0);
        if (!dragThrough(screen, app, {o, o + QPoint(20, 30), o + QPoint(40, 0), o + QPoint(60, 30)})) return false;
    }
    return true;
}

TEST(CanvasToolsEndToEnd, LassoedInkMovesAndStaysMovedAfterARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    const QRect oldBox(380, 280, 320, 100);
    const QPoint shift(360, 220);
    const QRect newBox = oldBox.translated(shift);
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        ASSERT_TRUE(writeWords(screen, app, QPoint(400, 300)));
        QImage written = settledShot(app);
        quirn::test::saveArtifact(written, "e2e_canvas_tools_written");
        ASSERT_GT(inkPixels(written, oldBox), 200) << "the pen wrote nothing";
        ASSERT_LT(inkPixels(written, newBox), 20);

        // L takes the lasso; a loop around the words selects them.
        ASSERT_TRUE(keys(screen, app, QStringLiteral("l")));
        QThread::msleep(300);
        ASSERT_TRUE(dragThrough(screen, app, {{370, 270}, {720, 270}, {720, 370}, {370, 370}, {370, 280}}));
        const QImage selected = settledShot(app);
        quirn::test::saveArtifact(selected, "e2e_canvas_tools_selected");
        // The selection bar stands just below the title strip.
        EXPECT_GT(changedShare(written, selected, QRect(0, 56, selected.width(), 64)), 0.02) << "no selection bar";

        // Dragging from a stroke moves the selection.
        ASSERT_TRUE(dragThrough(screen, app, {{420, 330}, QPoint(420, 330) + shift}));
        const QImage moved = settledShot(app);
        quirn::test::saveArtifact(moved, "e2e_canvas_tools_moved");
        EXPECT_LT(inkPixels(moved, oldBox), 40) << "the ink stayed where it was";
        EXPECT_GT(inkPixels(moved, newBox), 200) << "the ink did not arrive";

        // Escape drops the selection (the title strip is back), then the store settles.
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
        QThread::msleep(1500);
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    QuirnProcess again(screen, dirs.home(), dirs.data());
    QImage shot;
    ASSERT_TRUE(startShell(again, shot)) << again.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, again, shot)) << again.console().toStdString();
    pollUntil(8000, [&] {
        shot = settledShot(again, 1500);
        return inkPixels(shot, newBox) > 200;
    });
    quirn::test::saveArtifact(shot, "e2e_canvas_tools_restarted");
    EXPECT_GT(inkPixels(shot, newBox), 200) << "the moved ink did not come back";
    EXPECT_LT(inkPixels(shot, oldBox), 40) << "the ink came back where it was before the move";
    EXPECT_EQ(again.close(), 0);
}

TEST(CanvasToolsEndToEnd, APageAddedFromTheRailsSurvivesARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    const QRect inkBox(380, 280, 320, 100);
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        ASSERT_TRUE(writeWords(screen, app, QPoint(400, 300)));
        const QImage written = settledShot(app);
        ASSERT_GT(inkPixels(written, inkBox), 200);
        // Page Down on the only page does nothing.
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Next")));
        QThread::msleep(800);
        EXPECT_GT(inkPixels(settledShot(app), inkBox), 200);

        // The "Pages" tab at the top left opens the pages panel; its last line adds a page.
        ASSERT_TRUE(click(screen, app, QPoint(32, 64 + 30)));
        const QImage panel = settledShot(app);
        quirn::test::saveArtifact(panel, "e2e_canvas_tools_pages_panel");
        ASSERT_GT(changedShare(written, panel, QRect(64, 64, 224, 120)), 0.2) << "the pages panel did not open";
        // The panel (one page) is 122 high; "Add page" is its bottom row.
        ASSERT_TRUE(click(screen, app, QPoint(64 + 60, 64 + 122 - 24)));
        QThread::msleep(1500);
        const QImage added = settledShot(app);
        quirn::test::saveArtifact(added, "e2e_canvas_tools_page_added");
        // The new page is current: the column shows it, without the ink.
        EXPECT_LT(inkPixels(added, inkBox), 40) << "the new page was not opened";

        // A link on the new page: "Links", then "+ Link", a label in the dialog and Return.
        ASSERT_TRUE(click(screen, app, QPoint(32, 144)));
        QThread::msleep(500);
        const QImage links = settledShot(app);
        quirn::test::saveArtifact(links, "e2e_canvas_tools_links_panel");
        ASSERT_TRUE(click(screen, app, QPoint(64 + 60, 64 + 112 - 24)));
        ASSERT_TRUE(xdotool(screen, {"search", "--sync", "--name", "Link this page", "windowfocus", "--sync", "%1", "type",
                                     "--delay", "30", "Revision notes"}));
        ASSERT_TRUE(xdotool(screen, {"key", "Return"}));
        QThread::msleep(1000);
        const QImage linked = settledShot(app);
        quirn::test::saveArtifact(linked, "e2e_canvas_tools_link_added");
        EXPECT_GT(changedShare(links, linked, QRect(64, 90, 224, 40)), 0.01) << "no link row";
        QThread::msleep(1000);
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    QuirnProcess again(screen, dirs.home(), dirs.data());
    QImage shot;
    ASSERT_TRUE(startShell(again, shot)) << again.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, again, shot)) << again.console().toStdString();
    quirn::test::saveArtifact(shot, "e2e_canvas_tools_pages_restarted");
    // Wherever the notebook opens, the pages panel lists two pages: the first has the ink, the
    // second is blank.
    ASSERT_TRUE(click(screen, again, QPoint(32, 64 + 30)));
    QThread::msleep(500);
    ASSERT_TRUE(click(screen, again, QPoint(116, 111)));
    QImage first;
    pollUntil(6000, [&] {
        first = settledShot(again, 1000);
        return inkPixels(first, inkBox) > 200;
    });
    quirn::test::saveArtifact(first, "e2e_canvas_tools_first_page");
    EXPECT_GT(inkPixels(first, inkBox), 200) << "the first page lost its ink";
    ASSERT_TRUE(click(screen, again, QPoint(116, 141)));
    QImage second;
    pollUntil(6000, [&] {
        second = settledShot(again, 1000);
        return inkPixels(second, inkBox) < 40;
    });
    quirn::test::saveArtifact(second, "e2e_canvas_tools_second_page");
    // The second page's link came back with it.
    ASSERT_TRUE(click(screen, again, QPoint(32, 144)));
    QThread::msleep(500);
    const QImage links = settledShot(again);
    quirn::test::saveArtifact(links, "e2e_canvas_tools_links_restarted");
    EXPECT_GT(inkPixels(links, QRect(90, 95, 150, 25)), 30) << "the link is gone after the restart";
    EXPECT_LT(inkPixels(second, inkBox), 40) << "no second page after the restart";
    EXPECT_EQ(again.close(), 0);
}

} // namespace

namespace {

// The box of the locator's blue frame on the page (left half, under the title strip), or empty.
// The locator's amber frame on the page (above the zoom window, which has an amber edge of its own).
QRect locatorIn(const QImage& shot) {
    QRect box;
    const QRect area = QRect(0, 60, shot.width() * 2 / 3, shot.height() - 60 - 180) & shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) > 180 && qRed(p) - qBlue(p) > 110) box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST(CanvasToolsEndToEnd, TheZoomWindowWritesIntoItsStripOnThePageAndTheInkStaysAfterARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    QRect locator;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        const int W = blank.width(), H = blank.height();
        // Expand the toolkit (its chevron is the pill's last button), then take the ribbon's zoom
        // button, the third of its bottom row.
        ASSERT_TRUE(click(screen, app, QPoint(W - 24 - 10 - 20, H - 30 - 8 - 20)));
        QImage ribbon;
        ASSERT_TRUE(pollUntil(5000, [&] {
            ribbon = app.grab();
            return changedBox(blank, ribbon, QRect(W / 2, H / 2, W / 2, H / 2), 40).height() > 120;
        }));
        ribbon = settledShot(app);
        const QRect kit = changedBox(blank, ribbon, QRect(W / 2, 100, W / 2, H - 100), 40);
        ASSERT_TRUE(click(screen, app, QPoint(kit.left() + 14 + 2 * 48 + 20, kit.bottom() - 27)));
        QImage zoomed;
        ASSERT_TRUE(pollUntil(5000, [&] {
            zoomed = app.grab();
            return !locatorIn(zoomed).isEmpty();
        })) << "no zoom window";
        zoomed = settledShot(app);
        quirn::test::saveArtifact(zoomed, "e2e_canvas_tools_zoom_open");
        locator = locatorIn(zoomed);
        ASSERT_GT(locator.width(), 40);
        ASSERT_GT(locator.height(), 10);

        // The window is docked along the bottom: its top edge is the lowest strong change above it.
        const QRect panel = changedBox(ribbon, zoomed, QRect(0, H / 2, W / 3, H / 2), 40);
        ASSERT_FALSE(panel.isEmpty());
        const int top = panel.top(), mid = (top + H) / 2;
        // A short zigzag in the left third of the strip (short of the middle, so it does not move on).
        ASSERT_TRUE(dragThrough(
            screen, app,
            {QPoint(80, mid), QPoint(110, mid + 25), QPoint(140, mid - 10), QPoint(170, mid + 20), QPoint(200, mid)}));
        QImage written;
        const QRect page(60, 60, W - 60, top - 60 - 4);
        ASSERT_TRUE(pollUntil(5000, [&] {
            written = app.grab();
            return inkPixels(written, page) > 20;
        })) << "no ink reached the page";
        written = settledShot(app);
        quirn::test::saveArtifact(written, "e2e_canvas_tools_zoom_written");
        // The ink on the page lies in the strip the locator frames: some inside its frame, none in the
        // rules around it (the band above the toolkit; a few dark pixels of the frame's corners aside).
        const QRect framed = locator.adjusted(-3, -3, 3, 3);
        const QRect band(60, 60, W - 60, locator.bottom() + 80 - 60);
        EXPECT_GT(inkPixels(written, locator.adjusted(3, 3, -3, -3)), 20);
        EXPECT_LE(inkPixels(written, band) - inkPixels(written, framed & band), 10)
            << "ink outside the locator " << locator.x() << "," << locator.y() << " " << locator.width() << "x"
            << locator.height();

        // A line along the strip to its far end: it lands on the page in the strip's rule, and the
        // strip moves on at once (the locator glides after it).
        const QImage beforeLine = settledShot(app);
        ASSERT_TRUE(
            dragThrough(screen, app, {QPoint(230, mid + 12), QPoint(W / 2, mid + 14), QPoint(W * 9 / 10, mid + 12)}));
        QImage lined;
        ASSERT_TRUE(pollUntil(5000, [&] {
            lined = app.grab();
            return locatorIn(lined).left() > locator.left() + 20;
        })) << "the strip did not move on after a line to the panel's end";
        lined = settledShot(app);
        quirn::test::saveArtifact(lined, "e2e_canvas_tools_zoom_line");
        const QRect lineInk =
            changedBox(beforeLine, lined, locator.adjusted(0, -2, W, 2) & QRect(60, 60, W - 60, top - 64), 60);
        EXPECT_FALSE(lineInk.isEmpty()) << "no line on the page";
        EXPECT_GE(lineInk.top(), locator.top() - 2) << "the line lies in the strip's rules";
        EXPECT_LE(lineInk.bottom(), locator.bottom() + 2);
        EXPECT_GT(lineInk.width(), locator.width() * 2 / 3) << "along the strip";
        const QRect movedTo = locatorIn(lined);
        EXPECT_EQ(movedTo.top(), locator.top()) << "on the same rule";
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    QuirnProcess again(screen, dirs.home(), dirs.data());
    QImage shot;
    ASSERT_TRUE(startShell(again, shot)) << again.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, again, shot)) << again.console().toStdString();
    quirn::test::saveArtifact(shot, "e2e_canvas_tools_zoom_restarted");
    EXPECT_GT(inkPixels(shot, locator.adjusted(3, 3, -3, -3)), 20) << "the zoom window's ink is gone after a restart";
    EXPECT_EQ(again.close(), 0);
}

} // namespace
