#pragma once
// Text forms the desk windows share: the one reader of the learning service's ISO 8601 texts,
// the calendar-date and day texts built on it, minute and duration labels, and the number form of
// marks and rates. Plain functions, so each is tested as a table.
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace quirn {

// An ISO 8601 text as read: the moment, and whether the text named a zone ("Z" or an offset).
struct IsoStamp {
    QDateTime at;  // local time when the text had no zone, else in the text's own offset
    QDate written; // the calendar date as written in the text
    bool zoned = false;
};

// Reads "2025-03-05", "2025-03-05T10:30", "2025-03-05 10:30:15.250", "…Z", "…+05:30", "…-0800"
// (fractions of any length, "T" or a blank between date and time). Anything else: none.
std::optional<IsoStamp> readIso8601(const QString& text);

// "Jan" … "Dec" for 1 … 12; empty outside.
QString shortMonthName(int month);

// 4 May 2026: the day without a leading zero, the short English month and the year.
QString fmtDate(const QDate& date);
// 2026-05-04: the year padded to four digits, month and day to two.
QString isoDay(const QDate& date);

// Days and dates from the service, shown as "5 Mar 2025". A text without a zone keeps its written
// date; a zoned one is shown by its UTC date, because the service sends calendar dates as UTC
// midnight. A text that does not parse comes back unchanged.
QString prettyDay(const QString& text);

// The calendar date a service text stands for (as prettyDay reads it), or none.
std::optional<QDate> serviceDay(const QString& text);

// The week `weeks` steps from `weekOf` (7 calendar days a step) as YYYY-MM-DD, or none when
// `weekOf` is no date.
std::optional<QString> stepWeek(const QString& weekOf, int weeks);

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
