/*
 * Keeps local notebooks and their encrypted copies on the sync service in step. A change marks its
 * notebook dirty and starts a debounce timer; syncNow then reads the bytes, encrypts them under
 * the notebook's own data key and uploads them with the last known version tag. A 412 answer leads
 * to mergeWithServer, which merges both copies, writes the file and uploads the result. Statuses
 * and in-flight marks live in memory, while server ids, version tags, wrapped keys and the last
 * sent metadata live in the preferences. The in-flight mark, held from the start of syncNow
 * through any merge, keeps a notebook to one sync at a time.
 */
#include "sync/sync_engine.h"

#include "auth/key_manager.h"
#include "bridge/api/crypto_api.h"
#include "bridge/api/storage_api.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "sync/sync_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace quirn {

namespace {

void say(const QString& line) {
    Log::i(QStringLiteral("Sync"), line);
}

} // namespace

// The list runs from most to least pressing and the first status present wins: synced, dirty and
// conflict together give conflict. An empty input, or one with localOnly alone, falls through to
// localOnly.
SyncStatus aggregateSyncStatus(const std::vector<SyncStatus>& statuses) {
    for (SyncStatus s : {SyncStatus::conflict, SyncStatus::tooLarge, SyncStatus::failed, SyncStatus::syncing,
                         SyncStatus::dirty, SyncStatus::synced})
        if (std::find(statuses.begin(), statuses.end(), s) != statuses.end()) return s;
    return SyncStatus::localOnly;
}

// Compares the exact text, so a change to the key order or layout in syncMetadataJson makes each
// notebook already sent count as changed and costs it one more patch.
bool metadataNeedsPatch(const std::optional<QString>& sent, const QString& current) {
    return !sent || *sent != current;
}

// Takes the id from between head and tail: “sync:n1:etag” with suffix “etag” has 12 characters, 5
// of head and 5 of tail, which leaves “n1”.
QStringList syncIdsWithSuffix(const QStringList& keys, const QString& suffix) {
    const QString head = QStringLiteral("sync:");
    const QString tail = QLatin1Char(':') + suffix;
    QStringList ids;
    for (const QString& k : keys) {
        // The length test also rejects keys where head and tail share a colon: “sync:etag” matches
        // both ends but has 9 characters against 10.
        if (!k.startsWith(head) || !k.endsWith(tail) || k.size() <= head.size() + tail.size()) continue;
        const QString id = k.mid(head.size(), k.size() - head.size() - tail.size());
        if (id.startsWith(QLatin1String("server:"))) continue; // a reverse entry, not a notebook
        ids << id;
    }
    return ids;
}

QString syncMetadataJson(const native::NotebookMetaDto& meta) {
    nlohmann::ordered_json j;
    j["name"] = meta.name.toStdString();
    j["color"] = static_cast<qint64>(meta.color);
    j["subject"] = meta.subject.toStdString();
    return QString::fromStdString(j.dump());
}

SyncEngine::SyncEngine(Hooks hooks, SyncClient& client, KeyManager& keys, PreferenceStore& prefs)
    : hooks_(std::move(hooks)), client_(client), keys_(keys), prefs_(prefs) {}

SyncEngine::~SyncEngine() = default;

QString SyncEngine::key(const QString& id, const char* suffix) {
    return QStringLiteral("sync:") + id + QLatin1Char(':') + QLatin1String(suffix);
}

QString SyncEngine::serverKey(const QString& serverId) {
    return QStringLiteral("sync:server:") + serverId;
}

void SyncEngine::notify() {
    if (hooks_.notify) hooks_.notify();
}

// The lookup has to come before the assignment, which creates the entry; otherwise new ids would
// never reach statusOrder_. Listeners are not told here, so callers call notify themselves.
void SyncEngine::setStatus(const QString& id, SyncStatus status) {
    if (statuses_.find(id) == statuses_.end()) statusOrder_.push_back(id);
    statuses_[id] = status;
}

SyncStatus SyncEngine::statusFor(const QString& id) const {
    const auto it = statuses_.find(id);
    return it == statuses_.end() ? SyncStatus::localOnly : it->second;
}

SyncStatus SyncEngine::aggregateStatus() const {
    if (!enabled_ || statuses_.empty()) return SyncStatus::localOnly;
    std::vector<SyncStatus> all;
    all.reserve(statuses_.size());
    for (const auto& [id, s] : statuses_) all.push_back(s);
    return aggregateSyncStatus(all);
}

int SyncEngine::pendingCount() const {
    int n = 0;
    for (const auto& [id, s] : statuses_)
        if (s == SyncStatus::dirty || s == SyncStatus::failed) ++n;
    return n;
}

