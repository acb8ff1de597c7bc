// SyncClient against the loopback fake of the sync service: what goes on the wire, how replies and
// failures are read, and the quota headers.
#include "support/fake_sync_service/fake_sync_service.h"
#include "support/wait_task.h"
#include "sync/sync_client.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace quirn {
namespace {

using test::FakeSyncService;
using test::waitTask;

constexpr char kClientToken[] = "token-a";
const std::string kBase = "/api/v1/sync";

// A client wired to its own fake. The getters capture `this` and read `token` and `device` when
// asked, so a test changes them by plain assignment; copying or moving a Client would leave the
// getters reading the old object.
struct Client {
    Client() : client(QString::fromStdString(fake.endpoint()), {[this] { return token; }, [this] { return device; }}) {}
    FakeSyncService fake;
    QString token = QString::fromLatin1(kClientToken);
    std::optional<QString> device;
    // Stays after the fields above: members are built in declaration order, and its initialiser
    // calls `fake.endpoint()`. It is also destroyed first, while the fake still exists.
    SyncClient client;

    FakeSyncService::Request last() const { return fake.received().back(); }
};

QByteArray key(int size, char fill = 'k') {
    return QByteArray(size, fill);
}

TEST(SyncClient, HeadersFollowTheGettersOnEveryRequest) {
    Client c;
    // No token held (the raw wire test below sees "Bearer " itself), and no device header before
    // registering.
    c.token.clear();
    // The refused call still leaves its request in the fake's list, which is what the header check
    // after it reads.
    EXPECT_THROW(waitTask(c.client.listDevices()), SyncException);
    EXPECT_FALSE(c.last().hasHeader("x-sync-device-id"));

    // The same SyncClient is kept across the change, so values cached at construction would show
    // up here as the old empty token.
    c.token = QString::fromLatin1(kClientToken);
    c.device = QStringLiteral("dev-9");
    waitTask(c.client.listDevices());
    EXPECT_EQ(c.last().header("authorization"), "Bearer token-a");
    EXPECT_EQ(c.last().header("x-sync-device-id"), "dev-9");
    EXPECT_EQ(c.last().header("accept"), "application/json");

    // The create body: three base64 fields in their order, compact, as JSON with a charset.
    const NotebookPutResult made = waitTask(c.client.createNotebook("cipher", "meta", "dek"));
    // The body's order is not the argument order: wrapped_dek, the third argument, comes second.
    // The whole text is compared, so order and spacing count; "meta" is four bytes, hence the ==
    // padding.
    EXPECT_EQ(c.last().body, R"({"ciphertext":"Y2lwaGVy","wrapped_dek":"ZGVr","encrypted_meta":"bWV0YQ=="})");
    EXPECT_EQ(c.last().header("content-type"), "application/json; charset=utf-8");
    EXPECT_FALSE(made.id.isEmpty());

    // An empty If-Match is taken as unconditional (the raw wire test below sees the header itself).
    const NotebookPutResult put = waitTask(c.client.putNotebook(made.id, "cipher 2", QString()));
    EXPECT_EQ(c.last().header("content-type"), "application/octet-stream");
    EXPECT_EQ(c.last().body, "cipher 2");
    EXPECT_NE(put.etag, made.etag);
    // The put's result brings a new etag but no id, so a caller keeps the id it got from the
    // create.
    EXPECT_TRUE(put.id.isEmpty());

    // putKeyWrap sends no Accept.
    waitTask(c.client.putKeyWrap(QStringLiteral("dev-1"), "sealed"));
    EXPECT_FALSE(c.last().hasHeader("accept"));
}

TEST(SyncClient, NotebooksRoundTripWithTheirVersions) {
    Client c;
    const NotebookPutResult made = waitTask(c.client.createNotebook("one", "meta", "dek"));
    const NotebookBody body = waitTask(c.client.getNotebookBody(made.id));
    EXPECT_EQ(body.ciphertext, QByteArray("one"));
    EXPECT_EQ(body.etag, made.etag);

    // A stale version is refused with 412; the current one is accepted.
    const NotebookPutResult second = waitTask(c.client.putNotebook(made.id, "two", made.etag));
    try {
        waitTask(c.client.putNotebook(made.id, "three", made.etag));
        FAIL() << "a stale If-Match was accepted";
    } catch (const SyncException& e) {
        EXPECT_EQ(e.status(), 412);
    }
    const NotebookPutResult patched =
        waitTask(c.client.patchNotebookMeta(made.id, "meta 2", second.etag, QByteArray("dek 2")));
    // The optional fourth argument adds wrapped_dek to the body. Without it, as in the next patch,
    // the field is left out rather than sent as null, and the service keeps "dek 2", which the
    // list below shows.
    EXPECT_EQ(c.last().body, R"({"encrypted_meta":"bWV0YSAy","wrapped_dek":"ZGVrIDI="})");
    waitTask(c.client.patchNotebookMeta(made.id, "meta 3", patched.etag));
    EXPECT_EQ(c.last().body, R"({"encrypted_meta":"bWV0YSAz"})");

    // A deleted notebook is still listed, with deletedAt set, so a reader has to check that field
    // and not take presence in the list as alive.
    c.fake.markDeleted(kClientToken, made.id.toStdString(), 1234);
    const auto listed = waitTask(c.client.listNotebooks());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, made.id);
    EXPECT_EQ(listed[0].wrappedDek, QByteArray("dek 2"));
    EXPECT_EQ(listed[0].encryptedMeta, QByteArray("meta 3"));
    EXPECT_EQ(listed[0].deletedAt, 1234);
}

