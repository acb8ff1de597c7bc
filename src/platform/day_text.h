#pragma once
// How Quirn writes days and moments, in one place: every window that shows a date, a countdown
// to one or the time of something reads the service's ISO 8601 texts here and writes them in
// the same words. Days are the student's local days; a calendar date the service sends as UTC
// midnight stays the date it names.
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

// The calendar date a service text stands for: a text without a zone keeps its written date; a
// zoned one is taken by its UTC date, because the service sends calendar dates as UTC midnight.
std::optional<QDate> serviceDay(const QString& text);
// serviceDay shown as "5 Mar 2025"; a text that does not parse comes back unchanged.
QString prettyDay(const QString& text);

// The week `weeks` steps from `weekOf` (7 calendar days a step) as YYYY-MM-DD, or none when
// `weekOf` is no date.
std::optional<QString> stepWeek(const QString& weekOf, int weeks);

// "Thursday 17 December": a day named in full, for headings (today's plan).
QString longDay(const QDate& date);
// A day in a row: "Thu 17 Dec", with the year only when it is not this year's.
QString shortDay(const QDate& date, const QDate& today);

// Calendar days from `today` to `date` on the local calendar (not 24-hour spans, so an exam
// tomorrow is 1 day away whatever the hour).
qint64 daysUntil(const QDate& date, const QDate& today);
// "today", "in 1 day", "in 5 days", "passed"; empty for no date.
QString countdownText(std::optional<QDate> date, const QDate& today);
// The same words for a count of days the service worked out.
QString countdownText(qint64 days);

// When something happened, from the student's now: "now", "5m ago", "3h ago", "yesterday",
// "4d ago", else "17 Dec" (with the year when it is another year's). Local time throughout.
QString momentText(const QDateTime& at, const QDateTime& now);
// The same for a service text ("2026-12-15T08:00:00Z"); a text that does not parse comes back
// unchanged, an empty one stays empty.
QString momentText(const QString& serviceText, const QDateTime& now);

} // namespace quirn
