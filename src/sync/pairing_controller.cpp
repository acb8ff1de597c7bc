/*
 * Carries both ends of a device pairing as coroutines over the sync client, the device keys and
 * the key manager. On the joining side startPairing obtains a code and starts a timer, whose ticks
 * fetch the key wrap; a key that opens is parked as an offer, which confirmOffer adopts or
 * rejectOffer drops. On the holding side lookUpCode produces the approval that approvePairing then
 * seals the master key for. The joining steps share the poll timer, the pending device id and the
 * parked key, and listeners hear of new state through changed().
 */
#include "sync/pairing_controller.h"

#include "auth/device_keys.h"
#include "auth/key_manager.h"
#include "bridge/api/crypto_api.h"
#include "log/log.h"
#include "platform/clock.h"

#include <exception>
#include <stdexcept>

namespace quirn {

namespace {

void sayPairing(const QString& line) {
    Log::i(QStringLiteral("Pairing"), line);
}

// Withdraws a pairing without waiting; its failure is of no interest.
QCoro::Task<void> withdraw(SyncClient& client, QString deviceId) {
    // The task is dropped by cancel(), so nobody is there to receive an exception. The id is taken
    // by value because the coroutine can still be suspended after the member it came from has been
    // reset.
    try {
        auto cancelling = client.cancelPairing(deviceId);
        co_await cancelling;
    } catch (...) {
    }
}

// QByteArray is implicitly shared and fill() detaches first, so a second handle to the same bytes
// keeps its contents. tryCollect and confirmOffer depend on this: each copies the key from one
// variable to the other and then wipes the source.
void wipe(QByteArray& bytes) {
    bytes.fill('\0');
    bytes.clear();
}

} // namespace

// The client, device keys and key manager are held by reference and must outlive the controller; a
// withdrawal begun by cancel() can still be using the client after the controller is gone.
PairingController::PairingController(SyncClient& client, DeviceKeys& deviceKeys, KeyManager& keys, Callbacks callbacks)
    : client_(client), deviceKeys_(deviceKeys), keys_(keys), callbacks_(std::move(callbacks)) {}

// Suspended coroutines hold their own copy of this flag and test it after resuming, because by
// then the members may no longer exist.
PairingController::~PairingController() {
    *alive_ = false;
    wipe(offeredKey_);
}

bool PairingController::polling() const {
    return poll_ && poll_->active();
}

void PairingController::changed() {
    if (callbacks_.onChange) callbacks_.onChange();
    if (watcher_) {
        auto watcher = watcher_; // the window may stop listening from inside
        watcher();
    }
}

QCoro::Task<PairingHandshake> PairingController::startPairing(QString label) {
    const std::shared_ptr<bool> alive = alive_;
    auto loading = deviceKeys_.load();
    co_await loading;
    const QByteArray publicKey = deviceKeys_.publicKey();
    auto registering = client_.registerDevice(label, publicKey);
    const QString deviceId = co_await registering;
    if (!*alive) throw std::runtime_error("pairing ended");
    // Kept from here on so that cancel() knows which pairing to withdraw.
    pendingDeviceId_ = deviceId;
    if (callbacks_.onDeviceRegistered) callbacks_.onDeviceRegistered(deviceId);

    auto asking = client_.startPairing(deviceId);
    const PairingCode code = co_await asking;
    if (!*alive) throw std::runtime_error("pairing ended");
    // A new code replaces whatever the last one brought.
    offer_.reset();
    wipe(offeredKey_);
    problem_.clear();
    expiresAt_ = code.expiresAt;
    // expiresAt_ must be set before the timer starts, since each tick compares the clock with it.
    // Assigning poll_ also replaces the handle of an earlier pairing.
    poll_ = Clock::instance().every(kPollMs, [this] { tick(); });

    auto fingerprinting = native::cryptoFingerprint(publicKey);
    const QString words = co_await fingerprinting;
    changed();
    co_return PairingHandshake{code.code, code.expiresAt, words};
}

void PairingController::tick() {
    // Past its expiry no holder can claim the code any more, so nothing can still arrive.
    if (Clock::instance().wallMs() >= expiresAt_) {
        // A clock reading equal to expiresAt_ already counts as expired. problem_ is not set here:
        // the window learns of the expiry from polling() turning false.
        cancel();
        changed();
        return;
    }
    // A slow collection is not overtaken by the next tick: one at a time.
    if (collecting_) return;
    auto collecting = tryCollect();
    Q_UNUSED(collecting); // runs to its end on its own
}

// Leaves offer_ and problem_ alone and does not notify, so callers set the reason themselves and
// then call changed().
void PairingController::cancel() {
    poll_.reset();
    if (pendingDeviceId_) {
        auto withdrawing = withdraw(client_, *pendingDeviceId_);
        Q_UNUSED(withdrawing);
    }
}

void PairingController::refuse(const QString& logLine, const QString& problem) {
    sayPairing(logLine);
    problem_ = problem;
    cancel();
    changed();
}

QCoro::Task<void> PairingController::tryCollect() {
    const std::shared_ptr<bool> alive = alive_;
    collecting_ = true;
    std::optional<QByteArray> wrap;
    std::exception_ptr failure;
    int status = 0;
    try {
        auto fetching = client_.fetchKeyWrap();
        wrap = co_await fetching;
    } catch (const SyncException& e) {
        status = e.status();
        // The handlers just record what happened. The alive_ test below has to come before any
        // member is touched, and that includes resetting collecting_.
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (failure) {
        collecting_ = false;
        // The status decides whether polling goes on. 401 and 403 end the pairing, another
        // non-zero status such as 503 leaves the timer running for a retry, and 0, which is also
        // what an exception other than SyncException leaves, ends it.
        if (status == 401 || status == 403) {
            cancel();
            sayPairing(QStringLiteral("collect: ") + syncFailureText(failure));
            problem_ = QStringLiteral("Sign in again to link devices.");
            changed();
        } else if (status != 0) {
            sayPairing(QStringLiteral("collect: ") + syncFailureText(failure)); // the next tick tries again
        } else {
            refuse(QStringLiteral("could not open the sealed key: ") + syncFailureText(failure),
                   QStringLiteral("The connection to the other device was lost. Start again."));
        }
        co_return;
    }
    if (!wrap || !poll_) { // nothing yet, or the pairing ended meanwhile
        collecting_ = false;
        co_return;
    }

    // A 100-byte wrap splits into a 32-byte sender key and 68 sealed bytes. left() accepts a
    // shorter wrap and returns all of it; the size test inside the try then throws, so a wrap of
    // 32 bytes or fewer is refused like one that does not open.
    const QByteArray sender = wrap->left(kPublicKeyBytes);
    QByteArray key;
    try {
        if (wrap->size() <= kPublicKeyBytes) throw std::runtime_error("the key wrap is too short");
        auto opening = deviceKeys_.openFrom(wrap->mid(kPublicKeyBytes), sender);
        key = co_await opening;
        if (key.size() != 32) throw std::runtime_error("the key has " + std::to_string(key.size()) + " bytes, not 32");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    collecting_ = false;
    if (failure) {
        wipe(key);
        refuse(QStringLiteral("could not open the sealed key: ") + syncFailureText(failure),
               QStringLiteral("A key arrived that did not come from one of your devices, so it was refused."));
        co_return;
    }

    QString words;
    try {
        auto fingerprinting = native::cryptoFingerprint(sender);
        words = co_await fingerprinting;
    } catch (...) {
    }
    if (!*alive) co_return;
    // Held until the student has compared the sender's words: nothing is adopted yet.
    poll_.reset();
    offeredKey_ = key;
    wipe(key);
    offer_ = PairingOffer{sender, words};
    changed();
}

QCoro::Task<bool> PairingController::confirmOffer() {
    // The offer is taken before the first suspension, so a second confirmation arriving meanwhile
    // finds none and returns false.
    if (!offer_) co_return false;
    const std::shared_ptr<bool> alive = alive_;
    QByteArray key = offeredKey_;
    offer_.reset();
    wipe(offeredKey_);
    problem_.clear();

    bool moved = true;
    // Has to run before adopt(): re-wrapping opens the data keys with the master key that keys_
    // still holds. Without a callback there is nothing to move and the key goes straight to
    // adoption.
    if (callbacks_.onMasterKey) {
        auto moving = callbacks_.onMasterKey(key);
        moved = co_await moving;
    }
    if (!*alive) co_return false;
    if (!moved) {
        wipe(key);
        problem_ = QStringLiteral("Some notebooks could not be moved to the new key, so this device kept its own key. "
                                  "Nothing was changed.");
        cancel();
        changed();
        co_return false;
    }
    // std::invalid_argument derives from std::logic_error, so its handler must stay first, or an
    // unusable key would be reported as belonging to another account. The last handler does not
    // return, so a key that could not be stored still leads to onPaired.
    try {
        auto adopting = keys_.adopt(key);
        co_await adopting;
    } catch (const std::invalid_argument& e) {
        wipe(key);
        if (!*alive) co_return false;
        sayPairing(QStringLiteral("could not open the sealed key: ") + errorText(e));
        problem_ = QStringLiteral("The key that arrived could not be used.");
        cancel();
        changed();
        co_return false;
    } catch (const std::logic_error& e) {
        // The key this device holds belongs to another account, which must not lose it.
        wipe(key);
        if (!*alive) co_return false;
        sayPairing(QStringLiteral("refused the key: ") + errorText(e));
        problem_ = QStringLiteral("This device's backup belongs to another account, so it cannot take this one's key.");
        cancel();
        changed();
        co_return false;
    } catch (const std::exception& e) {
        // Held for this run all the same; the student links again after a restart.
        sayPairing(QStringLiteral("the key could not be stored: ") + errorText(e));
    }
    wipe(key);
    if (!*alive) co_return false;
    // From here a later cancel() has no pairing to withdraw and cannot undo the one just
    // completed.
    pendingDeviceId_.reset();
    if (callbacks_.onPaired) callbacks_.onPaired();
    changed();
    co_return true;
}

void PairingController::rejectOffer() {
    if (!offer_) return;
    offer_.reset();
    wipe(offeredKey_);
    problem_ = QStringLiteral("The words did not match, so the key was refused.");
    cancel();
    changed();
}

QCoro::Task<PairingApproval> PairingController::lookUpCode(QString code) {
    auto claiming = client_.claimPairing(code.trimmed());
    PairingTarget target = co_await claiming;
    // The words are computed on this device from the same public key that approvePairing seals to,
    // which ties what the student compares to what is sent.
    auto fingerprinting = native::cryptoFingerprint(target.publicKey);
    const QString words = co_await fingerprinting;
    co_return PairingApproval{std::move(target), words};
}

QCoro::Task<void> PairingController::approvePairing(PairingApproval approval) {
    if (!keys_.hasMasterKey())
        throw std::logic_error("this device has no master key to share \xe2\x80\x94 it is not paired itself");
    const QByteArray master = keys_.masterKey();
    auto loading = deviceKeys_.load();
    co_await loading;
    auto sealing = deviceKeys_.sealFrom(master, approval.target.publicKey);
    const QByteArray sealed = co_await sealing;
    // The sender's key goes first because tryCollect on the joining device cuts off the first
    // kPublicKeyBytes as the sender; no length field separates the two parts.
    auto posting = client_.putKeyWrap(approval.target.deviceId, deviceKeys_.publicKey() + sealed);
    co_await posting;
}

QCoro::Task<QString> PairingController::ownWords() {
    auto loading = deviceKeys_.load();
    co_await loading;
    auto fingerprinting = native::cryptoFingerprint(deviceKeys_.publicKey());
    const QString words = co_await fingerprinting;
    co_return words;
}

} // namespace quirn
