/*
 * Runs an HTTP server on its own thread that plays both the web API and the identity provider
 * behind it. Each sign-in step stores what it hands out and the next step looks it up: a challenge
 * is redeemed at /auth/anon; a code from /idp/authorize is exchanged at /idp/token for an identity
 * token, which /auth/google accepts. Both ways end in a signed session token. Handlers run on the
 * server's threads while a test reads from its own, so one mutex in State guards the request log
 * and the issued values.
 */
#include "support/fake_web_api/fake_web_api.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <set>
#include <stdexcept>
#include <thread>

namespace quirn::test {
namespace {

using nlohmann::json;

// `bytes` counts random bytes, so hex(16) gives 32 characters. libsodium also writes a terminating
// NUL, hence the extra place and the pop_back.
std::string hex(std::size_t bytes) {
    std::vector<uint8_t> random(bytes);
    randombytes_buf(random.data(), random.size());
    std::string out(bytes * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), random.data(), random.size());
    out.pop_back();
    return out;
}

// The unpadded URL-safe alphabet is what JWT parts and PKCE challenges use; a 32-byte hash gives
// 43 characters. The length libsodium reports includes the NUL, which is dropped again.
std::string base64Url(const std::string& bytes) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), variant);
    out.pop_back();
    return out;
}

// The proof holds when SHA-256 of "challenge:nonce" starts with `bits` zero bits. `bits` may be at
// most 256, the length of the hash; 0 accepts any nonce.
bool powHolds(const std::string& challenge, uint64_t bits, uint64_t nonce) {
    const std::string text = challenge + ":" + std::to_string(nonce);
    uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Counts from the top bit of each byte: with 10 bits, hash[0] must be 0 and hash[1] must have
    // 0x80 and 0x40 clear.
    for (uint64_t bit = 0; bit < bits; ++bit)
        if (hash[bit / 8] & (0x80 >> (bit % 8))) return false;
    return true;
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void fail(httplib::Response& res, int status, const std::string& error) {
    reply(res, status, json{{"error", error}});
}

} // namespace

// The handlers and the server thread hold plain pointers to this object, so it must stay at one
// address until the thread has been joined.
struct FakeWebApi::State {
    // Lets the build route reach `buildCourse` at the time of the request, so a test may set it
    // after construction.
    FakeWebApi* owner = nullptr;
    // The last id given, not the next: it is raised before use, so the first default course is
    // 901.
    int64_t nextCourse = 900;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Options options;
    std::vector<uint8_t> jwtKey = std::vector<uint8_t>(crypto_auth_hmacsha256_KEYBYTES);

    // Not recursive: a handler that holds it must not call `record` or a public accessor that
    // locks.
    mutable std::mutex mutex;
    // Goes up when a request is recorded, before its handler has run, and also on `restoreKept`.
    uint64_t revision = 0;
    std::vector<Request> received;
    std::vector<std::string> secrets;
    // The difficulty is stored with each challenge, so changing `powBits` later does not affect
    // one already handed out.
    std::map<std::string, uint64_t> openChallenges; // challenge -> bits
    // What the authorise request tied the code to; the token request must match all three.
    struct Code {
        std::string challenge, redirectUri, clientId;
    };
    std::map<std::string, Code> codes;
    // Neither kind is removed when used, so the same token can be presented again.
    std::set<std::string> idTokens, refreshTokens;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Notes a value for `issuedSecrets` and passes it through. It does not lock: the caller must
    // hold `mutex`.
    std::string secret(std::string value) {
        secrets.push_back(value);
        return value;
    }

    // The MAC covers the encoded "header.payload" text, not the raw JSON. The payload is not
    // parsed, so a test can sign whatever claims it likes, even malformed ones.
    std::string sign(const std::string& payloadJson) const {
        const std::string unsigned_ = base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(payloadJson);
        uint8_t mac[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256_state st;
        crypto_auth_hmacsha256_init(&st, jwtKey.data(), jwtKey.size());
        crypto_auth_hmacsha256_update(&st, reinterpret_cast<const uint8_t*>(unsigned_.data()), unsigned_.size());
        crypto_auth_hmacsha256_final(&st, mac);
        return unsigned_ + "." + base64Url(std::string(reinterpret_cast<char*>(mac), sizeof mac));
    }

    // Call with `mutex` held, as `secret` needs it. `iat` is a constant, so the same user under
    // the same key gets the same token each time.
    json sessionReply(const std::string& uid, const std::string& name, const std::string& provider) {
        const std::string token = secret(
            sign(json{{"sub", uid}, {"uid", uid}, {"name", name}, {"provider", provider}, {"iat", 1765800000}}.dump()));
        return json{{"token", token}, {"user", {{"uid", uid}, {"name", name}, {"provider", provider}}}};
    }

    // Takes the lock itself, so it must be called without it. When a parameter name is repeated,
    // the last value wins in the map.
    void record(const httplib::Request& req) {
        Request r{req.method, req.path, {}, req.body, req.get_header_value("Authorization")};
        for (const auto& [k, v] : req.params) r.params[k] = v;
        std::lock_guard lock(mutex);
        received.push_back(std::move(r));
        ++revision;
    }

    // A handler that records the request (body and form fields read) before it answers.
    template <class F> httplib::Server::Handler recorded(F handler) {
        // `record` releases the lock before the handler takes it. Recording first means that a
        // client holding its reply can already find the request in `received`.
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            record(req);
            handler(req, res);
        };
    }

