#pragma once
// The account's master key: 32 random bytes shared by all of a student's linked devices, kept in
// the system's credential store as the base64 text of the raw bytes under "quirn_master_key_v1".
//
// This device never makes a master key; it only adopts one through pairing. A held key is never
// dropped or replaced by load(). UI thread only.
#include "platform/services/secure_storage_service.h"

#include <QtCore/QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quirn {

inline constexpr char kMasterKeyEntry[] = "quirn_master_key_v1";
inline constexpr int kMasterKeyBytes = 32;

class KeyManager {
public:
    explicit KeyManager(SecureStorageService& storage) : storage_(storage) {}

    // Reads the stored key once (nothing happens when a key is already held). Never throws: a store
    // that cannot answer, a wrong length or unreadable text leave this device keyless, with one
    // printed line at most.
    QCoro::Task<void> load();

    // Takes the key received through pairing. Throws std::invalid_argument for a key that is not 32
    // bytes (nothing changes); otherwise holds it, then writes it, throwing std::runtime_error with
    // the store's text when the write fails (the key stays held for this run).
    QCoro::Task<void> adopt(QByteArray key);

    bool hasMasterKey() const { return key_.has_value() && !withheld_; }
    // Throws std::logic_error when no key is held.
    const QByteArray& masterKey() const;

    // The key and the sync bookkeeping belong to one account. While another account is signed in
    // the device is keyless to it, and adopt() refuses (std::logic_error) rather than overwrite the
    // key of the account it belongs to. The stored key is never touched.
    void setWithheld(bool withheld) { withheld_ = withheld; }
    bool withheld() const { return withheld_; }
    // Whether a key is held for some account, withheld or not.
    bool holdsAnyKey() const { return key_.has_value(); }

private:
    SecureStorageService& storage_;
    std::optional<QByteArray> key_;
    bool withheld_ = false;
};

} // namespace quirn
