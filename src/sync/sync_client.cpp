/*
 * Turns each sync operation into an HTTP request and its reply into a checked value. An operation
 * builds a path and a body, hands them to send as a Request, and reads the JSON reply with helpers
 * that throw SyncFormatError on a missing key or a wrong type. Only send touches the network: it
 * refuses a bad address, adds the headers, waits, and throws for a lost connection or a status
 * outside 2xx. Operations leave nothing behind for one another except the quota figures, so the
 * client itself asks for no order of calls.
 */
#include "sync/sync_client.h"

#include "log/log.h"
#include "platform/network_reply.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quirn {

// Rethrows to learn the type, so the pointer must hold an exception. SyncException is caught first
// because it is itself a std::exception; in the other order its own text would never be used.
QString syncFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SyncException& e) {
        return e.toText();
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
    }
    return QStringLiteral("unknown failure");
}

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

[[noreturn]] void formatFailure(const QString& what) {
    throw SyncFormatError(QStringLiteral("the sync service's reply ") + what);
}

Json parseObject(const QByteArray& body) {
    // With exceptions switched off, malformed or empty input yields a discarded value, which is
    // not an object. Bad syntax and a top-level list therefore end in the same SyncFormatError.
    Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!json.is_object()) formatFailure(QStringLiteral("is not a JSON object"));
    return json;
}

// Returns a reference into the object, which must outlive it. A key whose value is null counts as
// present; only a missing key fails here.
const Json& field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) formatFailure(QStringLiteral("has no \u201c%1\u201d").arg(QLatin1String(key)));
    return *it;
}

[[noreturn]] void wrongType(const char* key, const char* wanted) {
    formatFailure(QStringLiteral("has \u201c%1\u201d that is not %2").arg(QLatin1String(key), QLatin1String(wanted)));
}

QString text(const Json& object, const char* key) {
    const Json& v = field(object, key);
    if (!v.is_string()) wrongType(key, "a text");
    return QString::fromStdString(v.get<std::string>());
}

std::optional<QString> textOrNull(const Json& object, const char* key) {
    const Json& v = field(object, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) wrongType(key, "a text or null");
    return QString::fromStdString(v.get<std::string>());
}

qint64 integer(const Json& object, const char* key) {
    const Json& v = field(object, key);
    // True for signed and unsigned integers alike, but not for a number written with a fraction: 5
    // passes, 5.0 is refused.
    if (!v.is_number_integer()) wrongType(key, "an integer");
    return v.get<qint64>();
}

// "number": an integer, or a real truncated toward zero.
std::optional<qint64> numberOrNull(const Json& object, const char* key) {
    const Json& v = field(object, key);
    if (v.is_null()) return std::nullopt;
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A qint64 ends near 9.223e18, so this bound keeps the cast below defined. Within it the
        // fraction is dropped: 1500.9 gives 1500 and -1.5 gives -1.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) wrongType(key, "a number in range");
        return static_cast<qint64>(std::trunc(d));
    }
    wrongType(key, "a number or null");
}

qint64 number(const Json& object, const char* key) {
    const std::optional<qint64> n = numberOrNull(object, key);
    if (!n) wrongType(key, "a number");
    return *n;
}

void integerOrNull(const Json& object, const char* key) {
    const Json& v = field(object, key);
    if (!v.is_null() && !v.is_number_integer()) wrongType(key, "an integer or null");
}

QByteArray base64(const Json& object, const char* key) {
    const QString encoded = text(object, key);
    // Strict on purpose of the flag: by default Qt skips characters outside the alphabet and would
    // return other bytes without an error. An empty text still passes, as empty bytes.
    auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) wrongType(key, "base64");
    return *decoded;
}

