/*
 * Runs the built app and its helper programs as child processes on a private X server, works the
 * app with xdotool, and judges it by its console text and by pixels grabbed from its window. A
 * VirtualDisplay has to be started first, then a QuirnProcess, whose waitForWindow() (called by
 * startShell) finds the window that click, keys and dragMouse need. Console text is kept from the
 * start of the run, so a wait for text can be met by an old line; closeDesk counts occurrences to
 * tell a new one. SignInBrowser and ModelHostProgram change this process's environment, which
 * quirnEnvironment() copies when a QuirnProcess is built, so they have to exist before it.
 */
#include "e2e_support.h"
#include "bridge/api/auth_api.h"
#include "bridge/api/genink_api.h"
#include "bridge/core_library.h"
#include "bridge/native_core.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <X11/Xatom.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quirn::e2e {

bool xvfbInstalled() {
    return !QStandardPaths::findExecutable("Xvfb").isEmpty();
}

// Xlib's own handler ends the process on any error, so a window that went away between two calls
// (the app ended, or made its window anew) killed the whole check before it could say what the app
// printed. Errors are reported here instead, and the call that met one answers as for no window.
int reportXError(Display* display, XErrorEvent* error) {
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    // Printed to standard error, so the message stands beside the check's own output.
    std::fprintf(stderr, "[e2e] X error on request %d for resource 0x%lx: %s\n", int(error->request_code),
                 error->resourceid, text);
    // Xlib ignores this value; returning at all is what lets the process go on.
    return 0;
}

// A connection to the display, tried again for a while: a server that has just said its number,
// and is busy on a loaded machine, can still refuse the first connections.
Display* openDisplay(const QByteArray& name, int timeoutMs) {
    // The handler belongs to the whole process, not to one connection, so it can be set before the
    // first connection and setting it again changes nothing.
    XSetErrorHandler(reportXError);
    Display* display = nullptr;
    pollUntil(timeoutMs, [&] {
        display = XOpenDisplay(name.constData());
        // XOpenDisplay gives null when refused. The pause spaces the attempts out, and null is
        // also what the caller gets once the time is up.
        if (!display) QThread::msleep(50);
        return display != nullptr;
    });
    return display;
}

// Any step that fails gives false and may leave the server running; the destructor stops it.
bool VirtualDisplay::start() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) return false;
    // -displayfd picks a free display number and writes it to standard output.
    server_.start(xvfb, {"-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-displayfd", "1"});
    if (!server_.waitForStarted(10000)) return false;
    // The number can arrive in pieces, so only the newline says it is complete: "12" read too
    // early could be taken as display 1.
    QByteArray out;
    const bool gotNumber = pollUntil(15000, [&] {
        server_.waitForReadyRead(100);
        out += server_.readAllStandardOutput();
        return out.contains('\n');
    });
    if (!gotNumber) return false;
    // Output of "99" and a newline becomes the display name ":99".
    name_ = ":" + out.trimmed();
    // Ready only once a client can connect.
    Display* probe = openDisplay(name_, 15000);
    if (!probe) return false;
    // The probe only proves that the server answers; later users open connections of their own.
    XCloseDisplay(probe);
    return true;
}

// Asks the server to end, which lets it clean up after itself, and kills it only after five
// seconds. The last wait collects the killed process before the QProcess goes away.
VirtualDisplay::~VirtualDisplay() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(2000);
    }
}

// Reads the UTF-8 title that toolkits set for window managers. A window without that property, or
// gone by now, gives an empty title.
QString windowTitle(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. The data belongs
    // to the caller and is freed below, even when it holds no items.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    }
    if (data) XFree(data);
    return title;
}

// Looks only at the root's direct children. That is enough here because no window manager runs on
// this display to wrap the app's window in a frame of its own. The title has to match exactly.
std::optional<Window> findViewableWindow(Display* display, const QString& title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    // A window can vanish after the list was made; its attributes call then gives zero and the
    // loop goes on to the next one.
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
    // This gives null when the window is gone, is not viewable, or has become smaller than the
    // size asked for, and the caller then gets a null image.
    XImage* shot = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!shot) return {};
    // Xvfb's 24-bit screen hands out 32-bit pixels laid out as QImage's own: rows are copied whole
    // (the checks grab often, and a call per pixel costs a core's time); any other layout goes
    // pixel by pixel.
    const bool sameLayout = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst &&
                            shot->red_mask == 0xFF0000 && shot->green_mask == 0xFF00 && shot->blue_mask == 0xFF &&
                            Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (sameLayout) {
            // A row in the X image may be padded, so its start comes from bytes_per_line and not
            // from the width; the wide type keeps the product from overflowing.
            std::memcpy(line, shot->data + qsizetype(y) * shot->bytes_per_line, size_t(width) * 4);
            // X leaves the fourth byte undefined, while Format_RGB32 expects 0xFF there:
            // 0x00F2A93B becomes 0xFFF2A93B.
            for (int x = 0; x < width; ++x) line[x] |= 0xFF000000u;
        } else {
            for (int x = 0; x < width; ++x) line[x] = QRgb(XGetPixel(shot, x, y)) | 0xFF000000u;
        }
    }
    XDestroyImage(shot);
    return image;
}

