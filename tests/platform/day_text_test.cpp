// The one place days and moments are written: countdowns on the local calendar, day headings,
// and the time of something as the student would say it.
#include "platform/day_text.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(DayText, CountdownsCountCalendarDaysAndSayOneDay) {
    const QDate today(2026, 12, 17);
    const struct {
        std::optional<QDate> exam;
        const char* text;
    } rows[] = {
        {QDate(2026, 12, 17), "today"},     {QDate(2026, 12, 18), "in 1 day"}, {QDate(2026, 12, 19), "in 2 days"},
        {QDate(2027, 5, 2), "in 136 days"}, {QDate(2026, 12, 16), "passed"},   {std::nullopt, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(countdownText(r.exam, today), QString::fromUtf8(r.text)) << r.text;
    EXPECT_EQ(countdownText(1), QStringLiteral("in 1 day"));
    EXPECT_EQ(countdownText(136), countdownText(QDate(2027, 5, 2), today)) << "the same words from a count";
}

TEST(DayText, DayHeadingsAndShortDays) {
    EXPECT_EQ(longDay(QDate(2026, 12, 17)), QStringLiteral("Thursday 17 December"));
    EXPECT_EQ(shortDay(QDate(2026, 12, 17), QDate(2026, 12, 1)), QStringLiteral("Thu 17 Dec"));
    EXPECT_EQ(shortDay(QDate(2027, 1, 4), QDate(2026, 12, 1)), QStringLiteral("Mon 4 Jan 2027"));
    EXPECT_EQ(longDay(QDate()), QString());
}

TEST(DayText, MomentsReadAsTheStudentWouldSayThem) {
    const QDateTime now(QDate(2026, 12, 17), QTime(15, 0), Qt::LocalTime);
    const struct {
        QDateTime at;
        const char* text;
    } rows[] = {
        {now.addSecs(-10), "now"},
        {now.addSecs(-5 * 60), "5m ago"},
        {now.addSecs(-3 * 3600), "3h ago"},
        {QDateTime(QDate(2026, 12, 16), QTime(23, 0), Qt::LocalTime), "yesterday"},
        {QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::LocalTime), "4d ago"},
        {QDateTime(QDate(2026, 11, 2), QTime(9, 0), Qt::LocalTime), "2 Nov"},
        {QDateTime(QDate(2025, 11, 2), QTime(9, 0), Qt::LocalTime), "2 Nov 2025"},
    };
    for (const auto& r : rows) EXPECT_EQ(momentText(r.at, now), QString::fromUtf8(r.text)) << r.text;
    // A service text: its zone is honoured, and what does not parse is shown as it came.
    const QDateTime utcNow = now.toUTC();
    EXPECT_EQ(momentText(utcNow.addSecs(-120).toString(Qt::ISODate), now), QStringLiteral("2m ago"));
    EXPECT_EQ(momentText(QStringLiteral("last week"), now), QStringLiteral("last week"));
    EXPECT_EQ(momentText(QString(), now), QString());
}

} // namespace
} // namespace quirn
