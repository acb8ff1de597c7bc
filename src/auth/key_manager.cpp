/*
 * Holds one 32-byte key in memory and mirrors it to the credential store as base64 text. load()
 * fills the held key from the store, adopt() takes a new one and writes it out, and masterKey()
 * hands it to callers. The withheld flag blocks adopt() and masterKey() but not load().
 */
#include "auth/key_manager.h"

#include "log/log.h"

#include <stdexcept>

namespace quirn {

QCoro::Task<void> KeyManager::load() {
    if (key_) co_return;
    auto reading = storage_.read(QString::fromLatin1(kMasterKeyEntry));
    const SecretResult read = co_await reading;
    // Tested first, so an unavailable store gets a printed line while a missing or blank entry
    // ends quietly below.
    if (read.transient()) {
        debugPrint(QStringLiteral("[KeyManager] keystore unavailable, staying keyless: ") + read.error);
        co_return;
    }
    if (read.status == SecretStatus::notFound || read.value.trimmed().isEmpty()) co_return;
    const auto decoded = QByteArray::fromBase64Encoding(read.value.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        debugPrint(QStringLiteral("[KeyManager] stored master key unreadable: not base64 text"));
        co_return;
    }
    // Valid base64 can carry any length; 44 characters ending in a single "=" give the 32 bytes
    // wanted.
    if (decoded.decoded.size() != kMasterKeyBytes) {
        debugPrint(QStringLiteral("[KeyManager] stored master key wrong length (%1)").arg(decoded.decoded.size()));
        co_return;
    }
    key_ = decoded.decoded;
}

QCoro::Task<void> KeyManager::adopt(QByteArray key) {
    if (key.size() != kMasterKeyBytes)
        throw std::invalid_argument("master key must be 32 bytes, got " + std::to_string(key.size()));
    if (withheld_) throw std::logic_error("this device's backup belongs to another account");
    key_ = key;
    auto writing = storage_.write(QString::fromLatin1(kMasterKeyEntry), key.toBase64());
    const SecretResult written = co_await writing;
    if (!written.ok())
        throw std::runtime_error(written.error.isEmpty() ? "could not store the master key"
                                                         : written.error.toStdString());
}

const QByteArray& KeyManager::masterKey() const {
    if (withheld_) throw std::logic_error("KeyManager.masterKey: the key held belongs to another account");
    // The returned reference points into key_, so a later adopt() changes what the caller sees.
    if (!key_) throw std::logic_error("KeyManager.masterKey read before load(); call await load() first");
    return *key_;
}

} // namespace quirn