// Code and message are read separately, each with its own fallback: "unknown", and "HTTP" with the
// status. The body with the code "teapot" and the message 42 keeps its code and loses the number,
// giving "teapot" and "HTTP 418".
TEST(SyncClient, FailuresCarryTheServiceStatusCodeAndMessage) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"plain text body", 500, "oops, not json", "unknown", "HTTP 500"},
        {"code and message", 403, R"({"code":"forbidden","message":"Not yours"})", "forbidden", "Not yours"},
        {"message not a text", 418, R"({"code":"teapot","message":42})", "teapot", "HTTP 418"},
        {"null code", 400, R"({"code":null,"message":"Bad"})", "unknown", "Bad"},
        {"a list body", 502, R"(["code"])", "unknown", "HTTP 502"},
    };
    Client c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.fake.script("GET", kBase + "/devices", k.status, k.body);
        try {
            waitTask(c.client.listDevices());
            ADD_FAILURE() << "no failure";
        } catch (const SyncException& e) {
            EXPECT_EQ(e.status(), k.status);
            EXPECT_EQ(e.code().toStdString(), k.code);
            EXPECT_EQ(e.message().toStdString(), k.message);
            EXPECT_EQ(e.toText(), QStringLiteral("SyncException(%1 %2: %3)").arg(k.status).arg(k.code, k.message));
        }
    }
}

TEST(SyncClient, RepliesWithoutTheirKeysAreFormatFailures) {
    struct Case {
        const char* what;
        std::string method, path;
        std::string body;
        // Takes the client as an argument and drops the result, so calls with different return
        // types fit one table; waitTask passes their exceptions on.
        std::function<void(SyncClient&)> call;
    };
    // Numbers are held to their type here: "3" as text is not converted, and an updated_at of 1.5
    // is refused in a notebook row, although the device list in the next test accepts 1.5 for
    // created_at.
    const Case cases[] = {
        {"create without an etag", "POST", "/notebooks", R"({"id":"a","updated_at":1,"size":3})",
         [](SyncClient& s) { waitTask(s.createNotebook("a", "b", "c")); }},
        {"create with a text size", "POST", "/notebooks", R"({"id":"a","etag":"e","updated_at":1,"size":"3"})",
         [](SyncClient& s) { waitTask(s.createNotebook("a", "b", "c")); }},
        {"a list item that is not an object", "GET", "/devices", R"({"devices":[1]})",
         [](SyncClient& s) { waitTask(s.listDevices()); }},
        {"a notebook row with bad base64", "GET", "/notebooks",
         R"({"notebooks":[{"id":"a","wrapped_dek":"!!","encrypted_meta":"","etag":"e","size":1,"updated_at":1,"deleted_at":null}]})",
         [](SyncClient& s) { waitTask(s.listNotebooks()); }},
        {"updated_at with a fraction", "GET", "/notebooks",
         R"({"notebooks":[{"id":"a","wrapped_dek":"","encrypted_meta":"","etag":"e","size":1,"updated_at":1.5,"deleted_at":null}]})",
         [](SyncClient& s) { waitTask(s.listNotebooks()); }},
        {"not JSON", "POST", "/devices", "id=1", [](SyncClient& s) { waitTask(s.registerDevice("me", key(32))); }},
    };
    Client c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.fake.script(k.method, kBase + k.path, 200, k.body);
        EXPECT_THROW(k.call(c.client), SyncFormatError);
    }
}

