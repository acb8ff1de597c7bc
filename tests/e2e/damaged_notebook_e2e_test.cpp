// A damaged notebook in the real quirn_app: with the notebook last opened damaged on disk, the next
// start opens another notebook instead of the error page, tells the student, and the ink written
// then is in that notebook after a restart. Quitting leaves each notebook file whole (no "-wal").
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using namespace quirn::e2e;

bool sql(const QString& path, const char* statements) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

TEST(DamagedNotebookEndToEnd, AnotherNotebookOpensAndKeepsTheInkWrittenThen) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    quirn::test::TempDir temp;
    const QString home = temp.file("home"), data = temp.file("data");
    const QRect firstInk(380, 280, 540, 70), laterInk(380, 480, 540, 70);

    // A first run writes in the new Scratchpad and quits.
    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        ASSERT_TRUE(dragMouse(screen, app, QPoint(400, 300), QPoint(900, 330)));
        ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), firstInk) > 400; }));
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    const QStringList files = QDir(data + "/notebooks").entryList({"*.quirn"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString scratchpad = data + "/notebooks/" + files.first();
    EXPECT_FALSE(QFileInfo::exists(scratchpad + "-wal")) << "quitting left the write-ahead log";

    // A second notebook, "Physics", opened longer ago; then the Scratchpad is damaged on disk.
    const QString physics = data + "/notebooks/physics-0001.quirn";
    ASSERT_TRUE(QFile::copy(scratchpad, physics));
    ASSERT_TRUE(sql(physics, "UPDATE notebook SET id='physics-notebook', name='Physics', last_opened=1;"
                             "PRAGMA wal_checkpoint(TRUNCATE);"));
    {
        QFile f(scratchpad);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 4096);
        f.write(QByteArray(4096, '\x5a'));
    }
    QFile damagedFile(scratchpad);
    ASSERT_TRUE(damagedFile.open(QIODevice::ReadOnly));
    const QByteArray damaged = damagedFile.readAll();
    damagedFile.close();

    // The next start opens Physics and says why the Scratchpad did not open.
    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        EXPECT_FALSE(app.console().contains("library open failed")) << app.console().toStdString();
        EXPECT_TRUE(app.consoleContains("could not open a notebook", 5000)) << app.console().toStdString();
        // The notice lies across the bottom of the window.
        QImage noticed;
        EXPECT_TRUE(pollUntil(5000, [&] {
            noticed = app.grab();
            return qGray(noticed.pixel(noticed.width() / 2, noticed.height() - 12)) < 100;
        })) << "no notice at the bottom of the window";
        quirn::test::saveArtifact(noticed, "e2e_damaged_notebook_notice");
        EXPECT_GT(inkPixels(noticed, firstInk), 400) << "Physics (a copy of the first ink) is on screen";
        ASSERT_TRUE(dragMouse(screen, app, QPoint(400, 500), QPoint(900, 530)));
        ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), laterInk) > 400; }));
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(physics + "-wal"));
    QFile after(scratchpad);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), damaged) << "the damaged notebook was written to";

    // After a restart the ink written then is in the notebook on screen, and the desk's notebooks
    // list marks the damaged Scratchpad (a red line under its name).
    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        quirn::test::saveArtifact(shot, "e2e_damaged_notebook_desk_marked");
        int red = 0;
        for (int y = 100; y < 320; ++y)
            for (int x = shot.width() / 2; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 170 && c.green() < 110 && c.blue() < 110) ++red;
            }
        EXPECT_GT(red, 60) << "the desk lists the damaged notebook without a mark";
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        ASSERT_TRUE(pollUntil(8000, [&] { return inkPixels(app.grab(), laterInk) > 400; }))
            << "the ink written in Physics did not come back\n"
            << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), "e2e_damaged_notebook_restarted");
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
}

} // namespace
