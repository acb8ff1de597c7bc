// Reading session tokens, the proof of work, endpoint rules and the guest sign-in against the fake
// web API, through the auth module's C++ interface.
#include "auth/encoding.h"
#include "auth/jwt.h"
#include "auth/proof_of_work.h"
#include "auth/web_api.h"
#include "support/fake_web_api/fake_web_api.h"

#include <gtest/gtest.h>

namespace quirn::core::auth {
namespace {

using test::FakeWebApi;

// Covers the steps of a guest sign-in one by one and then together. Pure functions come first:
// reading a user from a token, searching for a nonce and joining an endpoint with a path. The
// later tests chain them against a fake service: fetch a challenge, solve it, post the nonce with
// the name and id, and decode the returned token. Failures are expected as AuthError, except for
// an unreadable token, which gives none.
std::string fakeJwt(const std::string& payload) {
    return base64UrlEncode(R"({"alg":"none"})") + "." + base64UrlEncode(payload) + ".sig";
}

TEST(DecodeJwt, ReadsTheUserFromThePayload) {
    struct Row {
        const char* what;
        std::string token;
        UserInfo expected;
    };
    // The id is taken from uid, user_id or sub; with user_id "f1" and sub "s1" the result is "f1".
    // Claims that are absent become empty strings, and the Firebase provider names are mapped,
    // "anonymous" to "anon" and "google.com" to "google".
    const std::vector<Row> rows = {
        {"our claims", fakeJwt(R"({"uid":"u1","name":"Mia","provider":"anon"})"), {"u1", "Mia", "anon"}},
        {"sub only", fakeJwt(R"({"sub":"s9"})"), {"s9", "", ""}},
        {"user_id before sub", fakeJwt(R"({"user_id":"f1","sub":"s1","name":"Li"})"), {"f1", "Li", ""}},
        {"firebase guest", fakeJwt(R"({"sub":"a","firebase":{"sign_in_provider":"anonymous"}})"), {"a", "", "anon"}},
        {"firebase google",
         fakeJwt(R"({"sub":"g","firebase":{"sign_in_provider":"google.com"}})"),
         {"g", "", "google"}},
        {"padded payload", base64UrlEncode("{}") + "." + base64UrlEncode(R"({"uid":"p"})") + "==.s", {"p", "", ""}},
        {"unicode name", fakeJwt(R"({"uid":"u","name":"Zoë 学生"})"), {"u", "Zoë 学生", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<UserInfo> user = decodeJwt(row.token);
        ASSERT_TRUE(user.has_value());
        EXPECT_EQ(*user, row.expected);
    }
}

TEST(DecodeJwt, AnythingUnreadableIsNoneNotAFailure) {
    // Besides broken encoding and JSON, a payload counts as unreadable when its id is missing,
    // empty or a number such as 42. The last token carries a good payload behind a first part of
    // 100000 characters and must still give none.
    const std::vector<std::string> tokens = {
        "",
        "not a token",
        "a.b",
        "a.b.c.d",
        "x." + base64UrlEncode("not json") + ".y",
        "x." + base64UrlEncode("[1,2]") + ".y",
        "x." + base64UrlEncode(R"({"name":"no id"})") + ".y",
        "x." + base64UrlEncode(R"({"uid":42})") + ".y",
        "x." + base64UrlEncode(R"({"uid":""})") + ".y",
        "x.!!!.y",
        "x." + base64UrlEncode(R"({"uid":"u")") + ".y",
        std::string(100000, 'a') + "." + base64UrlEncode(R"({"uid":"u"})") + ".y",
    };
    // The message is cut to 40 characters so that the huge token does not flood the output.
    for (const std::string& token : tokens) EXPECT_EQ(decodeJwt(token), std::nullopt) << token.substr(0, 40);
}

TEST(ProofOfWork, FindsTheSmallestNonceThatHolds) {
    // With zero bits there is nothing to satisfy, so the first nonce, 0, already holds.
    EXPECT_EQ(solvePow("anything", 0), 0u);
    for (uint64_t bits : {1u, 4u, 8u, 12u}) {
        SCOPED_TRACE(bits);
        const uint64_t nonce = solvePow("ch-abc", bits);
        EXPECT_TRUE(powHolds("ch-abc", bits, nonce));
        // The recheck stops at 5000 to bound the test's work. For a larger nonce it shows that
        // none of the first 5000 values holds, not that the nonce is the smallest.
        for (uint64_t smaller = 0; smaller < nonce && smaller < 5000; ++smaller)
            ASSERT_FALSE(powHolds("ch-abc", bits, smaller)) << smaller;
    }
}

TEST(ProofOfWork, RefusesDifficultiesItCouldNeverFinish) {
    // One above the limit is the first refused difficulty. It must throw rather than start a
    // search that would not end in useful time.
    EXPECT_THROW(solvePow("c", kMaxPowBits + 1), AuthError);
    EXPECT_THROW(solvePow("c", UINT64_MAX), AuthError);
}

TEST(EndpointUrl, AcceptsHttpsAndPlainHttpOnlyToThisMachine) {
    struct Row {
        std::string base;
        std::string expected; // empty: refused
    };
    const std::vector<Row> rows = {
        {"https://api.quirn.example", "https://api.quirn.example/auth/anon"},
        {"https://api.quirn.example/v2/", "https://api.quirn.example/v2/auth/anon"},
        {"HTTPS://API.example", "HTTPS://API.example/auth/anon"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/auth/anon"},
        {"http://localhost", "http://localhost/auth/anon"},
        {"http://[::1]:9/", "http://[::1]:9/auth/anon"},
        {"http://api.quirn.example", ""},
        {"http://127.0.0.1.evil.example", ""},
        {"http://localhost@evil.example", ""},
        {"ftp://api.quirn.example", ""},
        {"file:///etc/passwd", ""},
        {"https://", ""},
        {"", ""},
        {"https://api.example/a b", ""},
        {"https://api.example/?x=1", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base);
        if (row.expected.empty()) {
            EXPECT_THROW(endpointUrl(row.base, "/auth/anon"), AuthError);
        } else {
            EXPECT_EQ(endpointUrl(row.base, "/auth/anon"), row.expected);
        }
    }
}

TEST(GuestSignIn, ChallengeProofAndSignInAgainstTheFake) {
    FakeWebApi api;
    const Challenge challenge = fetchChallenge(api.endpoint());
    EXPECT_EQ(challenge.bits, 10u);
    EXPECT_EQ(challenge.suggestedName, "Curious Otter");
    EXPECT_FALSE(challenge.suggestedUid.empty());

    // The nonce belongs to this challenge and its 10 bits, so both come from the fetched answer.
    const uint64_t nonce = solvePow(challenge.challenge, challenge.bits);
    const AuthResult result =
        signInAnonymously(api.endpoint(), challenge.suggestedUid, challenge.suggestedName, challenge.challenge, nonce);
    EXPECT_EQ(result.user, (UserInfo{challenge.suggestedUid, "Curious Otter", "anon"}));
    EXPECT_EQ(decodeJwt(result.token), result.user);

    const auto posted = api.received("/auth/anon");
    ASSERT_EQ(posted.size(), 1u);
    // The digits must follow the colon directly, which shows that the nonce is sent as a JSON
    // number, not a quoted string.
    EXPECT_NE(posted[0].body.find("\"nonce\":" + std::to_string(nonce)), std::string::npos) << posted[0].body;
}

TEST(GuestSignIn, TheServicesRefusalIsTheErrorText) {
    FakeWebApi api;
    const Challenge challenge = fetchChallenge(api.endpoint());
    // Counts up to the smallest nonce that does not hold, so the refusal is certain and not left
    // to luck.
    uint64_t wrong = 0;
    while (powHolds(challenge.challenge, challenge.bits, wrong)) ++wrong;
    try {
        signInAnonymously(api.endpoint(), "u", "n", challenge.challenge, wrong);
        FAIL() << "accepted a nonce that does not hold";
    } catch (const AuthError& e) {
        // The text joins the failed step, the HTTP status and the service's own reason.
        EXPECT_STREQ(e.what(), "guest sign-in failed (HTTP 403): proof of work does not hold");
    }
    // The challenge is spent: even the right nonce is now refused.
    EXPECT_THROW(
        signInAnonymously(api.endpoint(), "u", "n", challenge.challenge, solvePow(challenge.challenge, challenge.bits)),
        AuthError);
}

TEST(GuestSignIn, AnUnreachableServiceIsAnErrorText) {
    std::string endpoint;
    {
        // The fake is destroyed at the end of this block while its address is kept, so the call
        // below goes to a server that is gone.
        FakeWebApi gone;
        endpoint = gone.endpoint();
    }
    try {
        fetchChallenge(endpoint);
        FAIL() << "no error";
    } catch (const AuthError& e) {
        EXPECT_NE(std::string(e.what()).find("could not reach"), std::string::npos) << e.what();
    }
    EXPECT_THROW(fetchChallenge("http://quirn.example"), AuthError); // plain http to another machine
}

} // namespace
} // namespace quirn::core::auth