QStringList SyncEngine::conflictedIds() const {
    QStringList ids;
    for (const QString& id : statusOrder_)
        if (statusFor(id) == SyncStatus::conflict) ids << id;
    return ids;
}

// Unknown figures or a limit of 0 count as not full. The division is done in double, as integers
// would give 0 for any use below the limit; 80 of 100 is already nearly full.
bool SyncEngine::quotaNearlyFull() const {
    const auto used = client_.quotaUsed();
    const auto limit = client_.quotaLimit();
    if (!enabled_ || !used || !limit || *limit == 0) return false;
    return double(*used) / double(*limit) >= 0.8;
}

void SyncEngine::forgetContested(const QString& pageId) {
    if (contested_.erase(pageId) > 0) notify();
}

// A sync already running is not stopped, but syncNow tests enabled_ at its end and does not arm a
// new timer.
void SyncEngine::disable() {
    enabled_ = false;
    timers_.clear(); // destroying a handle cancels its timer
}

// Storing the new handle drops the old one and so cancels its timer: a run of quick changes keeps
// pushing the sync back and ends in one upload.
void SyncEngine::arm(const QString& id) {
    timers_[id] = Clock::instance().after(kDebounceMs, [this, id] {
        auto syncing = syncNow(id);
        Q_UNUSED(syncing); // runs to its end on its own
    });
}

// The timer is armed in either case. If it fires while the upload still runs, syncNow returns at
// its in-flight check, and the changedInFlight_ mark then makes the end of that upload arm
// another.
void SyncEngine::markDirtyEnabled(const QString& id) {
    if (inFlight_.count(id)) {
        // Sent once this upload ends: the bytes on their way may not hold this change.
        changedInFlight_.insert(id);
    } else if (statusFor(id) != SyncStatus::syncing) {
        setStatus(id, SyncStatus::dirty);
        notify();
    }
    arm(id);
}

SyncEngine::Entries SyncEngine::serverEntries(const QString& id, const QString& serverId) {
    return {{key(id, "server_id"), serverId.toStdString()}, {serverKey(serverId), id.toStdString()}};
}

SyncEngine::Entries SyncEngine::versionEntries(const QString& id, const QString& etag, qint64 updatedAt) {
    return {{key(id, "etag"), etag.toStdString()}, {key(id, "synced_at"), updatedAt}};
}

void SyncEngine::storeVersion(const QString& id, const NotebookPutResult& version) {
    // Behind: a version tag lost to a crash costs one refused upload and a merge, not the UI
    // thread waiting for the disk after every upload.
    prefs_.setValuesBehind(versionEntries(id, version.etag, version.updatedAt));
}

std::optional<QString> SyncEngine::serverId(const QString& id) const {
    return prefs_.getString(key(id, "server_id"));
}

// The first call for a notebook makes its data key and stores it wrapped under the master key;
// later calls unwrap the stored one. Two first calls at once would each make a key and one would
// overwrite the other, so calls for one id must not overlap.
QCoro::Task<QByteArray> SyncEngine::ensureDek(QString id) {
    const std::optional<QString> stored = prefs_.getString(key(id, "wrapped_dek"));
    if (!stored) {
        const QByteArray& master = keys_.masterKey(); // throws without a master key
        auto generating = native::cryptoGenerateKey();
        const QByteArray dek = co_await generating;
        auto wrapping = native::cryptoEncrypt(master, dek);
        const QByteArray wrapped = co_await wrapping;
        // Stored before the key is returned, so no ciphertext is made under a key whose wrapped
        // form was not handed to the preferences. syncNow reads this entry back for
        // createNotebook.
        prefs_.setString(key(id, "wrapped_dek"), QString::fromLatin1(wrapped.toBase64()));
        co_return dek;
    }
    const QByteArray& master = keys_.masterKey(); // throws without a master key
    auto wrapped = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!wrapped) throw std::runtime_error("the stored data key is not base64");
    // Mind the order: decrypting takes the data first and the key second, encrypting the reverse.
    // Both are QByteArray, so the compiler does not notice a swap.
    auto unwrapping = native::cryptoDecrypt(*wrapped, master);
    co_return co_await unwrapping;
}

// The id is a reference, so the caller must keep it alive until the task ends; both callers hold
// it in their own coroutine frame. The checkpoint is optional and is awaited before the read.
QCoro::Task<std::optional<QByteArray>> SyncEngine::freshLocalBytes(const QString& id) {
    if (hooks_.checkpoint) {
        auto checkpointing = hooks_.checkpoint();
        co_await checkpointing;
    }
    auto reading = hooks_.bytesForNotebook(id);
    co_return co_await reading;
}

