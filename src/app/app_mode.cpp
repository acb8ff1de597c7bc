/*
 * Converts the home screen's mode to its stored word and back, and picks a starting mode from a
 * screen size.
 */
#include "app/app_mode.h"

#include "platform/preferences.h"

#include <algorithm>
#include <cmath>

namespace quirn {

QString appModeName(AppMode mode) {
    return mode == AppMode::chat ? QStringLiteral("chat") : QStringLiteral("app");
}

std::optional<AppMode> loadAppMode(const PreferenceStore* prefs) {
    if (!prefs) return std::nullopt;
    const auto stored = prefs->getString(QString::fromLatin1(kAppModeKey));
    if (!stored) return std::nullopt;
    if (*stored == QLatin1String("chat")) return AppMode::chat;
    if (*stored == QLatin1String("app")) return AppMode::app;
    return std::nullopt;
}

void saveAppMode(PreferenceStore* prefs, AppMode mode) {
    if (!prefs) return;
    prefs->setString(QString::fromLatin1(kAppModeKey), appModeName(mode));
}

AppMode defaultModeFor(QSizeF size) {
    const double shorter = std::min(size.width(), size.height());
    // NaN fails every comparison, so without its own test it would fall through to chat. 1024 by
    // 600 gives app, 599 by 900 gives chat.
    if (std::isnan(shorter) || shorter >= 600) return AppMode::app;
    return AppMode::chat;
}

} // namespace quirn