// Whether the page has been painted: the title in the middle differs from the paper around it.
bool showsPage(const QImage& image) {
    if (image.isNull()) return false;
    // The paper colour is taken ten rows above the bottom edge, in the middle. In a 1536 x 885
    // window that is (768, 875), and the title is looked for in columns 708 to 827 of rows 402 to
    // 441.
    const QRgb paper = image.pixel(image.width() / 2, image.height() - 10);
    for (int y = image.height() / 2 - 40; y < image.height() / 2; ++y) {
        for (int x = image.width() / 2 - 60; x < image.width() / 2 + 60; ++x) {
            if (image.pixel(x, y) != paper) return true;
        }
    }
    return false;
}

// Sends the message a window manager sends when its close button is pressed, so the app goes
// through its own quitting steps. It is only a request: callers still have to wait for the process
// to end.
void askToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // No reply is awaited, so without the flush the message could stay in Xlib's buffer while the
    // caller waits for the app to quit.
    XFlush(display);
}

// One whole run: start, wait for the window and the text, take a picture, ask the app to close,
// collect its output. Unlike QuirnProcess it prepares no returning student, so with new folders
// the app meets a first start. If the app or the connection fails to start, the result comes back
// with windowShown unset.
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
    // These two would take precedence over HOME, and the app would then read and write the real
    // user's folders instead of the check's.
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QUIRN_HOST_EXE, {});
    if (!app.waitForStarted(10000)) return run;
    Display* display = openDisplay(screen.name(), 10000);
    if (!display) return run;
    std::optional<Window> window;
    // The app's exit ends the wait too, so a crash at the start does not cost thirty seconds. An
    // empty waitFor is contained in any text, which leaves the window as the only condition.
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
        // The first grab that works may still show a half-drawn page, so the picture that is kept
        // is taken a little later.
        QThread::msleep(300);
        run.shot = grabWindow(display, *window, attributes.width, attributes.height);
        quirn::test::saveArtifact(run.shot, artifact);
        askToClose(display, *window);
    }
    // With no window found nothing asked the app to quit, so this waits the full twenty seconds
    // unless the app ends by itself, then kills it.
    if (!app.waitForFinished(20000)) app.kill();
    run.console += QString::fromUtf8(app.readAll());
    XCloseDisplay(display);
    return run;
}

// Gives the first file of that name at any depth. Hidden is needed to enter folders such as
// ".local". AllDirs lists folders whatever their name, hence the isFile() test on each entry.
QString fileUnder(const QString& folder, const QString& name) {
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden | QDir::AllDirs, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isFile()) return path;
    }
    return QString();
}

// The preference file the run wrote under its home folder; empty when there is none.
QString preferencesUnder(const QString& home) {
    return fileUnder(home, QStringLiteral("preferences.json"));
}

