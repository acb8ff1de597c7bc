#include "app/startup.h"

#include "app/app_root.h"
#include "app/startup_page.h"
#include "app/window_fitting.h"
#include "log/log.h"
#include "platform/folders.h"
#include "platform/preferences.h"
#include "platform/services/host_contract.h"
#include "platform/services/platform_services.h"

#include <QtWidgets/QWidget>

#include <clocale>
#include <exception>

namespace quirn {

bool initMediaBackend(const MediaLibrariesService& media) {
    std::setlocale(LC_NUMERIC, "C");
    if (!media.available()) {
        Log::w("Boot", "media back end unavailable", media.problem());
        return false;
    }
    return true;
}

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

bool resetOnFreshInstall(const QString& dataDir, PreferenceStore& preferences) {
    if (!claimFreshInstall(dataDir)) return false;
    preferences.clear();
    Log::i("Boot", "fresh install", nlohmann::ordered_json{{"dataDir", dataDir.toStdString()}});
    return true;
}

bool runStartup(const QuirnHostContext& context) {
    const PlatformServices& services = *context.services;
    try {
        // Before the preference store is first opened.
        applyPreferencePrefix();
        const bool overridden = dataDirOverride().has_value();
        initMediaBackend(*services.mediaLibraries);

        // The page goes in first, so that the window shows it on its first frame.
        PreferenceStore& preferences = PreferenceStore::instance();
        auto* root = new AppRoot(*services.windowManager, &preferences, context.hostWindow);
        root->setPage(new StartupPage(*services.windowManager, root));
        prepareWindow(*services.windowManager, *services.screenMetrics);

        const QString dataDir = resolveDataDir();
        if (overridden) resetOnFreshInstall(dataDir, preferences);
        return true;
    } catch (const std::exception& error) {
        Log::e("Boot", "start-up failed", std::nullopt, error);
    } catch (...) {
        Log::e("Boot", "start-up failed", std::nullopt, QStringLiteral("unknown error"));
    }
    return false;
}

} // namespace quirn
