#pragma once
// The one road to the sync service. It moves opaque bytes only: everything it sends (ciphertext,
// wrapped keys, public keys) is made by its callers, and it never encrypts or decrypts.
//
// Every operation completes on the UI thread. It gives its result or throws:
// - SyncException: the service answered with a status outside 200..299;
// - SyncTransportError: no answer (refused, reset, no bytes for too long, an address refused);
// - SyncFormatError: a reply without a required key, or with a value of another type.
// The client never retries; retrying, merging and giving up are the callers' decisions.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QNetworkAccessManager;

namespace quirn {

class SyncException : public std::exception {
public:
    SyncException(int status, QString code, QString message);
    int status() const { return status_; }
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    // "SyncException(<status> <code>: <message>)".
    QString toText() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    int status_;
    QString code_;
    QString message_;
    QByteArray what_;
};

// A caught failure as one line: a service error's own text, another exception's message.
QString syncFailureText(const std::exception_ptr& failure);

class SyncTransportError : public std::runtime_error {
public:
    explicit SyncTransportError(const QString& message);
};

class SyncFormatError : public std::runtime_error {
public:
    explicit SyncFormatError(const QString& message);
};

struct NotebookPutResult {
    QString id; // set only by createNotebook
    QString etag;
    qint64 updatedAt = 0;
};

struct NotebookBody {
    QByteArray ciphertext;
    QString etag; // empty when the reply had none
};

struct RemoteNotebookMeta {
    QString id;
    QByteArray wrappedDek;
    QByteArray encryptedMeta;
    QString etag;
    qint64 updatedAt = 0;
    std::optional<qint64> deletedAt;
};

struct RemoteDevice {
    QString id;
    QString label;       // "Unnamed device" when the service has none
    QString fingerprint; // empty when the service has none
    std::optional<qint64> revokedAt;
};

struct PairingCode {
    QString code;
    qint64 expiresAt = 0; // milliseconds since the Unix epoch
};

struct PairingTarget {
    QString deviceId;
    QString label;        // "Unnamed device" when the service has none
    QByteArray publicKey; // exactly 32 bytes
};

class SyncClient {
public:
    struct Getters {
        std::function<QString()> token;                   // the learning-service token, or empty
        std::function<std::optional<QString>()> deviceId; // this device's id once registered
    };

    static constexpr char kPathPrefix[] = "/api/v1/sync";
    // A request that moves no byte either way for this long fails as a transport error, so that a
    // dead connection never keeps a notebook's upload in flight for good.
    static constexpr qint64 kDefaultStallTimeoutMs = 60'000;

    SyncClient(QString baseUrl, Getters getters);
    ~SyncClient();
    SyncClient(const SyncClient&) = delete;
    SyncClient& operator=(const SyncClient&) = delete;

    const QString& baseUrl() const { return baseUrl_; }
    void setStallTimeoutMs(qint64 ms) { stallTimeoutMs_ = ms; }

    QCoro::Task<NotebookBody> getNotebookBody(QString serverId);
    QCoro::Task<NotebookPutResult> putNotebook(QString serverId, QByteArray ciphertext, QString ifMatch);
    QCoro::Task<NotebookPutResult> patchNotebookMeta(QString serverId, QByteArray encryptedMeta, QString ifMatch,
                                                     std::optional<QByteArray> wrappedDek = std::nullopt);
    QCoro::Task<NotebookPutResult> createNotebook(QByteArray ciphertext, QByteArray encryptedMeta,
                                                  QByteArray wrappedDek);
    QCoro::Task<std::vector<RemoteNotebookMeta>> listNotebooks();
    QCoro::Task<std::vector<RemoteDevice>> listDevices();
    QCoro::Task<QString> registerDevice(QString label, QByteArray publicKey);
    QCoro::Task<void> revokeDevice(QString deviceId);
    QCoro::Task<PairingCode> startPairing(QString deviceId);
    QCoro::Task<PairingTarget> claimPairing(QString code);
    QCoro::Task<void> cancelPairing(QString deviceId);
    // The sealed master key addressed to this device, or none while none waits (404).
    QCoro::Task<std::optional<QByteArray>> fetchKeyWrap();
    QCoro::Task<void> putKeyWrap(QString targetDeviceId, QByteArray sealedMasterKey);

    // The last values of the service's quota headers; none until a reply carried them.
    std::optional<qint64> quotaUsed() const { return quotaUsed_; }
    std::optional<qint64> quotaLimit() const { return quotaLimit_; }

    // One path segment for an id: percent-encoded, so that an id can never reach another path.
    // Throws std::invalid_argument for an empty id, before anything is sent.
    static QString segment(const QString& id);

private:
    struct Reply {
        int status = 0;
        QByteArray body;
        QString etag;
    };
    struct Request {
        QByteArray method;
        QString path;
        std::optional<QString> ifMatch;
        std::optional<QByteArray> json; // already written
        std::optional<QByteArray> raw;
        bool acceptJson = false;
    };

    QCoro::Task<Reply> send(Request request);
    void readQuota(const QByteArray& used, const QByteArray& limit);

    QString baseUrl_;
    Getters getters_;
    std::unique_ptr<QNetworkAccessManager> http_;
    QString refusedReason_;
    qint64 stallTimeoutMs_ = kDefaultStallTimeoutMs;
    std::optional<qint64> quotaUsed_;
    std::optional<qint64> quotaLimit_;
};

} // namespace quirn
