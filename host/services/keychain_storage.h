#pragma once
#include "platform/services/secure_storage_service.h"

namespace QKeychain {
class Job;
}

namespace quirn::host {

// The system credential store through QtKeychain (Secret Service or KWallet on Linux, the
// Credential Manager on Windows). Its plaintext fallback is switched off on every job.
class KeychainStorage : public SecureStorageService {
public:
    // How long one job may take before it answers unavailable: start-up waits for two reads.
    static constexpr qint64 kJobLimitMs = 3000;

    // Entries are kept under the service name `service`; a job that has not answered within
    // `jobLimitMs` answers unavailable.
    explicit KeychainStorage(QString service = QStringLiteral("quirn"), qint64 jobLimitMs = kJobLimitMs);

    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QByteArray value) override;
    QCoro::Task<SecretResult> remove(QString key) override;

protected:
    // Starts a job whose finished signal is already connected; tests stand in for a keyring that
    // answers late or never.
    virtual void begin(QKeychain::Job& job);

private:
    QString service_;
    qint64 jobLimitMs_;
};

} // namespace quirn::host
