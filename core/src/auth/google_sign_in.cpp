/*
 * Signs a user in with Google through the system browser and later renews the identity token
 * without it. signInWithGoogle fetches the provider's settings from the web API, opens the
 * authorization page, waits for the redirect on a local port, trades the code for tokens and hands
 * the identity token to the web API for a session. The refresh token is saved with the provider's
 * details in the TokenStore, and freshGoogleIdToken works from that record alone. A process-wide
 * attempt counter lets a newer sign-in end an older one that is still waiting for the browser.
 */
#include "auth/google_sign_in.h"

#include "auth/encoding.h"
#include "auth/http_client.h"
#include "auth/web_api.h"
#include "crypto/crypto.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quirn::core::auth {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The number of the newest sign-in; the first one gets 1. Atomic because a new attempt can start
// on one thread while another waits in RedirectReceiver::wait().
std::atomic<uint64_t> latestAttempt{0};

struct Provider {
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string clientId;
    std::string clientSecret; // Google's "installed app" secret, not a real secret; may be empty
};

// A missing member and one that isn't a string both come back as an empty string, so callers need
// only one check.
std::string text(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string randomToken(std::size_t bytes) {
    const crypto::Bytes random = crypto::randomBytes(bytes);
    return base64UrlEncode(random.data(), random.size());
}

// Hashes the verifier's encoded text, not the random bytes behind it, because that text is what
// the provider later receives as code_verifier and hashes for comparison.
std::string pkceChallenge(const std::string& verifier) {
    uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const uint8_t*>(verifier.data()), verifier.size());
    return base64UrlEncode(hash, sizeof hash);
}

