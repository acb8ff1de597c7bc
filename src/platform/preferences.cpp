#include "platform/preferences.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quirn {

namespace {

QString& pendingPrefix() {
    static QString prefix = QString::fromLatin1(PreferenceStore::kDefaultPrefix);
    return prefix;
}

// Never destroyed: a QObject torn down among the static destructors after the application object
// is gone only risks a crash at exit. Every change is on disk by then: written through, or written
// behind and flushed when the application quits (instance()).
PreferenceStore*& sharedStore() {
    static PreferenceStore* store = nullptr;
    return store;
}

QString fromStd(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// How deep a stored value may nest (a list is 1, a list of lists 2). Our own values are at most a
// list of text; the room above is for values other versions may store.
constexpr int kMaxValueDepth = 32;

// The nesting depth of `value`, counted without recursion and given up once beyond `cap`.
int nestingOf(const nlohmann::json& value, int cap) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, value.is_structured() ? 1 : 0}};
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (deepest > cap) return deepest;
        for (const auto& child : *v)
            if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// "<file>.bad", or "<file>.bad.2", ".bad.3" ... when earlier ones are there: each damaged file
// that is put aside is kept.
QString freeAsideName(const QString& file) {
    const QString first = file + ".bad";
    if (!QFileInfo::exists(first)) return first;
    for (int n = 2;; ++n) {
        const QString next = first + "." + QString::number(n);
        if (!QFileInfo::exists(next)) return next;
    }
}

} // namespace

// Writes whole files of the store, now or behind on a thread of its own, never an earlier text
// over a later one: every text gets its number when it is handed over (on the UI thread, so in
// the order of the calls), and a file write happens only for a text newer than the last written.
class PreferenceStore::Writer {
public:
    explicit Writer(QString path) : path_(std::move(path)) {}
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join(); // writes what is still waiting first
    }

    bool writeNow(std::string text, QString& error) {
        const uint64_t number = ++handedOut_;
        return write(number, text, error);
    }

    void writeBehind(std::string text) {
        const uint64_t number = ++handedOut_;
        {
            std::lock_guard lock(mutex_);
            waiting_ = {number, std::move(text)}; // only the newest text matters: each is the whole file
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !waiting_ && !busy_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return waiting_ || stop_; });
            if (!waiting_) return; // stopped with nothing left to write
            auto [number, text] = std::move(*waiting_);
            waiting_.reset();
            busy_ = true;
            lock.unlock();
            QString error;
            if (!write(number, text, error))
                qWarning("[Preferences] could not write %s: %s", qPrintable(path_), qPrintable(error));
            lock.lock();
            busy_ = false;
            done_.notify_all();
        }
    }

    bool write(uint64_t number, const std::string& text, QString& error) {
        std::lock_guard file(fileMutex_);
        if (number <= written_) return true; // a later text is on disk already
        written_ = number;
        const QString parent = QFileInfo(path_).path();
        if (!QDir().mkpath(parent)) {
            error = "cannot create " + parent;
            return false;
        }
        QSaveFile out(path_);
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
            !out.commit()) {
            error = out.errorString();
            return false;
        }
        return true;
    }

    const QString path_;
    std::atomic<uint64_t> handedOut_{0};
    std::mutex fileMutex_;
    uint64_t written_ = 0; // under fileMutex_
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::optional<std::pair<uint64_t, std::string>> waiting_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;
};

PreferenceStore::PreferenceStore(QString filePath, QString prefix)
    : filePath_(std::move(filePath)), prefix_(std::move(prefix)), values_(nlohmann::json::object()),
      writer_(std::make_unique<Writer>(filePath_)) {
    const QFileInfo info(filePath_);
    if (!info.exists()) return;
    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly)) {
        // Leave an unreadable file alone: writing now would replace values we could not see.
        writable_ = false;
        loadProblem_ = "cannot read the preferences (" + file.errorString() + "); changes are kept for this run only";
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    nlohmann::json parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        // A value nested deeper than any of ours (a damaged or crafted file) is dropped: writing it
        // back would recurse once per level. The rest of the settings are kept, and the file as it
        // was is kept beside it.
        QStringList dropped;
        for (auto it = parsed.begin(); it != parsed.end();) {
            if (nestingOf(*it, kMaxValueDepth) > kMaxValueDepth) {
                dropped << fromStd(it.key());
                it = parsed.erase(it);
            } else {
                ++it;
            }
        }
        values_ = std::move(parsed);
        if (!dropped.isEmpty()) {
            const QString aside = freeAsideName(filePath_);
            const bool kept = QFile::copy(filePath_, aside);
            loadProblem_ = "settings nested too deeply were left out (" + dropped.join(", ") + ")" +
                           (kept ? "; the file as it was is kept in " + aside : QString());
            if (!kept) writable_ = false;
        }
        return;
    }
    // Keep the damaged file for inspection and start over with an empty store. An earlier damaged
    // file kept aside stays as it is.
    const QString aside = freeAsideName(filePath_);
    if (QFile::rename(filePath_, aside)) {
        loadProblem_ = "the preferences file was damaged; it was moved to " + aside + " and defaults apply";
    } else {
        writable_ = false;
        loadProblem_ = "the preferences file is damaged and could not be moved aside; changes are kept for this "
                       "run only";
    }
}

