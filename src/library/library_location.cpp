/*
 * Decides whether a chosen folder can take the notebooks, and stores that choice. Folder texts are
 * compared as text only, after normalising, and the disk is not consulted. Recognising a sync
 * service is a separate lookup that does not affect the check's result.
 */
#include "library/library_location.h"

#include "platform/preference_keys.h"
#include "platform/preferences.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <array>
#include <utility>

namespace quirn {

QString locationProblemText(LocationProblem problem) {
    switch (problem) {
    case LocationProblem::empty:
        return QStringLiteral("No folder chosen.");
    case LocationProblem::unchanged:
        return QStringLiteral("Your notebooks are already there.");
    case LocationProblem::insideSource:
        return QStringLiteral("That folder is inside the one your notebooks are in now. Pick somewhere outside it.");
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn when a
    // new problem has no text.
    return {};
}

QString normaliseFolder(const QString& folder) {
    QString text = folder.trimmed();
    // Slashes are unified before the trailing ones are cut, so a closing backslash goes too:
    // "C:\Notes\" becomes "C:/Notes".
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

std::optional<LocationProblem> checkLocation(const QString& chosen, const QString& current) {
    const QString c = normaliseFolder(chosen);
    const QString now = normaliseFolder(current);
    if (c.isEmpty()) return LocationProblem::empty;
    if (c == now) return LocationProblem::unchanged;
    // The added slash limits the match to whole folder names: with "/a/notes" as the current
    // folder, "/a/notes/x" is inside it but "/a/notes2" is not.
    if (c.startsWith(now + QLatin1Char('/'))) return LocationProblem::insideSource;
    return std::nullopt;
}

std::optional<QString> syncedFolderIn(const QString& folder) {
    // The left-hand names must be lower case, since the folder is lowered before comparing; the
    // right-hand ones are returned for display.
    static const std::array<std::pair<const char*, const char*>, 14> services{{
        {"dropbox", "Dropbox"},
        {"onedrive", "OneDrive"},
        {"google drive", "Google Drive"},
        {"googledrive", "Google Drive"},
        {"gdrive", "Google Drive"},
        {"icloud drive", "iCloud Drive"},
        {"mobile documents", "iCloud Drive"},
        {"nextcloud", "Nextcloud"},
        {"owncloud", "ownCloud"},
        {"syncthing", "Syncthing"},
        {"pcloud", "pCloud"},
        {"mega", "MEGA"},
        {"yandex.disk", "Yandex.Disk"},
        {"box sync", "Box"},
    }};
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString& raw : folder.toLower().split(separators)) {
        // Whole parts are compared, so "megaphone" does not count as "mega". The match nearest the
        // root wins.
        const QString part = raw.trimmed();
        for (const auto& [name, service] : services)
            if (part == QLatin1String(name)) return QString::fromLatin1(service);
    }
    return std::nullopt;
}

std::optional<QString> readChosenLibraryDir(const PreferenceStore& store) {
    const std::optional<QString> dir = prefs::read(store, prefs::kNotebooksDir);
    if (!dir || dir->isEmpty()) return std::nullopt;
    return dir;
}

void writeChosenLibraryDir(PreferenceStore& store, const std::optional<QString>& folder) {
    // Clearing the choice removes the key, so no empty text is stored; the reader treats both
    // alike.
    if (!folder || folder->isEmpty())
        prefs::remove(store, prefs::kNotebooksDir.key);
    else
        prefs::write(store, prefs::kNotebooksDir, *folder);
}

} // namespace quirn