    void routes() {
        // Each connection closes after one request, so an idle client does not keep a worker
        // thread waiting.
        server.set_keep_alive_max_count(1);
        // Requests that no route takes are recorded too.
        server.set_error_handler([this](const httplib::Request& req, httplib::Response&) { record(req); });
        server.Get("/auth/anon/challenge", recorded([this](const httplib::Request&, httplib::Response& res) {
                       std::lock_guard lock(mutex);
                       const std::string challenge = "ch-" + hex(16);
                       openChallenges[challenge] = options.powBits;
                       // The name and uid are only suggestions and are not stored: /auth/anon
                       // takes whichever uid the client sends.
                       reply(res, 200,
                             json{{"challenge", challenge},
                                  {"bits", options.powBits},
                                  {"suggestedName", options.guestName},
                                  {"suggestedUid", "anon-" + hex(6)}});
                   }));

        server.Post("/auth/anon", recorded([this](const httplib::Request& req, httplib::Response& res) {
                        // With exceptions turned off, broken JSON parses to a discarded value,
                        // which fails the is_object test and gets a 400.
                        const json body = json::parse(req.body, nullptr, false);
                        if (!body.is_object() || !body.contains("challenge") || !body["challenge"].is_string() ||
                            !body.contains("nonce") || !body["nonce"].is_number_unsigned() || !body.contains("uid") ||
                            !body["uid"].is_string())
                            return fail(res, 400, "malformed guest sign-in");
                        std::lock_guard lock(mutex);
                        const auto it = openChallenges.find(body["challenge"].get<std::string>());
                        if (it == openChallenges.end()) return fail(res, 403, "unknown or used challenge");
                        const uint64_t bits = it->second;
                        // Spent before the proof is checked, so a wrong nonce uses the challenge
                        // up too and the client must fetch a new one. `bits` is copied first
                        // because erasing invalidates the iterator.
                        openChallenges.erase(it);
                        if (!powHolds(body["challenge"].get<std::string>(), bits, body["nonce"].get<uint64_t>()))
                            return fail(res, 403, "proof of work does not hold");
                        reply(res, 200,
                              sessionReply(body["uid"].get<std::string>(), body.value("name", std::string()), "anon"));
                    }));

        server.Get("/auth/google/config", recorded([this](const httplib::Request&, httplib::Response& res) {
                       // The addresses are built per request because the routes are registered
                       // before the port is known.
                       reply(res, 200,
                             json{{"authorizationEndpoint", base() + "/idp/authorize"},
                                  {"tokenEndpoint", base() + "/idp/token"},
                                  {"clientId", "quirn-desktop-test"}});
                   }));

        server.Get(
            "/idp/authorize", recorded([this](const httplib::Request& req, httplib::Response& res) {
                const std::string redirect = req.get_param_value("redirect_uri");
                if (redirect.rfind("http://127.0.0.1:", 0) != 0) return fail(res, 400, "redirect_uri not allowed");
                if (req.get_param_value("client_id") != "quirn-desktop-test") return fail(res, 400, "unknown client");
                if (req.get_param_value("code_challenge_method") != "S256" ||
                    req.get_param_value("code_challenge").empty())
                    return fail(res, 400, "PKCE required");
                const std::string state = req.get_param_value("state");
                std::lock_guard lock(mutex);
                // httplib has already decoded `state`, so it is encoded again; a raw "a&b" would
                // be cut at the "&". The redirect address must have no query of its own, since "?"
                // is added here.
                std::string location = redirect + "?state=" + httplib::detail::encode_query_param(state);
                // A refusal still redirects and carries the state, but no code is issued.
                if (!options.denyWith.empty()) {
                    location += "&error=" + options.denyWith;
                } else {
                    const std::string code = secret("code-" + hex(12));
                    codes[code] = {req.get_param_value("code_challenge"), redirect, req.get_param_value("client_id")};
                    location += "&code=" + code;
                }
                res.set_redirect(location);
            }));

        server.Post(
            "/idp/token", recorded([this](const httplib::Request& req, httplib::Response& res) {
                // Held for the whole exchange, so finding and erasing a code is one step and two
                // requests cannot both redeem it.
                std::lock_guard lock(mutex);
                const std::string grant = req.get_param_value("grant_type");
                if (grant == "authorization_code") {
                    const auto it = codes.find(req.get_param_value("code"));
                    if (it == codes.end()) return fail(res, 400, "invalid_grant");
                    const Code code = it->second;
                    // The code is gone even if a check below fails. The copy above keeps its data
                    // after the erase.
                    codes.erase(it);
                    const std::string verifier = req.get_param_value("code_verifier");
                    uint8_t hash[crypto_hash_sha256_BYTES];
                    crypto_hash_sha256(hash, reinterpret_cast<const uint8_t*>(verifier.data()), verifier.size());
                    // PKCE: the challenge is the base64url of the raw hash bytes, not of their hex
                    // form.
                    if (base64Url(std::string(reinterpret_cast<char*>(hash), sizeof hash)) != code.challenge ||
                        req.get_param_value("redirect_uri") != code.redirectUri ||
                        req.get_param_value("client_id") != code.clientId)
                        return fail(res, 400, "invalid_grant");
                } else if (grant == "refresh_token") {
                    if (!refreshTokens.count(req.get_param_value("refresh_token")))
                        return fail(res, 400, "invalid_grant");
                } else {
                    return fail(res, 400, "unsupported_grant_type");
                }
                const std::string idToken = secret("idt-" + hex(16));
                idTokens.insert(idToken);
                json body{{"id_token", idToken}, {"access_token", secret("at-" + hex(16))}, {"expires_in", 3600}};
                // A refresh grant returns no new refresh token; the client keeps using the one it
                // has.
                if (grant == "authorization_code" && options.issueRefreshToken) {
                    const std::string refresh = secret("rt-" + hex(16));
                    refreshTokens.insert(refresh);
                    body["refresh_token"] = refresh;
                }
                reply(res, 200, body);
            }));

        server.Post("/curriculum/build", recorded([this](const httplib::Request& req, httplib::Response& res) {
                        const json body = json::parse(req.body, nullptr, false);
                        if (!body.is_object() || !body.contains("goal") || !body["goal"].is_string())
                            return fail(res, 400, "malformed course build");
                        const std::string goal = body["goal"].get<std::string>();
                        // Called on a server thread with `mutex` free, so the callback may itself
                        // call `received` and the other locking accessors.
                        const int64_t id = owner->buildCourse ? owner->buildCourse(goal) : ++nextCourse;
                        reply(res, 200, json{{"courseId", id}, {"title", goal}, {"chapters", 3}});
                    }));
        // The course need not have been built here: any numeric id is echoed back.
        server.Post("/curriculum/refine", recorded([this](const httplib::Request& req, httplib::Response& res) {
                        const json body = json::parse(req.body, nullptr, false);
                        if (!body.is_object() || !body.contains("courseId") || !body["courseId"].is_number())
                            return fail(res, 400, "malformed course refinement");
                        reply(res, 200, json{{"courseId", body["courseId"]}, {"title", "refined"}, {"chapters", 3}});
                    }));
        server.Post("/auth/google", recorded([this](const httplib::Request& req, httplib::Response& res) {
                        const json body = json::parse(req.body, nullptr, false);
                        if (!body.is_object() || !body.contains("idToken") || !body["idToken"].is_string())
                            return fail(res, 400, "malformed Google sign-in");
                        std::lock_guard lock(mutex);
                        if (!idTokens.count(body["idToken"].get<std::string>()))
                            return fail(res, 401, "identity token not accepted");
                        // The user comes from the options at this moment, not from the identity
                        // token, which carries no claims.
                        reply(res, 200, sessionReply(options.googleSub, options.googleName, "google"));
                    }));
    }
};