PreferenceStore::~PreferenceStore() = default; // the writer writes what still waits first

void PreferenceStore::flush() {
    writer_->flush();
}

QString PreferenceStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quirn/preferences.json";
}

void PreferenceStore::setPrefix(const QString& prefix) {
    if (!sharedStore()) pendingPrefix() = prefix;
}

QString PreferenceStore::prefix() {
    return sharedStore() ? sharedStore()->keyPrefix() : pendingPrefix();
}

PreferenceStore& PreferenceStore::instance() {
    auto& store = sharedStore();
    if (!store) {
        store = new PreferenceStore(defaultFilePath(), pendingPrefix());
        // Never destroyed (above), so what is written behind is flushed when the application quits.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, store, [s = store] { s->flush(); });
    }
    return *store;
}

std::string PreferenceStore::fullKey(const QString& key) const {
    return (prefix_ + key).toStdString();
}

const nlohmann::json* PreferenceStore::find(const QString& key) const {
    const auto it = values_.find(fullKey(key));
    return it == values_.end() ? nullptr : &*it;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    return v->get<qint64>();
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return fromStd(v->get_ref<const std::string&>());
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    const auto* v = find(key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& item : *v) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(fromStd(item.get_ref<const std::string&>()));
    }
    return out;
}

bool PreferenceStore::setBool(const QString& key, bool value) {
    return put(key, value);
}
bool PreferenceStore::setInt(const QString& key, qint64 value) {
    return put(key, value);
}

bool PreferenceStore::setDouble(const QString& key, double value) {
    // JSON has no NaN or infinity; keep those out of the file rather than breaking it.
    if (!std::isfinite(value)) {
        lastWriteError_ = "not a finite number";
        return false;
    }
    return put(key, value);
}

bool PreferenceStore::setString(const QString& key, const QString& value) {
    return put(key, value.toStdString());
}

bool PreferenceStore::setStringList(const QString& key, const QStringList& value) {
    nlohmann::json list = nlohmann::json::array();
    for (const QString& s : value) list.push_back(s.toStdString());
    return put(key, std::move(list));
}

bool PreferenceStore::put(const QString& key, nlohmann::json value) {
    const std::string full = fullKey(key);
    values_[full] = std::move(value);
    written_.erase(full);
    const bool ok = save();
    emit changed(key);
    return ok;
}

void PreferenceStore::remember(const std::vector<std::pair<QString, nlohmann::json>>& values) {
    for (const auto& [key, value] : values) {
        const std::string full = fullKey(key);
        values_[full] = value;
        written_.erase(full);
    }
}

bool PreferenceStore::setValues(const std::vector<std::pair<QString, nlohmann::json>>& values) {
    remember(values);
    const bool ok = save();
    for (const auto& [key, value] : values) emit changed(key);
    return ok;
}

void PreferenceStore::setValuesBehind(const std::vector<std::pair<QString, nlohmann::json>>& values) {
    remember(values);
    if (writable_) writer_->writeBehind(text());
    for (const auto& [key, value] : values) emit changed(key);
}

bool PreferenceStore::contains(const QString& key) const {
    return find(key) != nullptr;
}

bool PreferenceStore::remove(const QString& key) {
    values_.erase(fullKey(key));
    written_.erase(fullKey(key));
    const bool ok = save();
    emit changed(key);
    return ok;
}

bool PreferenceStore::clear() {
    const std::string prefix = prefix_.toStdString();
    for (auto it = values_.begin(); it != values_.end();) {
        if (it.key().compare(0, prefix.size(), prefix) == 0) {
            written_.erase(it.key());
            it = values_.erase(it);
        } else {
            ++it;
        }
    }
    const bool ok = save();
    emit changed(QString());
    return ok;
}

QStringList PreferenceStore::keys() const {
    const std::string prefix = prefix_.toStdString();
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (it.key().compare(0, prefix.size(), prefix) == 0) out.push_back(fromStd(it.key().substr(prefix.size())));
    }
    return out; // the object's keys are already sorted
}

std::string PreferenceStore::text() {
    // Values come in through QString (valid UTF-16) but a loaded file may hold broken UTF-8;
    // write such text with replacement characters rather than failing the whole store.
    // Compact: the file is for the program, and indentation would grow with every nesting level.
    // The same bytes as dumping the whole object, but each value is serialised once per change.
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    // The whole file is a few megabytes when lessons hold much ink: sized once, not grown as it is
    // written.
    std::size_t size = 2;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        auto cached = written_.find(it.key());
        if (cached == written_.end())
            cached = written_.emplace(it.key(), it.value().dump(-1, ' ', false, replace)).first;
        size += it.key().size() + cached->second.size() + 4;
    }
    std::string text;
    text.reserve(size + size / 16);
    text += '{';
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (text.size() > 1) text += ',';
        text += nlohmann::json(it.key()).dump(-1, ' ', false, replace);
        text += ':';
        text += written_.find(it.key())->second;
    }
    text += '}';
    return text;
}

bool PreferenceStore::save() {
    if (!writable_) {
        lastWriteError_ = loadProblem_;
        return false;
    }
    QString error;
    if (!writer_->writeNow(text(), error)) {
        lastWriteError_ = error;
        return false;
    }
    lastWriteError_.clear();
    return true;
}

} // namespace quirn
