#include "desk/games/warm_ups.h"

#include <QtCore/QDateTime>

namespace quirn {

int warmUpIndexOfTheDay(const QDate& localDate) {
    // Local midnight in epoch milliseconds, divided into whole days (towards zero): east of UTC
    // that midnight lies on the previous UTC day, so the count there is one lower.
    const qint64 midnightMs = QDateTime(localDate, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    const qint64 days = midnightMs / 86'400'000;
    const int n = int(kWarmUps.size());
    return int(((days % n) + n) % n);
}

const WarmUp& warmUpOfTheDay(const QDate& localDate) {
    return kWarmUps[size_t(warmUpIndexOfTheDay(localDate))];
}

} // namespace quirn
