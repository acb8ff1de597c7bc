// A page script in the real quirn_app: a script placed on the Scratchpad's first page (written into
// the notebook file as the store keeps it, with no bytecode yet) shows the rails' "Try" tab; opening
// it compiles the script with the wrenc beside the app, stores the bytecode with the script, and
// lays the working experiment over the page. After a restart, with no compiler to be found, it opens
// again from the stored bytecode.
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using namespace quirn::e2e;

// The stored script's bytecode length and version (-1 each when it cannot be read).
std::pair<int, int> storedBytecode(const QString& path) {
    sqlite3* db = nullptr;
    std::pair<int, int> out{-1, -1};
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT length(bytecode), bytecode_version FROM script", -1, &s, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            out = {sqlite3_column_int(s, 0), sqlite3_column_int(s, 1)};
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

bool placeScript(const QString& path, const QString& title, const QByteArray& source) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
    sqlite3_stmt* s = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO script(uid, page_id, name, title, source, origin, version, left, top, "
                                  "width, height, extra_text, bytecode, bytecode_version, updated_at, updated_by) "
                                  "VALUES('e2e-script', (SELECT id FROM page WHERE position = 0), 'pendulum', ?, ?, "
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

// Opens "Try" and its first row; true once the veil darkens the page's corner.
bool openFirstExperiment(const VirtualDisplay& screen, QuirnProcess& app) {
    if (!click(screen, app, QPoint(32, 194))) return false;  // "Try", under "Pages" and "Links"
    if (!click(screen, app, QPoint(116, 111))) return false; // its first row
    return pollUntil(10000, [&] { return qGray(app.grab().pixel(app.size().width() - 30, 200)) < 80; });
}

TEST(ExperimentsEndToEnd, APlacedScriptOpensFromTryCompiledThenFromItsStoredBytecode) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    quirn::test::TempDir temp;
    const QString home = temp.file("home"), data = temp.file("data");
    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        EXPECT_EQ(app.close(), 0);
    }
    const QStringList files = QDir(data + "/notebooks").entryList({"*.quirn"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString notebook = data + "/notebooks/" + files.first();
    // One file, as a page script is: the gallery's pendulum with the drawing kit it imports put in front.
    const QString assets = qEnvironmentVariable("QUIRN_SOURCE_DIR") + "/assets/experiments/";
    QFile kit(assets + "kit.wren"), pendulum(assets + "pendulum.wren");
    ASSERT_TRUE(kit.open(QIODevice::ReadOnly) && pendulum.open(QIODevice::ReadOnly));
    const QByteArray source = kit.readAll() + "\n" + pendulum.readAll().replace("import \"kit\" for Kit, Drawing", "");
    ASSERT_TRUE(placeScript(notebook, QStringLiteral("Pendulum"), source));

    QImage compiled;
    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        ASSERT_TRUE(openFirstExperiment(screen, app)) << app.console().toStdString();
        compiled = settledShot(app);
        quirn::test::saveArtifact(compiled, QStringLiteral("e2e/experiment_from_try"));
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
        EXPECT_FALSE(app.console().contains("will not run")) << app.console().toStdString();
    }
    const auto [length, version] = storedBytecode(notebook);
    EXPECT_GT(length, 1000) << "the compiled bytecode is kept with the script";
    EXPECT_EQ(version, 1);

    // No compiler now: only the stored bytecode can open it.
    qputenv("QUIRN_LOOMC", QByteArray(temp.file("no-such-compiler").toUtf8()));
    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        ASSERT_TRUE(openFirstExperiment(screen, app)) << app.console().toStdString();
        const QImage again = settledShot(app);
        quirn::test::saveArtifact(again, QStringLiteral("e2e/experiment_from_stored_bytecode"));
        // The card holds the same experiment as before, not the note that it cannot be opened.
        const QRect card(app.size().width() / 2 - 200, 140, 400, 80);
        EXPECT_LT(changedShare(compiled, again, card), 0.05);
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
        EXPECT_FALSE(app.console().contains("will not run")) << app.console().toStdString();
    }
    qunsetenv("QUIRN_LOOMC");
}

} // namespace