// The environment is copied at the moment of the call, so variables set with qputenv before it
// reach the app and later ones do not.
QProcessEnvironment quirnEnvironment(const VirtualDisplay& screen, const QString& home, const QString& data) {
    QDir().mkpath(home + "/runtime");
    // The runtime folder has to be open to its owner alone, as the XDG rules ask and Qt checks.
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromUtf8(screen.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("QUIRN_DATA_DIR", data);
    env.insert("QUIRN_CORE_DIR", qEnvironmentVariable("QUIRN_BUILD_DIR"));
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    return env;
}

// Returns once the tool has ended, so successive calls act in order. True means it exited with 0
// within ten seconds, not that the app has reacted.
bool xdotool(const VirtualDisplay& screen, const QStringList& arguments) {
    const QString tool = QStandardPaths::findExecutable("xdotool");
    if (tool.isEmpty()) return false;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromUtf8(screen.name()));
    run.setProcessEnvironment(env);
    run.start(tool, arguments);
    return run.waitForFinished(10000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

bool xdotoolInstalled() {
    return !QStandardPaths::findExecutable("xdotool").isEmpty();
}

// Asking for the pointer's place changes nothing on the display, so it can be repeated until the
// server accepts xdotool's connection.
bool xdotoolReaches(const VirtualDisplay& screen) {
    return pollUntil(15000, [&] {
        if (xdotool(screen, {"getmouselocation"})) return true;
        QThread::msleep(100);
        return false;
    });
}

// A student who has used Quirn before: a data folder past its first start and a preference file
// that says the app was launched and onboarding is done, so the run opens on the canvas. A folder
// that has already started once is left as it is.
static void seedReturningStudent(const QString& home, const QString& data) {
    // The marker file decides, not the folder: signInAsStudent and FakeCadraProgram may have made
    // the data folder before the app's first start.
    const QString marker = data + "/.quirn_initialized";
    if (QFileInfo::exists(marker)) return;
    QDir().mkpath(data);
    QFile markerFile(marker);
    if (!markerFile.open(QIODevice::WriteOnly)) return;
    markerFile.close();
    const QString folder = home + "/.local/share/quirn";
    QDir().mkpath(folder);
    QFile prefs(folder + "/preferences.json");
    // Preferences already in this home are kept, even when the data folder is new.
    if (prefs.exists()) return;
    if (prefs.open(QIODevice::WriteOnly))
        prefs.write("{\n  \"quirn_test.launched\": true,\n  \"quirn_test.onboarded\": true\n}\n");
}

// Nothing is reported from here: an app that did not start, or a display that refused, shows up as
// false from waitForWindow(). The folders are prepared before the start because the app reads them
// as it comes up.
QuirnProcess::QuirnProcess(const VirtualDisplay& screen, const QString& home, const QString& data,
                           const QStringList& arguments, StartAs start)
    : screen_(screen) {
    if (start == StartAs::returningStudent) seedReturningStudent(home, data);
    app_.setProcessEnvironment(quirnEnvironment(screen, home, data));
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(QUIRN_HOST_EXE, arguments);
    app_.waitForStarted(10000);
    display_ = openDisplay(screen.name(), 10000);
}

// A failed ASSERT leaves the test early without calling close(), so an app that is still running
// is killed here.
QuirnProcess::~QuirnProcess() {
    if (app_.state() != QProcess::NotRunning) {
        app_.kill();
        app_.waitForFinished(5000);
    }
    if (display_) XCloseDisplay(display_);
}

// Adds what arrived since the last call and returns all the text so far. The reference is to the
// growing member, so a later call changes what it shows.
const QString& QuirnProcess::console() {
    console_ += QString::fromUtf8(app_.readAll());
    // A check that fails because the app went away says how it went.
    if (!endSaid_ && app_.state() == QProcess::NotRunning && app_.processId() == 0 && !console_.isEmpty()) {
        // Set so that the closing line is added once, however often the console is read after the
        // end.
        endSaid_ = true;
        console_ += app_.exitStatus() == QProcess::CrashExit
                        ? QStringLiteral("[e2e] quirn_app crashed\n")
                        : QStringLiteral("[e2e] quirn_app ended with exit code %1\n").arg(app_.exitCode());
    }
    return console_;
}

// Text printed before the call counts as well. The wait also ends when the app exits, so the text
// is looked for once more afterwards: a last line printed just before the exit is still found.
bool QuirnProcess::consoleContains(const QString& text, int timeoutMs) {
    return pollUntil(timeoutMs,
                     [&] {
                         // No event loop runs in the checks, so output only comes in while a call
                         // like this one waits for it.
                         app_.waitForReadyRead(20);
                         return console().contains(text) || app_.state() == QProcess::NotRunning;
                     }) &&
           console().contains(text);
}

// The window is kept once found and is not looked up again. An empty waitFor asks for the window
// alone. The poll also stops at the app's exit, so the condition is tested again for the result.
bool QuirnProcess::waitForWindow(const QString& waitFor, int timeoutMs) {
    if (!display_) return false;
    pollUntil(timeoutMs, [&] {
        app_.waitForReadyRead(20);
        console();
        if (!window_) window_ = findViewableWindow(display_, "Quirn");
        return (window_ && (waitFor.isEmpty() || console_.contains(waitFor))) || app_.state() == QProcess::NotRunning;
    });
    return window_ && (waitFor.isEmpty() || console_.contains(waitFor));
}

QSize QuirnProcess::size() const {
    if (!window_) return {};
    // Zeroed first, so a window that has gone away gives a size of 0 x 0 and not stray values.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, *window_, &attributes);
    return QSize(attributes.width, attributes.height);
}

QImage QuirnProcess::grab() const {
    if (!window_) return {};
    const QSize s = size();
    return grabWindow(display_, *window_, s.width(), s.height());
}

// Gives the app's own exit code, or -1 when it crashed or had to be killed. If no window was ever
// found, no request is sent and the whole timeout passes first.
int QuirnProcess::close(int timeoutMs) {
    if (window_) askToClose(display_, *window_);
    if (!app_.waitForFinished(timeoutMs)) {
        app_.kill();
        app_.waitForFinished(5000);
        return -1;
    }
    // Collects what the app printed while quitting, so a failing check can show it.
    console();
    return app_.exitStatus() == QProcess::NormalExit ? app_.exitCode() : -1;
}

// Keeps the temporary folder's type inside this source. One TempDir serves both home() and data()
// for as long as the CheckFolders object lives.
struct CheckFolders::Impl {
    quirn::test::TempDir temp;
};
CheckFolders::CheckFolders() : impl_(new Impl) {}
CheckFolders::~CheckFolders() {
    delete impl_;
}
QString CheckFolders::home() const {
    return impl_->temp.file("home");
}
QString CheckFolders::data() const {
    return impl_->temp.file("data");
}

// Compares channel by channel and ignores alpha. The threshold itself still counts as equal: with
// 24, a red of 100 against 124 is the same, against 125 it differs.
bool differs(QRgb a, QRgb b, int threshold) {
    return std::abs(qRed(a) - qRed(b)) > threshold || std::abs(qGreen(a) - qGreen(b)) > threshold ||
           std::abs(qBlue(a) - qBlue(b)) > threshold;
}

// The share of pixels in the area that changed, from 0 to 1: 100 changed pixels in a 100 x 50 area
// give 0.02. The area is cut to both images, so a null image gives 0, the same as no change.
double changedShare(const QImage& a, const QImage& b, QRect area, int threshold) {
    area &= a.rect() & b.rect();
    if (area.isEmpty()) return 0;
    qint64 changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) changed += differs(a.pixel(x, y), b.pixel(x, y), threshold);
    return double(changed) / (qint64(area.width()) * area.height());
}

QRect changedBox(const QImage& a, const QImage& b, QRect area, int threshold) {
    area &= a.rect() & b.rect();
    // Impossible edges to start with: the first changed pixel replaces all four, and r still at -1
    // means none was found. Changes at (10, 5) and (14, 9) give a 5 x 5 box.
    int l = INT_MAX, t = INT_MAX, r = -1, btm = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (differs(a.pixel(x, y), b.pixel(x, y), threshold)) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                btm = std::max(btm, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, btm));
}

