// The planning windows' plain rules as tables: the ISO 8601 reader and the date texts built on it,
// minute and size labels, file kinds, the coverage map's states, debt and weakest five, the
// syllabus columns, and the week stepping across a year end and a change of daylight-saving time.
#include "desk/planning/add_goal_form.h"
#include "desk/planning/availability_sheet.h"
#include "desk/planning/coverage_map.h"
#include "desk/planning/goals_overlay.h"
#include "desk/planning/syllabus_overlay.h"
#include "ui/desk_format.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quirn;

namespace {

// Runs the body with the process in `zone`, restoring the zone after.
struct ScopedZone {
    // The old value is saved in the initialiser list, before the body overwrites TZ; a zone name
    // the system knows is expected.
    explicit ScopedZone(const char* zone) : previous_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        // The C library keeps the zone it last read, so it has to be told to read TZ again after
        // each change.
        tzset();
    }
    ~ScopedZone() {
        // An empty saved value stands for TZ not having been set. The variable is then removed,
        // because an empty TZ means UTC to the C library rather than the system's own zone.
        if (previous_.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous_);
        tzset();
    }
    QByteArray previous_;
};

TEST(DeskFormat, ReadsIso8601DatesOffsetsAndFractions) {
    // Kolkata is five and a half hours ahead of UTC all year, so a text without an offset that was
    // wrongly read as UTC would miss the expected moment by 5:30.
    ScopedZone zone("Asia/Kolkata");
    struct Row {
        const char* text;
        bool parses, zoned;
        const char* utc; // the moment in UTC, ISO form
    };
    // Texts without an offset are local: midnight on 5 March here is 18:30 UTC on the 4th. An
    // offset is subtracted, so 10:00 at -0800 is 18:00 UTC. Fractions end at milliseconds: .25
    // gives 250 and .123456 is cut to 123. A day or hour that does not exist is refused, not
    // rolled over into the next one.
    const Row rows[] = {
        {"2025-03-05", true, false, "2025-03-04T18:30:00.000Z"},
        {"2025-03-05T10:00", true, false, "2025-03-05T04:30:00.000Z"},
        {"2025-03-05 10:00:15.25", true, false, "2025-03-05T04:30:15.250Z"},
        {"2025-03-05T10:00:00.123456Z", true, true, "2025-03-05T10:00:00.123Z"},
        {"2025-03-05T10:00:00+05:30", true, true, "2025-03-05T04:30:00.000Z"},
        {"2025-03-05T10:00:00-0800", true, true, "2025-03-05T18:00:00.000Z"},
        {"2025-03-05T10:00:00+02", true, true, "2025-03-05T08:00:00.000Z"},
        {"2025-02-30", false, false, ""},
        {"2025-03-05T25:00", false, false, ""},
        {"soon", false, false, ""},
        {"", false, false, ""},
    };
    for (const Row& r : rows) {
        const std::optional<IsoStamp> s = readIso8601(QString::fromUtf8(r.text));
        ASSERT_EQ(s.has_value(), r.parses) << r.text;
        // A refused text has no moment to compare; the assertion above has already checked that
        // refusal was expected.
        if (!s) continue;
        EXPECT_EQ(s->zoned, r.zoned) << r.text;
        // Comparing in UTC with milliseconds checks the moment itself, whichever zone the stamp
        // was read in.
        EXPECT_EQ(s->at.toUTC().toString(Qt::ISODateWithMs), QString::fromUtf8(r.utc)) << r.text;
    }
}

