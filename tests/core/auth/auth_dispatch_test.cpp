// The auth and device operations through libquirn_core's C entry points, with this test playing
// the application: the reply ports, the callback port of authGoogle and its answers.
#include "core_client.h"
#include "scratch_dir.h"
#include "support/fake_web_api/fake_web_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

// Each helper here writes its arguments field by field, makes one core call and reads the reply
// fields back in turn, so the order of the writes and reads is itself the message format. Tokens
// live in the folder last given to setDataDir, and the core is shared by the tests of a process,
// so a test that stores tokens first points it at its own ScratchDir. guestSignIn and googleSignIn
// chain these calls into whole sign-ins against FakeWebApi, and the tests then check the returned
// user, the requests the server received and what was stored.
extern char** environ;

namespace quirn::test {
namespace {

using core::wire::Reader;
using core::wire::Writer;
namespace fs = std::filesystem;
// The limit applies to each wait separately: googleSignIn waits for the callback, the reply and
// the drop in turn, so it can spend up to 90 seconds waiting.
constexpr auto kWait = std::chrono::seconds(30);

// A failed ASSERT leaves only this helper, not the calling test, which would carry on with
// whichever folder was set before.
void setDataDir(const std::string& dir) {
    ASSERT_TRUE(CoreClient::instance().callSync(OpId::authSetDataDir, request([&](Writer& w) { w.str(dir); })).ok());
}

// An optional reply is one boolean, followed by the string only when it is true. Reading the
// string after a false would run past the payload. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
std::optional<std::string> loadToken(OpId id) {
    const CoreReply reply = CoreClient::instance().callSync(id, {});
    EXPECT_TRUE(reply.ok());
    Reader r = reply.reader();
    if (!r.boolean()) return std::nullopt;
    return r.str();
}

void saveToken(OpId id, const std::string& token) {
    EXPECT_TRUE(CoreClient::instance().callSync(id, request([&](Writer& w) { w.str(token); })).ok());
}

struct User {
    std::string uid, name, provider;
};

// Nullopt means the core answered normally but could make no user of the token. A failed call is
// reported separately by the EXPECT.
std::optional<User> decodeJwt(const std::string& token) {
    const CoreReply reply =
        CoreClient::instance().callSync(OpId::authDecodeJwt, request([&](Writer& w) { w.str(token); }));
    EXPECT_TRUE(reply.ok());
    Reader r = reply.reader();
    if (!r.boolean()) return std::nullopt;
    User u;
    u.uid = r.str();
    u.name = r.str();
    u.provider = r.str();
    return u;
}

struct SignedIn {
    std::string token;
    User user;
};

// Token, uid, name and provider must be read in this order, since the payload carries no field
// names. Guest and Google sign-in share the layout. The reply's text is added to the failure
// message only for actions 1 and 3, the ones whose payload is a text.
SignedIn readAuthResult(const CoreReply& reply) {
    EXPECT_EQ(reply.action, 0) << (reply.action == 1 || reply.action == 3 ? reply.text() : "");
    Reader r = reply.reader();
    SignedIn s;
    s.token = r.str();
    s.user.uid = r.str();
    s.user.name = r.str();
    s.user.provider = r.str();
    return s;
}

// The guest road of the application: challenge, proof of work, anonymous sign-in, save.
SignedIn guestSignIn(const std::string& endpoint) {
    auto& core = CoreClient::instance();
    const CoreReply challengeReply =
        core.callAsync(OpId::authFetchChallenge, request([&](Writer& w) { w.str(endpoint); }));
    EXPECT_EQ(challengeReply.action, 0);
    Reader c = challengeReply.reader();
    const std::string challenge = c.str();
    const uint64_t bits = c.u64();
    // The challenge reply gives the name before the uid, while authAnon below takes the uid before
    // the name. Both are strings, so swapping them would still parse and only show up as a wrong
    // user.
    const std::string suggestedName = c.str();
    const std::string suggestedUid = c.str();

    const CoreReply nonceReply = core.callAsync(OpId::authSolvePow, request([&](Writer& w) {
                                                    w.str(challenge);
                                                    w.u64(bits);
                                                }));
    EXPECT_EQ(nonceReply.action, 0);
    const uint64_t nonce = nonceReply.reader().u64();

    const SignedIn result = readAuthResult(core.callAsync(OpId::authAnon, request([&](Writer& w) {
                                                              w.str(endpoint);
                                                              w.str(suggestedUid);
                                                              w.str(suggestedName);
                                                              // The nonce was solved for this very challenge, so
                                                              // the two must be sent together.
                                                              w.str(challenge);
                                                              w.u64(nonce);
                                                          })));
    // The server is expected to accept the uid it suggested, which ties the token to the challenge
    // step.
    EXPECT_EQ(result.user.uid, suggestedUid);
    EXPECT_EQ(result.user.provider, "anon");
    saveToken(OpId::authSaveToken, result.token);
    return result;
}

// Runs authGoogle and serves its callback port: `answer` gets the URL and gives the answer bytes.
struct GoogleRun {
    CoreReply reply;
    std::vector<std::string> urls;
    bool dropped = false;
};

// Plays the application's side of one sign-in: wrap a callback, start the call, receive the URL,
// answer it, then collect the reply and the drop notice. The answer has to go out before the reply
// is awaited, because authGoogle is waiting for it. Failures are recorded without stopping the
// test, so a caller may get a partly filled run.
GoogleRun googleSignIn(const std::string& endpoint, const std::optional<std::string>& current,
                       const std::function<Bytes8(const std::string&)>& answer) {
    auto& core = CoreClient::instance();
    static int callbackStandIn = 0; // what the application's callback object would be
    void* handle = quirn_core_callback_wrap(&callbackStandIn, CoreClient::kCallbackPort);
    // The handle crosses as a plain integer, and the core sends the same value back in both the
    // invoke and the drop message, where it is compared.
    const uint64_t handleValue = reinterpret_cast<uintptr_t>(handle);
    EXPECT_EQ(quirn_core_callback_unwrap(handle), &callbackStandIn);

    const int64_t port = core.sendAsync(OpId::authGoogle, request([&](Writer& w) {
                                            w.str(endpoint);
                                            // With no current token only the false is written and
                                            // the handle follows directly; with one, the string
                                            // comes between them.
                                            w.boolean(current.has_value());
                                            if (current) w.str(*current);
                                            w.u64(handleValue);
                                        }));
    GoogleRun run;
    const std::optional<Bytes8> invoke = core.waitMessage(CoreClient::kCallbackPort, kWait);
    // A sign-in that fails before it needs the browser also ends here, once the wait runs out,
    // with no URL recorded.
    if (!invoke) {
        ADD_FAILURE() << "the callback was never invoked";
        return run;
    }
    Reader in(*invoke);
    EXPECT_EQ(in.i32(), 2); // kind: invoke
    EXPECT_EQ(in.u64(), handleValue);
    const int32_t callId = in.i32();
    // The URL has no length of its own: it is whatever remains after the kind, handle and call id,
    // so those three must be read first.
    run.urls.emplace_back(invoke->begin() + static_cast<std::ptrdiff_t>(in.position()), invoke->end());
    core.answerCallback(callId, answer(run.urls.back()));

    const std::optional<Bytes8> reply = core.waitMessage(port, kWait);
    if (!reply || reply->empty()) {
        ADD_FAILURE() << "authGoogle never replied";
        return run;
    }
    // The first byte of a raw reply is the action and the rest is the payload; a reply of {0, 5,
    // 6} gives action 0 and payload {5, 6}. The empty check above keeps both accesses in range.
    run.reply.action = (*reply)[0];
    run.reply.payload.assign(reply->begin() + 1, reply->end());

    // Once the core no longer needs the handle it says so (kind 0); the application then drops it.
    if (const std::optional<Bytes8> drop = core.waitMessage(CoreClient::kCallbackPort, kWait)) {
        Reader d(*drop);
        EXPECT_EQ(d.i32(), 0);
        EXPECT_EQ(d.u64(), handleValue);
        // Without a drop notice this stays false and the handle is not dropped here; the tests
        // check the flag themselves.
        run.dropped = true;
        quirn_core_callback_drop(handle);
        EXPECT_EQ(quirn_core_callback_unwrap(handle), nullptr);
    }
    return run;
}

// A callback answer is the byte 0 for success, or the byte 1 followed by an error string. The
// appended trace line gives the error the same shape as the one in the failing-callback test:
// message, blank line, stack.
Bytes8 browserAnswer(const std::string& url) {
    const std::string failure = followLikeBrowser(url);
    if (failure.empty()) return {0};
    Writer w;
    w.u8(1);
    w.str(failure + "\n\n#0 followLikeBrowser");
    return w.take();
}

TEST(AuthDispatch, TokensAreSavedLoadedAndClearedPerKind) {
    ScratchDir dir;
    setDataDir(dir.str());
    EXPECT_EQ(loadToken(OpId::authLoadToken), std::nullopt);
    EXPECT_EQ(loadToken(OpId::authLoadCadraToken), std::nullopt);
    saveToken(OpId::authSaveToken, "session-a");
    saveToken(OpId::authSaveCadraToken, "cadra-a");
    EXPECT_EQ(loadToken(OpId::authLoadToken), "session-a");
    EXPECT_EQ(loadToken(OpId::authLoadCadraToken), "cadra-a");

    // Clearing one kind must leave the other in place, so both are loaded after each clear.
    EXPECT_TRUE(CoreClient::instance().callSync(OpId::authClearToken, {}).ok());
    EXPECT_EQ(loadToken(OpId::authLoadToken), std::nullopt);
    EXPECT_EQ(loadToken(OpId::authLoadCadraToken), "cadra-a");
    EXPECT_TRUE(CoreClient::instance().callSync(OpId::authClearCadraToken, {}).ok());
    EXPECT_EQ(loadToken(OpId::authLoadCadraToken), std::nullopt);

    // An unreadable token decodes to the absent option (the single byte 0), not a failure.
    const CoreReply garbage =
        CoreClient::instance().callSync(OpId::authDecodeJwt, request([](Writer& w) { w.str("x.y"); }));
    EXPECT_EQ(garbage.action, 0);
    EXPECT_EQ(garbage.payload, Bytes8{0});
}

TEST(AuthDispatch, GuestSignInIsSavedAndStillThereInANewProcess) {
    FakeWebApi api;
    ScratchDir dir;
    setDataDir(dir.str());
    const SignedIn guest = guestSignIn(api.endpoint());
    ASSERT_EQ(api.received("/auth/anon").size(), 1u);

    // A new process over the same data folder: what the next start of the application sees.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QUIRN_AUTH_CHILD_DIR=" + dir.str());
    env.push_back("QUIRN_AUTH_CHILD_UID=" + guest.user.uid);
    std::vector<char*> envp;
    // The pointers are taken only once env is complete, since a later push_back could move the
    // strings and leave them dangling. The list must end with a null pointer.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The filter must match the child test's name exactly: by default a run that selects no test
    // also exits with 0, so renaming only one of them would make this test pass without checking
    // anything.
    std::string filter = "--gtest_filter=AuthRestartChild.LoadsTheSavedGuest";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code means something only if the process exited by itself, so WIFEXITED is tested
    // first; a child killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the new process did not find the guest";
}

// The other half of the test above; runs only in the process it starts.
TEST(AuthRestartChild, LoadsTheSavedGuest) {
    const char* dir = std::getenv("QUIRN_AUTH_CHILD_DIR");
    // In an ordinary run the variable is not set and the test is skipped rather than failed.
    if (!dir) GTEST_SKIP() << "runs in the process that GuestSignInIsSavedAndStillThereInANewProcess starts";
    setDataDir(dir);
    const std::optional<std::string> token = loadToken(OpId::authLoadToken);
    ASSERT_TRUE(token.has_value());
    const std::optional<User> user = decodeJwt(*token);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, std::getenv("QUIRN_AUTH_CHILD_UID"));
    EXPECT_EQ(user->provider, "anon");
}

TEST(AuthDispatch, ATokenThatNoLongerDecodesLeavesAGuest) {
    ScratchDir dir;
    setDataDir(dir.str());
    saveToken(OpId::authSaveToken, "eyJhbGciOi.damaged");
    saveToken(OpId::authSaveCadraToken, "cadra-still-here");
    setDataDir(dir.str()); // a re-init of the core
    const std::optional<std::string> token = loadToken(OpId::authLoadToken);
    // Loading does not judge the token: the damaged text still comes back as a value, and only
    // decoding yields nothing. The other kind of token is unaffected.
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(decodeJwt(*token).has_value());
    EXPECT_EQ(loadToken(OpId::authLoadCadraToken), "cadra-still-here");
}

TEST(AuthDispatch, GoogleSignInRunsTheCallbackThroughThePort) {
    FakeWebApi api;
    ScratchDir dir;
    setDataDir(dir.str());
    const GoogleRun run = googleSignIn(api.endpoint(), std::nullopt, browserAnswer);
    const SignedIn signedIn = readAuthResult(run.reply);
    EXPECT_EQ(signedIn.user.uid, "g-1815");
    EXPECT_EQ(signedIn.user.name, "Ada Lovelace");
    EXPECT_EQ(signedIn.user.provider, "google");
    ASSERT_EQ(run.urls.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(run.urls[0].rfind(api.endpoint() + "/idp/authorize?", 0), 0u) << run.urls[0];
    EXPECT_TRUE(run.dropped);
    EXPECT_EQ(api.received("/auth/google").at(0).authorization, ""); // the absent option: no bearer

    const CoreReply fresh = CoreClient::instance().callAsync(OpId::authGoogleFreshIdToken, {});
    ASSERT_EQ(fresh.action, 0);
    EXPECT_EQ(fresh.text().rfind("idt-", 0), 0u);

    // Signing out removes the Google credential too.
    EXPECT_TRUE(CoreClient::instance().callSync(OpId::authClearToken, {}).ok());
    EXPECT_EQ(CoreClient::instance().callAsync(OpId::authGoogleFreshIdToken, {}).action, 1);
}

TEST(AuthDispatch, GoogleSignInPassesTheCurrentToken) {
    FakeWebApi api;
    ScratchDir dir;
    setDataDir(dir.str());
    const GoogleRun run = googleSignIn(api.endpoint(), std::string("current-guest-token"), browserAnswer);
    EXPECT_EQ(run.reply.action, 0);
    EXPECT_EQ(api.received("/auth/google").at(0).authorization, "Bearer current-guest-token");
}

TEST(AuthDispatch, AFailingCallbackFailsTheSignInWithItsText) {
    FakeWebApi api;
    ScratchDir dir;
    setDataDir(dir.str());
    // The error string holds a message, a blank line and a stack trace. Only the part before the
    // blank line, "FormatException: Invalid URL", may appear in the reply, after the core's own
    // prefix.
    const GoogleRun run = googleSignIn(api.endpoint(), std::nullopt, [](const std::string&) {
        Writer w;
        w.u8(1);
        w.str("FormatException: Invalid URL\n\n#0 Uri.parse (dart:core)\n#1 openUrl");
        return w.take();
    });
    ASSERT_EQ(run.reply.action, 1);
    EXPECT_EQ(run.reply.text(), "could not open the Google sign-in page: FormatException: Invalid URL");
    EXPECT_TRUE(run.dropped);
    // With the page never opened there is no code to exchange, so the token address must not have
    // been called.
    EXPECT_TRUE(api.received("/idp/token").empty());
}

TEST(AuthDispatch, SignInFailuresAndRefusedWorkAreTypedReplies) {
    auto& core = CoreClient::instance();
    // Declared error texts (action 1).
    const CoreReply unreachable =
        core.callAsync(OpId::authFetchChallenge, request([](Writer& w) { w.str("http://quirn.example"); }));
    EXPECT_EQ(unreachable.action, 1);
    EXPECT_EQ(unreachable.text(), "the web API endpoint must use https (plain http only to this machine)");
    // authSolvePow declares none: an impossible difficulty is a panic with a text, not a hang.
    const CoreReply tooHard = core.callAsync(OpId::authSolvePow, request([](Writer& w) {
                                                 w.str("c");
                                                 w.u64(UINT64_MAX);
                                             }));
    EXPECT_EQ(tooHard.action, 3);
    // A stale callback handle is refused before anything is opened.
    const CoreReply stale = core.callAsync(OpId::authGoogle, request([](Writer& w) {
                                               w.str("http://127.0.0.1:9");
                                               w.boolean(false);
                                               w.u64(0xDEADBEEF);
                                           }));
    EXPECT_EQ(stale.action, 1);
}

TEST(AuthDispatch, NoTokenTextReachesTheOutputOrTheDisk) {
    FakeWebApi api;
    ScratchDir dir;
    // Capturing starts before the first core call, so anything printed while the data folder is
    // being set is searched as well.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    setDataDir(dir.str());
    guestSignIn(api.endpoint());
    loadToken(OpId::authLoadToken);
    const SignedIn google =
        readAuthResult(googleSignIn(api.endpoint(), loadToken(OpId::authLoadToken), browserAnswer).reply);
    saveToken(OpId::authSaveToken, google.token);
    saveToken(OpId::authSaveCadraToken, "cadra-secret-service-token");
    CoreClient::instance().callAsync(OpId::authGoogleFreshIdToken, {});
    // A refused token exchange must not echo what it was given either.
    api.options().denyWith = "access_denied";
    // The result is ignored on purpose; this run matters only for what it prints or stores.
    googleSignIn(api.endpoint(), google.token, browserAnswer);
    const std::string output = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();

    std::vector<std::string> secrets = api.issuedSecrets();
    secrets.push_back("cadra-secret-service-token");
    // One of these was added just above, so the fake server must have issued at least five.
    // Without this check an empty list would let the loop below pass unseen.
    ASSERT_GE(secrets.size(), 6u);
    std::string disk;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            disk.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    for (const std::string& secret : secrets) {
        // Only the first eight characters go into the message, so a failing run does not print the
        // whole secret itself.
        EXPECT_EQ(output.find(secret), std::string::npos) << "printed: " << secret.substr(0, 8) << "...";
        EXPECT_EQ(disk.find(secret), std::string::npos) << "stored in the clear: " << secret.substr(0, 8) << "...";
    }
}

TEST(DeviceDispatch, MacIsAnOptionalText) {
    const CoreReply reply = CoreClient::instance().callAsync(OpId::deviceMac, {});
    ASSERT_EQ(reply.action, 0);
    Reader r = reply.reader();
    // An absent value passes too; the length is checked only when a text is present.
    if (r.boolean()) {
        EXPECT_EQ(r.str().size(), 17u);
    }
}

} // namespace
} // namespace quirn::test
