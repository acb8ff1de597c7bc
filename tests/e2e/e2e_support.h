#pragma once
// What every end-to-end check needs: a virtual X server of its own, the real quirn_app started in
// it with a private home and data folder, its window found by title, screenshots of it, and input
// sent to it with xdotool as a person would.
//
// Each check file is named "*_e2e_test.cpp" and joins the one e2e_tests program.
#include <QtCore/QDeadlineTimer>
#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <optional>

// Xlib's own types, without its macros (they clash with Qt's headers); include <X11/Xlib.h> after
// the Qt headers where Xlib itself is called.
struct _XDisplay;

namespace quirn::e2e {

using XDisplay = _XDisplay;
using XWindow = unsigned long;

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

bool xvfbInstalled();

class VirtualDisplay {
public:
    bool start();
    ~VirtualDisplay();
    const QByteArray& name() const { return name_; }

private:
    QProcess server_;
    QByteArray name_;
};

// A connection to the display named `name` (for example ":3"), tried again for up to `timeoutMs`;
// null when none could be made.
XDisplay* openDisplay(const QByteArray& name, int timeoutMs);
QString windowTitle(XDisplay* display, XWindow window);
std::optional<XWindow> findViewableWindow(XDisplay* display, const QString& title);
// What the window shows now.
QImage grabWindow(XDisplay* display, XWindow window, int width, int height);
// Whether the page has been painted: the title in the middle differs from the paper around it.
bool showsPage(const QImage& image);
void askToClose(XDisplay* display, XWindow window);

// The environment quirn_app runs in: the display, a private home (with its runtime folder) and data
// folder, the built native core.
QProcessEnvironment quirnEnvironment(const VirtualDisplay& screen, const QString& home, const QString& data);

// Runs xdotool against the display (for example {"mousemove", "100", "200", "click", "1"}); true when
// it ran and exited 0.
bool xdotool(const VirtualDisplay& screen, const QStringList& arguments);
bool xdotoolInstalled();
// True once xdotool can talk to the display (a busy server can refuse the first connections, so
// this tries for a while). A test skips only when xdotool is missing, never because a call failed.
bool xdotoolReaches(const VirtualDisplay& screen);

// Who starts: a returning student (the data folder past its first start, "launched" and
// "onboarded" set, so the run opens on the canvas) or a fresh install (the sign-in page first).
enum class StartAs { returningStudent, freshInstall };

// One running quirn_app with its console captured.
class QuirnProcess {
public:
    QuirnProcess(const VirtualDisplay& screen, const QString& home, const QString& data,
                 const QStringList& arguments = {}, StartAs start = StartAs::returningStudent);
    ~QuirnProcess();

