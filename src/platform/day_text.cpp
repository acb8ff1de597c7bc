/*
 * Turns service texts into dates and dates into display wording. readIso8601 does the parsing that
 * serviceDay and the text form of momentText build on; prettyDay and stepWeek reach it through
 * serviceDay. The formatters take the current day or moment as an argument and never read a clock,
 * so one input gives one wording. Names come from fixed English tables, whatever the system
 * locale.
 */
#include "platform/day_text.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

namespace quirn {

namespace {
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
} // namespace

std::optional<IsoStamp> readIso8601(const QString& text) {
    // Groups 1 to 3 hold the date, 4 to 7 hour, minute, second and fraction, 8 the zone. The zone
    // sits inside the optional time part, so a date followed directly by "Z" does not match.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*([Zz]|[+-]\d{2}(?::?\d{2})?)?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // The pattern only counts digits; QDate rejects days that do not exist, such as 2025-02-30.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    int ms = 0;
    // Pads or cuts the fraction to three digits: "5" becomes "500" (500 ms), "25" becomes "250",
    // and "123456" is truncated to 123.
    if (m.hasCaptured(7)) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    // Groups that did not match read as 0, so a bare date becomes midnight. QTime refuses hour 24
    // and second 60.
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
        // Without the colon both spellings share fixed positions: "+05:30" becomes "+0530", giving
        // 5 and 30, so 19800 seconds. "-08" has no minutes and gives -28800.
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
    if (month < 1 || month > 12) return {};
    return QString::fromLatin1(kMonths[month - 1]);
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
    // "2025-03-05T23:30-05:00" is 04:30 UTC on the 6th, so the answer is 6 March although the text
    // says the 5th.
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

QString longDay(const QDate& date) {
    if (!date.isValid()) return {};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one. An invalid date
    // answers 0 and would index before the table, so the check above must stay first.
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(kWeekdays[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QLatin1String(kLongMonths[date.month() - 1]));
}

QString shortDay(const QDate& date, const QDate& today) {
    if (!date.isValid()) return {};
    QString text = QStringLiteral("%1 %2 %3")
                       .arg(QString::fromLatin1(kWeekdays[date.dayOfWeek() - 1]).left(3))
                       .arg(date.day())
                       .arg(shortMonthName(date.month()));
    if (date.year() != today.year()) text += QLatin1Char(' ') + QString::number(date.year());
    return text;
}

qint64 daysUntil(const QDate& date, const QDate& today) {
    // daysTo() counts from its object to its argument, so future dates are positive and past ones
    // negative.
    return today.daysTo(date);
}

QString countdownText(std::optional<QDate> date, const QDate& today) {
    if (!date || !date->isValid()) return {};
    return countdownText(daysUntil(*date, today));
}

QString countdownText(qint64 d) {
    if (d < 0) return QStringLiteral("passed");
    if (d == 0) return QStringLiteral("today");
    if (d == 1) return QStringLiteral("in 1 day");
    return QStringLiteral("in %1 days").arg(d);
}

QString momentText(const QDateTime& at, const QDateTime& now) {
    if (!at.isValid()) return {};
    const QDateTime local = at.toLocalTime(), here = now.toLocalTime();
    // A moment ahead of `now`, as when two clocks disagree, counts as 0 seconds and reads "now".
    const qint64 s = std::max<qint64>(0, local.secsTo(here));
    const qint64 min = s / 60, h = min / 60;
    if (s < 45) return QStringLiteral("now");
    if (min < 60) return QStringLiteral("%1m ago").arg(min);
    // Minutes are settled before the calendar is consulted: 23:50 seen at 00:10 is "20m ago". Past
    // an hour the local date decides, so 23:00 seen at 01:00 is "yesterday" although only two
    // hours have gone by.
    const qint64 days = local.date().daysTo(here.date());
    if (h < 24 && days == 0) return QStringLiteral("%1h ago").arg(h);
    if (days <= 1) return QStringLiteral("yesterday");
    if (days < 7) return QStringLiteral("%1d ago").arg(days);
    QString text = QStringLiteral("%1 %2").arg(local.date().day()).arg(shortMonthName(local.date().month()));
    if (local.date().year() != here.date().year()) text += QLatin1Char(' ') + QString::number(local.date().year());
    return text;
}

QString momentText(const QString& serviceText, const QDateTime& now) {
    // A text of blanks alone would fail to parse and be echoed back, so it is turned into an empty
    // one first.
    if (serviceText.trimmed().isEmpty()) return {};
    const std::optional<IsoStamp> stamp = readIso8601(serviceText);
    if (!stamp) return serviceText;
    return momentText(stamp->at, now);
}

} // namespace quirn
