#pragma once
// Quirn's structured logger.
//
// Log::i("Library", "opened", {{"id", id}}) builds a LogRecord (time, level, tag, message,
// optional fields and error, and the installation context once DeviceId::ensure has run) and hands
// it to the sink: by default the console sink, which writes record.toLine() to stderr. Records
// below info are dropped before anything is built. Emitting never throws; a failing sink loses
// that one record. Tests replace the sink to capture records.
//
// debugPrint() is for the free "[recognition] ..." lines that modules print while developing:
// straight to stderr, no record, no level.
//
// Safe to call from any thread; the sink runs on the calling thread under a lock.
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

enum class LogLevel { trace, debug, info, warn, error };

// "trace", "debug", "info", "warn", "error".
const char* logLevelName(LogLevel level);
// "TRC", "DBG", "INF", "WRN", "ERR".
const char* logLevelCode(LogLevel level);
// "LogLevel.info" and the like.
QString toString(LogLevel level);

using LogTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

struct LogRecord {
    LogTime ts;
    LogLevel level = LogLevel::info;
    QString tag;
    QString msg;
    std::optional<nlohmann::ordered_json> fields; // an object, or none
    std::optional<QString> err;
    std::optional<nlohmann::ordered_json> context; // an object, or none

    // "HH:MM:SS.mmm INF [tag] message {fields} err=error" in local time; the fields part only when
    // there are fields, the error part only when there is an error. The context is not shown.
    QString toLine() const;
    // Context entries, then "ts" (UTC, ISO 8601, milliseconds and the microseconds when not zero,
    // "Z"), "lvl", "tag", "msg", "fields" (only when non-empty) and "err" (only when present).
    nlohmann::ordered_json toJson() const;
};

class Log {
public:
    // Built into this version: whether this is a debug build of Quirn (reported at start-up).
    static constexpr bool debug = false;
    static constexpr LogLevel minLevel = LogLevel::info;

    using Fields = std::optional<nlohmann::ordered_json>;
    using Error = std::optional<QString>;

    static void d(const QString& tag, const QString& message);
    static void i(const QString& tag, const QString& message, Fields fields = std::nullopt);
    static void w(const QString& tag, const QString& message, Error error = std::nullopt);
    static void w(const QString& tag, const QString& message, const std::exception& error);
    static void e(const QString& tag, const QString& message, Fields fields = std::nullopt, Error error = std::nullopt);
    static void e(const QString& tag, const QString& message, Fields fields, const std::exception& error);

    // The context every record carries; an empty object means none.
    static void setContext(nlohmann::ordered_json context);
    static nlohmann::ordered_json context();

    using Sink = std::function<void(const LogRecord&)>;
    // Replaces the sink; an empty function restores the console sink.
    static void setSink(Sink sink);

private:
    static void emitRecord(LogLevel level, const QString& tag, const QString& message, Fields fields, Error error);
};

// The console sink: one line per record on stderr.
struct ConsoleSink {
    static void add(const LogRecord& record);
};

// Prints `line` to stderr as it is, for the bracketed debug lines ("[board] ...").
void debugPrint(const QString& line);

// Text of an exception for a record's error, including nested causes' what().
QString errorText(const std::exception& error);

// RAII capture of records for tests: installs a sink that collects records, restores the console
// sink (and an empty context) on destruction.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    const std::vector<LogRecord>& records() const { return *records_; }
    void clear() { records_->clear(); }

private:
    std::shared_ptr<std::vector<LogRecord>> records_;
};

} // namespace quirn
