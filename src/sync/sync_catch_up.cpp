// Bringing a device level with the service, and settling what the engine could not: republishing
// re-wrapped data keys, pushing notebooks never uploaded, pulling those other devices stored, the
// student's choice for a conflicted notebook, and moving data keys to a new master key.
#include "sync/sync_engine.h"

#include "auth/key_manager.h"
#include "bridge/api/crypto_api.h"
#include "log/log.h"
#include "platform/preferences.h"

#include <nlohmann/json.hpp>

#include <coroutine>
#include <exception>
#include <map>

namespace quirn {

namespace {

void sayCatchUp(const QString& line) {
    Log::i(QStringLiteral("Sync"), line);
}

// Gives nullopt both for a missing entry and for text that is not valid base64. The abort option
// matters: the default decoding skips invalid characters and would return altered bytes as if they
// were the stored key.
std::optional<QByteArray> storedBytes(const PreferenceStore& prefs, const QString& key) {
    const std::optional<QString> text = prefs.getString(key);
    if (!text) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

} // namespace

WrongKeyException::WrongKeyException(const QString& serverId)
    : std::runtime_error(("WrongKeyException(" + serverId + "): encrypted under another master key").toStdString()),
      serverId_(serverId) {}

// The callers waiting for a catch-up that was already running when they asked.
struct SyncEngine::CatchUpFlight {
    std::vector<std::coroutine_handle<>> waiters;

