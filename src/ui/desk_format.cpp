#include "ui/desk_format.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>

namespace quirn {

std::optional<IsoStamp> readIso8601(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*([Zz]|[+-]\d{2}(?::?\d{2})?)?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    int ms = 0;
    if (m.hasCaptured(7)) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return std::nullopt;
    IsoStamp out;
    out.written = date;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        out.at = QDateTime(date, time, Qt::LocalTime);
        return out;
    }
    out.zoned = true;
    int offset = 0;
    if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) != 0) {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    out.at = QDateTime(date, time, QTimeZone(offset));
    return out;
}

QString shortMonthName(int month) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12) return {};
    return QString::fromLatin1(names[month - 1]);
}

QString fmtDate(const QDate& date) {
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(shortMonthName(date.month())).arg(date.year());
}

QString isoDay(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QDate> serviceDay(const QString& text) {
    const std::optional<IsoStamp> stamp = readIso8601(text);
    if (!stamp) return std::nullopt;
    return stamp->zoned ? stamp->at.toUTC().date() : stamp->written;
}

QString prettyDay(const QString& text) {
    const std::optional<QDate> day = serviceDay(text);
    return day ? fmtDate(*day) : text;
}

std::optional<QString> stepWeek(const QString& weekOf, int weeks) {
    const std::optional<QDate> day = serviceDay(weekOf);
    if (!day) return std::nullopt;
    // QDate counts calendar days, so a change of daylight-saving time cannot shift the result.
    return isoDay(day->addDays(7 * qint64(weeks)));
}

QString minsLabel(qint64 minutes) {
    if (minutes < 1) return QStringLiteral("\u2014");
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    const qint64 h = minutes / 60, r = minutes % 60;
    if (r == 0) return QStringLiteral("%1 h").arg(h);
    return QStringLiteral("%1 h %2 min").arg(h).arg(r);
}

QString fmtNumber(double value) {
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
    return unitLabel(days, days > 13);
}

} // namespace quirn
