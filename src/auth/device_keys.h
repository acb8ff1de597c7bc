#pragma once
// This device's own key pair: a 32-byte secret that never leaves the device, kept in the system's
// credential store as base64 under "quirn_device_secret_v1", and the public key the native core
// derives from it. UI thread only.
//
// A store that cannot answer right now (locked, unreachable) is not a missing entry: the device
// then works with a pair of this session only and leaves the stored secret alone, so a passing
// keyring failure never replaces the key that other devices sealed the master key to.
#include "bridge/records.h"
#include "platform/services/secure_storage_service.h"

#include <QtCore/QByteArray>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quirn {

inline constexpr char kDeviceSecretEntry[] = "quirn_device_secret_v1";

// The native key-pair operations DeviceKeys needs; the defaults call the core.
struct DeviceKeyOps {
    std::function<QCoro::Task<native::DeviceKeyPairDto>()> makePair;
    std::function<QCoro::Task<native::DeviceKeyPairDto>(QByteArray secret)> pairFromSecret;
    std::function<QCoro::Task<QByteArray>(QByteArray sealed, QByteArray secret)> unseal;
    // Sender-authenticated sealing: what `sealFrom` makes opens only with the sender's public key.
    std::function<QCoro::Task<QByteArray>(QByteArray plain, QByteArray recipientPublicKey, QByteArray secret)> sealFrom;
    std::function<QCoro::Task<QByteArray>(QByteArray sealed, QByteArray senderPublicKey, QByteArray secret)> openFrom;
    static DeviceKeyOps native();
};

class DeviceKeys {
public:
    explicit DeviceKeys(SecureStorageService& storage, DeviceKeyOps ops = DeviceKeyOps::native());

    // Ensures a pair is held (nothing happens once one is). Throws only when the core cannot make
    // a key pair.
    QCoro::Task<void> load();

    bool loaded() const { return secret_.has_value(); }
    // Whether the secret of this run is only in memory (the store could not be read or written).
    bool sessionOnly() const { return sessionOnly_; }
    // Throws std::logic_error before load().
    const QByteArray& publicKey() const;
    // Opens what another device sealed to publicKey(). Throws std::logic_error before load(), and
    // the core's failure when the bytes do not open.
    QCoro::Task<QByteArray> unseal(QByteArray sealed);
    // Seals `plain` to another device so that it can tell this device sent it. Throws
    // std::logic_error before load().
    QCoro::Task<QByteArray> sealFrom(QByteArray plain, QByteArray recipientPublicKey);
    // Opens what the device of `senderPublicKey` sealed to this one with sealFrom(); the core's
    // failure when anyone else sealed it or the bytes are damaged.
    QCoro::Task<QByteArray> openFrom(QByteArray sealed, QByteArray senderPublicKey);

private:
    SecureStorageService& storage_;
    DeviceKeyOps ops_;
    std::optional<QByteArray> secret_;
    std::optional<QByteArray> publicKey_;
    bool sessionOnly_ = false;
};

} // namespace quirn
