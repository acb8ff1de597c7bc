#pragma once
// Backs each notebook of the library up to the sync service, end to end encrypted, and keeps the
// copies of one student's devices in step. Each notebook goes up whole: its file and a small
// metadata record (name, colour, subject), both encrypted under the notebook's own data key (DEK);
// the DEK is stored on the service wrapped under the account's master key. When another device
// stored a newer version, the two are merged by the store's snapshot merge and the result goes up.
//
// The application builds one engine and keeps it switched off: `markDirty`, which runs on every
// stroke, then returns at once, no status is held and nothing reaches the service. There is no
// switch in the product; the tests turn it on through SyncEngineTestAccess.
//
// Everything runs on the UI thread; the crypto and the merge run in the native core, off it.
// Nothing here throws to its callers: failures become a status and a "[Sync]" log line.
#include "sync/sync_client.h"
#include "sync/sync_types.h"

#include "bridge/records.h"

#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace quirn {

class KeyManager;
class PreferenceStore;
class TimerHandle;

// A service notebook whose data key does not open under this device's master key.
class WrongKeyException : public std::runtime_error {
public:
    explicit WrongKeyException(const QString& serverId);
    const QString& serverId() const { return serverId_; }

private:
    QString serverId_;
};

class SyncEngine {
public:
    struct Hooks {
        // The bytes of a library notebook's file; none when it is not in the library or has no file.
        std::function<QCoro::Task<std::optional<QByteArray>>(QString id)> bytesForNotebook;
        std::function<bool()> canImportNotebook;
        // Makes the open notebook's file complete on disk; awaited before every read of local bytes.
        std::function<QCoro::Task<void>()> checkpoint;
        // Creates a library notebook from a received one; its id, or none.
        std::function<QCoro::Task<std::optional<QString>>(IncomingNotebook)> importNotebook;
        std::function<std::optional<native::NotebookMetaDto>(const QString& id)> metaForNotebook;
        std::function<void()> notify;
        std::function<std::optional<QString>()> openNotebookId;
        std::function<QCoro::Task<void>()> reloadOpenDocument;
        std::function<QStringList()> syncableNotebookIds;
        // Replaces a notebook's file (closing the store first when it is open); false when it failed.
        std::function<QCoro::Task<bool>(QString id, QByteArray bytes)> writeNotebookBytes;
    };

    static constexpr qint64 kDebounceMs = 5000;
    // How often a merge starts over when the notebook changed while it ran, before giving up for
    // this round (the notebook stays dirty and is tried again).
    static constexpr int kMergeRounds = 3;
    static constexpr char kDeviceLabel[] = "quirn on Windows";

    SyncEngine(Hooks hooks, SyncClient& client, KeyManager& keys, PreferenceStore& prefs);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    bool enabled() const { return enabled_; }

    // A notebook changed: its upload starts 5 s after its last change.
    void markDirty(const QString& id) {
        if (!enabled_ || id.isEmpty()) return;
        markDirtyEnabled(id);
    }
    // Uploads a notebook now. Never fails to its caller.
    QCoro::Task<void> syncNow(QString id, bool force = false);

    SyncStatus statusFor(const QString& id) const;
    SyncStatus aggregateStatus() const;
    int pendingCount() const;
    QStringList conflictedIds() const;
    bool quotaNearlyFull() const;
    const std::set<QString>& contestedPages() const { return contested_; }
    void forgetContested(const QString& pageId);
    int importFailures() const { return importFailures_; }
    int wrongKeyCount() const { return wrongKeyCount_; }

    // Switches the engine off: pending uploads are forgotten; one already running goes on to its end.
    void disable();

    // --- catching up with the service (sync_catch_up.cpp) --------------------------------------
    // Re-sends re-wrapped data keys, uploads notebooks never uploaded, imports those other devices
    // stored. A call while one runs joins it rather than start a second. Never fails.
    QCoro::Task<void> catchUp();
    QCoro::Task<void> republishDeks();
    QCoro::Task<void> pushPending();
    // Imports every service notebook this device does not hold; the number imported.
    QCoro::Task<int> pullMissing();
    // The student's choice for a notebook in conflict. Never fails.
    QCoro::Task<void> resolveConflict(QString id, ConflictChoice choice);
    // Moves every notebook's data key to a master key that pairing brought. All or nothing: when
    // one data key does not open, nothing is rewritten, that notebook reads failed, and the answer
    // is false, so the caller keeps the old key. True when there was nothing to move.
    QCoro::Task<bool> rewrapDeksForNewMasterKey(QByteArray newKey);

    // Preference keys of a notebook's bookkeeping.
    static QString key(const QString& id, const char* suffix);
    static QString serverKey(const QString& serverId);

private:
    friend class SyncEngineTestAccess;
    enum class MergeOutcome { stored, conflict, busy };

    void markDirtyEnabled(const QString& id);
    void setStatus(const QString& id, SyncStatus status);
    void arm(const QString& id);
    QCoro::Task<QByteArray> ensureDek(QString id);
    // Bookkeeping entries, written together: one write of the preferences a reply. What a crash
    // may lose (the version of an upload) is written behind, off the UI thread; a notebook's server
    // id and data key are written through.
    using Entries = std::vector<std::pair<QString, nlohmann::json>>;
    static Entries serverEntries(const QString& id, const QString& serverId);
    static Entries versionEntries(const QString& id, const QString& etag, qint64 updatedAt);
    void storeVersion(const QString& id, const NotebookPutResult& version);
    std::optional<QString> serverId(const QString& id) const;
    QCoro::Task<MergeOutcome> mergeWithServer(QString id);
    QCoro::Task<std::optional<QByteArray>> freshLocalBytes(const QString& id);
    void notify();
    QCoro::Task<bool> importOne(RemoteNotebookMeta row);
    QCoro::Task<void> runCatchUp();
    void detach(const QString& id);

    Hooks hooks_;
    SyncClient& client_;
    KeyManager& keys_;
    PreferenceStore& prefs_;
    bool enabled_ = false;
    std::map<QString, SyncStatus> statuses_;
    std::vector<QString> statusOrder_; // ids in the order their statuses were first held
    std::map<QString, std::unique_ptr<TimerHandle>> timers_;
    std::set<QString> inFlight_;
    std::set<QString> changedInFlight_;
    std::set<QString> contested_;
    int importFailures_ = 0;
    int wrongKeyCount_ = 0;
    struct CatchUpFlight;
    std::shared_ptr<CatchUpFlight> catchUp_;
};

// One status for the whole library: the first of conflict, tooLarge, failed, syncing, dirty, synced
// among them, else localOnly.
SyncStatus aggregateSyncStatus(const std::vector<SyncStatus>& statuses);
// True when the metadata last sent (or none) differs from the current one.
bool metadataNeedsPatch(const std::optional<QString>& sent, const QString& current);
// The local ids of every "sync:<id>:<suffix>" key.
QStringList syncIdsWithSuffix(const QStringList& keys, const QString& suffix);
// The compact metadata text of a notebook: {"name","color","subject"} in that order.
QString syncMetadataJson(const native::NotebookMetaDto& meta);

} // namespace quirn