    // Waits until the window titled "Quirn" is viewable and the console holds `waitFor` (when given).
    bool waitForWindow(const QString& waitFor = QString(), int timeoutMs = 30000);
    // Reads what the program printed so far.
    const QString& console();
    bool consoleContains(const QString& text, int timeoutMs);
    XDisplay* display() const { return display_; }
    std::optional<XWindow> window() const { return window_; }
    QSize size() const;
    QImage grab() const;
    // Closes the window as a window manager would and waits for the exit; the exit code, or -1.
    int close(int timeoutMs = 20000);
    QProcess& process() { return app_; }

private:
    const VirtualDisplay& screen_;
    QProcess app_;
    XDisplay* display_ = nullptr;
    std::optional<XWindow> window_;
    QString console_;
    bool endSaid_ = false; // the console says once how the app ended
};

// --- start-up against the built native core ---------------------------------------------------------
// The built native core in this process (for a check that reads the store a run left), opened once.
void openBuiltCore();

// One run of quirn_app with its console captured, against the data folder `data` and home `home`.
struct QuirnRun {
    QString console;
    bool windowShown = false;
    QImage shot;
};

QuirnRun runQuirnOnce(const VirtualDisplay& screen, const QString& home, const QString& data, const char* artifact,
                      const QString& waitFor);

// The first file named `name` anywhere under `folder` (hidden folders too); empty when there is none.
QString fileUnder(const QString& folder, const QString& name);
// The preference file the run wrote under its home folder; empty when there is none.
QString preferencesUnder(const QString& home);

// --- driving and reading the window ------------------------------------------------------------

// A private home and data folder for a check, removed after it.
struct CheckFolders {
    CheckFolders();
    ~CheckFolders();
    QString home() const;
    QString data() const;

private:
    struct Impl;
    Impl* impl_;
};

// Whether two pixels differ by more than `threshold` in any channel.
bool differs(QRgb a, QRgb b, int threshold);
// The share of the pixels of `area` that differ between two shots by more than `threshold`.
double changedShare(const QImage& a, const QImage& b, QRect area, int threshold = 16);
// The box of the pixels that differ between two shots within `area` by more than `threshold`, or an
// empty rect.
QRect changedBox(const QImage& a, const QImage& b, QRect area, int threshold);
// Pixels of `area` dark enough to be ink (paper, rules and margin are all light), and their box.
int inkPixels(const QImage& image, QRect area);
QRect inkBox(const QImage& image, QRect area);
// A shot once two in a row are the same (or the last one after `timeoutMs`).
QImage settledShot(QuirnProcess& app, int timeoutMs = 5000);
// Waits for the home shell's first mode, the fitted window and a painted page; `shot` is what it shows.
bool startShell(QuirnProcess& app, QImage& shot);
// The shell opens on the desk in app mode: closes it with Escape and waits for the bare canvas;
// `shot` is then what the canvas shows. Canvas checks call it right after startShell.
bool closeDesk(const VirtualDisplay& screen, QuirnProcess& app, QImage& shot);
// The window's accent buttons are marigold (0xF2A93B in the light palette): the centre of the
// lowest accent-filled button within `area` (a sheet's or a step's forward button), or none.
std::optional<QPoint> lowestAccentButton(const QImage& shot, QRect area);
// The fake learning service (with the web API fake beside it) as its own program, serving without a
// token and echoing each request it receives. `endpoint` (QUIRN_CADRA_API) and `webApi`
// (QUIRN_WEB_API) are empty when it did not start; its variables file goes into `folder`.
class FakeCadraProgram {
public:
    // Whether it serves without a token (open, for checks that never sign in or that leave a
    // session with signInAsStudent) or only with one it minted (a check that signs in through it).
    enum class Access { open, tokenRequired };
    // `arguments` go to the program besides its own (for example {"--delay", "GET", path, "1500"}).
    explicit FakeCadraProgram(const QString& folder, const QStringList& arguments = {}, Access access = Access::open);
    ~FakeCadraProgram();
    // Waits until a request line holding `text` (for example "POST /goals/1/plan/close") came in.
    bool received(const QString& text, int timeoutMs);
    // The request lines so far.
    const QString& requests();

