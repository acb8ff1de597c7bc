// Starts a virtual X server and the real quirn_app in it, finds the window by its title, checks
// its fitted size, closes it as a window manager would and expects exit code 0.
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Waits for something outside this process (a server or a window appearing); polling, since
// there is nothing to be told by.
template <typename F> bool pollUntil(int timeoutMs, F&& done) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

class VirtualDisplay {
public:
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) return false;
        // -displayfd picks a free display number and writes it to standard output.
        server_.start(xvfb, {"-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-displayfd", "1"});
        if (!server_.waitForStarted(10000)) return false;
        QByteArray out;
        const bool gotNumber = pollUntil(15000, [&] {
            server_.waitForReadyRead(100);
            out += server_.readAllStandardOutput();
            return out.contains('\n');
        });
        if (!gotNumber) return false;
        name_ = ":" + out.trimmed();
        return true;
    }
    ~VirtualDisplay() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished(2000);
        }
    }
    const QByteArray& name() const { return name_; }

private:
    QProcess server_;
    QByteArray name_;
};

QString windowTitle(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    }
    if (data) XFree(data);
    return title;
}

std::optional<Window> findViewableWindow(Display* display, const QString& title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            windowTitle(display, children[i]) == title) {
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

// What the window shows now.
QImage grabWindow(Display* display, Window window, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    XImage* shot = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!shot) return {};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = QRgb(XGetPixel(shot, x, y)) | 0xFF000000u;
    }
    XDestroyImage(shot);
    return image;
}

// Whether the page has been painted: the title in the middle differs from the paper around it.
bool showsPage(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb paper = image.pixel(image.width() / 2, image.height() - 10);
    for (int y = image.height() / 2 - 40; y < image.height() / 2; ++y) {
        for (int x = image.width() / 2 - 60; x < image.width() / 2 + 60; ++x) {
            if (image.pixel(x, y) != paper) return true;
        }
    }
    return false;
}

void askToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

TEST(EndToEnd, WindowOpensFittedTitledQuirnAndClosesWithExitZero) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";

    quirn::test::TempDir temp;
    QDir(temp.path()).mkpath("home");
    QDir(temp.path()).mkpath("runtime");
    QFile::setPermissions(temp.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromUtf8(screen.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", temp.file("home"));
    env.insert("XDG_RUNTIME_DIR", temp.file("runtime"));
    env.insert("QUIRN_DATA_DIR", temp.file("data"));
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QUIRN_HOST_EXE, {"--e2e"});
    ASSERT_TRUE(app.waitForStarted(10000));

    Display* display = XOpenDisplay(screen.name().constData());
    ASSERT_NE(display, nullptr);
    std::optional<Window> window;
    pollUntil(30000, [&] {
        window = findViewableWindow(display, "Quirn");
        return window.has_value() || app.state() == QProcess::NotRunning;
    });
    ASSERT_TRUE(window.has_value()) << "no window titled Quirn appeared (exit code " << app.exitCode() << ")";

    // The size settles once the application has applied it; wait for it rather than race it.
    XWindowAttributes attributes{};
    pollUntil(10000, [&] {
        XGetWindowAttributes(display, *window, &attributes);
        return attributes.width == 1536 && attributes.height == 885;
    });
    EXPECT_EQ(attributes.width, 1536);
    EXPECT_EQ(attributes.height, 885);
    EXPECT_TRUE(QFileInfo::exists(temp.file("data/.quirn_initialized")));

    QImage shot;
    EXPECT_TRUE(pollUntil(10000, [&] {
        shot = grabWindow(display, *window, attributes.width, attributes.height);
        return showsPage(shot);
    })) << "the window never showed its page";
    quirn::test::saveArtifact(shot, "e2e_quirn_window");

    askToClose(display, *window);
    const bool ended = app.waitForFinished(20000);
    XCloseDisplay(display);
    if (!ended) app.kill();
    ASSERT_TRUE(ended) << "quirn_app did not end after its window was closed";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

// --- start-up against the built native core ---------------------------------------------------------

// One run of quirn_app with its console captured, against the data folder `data` and home `home`.
struct QuirnRun {
    QString console;
    bool windowShown = false;
    QImage shot;
};

QuirnRun runQuirnOnce(const VirtualDisplay& screen, const QString& home, const QString& data, const char* artifact,
                      const QString& waitFor) {
    QuirnRun run;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromUtf8(screen.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("QUIRN_DATA_DIR", data);
    env.insert("QUIRN_CORE_DIR", qEnvironmentVariable("QUIRN_BUILD_DIR"));
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QUIRN_HOST_EXE, {});
    if (!app.waitForStarted(10000)) return run;
    Display* display = XOpenDisplay(screen.name().constData());
    if (!display) return run;
    std::optional<Window> window;
    pollUntil(30000, [&] {
        app.waitForReadyRead(20);
        run.console += QString::fromUtf8(app.readAll());
        if (!window) window = findViewableWindow(display, "Quirn");
        return (window && run.console.contains(waitFor)) || app.state() == QProcess::NotRunning;
    });
    run.windowShown = window.has_value();
    if (window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, *window, &attributes);
        // Give the last page its first frame.
        pollUntil(3000, [&] {
            run.shot = grabWindow(display, *window, attributes.width, attributes.height);
            return !run.shot.isNull();
        });
        QThread::msleep(300);
        run.shot = grabWindow(display, *window, attributes.width, attributes.height);
        quirn::test::saveArtifact(run.shot, artifact);
        askToClose(display, *window);
    }
    if (!app.waitForFinished(20000)) app.kill();
    run.console += QString::fromUtf8(app.readAll());
    XCloseDisplay(display);
    return run;
}

// The preference file the run wrote under its home folder; empty when there is none.
QString preferencesUnder(const QString& home) {
    QDirIterator it(home, {"preferences.json"}, QDir::Files | QDir::Hidden | QDir::AllDirs,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isFile()) return path;
    }
    return QString();
}

TEST(EndToEnd, AFirstStartMakesTheMarkerAndAScratchpadAndASecondKeepsThePreferences) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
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
    const QStringList notebooks = QDir(temp.file("data/notebooks")).entryList({"*.quirn"}, QDir::Files);
    EXPECT_EQ(notebooks.size(), 1) << notebooks.join(", ").toStdString();

    const QString prefsFile = preferencesUnder(temp.file("home"));
    ASSERT_FALSE(prefsFile.isEmpty());
    QFile f(prefsFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray firstPrefs = f.readAll();
    f.close();
    EXPECT_TRUE(firstPrefs.contains("quirn_test.device_id"));

    const QuirnRun second =
        runQuirnOnce(screen, temp.file("home"), temp.file("data"), "e2e_startup_second", "[Boot] first screen");
    ASSERT_TRUE(second.windowShown);
    EXPECT_TRUE(second.console.contains("[Boot] app start"));
    EXPECT_FALSE(second.console.contains("[Boot] fresh install"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), firstPrefs);
    EXPECT_EQ(QDir(temp.file("data/notebooks")).entryList({"*.quirn"}, QDir::Files), notebooks);
}

TEST(EndToEnd, ALibraryThatCannotOpenShowsTheErrorPageWithoutAppStartOrDeviceId) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    quirn::test::TempDir temp;
    QDir(temp.path()).mkpath("home/runtime");
    QFile::setPermissions(temp.file("home/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "notebooks" is a file, so the library's folder cannot be made.
    QDir(temp.path()).mkpath("data");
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