FakeWebApi::FakeWebApi() : FakeWebApi(Options{}) {}

// libsodium must be initialised before the key is drawn. Everything is set up before the thread
// starts, so no lock is needed here.
FakeWebApi::FakeWebApi(Options options) : state_(std::make_unique<State>()) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    state_->options = std::move(options);
    randombytes_buf(state_->jwtKey.data(), state_->jwtKey.size());
    state_->owner = this;
    state_->routes();
    state_->server.set_tcp_nodelay(true); // a reply is not held back for the client's delayed acknowledgement
    // Binding on the caller's thread makes the port known on return and lets a failure throw while
    // there is no thread to join.
    if (state_->options.port > 0 && state_->server.bind_to_port("127.0.0.1", state_->options.port))
        state_->port = state_->options.port;
    else
        state_->port = state_->server.bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) throw std::runtime_error("the fake web API could not bind to 127.0.0.1");
    // The wait that follows matters: `stop` has no effect on a server that is not yet running, and
    // the destructor's join would then hang.
    state_->thread = std::thread([s = state_.get()] { s->server.listen_after_bind(); });
    while (!state_->server.is_running()) std::this_thread::yield();
}

// The thread is joined before `state_` is freed, because the handlers use it until then.
FakeWebApi::~FakeWebApi() {
    state_->server.stop();
    state_->thread.join();
}

