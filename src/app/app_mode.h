#pragma once
// The home screen's two modes and the preference that keeps the chosen one ("app_mode": "app" or
// "chat"), plus the mode a screen of a given size starts in when nothing usable is stored.
//
// AppMode itself is declared with the desk header, whose mode switch shows it; the desk is built
// before this folder, so the shell takes the type from there.
#include "ui/desk_header.h"

#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <optional>

namespace quirn {

class PreferenceStore;

inline constexpr char kAppModeKey[] = "app_mode";

// "app" or "chat".
QString appModeName(AppMode mode);

// The stored mode: "chat" and "app" exactly; anything else (absent, empty, another word, another
// letter case) or no store answers none.
std::optional<AppMode> loadAppMode(const PreferenceStore* prefs);

// Writes "chat" for chat and "app" for anything else; without a store nothing is written.
void saveAppMode(PreferenceStore* prefs, AppMode mode);

// App when the shorter side is 600 or more or is not a number; chat on smaller screens.
AppMode defaultModeFor(QSizeF size);

} // namespace quirn
