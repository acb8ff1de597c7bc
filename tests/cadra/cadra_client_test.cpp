// CadraClient against the in-process fake: headers, query encoding, failure texts, the single
// re-send after a 401, and the transfer time-out on the fake clock.
#include "cadra/cadra_client.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/wait_task.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::FakeCadra;
using test::waitTask;

// The fake answers requests that carry no token, so a test can leave the token unset and still get
// a reply.
FakeCadra::Options open() {
    FakeCadra::Options o;
    o.requireToken = false;
    return o;
}

// The hooks capture `this` and read the fields at call time, so a test can change token, device or
// reauth between requests; a copied or moved fixture would leave them pointing at the old object.
// The fake is declared before the client because the client's initialiser needs its endpoint, and
// it is destroyed after the client.
struct ClientFixture {
    explicit ClientFixture(FakeCadra::Options options = open()) : fake(std::move(options)) {}
    FakeCadra fake;
    std::optional<QString> token;
    std::optional<QString> device;
    // Counts calls of the renewal hook, whatever the hook answers.
    int reauths = 0;
    // By default a renewal fails, so a test that wants a re-send has to replace this.
    std::function<bool()> reauth = [] { return false; };
    CadraClient client{CadraClient::Hooks{[this] { return token; }, [this] { return device; },
                                          [] { return QStringLiteral("windows"); },
                                          [this]() -> QCoro::Task<bool> {
                                              ++reauths;
                                              co_return reauth();
                                          }},
                       QString::fromStdString(fake.endpoint())};

    QByteArray get(const QString& path, CadraQuery query = {}) {
        return waitTask(client.send("GET", path, std::nullopt, std::move(query)));
    }
    // Relies on waitTask passing on the coroutine's exception. If nothing is thrown the test is
    // marked failed and gets status -1, which no test expects.
    CadraException failure(const QString& path) {
        try {
            get(path);
        } catch (const CadraException& e) {
            return e;
        }
        ADD_FAILURE() << "no CadraException for " << path.toStdString();
        return CadraException(-1, {});
    }
};

TEST(CadraClient, SendsItsHeadersOnlyWhenTheirValuesAreKnown) {
    ClientFixture f;
    // Goes out before token and device are set, so the first request shows what is left off when
    // they are unknown.
    f.get(QStringLiteral("/goals"));
    f.token = QStringLiteral("tok");
    f.device = QStringLiteral("dev-1");
    waitTask(f.client.send("POST", QStringLiteral("/journal/events"), CadraJson{{"eventType", "x"}, {"refType", "y"}}));
    const auto requests = f.fake.received();
    ASSERT_EQ(requests.size(), 2u);
    const auto& bare = requests[0];
    EXPECT_EQ(bare.header("Accept"), "application/json");
    EXPECT_EQ(bare.header("X-Client"), "quirn");
    EXPECT_EQ(bare.header("Authorization"), "");
    EXPECT_EQ(bare.header("X-Device-Id"), "");
    // The platform hook answers "windows" here too; the header is still absent because it travels
    // only with a known device id.
    EXPECT_EQ(bare.header("X-Device-Platform"), "");
    // A GET without a body names no content type; the POST below does.
    EXPECT_EQ(bare.header("Content-Type"), "");
    const auto& full = requests[1];
    EXPECT_EQ(full.header("Authorization"), "Bearer tok");
    EXPECT_EQ(full.header("X-Device-Id"), "dev-1");
    EXPECT_EQ(full.header("X-Device-Platform"), "windows");
    EXPECT_EQ(full.header("Content-Type"), "application/json");
    EXPECT_EQ(full.body, R"({"eventType":"x","refType":"y"})"); // key order kept
}