// The force flag lifts only the stop on a conflict; a disabled engine, an empty id or a sync in
// flight still ends the call at once.
QCoro::Task<void> SyncEngine::syncNow(QString id, bool force) {
    if (!enabled_ || id.isEmpty()) co_return;
    if (statusFor(id) == SyncStatus::conflict && !force) co_return;
    if (inFlight_.count(id)) co_return;
    // Nothing is awaited between the check and this insert, so two calls on the same thread cannot
    // both pass. Failures from here on are caught, because leaving early would keep the mark and
    // block later syncs of this notebook.
    inFlight_.insert(id);
    changedInFlight_.erase(id);
    setStatus(id, SyncStatus::syncing);
    notify();

    // Kept for after the handler, because co_await is not allowed inside a catch block and the
    // merge has to be awaited.
    std::exception_ptr failure;
    try {
        auto reading = freshLocalBytes(id);
        const std::optional<QByteArray> bytes = co_await reading;
        const std::optional<native::NotebookMetaDto> meta =
            bytes && hooks_.metaForNotebook ? hooks_.metaForNotebook(id) : std::nullopt;
        if (!bytes) {
            setStatus(id, SyncStatus::localOnly);
        } else if (!meta) {
            setStatus(id, SyncStatus::failed);
            say(id + QStringLiteral(": no metadata; aborting"));
        } else {
            auto dekTask = ensureDek(id);
            const QByteArray dek = co_await dekTask;
            const QString wrappedText = prefs_.getString(key(id, "wrapped_dek")).value_or(QString());
            const QByteArray wrapped = QByteArray::fromBase64(wrappedText.toLatin1());
            auto encrypting = native::cryptoEncrypt(dek, *bytes);
            const QByteArray ciphertext = co_await encrypting;
            const QString metaJson = syncMetadataJson(*meta);
            auto encryptingMeta = native::cryptoEncrypt(dek, metaJson.toUtf8());
            const QByteArray encryptedMeta = co_await encryptingMeta;

            if (const std::optional<QString> server = serverId(id)) {
                // Without a stored tag the upload carries an empty If-Match, which means no
                // precondition.
                const QString etag = prefs_.getString(key(id, "etag")).value_or(QString());
                auto putting = client_.putNotebook(*server, ciphertext, etag);
                const NotebookPutResult put = co_await putting;
                // Recorded before the metadata request: if that one fails, the next sync already
                // uses the new tag instead of one the service has moved past.
                storeVersion(id, put);
                if (metadataNeedsPatch(prefs_.getString(key(id, "meta_sent")), metaJson)) {
                    auto patching = client_.patchNotebookMeta(*server, encryptedMeta, put.etag);
                    const NotebookPutResult patched = co_await patching;
                    Entries entries = versionEntries(id, patched.etag, patched.updatedAt);
                    entries.emplace_back(key(id, "meta_sent"), metaJson.toStdString());
                    prefs_.setValuesBehind(entries); // lost, it costs one more metadata request
                }
            } else {
                auto creating = client_.createNotebook(ciphertext, encryptedMeta, wrapped);
                const NotebookPutResult made = co_await creating;
                Entries entries = serverEntries(id, made.id);
                for (auto& entry : versionEntries(id, made.etag, made.updatedAt)) entries.push_back(std::move(entry));
                entries.emplace_back(key(id, "meta_sent"), metaJson.toStdString());
                prefs_.setValues(entries); // through: without its server id, a notebook would be created twice
            }
            setStatus(id, SyncStatus::synced);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        int status = 0;
        try {
            std::rethrow_exception(failure);
        } catch (const SyncException& e) {
            status = e.status();
        } catch (...) {
        }
        // 412 means the tag sent no longer matches the service's version, so its copy has to be
        // merged in before an upload can succeed.
        if (status == 412) {
            auto merging = mergeWithServer(id);
            const MergeOutcome outcome = co_await merging;
            if (outcome == MergeOutcome::stored) {
                setStatus(id, SyncStatus::synced);
            } else if (outcome == MergeOutcome::busy) {
                // This failed status is short-lived: with the mark set, the block at the end turns
                // it into dirty and arms the timer, unless the engine was disabled meanwhile.
                setStatus(id, SyncStatus::failed);
                changedInFlight_.insert(id); // tried again after the debounce
            } else {
                setStatus(id, SyncStatus::conflict);
                notify();
            }
        } else if (status == 413 || status == 409) {
            setStatus(id, SyncStatus::tooLarge);
            say(id + QStringLiteral(": ") + syncFailureText(failure));
        } else {
            setStatus(id, SyncStatus::failed);
            say(id + QStringLiteral(": ") + syncFailureText(failure));
        }
    }

    inFlight_.erase(id);
    // A change made while the bytes were on their way was not in them: the notebook is still dirty.
    if (changedInFlight_.erase(id) > 0 && enabled_) {
        // Only synced and failed go back to dirty; a conflict, an oversized notebook or one
        // without local bytes keeps its status. The mark is used up either way.
        const SyncStatus now = statusFor(id);
        if (now == SyncStatus::synced || now == SyncStatus::failed) {
            setStatus(id, SyncStatus::dirty);
            arm(id);
        }
    }
    notify();
}

// Runs while syncNow holds the in-flight mark for the id. Failures inside the try are logged and
// returned as a conflict, not thrown; syncNow turns the outcome into a status.
QCoro::Task<SyncEngine::MergeOutcome> SyncEngine::mergeWithServer(QString id) {
    const std::optional<QString> server = serverId(id);
    if (!server) co_return MergeOutcome::conflict;
    try {
        setStatus(id, SyncStatus::syncing);
        notify();
        auto reading = freshLocalBytes(id);
        std::optional<QByteArray> local = co_await reading;
        if (!local) co_return MergeOutcome::conflict;

        auto fetching = client_.getNotebookBody(*server);
        const NotebookBody remote = co_await fetching;
        auto dekTask = ensureDek(id);
        const QByteArray dek = co_await dekTask;
        QByteArray remoteBytes;
        try {
            auto opening = native::cryptoDecrypt(remote.ciphertext, dek);
            remoteBytes = co_await opening;
        } catch (const std::exception& e) {
            // Neither the local file nor the service's copy has been changed by the merge so far,
            // so stopping here leaves both as they were.
            say(id + QStringLiteral(": cannot merge what cannot be opened: ") + errorText(e));
            co_return MergeOutcome::conflict;
        }

        // Merge, then look again: ink written while the merge ran is in the file, not in the merged
        // copy, so the merge starts over from the new bytes rather than replace them.
        std::optional<native::MergedDocumentDto> merged;
        // Suppose the file holds A when a round starts. If it still holds A afterwards, the merge
        // is accepted; if it now holds B, the next round merges B with the same remote bytes.
        // After kMergeRounds without a quiet round the result is busy.
        for (int round = 0; round < kMergeRounds && !merged; ++round) {
            auto mergingTask = native::storageMergeSnapshots(*local, remoteBytes, double(Clock::instance().wallMs()),
                                                             QString::fromLatin1(kDeviceLabel));
            native::MergedDocumentDto result = co_await mergingTask;
            auto rereading = freshLocalBytes(id);
            std::optional<QByteArray> now = co_await rereading;
            if (!now) co_return MergeOutcome::conflict;
            if (*now == *local)
                merged = std::move(result);
            else
                local = std::move(now);
        }
        if (!merged) {
            say(id + QStringLiteral(": the notebook kept changing while it was merged; trying again later"));
            co_return MergeOutcome::busy;
        }

        // Encrypted while the file is written; it goes up only once the file holds it.
        auto encrypting = native::cryptoEncrypt(dek, merged->document);
        auto writing = hooks_.writeNotebookBytes(id, merged->document);
        // When the write reports false, nothing is uploaded, so the service never gets a merge
        // that the local file lacks.
        if (!co_await writing) co_return MergeOutcome::conflict;
        if (hooks_.openNotebookId && hooks_.openNotebookId() == id && hooks_.reloadOpenDocument) {
            auto reloading = hooks_.reloadOpenDocument();
            co_await reloading;
        }
        const QByteArray ciphertext = co_await encrypting;
        // Uses the tag that came with the merged remote bytes, not the stored one, which was just
        // refused. If the service's copy changed again since the fetch, this upload is refused too
        // and the catch below reports a conflict.
        auto putting = client_.putNotebook(*server, ciphertext, remote.etag);
        const NotebookPutResult put = co_await putting;
        storeVersion(id, put);
        setStatus(id, SyncStatus::synced);

        const native::MergeReportDto& report = merged->report;
        // Added only after the upload succeeded; a page stays in the set until forgetContested
        // removes it.
        for (const QString& page : report.contestedPageIds) contested_.insert(page);
        say(QStringLiteral("merged %1: +%2 pages, +%3 strokes, %4 erasures, %5 contested")
                .arg(id)
                .arg(report.pagesAdded)
                .arg(report.strokesAdded)
                .arg(report.erasures)
                .arg(report.contestedPageIds.size()));
        co_return MergeOutcome::stored;
    } catch (...) {
        say(id + QStringLiteral(": merge failed: ") + syncFailureText(std::current_exception()));
    }
    co_return MergeOutcome::conflict;
}

} // namespace quirn
