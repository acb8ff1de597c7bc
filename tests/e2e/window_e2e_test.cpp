// Starts a virtual X server and the real quirn_app in it, finds the window by its title, checks
// its fitted size, closes it as a window manager would and expects exit code 0.
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

// Drives the process by hand instead of through runQuirnOnce, because it needs the live window to
// measure and close and the QProcess to read the exit status from. Checks that later steps depend
// on are ASSERTs; size, marker and page are EXPECTs, so a miss there still lets the closing be
// tested.
TEST(EndToEnd, WindowOpensFittedTitledQuirnAndClosesWithExitZero) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";

    quirn::test::TempDir temp;
    QDir(temp.path()).mkpath("home");
    QDir(temp.path()).mkpath("runtime");
    // Owner-only access is what the XDG convention demands of a runtime directory, and Qt checks
    // it.
    QFile::setPermissions(temp.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromUtf8(screen.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", temp.file("home"));
    env.insert("XDG_RUNTIME_DIR", temp.file("runtime"));
    env.insert("QUIRN_DATA_DIR", temp.file("data"));
    // Either variable, if set in the tester's own session, would take precedence over HOME and
    // lead the app out of the temporary folder to real settings.
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QUIRN_HOST_EXE, {"--e2e"});
    ASSERT_TRUE(app.waitForStarted(10000));

    Display* display = XOpenDisplay(screen.name().constData());
    ASSERT_NE(display, nullptr);
    std::optional<Window> window;
    // An app that has already ended also stops the wait, so an early exit fails at the assertion
    // below with its exit code instead of using up the 30 s.
    pollUntil(30000, [&] {
        window = findViewableWindow(display, "Quirn");
        return window.has_value() || app.state() == QProcess::NotRunning;
    });
    ASSERT_TRUE(window.has_value()) << "no window titled Quirn appeared (exit code " << app.exitCode() << ")";

    // The size settles once the application has applied it; wait for it rather than race it.
    XWindowAttributes attributes{};
    // The result is not checked here: on a timeout the last attributes read stay in place, and the
    // two expectations below report the actual width and height.
    pollUntil(10000, [&] {
        XGetWindowAttributes(display, *window, &attributes);
        return attributes.width == 1536 && attributes.height == 885;
    });
    EXPECT_EQ(attributes.width, 1536);
    EXPECT_EQ(attributes.height, 885);
    EXPECT_TRUE(QFileInfo::exists(temp.file("data/.quirn_initialized")));

    QImage shot;
    // Each try overwrites shot, so after a timeout the artifact saved below still holds the last
    // picture grabbed.
    EXPECT_TRUE(pollUntil(10000, [&] {
        shot = grabWindow(display, *window, attributes.width, attributes.height);
        return showsPage(shot);
    })) << "the window never showed its page";
    quirn::test::saveArtifact(shot, "e2e_quirn_window");

    askToClose(display, *window);
    // The outcome is kept rather than asserted at once, since a failed ASSERT returns from the
    // test: the display connection is closed and a hanging app killed first.
    const bool ended = app.waitForFinished(20000);
    XCloseDisplay(display);
    if (!ended) app.kill();
    ASSERT_TRUE(ended) << "quirn_app did not end after its window was closed";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

// Both runs share one home and one data folder, so whatever the second finds was left by the
// first.
TEST(EndToEnd, AFirstStartMakesTheMarkerAndAScratchpadAndASecondKeepsThePreferences) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    quirn::test::TempDir temp;
    QDir(temp.path()).mkpath("home/runtime");
    QFile::setPermissions(temp.file("home/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QuirnRun first =
        runQuirnOnce(screen, temp.file("home"), temp.file("data"), "e2e_startup_first", "[Boot] first screen");
    ASSERT_TRUE(first.windowShown) << first.console.toStdString();
    EXPECT_TRUE(first.console.contains("[Boot] app start")) << first.console.toStdString();
    EXPECT_TRUE(first.console.contains("[Boot] fresh install"));
    EXPECT_TRUE(QFileInfo::exists(temp.file("data/.quirn_initialized")));
    // Kept for the end of the test, where the same listing must come back: a second scratchpad or
    // a renamed one would fail there.
    const QStringList notebooks = QDir(temp.file("data/notebooks")).entryList({"*.quirn"}, QDir::Files);
    EXPECT_EQ(notebooks.size(), 1) << notebooks.join(", ").toStdString();

    const QString prefsFile = preferencesUnder(temp.file("home"));
    ASSERT_FALSE(prefsFile.isEmpty());
    QFile f(prefsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray firstPrefs = f.readAll();
    // Closed so that the same QFile can be opened again after the second run; it then reads from
    // the start whatever file is at that path.
    f.close();
    EXPECT_TRUE(firstPrefs.contains("quirn_test.device_id"));

    const QuirnRun second =
        runQuirnOnce(screen, temp.file("home"), temp.file("data"), "e2e_startup_second", "[Boot] first screen");
    ASSERT_TRUE(second.windowShown);
    EXPECT_TRUE(second.console.contains("[Boot] app start"));
    EXPECT_FALSE(second.console.contains("[Boot] fresh install"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, so a new device id would fail, and so would a mere rewrite in
    // another order.
    EXPECT_EQ(f.readAll(), firstPrefs);
    EXPECT_EQ(QDir(temp.file("data/notebooks")).entryList({"*.quirn"}, QDir::Files), notebooks);
}

// A failed library must stop start-up before the app start line and before a device id is stored,
// while the window still comes up to show the error.
TEST(EndToEnd, ALibraryThatCannotOpenShowsTheErrorPageWithoutAppStartOrDeviceId) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    quirn::test::TempDir temp;
    QDir(temp.path()).mkpath("home/runtime");
    QFile::setPermissions(temp.file("home/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "notebooks" is a file, so the library's folder cannot be made.
    QDir(temp.path()).mkpath("data");
    // A plain file at that path blocks the folder whatever the user's rights, so this also works
    // for root, where a read-only folder would not.
    QFile blocker(temp.file("data/notebooks"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("in the way");
    blocker.close();

    const QuirnRun run = runQuirnOnce(screen, temp.file("home"), temp.file("data"), "e2e_startup_library_unavailable",
                                      "library open failed");
    ASSERT_TRUE(run.windowShown) << run.console.toStdString();
    EXPECT_TRUE(run.console.contains("[Boot] library open failed")) << run.console.toStdString();
    EXPECT_FALSE(run.console.contains("app start"));
    const QString prefsFile = preferencesUnder(temp.file("home"));
    // No preferences file at all is fine too, as it cannot hold an id; only an existing one is
    // searched.
    if (!prefsFile.isEmpty()) {
        QFile f(prefsFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("device_id"));
    }
    // The page is the light error page: mostly paper, with text on it.
    ASSERT_FALSE(run.shot.isNull());
    EXPECT_TRUE(showsPage(run.shot));
}

} // namespace
