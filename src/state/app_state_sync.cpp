/*
 * Builds the sync client, engine and pairing controller once and ties them to the library,
 * preferences and keys through callbacks. The engine reads and replaces notebooks through its
 * hooks, while the library reports dirty notebooks and resolved pages back to it. Binding the
 * account decides whether the key on this device is withheld from whoever is signed in. Until init
 * has run with an open preference store, the status getters fall back to local-only answers.
 */
#include "state/app_state_sync.h"

#include "bridge/api/storage_api.h"
#include "platform/folders.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_library.h"
#include "sync/pairing_controller.h"
#include "sync/sync_client.h"
#include "sync/sync_engine.h"

#include <QtCore/QFileInfo>

#include <algorithm>

namespace quirn {

AppStateSync::AppStateSync(AppState& state) : state_(state) {}

AppStateSync::~AppStateSync() = default;

void AppStateSync::init() {
    // A second call changes nothing, and without preferences nothing is built, because the engine
    // below needs the store by reference.
    if (engine_ || !state_.prefs()) return;
    // The getters read the token and device id at the time of the call, so a later sign-in or
    // registration is seen without rebuilding the client; a missing token becomes an empty string.
    client_ = std::make_unique<SyncClient>(
        state_.cadra().baseUrl,
        SyncClient::Getters{[this] { return state_.cadraToken().value_or(QString()); }, [this] { return deviceId_; }});

    AppStateLibrary& library = state_.library();
    // A coroutine lambda reaches its captures through the closure object, so the hooks have to
    // stay alive as long as a call to one of them is still running.
    SyncEngine::Hooks hooks;
    hooks.bytesForNotebook = [&library](QString id) -> QCoro::Task<std::optional<QByteArray>> {
        const auto it = std::find_if(library.notebooks.begin(), library.notebooks.end(),
                                     [&](const auto& nb) { return nb.id == id; });
        // An unknown id, a notebook without a path and a file that is gone all give nullopt
        // instead of empty bytes.
        if (it == library.notebooks.end() || it->path.isEmpty() || !QFileInfo::exists(it->path)) co_return std::nullopt;
        // The iterator is not used after the suspension, when the notebook list may already have
        // changed.
        auto reading = readNotebookBytes(it->path);
        co_return co_await reading;
    };
    hooks.canImportNotebook = [&library] { return library.canImportNotebook(); };
    hooks.checkpoint = [&library]() -> QCoro::Task<void> {
        // Only an open notebook has a log to fold into its file.
        if (!library.documentOpen()) co_return;
        auto checkpointing = native::storageCheckpoint();
        co_await checkpointing;
    };
    hooks.importNotebook = [&library](IncomingNotebook incoming) -> QCoro::Task<std::optional<QString>> {
        auto importing = library.importNotebook(std::move(incoming));
        const QString id = co_await importing;
        // The library signals a failed import with an empty id, which the engine receives as
        // nullopt.
        co_return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    };
    hooks.metaForNotebook = [&library](const QString& id) -> std::optional<native::NotebookMetaDto> {
        for (const auto& nb : library.notebooks)
            if (nb.id == id) return nb;
        return std::nullopt;
    };
    hooks.notify = [this] { state_.notifyListeners(); };
    hooks.openNotebookId = [&library]() -> std::optional<QString> {
        if (!library.currentNotebook || library.currentNotebook->id.isEmpty()) return std::nullopt;
        return library.currentNotebook->id;
    };
    hooks.reloadOpenDocument = [&library]() -> QCoro::Task<void> {
        auto reloading = library.reloadOpenDocument();
        co_await reloading;
    };
    hooks.syncableNotebookIds = [&library] { return library.syncableNotebookIds(); };
    hooks.writeNotebookBytes = [&library](QString id, QByteArray bytes) -> QCoro::Task<bool> {
        auto writing = library.writeNotebookBytes(std::move(id), std::move(bytes));
        const bool written = co_await writing;
        if (written) {
            auto refreshing = library.refreshPendingDecisions();
            Q_UNUSED(refreshing); // runs on by itself
        }
        co_return written;
    };
    // The engine and the pairing controller are handed *client_ and are declared after it, so both
    // are destroyed before the client.
    engine_ = std::make_unique<SyncEngine>(std::move(hooks), *client_, state_.keyManager(), *state_.prefs());
    // These callbacks use engine_ without a check, which is why they are set only after it has
    // been created.
    library.syncMarkDirty = [this](const QString& id) { engine_->markDirty(id); };
    library.syncForgetContested = [this](const QString& pageId) { engine_->forgetContested(pageId); };

    PairingController::Callbacks callbacks;
    callbacks.onPaired = [this] {
        // Binding comes first, so the key's owner and withheld state are settled before the
        // listeners look at them.
        bindAccount(); // the adopted key is the signed-in account's
        state_.refreshSyncEnabled();
        state_.notifyListeners();
    };
    callbacks.onDeviceRegistered = [this](const QString& id) { onDeviceRegistered(id); };
    callbacks.onMasterKey = [this](QByteArray key) -> QCoro::Task<bool> {
        // Without an engine there are no notebook keys to rewrap, so the new master key is
        // accepted.
        if (!engine_) co_return true;
        auto moving = engine_->rewrapDeksForNewMasterKey(std::move(key));
        const bool moved = co_await moving;
        co_return moved;
    };
    callbacks.onChange = [this] { state_.notifyListeners(); };
    pairing_ =
        std::make_unique<PairingController>(*client_, state_.deviceKeys(), state_.keyManager(), std::move(callbacks));
    // Applies the ownership rule at startup to a key kept from an earlier run.
    bindAccount();
}

void AppStateSync::bindAccount() {
    PreferenceStore* prefs = state_.prefs();
    if (!prefs) return;
    const QString key = QString::fromLatin1(kAccountKey);
    // A user with an empty uid counts as nobody signed in.
    const std::optional<QString> current =
        state_.user() && !state_.user()->uid.isEmpty() ? std::optional<QString>(state_.user()->uid) : std::nullopt;
    std::optional<QString> owner = prefs->getString(key);
    // A key with no account named yet (adopted by pairing just now, or kept from before accounts
    // were told apart) belongs to the account signed in.
    if (!owner && current && state_.keyManager().holdsAnyKey()) {
        prefs->setString(key, *current);
        owner = current;
    }
    // With owner "a", the key is available to "a" and withheld from "b" or when nobody is signed
    // in. Without a recorded owner it is not withheld. An owner already recorded is never
    // overwritten here, so signing in as "b" and then as "a" again makes the key available once
    // more.
    state_.keyManager().setWithheld(owner.has_value() && owner != current);
}

void AppStateSync::onDeviceRegistered(const QString& id) {
    deviceId_ = id;
    if (state_.prefs()) state_.prefs()->setString(QStringLiteral("sync:this_device_id"), id);
}

SyncStatus AppStateSync::statusFor(const QString& notebookId) const {
    return engine_ ? engine_->statusFor(notebookId) : SyncStatus::localOnly;
}

SyncStatus AppStateSync::overallStatus() const {
    return engine_ ? engine_->aggregateStatus() : SyncStatus::localOnly;
}

int AppStateSync::pendingCount() const {
    return engine_ ? engine_->pendingCount() : 0;
}

void AppStateSync::refreshEnabled() {
    if (engine_) engine_->disable();
}

} // namespace quirn
