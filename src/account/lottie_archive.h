#pragma once
// Packaged ".lottie" animations: zip archives that hold vector animations as JSON (and, in some,
// the pictures those refer to). The sign-in page's slides are such archives.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace quirn {

// Which entry holds the animation, by name in archive order: the first "animations/*.json", else
// the first "*.json" anywhere; none when the archive has neither. Names compare exactly.
std::optional<qsizetype> chooseLottieEntry(const QStringList& names);

// The animation JSON of an archive's chosen entry. Throws std::runtime_error with a text saying
// what was wrong (not a zip archive, no animation in it, an unreadable entry).
QByteArray readLottieArchive(const QByteArray& archive);

} // namespace quirn
