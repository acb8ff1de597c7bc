// Notebook sync is built and kept switched off: in the real quirn_app, with the fake learning
// service (whose address the sync client shares) run as its own program, a signed-in student
// writes, renames the notebook, signs out and signs in again in the preferences window (the
// "browser" of the Google sign-in is the test browser, which follows the fake's redirects), and
// not one request goes to "/api/v1/sync", and the desk's header shows no sync chip.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using namespace quirn::e2e;

constexpr int kPanelWidth = 640; // the preferences window's panel

bool isAccent(QRgb p) {
    return qAbs(qRed(p) - 0xF2) < 14 && qAbs(qGreen(p) - 0xA9) < 16 && qAbs(qBlue(p) - 0x3B) < 22;
}

int accentPixels(const QImage& shot, QRect area) {
    area &= shot.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += isAccent(shot.pixel(x, y));
    return n;
}

// The rows of `area` holding some pixel that differs strongly between the shots, as runs taller
// than a rule or a border, top to bottom.
QList<QPair<int, int>> textRuns(const QImage& before, const QImage& after, QRect area) {
    QList<QPair<int, int>> runs;
    area &= before.rect() & after.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool changed = false;
        for (int x = area.left(); x <= area.right() && !changed; ++x)
            changed = differs(before.pixel(x, y), after.pixel(x, y), 60);
        if (!changed) continue;
        if (!runs.isEmpty() && runs.last().second == y - 1)
            runs.last().second = y;
        else
            runs.append({y, y});
    }
    runs.removeIf([](const QPair<int, int>& r) { return r.second - r.first < 4; });
    return runs;
}

// The first run of rows from the top of `strip` with dark (text) pixels: its box.
QRect firstTextRow(const QImage& shot, QRect strip) {
    strip &= shot.rect();
    int top = -1;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        int dark = 0;
        for (int x = strip.left(); x <= strip.right(); ++x) dark += qGray(shot.pixel(x, y)) < 140;
        if (dark >= 2 && top < 0) top = y;
        if (dark < 2 && top >= 0) return QRect(strip.left(), top, strip.width(), y - top);
    }
    return {};
}

// The switcher under the notebook's name, and its action lines from the bottom up ("All notebooks"
// last, "Rename" five lines above it).
struct Switcher {
    QList<QPair<int, int>> lines;
    int left = 0;
    QPoint line(int fromBottom) const {
        const auto& r = lines.at(lines.size() - 1 - fromBottom);
        return QPoint(left + 80, (r.first + r.second) / 2);
    }
};

bool openSwitcher(const VirtualDisplay& screen, QuirnProcess& app, const QImage& canvas, Switcher& out) {
    if (!click(screen, app, QPoint(70, 28))) return false;
    if (!pollUntil(5000, [&] { return changedShare(canvas, app.grab(), QRect(0, 60, 440, 160)) > 0.05; })) return false;
    const QImage shot = settledShot(app);
    quirn::test::saveArtifact(shot, "e2e_sync_switcher");
    // The panel hangs from the title strip; a notice that comes and goes along the foot of the
    // page (how sums come to be read, after the first stroke) is not part of it.
    const QRect panel = changedBox(canvas, shot, QRect(0, 40, canvas.width(), canvas.height() - 160), 60);
    if (panel.isEmpty()) return false;
    out.left = panel.left();
    // Where the lines' words begin, left of the page's margin line (which the panel hides on every row).
    out.lines = textRuns(canvas, shot, QRect(panel.left() + 55, 40, 40, panel.bottom()));
    if (out.lines.size() < 7)
        ADD_FAILURE() << "the switcher's panel " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                      << panel.height() << " shows " << out.lines.size() << " lines";
    return out.lines.size() >= 7;
}

bool waitForTop(QuirnProcess& app, const QString& kind, int timeoutMs = 10000) {
    const QString line = QStringLiteral("\"top\":\"%1\"").arg(kind);
    const qsizetype before = app.console().count(line);
    return pollUntil(timeoutMs, [&] {
        app.process().waitForReadyRead(20);
        return app.console().count(line) > before;
    });
}

