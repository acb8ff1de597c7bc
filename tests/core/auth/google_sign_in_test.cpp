// Google sign-in against the fake web API and its fake identity provider, with a "browser" that
// follows the sign-in URL's redirects back to the core's receiver.
#include "auth/google_sign_in.h"
#include "auth/jwt.h"
#include "scratch_dir.h"
#include "support/fake_web_api/fake_web_api.h"

#include <gtest/gtest.h>

namespace quirn::core::auth {
namespace {

using test::FakeWebApi;
using test::followLikeBrowser;
using test::ScratchDir;

// Runs whole sign-ins in one process: the sign-in call gets an opener, hands it the provider's
// URL, waits for the redirect and stores what it needs for later id tokens. This opener follows
// the redirects itself; other tests pass openers that fail, do nothing or send a forged redirect
// first. The fake API records each request by path, and the tests read those records to see what
// was sent. The fixture gives every test its own folder, store and fake.
std::optional<std::string> browser(const std::string& url) {
    const std::string failure = followLikeBrowser(url);
    // A broken redirect chain is recorded as a test failure here; the sign-in is still told that
    // the page opened, since a returned text would mean it did not.
    if (!failure.empty()) ADD_FAILURE() << failure;
    return std::nullopt;
}

class GoogleSignIn : public ::testing::Test {
protected:
    // The folder is set before any test body runs because a store without one refuses to save. dir
    // is declared before store, so it also outlives it.
    GoogleSignIn() { store.setDataDir(dir.str()); }
    ScratchDir dir;
    TokenStore store;
    FakeWebApi api;
};

TEST_F(GoogleSignIn, CompletesInTheBrowserAndKeepsAFreshIdTokenSource) {
    const AuthResult result = signInWithGoogle(api.endpoint(), std::nullopt, browser, store);
    EXPECT_EQ(result.user, (UserInfo{"g-1815", "Ada Lovelace", "google"}));
    EXPECT_EQ(decodeJwt(result.token), result.user);

    // PKCE and the loopback redirect went to the provider; no bearer went to the web API.
    const auto authorise = api.received("/idp/authorize");
    ASSERT_EQ(authorise.size(), 1u);
    EXPECT_EQ(authorise[0].params.at("code_challenge_method"), "S256");
    EXPECT_EQ(authorise[0].params.at("redirect_uri").rfind("http://127.0.0.1:", 0), 0u);
    const auto exchange = api.received("/idp/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_FALSE(exchange[0].params.at("code_verifier").empty());
    ASSERT_EQ(api.received("/auth/google").size(), 1u);
    // No session token was passed in, so the header has to be empty.
    EXPECT_EQ(api.received("/auth/google")[0].authorization, "");

    // Nothing but the store is passed, so the refresh has to work from what the sign-in saved
    // there. The newest request to the token path must then be a refresh grant, and a second call
    // must give a different token, not a remembered one.
    const std::string idToken = freshGoogleIdToken(store);
    EXPECT_EQ(idToken.rfind("idt-", 0), 0u);
    EXPECT_EQ(api.received("/idp/token").back().params.at("grant_type"), "refresh_token");
    EXPECT_NE(freshGoogleIdToken(store), idToken);
}

TEST_F(GoogleSignIn, TheCurrentSessionTokenGoesAlongAsBearer) {
    signInWithGoogle(api.endpoint(), std::string("guest-session-token"), browser, store);
    ASSERT_EQ(api.received("/auth/google").size(), 1u);
    EXPECT_EQ(api.received("/auth/google")[0].authorization, "Bearer guest-session-token");
}

TEST_F(GoogleSignIn, FailuresAreErrorTexts) {
    struct Row {
        const char* what;
        std::function<void()> arrange;
        OpenUrl openUrl;
        GoogleSignInOptions options;
        std::string expected;
    };
    // The first opener returns a text of several lines, of which just the first, "no browser", may
    // reach the error. The last one reports success but never visits the URL, so the 300 ms limit
    // ends the wait.
    const std::vector<Row> rows = {
        {"browser could not be opened",
         [] {},
         [](const std::string&) { return std::optional<std::string>("no browser\n\nat launchUrl (main.dart:1)"); },
         {},
         "could not open the Google sign-in page: no browser"},
        {"student declined",
         [&] { api.options().denyWith = "access_denied"; },
         browser,
         {},
         "Google sign-in was not completed: access_denied"},
        {"browser never came back",
         [] {},
         [](const std::string&) { return std::optional<std::string>(); },
         {std::chrono::milliseconds(300)},
         "Google sign-in timed out waiting for the browser"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one fake, so the refusal set by the second row is cleared before the
        // third runs.
        api.options().denyWith.clear();
        row.arrange();
        try {
            signInWithGoogle(api.endpoint(), std::nullopt, row.openUrl, store, row.options);
            ADD_FAILURE() << "signed in";
        } catch (const AuthError& e) {
            EXPECT_EQ(e.what(), row.expected);
        }
    }
    // None of the failed attempts may leave a token behind, so there is nothing to refresh from
    // either.
    EXPECT_EQ(store.load(TokenKind::Google), std::nullopt);
    EXPECT_THROW(freshGoogleIdToken(store), AuthError);
}

TEST_F(GoogleSignIn, ARedirectWithAnotherStateIsTurnedAwayAndTheWaitGoesOn) {
    const AuthResult result = signInWithGoogle(
        api.endpoint(), std::nullopt,
        [](const std::string& url) {
            // A page on the machine guessing at the receiver: same port, made-up state and code.
            const std::string redirect = url.substr(url.find("redirect_uri=") + 13);
            std::string port = redirect.substr(redirect.find("127.0.0.1%3A") + 12);
            port = port.substr(0, port.find('%'));
            EXPECT_EQ(followLikeBrowser("http://127.0.0.1:" + port + "/callback?state=guess&code=forged"),
                      "HTTP 400 from http://127.0.0.1:" + port);
            // The genuine redirect follows on the same receiver, so the sign-in can succeed only
            // if the forged one did not end the wait.
            return browser(url);
        },
        store);
    EXPECT_EQ(result.user.provider, "google");
    EXPECT_NE(api.received("/idp/token")[0].params.at("code"), "forged");
}

TEST_F(GoogleSignIn, ANewerAttemptEndsTheOneStillWaiting) {
    std::optional<std::string> firstError;
    std::thread first([&] {
        try {
            // This opener returns without visiting the page, so the attempt stays waiting until
            // something else ends it.
            signInWithGoogle(
                api.endpoint(), std::nullopt, [](const std::string&) { return std::optional<std::string>(); }, store);
        } catch (const AuthError& e) {
            firstError = e.what();
        }
    });
    while (api.received("/auth/google/config").empty()) std::this_thread::yield();
    // The loop above has seen the first attempt's configuration request, so this call is the newer
    // one.
    const AuthResult second = signInWithGoogle(api.endpoint(), std::nullopt, browser, store);
    // The thread writes firstError without a lock; joining it first makes the read below well
    // ordered.
    first.join();
    EXPECT_EQ(second.user.provider, "google");
    EXPECT_EQ(firstError, "Google sign-in was replaced by a newer attempt");
}

} // namespace
} // namespace quirn::core::auth