QString base64Text(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// Every item is checked before the list is returned, so callers can read fields from each one
// directly. An empty list passes.
const Json& list(const Json& object, const char* key) {
    const Json& v = field(object, key);
    if (!v.is_array()) wrongType(key, "a list");
    for (const Json& item : v)
        if (!item.is_object())
            formatFailure(
                QStringLiteral("has an item of \u201c%1\u201d that is not an object").arg(QLatin1String(key)));
    return v;
}

QByteArray written(const OrderedJson& json) {
    return QByteArray::fromStdString(json.dump());
}

std::optional<qint64> decimal(const QByteArray& header) {
    bool ok = false;
    const qint64 value = header.trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace

// Members are initialised in the order the class declares them, so what_ has to stay last there:
// toText reads the other three. The bytes are stored because what() hands out a pointer into them.
SyncException::SyncException(int status, QString code, QString message)
    : status_(status), code_(std::move(code)), message_(std::move(message)), what_(toText().toUtf8()) {}

// Code and message go in through one two-argument call, so a “%3” inside the code is left alone
// instead of being filled with the message. Status 404 with the defaults of send reads
// “SyncException(404 unknown: HTTP 404)”.
QString SyncException::toText() const {
    return QStringLiteral("SyncException(%1 %2: %3)").arg(status_).arg(code_, message_);
}

SyncTransportError::SyncTransportError(const QString& message) : std::runtime_error(message.toStdString()) {}
SyncFormatError::SyncFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}

// A bad address does not throw here: its reason is kept and send throws it for each request. The
// network manager belongs to the thread that creates it, so the client has to be built on the
// thread that uses it.
SyncClient::SyncClient(QString baseUrl, Getters getters)
    : baseUrl_(std::move(baseUrl)), getters_(std::move(getters)), http_(std::make_unique<QNetworkAccessManager>()) {
    const QUrl url(baseUrl_);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        refusedReason_ = QStringLiteral("the sync address is not an http(s) URL");
    else if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host()))
        refusedReason_ = QStringLiteral("plain http is allowed only on loopback");
    // Redirects from https down to http are not followed. Qt ends such a reply with an error code
    // below 100, which send turns into a SyncTransportError.
    http_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
SyncClient::~SyncClient() = default;

