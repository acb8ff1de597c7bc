#pragma once
// Notebook sync in the application: the one sync client and engine, built by init and kept
// switched off, the hooks that let the engine read and replace library notebooks, and this device's
// sync id once it registers for pairing. AppState's sync getters read from here.
#include "sync/sync_types.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace quirn {

class AppState;
class PairingController;
class SyncClient;
class SyncEngine;

class AppStateSync {
public:
    explicit AppStateSync(AppState& state);
    ~AppStateSync();

    // Builds the client (the learning service's address + "/api/v1/sync"), the pairing controller
    // and the engine, which starts switched off. Runs once, from AppState::init, after the preference store is open.
    void init();

    SyncClient* client() const { return client_.get(); }
    SyncEngine* engine() const { return engine_.get(); }
    PairingController* pairing() const { return pairing_.get(); }

    // The id the service gave this device when it registered for pairing in this run.
    const std::optional<QString>& deviceId() const { return deviceId_; }
    // Pairing registered this device: keeps the id and writes it to "sync:this_device_id".
    void onDeviceRegistered(const QString& id);

    // The engine's answers, or localOnly and 0 without an engine.
    SyncStatus statusFor(const QString& notebookId) const;
    SyncStatus overallStatus() const;
    int pendingCount() const;
    // Keeps sync switched off (the only thing the application ever does with the switch).
    void refreshEnabled();

    // The master key and the "sync:" bookkeeping belong to the account that held them first
    // ("sync:account", the user's id): while another account (or none) is signed in, this device is
    // keyless to it and pairing cannot replace the key. Called at init and on every change of user.
    void bindAccount();
    static constexpr char kAccountKey[] = "sync:account";

private:
    AppState& state_;
    std::unique_ptr<SyncClient> client_;
    std::unique_ptr<SyncEngine> engine_;
    std::unique_ptr<PairingController> pairing_;
    std::optional<QString> deviceId_;
};

} // namespace quirn
