// The machines gallery in the real quirn_app: the three cards, a carriage slider dragged with the
// mouse, and a drag that orbits the camera; and a page script's machine opened from "Try".
#include "e2e_support.h"

#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <sqlite3.h>

#include <algorithm>

using namespace quirn::e2e;

namespace {

// The machine canvases' dark backdrop (whatever the palette): their rectangles, top to bottom.
bool isBackdrop(QRgb p) {
    return qRed(p) < 0x30 && qGreen(p) < 0x3C && qBlue(p) > 0x2E && qBlue(p) < 0x56 && qBlue(p) > qRed(p) + 8;
}

// Cards are centred, so a column near a canvas's left edge crosses its backdrop from top to bottom
// without meeting the parts drawn in its middle.
std::vector<QRect> canvases(const QImage& shot) {
    std::vector<QRect> out;
    const int centre = shot.width() / 2, x = centre - 240;
    int y = 0;
    while (y < shot.height()) {
        if (!isBackdrop(shot.pixel(x, y))) {
            ++y;
            continue;
        }
        int bottom = y;
        while (bottom + 1 < shot.height() && isBackdrop(shot.pixel(x, bottom + 1))) ++bottom;
        int left = x;
        while (left > 0 && isBackdrop(shot.pixel(left - 1, (y + bottom) / 2))) --left;
        if (bottom - y > 100) out.push_back(QRect(QPoint(left, y), QPoint(2 * centre - left, bottom)));
        y = bottom + 1;
    }
    return out;
}

// The same drawing at another scroll position: under 2 % of its pixels differ.
bool sameDrawing(const QImage& a, const QImage& b) {
    if (std::abs(a.width() - b.width()) > 2 || std::abs(a.height() - b.height()) > 2) return false;
    const QRect common(0, 0, std::min(a.width(), b.width()), std::min(a.height(), b.height()));
    return changedShare(a.copy(common), b.copy(common), common, 24) < 0.02;
}

// Drags a slider's handle, as a person would, from `from` to `to` (window coordinates).
bool dragHandle(const VirtualDisplay& screen, QuirnProcess& app, QPoint from, QPoint to) {
    const QString w = QString::number(*app.window());
    if (!xdotool(screen,
                 {"mousemove", "--window", w, QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}))
        return false;
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = from + (to - from) * i / 10;
        if (!xdotool(screen, {"mousemove", "--window", w, QString::number(p.x()), QString::number(p.y())}))
            return false;
    }
    return xdotool(screen, {"mouseup", "1"});
}