// Slashes are encoded too: “a/b c” becomes “a%2Fb%20c”. Without the empty check, revoking a device
// with an empty id would address “/devices/” itself.
QString SyncClient::segment(const QString& id) {
    if (id.isEmpty()) throw std::invalid_argument("an empty id names no sync resource");
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Runs for error replies too, since send calls it before looking at the status. Each figure is
// updated by itself, and a missing or unreadable header leaves the last known one in place.
void SyncClient::readQuota(const QByteArray& used, const QByteArray& limit) {
    if (const auto n = decimal(used); n && !used.isEmpty()) quotaUsed_ = *n;
    if (const auto n = decimal(limit); n && !limit.isEmpty()) quotaLimit_ = *n;
}

// Takes the request by value so that the coroutine owns it across the wait. A Reply comes back
// only for 2xx; other outcomes leave as SyncTransportError or SyncException.
QCoro::Task<SyncClient::Reply> SyncClient::send(Request r) {
    // Ids were made into single percent-encoded segments by the callers, so the URL is taken as
    // it stands; a decoded "/" could not reach another path.
    const QUrl url(baseUrl_ + QLatin1String(kPathPrefix) + r.path, QUrl::StrictMode);
    const QString logLine = QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
    // Tested before the getters run, so a refused address never gets as far as a token or a
    // connection.
    if (!refusedReason_.isEmpty()) {
        Log::w(QStringLiteral("Sync"), QStringLiteral("refused ") + logLine, refusedReason_);
        throw SyncTransportError(refusedReason_);
    }

    QNetworkRequest request(url);
    // Asked for on each request, so a token that changes between calls is picked up by the next
    // one.
    const QString token = getters_.token ? getters_.token() : QString();
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (getters_.deviceId)
        if (const std::optional<QString> device = getters_.deviceId())
            request.setRawHeader("X-Sync-Device-Id", device->toUtf8());
    // An empty If-Match is "no precondition" to the service and must still reach it: a null
    // QByteArray would drop the header, an empty one keeps it.
    if (r.ifMatch) request.setRawHeader("If-Match", r.ifMatch->isEmpty() ? QByteArray("") : r.ifMatch->toUtf8());
    QByteArray body;
    // The optionals are tested, not the size of their bytes, so an empty body is still sent as a
    // body with its content type.
    if (r.json) {
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        body = *r.json;
    } else if (r.raw) {
        request.setRawHeader("Content-Type", "application/octet-stream");
        body = *r.raw;
    }
    if (r.acceptJson) request.setRawHeader("Accept", "application/json");

    QNetworkReply* reply = (r.json || r.raw) ? http_->sendCustomRequest(request, r.method, body)
                                             : http_->sendCustomRequest(request, r.method);

    auto finishing = finishedWithin(reply, stallTimeoutMs_);
    const bool timedOut = co_await finishing;

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt numbers network-layer errors from 1 to 99 and maps HTTP statuses to higher codes, 404 to
    // 203. So a 404 goes on as an answer, while a connection cut in the middle of a body fails
    // here even if its status was already 200.
    const bool transportFailed = reply->error() > QNetworkReply::NoError && reply->error() < 100;
    if (timedOut || !statusAttribute.isValid() || transportFailed) {
        const QString failure = timedOut ? QStringLiteral("timed out") : reply->errorString();
        Log::w(QStringLiteral("Sync"), QStringLiteral("no answer to ") + logLine, failure);
        throw SyncTransportError(failure);
    }

    // Qt compares raw header names without regard to case.
    readQuota(reply->rawHeader("x-sync-quota-used"), reply->rawHeader("x-sync-quota-limit"));

    Reply out;
    out.status = statusAttribute.toInt();
    out.body = reply->readAll();
    out.etag = QString::fromUtf8(reply->rawHeader("etag"));
    if (out.status >= 200 && out.status <= 299) co_return out;

    // Defaults for an error body that is not a JSON object, say an HTML page: status 502 then
    // gives “unknown” and “HTTP 502”. A code or message that is not a string is passed over, so a
    // malformed body does not hide the status.
    QString code = QStringLiteral("unknown");
    QString message = QStringLiteral("HTTP %1").arg(out.status);
    const Json json = Json::parse(out.body.constData(), out.body.constData() + out.body.size(), nullptr, false);
    if (json.is_object()) {
        if (const auto it = json.find("code"); it != json.end() && it->is_string())
            code = QString::fromStdString(it->get<std::string>());
        if (const auto it = json.find("message"); it != json.end() && it->is_string())
            message = QString::fromStdString(it->get<std::string>());
    }
    throw SyncException(out.status, code, message);
}

QCoro::Task<NotebookBody> SyncClient::getNotebookBody(QString serverId) {
    const QString path = QStringLiteral("/notebooks/") + segment(serverId);
    auto sending = send(Request{"GET", path, {}, {}, {}, false});
    const Reply reply = co_await sending;
    co_return NotebookBody{reply.body, reply.etag};
}

QCoro::Task<NotebookPutResult> SyncClient::putNotebook(QString serverId, QByteArray ciphertext, QString ifMatch) {
    const QString path = QStringLiteral("/notebooks/") + segment(serverId);
    // The tag always goes into the optional, so If-Match is sent even when the tag is empty. The
    // ciphertext travels as raw bytes.
    auto sending = send(Request{"PUT", path, ifMatch, {}, ciphertext, true});
    const Reply reply = co_await sending;
    const Json json = parseObject(reply.body);
    NotebookPutResult out{QString(), text(json, "etag"), integer(json, "updated_at")};
    // Only the type is checked. A format error at this point comes after a 2xx answer, so the
    // service may already hold the upload although the caller gets no version for it.
    integerOrNull(json, "size");
    co_return out;
}

QCoro::Task<NotebookPutResult> SyncClient::patchNotebookMeta(QString serverId, QByteArray encryptedMeta,
                                                             QString ifMatch, std::optional<QByteArray> wrappedDek) {
    const QString path = QStringLiteral("/notebooks/") + segment(serverId);
    OrderedJson body;
    body["encrypted_meta"] = base64Text(encryptedMeta).toStdString();
    if (wrappedDek) body["wrapped_dek"] = base64Text(*wrappedDek).toStdString();
    auto sending = send(Request{"PATCH", path, ifMatch, written(body), {}, true});
    const Reply reply = co_await sending;
    const Json json = parseObject(reply.body);
    co_return NotebookPutResult{QString(), text(json, "etag"), integer(json, "updated_at")};
}

// All three parts share one JSON body, so the ciphertext goes as base64 and grows by a third, 3
// bytes to 4 characters, unlike in putNotebook. No If-Match is sent.
QCoro::Task<NotebookPutResult> SyncClient::createNotebook(QByteArray ciphertext, QByteArray encryptedMeta,
                                                          QByteArray wrappedDek) {
    OrderedJson body;
    body["ciphertext"] = base64Text(ciphertext).toStdString();
    body["wrapped_dek"] = base64Text(wrappedDek).toStdString();
    body["encrypted_meta"] = base64Text(encryptedMeta).toStdString();
    auto sending = send(Request{"POST", QStringLiteral("/notebooks"), {}, written(body), {}, true});
    const Reply reply = co_await sending;
    const Json json = parseObject(reply.body);
    NotebookPutResult out{text(json, "id"), text(json, "etag"), integer(json, "updated_at")};
    integerOrNull(json, "size");
    co_return out;
}

QCoro::Task<std::vector<RemoteNotebookMeta>> SyncClient::listNotebooks() {
    auto sending = send(Request{"GET", QStringLiteral("/notebooks"), {}, {}, {}, true});
    const Reply reply = co_await sending;
    const Json json = parseObject(reply.body);
    std::vector<RemoteNotebookMeta> out;
    // One malformed item throws for the whole list, so callers never get a partial one.
    for (const Json& item : list(json, "notebooks")) {
        RemoteNotebookMeta meta;
        meta.id = text(item, "id");
        meta.wrappedDek = base64(item, "wrapped_dek");
        meta.encryptedMeta = base64(item, "encrypted_meta");
        meta.etag = text(item, "etag");
        // Called for its check alone; here, unlike after an upload, null is refused.
        integer(item, "size");
        meta.updatedAt = integer(item, "updated_at");
        meta.deletedAt = numberOrNull(item, "deleted_at");
        out.push_back(std::move(meta));
    }
    co_return out;
}

QCoro::Task<std::vector<RemoteDevice>> SyncClient::listDevices() {
    auto sending = send(Request{"GET", QStringLiteral("/devices"), {}, {}, {}, true});
    const Reply reply = co_await sending;
    const Json json = parseObject(reply.body);
    std::vector<RemoteDevice> out;
    for (const Json& item : list(json, "devices")) {
        RemoteDevice device;
        device.id = text(item, "id");
        // Only null gets the substitute name: an empty label is kept, and a missing key throws.
        device.label = textOrNull(item, "label").value_or(QStringLiteral("Unnamed device"));
        device.fingerprint = textOrNull(item, "fingerprint").value_or(QString());
        numberOrNull(item, "last_seen_at");
        numberOrNull(item, "created_at");
        device.revokedAt = numberOrNull(item, "revoked_at");
        out.push_back(std::move(device));
    }
    co_return out;
}

QCoro::Task<QString> SyncClient::registerDevice(QString label, QByteArray publicKey) {
    OrderedJson body;
    body["label"] = label.toStdString();
    body["public_key"] = base64Text(publicKey).toStdString();
    auto sending = send(Request{"POST", QStringLiteral("/devices"), {}, written(body), {}, true});
    const Reply reply = co_await sending;
    co_return text(parseObject(reply.body), "id");
}

QCoro::Task<void> SyncClient::revokeDevice(QString deviceId) {
    const QString path = QStringLiteral("/devices/") + segment(deviceId);
    // The reply body is not read: a 2xx status is success. The await is what carries a failure to
    // the caller.
    auto sending = send(Request{"DELETE", path, {}, {}, {}, false});
    co_await sending;
}

QCoro::Task<PairingCode> SyncClient::startPairing(QString deviceId) {
    OrderedJson body;
    body["device_id"] = deviceId.toStdString();
    auto sending = send(Request{"POST", QStringLiteral("/pairings"), {}, written(body), {}, true});
    const Reply reply = co_await sending;
    const Json json = parseObject(reply.body);
    co_return PairingCode{text(json, "code"), number(json, "expires_at")};
}

QCoro::Task<PairingTarget> SyncClient::claimPairing(QString code) {
    OrderedJson body;
    body["code"] = code.toStdString();
    auto sending = send(Request{"POST", QStringLiteral("/pairings/claim"), {}, written(body), {}, true});
    const Reply reply = co_await sending;
    const Json json = parseObject(reply.body);
    const QByteArray key = base64(json, "public_key");
    // Valid base64 says nothing about the length: an empty text decodes to 0 bytes. The 502 is set
    // here, the actual status having been 2xx, so callers meet this as a SyncException rather than
    // a SyncFormatError.
    if (key.size() != 32)
        throw SyncException(502, QStringLiteral("bad_public_key"),
                            QStringLiteral("The server sent a key of the wrong size."));
    PairingTarget target;
    target.publicKey = key;
    target.deviceId = text(json, "device_id");
    target.label = textOrNull(json, "label").value_or(QStringLiteral("Unnamed device"));
    co_return target;
}

QCoro::Task<void> SyncClient::cancelPairing(QString deviceId) {
    const QString path = QStringLiteral("/pairings/") + segment(deviceId);
    auto sending = send(Request{"DELETE", path, {}, {}, {}, false});
    co_await sending;
}

QCoro::Task<std::optional<QByteArray>> SyncClient::fetchKeyWrap() {
    // Declared outside the try so that it stays empty after a 404 and can still be read
    // afterwards.
    std::optional<Reply> reply;
    try {
        auto sending = send(Request{"GET", QStringLiteral("/key-wraps/me"), {}, {}, {}, true});
        reply = co_await sending;
    } catch (const SyncException& error) {
        if (error.status() != 404) throw;
    }
    if (!reply) co_return std::nullopt;
    co_return base64(parseObject(reply->body), "wrapped_master");
}

QCoro::Task<void> SyncClient::putKeyWrap(QString targetDeviceId, QByteArray sealedMasterKey) {
    OrderedJson body;
    body["target_device_id"] = targetDeviceId.toStdString();
    body["wrapped_master"] = base64Text(sealedMasterKey).toStdString();
    auto sending = send(Request{"POST", QStringLiteral("/key-wraps"), {}, written(body), {}, false});
    co_await sending;
}

} // namespace quirn
