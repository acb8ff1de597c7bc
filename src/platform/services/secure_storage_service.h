#pragma once
// The operating system's credential store, for the sync master key and the device secret.
//
// Values never fall back to a plain file: when the system has no credential store every call
// fails with SecretStatus::unavailable. A read tells "there is no such entry" (notFound) apart
// from "the store could not answer now" (unavailable, denied, failed), so that a caller never
// mistakes a locked keyring for a missing key and makes a new one over the old.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace quirn {

enum class SecretStatus {
    ok,          // done (a read found the entry)
    notFound,    // a read or removal found no entry under the key
    unavailable, // no credential store on this system, or it could not be reached; try later
    denied,      // the student or the system refused access
    failed,      // any other failure; see SecretResult::error
};

struct SecretResult {
    SecretStatus status = SecretStatus::failed;
    QByteArray value; // the entry on a successful read
    QString error;    // the store's text when status is not ok or notFound

    bool ok() const { return status == SecretStatus::ok; }
    // A failure that says nothing about whether the entry exists.
    bool transient() const { return status != SecretStatus::ok && status != SecretStatus::notFound; }
};

class SecureStorageService {
public:
    virtual ~SecureStorageService() = default;
    virtual QCoro::Task<SecretResult> read(QString key) = 0;
    virtual QCoro::Task<SecretResult> write(QString key, QByteArray value) = 0;
    // Removing an absent entry answers notFound, which callers may treat as done.
    virtual QCoro::Task<SecretResult> remove(QString key) = 0;
};

} // namespace quirn
