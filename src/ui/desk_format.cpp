/*
 * Turns minutes, numbers and day counts into short labels; for day counts, weeksish chooses the
 * unit and unitLabel rounds and words it.
 */
#include "ui/desk_format.h"

#include <cmath>

namespace quirn {

QString minsLabel(qint64 minutes) {
    if (minutes < 1) return QStringLiteral("\u2014");
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    const qint64 h = minutes / 60, r = minutes % 60;
    if (r == 0) return QStringLiteral("%1 h").arg(h);
    return QStringLiteral("%1 h %2 min").arg(h).arg(r);
}

QString fmtNumber(double value) {
    // The finite test matters because infinity equals its own rounding and would otherwise be
    // printed here.
    if (std::isfinite(value) && value == std::round(value)) return QString::number(value, 'f', 0);
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, 'f', 1);
}

qint64 roundHalfAway(double value) {
    return qint64(std::round(value)); // std::round rounds halves away from zero
}

QString unitLabel(qint64 days, bool inWeeks) {
    if (inWeeks) {
        const qint64 w = roundHalfAway(double(days) / 7.0);
        return QStringLiteral("%1 %2").arg(w).arg(w == 1 ? QStringLiteral("week") : QStringLiteral("weeks"));
    }
    return QStringLiteral("%1 %2").arg(days).arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
}

QString weeksish(qint64 days) {
    // 14 days give 2 weeks; 17 give 2.43 and stay at 2, while 18 give 2.57 and become 3 weeks.
    return unitLabel(days, days > 13);
}

} // namespace quirn
