/*
 * Keeps the device's key pair in memory and uses it to seal and open data. load() must finish
 * first: it restores the secret from secure storage or makes a new pair, and the other calls throw
 * std::logic_error until a key is held. The cryptography goes through the functions in
 * DeviceKeyOps, which native() binds to the bridge. When the secret could not be read from or
 * written to the store, sessionOnly_ marks the pair as lasting for this session.
 */
#include "auth/device_keys.h"

#include "bridge/api/crypto_api.h"
#include "log/log.h"

#include <exception>
#include <stdexcept>

namespace quirn {

DeviceKeyOps DeviceKeyOps::native() {
    DeviceKeyOps ops;
    ops.makePair = [] { return native::cryptoDeviceKeypair(); };
    ops.pairFromSecret = [](QByteArray secret) { return native::cryptoDeviceKeypairFromSecret(secret); };
    ops.unseal = [](QByteArray sealed, QByteArray secret) { return native::cryptoUnseal(sealed, secret); };
    ops.sealFrom = [](QByteArray plain, QByteArray recipient, QByteArray secret) {
        return native::cryptoSealFrom(plain, recipient, secret);
    };
    ops.openFrom = [](QByteArray sealed, QByteArray sender, QByteArray secret) {
        return native::cryptoOpenFrom(sealed, sender, secret);
    };
    return ops;
}

DeviceKeys::DeviceKeys(SecureStorageService& storage, DeviceKeyOps ops) : storage_(storage), ops_(std::move(ops)) {}

QCoro::Task<void> DeviceKeys::load() {
    // A second call after a successful load does nothing, so the pair does not change during a
    // session.
    if (secret_) co_return;
    auto reading = storage_.read(QString::fromLatin1(kDeviceSecretEntry));
    const SecretResult read = co_await reading;
    // A store that did not answer is kept apart from one that has no entry: only after an answer
    // may the entry be written below.
    const bool storeAnswered = !read.transient();
    if (!storeAnswered) debugPrint(QStringLiteral("[DeviceKeys] keystore unavailable on read: ") + read.error);

    if (read.ok() && !read.value.trimmed().isEmpty()) {
        // Strict decoding matters: the lenient default skips invalid characters, and damaged text
        // could then yield a different secret.
        const auto decoded =
            QByteArray::fromBase64Encoding(read.value.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            debugPrint(QStringLiteral("[DeviceKeys] stored secret unusable, regenerating: not base64 text"));
        } else if (decoded.decoded.size() == 32) {
            QString problem;
            try {
                auto rebuilding = ops_.pairFromSecret(decoded.decoded);
                const native::DeviceKeyPairDto pair = co_await rebuilding;
                // Set only after the pair was rebuilt, so a failure leaves no secret without its
                // public key.
                secret_ = decoded.decoded;
                publicKey_ = pair.publicKey;
                co_return;
            } catch (const std::exception& error) {
                problem = QString::fromUtf8(error.what());
            }
            debugPrint(QStringLiteral("[DeviceKeys] stored secret unusable, regenerating: ") + problem);
        }
    }

    // Reached when there is no entry, when the entry is unusable, or when the store did not
    // answer.
    auto making = ops_.makePair();
    const native::DeviceKeyPairDto pair = co_await making;
    secret_ = pair.secret;
    publicKey_ = pair.publicKey;
    if (!storeAnswered) {
        // The stored secret may well be fine; it is only unreadable now. Keep it.
        sessionOnly_ = true;
        co_return;
    }
    auto writing = storage_.write(QString::fromLatin1(kDeviceSecretEntry), pair.secret.toBase64());
    const SecretResult written = co_await writing;
    // The new pair still works in memory; a failed write is not an error for the caller.
    if (!written.ok()) {
        sessionOnly_ = true;
        debugPrint(QStringLiteral("[DeviceKeys] could not store the secret, this session only: ") + written.error);
    }
}

const QByteArray& DeviceKeys::publicKey() const {
    if (!publicKey_) throw std::logic_error("DeviceKeys.publicKey read before load()");
    return *publicKey_;
}

QCoro::Task<QByteArray> DeviceKeys::unseal(QByteArray sealed) {
    // Inside a coroutine this reaches the caller when the task is awaited, not at the call;
    // publicKey() throws directly.
    if (!secret_) throw std::logic_error("DeviceKeys.unseal before load()");
    // The coroutine keeps its own copy while suspended, independent of the member.
    const QByteArray secret = *secret_;
    auto opening = ops_.unseal(sealed, secret);
    QByteArray plain = co_await opening;
    co_return plain;
}

QCoro::Task<QByteArray> DeviceKeys::sealFrom(QByteArray plain, QByteArray recipientPublicKey) {
    if (!secret_) throw std::logic_error("DeviceKeys.sealFrom before load()");
    const QByteArray secret = *secret_;
    auto sealing = ops_.sealFrom(plain, recipientPublicKey, secret);
    QByteArray sealed = co_await sealing;
    co_return sealed;
}

QCoro::Task<QByteArray> DeviceKeys::openFrom(QByteArray sealed, QByteArray senderPublicKey) {
    if (!secret_) throw std::logic_error("DeviceKeys.openFrom before load()");
    const QByteArray secret = *secret_;
    auto opening = ops_.openFrom(sealed, senderPublicKey, secret);
    QByteArray plain = co_await opening;
    co_return plain;
}

} // namespace quirn
