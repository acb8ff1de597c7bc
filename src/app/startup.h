#pragma once
// The application's start-up, in its order: the preference prefix, the media back end, the window
// (shown before anything slow), the data folder and the fresh-install marker, the native core,
// AppState and its init, the notebook library (or the error page when it cannot open), the device
// id and the "app start" line, then the first screen. Each step is its own function so that tests
// can run it against fake services.
#include <QtCore/QSize>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;
struct QuirnHostContext;

namespace quirn {

class AppRoot;
class AppState;
class MediaLibrariesService;
class PreferenceStore;
class ScreenMetricsService;
class WindowManagerService;
struct PlatformServices;

inline constexpr QSize kMinimumWindowSize{800, 600};
inline constexpr char kWindowTitle[] = "Quirn";

// Step 3: libmpv needs the C numeric locale (Qt sets the user's); then checks that the library is
// there. Answers whether it is; a missing library is logged and start-up goes on.
bool initMediaBackend(const MediaLibrariesService& media);

// Step 5: frameless, sized from the largest display, centred, minimum size 800 x 600, titled
// "Quirn"; then asks for the window to be shown. Answers the size it chose.
QSize prepareWindow(WindowManagerService& window, const ScreenMetricsService& screens);

// Step 8 (only with the override set): on the first start against `dataDir` (no marker yet) the
// marker is created and every preference under the prefix is cleared. Answers whether this was
// a fresh install. Throws FileError when the marker cannot be created.
bool resetOnFreshInstall(const QString& dataDir, PreferenceStore& preferences);

// The library step: opens the library in the chosen folder when it exists, else in `dataDir`.
// Answers none when it opened; else the failure's text and the folder it tried, after logging
// "library open failed".
struct LibraryOpenFailure {
    QString error;
    QString folder;
};
QCoro::Task<std::optional<LibraryOpenFailure>> openLibraryAtStart(AppState& state, QString dataDir);

// Whether onboarding must still be shown: unchanged for a guest or when it is not needed; else the
// account profile is adopted when it can be (then "onboarded" is stored and the answer is false).
QCoro::Task<bool> resolveOnboarding(std::function<QCoro::Task<bool>()> adopt, bool needsOnboarding, bool isGuest,
                                    std::function<QCoro::Task<void>()> markOnboarded);

// The first screen: the sign-in page when "launched" is not set and the student is a guest; the
// home shell with onboarding first when "onboarded" is not set (and no account profile settled it).
struct FirstScreen {
    bool showLogin = false;
    bool startWithOnboarding = false;
    QString name() const; // "sign-in", "onboarding" or "home"
};
QCoro::Task<FirstScreen> chooseFirstScreen(AppState& state);

// Everything after the window: runs to the first page and puts it into `root`. Never throws: an
// unguarded step that fails is logged and shown as the start-failed page.
QCoro::Task<void> completeStartup(AppRoot* root, const PlatformServices* services, QString dataDir);

// The whole sequence for the host's context. Answers false, after logging why, when the
// application cannot start.
bool runStartup(const QuirnHostContext& context);

} // namespace quirn
