#pragma once
// The labels every notebook list shows: the cover's monogram, the colour of text on a cover, how
// long ago a notebook was opened, and the mark of a notebook that could not be opened.
#include <QtCore/QString>
#include <QtGui/QColor>

namespace quirn {

// "organic  chemistry" -> "OC", "Scratchpad" -> "SC", "x" -> "X", "" -> "?".
QString monogramOf(const QString& name);
// Black at 87 % on light covers (relative luminance above 0.55), else white.
QColor coverForeground(QRgb cover);
// "now", "5m ago", "3h ago", "yesterday", "4d ago", else "Mar 4" (local time); "—" below 1.
QString relativeTime(double t, qint64 nowMs);
// The same against the wall clock.
QString relativeTime(double t);
// The line a list shows for a notebook that could not be opened, from the library's reason
// ("the file is damaged" -> "File damaged \u00b7 kept as it was"); the whole sentence for its
// tooltip ("This notebook can't be opened: the file is damaged. Its file is kept as it was.").
QString damageMark(const QString& why);
QString damageSentence(const QString& why);

} // namespace quirn