// Counts pixels darker than grey 90. qGray weighs the channels, so pure red (87) and pure blue
// (39) count as ink while pure green (127) does not. A null image gives 0.
int inkPixels(const QImage& image, QRect area) {
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) < 90;
    return n;
}

QRect inkBox(const QImage& image, QRect area) {
    area &= image.rect();
    // A null box united with a rectangle gives that rectangle, so the first ink pixel needs no
    // case of its own; with no ink the box stays null.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 90) box |= QRect(x, y, 1, 1);
    return box;
}

// Takes the window as still when two grabs at least 150 ms apart are identical. When the time runs
// out it returns the last grab all the same, which can be null, so callers that depend on it test
// for that.
QImage settledShot(QuirnProcess& app, int timeoutMs) {
    QImage last = app.grab();
    const bool settled = pollUntil(timeoutMs, [&] {
        QThread::msleep(150);
        const QImage next = app.grab();
        const bool same = !next.isNull() && next == last;
        last = next;
        return same;
    });
    // Said in the check's output: a window that never holds still costs the whole wait each time.
    if (!settled) std::fprintf(stderr, "[e2e] the window did not settle within %d ms\n", timeoutMs);
    return last;
}

// Only a missing window, a missing "[Shell] mode" line or a null picture makes this fail. The
// waits for the size and for the painted page drop their results: when they time out, the picture
// is taken anyway.
bool startShell(QuirnProcess& app, QImage& shot) {
    if (!app.waitForWindow(QStringLiteral("[Shell] mode"))) return false;
    pollUntil(10000, [&] { return app.size() == QSize(1536, 885); });
    pollUntil(10000, [&] { return showsPage(app.grab()); });
    shot = settledShot(app);
    return !shot.isNull();
}

bool closeDesk(const VirtualDisplay& screen, QuirnProcess& app, QImage& shot) {
    if (!app.consoleContains(QStringLiteral("\"top\":\"desk\""), 10000)) return false;
    const QString bare = QStringLiteral("\"top\":\"none\"");
    // Counted before the key is pressed, because the console keeps older lines: if "none" has been
    // printed once already, only a second one shows that this Escape closed the desk.
    const qsizetype before = app.console().count(bare);
    if (!keys(screen, app, QStringLiteral("Escape"))) return false;
    if (!pollUntil(5000, [&] {
            app.process().waitForReadyRead(20);
            return app.console().count(bare) > before;
        }))
        return false;
    shot = settledShot(app);
    return !shot.isNull();
}