// sodium_memcmp needs equal lengths, so the sizes are compared first. Its running time doesn't
// depend on where the contents differ.
bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Invalid UTF-8 is written as the replacement character; with the default handler dump() would
// throw instead.
std::string dumpJson(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the browser brought back to the receiver.
struct Redirect {
    // A stored Redirect has at least one of these two filled; the handler supplies an error text
    // when the request brought neither.
    std::string code;
    std::string error;
};

// Shown before the code has been exchanged, so it promises only that the sign-in is being
// finished.
constexpr const char* kDonePage = "<!doctype html><meta charset=utf-8><title>Quirn</title>"
                                  "<body style=\"font-family:sans-serif;margin:4em\"><h1>Back to Quirn</h1>"
                                  "<p>Quirn is finishing your sign-in. You can close this tab.</p></body>";
constexpr const char* kFailedPage = "<!doctype html><meta charset=utf-8><title>Quirn</title>"
                                    "<body style=\"font-family:sans-serif;margin:4em\"><h1>Sign-in didn't finish</h1>"
                                    "<p>Go back to Quirn and try again.</p></body>";

// One-shot HTTP receiver on 127.0.0.1 for the provider's redirect.
class RedirectReceiver {
public:
    explicit RedirectReceiver(std::string state) : state_(std::move(state)) {
        // One request per connection, so an idle browser connection doesn't occupy the server
        // while it is being stopped.
        server_.set_keep_alive_max_count(1);
        server_.Get("/callback", [this](const httplib::Request& request, httplib::Response& response) {
            // A missing state reads as an empty string and fails like a wrong one. Such a request
            // gets a 400 but leaves redirect_ alone, so the wait goes on for the genuine answer.
            if (!sameSecret(request.get_param_value("state"), state_)) {
                response.status = 400;
                response.set_content(kFailedPage, "text/html; charset=utf-8");
                return;
            }
            Redirect redirect{request.get_param_value("code"), request.get_param_value("error")};
            if (redirect.code.empty() && redirect.error.empty()) redirect.error = "no authorisation code";
            response.set_content(redirect.error.empty() ? kDonePage : kFailedPage, "text/html; charset=utf-8");
            // This handler runs on a server thread while wait() reads redirect_ on the caller's,
            // hence the lock.
            std::lock_guard lock(mutex_);
            // The first answer is kept; reloading the tab can't replace it before wait() has taken
            // it.
            if (!redirect_) redirect_ = std::move(redirect);
            arrived_.notify_all();
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // When the bind fails no thread is started, and port() reports -1.
        if (port_ <= 0) return;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only takes effect once the server runs, so don't hand out the port before then.
        for (int i = 0; i < 2000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The order matters: once the thread is joined no handler can run, so redirect_ can be read
    // without the lock. It still holds a code if the answer came too late or the page was
    // requested again.
    ~RedirectReceiver() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
        if (redirect_) crypto::wipe(redirect_->code);
    }

    // -1 stands for a failed bind as well as for a server that didn't start within the
    // constructor's wait of roughly two seconds.
    int port() const { return server_.is_running() ? port_ : -1; }

    enum class Wait { Arrived, TimedOut, Superseded };

    // Blocks until an answer arrives, the deadline passes or a newer attempt begins. An answer
    // that is already there wins over the other two, since the loop tests it first.
    Wait wait(Clock::time_point deadline, uint64_t attempt, Redirect& out) {
        std::unique_lock lock(mutex_);
        while (!redirect_) {
            if (latestAttempt.load() != attempt) return Wait::Superseded;
            if (Clock::now() >= deadline) return Wait::TimedOut;
            // A newer attempt changes latestAttempt without notifying this condition variable, so
            // the wait is cut into slices of at most 200 ms to notice it. Taking the smaller time
            // keeps the last slice from running past the deadline.
            arrived_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
        }
        out = std::move(*redirect_);
        redirect_.reset();
        return Wait::Arrived;
    }

private:
    std::string state_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mutex_;
    std::condition_variable arrived_;
    // Guarded by mutex_ while the server runs. Empty until an answer arrives, and again after
    // wait() has moved it out.
    std::optional<Redirect> redirect_;
};

Provider fetchProvider(const std::string& endpoint) {
    HttpRequest request;
    request.url = endpointUrl(endpoint, "/auth/google/config");
    const HttpResponse response = httpSend(request);
    const json reply = expectJsonReply(response.status, response.body, "Google sign-in setup");
    Provider provider{text(reply, "authorizationEndpoint"), text(reply, "tokenEndpoint"), text(reply, "clientId"),
                      text(reply, "clientSecret")};
    // clientSecret is left out of this check because it may be empty; the token requests then omit
    // the field.
    if (provider.authorizationEndpoint.empty() || provider.tokenEndpoint.empty() || provider.clientId.empty())
        throw AuthError("the Google sign-in setup reply is incomplete");
    // The same https rule as for the web API: codes and refresh tokens travel to these addresses.
    endpointUrl(provider.authorizationEndpoint, "");
    endpointUrl(provider.tokenEndpoint, "");
    return provider;
}

// Shared by the code exchange and the refresh; what names the step in error texts. The form is
// taken by value so that its fields can be wiped once they are encoded into the body.
json providerTokenRequest(const std::string& tokenEndpoint, std::vector<std::pair<std::string, std::string>> form,
                          std::string_view what) {
    HttpRequest request;
    request.method = "POST";
    request.url = tokenEndpoint;
    request.contentType = "application/x-www-form-urlencoded";
    request.body = formEncode(form);
    for (auto& field : form) crypto::wipe(field.second);
    const HttpResponse response = httpSend(request);
    crypto::wipe(request.body);
    json reply = expectJsonReply(response.status, response.body, what);
    // Both callers depend on this check: a reply they get back has a non-empty id_token.
    if (text(reply, "id_token").empty()) throw AuthError("the " + std::string(what) + " reply has no identity token");
    return reply;
}

// The endpoint and client details are stored beside the token so that a refresh needs no new
// request for the provider's settings.
void saveCredential(TokenStore& store, const Provider& provider, const std::string& refreshToken) {
    std::string credential = dumpJson(json{{"refreshToken", refreshToken},
                                           {"tokenEndpoint", provider.tokenEndpoint},
                                           {"clientId", provider.clientId},
                                           {"clientSecret", provider.clientSecret}});
    store.save(TokenKind::Google, credential);
    crypto::wipe(credential);
}

// The callback's failure text ends with two line feeds and a stack trace; the text is enough.
std::string firstParagraph(const std::string& failure) {
    // Without a blank line find() returns npos, and substr then keeps the whole text.
    return failure.substr(0, failure.find("\n\n"));
}

} // namespace

// Blocks the calling thread through the network requests and the browser wait. Nothing in the
// store changes until the web API has accepted the identity token.
AuthResult signInWithGoogle(const std::string& endpoint, const std::optional<std::string>& currentToken,
                            const OpenUrl& openUrl, TokenStore& store, const GoogleSignInOptions& options) {
    // Taken before any network traffic, so an older attempt stops waiting as soon as this one
    // starts. The number is checked only in wait(); an attempt already past that point runs to its
    // end.
    const uint64_t attempt = ++latestAttempt;
    const Provider provider = fetchProvider(endpoint);

    // 32 random bytes encode to 43 characters, the shortest verifier PKCE allows.
    std::string verifier = randomToken(32);
    const std::string state = randomToken(16);
    // Must be listening before the URL is built, because redirect_uri contains its port.
    RedirectReceiver receiver(state);
    if (receiver.port() <= 0) throw AuthError("could not listen on this machine for the browser's answer");
    const std::string redirectUri = "http://127.0.0.1:" + std::to_string(receiver.port()) + "/callback";

    // An endpoint that already has a query is extended with "&": one ending in "?hl=en" continues
    // with "&response_type=code".
    const std::string url = provider.authorizationEndpoint +
                            (provider.authorizationEndpoint.find('?') == std::string::npos ? "?" : "&") +
                            formEncode({{"response_type", "code"},
                                        {"client_id", provider.clientId},
                                        {"redirect_uri", redirectUri},
                                        {"scope", "openid email profile"},
                                        {"state", state},
                                        {"code_challenge", pkceChallenge(verifier)},
                                        {"code_challenge_method", "S256"},
                                        {"access_type", "offline"},
                                        {"prompt", "select_account"}});
    // openUrl returns a text only on failure; no value means the page was opened.
    if (const std::optional<std::string> failure = openUrl(url))
        throw AuthError("could not open the Google sign-in page: " + firstParagraph(*failure));

    Redirect redirect;
    // The browser timeout starts here, after the page was opened, so the earlier setup request
    // doesn't use it up.
    switch (receiver.wait(Clock::now() + options.browserTimeout, attempt, redirect)) {
    case RedirectReceiver::Wait::Arrived:
        break;
    case RedirectReceiver::Wait::TimedOut:
        throw AuthError("Google sign-in timed out waiting for the browser");
    case RedirectReceiver::Wait::Superseded:
        throw AuthError("Google sign-in was replaced by a newer attempt");
    }
    // An error wins even if a code came with it. The text comes from the redirect's query, so at
    // most 100 bytes of it go into the message.
    if (!redirect.error.empty()) throw AuthError("Google sign-in was not completed: " + redirect.error.substr(0, 100));

    // redirect_uri must repeat the value sent in the authorization URL. The verifier lets the
    // provider check that this is the party that sent the challenge.
    std::vector<std::pair<std::string, std::string>> form = {{"grant_type", "authorization_code"},
                                                             {"code", redirect.code},
                                                             {"redirect_uri", redirectUri},
                                                             {"client_id", provider.clientId},
                                                             {"code_verifier", verifier}};
    if (!provider.clientSecret.empty()) form.emplace_back("client_secret", provider.clientSecret);
    crypto::wipe(redirect.code);
    crypto::wipe(verifier);
    json tokens = providerTokenRequest(provider.tokenEndpoint, std::move(form), "Google token exchange");
    std::string idToken = text(tokens, "id_token");
    std::string refreshToken = text(tokens, "refresh_token");
    tokens = json();

    HttpRequest request;
    request.method = "POST";
    request.url = endpointUrl(endpoint, "/auth/google");
    request.contentType = "application/json";
    request.body = dumpJson(json{{"idToken", idToken}});
    // An empty token is treated like none, and the request then carries no session.
    if (currentToken && !currentToken->empty()) request.bearer = *currentToken;
    crypto::wipe(idToken);
    const HttpResponse response = httpSend(request);
    crypto::wipe(request.body);
    crypto::wipe(request.bearer);
    // Throws on a failed reply, before the store is touched, so an earlier saved credential
    // survives.
    AuthResult result = readAuthResult(expectJsonReply(response.status, response.body, "Google sign-in"));

    // Only a completed sign-in replaces the credential behind freshGoogleIdToken().
    if (refreshToken.empty()) {
        // Without a new refresh token the old one is removed too, as it may belong to a different
        // account. freshGoogleIdToken then reports that nobody is signed in with Google.
        store.clear(TokenKind::Google);
    } else {
        saveCredential(store, provider, refreshToken);
        crypto::wipe(refreshToken);
    }
    return result;
}

std::string freshGoogleIdToken(TokenStore& store) {
    std::optional<std::string> saved = store.load(TokenKind::Google);
    if (!saved) throw AuthError("not signed in with Google");
    // With exceptions off, malformed text yields a discarded value, which the is_object() test
    // below turns into an AuthError.
    json credential = json::parse(*saved, nullptr, /*allow_exceptions=*/false);
    crypto::wipe(*saved);
    if (!credential.is_object() || text(credential, "refreshToken").empty() ||
        text(credential, "tokenEndpoint").empty())
        throw AuthError("the saved Google sign-in can't be read; sign in again");
    // The authorization endpoint stays empty because a refresh never opens the browser.
    Provider provider{"", text(credential, "tokenEndpoint"), text(credential, "clientId"),
                      text(credential, "clientSecret")};
    // Called only for its check, since this address comes from storage and not from fetchProvider.
    endpointUrl(provider.tokenEndpoint, "");

    std::vector<std::pair<std::string, std::string>> form = {{"grant_type", "refresh_token"},
                                                             {"refresh_token", text(credential, "refreshToken")},
                                                             {"client_id", provider.clientId}};
    if (!provider.clientSecret.empty()) form.emplace_back("client_secret", provider.clientSecret);
    credential = json();
    json reply = providerTokenRequest(provider.tokenEndpoint, std::move(form), "Google token refresh");
    // Providers may rotate the refresh token; keep the newest.
    if (std::string rotated = text(reply, "refresh_token"); !rotated.empty()) {
        // Rewrites the whole record with the same provider details. When the reply has no new
        // refresh token, the stored one stays in place.
        saveCredential(store, provider, rotated);
        crypto::wipe(rotated);
    }
    return text(reply, "id_token");
}

} // namespace quirn::core::auth
