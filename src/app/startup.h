#pragma once
// The application's start-up, as far as it goes before the native core: the preference prefix,
// the media back end, the window, the data folder and the fresh-install marker, then the first
// page. Each step is its own function so that tests can run it against fake services.
#include <QtCore/QSize>
#include <QtCore/QString>

#include <optional>

class QWidget;
struct QuirnHostContext;

namespace quirn {

class AppRoot;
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

// The whole sequence for the host's context. Answers false, after logging why, when the
// application cannot start.
bool runStartup(const QuirnHostContext& context);

} // namespace quirn
