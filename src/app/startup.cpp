/*
 * Brings the application from the host's context to its first page in two stages. The first runs
 * synchronously: it sets up preferences and media, shows a window with a waiting page and settles
 * the data folder. The second is a coroutine that the event loop carries on through the native
 * core, the state and the library, until it replaces the waiting page. A failure in the first
 * stage is logged and returned as false, whereas one in the second becomes an error page, since
 * the caller has already been answered.
 */
#include "app/startup.h"

#include "account/login_page.h"
#include "app/app_root.h"
#include "app/home_shell.h"
#include "app/login_entry.h"
#include "app/quit_guard.h"
#include "app/startup_error_page.h"
#include "app/startup_page.h"
#include "app/window_buttons.h"
#include "app/window_fitting.h"
#include "bridge/api/device_api.h"
#include "bridge/native_core.h"
#include "desk/lesson/narration_media.h"
#include "desk/reading/link_opener.h"
#include "library/library_location.h"
#include "log/device_id.h"
#include "log/log.h"
#include "platform/folders.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "platform/services/host_contract.h"
#include "platform/services/platform_services.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_recognition.h"
#include "state/app_state_settings.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <clocale>
#include <exception>

namespace quirn {
namespace {

// The rest of start-up outlives runStartup(); the task is kept here until the process ends.
std::optional<QCoro::Task<void>>& pendingStartup() {
    static std::optional<QCoro::Task<void>> task;
    return task;
}

// An exception_ptr cannot be inspected directly, so it is thrown again to reach its type. It must
// not be null, as rethrowing a null pointer is undefined. Anything not derived from std::exception
// leaves the handlers and gets the fixed text.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

bool initMediaBackend(const MediaLibrariesService& media) {
    // Under a locale with a decimal comma, C number parsing stops at the point and reads "0.5" as
    // 0. This is set ahead of the availability check, so it holds for the process even when the
    // answer is false.
    std::setlocale(LC_NUMERIC, "C");
    if (!media.available()) {
        Log::w("Boot", "media back end unavailable", media.problem());
        return false;
    }
    return true;
}

// Frame, size and position are settled before show(), so the window does not change shape in view.
// The size comes before center(), because the centred position depends on it.
QSize prepareWindow(WindowManagerService& window, const ScreenMetricsService& screens) {
    const QSize size = windowPixels(openingWindowSize(screens));
    window.setFrameless(isFramelessDesktop());
    window.setSize(size);
    window.setMinimumSize(kMinimumWindowSize);
    window.center();
    window.setTitle(QString::fromLatin1(kWindowTitle));
    window.show();
    return size;
}

// The claim comes first: if creating the marker throws, the preferences have not been touched.
// Once a folder is claimed, later starts return false and keep their preferences.
bool resetOnFreshInstall(const QString& dataDir, PreferenceStore& preferences) {
    if (!claimFreshInstall(dataDir)) return false;
    preferences.clear();
    Log::i("Boot", "fresh install", nlohmann::ordered_json{{"dataDir", dataDir.toStdString()}});
    return true;
}

QCoro::Task<std::optional<LibraryOpenFailure>> openLibraryAtStart(AppState& state, QString dataDir) {
    // Starts as the data folder so that a failure while reading or resolving the chosen folder
    // still has a path to report.
    QString folder = dataDir;
    std::exception_ptr failure;
    try {
        const std::optional<QString> chosen = state.prefs() ? readChosenLibraryDir(*state.prefs()) : std::nullopt;
        folder = resolveLibraryDir(dataDir, chosen);
        auto opening = state.library().openLibrary(folder);
        co_await opening;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return std::nullopt;
    const QString text = failureText(failure);
    // The stack of a coroutine says little here; the folder and the text say where and what.
    Log::e("Boot", "library open failed",
           nlohmann::ordered_json{{"dataDir", dataDir.toStdString()}, {"libraryDir", folder.toStdString()}}, text);
    co_return LibraryOpenFailure{text, folder};
}

// Adoption is tried only for a signed-in student who still needs onboarding. "Onboarded" is stored
// only after adoption succeeds, so an unsuccessful attempt leaves onboarding due and is repeated
// at the next start. The functions are taken by value because they must survive the waits.
QCoro::Task<bool> resolveOnboarding(std::function<QCoro::Task<bool>()> adopt, bool needsOnboarding, bool isGuest,
                                    std::function<QCoro::Task<void>()> markOnboarded) {
    if (!needsOnboarding || isGuest) co_return needsOnboarding;
    auto adopting = adopt();
    const bool adopted = co_await adopting;
    if (!adopted) co_return true;
    auto marking = markOnboarded();
    co_await marking;
    co_return false;
}

QString FirstScreen::name() const {
    // Sign-in is tested first because both flags can be set: a guest on the very first start has
    // showLogin and startWithOnboarding true, and the name is "sign-in".
    if (showLogin) return QStringLiteral("sign-in");
    return startWithOnboarding ? QStringLiteral("onboarding") : QStringLiteral("home");
}

QCoro::Task<FirstScreen> chooseFirstScreen(AppState& state) {
    PreferenceStore* store = state.prefs();
    // Without a preference store both flags read as false, as on a first start, so a guest gets
    // the sign-in page. A guest who has launched before goes straight to the home shell.
    const bool launched = store && prefs::read(*store, prefs::kLaunched);
    const bool onboarded = store && prefs::read(*store, prefs::kOnboarded);
    FirstScreen screen;
    screen.showLogin = launched ? false : state.isGuest();
    AppState* s = &state;
    auto resolving =
        resolveOnboarding([s]() { return s->settings().adoptRemoteProfile(); }, !onboarded, state.isGuest(),
                          [s]() -> QCoro::Task<void> {
                              if (s->prefs()) prefs::write(*s->prefs(), prefs::kOnboarded, true);
                              co_return;
                          });
    screen.startWithOnboarding = co_await resolving;
    co_return screen;
}

QCoro::Task<void> completeStartup(AppRoot* rootWidget, const PlatformServices* services, QString dataDir) {
    // The window can be closed during any wait below, so the root is held weakly and tested before
    // a page is put into it. `services` stays a plain pointer and must outlive the coroutine.
    QPointer<AppRoot> root(rootWidget);
    std::exception_ptr failure;
    try {
        auto initialising = NativeCore::instance().init();
        co_await initialising;

        auto* state = new AppState(*services->secureStorage, root.data());
        state->setTutorAudio(services->audioRecording);
        // Ink edits are read in the background from here on.
        state->strokes().setEditReceiver(&state->recognition());
        auto stateInit = state->init(dataDir);
        co_await stateInit;

        auto opening = openLibraryAtStart(*state, dataDir);
        const std::optional<LibraryOpenFailure> libraryFailure = co_await opening;
        // A library that cannot open ends start-up here without counting as an exception. No
        // device id is ensured, no quit guard is installed and the window buttons are hidden.
        if (libraryFailure) {
            if (root) {
                root->windowButtons()->hide();
                root->setPage(StartupErrorPage::libraryUnavailable(libraryFailure->error, libraryFailure->folder));
            }
            co_return;
        }

        state->refreshSyncEnabled();
        try {
            // The MAC address is only needed for a first id; the core answers it asynchronously.
            std::optional<QString> mac;
            // DeviceId::ensure takes a synchronous callback, so the address has to be awaited
            // beforehand. A failed lookup leaves it empty and ensure still runs; a failure of
            // ensure itself is logged by the outer handler, and start-up goes on without reaching
            // the start-failed page.
            if (!prefs::read(*state->prefs(), prefs::kDeviceId)) {
                try {
                    auto asking = native::deviceMac();
                    mac = co_await asking;
                } catch (const std::exception&) {
                    mac.reset();
                }
            }
            DeviceId::ensure(*state->prefs(), [mac] { return mac; });
        } catch (const std::exception& error) {
            Log::w("Boot", "device id resolve failed", error);
        }
        Log::i("Boot", "app start", nlohmann::ordered_json{{"debug", Log::debug}});

        auto choosing = chooseFirstScreen(*state);
        const FirstScreen screen = co_await choosing;
        Log::i("Boot", "first screen", nlohmann::ordered_json{{"screen", screen.name().toStdString()}});
        if (root) {
            // Closing the window settles the notebook's ink first (and asks when some cannot be saved).
            new QuitGuard(root->window(), quitStepsFor(state->library(), root.data()));
            if (screen.showLogin) {
                LoginEntryHost host;
                // The host's callbacks can run long after this coroutine has finished, so they
                // capture the guarded root and a copy of the camera pointer, not references into
                // its frame.
                host.setPage = [root](QWidget* page) {
                    if (root) root->setPage(page);
                };
                // A shell reached through sign-in gets the same two calls as the one built
                // directly below; a step added to one path is needed in the other.
                host.shellShown = [camera = services->camera](HomeShell& shell) {
                    shell.setCamera(camera);
                    shell.openRequestedFromEnvironment();
                };
                root->setPage(makeLoginEntry(*state, std::move(host)));
            } else {
                auto* shell = new HomeShell(*state, screen.startWithOnboarding);
                shell->setCamera(services->camera);
                root->setPage(shell);
                shell->openRequestedFromEnvironment();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = failureText(failure);
        Log::e("Boot", "start-up failed", std::nullopt, text);
        if (root) {
            root->windowButtons()->show();
            root->setPage(StartupErrorPage::startFailed(text));
        }
    }
}

// True means that the window is up and the coroutine has begun, not that the application reached
// its first screen. `context.services` must be set and must stay valid afterwards, because the
// coroutine keeps the pointer.
bool runStartup(const QuirnHostContext& context) {
    const PlatformServices& services = *context.services;
    try {
        // Before the preference store is first opened.
        applyPreferencePrefix();
        const bool overridden = dataDirOverride().has_value();
        initMediaBackend(*services.mediaLibraries);
        reading::setLinkLauncher(services.urlLauncher); // lesson links open through the checked launcher
        reading::setVideoOutput(services.videoOutput);  // lesson videos and narration on the media back end
        lesson::setNarrationBackEnd(services.mediaLibraries);

        // The page goes in first, so that the window shows it on its first frame.
        PreferenceStore& preferences = PreferenceStore::instance();
        auto* root = new AppRoot(*services.windowManager, &preferences, context.hostWindow);
        root->setPage(new StartupPage(*services.windowManager, root));
        prepareWindow(*services.windowManager, *services.screenMetrics);

        // The data folder and the fresh-install reset come before the native core loads, so the
        // preferences are settled before anything can read them, also when the core fails to load.
        const QString dataDir = resolveDataDir();
        // Clearing is tied to the override: a start in the ordinary data folder leaves the
        // preferences alone, marker or not.
        if (overridden) resetOnFreshInstall(dataDir, preferences);

        // The rest waits on the native core and the store; the event loop runs it on.
        pendingStartup().emplace(completeStartup(root, context.services, dataDir));
        return true;
    } catch (const std::exception& error) {
        Log::e("Boot", "start-up failed", std::nullopt, error);
    } catch (...) {
        Log::e("Boot", "start-up failed", std::nullopt, QStringLiteral("unknown error"));
    }
    return false;
}

} // namespace quirn
