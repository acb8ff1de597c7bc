#pragma once
#include "platform/services/secure_storage_service.h"

namespace quirn::host {

// The system credential store through QtKeychain (Secret Service or KWallet on Linux, the
// Credential Manager on Windows). Its plaintext fallback is switched off on every job.
class KeychainStorage final : public SecureStorageService {
public:
    // Entries are kept under the service name `service`.
    explicit KeychainStorage(QString service = QStringLiteral("quirn"));

    // How long one job may take before it answers unavailable: start-up waits for two reads.
    static constexpr qint64 kJobLimitMs = 3000;

    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QByteArray value) override;
    QCoro::Task<SecretResult> remove(QString key) override;

private:
    QString service_;
};

} // namespace quirn::host