    // Needs no "already finished" test: catchUp() builds a Join just while catchUp_ is set, and
    // nothing suspends between that check and the co_await. The shared pointer keeps the waiter
    // list alive after catchUp_ is reset.
    struct Join {
        std::shared_ptr<CatchUpFlight> flight;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

// The first caller does the work and later ones wait for that same pass; they do not get a fresh
// one when it ends. A notebook added after the pass listed its ids therefore waits for the next
// catch-up.
QCoro::Task<void> SyncEngine::catchUp() {
    if (!enabled_) co_return;
    if (catchUp_) {
        // The window starts one at every load: a second would upload and import the same
        // notebooks twice, so it waits for the first one's end instead.
        // A named awaiter: GCC 12 destroys an aggregate temporary of a co_await twice, which
        // would release the flight once too often.
        CatchUpFlight::Join joining{catchUp_};
        co_await joining;
        co_return;
    }
    const auto flight = std::make_shared<CatchUpFlight>();
    catchUp_ = flight;
    // runCatchUp catches its own failures. Were one to escape here, catchUp_ would stay set and
    // later callers would wait on a pass that never ends.
    auto running = runCatchUp();
    co_await running;
    // Reset before the waiters resume, because a resumed caller may ask for another catch-up at
    // once and must start a new pass instead of joining this finished one.
    catchUp_.reset();
    const auto waiters = std::move(flight->waiters);
    for (std::coroutine_handle<> h : waiters) h.resume();
}

// An exception that escapes one step skips the steps after it until the next catch-up.
// republishDeks and pullMissing handle the failures of single notebooks themselves, while
// pushPending lets through whatever syncNow throws.
QCoro::Task<void> SyncEngine::runCatchUp() {
    try {
        auto republishing = republishDeks();
        co_await republishing;
        auto pushing = pushPending();
        co_await pushing;
        auto pulling = pullMissing();
        co_await pulling;
    } catch (...) {
        sayCatchUp(QStringLiteral("catch-up failed: ") + syncFailureText(std::current_exception()));
    }
}

// Works off the flags that rewrapDeksForNewMasterKey leaves in the preferences. After a failed
// request the flag stays, so the next catch-up tries that notebook again; one failure does not
// stop the others.
QCoro::Task<void> SyncEngine::republishDeks() {
    if (!enabled_) co_return;
    const QStringList ids = syncIdsWithSuffix(prefs_.keys(), QStringLiteral("dek_republish"));
    for (const QString& id : ids) {
        const std::optional<QString> server = serverId(id);
        const std::optional<QByteArray> wrapped = storedBytes(prefs_, key(id, "wrapped_dek"));
        const std::optional<native::NotebookMetaDto> meta =
            hooks_.metaForNotebook ? hooks_.metaForNotebook(id) : std::nullopt;
        if (!server || !wrapped || !meta) {
            prefs_.remove(key(id, "dek_republish"));
            continue;
        }
        try {
            const QByteArray master = keys_.masterKey();
            // Mind the argument order: cryptoDecrypt takes the ciphertext first and the key
            // second, cryptoEncrypt the key first and the plaintext second. The data key is opened
            // here just to encrypt the details; the service receives it still wrapped.
            auto unwrapping = native::cryptoDecrypt(*wrapped, master);
            const QByteArray dek = co_await unwrapping;
            auto encrypting = native::cryptoEncrypt(dek, syncMetadataJson(*meta).toUtf8());
            const QByteArray encryptedMeta = co_await encrypting;
            const QString etag = prefs_.getString(key(id, "etag")).value_or(QString());
            auto patching = client_.patchNotebookMeta(*server, encryptedMeta, etag, *wrapped);
            const NotebookPutResult patched = co_await patching;
            // Records the version the patch returned; otherwise the next request would send the
            // etag from before it.
            storeVersion(id, patched);
            prefs_.remove(key(id, "dek_republish"));
        } catch (...) {
            sayCatchUp(id + QStringLiteral(": could not republish the DEK: ") + syncFailureText(std::current_exception()));
        }
    }
}

QCoro::Task<void> SyncEngine::pushPending() {
    if (!enabled_ || !hooks_.syncableNotebookIds) co_return;
    const QStringList ids = hooks_.syncableNotebookIds();
    for (const QString& id : ids) {
        // A stored server id marks a notebook as already uploaded, so this pass leaves its later
        // edits alone.
        if (id.isEmpty() || serverId(id)) continue;
        auto uploading = syncNow(id);
        co_await uploading;
    }
}

// Returns how many notebooks were imported, with 0 also standing for a failed listing. Of five
// rows with one deleted and two known here, two are missing; if one imports and the other's data
// key does not open, the result is 1, wrongKeyCount_ is 1 and importFailures_ is 0. A row whose
// body or data key fails to open gets no serverKey() entry, so the next pass tries it again.
QCoro::Task<int> SyncEngine::pullMissing() {
    if (!enabled_) co_return 0;
    std::vector<RemoteNotebookMeta> rows;
    try {
        auto listing = client_.listNotebooks();
        rows = co_await listing;
    } catch (...) {
        sayCatchUp(QStringLiteral("list failed: ") + syncFailureText(std::current_exception()));
        co_return 0;
    }
    std::vector<RemoteNotebookMeta> missing;
    for (RemoteNotebookMeta& row : rows)
        if (!row.deletedAt && !prefs_.contains(serverKey(row.id))) missing.push_back(std::move(row));
    if (missing.empty()) {
        if (importFailures_ != 0) {
            importFailures_ = 0;
            notify();
        }
        co_return 0;
    }
    if (hooks_.canImportNotebook) hooks_.canImportNotebook();

    int imported = 0, failures = 0, wrongKey = 0;
    for (RemoteNotebookMeta& row : missing) {
        // Copied first because the row is moved into importOne, and the handlers below still need
        // its id.
        const QString rowId = row.id;
        try {
            auto importing = importOne(std::move(row));
            if (co_await importing)
                ++imported;
            else
                ++failures;
        } catch (const WrongKeyException& e) {
            ++wrongKey;
            sayCatchUp(rowId + QStringLiteral(": ") + QString::fromStdString(e.what()));
        } catch (...) {
            ++failures;
            sayCatchUp(QStringLiteral("could not import ") + rowId + QStringLiteral(": ") +
                syncFailureText(std::current_exception()));
        }
    }
    if (wrongKey != wrongKeyCount_) {
        wrongKeyCount_ = wrongKey;
        notify();
    }
    importFailures_ = failures;
    if (imported > 0 || failures > 0) notify();
    co_return imported;
}

// Opens a chain of keys: the master key unwraps the data key, which opens both the body and the
// details. The preferences are written after the library has taken the notebook, so an earlier
// failure does not leave the row marked as present. False means the library did not take it.
QCoro::Task<bool> SyncEngine::importOne(RemoteNotebookMeta row) {
    auto fetching = client_.getNotebookBody(row.id);
    const NotebookBody body = co_await fetching;
    QByteArray dek;
    try {
        // A data key that will not open is reported as belonging to another master key. Failures
        // of the body or the details stay outside this try, so pullMissing counts them as ordinary
        // import failures.
        const QByteArray master = keys_.masterKey();
        auto unwrapping = native::cryptoDecrypt(row.wrappedDek, master);
        dek = co_await unwrapping;
    } catch (...) {
        throw WrongKeyException(row.id);
    }
    auto opening = native::cryptoDecrypt(body.ciphertext, dek);
    const QByteArray bytes = co_await opening;
    auto openingMeta = native::cryptoDecrypt(row.encryptedMeta, dek);
    const QByteArray metaBytes = co_await openingMeta;

    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // either, so both cases end in the same error.
    const nlohmann::json meta = nlohmann::json::parse(metaBytes.toStdString(), nullptr, false);
    if (!meta.is_object()) throw std::runtime_error("the notebook's details are not a JSON object");
    IncomingNotebook incoming;
    incoming.bytes = bytes;
    incoming.name = meta.contains("name") && meta["name"].is_string()
                        ? QString::fromStdString(meta["name"].get<std::string>())
                        : QStringLiteral("Notebook");
    // Going through qint64 lets values above the signed 32-bit range pass and wraps negative ones:
    // -65536 becomes 4294901760. Converting a negative double straight to an unsigned type would
    // be undefined.
    if (meta.contains("color") && meta["color"].is_number())
        incoming.color = quint32(qint64(meta["color"].get<double>()));
    if (meta.contains("subject") && meta["subject"].is_string())
        incoming.subject = QString::fromStdString(meta["subject"].get<std::string>());

    if (!hooks_.importNotebook) co_return false;
    auto importing = hooks_.importNotebook(std::move(incoming));
    const std::optional<QString> local = co_await importing;
    if (!local) co_return false;

    // The etag that came with the body is preferred, since it describes the bytes just imported;
    // the listing's may be older and serves when the body brought none.
    Entries entries = serverEntries(*local, row.id);
    for (auto& entry : versionEntries(*local, body.etag.isEmpty() ? row.etag : body.etag, row.updatedAt))
        entries.push_back(std::move(entry));
    entries.emplace_back(key(*local, "wrapped_dek"), row.wrappedDek.toBase64().toStdString());
    prefs_.setValues(entries);
    setStatus(*local, SyncStatus::synced);
    co_return true;
}

void SyncEngine::detach(const QString& id) {
    // The entry under serverKey() is not in this list. After resolveConflict has imported the
    // service's copy, that entry stands for the new notebook, and without it pullMissing would
    // import the same row again.
    for (const char* suffix : {"server_id", "etag", "synced_at", "wrapped_dek", "meta_sent", "dek_republish"})
        prefs_.remove(key(id, suffix));
    setStatus(id, SyncStatus::localOnly);
}

QCoro::Task<void> SyncEngine::resolveConflict(QString id, ConflictChoice choice) {
    const std::optional<QString> server = serverId(id);
    // Both branches change the status before they first suspend, so a second choice made while one
    // is running stops here.
    if (!server || statusFor(id) != SyncStatus::conflict) co_return;

    if (choice == ConflictChoice::keepMine) {
        setStatus(id, SyncStatus::dirty);
        notify();
        prefs_.remove(key(id, "etag")); // an empty If-Match: this device's copy replaces the service's
        auto uploading = syncNow(id, true);
        co_await uploading;
        co_return;
    }

    setStatus(id, SyncStatus::syncing);
    notify();
    try {
        auto listing = client_.listNotebooks();
        std::vector<RemoteNotebookMeta> rows = co_await listing;
        auto row = std::find_if(rows.begin(), rows.end(), [&](const RemoteNotebookMeta& r) { return r.id == *server; });
        if (row == rows.end()) throw std::runtime_error("the service no longer holds this notebook");
        auto importing = importOne(std::move(*row));
        if (!co_await importing) throw std::runtime_error("the library could not take the service's copy");
        // The service's copy is a new notebook that now owns the server id; this device's copy is
        // kept, as a notebook of this device only, so nothing the student wrote is lost.
        detach(id);
    } catch (...) {
        sayCatchUp(QStringLiteral("use-cloud failed: ") + syncFailureText(std::current_exception()));
        // The link to the service is dropped after the import has succeeded, so a failed import
        // just needs the status put back, and the student can choose again.
        setStatus(id, SyncStatus::conflict);
    }
    notify();
}

// Works in two phases: new wrappings are collected in a map, then stored together. With three data
// keys of which one does not open, two sit in the map, none is written, and the false result makes
// confirmOffer stop before adopting the key. The loop runs on after a failure so that each
// affected notebook is marked and logged. With no data keys stored the result is true.
QCoro::Task<bool> SyncEngine::rewrapDeksForNewMasterKey(QByteArray newKey) {
    if (!keys_.hasMasterKey()) co_return true; // a first pairing: no data key to keep
    const QByteArray old = keys_.masterKey();
    const QStringList ids = syncIdsWithSuffix(prefs_.keys(), QStringLiteral("wrapped_dek"));
    std::map<QString, QString> rewrapped;
    bool all = true;
    for (const QString& id : ids) {
        try {
            const std::optional<QByteArray> wrapped = storedBytes(prefs_, key(id, "wrapped_dek"));
            if (!wrapped) throw std::runtime_error("the stored data key is not base64");
            auto unwrapping = native::cryptoDecrypt(*wrapped, old);
            const QByteArray dek = co_await unwrapping;
            auto wrapping = native::cryptoEncrypt(newKey, dek);
            const QByteArray again = co_await wrapping;
            rewrapped[id] = QString::fromLatin1(again.toBase64());
        } catch (...) {
            all = false;
            setStatus(id, SyncStatus::failed);
            sayCatchUp(id + QStringLiteral(": DEK did not open under the old key: ") +
                syncFailureText(std::current_exception()));
        }
    }
    // Written only when every one moved: a notebook left under the old key would be lost once the
    // new key replaced it, and one moved early would be unreadable were the old key kept.
    if (all) {
        // A notebook without a server id has no copy on the service to update, so it gets no flag.
        // republishDeks opens the new wrapping with the master key held at that time, so it can
        // succeed once the new key has been adopted; until then the flag stays.
        for (const auto& [id, text] : rewrapped) {
            prefs_.setString(key(id, "wrapped_dek"), text);
            if (serverId(id)) prefs_.setBool(key(id, "dek_republish"), true);
        }
    }
    notify();
    co_return all;
}

} // namespace quirn
