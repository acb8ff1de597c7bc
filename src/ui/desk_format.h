#pragma once
// Text forms the desk windows share: minute and duration labels and the number form of marks and
// rates; the days and moments they show come from platform/day_text.h, which this brings in.
// Plain functions, so each is tested as a table.
#include "platform/day_text.h"

#include <QtCore/QString>

#include <optional>

namespace quirn {

// "—" below 1, "45 min", "1 h", "1 h 30 min".
QString minsLabel(qint64 minutes);

// The number form of marks and rates: no decimals when whole, else exactly one (2.46 -> 2.5).
QString fmtNumber(double value);

// Rounds halves away from zero (0.5 -> 1, -2.5 -> -3).
qint64 roundHalfAway(double value);

// "1 day", "3 days", or in weeks (n / 7 rounded halves away from zero): "1 week", "2 weeks".
QString unitLabel(qint64 days, bool inWeeks);
// Weeks from 14 days on, days up to 13.
QString weeksish(qint64 days);

} // namespace quirn
