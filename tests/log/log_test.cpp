// Log records: the console line, the JSON form and its key order, levels, sinks and context.
#include "log/log.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace quirn;
using nlohmann::ordered_json;

namespace {

// Reads the count as microseconds since the clock's epoch, so a record's time is fixed by the test
// and not taken from the running clock.
LogTime at(std::int64_t micros) {
    return LogTime(std::chrono::microseconds(micros));
}

// Relies on ordered_json iterating in insertion order, so the result is the order in which the
// keys are written out. A plain json object would hand them back sorted.
std::vector<std::string> keysOf(const ordered_json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Runs the body with the local time zone set to UTC, so local clock times are predictable.
class UtcZone {
public:
    // Copies the old value before setenv, which may invalidate the pointer getenv returned. tzset
    // then makes the C library take up the changed variable.
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Puts the zone back even when an ASSERT leaves the test early. A variable that was unset is
    // removed again, not left behind with a value.
    ~UtcZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Holds nullopt when TZ was not set at all, which the destructor tells apart from a saved
    // value.
    std::optional<std::string> saved_;
};

} // namespace

TEST(LogRecord, ConsoleLineParts) {
    // Has to live as long as toLine() is being called, because the console clock shows local time.
    UtcZone utc;
    struct Row {
        const char* what;
        LogLevel level;
        std::optional<ordered_json> fields;
        std::optional<QString> err;
        QString expected;
    };
    // All rows share one instant: 1,700,000,000 s is 22:13:20 UTC, and of the further 123,456 µs
    // the line shows three digits, .123.
    const Row rows[] = {
        {"start-up record", LogLevel::info, ordered_json{{"debug", false}}, std::nullopt,
         R"(22:13:20.123 INF [Boot] app start {"debug":false})"},
        {"empty fields print nothing", LogLevel::info, ordered_json::object(), std::nullopt,
         "22:13:20.123 INF [Boot] app start"},
        {"warning with an error", LogLevel::warn, std::nullopt, QString("disk full"),
         "22:13:20.123 WRN [Boot] app start err=disk full"},
        {"fields keep their order, then the error", LogLevel::error, ordered_json{{"z", 1}, {"a", "x"}},
         QString("boom"), R"(22:13:20.123 ERR [Boot] app start {"z":1,"a":"x"} err=boom)"},
        {"trace and debug codes", LogLevel::trace, std::nullopt, std::nullopt, "22:13:20.123 TRC [Boot] app start"},
        {"debug code", LogLevel::debug, std::nullopt, std::nullopt, "22:13:20.123 DBG [Boot] app start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Aggregate initialisation follows the member order: time, level, tag, message, fields,
        // error, context.
        LogRecord r{at(1'700'000'000'123'456),
                    row.level,
                    "Boot",
                    "app start",
                    row.fields,
                    row.err,
                    ordered_json{{"dev", "d"}, {"plat", "windows"}}};
        EXPECT_EQ(r.toLine(), row.expected); // the context is never on the line
    }
}

TEST(LogRecord, ConsoleLinePadsTheClock) {
    UtcZone utc;
    // 22:13:20 less 22 hours is 00:13:20, and 7.005 s more gives 00:13:27.005. The hour 0 and the
    // 5 ms need leading zeros, which the usual 22:13:20.123 would not reveal. The LL suffix keeps
    // the product in 64 bits.
    LogRecord r{at(1'700'000'000'000'000 - 3600'000'000LL * 22 + 7'005'000),
                LogLevel::info,
                "T",
                "m",
                std::nullopt,
                std::nullopt,
                std::nullopt};
    EXPECT_EQ(r.toLine(), "00:13:27.005 INF [T] m");
}

// Context keys are merged at the top level ahead of the record's own, while the record's fields
// stay nested under one key. Absent parts and empty fields leave no key behind. No UtcZone is
// needed, since the stamp is in UTC.
TEST(LogRecord, JsonKeyOrderAndTimeStamp) {
    struct Row {
        const char* what;
        std::int64_t micros;
        std::optional<ordered_json> context, fields;
        std::optional<QString> err;
        std::vector<std::string> keys;
        // The fraction has three digits when the time is a whole number of milliseconds and six
        // otherwise: 123,000 µs gives .123, 0 gives .000 and 7 gives .000007.
        std::string ts;
    };
    const ordered_json ctx{{"dev", "abc"}, {"plat", "windows"}};
    const Row rows[] = {
        {"everything",
         1'700'000'000'123'456,
         ctx,
         ordered_json{{"n", 2}},
         QString("e"),
         {"dev", "plat", "ts", "lvl", "tag", "msg", "fields", "err"},
         "2023-11-14T22:13:20.123456Z"},
        {"no context, no fields",
         1'700'000'000'123'000,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"ts", "lvl", "tag", "msg"},
         "2023-11-14T22:13:20.123Z"},
        {"empty fields are left out",
         1'700'000'000'000'000,
         std::nullopt,
         ordered_json::object(),
         QString("e"),
         {"ts", "lvl", "tag", "msg", "err"},
         "2023-11-14T22:13:20.000Z"},
        {"microseconds only",
         1'700'000'000'000'007,
         ctx,
         std::nullopt,
         std::nullopt,
         {"dev", "plat", "ts", "lvl", "tag", "msg"},
         "2023-11-14T22:13:20.000007Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogRecord r{at(row.micros), LogLevel::warn, "Sync", "pull failed", row.fields, row.err, row.context};
        const ordered_json j = r.toJson();
        // Compares the whole key list, so a surplus key fails as surely as a missing or misplaced
        // one.
        EXPECT_EQ(keysOf(j), row.keys);
        EXPECT_EQ(j.at("ts"), row.ts);
        EXPECT_EQ(j.at("lvl"), "warn");
        EXPECT_EQ(j.at("tag"), "Sync");
        EXPECT_EQ(j.at("msg"), "pull failed");
    }
}

TEST(LogLevelText, NamesAndCodes) {
    EXPECT_EQ(toString(LogLevel::info), "LogLevel.info");
    EXPECT_EQ(toString(LogLevel::error), "LogLevel.error");
    // The bare name is what the JSON form writes under "lvl"; toString adds the type in front. The
    // STREQ form compares the characters, where EXPECT_EQ would compare two pointers.
    EXPECT_STREQ(logLevelName(LogLevel::trace), "trace");
    EXPECT_STREQ(logLevelCode(LogLevel::warn), "WRN");
}

TEST(Log, DropsRecordsBelowInfoAndCarriesTheContext) {
    // Must exist before the first call, as the checks below read what it collected.
    ScopedLogCapture capture;
    Log::d("Boot", "not shown");
    Log::i("Library", "opened", ordered_json{{"count", 3}});
    // Set between the calls on purpose: the record already emitted stays without a context, and
    // the three after it carry one.
    Log::setContext(ordered_json{{"dev", "0011aabbccddeeff"}, {"plat", "windows"}});
    Log::w("Storage", "slow", QString("took 2 s"));
    // An error may be given as text or as an exception, with or without fields before it. For an
    // exception, its what() text ends up in err.
    Log::e("Export", "failed", ordered_json{{"pages", 4}}, std::runtime_error("no space"));
    Log::w("Cadra", "offline", std::runtime_error("timeout"));

    const auto& recs = capture.records();
    // Five calls leave four records because the debug one is dropped. ASSERT stops the test here,
    // since the indexing below would otherwise run past the end.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].level, LogLevel::info);
    EXPECT_FALSE(recs[0].context.has_value()); // no context before the device id is known
    EXPECT_EQ(recs[0].fields, (ordered_json{{"count", 3}}));
    EXPECT_EQ(recs[1].err, QString("took 2 s"));
    EXPECT_EQ(keysOf(recs[1].toJson()).front(), "dev");
    EXPECT_EQ(recs[2].err, QString("no space"));
    EXPECT_EQ(recs[2].fields, (ordered_json{{"pages", 4}}));
    EXPECT_EQ(recs[3].err, QString("timeout"));
    // The two context keys followed directly by "ts" show that nothing slips in between them.
    const std::vector<std::string> ctxStart{"dev", "plat", "ts"};
    const auto keys = keysOf(recs[3].toJson());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3), ctxStart);
}

TEST(Log, EmittingNeverThrows) {
    // The exception has to be swallowed inside Log, so that a failing sink cannot break the code
    // that logs.
    Log::setSink([](const LogRecord&) { throw std::runtime_error("sink broke"); });
    EXPECT_NO_THROW(Log::i("Boot", "x"));
    EXPECT_NO_THROW(Log::e("Boot", "x", ordered_json{{"bad", std::string("\xff\xfe")}}, QString("e")));
    // An empty function brings back the console output that the capture below reads. Without this
    // the throwing sink would stay installed for later tests.
    Log::setSink({});
    // Text that is not UTF-8 in the fields still gives a line.
    testing::internal::CaptureStderr();
    // nlohmann's dump() throws on invalid UTF-8 by default, so the fields need a more lenient
    // conversion for the line to appear.
    Log::i("Boot", "odd", ordered_json{{"bad", std::string("\xff")}});
    // Stops after the key, leaving open what stands in for the bad byte, and starts at the level
    // because the clock varies.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("INF [Boot] odd {\"bad\":"), std::string::npos);
}

TEST(Log, ConsoleSinkPrintsOneLinePerRecordAndNothingForDebug) {
    testing::internal::CaptureStderr();
    Log::d("Boot", "hidden");
    Log::i("Boot", "app start", ordered_json{{"debug", Log::debug}});
    Log::w("Sync", "paused", QString("offline"));
    debugPrint("[recognition] debug overlay: no rows for page 3");
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    // The last line ends in a newline too, and without SkipEmptyParts the split would add an empty
    // fourth entry.
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << out.toStdString();
    // Checks just the shape of the clock, as the real time and zone differ from run to run;
    // endsWith covers the rest of the line.
    const QRegularExpression clock("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    EXPECT_TRUE(clock.match(lines[0]).hasMatch());
    EXPECT_TRUE(lines[0].endsWith(R"(INF [Boot] app start {"debug":false})"));
    EXPECT_TRUE(lines[1].endsWith("WRN [Sync] paused err=offline"));
    // Compared in full: debugPrint writes its text as given, with no clock, level or tag.
    EXPECT_EQ(lines[2], "[recognition] debug overlay: no rows for page 3");
}

TEST(Log, ErrorTextIncludesNestedCauses) {
    try {
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            // Must be called inside the handler, because it attaches the exception being handled
            // as the cause of the new one.
            std::throw_with_nested(std::runtime_error("cannot save notebook"));
        }
    } catch (const std::exception& e) {
        // The outer message comes first, then its cause after a colon. Catching by reference keeps
        // the thrown object's full type, through which the cause is reached.
        EXPECT_EQ(errorText(e), "cannot save notebook: disk full");
    }
}