QString notebookNameIn(const QString& data) {
    const QStringList files = QDir(data + "/notebooks").entryList({"*.quirn"}, QDir::Files);
    if (files.size() != 1) return QString();
    sqlite3* db = nullptr;
    QString name;
    if (sqlite3_open_v2((data + "/notebooks/" + files[0]).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM notebook", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return name;
}

TEST(SyncEndToEnd, WritingRenamingAndSigningOutAndInSendNothingToSyncAndShowNoChip) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    signInAsStudent(dirs.data());
    FakeCadraProgram cadra(dirs.data());
    ASSERT_FALSE(cadra.endpoint.isEmpty()) << "the fake learning service did not start";
    // The system's browser for the sign-in: follows the sign-in address back to the application,
    // as a browser does once the student has picked their account.
    SignInBrowser browser(dirs.home());
    qputenv("QUIRN_CADRA_API", cadra.endpoint.toUtf8());
    qputenv("QUIRN_WEB_API", cadra.webApi.toUtf8());
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_CADRA_API");
    qunsetenv("QUIRN_WEB_API");

    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"desk\""), 10000)) << app.console().toStdString();
    QThread::msleep(1500); // the desk's loads land
    const QImage deskBefore = settledShot(app);
    quirn::test::saveArtifact(deskBefore, "e2e_sync_desk_signed_in");
    const int W = deskBefore.width(), H = deskBefore.height();

    // Writing: a stroke on the page.
    QImage canvas;
    ASSERT_TRUE(closeDesk(screen, app, canvas)) << app.console().toStdString();
    ASSERT_TRUE(dragMouse(screen, app, QPoint(500, 320), QPoint(900, 360)));
    ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), QRect(480, 290, 440, 100)) > 80; }))
        << "the stroke did not appear";
    canvas = settledShot(app);

    // Renaming, from the switcher under the notebook's name.
    Switcher switcher;
    ASSERT_TRUE(openSwitcher(screen, app, canvas, switcher)) << "the switcher did not open";
    ASSERT_TRUE(click(screen, app, switcher.line(5)));
    ASSERT_TRUE(pollUntil(5000, [&] {
        return changedShare(canvas, app.grab(), QRect(W / 3, H / 3, W / 3, H / 3)) > 0.1;
    })) << "the rename dialog did not open";
    quirn::test::saveArtifact(settledShot(app), "e2e_sync_rename_dialog");
    ASSERT_TRUE(keys(screen, app, QStringLiteral("ctrl+a"))); // the name field has the focus
    ASSERT_TRUE(xdotool(screen, {"type", "--delay", "30", "Chemistry"}));
    ASSERT_TRUE(keys(screen, app, QStringLiteral("Return")));
    // The dialog gone, the title strip shows another name.
    ASSERT_TRUE(pollUntil(5000, [&] {
        const QImage now = app.grab();
        return changedShare(canvas, now, QRect(W / 3, H / 3, W / 3, H / 3)) < 0.01 &&
               changedShare(canvas, now, QRect(0, 0, 400, 56)) > 0.01;
    })) << "the title strip kept the old name";
    // A notice along the foot of the page (such as how sums come to be read) covers the toolkit's
    // lower edge while it shows; the toolkit is found from what changed on screen, so the shots
    // before and after it opens are taken with no notice showing.
    const auto noticeGone = [&] { pollUntil(15000, [&] { return qGray(app.grab().pixel(20, H - 20)) > 120; }); };
    noticeGone();
    canvas = settledShot(app);
    quirn::test::saveArtifact(canvas, "e2e_sync_written_and_renamed");

    // Signing out, and in again, in the preferences window's account card (its first card).
    const QImage collapsed = canvas; // the toolkit as a pill, before it opened
    ASSERT_TRUE(openPreferencesFromTheToolkit(screen, app, canvas)) << app.console().toStdString();
    const int right = (W + kPanelWidth) / 2;
    const QRect accountButton(right - 170, 40, 140, 200);
    QImage signedIn;
    pollUntil(5000, [&] { return !firstTextRow(signedIn = settledShot(app), accountButton).isEmpty(); });
    const QRect signOut = firstTextRow(signedIn, accountButton);
    ASSERT_FALSE(signOut.isEmpty()) << "no account button";
    EXPECT_LT(accentPixels(signedIn, accountButton), 50) << "a signed-in student sees an accent button";
    ASSERT_TRUE(click(screen, app, signOut.center()));
    QImage signedOut;
    ASSERT_TRUE(pollUntil(5000, [&] { return accentPixels(signedOut = app.grab(), accountButton) > 400; }))
        << "the account card does not offer \"Sign in\"";
    signedOut = settledShot(app);
    quirn::test::saveArtifact(signedOut, "e2e_sync_signed_out");
    const QRect signIn = changedBox(signedIn, signedOut, accountButton, 40);
    ASSERT_TRUE(click(screen, app, signIn.center()));
    ASSERT_TRUE(browser.followed(20000)) << browser.log().toStdString() << app.console().toStdString();
    ASSERT_TRUE(pollUntil(20000, [&] { return accentPixels(app.grab(), accountButton) < 50; }))
        << "the sign-in did not finish\n"
        << app.console().toStdString();
    quirn::test::saveArtifact(settledShot(app), "e2e_sync_signed_in_again");

    // Back on the desk: its header as it was, with no sync chip among its controls.
    ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
    ASSERT_TRUE(waitForTop(app, "none")) << app.console().toStdString();
    noticeGone();
    canvas = settledShot(app);
    // The toolkit's "Desk", the action row's fourth button (forty-wide round buttons, eight apart,
    // the first 14 in from the ribbon's edge, as the preferences' gear beside it). The ribbon the
    // preferences were opened from is still open: it is what changed from the pill.
    QRect kit = changedBox(collapsed, canvas, QRect(W / 2, 100, W / 2, H - 100), 40);
    if (kit.height() <= 120) {
        const std::optional<QRect> opened = expandToolkit(screen, app, canvas);
        ASSERT_TRUE(opened) << "no toolkit";
        kit = *opened;
    }
    quirn::test::saveArtifact(app.grab(), "e2e_sync_toolkit_for_desk");
    ASSERT_TRUE(click(screen, app, QPoint(kit.left() + 14 + 20 + 3 * 48, kit.bottom() - 27)));
    ASSERT_TRUE(waitForTop(app, "desk")) << app.console().toStdString();
    QThread::msleep(6500); // past the 5 s after the last change at which an upload would start
    const QImage deskAfter = settledShot(app);
    quirn::test::saveArtifact(deskAfter, "e2e_sync_desk_after");
    // The header's controls, right of the greeting (whose name is now the new account's): a chip
    // would stand before the bell and push the App/Chat switch along.
    EXPECT_LT(changedShare(deskBefore, deskAfter, QRect(W / 2, 0, W / 2, 90)), 0.002) << "the desk's header changed";

    EXPECT_EQ(app.close(), 0);
    EXPECT_EQ(notebookNameIn(dirs.data()), QStringLiteral("Chemistry"));
    EXPECT_TRUE(cadra.received(QStringLiteral("GET /"), 5000)) << "the desk never reached the service";
    cadra.received(QStringLiteral("(the rest of what it echoes)"), 1500); // reads on for a while
    const QString requests = cadra.requests();
    EXPECT_FALSE(requests.contains(QStringLiteral(" /sync"))) << requests.toStdString();
}

} // namespace