// A script on the first page of the notebook, as the store keeps it, with no bytecode yet.
bool placeScript(const QString& path, const QString& title, const QByteArray& source) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
    sqlite3_stmt* s = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO script(uid, page_id, name, title, source, origin, version, left, top, "
                                  "width, height, extra_text, bytecode, bytecode_version, updated_at, updated_by) "
                                  "VALUES('e2e-machine', (SELECT id FROM page WHERE position = 0), 'crank', ?, ?, "
                                  "0, 1, 120, 140, 320, 220, '', x'', 0, 1, 'e2e')",
                                  -1, &s, nullptr) == SQLITE_OK;
    const QByteArray t = title.toUtf8();
    ok = ok && sqlite3_bind_text(s, 1, t.constData(), t.size(), SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_bind_text(s, 2, source.constData(), source.size(), SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    ok = ok && sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

TEST(MachinesEndToEnd, APageScriptsMachineOpensFromTryAndItsSliderRebuildsIt) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        EXPECT_EQ(app.close(), 0);
    }
    const QStringList files = QDir(dirs.data() + "/notebooks").entryList({"*.quirn"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile source(qEnvironmentVariable("QUIRN_SOURCE_DIR") + "/tests/machines/wren/crank.wren");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(placeScript(dirs.data() + "/notebooks/" + files.first(), QStringLiteral("Crank"), source.readAll()));

    QuirnProcess app(screen, dirs.home(), dirs.data());
    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
    ASSERT_TRUE(click(screen, app, QPoint(32, 194)));  // "Try", under "Pages" and "Links"
    ASSERT_TRUE(click(screen, app, QPoint(116, 111))); // its first row
    std::vector<QRect> found;
    ASSERT_TRUE(pollUntil(20000, [&] { return !(found = canvases(app.grab())).empty(); }))
        << app.console().toStdString();
    QThread::msleep(500);
    const QImage opened = settledShot(app);
    quirn::test::saveArtifact(opened, QStringLiteral("e2e_machines_pane_crank"));
    found = canvases(opened);
    ASSERT_FALSE(found.empty());
    const QRect canvas = found.front();
    // The script's "Arm length" slider is the first row under the status line; its handle stands
    // at 40 of 10 .. 80. Dragging it to the end asks the script for a longer arm.
    const QImage before = settledShot(app);
    const int y = canvas.bottom() + 72;
    ASSERT_TRUE(dragHandle(screen, app, QPoint(canvas.left() + 6 + (canvas.width() - 12) * 3 / 7, y),
                           QPoint(canvas.right() + 20, y)));
    QThread::msleep(500);
    const QImage longer = settledShot(app);
    quirn::test::saveArtifact(longer, QStringLiteral("e2e_machines_pane_crank_longer"));
    EXPECT_GT(changedShare(before, longer, canvas, 24), 0.005) << "the rebuilt arm is longer";
    EXPECT_EQ(app.close(), 0);
}

TEST(MachinesEndToEnd, TheGalleryShowsItsMachinesAndTheyMoveAndOrbit) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    qputenv("QUIRN_OPEN_WINDOW", "machines");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"machines\""), 15000)) << app.console().toStdString();
    QThread::msleep(600);
    shot = settledShot(app);
    quirn::test::saveArtifact(shot, QStringLiteral("e2e_machines_gallery"));
    const std::vector<QRect> found = canvases(shot);
    ASSERT_GE(found.size(), 1u) << "the first machine's canvas is on screen";
    const QRect dial = found.front();
    EXPECT_GE(dial.width(), 500);
    EXPECT_NEAR(dial.height(), 380, 4);
    // Parts are drawn on it: lighter faces over the backdrop.
    int lit = 0;
    for (int y = dial.top(); y <= dial.bottom(); y += 2)
        for (int x = dial.left(); x <= dial.right(); x += 2) lit += qGray(shot.pixel(x, y)) > 90;
    EXPECT_GT(lit, 300);

    // The carriage's slider is the first row under the status line, its handle in the middle
    // (0 of -40 .. 40): dragged to the end, the carriage slides to the end of its rails.
    const QImage clicked = settledShot(app);
    const int sliderY = dial.bottom() + 72;
    ASSERT_TRUE(dragHandle(screen, app, QPoint(dial.center().x(), sliderY), QPoint(dial.right() + 20, sliderY)));
    QThread::msleep(400);
    const QImage moved = settledShot(app);
    quirn::test::saveArtifact(moved, QStringLiteral("e2e_machines_carriage_moved"));
    EXPECT_GT(changedShare(clicked, moved, dial, 24), 0.01) << "the carriage and its blocks slide along the rails";

    // A drag across the canvas orbits the camera: the whole drawing turns.
    const QPoint from = dial.center();
    ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", QString::number(*app.window()), QString::number(from.x()),
                                 QString::number(from.y()), "mousedown", "1"}));
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", QString::number(*app.window()),
                                     QString::number(from.x() + 15 * i), QString::number(from.y() + 4 * i)}));
    ASSERT_TRUE(xdotool(screen, {"mouseup", "1"}));
    QThread::msleep(400);
    const QImage orbited = settledShot(app);
    quirn::test::saveArtifact(orbited, QStringLiteral("e2e_machines_orbited"));
    EXPECT_GT(changedShare(moved, orbited, dial, 24), 0.05) << "the drag should orbit the drawing";

    // The wheel over the margin beside the cards scrolls the gallery to the other two machines:
    // three different drawings in all, each seen whole.
    std::vector<QImage> seen{orbited.copy(dial)};
    const QString window = QString::number(*app.window());
    ASSERT_TRUE(xdotool(screen, {"mousemove", "--window", window, "30", QString::number(orbited.height() / 2)}));
    for (int step = 0; step < 16 && seen.size() < 3; ++step) {
        ASSERT_TRUE(xdotool(screen, {"click", "--repeat", "3", "--delay", "30", "5"}));
        QThread::msleep(250);
        const QImage now = settledShot(app);
        for (const QRect& c : canvases(now)) {
            if (c.height() < 376) continue; // partly scrolled out of view
            const QImage drawing = now.copy(c);
            if (std::none_of(seen.begin(), seen.end(), [&](const QImage& s) { return sameDrawing(s, drawing); })) {
                seen.push_back(drawing);
                quirn::test::saveArtifact(now, QStringLiteral("e2e_machines_gallery_%1").arg(seen.size()));
            }
        }
    }
    EXPECT_EQ(seen.size(), 3u) << "the dial indicator, the turning dial and the well hoist";
    EXPECT_EQ(app.close(), 0);
}