TEST(SyncClient, ReadsDevicesPairingsAndKeyWrapsAsTheServiceSendsThem) {
    Client c;
    c.fake.script(
        "GET", kBase + "/devices", 200,
        R"({"devices":[{"id":"d1","label":null,"fingerprint":null,"last_seen_at":null,"created_at":1.5,"revoked_at":7.9}]})");
    // Null label and fingerprint become text, "Unnamed device" and an empty string. Fractions are
    // cut, not rounded: 7.9 gives 7.
    const auto devices = waitTask(c.client.listDevices());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].label, "Unnamed device");
    EXPECT_EQ(devices[0].fingerprint, "");
    EXPECT_EQ(devices[0].revokedAt, 7);

    c.fake.script("POST", kBase + "/pairings", 200, R"({"code":"123456","expires_at":1700000000123.9})");
    const PairingCode code = waitTask(c.client.startPairing(QStringLiteral("d1")));
    EXPECT_EQ(code.code, "123456");
    EXPECT_EQ(code.expiresAt, 1700000000123);
    EXPECT_EQ(c.last().body, R"({"device_id":"d1"})");

    // One byte short and one byte long of 32. The base64 itself is valid and the reply is a 200,
    // so the 502 and its code come from the client's own length check, not from the service.
    for (int size : {31, 33}) {
        SCOPED_TRACE(size);
        const std::string b64 = QByteArray(size, 'x').toBase64().toStdString();
        c.fake.script("POST", kBase + "/pairings/claim", 200,
                      R"({"public_key":")" + b64 + R"(","device_id":"d1","label":null})");
        try {
            waitTask(c.client.claimPairing(QStringLiteral("123456")));
            ADD_FAILURE() << "a key of the wrong size was taken";
        } catch (const SyncException& e) {
            EXPECT_EQ(e.status(), 502);
            EXPECT_EQ(e.code(), "bad_public_key");
            EXPECT_EQ(e.message(), "The server sent a key of the wrong size.");
        }
    }

    // No wrap waits: none; a failing service: a failure.
    c.device = QStringLiteral("d1");
    EXPECT_FALSE(waitTask(c.client.fetchKeyWrap()).has_value());
    // Scripted for one request: the next fetch on the same path gets the fake's own answer again.
    c.fake.script("GET", kBase + "/key-wraps/me", 500);
    EXPECT_THROW(waitTask(c.client.fetchKeyWrap()), SyncException);
    c.fake.postWrapAsAttacker(kClientToken, "d1", "sealed bytes");
    EXPECT_EQ(waitTask(c.client.fetchKeyWrap()), QByteArray("sealed bytes"));

    // Empty 204 replies are success.
    for (const char* path : {"/devices/d1", "/pairings/d1"}) c.fake.script("DELETE", kBase + path, 204);
    c.fake.script("POST", kBase + "/key-wraps", 204);
    waitTask(c.client.revokeDevice(QStringLiteral("d1")));
    waitTask(c.client.cancelPairing(QStringLiteral("d1")));
    waitTask(c.client.putKeyWrap(QStringLiteral("d1"), "x"));
}

TEST(SyncClient, QuotaHeadersAreKeptFromEveryReplyThatCarriesThemWhole) {
    Client c;
    EXPECT_FALSE(c.client.quotaUsed());
    waitTask(c.client.createNotebook("12345", "m", "d"));
    // Five is the length of the ciphertext "12345" as raw bytes; neither its base64 form of eight
    // characters nor the metadata and key are counted.
    EXPECT_EQ(c.client.quotaUsed(), 5);
    EXPECT_EQ(c.client.quotaLimit(), c.fake.options().quotaBytes);

    // An error reply updates them; a header that is not a whole number leaves the kept value.
    c.fake.script("GET", kBase + "/devices", 500, "", 0, 1,
                  {{"x-sync-quota-used", "77"}, {"x-sync-quota-limit", "1e9"}});
    EXPECT_THROW(waitTask(c.client.listDevices()), SyncException);
    EXPECT_EQ(c.client.quotaUsed(), 77);
    EXPECT_EQ(c.client.quotaLimit(), c.fake.options().quotaBytes);
}