TEST(CadraClient, EncodesQueriesAndKeepsAPathsOwnQuery) {
    // In the first row the space becomes a plus, while & and = inside the value become %26 and
    // %3D, so they can't split the query. In the last row the path brings weekOf=x&k=1 and the
    // query adds weekOf=y and z=2: weekOf is replaced where it stands, k stays and z goes to the
    // end.
    struct Row {
        QString path;
        CadraQuery query;
        std::string sent;
    } rows[] = {
        {QStringLiteral("/encyclopedia"), {{QStringLiteral("q"), QStringLiteral("a b&c=d")}}, "q=a+b%26c%3Dd"},
        {QStringLiteral("/encyclopedia"),
         {{QStringLiteral("q"), QStringLiteral("வணக்கம்")}},
         "q=%E0%AE%B5%E0%AE%A3%E0%AE%95%E0%AF%8D%E0%AE%95%E0%AE%AE%E0%AF%8D"},
        {QStringLiteral("/goals/1/plan/week-review?weekOf=2026-12-14"), {}, "weekOf=2026-12-14"},
        {QStringLiteral("/goals/1/plan/week-review?weekOf=x&k=1"),
         {{QStringLiteral("weekOf"), QStringLiteral("y")}, {QStringLiteral("z"), QStringLiteral("2")}},
         "weekOf=y&k=1&z=2"},
    };
    for (const Row& row : rows) {
        ClientFixture f;
        // Only the query that was sent matters, so a failing answer must not end the test.
        try {
            f.get(row.path, row.query);
        } catch (const std::exception&) {
        }
        const auto r = f.fake.received();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].query, row.sent) << row.path.toStdString();
    }
}

TEST(CadraClient, TurnsFailuresIntoTheirTexts) {
    // The text comes from the reply's "error" when it has a value, and the number 42 becomes "42".
    // A null error, a body that isn't JSON and a JSON array all fall back to "HTTP" and the
    // status.
    struct Row {
        int status;
        std::string body;
        int wantStatus;
        QString wantError;
    } rows[] = {
        {403, R"({"error":"forbidden here"})", 403, QStringLiteral("forbidden here")},
        {500, "<html>oops</html>", 500, QStringLiteral("HTTP 500")},
        {500, R"({"error":null})", 500, QStringLiteral("HTTP 500")},
        {422, R"({"error":42})", 422, QStringLiteral("42")},
        {404, R"([1,2])", 404, QStringLiteral("HTTP 404")},
    };
    for (const Row& row : rows) {
        ClientFixture f;
        f.fake.script("GET", "/goals", {.status = row.status, .body = row.body});
        const CadraException e = f.failure(QStringLiteral("/goals"));
        EXPECT_EQ(e.statusCode(), row.wantStatus);
        EXPECT_EQ(e.error(), row.wantError);
        EXPECT_EQ(f.fake.count("GET", "/goals"), 1) << "never re-sent";
    }
}

TEST(CadraClient, ADroppedConnectionIsANetworkErrorOfStatusZero) {
    ClientFixture f;
    // The connection is cut instead of answered, so the scripted 200 never reaches the caller and
    // the status is 0.
    f.fake.script("GET", "/goals", {.status = 200, .body = std::nullopt, .drop = true});
    const CadraException e = f.failure(QStringLiteral("/goals"));
    EXPECT_EQ(e.statusCode(), 0);
    // Only the prefix is compared; the wording after it may differ.
    EXPECT_TRUE(e.error().startsWith(QStringLiteral("network error: "))) << e.error().toStdString();
    EXPECT_EQ(f.fake.count("GET", "/goals"), 1);
}

TEST(CadraClient, PlainHttpOffLoopbackIsRefusedBeforeSending) {
    // No fake listens here, so the refusal has to come from the client itself; the exact text
    // below tells it apart from a failed connection.
    CadraClient client(CadraClient::Hooks{}, QStringLiteral("http://example.org"));
    try {
        waitTask(client.send("GET", QStringLiteral("/goals")));
        ADD_FAILURE() << "sent";
    } catch (const CadraException& e) {
        EXPECT_EQ(e.statusCode(), 0);
        EXPECT_EQ(e.error(), QStringLiteral("network error: plain http is allowed only on loopback"));
    }
}

