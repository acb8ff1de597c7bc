#pragma once
// Links a new device to the student's other devices by passing the account's master key from a
// device that holds it to the one that joins, without the sync service ever being able to read it.
//
// The joining device registers its public key, shows a six-digit code and polls for a key wrap
// every 2 s. The holding device looks the code up, shows the joining device's safety words, and
// seals the master key to that device with its own device key, so that the wrap names and proves
// its sender. The joining device opens it only as coming from that sender, shows the sender's
// safety words, and adopts the key only once the student confirms that they match what the holding
// device shows. A wrap from anyone else (the service included) does not open and is refused.
//
// A wrap on the wire: the sender's 32-byte public key, then the sealed master key.
//
// UI thread only. Nothing here ever opens a window: the pairing window drives it.
#include "sync/sync_client.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quirn {

class DeviceKeys;
class KeyManager;
class TimerHandle;

struct PairingHandshake {
    QString code;
    qint64 expiresAt = 0; // milliseconds since the Unix epoch
    QString words;        // the safety words of this device's public key
};

struct PairingApproval {
    PairingTarget target;
    QString words; // the safety words of the target's public key
};

// A master key that reached this device, held back until the student confirms the sender's words.
struct PairingOffer {
    QByteArray senderPublicKey;
    QString words;
};

class PairingController {
public:
    struct Callbacks {
        std::function<void()> onPaired;
        std::function<void(const QString& deviceId)> onDeviceRegistered;
        // Given a confirmed key before it is adopted (the engine moves its data keys to it); false
        // keeps the old key and ends the pairing.
        std::function<QCoro::Task<bool>(QByteArray key)> onMasterKey;
        // The poll, the offer or the problem changed: the pairing window rebuilds.
        std::function<void()> onChange;
    };

    static constexpr qint64 kPollMs = 2000;
    static constexpr int kPublicKeyBytes = 32;

    PairingController(SyncClient& client, DeviceKeys& deviceKeys, KeyManager& keys, Callbacks callbacks);
    ~PairingController();
    PairingController(const PairingController&) = delete;
    PairingController& operator=(const PairingController&) = delete;

    // --- the joining device --------------------------------------------------------------------
    // Registers this device, asks for a code and polls for the key until the code expires, a key
    // arrives, or cancel(). Throws the failure of any step.
    QCoro::Task<PairingHandshake> startPairing(QString label);
    // Stops polling and withdraws the pairing on the service; never fails.
    void cancel();
    bool polling() const;
    // A fetch of the key wrap is on its way; the next tick waits for it.
    bool collecting() const { return collecting_; }
    // A key that arrived and waits for the student's confirmation of the sender's words.
    const std::optional<PairingOffer>& offer() const { return offer_; }
    // The words matched: the data keys move to the key, then it is adopted. False when it was not
    // adopted (problem() says why).
    QCoro::Task<bool> confirmOffer();
    // The words did not match: the key is dropped and the pairing withdrawn.
    void rejectOffer();
    // Why the last pairing ended without a key, for the student; empty when nothing went wrong.
    const QString& problem() const { return problem_; }
    // The open pairing window's own ear for changes (empty to stop listening).
    void setWatcher(std::function<void()> watcher) { watcher_ = std::move(watcher); }

    // --- the holding device --------------------------------------------------------------------
    // The device that shows `code` (blanks around it ignored), with its safety words.
    QCoro::Task<PairingApproval> lookUpCode(QString code);
    // Seals the master key to the target with this device's key and posts it. Throws
    // std::logic_error when this device holds no master key; nothing is sent then.
    QCoro::Task<void> approvePairing(PairingApproval approval);
    // This device's safety words, which the joining device asks the student to compare.
    QCoro::Task<QString> ownWords();

private:
    void tick();
    QCoro::Task<void> tryCollect();
    void refuse(const QString& logLine, const QString& problem);
    void changed();

    SyncClient& client_;
    DeviceKeys& deviceKeys_;
    KeyManager& keys_;
    Callbacks callbacks_;
    std::function<void()> watcher_;
    std::unique_ptr<TimerHandle> poll_;
    std::optional<QString> pendingDeviceId_;
    qint64 expiresAt_ = 0;
    bool collecting_ = false;
    std::optional<PairingOffer> offer_;
    QByteArray offeredKey_;
    QString problem_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
