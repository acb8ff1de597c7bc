#pragma once
// The three labels every notebook list shows: the cover's monogram, the colour of text on a
// cover, and how long ago a notebook was opened.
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

} // namespace quirn