TEST(CadraClient, ReSendsOnceAfterA401WithNewHeaders) {
    // A re-send needs both a held token and a successful renewal. In the second row the first 401
    // leads to one renewal and one re-send, and the second 401 goes to the caller, so a service
    // that keeps refusing can't cause a loop. Without a token the hook isn't even called, though
    // it would have succeeded.
    struct Row {
        const char* name;
        bool holdToken;
        bool renewed;
        int secondStatus; // 0: the second attempt succeeds
        int wantSends;
        int wantReauths;
        int wantStatus; // 0: success
    } rows[] = {
        {"renewed, then fine", true, true, 0, 2, 1, 0},
        {"renewed, then 401 again", true, true, 401, 2, 1, 401},
        {"renewal failed", true, false, 0, 1, 1, 401},
        {"no token held", false, true, 0, 1, 0, 401},
    };
    for (const Row& row : rows) {
        ClientFixture f;
        if (row.holdToken) f.token = QStringLiteral("old");
        // The token is replaced before the hook answers, so the re-send picks up the new one. It
        // is replaced in the failed row as well, which shows that the hook's answer decides about
        // re-sending, not a changed token.
        f.reauth = [&] {
            f.token = QStringLiteral("new");
            return row.renewed;
        };
        // Used up by the first request; the second gets the script below or, without one, the
        // fake's usual reply.
        f.fake.script("GET", "/goals", {.status = 401, .body = R"({"error":"token expired"})", .times = 1});
        if (row.secondStatus)
            f.fake.script("GET", "/goals", {.status = row.secondStatus, .body = R"({"error":"still no"})"});
        int status = 0;
        try {
            f.get(QStringLiteral("/goals"));
        } catch (const CadraException& e) {
            status = e.statusCode();
            // The caller must see the second reply's text, not "token expired" from the first.
            if (row.secondStatus) {
                EXPECT_EQ(e.error(), QStringLiteral("still no")) << row.name;
            }
        }
        EXPECT_EQ(status, row.wantStatus) << row.name;
        EXPECT_EQ(f.reauths, row.wantReauths) << row.name;
        const auto sent = f.fake.received("GET", "/goals");
        ASSERT_EQ(int(sent.size()), row.wantSends) << row.name;
        if (sent.size() == 2) {
            EXPECT_EQ(sent[1].header("Authorization"), "Bearer new") << row.name;
        }
    }
}

TEST(CadraClient, NeverReSendsTheTokenExchange) {
    ClientFixture f;
    // A token is held, so only the path of the request keeps the 401 from starting a renewal.
    f.token = QStringLiteral("old");
    f.fake.script("POST", "/auth/google", {.status = 401, .body = R"({"error":"no"})"});
    EXPECT_THROW(waitTask(f.client.signInWithGoogle(QStringLiteral("idt"))), CadraException);
    EXPECT_EQ(f.reauths, 0);
    EXPECT_EQ(f.fake.count("POST", "/auth/google"), 1);
}

TEST(CadraClient, AStalledTransferTimesOutOnTheClock) {
    // Declared before the fixture, so the fake clock is in place when the client is built and
    // outlives it.
    test::ScopedFakeClock clock;
    ClientFixture f;
    f.fake.script("GET", "/goals", {.status = 200, .body = std::nullopt, .hang = true});
    bool done = false;
    std::optional<CadraException> failure;
    // The coroutine uses its captures through this lambda object, so the lambda has to stay alive
    // until the coroutine ends; calling an unnamed lambda would leave them dangling.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await f.client.getGoals();
        } catch (const CadraException& e) {
            failure = e;
        }
        done = true;
    };
    auto task = run();
    // Real time, shared by both waiting loops: it bounds them at five seconds, since the fake
    // clock moves only when told to.
    QElapsedTimer waited;
    waited.start();
    while (f.fake.count("GET", "/goals") == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_EQ(f.fake.count("GET", "/goals"), 1);
    // One millisecond short of the limit nothing may happen; the single millisecond added
    // afterwards must end the transfer.
    clock.clock.advance(CadraClient::kDefaultTransferTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.clock.advance(1);
    while (!done && waited.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->statusCode(), 0);
    EXPECT_EQ(failure->error(), QStringLiteral("network error: timed out"));
    // The fake still holds the stalled request, so it is let go before the fixture is torn down.
    f.fake.releaseHangs();
}

TEST(CadraClient, AWrongShapeIsAReadingFailureNotACadraException) {
    ClientFixture f;
    // Valid JSON of the wrong kind, a list where an object is wanted; the goals reply below isn't
    // JSON at all. Both arrive with status 200, so the failure comes from reading and not from the
    // service.
    f.fake.script("GET", "/users/me", {.status = 200, .body = "[]"});
    EXPECT_THROW(waitTask(f.client.me()), CadraFormatError);
    f.fake.script("GET", "/goals", {.status = 200, .body = "not json"});
    EXPECT_THROW(waitTask(f.client.getGoals()), CadraFormatError);
}

} // namespace
} // namespace quirn