// Finds the centre of the lowest accent-coloured button. The area should hold a single button at
// that height, since two side by side would be measured as one and the centre would fall between
// them.
std::optional<QPoint> lowestAccentButton(const QImage& shot, QRect area) {
    area &= shot.rect();
    const auto accent = [](QRgb p) {
        // Around 0xF2A93B this accepts red 229 to 255, green 154 to 184 and blue 38 to 80, which
        // leaves room for small differences in rendering.
        return qAbs(qRed(p) - 0xF2) < 14 && qAbs(qGreen(p) - 0xA9) < 16 && qAbs(qBlue(p) - 0x3B) < 22;
    };
    int bottom = -1;
    for (int y = area.bottom(); y >= area.top() && bottom < 0; --y) {
        int n = 0;
        for (int x = area.left(); x <= area.right(); ++x) n += accent(shot.pixel(x, y));
        // Twenty accent pixels in one row are asked for, so that a thin line or a small mark in
        // the accent colour is not taken for a button.
        if (n >= 20) bottom = y;
    }
    if (bottom < 0) return std::nullopt;
    // The button's rows run up from there; its columns are where those rows are accent.
    int top = bottom, left = area.right(), right = area.left();
    // Goes up at most 80 rows and stops at the first row with too little accent. Rows 700 to 739
    // and columns 600 to 799 give the point (699, 719).
    for (int y = bottom; y >= std::max(area.top(), bottom - 80); --y) {
        int n = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!accent(shot.pixel(x, y))) continue;
            ++n;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (n < 20) break;
        top = y;
    }
    return QPoint((left + right) / 2, (top + bottom) / 2);
}

FakeCadraProgram::FakeCadraProgram(const QString& folder, const QStringList& arguments, Access access) {
    QDir().mkpath(folder); // the data folder only exists once quirn_app has run
    const QString envFile = folder + "/cadra.env";
    // A fake started earlier in this folder (before a restart) left its own address there.
    QFile::remove(envFile);
    QStringList own{"--env-file", envFile, "--echo"};
    if (access == Access::open) own << "--open";
    process_.start(QStringLiteral(QUIRN_FAKE_CADRA_EXE), own + arguments);
    // The file's appearance is the sign that the fake is ready. If it never comes, endpoint stays
    // empty, which is what callers test.
    pollUntil(10000, [&] { return QFile::exists(envFile); });
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // 16 and 14 are the lengths of the two prefixes with their equals signs, so only the
        // address is kept.
        if (line.startsWith("QUIRN_CADRA_API=")) endpoint = QString::fromUtf8(line.mid(16));
        if (line.startsWith("QUIRN_WEB_API=")) webApi = QString::fromUtf8(line.mid(14));
    }
}

FakeCadraProgram::~FakeCadraProgram() {
    process_.terminate();
    process_.waitForFinished(5000);
}

const QString& FakeCadraProgram::requests() {
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
    return output_;
}

// Matches the start of an echoed request, not the whole line: "GET /papers" is also met by "GET
// /papers/3/attempts". Requests from earlier in the run count too.
bool FakeCadraProgram::received(const QString& text, int timeoutMs) {
    return pollUntil(timeoutMs, [&] {
        process_.waitForReadyRead(20);
        return requests().contains(QStringLiteral("> ") + text);
    });
}

// Makes the test browser answer wherever the app looks for one: as an "xdg-open" link at the front
// of PATH, and through BROWSER. Only apps started while this object lives inherit that.
SignInBrowser::SignInBrowser(const QString& home) : log_(home + "/browser.log") {
    const QString bin = home + "/browser-bin";
    QDir().mkpath(bin);
    // QFile::link does not replace an existing file, so a link from an earlier run in the same
    // home goes first.
    QFile::remove(bin + "/xdg-open");
    QFile::link(QStringLiteral(QUIRN_TEST_BROWSER_EXE), bin + "/xdg-open");
    // followed() reads the whole log, so an old one would report a sign-in that has not happened
    // yet.
    QFile::remove(log_);
    savedPath_ = qgetenv("PATH");
    savedBrowser_ = qgetenv("BROWSER");
    savedLog_ = qgetenv("QUIRN_TEST_BROWSER_LOG");
    qputenv("PATH", bin.toUtf8() + ':' + savedPath_);
    qputenv("BROWSER", QUIRN_TEST_BROWSER_EXE);
    qputenv("QUIRN_TEST_BROWSER_LOG", log_.toUtf8());
}

SignInBrowser::~SignInBrowser() {
    // A variable that was not set before was saved as a null value and is removed again, not left
    // behind as an empty one.
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("PATH", savedPath_);
    restore("BROWSER", savedBrowser_);
    restore("QUIRN_TEST_BROWSER_LOG", savedLog_);
}