    QString endpoint, webApi;

private:
    QProcess process_;
    QString output_;
};
// build/bin/quirn_model_host as scripts/run starts it, while it lives: its address goes to Quirn as
// QUIRN_MODELS_URL (set for the programs started meanwhile, unset again after). `url` is empty when
// it did not start.
class ModelHostProgram {
public:
    ModelHostProgram();
    ~ModelHostProgram();
    QString url;

private:
    QProcess process_;
    QString out_;
};
// The system's browser for a Google sign-in, while it lives: a quirn_app started meanwhile hands the
// sign-in address to the test browser (build/bin/quirn_test_browser), which follows it against the
// web API fake back to the app's loopback receiver, as a browser does once the student has picked
// their account. Qt's URL opener runs "xdg-open" when one is on the PATH and only otherwise
// $BROWSER, and an installed xdg-open would ask the desktop's own defaults first, so the browser is
// put first on the PATH as "xdg-open" and named in BROWSER too.
class SignInBrowser {
public:
    explicit SignInBrowser(const QString& home);
    ~SignInBrowser();
    SignInBrowser(const SignInBrowser&) = delete;
    SignInBrowser& operator=(const SignInBrowser&) = delete;
    // Waits until the browser has followed a sign-in address back (its log says "followed").
    bool followed(int timeoutMs);
    // What the browser did: "opened <address>", then "followed" or "failed: <why>", per address.
    QString log() const;

private:
    QString log_;
    QByteArray savedPath_, savedBrowser_, savedLog_;
};
// Starts the simulated tutor (build's quirn_sim_tutor) as a process on a free port, its output
// collected in `log`; the address to give the app as QUIRN_TUTOR_URL, empty when it did not start.
QString startSimTutor(QProcess& tutor, QString& log);
// Reads what the tutor printed since into `log`, and answers it.
const QString& readSimTutor(QProcess& tutor, QString& log);
// Leaves a Google session (for "Asha") and a learning-service token in the data folder `data`, through
// the native core, as a finished sign-in saves them; start the fake with "--open" (as
// FakeCadraProgram does), since it never minted that token.
void signInAsStudent(const QString& data);
// Writes `text` on the page as a hand would: the core's own writer (the one behind ghost ink) gives
// the strokes, and xdotool draws each one pressed from its first point to its last, placed from `at`
// in the window's coordinates. False when the writer gave nothing or xdotool failed.
bool writeWithTheMouse(const VirtualDisplay& screen, QuirnProcess& app, const QString& text, QPointF at);
// Pixels of the recognition overlay's teal (text) and purple (maths) boxes within `area` (the title
// strip's save indicator is teal too: keep it out of `area`).
int recognitionBoxPixels(const QImage& shot, QRect area);
// Whether something was drawn round the ink of `area` between two shots, as the overlay's boxes
// are: the pixels that changed (the ink itself stays) reach out to every side of the ink's box.
bool drawnRoundTheInk(const QImage& before, const QImage& after, QRect area);
// A left click at `at` in the window's own coordinates.
bool click(const VirtualDisplay& screen, QuirnProcess& app, QPoint at);
// Gives the window the keyboard focus (there is no window manager to do it) and sends `keys`.
bool keys(const VirtualDisplay& screen, QuirnProcess& app, const QString& keys);
// Waits until the shell's window log has said that `kind` is on top at `depth`.
bool waitForTop(QuirnProcess& app, const QString& kind, int depth, int timeoutMs = 10000);
// A left-button drag from `from` to `to` in the window's coordinates, in `steps` small moves like a hand.
bool dragMouse(const VirtualDisplay& screen, QuirnProcess& app, QPoint from, QPoint to, int steps = 24);
// Where the canvas toolkit docks: at the bottom right, or at the bottom left while the tutor panel
// is open.
enum class ToolkitDock { right, left };
// Expands the canvas toolkit from its button; where the expanded toolkit stands (found by what
// changed from `blank`, the canvas as it stood before), or none.
std::optional<QRect> expandToolkit(const VirtualDisplay& screen, QuirnProcess& app, const QImage& blank,
                                   ToolkitDock dock = ToolkitDock::right);
// Opens the preferences window from the canvas toolkit's gear, as a student does; `blank` is the
// canvas as it stood before (the toolkit is found by what changes).
bool openPreferencesFromTheToolkit(const VirtualDisplay& screen, QuirnProcess& app, const QImage& blank,
                                   ToolkitDock dock = ToolkitDock::right);

// Scrolls the window under its middle as far down as it goes (the preferences' last sections).
bool scrollToTheEnd(const VirtualDisplay& screen, QuirnProcess& app, QSize size);
// The switches in `area`, top to bottom, found by their white thumbs (a switch is 44 x 26 with its
// thumb 3 in from one end); the boxes of the thumbs.
QList<QRect> switchThumbs(const QImage& shot, QRect area);

} // namespace quirn::e2e
