#pragma once
// The key-value preference store: all of Quirn's configuration lives here (there is no
// configuration file of the student's own).
//
// Values are typed (bool, integer, double, text, list of text); structured values are stored by
// their owners as JSON text. Every key carries a prefix: the default one of ours, or
// "quirn_test." when the data folder is overridden (start-up sets it before the store is first
// opened). Keys of other prefixes share the file untouched, so a test install and the real one
// never see each other's values, and clear() only empties the current prefix.
//
// The store is one JSON object in one file, rewritten atomically (temporary file in the same
// folder, flushed, renamed) on every change. The write is synchronous: the file is small and the
// order of writes is then the order of the calls. Bookkeeping that is cheap to redo may be written
// behind instead (setValuesBehind): on a thread of the store's own, still in the order of the calls. A file that is not
// a JSON object is moved aside to "<file>.bad" (".bad.2" and on when earlier ones are kept) and the store starts empty,
// so a later write never silently destroys it; a file that exists but cannot be read leaves the store empty and
// read-only for this run. Values nested more than 32 deep are left out (the file as it was is copied aside first). The
// file is written compactly.
//
// UI thread only.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quirn {

class PreferenceStore : public QObject {
    Q_OBJECT
public:
    // The prefix of the normal install.
    static constexpr char kDefaultPrefix[] = "quirn.";
    // The prefix under the data-folder override.
    static constexpr char kTestPrefix[] = "quirn_test.";

    // Opens the store kept in `filePath` with keys under `prefix`. Never throws: see loadProblem().
    PreferenceStore(QString filePath, QString prefix);
    ~PreferenceStore() override;

    // The platform's app data folder + "/quirn/preferences.json".
    static QString defaultFilePath();

    // Sets the prefix of the process-wide store; takes effect only before instance() first runs.
    static void setPrefix(const QString& prefix);
    // The prefix the process-wide store uses (or will use).
    static QString prefix();
    // The process-wide store, opened on first use at defaultFilePath() with prefix().
    static PreferenceStore& instance();

    const QString& filePath() const { return filePath_; }
    const QString& keyPrefix() const { return prefix_; }
    // Empty when the file loaded cleanly (or did not exist); else what went wrong, for the log.
    const QString& loadProblem() const { return loadProblem_; }

    // Typed reads answer std::nullopt when the key is absent or holds another type. An integer
    // reads as a double too; a double never reads as an integer.
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Every setter changes memory at once, writes the file through and emits changed(), also when
    // the value did not change. Answers whether the file was written; on false, lastWriteError()
    // says why and memory still holds the new value for the rest of the run.
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);
    // Several values that belong together (the bookkeeping of one reply, say), with one write of
    // the file: it never holds some of them without the others, and the UI thread waits for one
    // write instead of one each. Values are text, integers or bools, as the setters above take
    // them. changed() follows for each key, in the order given. Answers like the setters.
    bool setValues(const std::vector<std::pair<QString, nlohmann::json>>& values);
    // The same, with the file written behind, on the store's own thread: memory and changed() at
    // once, the disk later, so the caller never waits for the flush. Writes keep the order of the
    // calls whatever their form: none lands before one called earlier, so the file always holds
    // the values of some call and of every call before it. The process ending abruptly may lose
    // the last of them: only for what is cheap to redo (a sync version tag, which a refused
    // upload then fetches again), never for what the student chose. A failed write is logged.
    void setValuesBehind(const std::vector<std::pair<QString, nlohmann::json>>& values);
    // Waits until every write behind is on disk (also done when the store is destroyed, and for
    // the process-wide store when the application quits).
    void flush();

    bool contains(const QString& key) const;
    bool remove(const QString& key);
    // Removes every key under this store's prefix; keys of other prefixes stay.
    bool clear();
    // The keys under this store's prefix, without the prefix, sorted.
    QStringList keys() const;

    const QString& lastWriteError() const { return lastWriteError_; }

signals:
    // `key` without the prefix; empty after clear().
    void changed(const QString& key);

private:
    class Writer;

    bool put(const QString& key, nlohmann::json value);
    void remember(const std::vector<std::pair<QString, nlohmann::json>>& values);
    std::string text();
    bool save();
    const nlohmann::json* find(const QString& key) const;
    std::string fullKey(const QString& key) const;

    QString filePath_;
    QString prefix_;
    nlohmann::json values_; // the whole file, every prefix
    // Each value as it stands in the file, kept until it changes: a write puts the file together
    // from these and serialises only what changed (a lesson's ink is large).
    std::map<std::string, std::string> written_;
    bool writable_ = true;
    QString loadProblem_;
    QString lastWriteError_;
    std::unique_ptr<Writer> writer_;
};

} // namespace quirn