TEST(DeskFormat, DaysMonthsMinutesAndNumbers) {
    // Los Angeles is behind UTC, so reading a zoned stamp in local time would show: midnight UTC
    // on 5 March is still the afternoon of the 4th there.
    ScopedZone zone("America/Los_Angeles");
    EXPECT_EQ(fmtDate(QDate(2026, 5, 4)), QStringLiteral("4 May 2026"));
    EXPECT_EQ(isoDay(QDate(2026, 5, 4)), QStringLiteral("2026-05-04"));
    // The year is padded to four digits, which keeps ISO days in date order when they are compared
    // as text.
    EXPECT_EQ(isoDay(QDate(987, 1, 9)), QStringLiteral("0987-01-09"));
    // 23:30 at -05:00 is 04:30 UTC the next day, hence 6 March. The stamp without an offset keeps
    // its own date, although 22:00 here is already 1 January in UTC. Text that is no date comes
    // back unchanged.
    const std::pair<const char*, const char*> days[] = {
        {"2025-03-05", "5 Mar 2025"},
        // A zoned stamp is read in UTC: calendar dates may come as UTC midnight.
        {"2025-03-05T00:00:00Z", "5 Mar 2025"},
        {"2025-03-05T23:30:00-05:00", "6 Mar 2025"},
        {"2025-12-31T22:00", "31 Dec 2025"},
        {"soon", "soon"},
        {"", ""},
    };
    for (const auto& [text, shown] : days)
        EXPECT_EQ(prettyDay(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;
    // Zero and below mean no time and give a dash. From 60 on, hours are split off and a zero
    // remainder is dropped: 240 is "4 h", 61 is "1 h 1 min".
    const std::pair<qint64, const char*> mins[] = {{-5, "—"},          {0, "—"},       {1, "1 min"},
                                                   {30, "30 min"},     {59, "59 min"}, {60, "1 h"},
                                                   {90, "1 h 30 min"}, {240, "4 h"},   {61, "1 h 1 min"}};
    for (const auto& [m, text] : mins) EXPECT_EQ(minsLabel(m), QString::fromUtf8(text)) << m;
    // Whether a decimal is shown depends on the value before rounding: 2.0 is whole and gives "2",
    // while 2.96 is not and gives "3.0". Halves go away from zero, so -1.25 becomes -1.3.
    const std::pair<double, const char*> numbers[] = {{2.0, "2"}, {2.46, "2.5"},   {2.96, "3.0"},
                                                      {0, "0"},   {-1.25, "-1.3"}, {12.04, "12.0"}};
    for (const auto& [v, text] : numbers) EXPECT_EQ(fmtNumber(v), QString::fromUtf8(text)) << v;
    // Up to 13 the count stays in days; from 14 it is rounded to the nearest week: 17 / 7 is 2.43,
    // so 2 weeks, and 18 / 7 is 2.57, so 3.
    const std::tuple<qint64, const char*> spans[] = {{13, "13 days"}, {14, "2 weeks"}, {17, "2 weeks"}, {18, "3 weeks"},
                                                     {1, "1 day"},    {0, "0 days"},   {10, "10 days"}};
    for (const auto& [n, text] : spans) EXPECT_EQ(weeksish(n), QString::fromUtf8(text)) << n;
    // Asked for weeks, unitLabel keeps to weeks even for a few days: 3 / 7 rounds to 0, where
    // weeksish would stay with days.
    EXPECT_EQ(unitLabel(3, true), QStringLiteral("0 weeks"));
    EXPECT_EQ(unitLabel(7, true), QStringLiteral("1 week"));
    // A half moves away from zero on both sides; rounding halves to even would give 16 and -16.
    EXPECT_EQ(roundHalfAway(16.5), 17);
    EXPECT_EQ(roundHalfAway(-16.5), -17);
}

TEST(DeskFormat, StepsByCalendarDaysAcrossYearEndAndDaylightSaving) {
    ScopedZone zone("Europe/London");
    // Steps are counted in calendar days, not in seconds. The week from 20 October has an extra
    // hour, so adding 7 × 24 hours to its local midnight would end at 23:00 on the 26th instead of
    // on the 27th. A start that cannot be read gives no week at all.
    const std::tuple<const char*, int, std::optional<QString>> rows[] = {
        {"2025-12-29", 1, QStringLiteral("2026-01-05")},
        {"2026-01-05", -1, QStringLiteral("2025-12-29")},
        {"2025-03-03", -1, QStringLiteral("2025-02-24")},
        {"2025-03-03", 1, QStringLiteral("2025-03-10")},
        // London moves its clocks on 30 March and 26 October 2025.
        {"2025-03-24", 1, QStringLiteral("2025-03-31")},
        {"2025-10-20", 1, QStringLiteral("2025-10-27")},
        {"2025-10-27T00:00:00Z", -1, QStringLiteral("2025-10-20")},
        {"", 1, std::nullopt},
        {"week one", 1, std::nullopt},
    };
    for (const auto& [from, weeks, to] : rows)
        EXPECT_EQ(stepWeek(QString::fromUtf8(from), weeks), to) << from << " " << weeks;
}

TEST(GoalTexts, DateLabelCountsCalendarDaysFromThreeInTheAfternoon) {
    ScopedZone zone("Asia/Kolkata");
    // At 15:00, the midnight that starts 5 May is only nine hours off, yet the label says "in 1
    // day": dates are subtracted, not hours. The local time is built after the zone is set, since
    // it depends on it.
    const QDateTime now(QDate(2026, 5, 4), QTime(15, 0), Qt::LocalTime);
    // A day already past keeps its date but gets no count. Missing, empty and unreadable texts all
    // give no label, unlike prettyDay, which hands unreadable text back.
    const std::pair<std::optional<QString>, std::optional<QString>> rows[] = {
        {QStringLiteral("2026-05-04"), QStringLiteral("4 May 2026 · today")},
        {QStringLiteral("2026-05-05"), QStringLiteral("5 May 2026 · in 1 day")},
        {QStringLiteral("2026-05-06"), QStringLiteral("6 May 2026 · in 2 days")},
        {QStringLiteral("2026-05-14"), QStringLiteral("14 May 2026 · in 10 days")},
        {QStringLiteral("2026-05-03"), QStringLiteral("3 May 2026")},
        // A zoned stamp is turned into local time first: 20:00 UTC is 01:30 the next day here.
        {QStringLiteral("2026-05-05T20:00:00Z"), QStringLiteral("6 May 2026 · in 2 days")},
        {QStringLiteral("next spring"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, label] : rows)
        EXPECT_EQ(goalDateLabel(text, now), label) << text.value_or("none").toStdString();
}

TEST(GoalTexts, AvailabilityLinesAndMenus) {
    CadraGoal g;
    EXPECT_EQ(availabilityText(g), QStringLiteral("How much time do you have?"));
    EXPECT_TRUE(availabilityUnset(g));
    // One half is enough to replace the question; the half still unset shows the dash that
    // minsLabel gives for no minutes.
    g.weekendMins = 60;
    EXPECT_EQ(availabilityText(g), QStringLiteral("— weekdays · 1 h weekends"));
    g.weekdayMins = 30;
    g.weekendMins = 90;
    g.blackouts = {QStringLiteral("2020-01-01")};
    EXPECT_EQ(availabilityText(g), QStringLiteral("30 min weekdays · 1 h 30 min weekends · 1 day off"));
    // Days off are counted as entries, without being read as dates: "x" makes the third.
    g.blackouts << QStringLiteral("2026-01-02") << QStringLiteral("x");
    EXPECT_EQ(availabilityText(g), QStringLiteral("30 min weekdays · 1 h 30 min weekends · 3 days off"));

    // Joining key and label into one string checks the entries, their wording and their order in a
    // single comparison.
    auto keys = [](const CadraGoal& goal) {
        QStringList out;
        for (const GoalMenuEntry& e : goalMenuEntries(goal)) out << e.key + QLatin1Char('=') + e.label;
        return out.join(QLatin1Char(','));
    };
    CadraGoal plain;
    EXPECT_EQ(keys(plain), QStringLiteral("primary=Make primary,date=Set target date,remove=Remove"));
    // A date that is present but empty counts as no date, so the menu is the same as for a goal
    // without one.
    plain.examDate = QString();
    EXPECT_EQ(keys(plain), QStringLiteral("primary=Make primary,date=Set target date,remove=Remove"));
    // Each field changes its own part of the menu: a primary goal loses "Make primary", a
    // non-empty date, even an unreadable one, brings "Change date" and "Clear date", and a course
    // brings "Refine plan".
    CadraGoal full;
    full.isPrimary = true;
    full.examDate = QStringLiteral("not a date");
    full.courseId = 4;
    EXPECT_EQ(keys(full), QStringLiteral("date=Change date,cleardate=Clear date,refine=Refine plan,remove=Remove"));

    // Half past midnight on 4 May: the range starts the day before, and with no date chosen yet
    // the picker opens 30 days ahead, on 3 June.
    const QDateTime now(QDate(2026, 5, 4), QTime(0, 30), Qt::LocalTime);
    const DayRange r = goalDayRange(now, std::nullopt);
    EXPECT_EQ(r.first, QDate(2026, 5, 3));
    EXPECT_EQ(r.initial, QDate(2026, 6, 3));
    EXPECT_EQ(r.last, QDate(2032, 1, 1));
}

TEST(GoalTexts, FileKindsSizesAndAwayDays) {
    // The case of the extension does not matter, and a name without a dot is taken as an extension
    // itself. Unlisted kinds fall back to the general binary type.
    const std::pair<const char*, const char*> mimes[] = {
        {"Syllabus.PDF", "application/pdf"},
        {"a.png", "image/png"},
        {"photo.JPG", "image/jpeg"},
        {"b.jpeg", "image/jpeg"},
        {"c.webp", "image/webp"},
        {"notes.txt", "application/octet-stream"},
        {"pdf", "application/pdf"},
        {"archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& [name, mime] : mimes)
        EXPECT_EQ(mimeFor(extensionOf(QString::fromUtf8(name))), QString::fromUtf8(mime)) << name;
    // Sizes round up to the next full 1024 bytes: 1025 and 1500 are both 2 KB, and only an empty
    // file shows 0.
    const std::pair<qint64, const char*> sizes[] = {{1024, "1 KB"}, {1025, "2 KB"}, {0, "0 KB"}, {1500, "2 KB"}};
    for (const auto& [bytes, label] : sizes) EXPECT_EQ(kilobytesLabel(bytes), QString::fromUtf8(label)) << bytes;
    EXPECT_EQ(goalPresets().size(), 6);
    EXPECT_EQ(goalPresets().last(), QStringLiteral("K–12 subjects"));

    QStringList days = {QStringLiteral("2026-03-10"), QStringLiteral("2026-04-01")};
    // Adding a day already in the list changes nothing, and an earlier day goes to the front
    // instead of the end.
    EXPECT_EQ(withBlackout(days, QStringLiteral("2026-03-10")), days);
    EXPECT_EQ(withBlackout(days, QStringLiteral("2026-02-01")).first(), QStringLiteral("2026-02-01"));
    EXPECT_EQ(blackoutLabel(QStringLiteral("2026-03-10")), QStringLiteral("10 Mar 2026"));
    EXPECT_EQ(blackoutLabel(QStringLiteral("holiday")), QStringLiteral("holiday"));
    // As a choice, zero minutes is a real answer and reads "None", not the dash used for a missing
    // value.
    EXPECT_EQ(minuteChoiceLabel(0), QStringLiteral("None"));
    EXPECT_EQ(minuteChoiceLabel(90), QStringLiteral("1 h 30 min"));
}

// Builds one topic's record. Coverage 0 means not covered, retention runs from 0 to 1, and the
// source "declared" marks the student's own word as opposed to a test.
CadraMastery mastery(qint64 id, qint64 coverage, double retention, const char* source = "quiz") {
    CadraMastery m;
    m.topicId = id;
    m.coverage = coverage;
    m.retention = retention;
    m.source = QString::fromUtf8(source);
    return m;
}

TEST(CoverageRules, StatesDebtAndTheWeakestFive) {
    // Coverage is looked at first: retention 0.9 with coverage 0 is still untouched. For covered
    // topics the limits belong to the better state, so 0.7 is solid and 0.4 is fading, while 0.39
    // is stale.
    const std::tuple<std::optional<CadraMastery>, CellState> states[] = {
        {std::nullopt, CellState::untouched},    {mastery(1, 0, 0.9, "declared"), CellState::untouched},
        {mastery(1, 1, 0.7), CellState::solid},  {mastery(1, 1, 0.4), CellState::fading},
        {mastery(1, 1, 0.39), CellState::stale},
    };
    // A null pointer stands for a topic without any record, and it is treated like one that is not
    // covered.
    for (const auto& [m, state] : states) EXPECT_EQ(cellStateOf(m ? &*m : nullptr), state);
    EXPECT_EQ(cellTooltip({1, "Optics"}, nullptr), QStringLiteral("Optics — Not started"));
    // The "you said so" note belongs to covered topics; a declaration with coverage 0 reads like
    // no record.
    const CadraMastery declaredUncovered = mastery(1, 0, 0.1, "declared");
    EXPECT_EQ(cellTooltip({1, "Optics"}, &declaredUncovered), QStringLiteral("Optics — Not started"));
    const CadraMastery declared = mastery(1, 2, 0.8, "declared");
    EXPECT_EQ(cellTooltip({1, "Optics"}, &declared), QStringLiteral("Optics — Solid (you said so; not tested)"));

    EXPECT_EQ(debtText(1),
              QStringLiteral("1 covered topic has gone stale — counted as done, not currently remembered."));
    EXPECT_EQ(debtText(2),
              QStringLiteral("2 covered topics have gone stale — counted as done, not currently remembered."));

    // Topics are dealt out in turn, even numbers to Physics and odd ones to Chemistry, so the
    // ranking has to work across subjects.
    std::vector<MapSubject> subjects = {{"Physics", {}}, {"Chemistry", {}}};
    std::map<qint64, CadraMastery> held;
    const double retentions[] = {0.95, 0.1, 0.5, 0.3, 0.8, 0.2, 0.6, 0.05, 0.99};
    for (int i = 0; i < 9; ++i) {
        subjects[size_t(i % 2)].topics.push_back({100 + i, QStringLiteral("T%1").arg(i)});
        if (i < 8) held[100 + i] = mastery(100 + i, 1, retentions[i]);
    }
    held[108] = mastery(108, 0, 0.0); // not covered: never among the weakest
    QStringList weakest;
    // The weakest are ordered by rising retention: 0.05, 0.1, 0.2, 0.3, 0.5. The fifth, T2, is
    // only fading, so the list is not limited to stale topics as the debt is.
    for (const MapTopic& t : weakestTopics(subjects, held)) weakest << t.title;
    EXPECT_EQ(weakest, (QStringList{"T7", "T1", "T5", "T3", "T2"}));
    EXPECT_EQ(revisionDebt(subjects, held), 4); // 0.1, 0.3, 0.2, 0.05
    // A topic under two subjects counts twice.
    subjects[1].topics.push_back({101, "T1"});
    EXPECT_EQ(revisionDebt(subjects, held), 5);
    EXPECT_TRUE(weakestTopics(subjects, {}).empty());
}

TEST(SyllabusRules, ColumnsNeedTheirWidth) {
    // The widths fit columns of 221 with gaps of 18: 2 × 221 + 18 = 460, and 8 × 221 + 7 × 18 =
    // 1894. With one column or none there is no minimum.
    const std::pair<int, int> rows[] = {{0, 0}, {1, 0}, {2, 460}, {3, 699}, {8, 1894}};
    for (const auto& [n, width] : rows) EXPECT_EQ(minWidthForColumns(n), width) << n;
    // The colours come round again, so a seventh subject shares the first one's.
    EXPECT_EQ(subjectColour(6), subjectColour(0));
    EXPECT_EQ(subjectColour(1).rgba(), 0xFF52B788u);
}

} // namespace