QString SignInBrowser::log() const {
    QFile f(log_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool SignInBrowser::followed(int timeoutMs) {
    // The word has to stand on a line of its own, so an address in the log that contains it does
    // not count.
    return pollUntil(timeoutMs, [&] { return log().contains(QStringLiteral("\nfollowed\n")); });
}

namespace {

// An unsigned token with these claims: the app reads its claims and never checks the signature.
QByteArray unsignedJwt(const QJsonObject& claims) {
    const auto part = [](const QJsonObject& o) {
        return QJsonDocument(o)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // A token has three parts joined by dots, each in unpadded base64url, so a fixed third part
    // fills the signature's place.
    return part({{"alg", "HS256"}, {"typ", "JWT"}}) + '.' + part(claims) + ".c2ln";
}

} // namespace

namespace {

// The built native core in this process, opened once.
void loadCore() {
    // A function's static is set up once, so later calls cost nothing. The core's folder is put in
    // the environment before init() runs.
    static const bool loaded = [] {
        qputenv(quirn::kCoreDirEnv, qgetenv("QUIRN_BUILD_DIR"));
        if (!quirn::NativeCore::instance().isInitialised()) quirn::test::waitTask(quirn::NativeCore::instance().init());
        return true;
    }();
    (void)loaded;
}

QString rounded(double v) {
    return QString::number(std::lround(v));
}

} // namespace

// Returns the address the tutor prints once it listens, or an empty string when it did not start
// or printed none in time. The process and the log stay the caller's, who goes on reading them
// with readSimTutor().
QString startSimTutor(QProcess& tutor, QString& log) {
    tutor.setProcessChannelMode(QProcess::MergedChannels);
    tutor.start(QString::fromUtf8(QUIRN_SIM_TUTOR_EXE), {"--port", "0", "--log"});
    if (!tutor.waitForStarted(5000)) return {};
    const QRegularExpression listening(R"(listening on (brio://\S+))");
    pollUntil(5000, [&] {
        readSimTutor(tutor, log);
        return listening.match(log).hasMatch();
    });
    return listening.match(log).captured(1);
}

const QString& readSimTutor(QProcess& tutor, QString& log) {
    // Waits up to 20 ms for output, which also keeps a polling caller from spinning.
    tutor.waitForReadyRead(20);
    log += QString::fromUtf8(tutor.readAll());
    return log;
}

void openBuiltCore() {
    loadCore();
}

// Writes the sign-in through the native core loaded in this process. Desk::start calls it before
// the app starts, so the app finds the student already signed in.
void signInAsStudent(const QString& data) {
    loadCore();
    QDir().mkpath(data);
    // Comes before the two saves, as they take no folder of their own.
    quirn::native::authSetDataDir(data);
    // Six hours from now in seconds, far longer than a check runs. JSON numbers are doubles, which
    // hold a value of this size exactly.
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + 6 * 3600;
    quirn::native::authSaveToken(QString::fromLatin1(
        unsignedJwt({{"uid", "e2e-student"}, {"name", "Asha"}, {"provider", "google"}, {"exp", double(exp)}})));
    quirn::native::authSaveCadraToken(QString::fromLatin1(unsignedJwt({{"sub", "e2e-student"}, {"exp", double(exp)}})));
}

// Has the core turn the text into strokes and replays them with the pointer, shifted by `at`.
// False comes back when there are no strokes or no window, or at the first stroke that xdotool
// could not draw; strokes before it are then already on the page.
bool writeWithTheMouse(const VirtualDisplay& screen, QuirnProcess& app, const QString& text, QPointF at) {
    loadCore();
    // The writer's own folder: it writes in the built-in single-stroke hand without a model file.
    static const quirn::test::TempDir generator;
    static const bool ready = [] {
        quirn::test::waitTask(quirn::native::geninkLoad(generator.path()));
        return true;
    }();
    (void)ready;
    const QList<quirn::native::GhostStroke> strokes = quirn::test::waitTask(quirn::native::geninkStrokes(text));
    if (strokes.isEmpty() || !app.window()) return false;
    const QString window = QString::number(*app.window());
    for (const quirn::native::GhostStroke& stroke : strokes) {
        // front() below needs at least one point.
        if (stroke.points.isEmpty()) continue;
        // One xdotool run per stroke: press at its first point, move through the rest, release.
        QStringList args;
        auto move = [&](const quirn::native::GhostPoint& p) {
            // With `at` at (400, 300), a point at (12.4, 7.6) goes to 412, 308 in the window.
            args << "mousemove"
                 << "--window" << window << rounded(at.x() + p.x) << rounded(at.y() + p.y);
        };
        move(stroke.points.front());
        args << "mousedown"
             << "1";
        for (qsizetype i = 1; i < stroke.points.size(); ++i) {
            // The pause lets the app see separate moves along the curve. A stroke of 50 points
            // takes about 0.2 seconds this way, well within the ten seconds xdotool() allows.
            args << "sleep"
                 << "0.004";
            move(stroke.points[i]);
        }
        args << "mouseup"
             << "1";
        if (!xdotool(screen, args)) return false;
    }
    return true;
}

int recognitionBoxPixels(const QImage& shot, QRect area) {
    area &= shot.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            // The gap between green and red keeps greys out: (20, 150, 140) counts as teal, while
            // (80, 120, 120) does not, its gap being only 40.
            const bool teal = qRed(c) < 90 && qGreen(c) > 110 && qBlue(c) > 100 && qGreen(c) - qRed(c) > 60;
            const bool purple = qRed(c) > 90 && qBlue(c) > 170 && qGreen(c) < 120;
            if (teal || purple) ++n;
        }
    return n;
}

// True when what changed between the two pictures reaches at least as far as the ink on all four
// sides, give or take three pixels. Ink from column 100 to 200 needs changes from 103 or less to
// 197 or more. A larger box passes too, so nothing else in the area should change meanwhile.
bool drawnRoundTheInk(const QImage& before, const QImage& after, QRect area) {
    const QRect ink = inkBox(before, area);
    const QRect drawn = changedBox(before, after, area, 24);
    if (ink.isEmpty() || drawn.isEmpty()) return false;
    constexpr int slack = 3;
    return drawn.left() <= ink.left() + slack && drawn.right() >= ink.right() - slack &&
           drawn.top() <= ink.top() + slack && drawn.bottom() >= ink.bottom() - slack;
}

// The point is counted from the window's corner. --sync holds the first call until the pointer has
// moved, so the press lands there. The window must have been found already.
bool click(const VirtualDisplay& screen, QuirnProcess& app, QPoint at) {
    return xdotool(screen, {"mousemove", "--sync", "--window", QString::number(*app.window()), QString::number(at.x()),
                            QString::number(at.y())}) &&
           xdotool(screen, {"click", "1"});
}

bool keys(const VirtualDisplay& screen, QuirnProcess& app, const QString& keys) {
    // Keys go to the window that has the focus, and no window manager runs here to hand it out, so
    // it is set just before.
    return xdotool(screen, {"windowfocus", "--sync", QString::number(*app.window())}) && xdotool(screen, {"key", keys});
}

// Looks for text such as "top":"desk","depth":1 anywhere in the console so far, so a state the app
// has already been in is met at once.
bool waitForTop(QuirnProcess& app, const QString& kind, int depth, int timeoutMs) {
    return app.consoleContains(QStringLiteral("\"top\":\"%1\",\"depth\":%2").arg(kind).arg(depth), timeoutMs);
}

bool dragMouse(const VirtualDisplay& screen, QuirnProcess& app, QPoint from, QPoint to, int steps) {
    const auto at = [&](QPoint p) {
        return xdotool(screen, {"mousemove", "--window", QString::number(*app.window()), QString::number(p.x()),
                                QString::number(p.y())});
    };
    if (!at(from) || !xdotool(screen, {"mousedown", "1"})) return false;
    // Multiplying before dividing makes the last move land exactly on `to`. From (400, 300) to
    // (900, 330) in ten steps, each move is (50, 3).
    for (int i = 1; i <= steps; ++i)
        if (!at(from + (to - from) * i / steps)) return false;
    return xdotool(screen, {"mouseup", "1"});
}

// `blank` has to show the same window with the toolkit closed, since the ribbon is found as what
// differs from it. Nothing is returned when the click fails or nothing tall enough appears in five
// seconds.
std::optional<QRect> expandToolkit(const VirtualDisplay& screen, QuirnProcess& app, const QImage& blank,
                                   ToolkitDock dock) {
    const int W = blank.width(), H = blank.height();
    // The dock's button stands at its outer end on the right, and at its inner end on the left,
    // where the docked pill is 246 wide from 26 in.
    const int buttonX = dock == ToolkitDock::right ? W - 24 - 10 - 20 : 26 + 246 - 27;
    // In a 1536 x 885 window the click falls at (1482, 827) for the right dock and (245, 827) for
    // the left; only that half of the window is compared.
    const int halfX = dock == ToolkitDock::right ? W / 2 : 0;
    if (!click(screen, app, QPoint(buttonX, H - 30 - 8 - 20))) return std::nullopt;
    QImage ribbon;
    if (!pollUntil(5000, [&] {
            ribbon = app.grab();
            // A change more than 120 rows high is the opened ribbon; the button's own change on
            // being pressed stays below that.
            return changedBox(blank, ribbon, QRect(halfX, H / 2, W / 2, H / 2), 40).height() > 120;
        }))
        return std::nullopt;
    ribbon = settledShot(app);
    // Measured again once the window is still, and from row 100 down, because the first match may
    // have caught the ribbon while it was opening.
    return changedBox(blank, ribbon, QRect(halfX, 100, W / 2, H - 100), 40);
}

bool openPreferencesFromTheToolkit(const VirtualDisplay& screen, QuirnProcess& app, const QImage& blank,
                                   ToolkitDock dock) {
    // The ribbon's box gives the place of the fifth button: 14 + 20 to the middle of the first,
    // then four steps of 48, so 226 pixels in from the left edge.
    const std::optional<QRect> kit = expandToolkit(screen, app, blank, dock);
    if (!kit) return false;
    quirn::test::saveArtifact(app.grab(), QStringLiteral("e2e_preferences_toolkit"));
    // Forty-wide round buttons, eight apart, the first 14 in from the ribbon's edge.
    if (!click(screen, app, QPoint(kit->left() + 14 + 20 + 4 * 48, kit->bottom() - 27))) return false;
    return app.consoleContains(QStringLiteral("\"top\":\"preferences\""), 5000);
}

// The wheel acts on what lies under the pointer, so the pointer goes to the middle of the window
// first. True means the turns were sent; how far the page moved is not measured.
bool scrollToTheEnd(const VirtualDisplay& screen, QuirnProcess& app, QSize size) {
    if (!xdotool(screen, {"mousemove", "--sync", "--window", QString::number(*app.window()),
                          QString::number(size.width() / 2), QString::number(size.height() / 2)}))
        return false;
    // Button 5 is one notch of the wheel downwards in X.
    if (!xdotool(screen, {"click", "--repeat", "30", "--delay", "15", "5"})) return false;
    // Gives a scroll that is still moving time to come to rest before the caller takes a picture.
    QThread::msleep(400);
    return true;
}

namespace {

bool isWhite(QRgb p) {
    return qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250;
}

} // namespace

// The switches in `area`, top to bottom, found by their white thumbs: rows with a white run of
// 12 to 22 pixels that does not go on past it, grouped while they touch, 14 to 24 rows tall. A
// switch is 44 x 26 with its thumb 3 in from one end; the box returned is the thumb's.
QList<QRect> switchThumbs(const QImage& shot, QRect area) {
    area &= shot.rect();
    QList<QRect> out;
    QRect box;
    // Goes one row past the area: that row has no run, so a thumb touching the bottom edge is
    // still closed and added to the list.
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        QRect run;
        if (y <= area.bottom())
            for (int x = area.left(); x <= area.right() && run.isNull(); ++x) {
                // A run is measured only from its first pixel; otherwise the tail of a wide white
                // band would pass for a run of thumb width.
                if (!isWhite(shot.pixel(x, y)) || (x > area.left() && isWhite(shot.pixel(x - 1, y)))) continue;
                int end = x;
                while (end + 1 <= area.right() && isWhite(shot.pixel(end + 1, y))) ++end;
                const int n = end - x + 1;
                // A run that reaches the area's right edge may go on beyond it, so its true width
                // is unknown and it is left out. One run is taken per row, so the area should hold
                // a single column of switches.
                if (n >= 12 && n <= 22 && end < area.right()) run = QRect(x, y, n, 1);
            }
        // Rows belong together when their middles are less than six columns apart. A row without a
        // run, or with one elsewhere, ends the group.
        if (!run.isNull() && (box.isNull() || qAbs(run.center().x() - box.center().x()) < 6)) {
            box = box.isNull() ? run : box.united(run);
            continue;
        }
        // A thumb 20 high has two rows at the top and two at the bottom narrower than 12 pixels,
        // so about 16 rows are found, which fits the range.
        if (!box.isNull() && box.height() >= 14 && box.height() <= 24) out << box;
        // The row that ended the group may be the first of the next one; an empty run simply
        // clears the box.
        box = run;
    }
    return out;
}

// Starts the model host and waits for its first full line, which carries the address. When none
// comes, url stays empty and the environment is left alone.
ModelHostProgram::ModelHostProgram() {
    process_.start(QStringLiteral(QUIRN_MODEL_HOST_EXE), {});
    pollUntil(10000, [&] {
        process_.waitForReadyRead(20);
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        return out_.contains(QLatin1Char('\n'));
    });
    for (const QString& line : out_.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("QUIRN_MODELS_URL="))) url = line.mid(17).trimmed();
    // Set in this process, so each app started after it inherits the address.
    if (!url.isEmpty()) qputenv("QUIRN_MODELS_URL", url.toUtf8());
}

ModelHostProgram::~ModelHostProgram() {
    // Removed again, so that an app started later in the same test program is not sent to a host
    // that has ended.
    qunsetenv("QUIRN_MODELS_URL");
    process_.terminate();
    process_.waitForFinished(5000);
}

} // namespace quirn::e2e
