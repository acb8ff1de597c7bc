#pragma once
// Where the notebooks live: the chosen folder preference "library.notebooksDir", the checks a
// chosen folder must pass before the notebooks move there, and the file-sync services recognised
// by folder name.
#include <QtCore/QString>

#include <optional>

namespace quirn {

class PreferenceStore;

// A reason not to move, in this order.
enum class LocationProblem { empty, unchanged, insideSource };
QString locationProblemText(LocationProblem problem);

// Trimmed, backslashes turned into slashes, trailing slashes dropped (a lone "/" stays).
QString normaliseFolder(const QString& folder);

// On normalised texts, first match wins: empty, equal (case-sensitive), inside the current one.
std::optional<LocationProblem> checkLocation(const QString& chosen, const QString& current);

// The file-sync service whose folder name is a whole part of `folder` ("Dropbox", "OneDrive", ...).
std::optional<QString> syncedFolderIn(const QString& folder);

// The chosen folder, or none when the key is missing or empty.
std::optional<QString> readChosenLibraryDir(const PreferenceStore& store);
// Stores the folder; none or an empty text removes the key.
void writeChosenLibraryDir(PreferenceStore& store, const std::optional<QString>& folder);

} // namespace quirn
