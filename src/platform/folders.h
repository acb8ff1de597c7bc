#pragma once
// The data folder, the support folder, the fresh-install marker and the other small platform
// utilities of start-up.
//
// These run once or rarely and touch a handful of folder entries, so they are synchronous: the UI
// thread pays a few stat() calls, and start-up stays a plain sequence. Failures noted as "throws"
// raise FileError; the others fall back as described.
#include "platform/file_error.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quirn {

inline constexpr char kDataDirEnv[] = "QUIRN_DATA_DIR";
inline constexpr char kFreshInstallMarker[] = ".quirn_initialized";

// QUIRN_DATA_DIR when set and non-empty.
std::optional<QString> dataDirOverride();

// Start-up step before the preference store is first used: the store's key prefix becomes
// "quirn_test." when the override is set, else stays the default. Answers the prefix now in force.
QString applyPreferencePrefix();

// The override, else HOME, else USERPROFILE, else "." followed by "/.config/quirn_app"; the
// folder is created with its parents (also the override). Throws when it cannot be created.
QString resolveDataDir();

// True the first time it is called for `dataDir` (the marker file ".quirn_initialized" was absent
// and has now been created), false ever after. Throws when the marker cannot be created.
bool claimFreshInstall(const QString& dataDir);

// `chosen` when it is non-empty and names an existing folder, else `dataDir`. Never throws.
QString resolveLibraryDir(const QString& dataDir, const std::optional<QString>& chosen);

// The override (created with its parents; throws when that fails), else the platform's
// application-support folder.
QString resolveSupportDir();

// Whether a folder exists at `dir`.
bool modelDirExists(const QString& dir);

// The whole content of the notebook file at `path`; std::nullopt for an empty path or a missing
// file. A file that exists but cannot be read throws FileError. Runs on the thread pool.
QCoro::Task<std::optional<QByteArray>> readNotebookBytes(QString path);

// GEMINI_API_KEY when set and non-empty.
std::optional<QString> geminiApiKey();

// Starts this executable again, detached, with this process's arguments in the current folder
// (a failure to start is ignored), then ends this process with exit code 0.
[[noreturn]] void relaunchApp();

// The preferred microphone source of the audio server; there is none to look up on this
// platform, so always std::nullopt.
std::optional<QString> pulseDefaultSourceName();

} // namespace quirn