// A one-request server that keeps the request's bytes as they came: header values a server would
// trim or drop (an empty If-Match, "Bearer " alone) and the path before any decoding.
class RawWire {
public:
    RawWire() { server_.listen(QHostAddress::LocalHost); }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    // Runs `call` and answers its request with `reply`; gives the request's bytes.
    QByteArray capture(const std::function<void()>& call, const QByteArray& reply) {
        // Filled through references held by the slots below, so `call` has to run the event loop
        // until the reply is in, as waitTask does; a call that returned at once would capture
        // nothing.
        QByteArray request;
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [&] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&request, socket, reply] {
                request += socket->readAll();
                const int end = request.indexOf("\r\n\r\n");
                if (end < 0) return;
                const QByteArray head = request.left(end).toLower();
                const int at = head.indexOf("content-length:");
                // 15 is the length of "content-length:". If that header is the last one, no line
                // end follows, indexOf gives -1 and the negative length makes mid() run to the end
                // of the head.
                const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                // 4 covers the \r\n\r\n that ends the head. A put of "x" is complete at end + 4 +
                // 1 bytes; answering sooner could leave the body out of the capture.
                if (request.size() < end + 4 + length) return;
                socket->write(reply);
                socket->disconnectFromHost();
            });
        });
        call();
        // Drops the newConnection slot, which refers to this call's locals and would otherwise run
        // again in a later capture.
        server_.disconnect();
        return request;
    }

private:
    QTcpServer server_;
};

QByteArray headerLine(const QByteArray& request, const QByteArray& name) {
    // Splitting on \n leaves a trailing \r on each line, which is cut off; trailing spaces stay.
    // "If-Match: " therefore differs from a missing header, which gives an empty array.
    for (const QByteArray& line : request.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':')) return line.chopped(line.endsWith('\r') ? 1 : 0);
    return {};
}

TEST(SyncClient, OnTheWireAnEmptyIfMatchAndABareBearerAreKeptAndIdsStayOneSegment) {
    RawWire wire;
    SyncClient client(wire.endpoint(), {[] { return QString(); }, [] { return std::nullopt; }});
    const QByteArray json = R"({"etag":"e","updated_at":1,"size":1})";
    const QByteArray ok =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
        "\r\nConnection: close\r\n\r\n" + json;
    const QByteArray sent =
        wire.capture([&] { waitTask(client.putNotebook(QStringLiteral("a/../devices?x"), "x", QString())); }, ok);
    // Unescaped, this id would leave the notebooks path and end in a query. The slashes become %2F
    // and the question mark %3F, so the server sees one segment; dots need no escape.
    EXPECT_TRUE(sent.startsWith("PUT /api/v1/sync/notebooks/a%2F..%2Fdevices%3Fx HTTP/1.1")) << sent.toStdString();
    EXPECT_EQ(headerLine(sent, "If-Match"), QByteArray("If-Match: "));
    EXPECT_EQ(headerLine(sent, "Authorization"), QByteArray("Authorization: Bearer "));
    EXPECT_TRUE(headerLine(sent, "X-Sync-Device-Id").isEmpty());
}

TEST(SyncClient, AnEmptyIdSendsNothing) {
    Client c;
    c.fake.clearReceived();
    EXPECT_THROW(waitTask(c.client.putNotebook(QString(), "x", QString())), std::invalid_argument);
    EXPECT_THROW(waitTask(c.client.getNotebookBody(QString())), std::invalid_argument);
    EXPECT_THROW(waitTask(c.client.revokeDevice(QString())), std::invalid_argument);
    EXPECT_THROW(waitTask(c.client.cancelPairing(QString())), std::invalid_argument);
    EXPECT_TRUE(c.fake.received().empty());
}

TEST(SyncClient, RefusesPlainHttpAwayFromLoopbackAndFailsWhenNoOneAnswers) {
    SyncClient remote(QStringLiteral("http://sync.example.org"), {});
    EXPECT_THROW(waitTask(remote.listDevices()), SyncTransportError);

    // Declared outside the block so the number outlives the fake. Once the fake is gone nothing
    // listens on its port, which gives a failed connection without guessing at an unused port.
    int port = 0;
    {
        FakeSyncService gone;
        port = QString::fromStdString(gone.endpoint()).section(QLatin1Char(':'), -1).toInt();
    }
    SyncClient closed(QStringLiteral("http://127.0.0.1:%1").arg(port), {});
    EXPECT_THROW(waitTask(closed.listDevices()), SyncTransportError);
}

} // namespace
} // namespace quirn