std::string FakeWebApi::endpoint() const {
    return state_->base();
}

FakeWebApi::Options& FakeWebApi::options() {
    return state_->options;
}

std::vector<FakeWebApi::Request> FakeWebApi::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::vector<FakeWebApi::Request> FakeWebApi::received(const std::string& path) const {
    std::vector<Request> out;
    // Filters a copy, so the lock is not held meanwhile and the entries can be moved out. The path
    // must match exactly, without a query.
    for (Request& r : received())
        if (r.path == path) out.push_back(std::move(r));
    return out;
}

bool FakeWebApi::issuedIdToken(const std::string& idToken) const {
    std::lock_guard lock(state_->mutex);
    return state_->idTokens.count(idToken) > 0;
}

std::vector<std::string> FakeWebApi::issuedSecrets() const {
    std::lock_guard lock(state_->mutex);
    return state_->secrets;
}

std::string FakeWebApi::makeSessionToken(const std::string& payloadJson) const {
    return state_->sign(payloadJson);
}

// Open challenges, codes and identity tokens are left out, so a sign-in caught halfway has to
// start again.
std::string FakeWebApi::kept() const {
    std::lock_guard lock(state_->mutex);
    std::string key(state_->jwtKey.size() * 2 + 1, '\0');
    sodium_bin2hex(key.data(), key.size(), state_->jwtKey.data(), state_->jwtKey.size());
    key.pop_back();
    return json{{"refreshTokens", state_->refreshTokens}, {"jwtKey", key}, {"nextCourse", state_->nextCourse}}.dump();
}

uint64_t FakeWebApi::revision() const {
    std::lock_guard lock(state_->mutex);
    return state_->revision;
}

// Everything is parsed and checked in locals before the lock is taken, which is how a throw leaves
// the state as it was.
void FakeWebApi::restoreKept(const std::string& kept) {
    const json k = json::parse(kept, nullptr, false);
    if (!k.is_object() || !k.contains("refreshTokens") || !k["refreshTokens"].is_array() || !k.contains("jwtKey") ||
        !k["jwtKey"].is_string() || !k.contains("nextCourse") || !k["nextCourse"].is_number_integer())
        throw std::runtime_error("not a kept state of the fake web API");
    std::set<std::string> refresh;
    for (const json& t : k["refreshTokens"]) {
        if (!t.is_string()) throw std::runtime_error("a kept refresh token is not a text");
        refresh.insert(t.get<std::string>());
    }
    std::vector<uint8_t> key(crypto_auth_hmacsha256_KEYBYTES);
    const std::string hexKey = k["jwtKey"].get<std::string>();
    size_t length = 0;
    // Stray characters or too many digits make the call fail, but a short key decodes without
    // error: 62 digits give 31 bytes, caught only by the length check.
    if (sodium_hex2bin(key.data(), key.size(), hexKey.data(), hexKey.size(), nullptr, &length, nullptr) != 0 ||
        length != key.size())
        throw std::runtime_error("the kept signing key is not " + std::to_string(key.size()) + " bytes of hex");
    // Replaces the tokens and key rather than merging them. Restored refresh tokens are not added
    // to `issuedSecrets`.
    std::lock_guard lock(state_->mutex);
    state_->refreshTokens = std::move(refresh);
    state_->jwtKey = std::move(key);
    state_->nextCourse = k["nextCourse"].get<int64_t>();
    ++state_->revision;
}

// `maxRedirects` counts hops after the first request, so 5 allows six GETs. Each Location must be
// a full http address: a bare "/done" ends the walk with an error.
std::string followLikeBrowser(const std::string& url, int maxRedirects) {
    std::string next = url;
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        const std::size_t schemeEnd = next.find("://");
        if (schemeEnd == std::string::npos || next.compare(0, schemeEnd, "http") != 0)
            return "not an http address: " + next.substr(0, 40);
        const std::size_t pathStart = next.find('/', schemeEnd + 3);
        const std::string origin = next.substr(0, pathStart);
        const std::string path = pathStart == std::string::npos ? "/" : next.substr(pathStart);
        httplib::Client client(origin);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        const httplib::Result res = client.Get(path);
        if (!res) return "no answer from " + origin;
        if (res->status >= 300 && res->status < 400 && res->has_header("Location")) {
            next = res->get_header_value("Location");
            continue;
        }
        // A 3xx without a Location also ends here and counts as success.
        return res->status < 400 ? std::string() : "HTTP " + std::to_string(res->status) + " from " + origin;
    }
    return "too many redirects";
}

} // namespace quirn::test
