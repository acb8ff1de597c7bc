/*
 * Turns log calls into records and hands each to a single sink. The level methods differ in the
 * level they pass and the optional parts they fill; all end in emitRecord, which filters, stamps
 * the time, adds the shared context and calls the sink. Context and sink live in one process-wide
 * state behind one mutex. Console output has a second mutex, shared by ConsoleSink and debugPrint;
 * a thread that needs both takes the state mutex first.
 */
#include "log/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace quirn {

namespace {

struct LogState {
    std::mutex mutex;
    nlohmann::ordered_json context = nlohmann::ordered_json::object();
    Log::Sink sink;
};

LogState& state() {
    static LogState s;
    return s;
}

std::mutex& consoleMutex() {
    static std::mutex m;
    return m;
}

// The replace handler turns invalid UTF-8 into U+FFFD where the default would throw, which inside
// emitRecord would cost the whole record.
std::string compactJson(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The lock spans text, newline and flush, so lines from different threads cannot mix.
void writeLine(const QByteArray& line) {
    std::lock_guard lock(consoleMutex());
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

const char* logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::trace:
        return "trace";
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warn:
        return "warn";
    case LogLevel::error:
        return "error";
    }
    return "info";
}

const char* logLevelCode(LogLevel level) {
    switch (level) {
    case LogLevel::trace:
        return "TRC";
    case LogLevel::debug:
        return "DBG";
    case LogLevel::info:
        return "INF";
    case LogLevel::warn:
        return "WRN";
    case LogLevel::error:
        return "ERR";
    }
    return "INF";
}

QString toString(LogLevel level) {
    return QStringLiteral("LogLevel.") + QLatin1String(logLevelName(level));
}

QString LogRecord::toLine() const {
    using namespace std::chrono;
    const auto secs = time_point_cast<seconds>(ts);
    const auto millis = duration_cast<milliseconds>(ts - secs).count();
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, int(millis));

    QString line = QString::fromLatin1(clock) + ' ' + QLatin1String(logLevelCode(level)) + " [" + tag + "] " + msg;
    if (fields && !fields->empty()) line += ' ' + QString::fromStdString(compactJson(*fields));
    if (err) line += " err=" + *err;
    return line;
}

nlohmann::ordered_json LogRecord::toJson() const {
    using namespace std::chrono;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (context && context->is_object()) {
        // Copied first so that the record's own keys win: a context entry named "msg" is
        // overwritten below, though it keeps its early place in the ordered object.
        for (auto it = context->begin(); it != context->end(); ++it) out[it.key()] = it.value();
    }
    const auto secs = time_point_cast<seconds>(ts);
    const auto micros = duration_cast<microseconds>(ts - secs).count();
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char stamp[48];
    const int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900,
                                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(micros / 1000));
    std::string ts_text(stamp, size_t(n));
    // Microseconds past the millisecond add three more digits: 123456 gives .123 and then 456, so
    // .123456Z, while 5000 gives .005Z.
    if (micros % 1000 != 0) {
        char extra[8];
        std::snprintf(extra, sizeof extra, "%03d", int(micros % 1000));
        ts_text += extra;
    }
    ts_text += 'Z';
    out["ts"] = ts_text;
    out["lvl"] = logLevelName(level);
    out["tag"] = tag.toStdString();
    out["msg"] = msg.toStdString();
    if (fields && !fields->empty()) out["fields"] = *fields;
    if (err) out["err"] = err->toStdString();
    return out;
}

void Log::emitRecord(LogLevel level, const QString& tag, const QString& message, Fields fields, Error error) {
    // The filter stands before the record is built, so a dropped level costs one comparison here;
    // with minLevel at info, every Log::d call ends on this line.
    if (level < minLevel) return;
    try {
        LogRecord record;
        record.ts = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        record.level = level;
        record.tag = tag;
        record.msg = message;
        record.fields = std::move(fields);
        record.err = std::move(error);
        auto& s = state();
        // Held until the sink returns, so records reach the sink one at a time. The mutex is not
        // recursive: a sink must not call Log, not even Log::context. debugPrint takes only the
        // console mutex and may be used from a sink.
        std::lock_guard lock(s.mutex);
        if (!s.context.empty()) record.context = s.context;
        if (s.sink)
            s.sink(record);
        else
            ConsoleSink::add(record);
    } catch (...) {
        // A record that cannot be made or written is lost; logging never fails its caller.
    }
}

void Log::d(const QString& tag, const QString& message) {
    emitRecord(LogLevel::debug, tag, message, std::nullopt, std::nullopt);
}

void Log::i(const QString& tag, const QString& message, Fields fields) {
    emitRecord(LogLevel::info, tag, message, std::move(fields), std::nullopt);
}

void Log::w(const QString& tag, const QString& message, Error error) {
    emitRecord(LogLevel::warn, tag, message, std::nullopt, std::move(error));
}

void Log::w(const QString& tag, const QString& message, const std::exception& error) {
    emitRecord(LogLevel::warn, tag, message, std::nullopt, errorText(error));
}

void Log::e(const QString& tag, const QString& message, Fields fields, Error error) {
    emitRecord(LogLevel::error, tag, message, std::move(fields), std::move(error));
}

void Log::e(const QString& tag, const QString& message, Fields fields, const std::exception& error) {
    emitRecord(LogLevel::error, tag, message, std::move(fields), errorText(error));
}

void Log::setContext(nlohmann::ordered_json context) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A value that is not an object, null included, clears the context, so emitRecord need only
    // test for empty.
    s.context = context.is_object() ? std::move(context) : nlohmann::ordered_json::object();
}

nlohmann::ordered_json Log::context() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.context;
}

// Waits for a running sink to finish, so once this returns the former sink is no longer called.
void Log::setSink(Sink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void ConsoleSink::add(const LogRecord& record) {
    writeLine(record.toLine().toUtf8());
}

void debugPrint(const QString& line) {
    try {
        writeLine(line.toUtf8());
    } catch (...) {
    }
}

// Follows nested exceptions by rethrowing each cause and recursing: "load failed" holding "disk
// full" gives "load failed: disk full". A cause that is not a std::exception ends the chain and
// leaves the text gathered so far.
QString errorText(const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        text += ": " + errorText(cause);
    } catch (...) {
    }
    return text;
}

// The sink holds its own shared pointer instead of this, so the vector lives as long as either the
// capture or the installed sink.
ScopedLogCapture::ScopedLogCapture() : records_(std::make_shared<std::vector<LogRecord>>()) {
    auto records = records_;
    Log::setSink([records](const LogRecord& r) { records->push_back(r); });
}

ScopedLogCapture::~ScopedLogCapture() {
    Log::setSink({});
    Log::setContext(nlohmann::ordered_json::object());
}

} // namespace quirn
