/*
 * Runs an HTTP server on its own thread inside the test process and answers the sync routes from
 * memory. The constructor registers handlers, which hand each request to State::route; that
 * records it, applies a matching script, finds the account by bearer token and passes on to serve,
 * which picks the handler for the path. Handlers and the test's own calls share one State, and its
 * mutex is what keeps them apart. Helpers inside State expect that lock to be held already, while
 * the public methods that touch the rows take it themselves.
 */
#include "support/fake_sync_service/fake_sync_service.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace quirn::test {

namespace {

using Json = nlohmann::json;
// Recorded and scripted paths keep this prefix; only serve strips it, so "/api/v1/sync/notebooks"
// is matched there as "/notebooks".
constexpr char kPrefix[] = "/api/v1/sync";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string toBase64(const std::string& raw) {
    if (raw.empty()) return {};
    // The encoded length counts the terminating NUL: three raw bytes need 4 characters and so a
    // buffer of 5. The resize below cuts the string back to the text itself.
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Returns nullopt for text that is not padded standard base64 to its very end: with no end pointer
// passed, libsodium reports trailing characters as a failure. Empty text is valid and gives empty
// bytes. The buffer is as long as the text, which is always enough, since four characters hold at
// most three bytes.
std::optional<std::string> fromBase64(const std::string& text) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Shows the first 10 bytes of the key's hash as five groups of four hex digits, 24 characters with
// the spaces. A space goes in before bytes 2, 4, 6 and 8, so bytes 0A 1B 2C 3D begin the text
// "0A1B 2C3D".
std::string hexFingerprint(const std::string& publicKey) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size(),
                       nullptr, 0);
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < 10; ++i) {
        if (i > 0 && i % 2 == 0) out += ' ';
        out += digits[hash[i] >> 4];
        out += digits[hash[i] & 15];
    }
    return out;
}

#ifdef __linux__
// Gives -1 for anything but an IPv4 or IPv6 address, which can equal no port, so Unix sockets
// never match in isServerEndOf.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// Compares both ports, in order. With the server on 40000 and the client on 51000, our end has
// local port 40000 and peer 51000, while the client's end has them the other way round and is
// turned down. Descriptors that are not sockets fail getsockname and count as no match.
bool isServerEndOf(int fd, const httplib::Request& req) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || portOf(address) != req.local_port)
        return false;
    // The first call overwrote size with the length of the address it returned, so it is set back
    // to the full buffer before the second.
    size = sizeof address;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && portOf(address) == req.remote_port;
}

// Our end of the connection `req` came in on, or -1. The client runs in this process too, so its
// end is told apart by which port is whose.
int connectionOf(const httplib::Request& req) {
    thread_local int known = -1; // a connection is served by one worker from start to end
    // The remembered number is checked again because the system reuses descriptor numbers: once a
    // connection closes, the same number may stand for another one.
    if (known >= 0 && isServerEndOf(known, req)) return known;
    known = -1;
    std::error_code ec;
    // The error_code form does not throw when the directory can't be opened; the loop then has no
    // entries and the result is -1.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (isServerEndOf(fd, req)) return known = fd;
    }
    return -1;
}

// Linux holds back the acknowledgement of a segment for up to 40 ms once a connection settles
// into request and reply, hoping to carry it on the reply. Qt's HTTP client leaves Nagle's
// algorithm on and writes a body in 16 KB pieces, each shorter than a loopback segment may be, so
// the last piece of every body waited for that acknowledgement: 40 ms that a client across a real
// link, whose segments are full, does not spend. Acknowledging each piece as it is read keeps
// that out of every upload measured against this fake.
void acknowledgeAtOnce(int fd) {
    // Takes the -1 of connectionOf without complaint, so an unfound connection only loses the
    // quicker acknowledgement.
    if (fd < 0) return;
    const int on = 1;
    // The kernel does not keep this option on for good and may fall back to delayed
    // acknowledgements, which is why it is set again after each piece and not once per connection.
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}
#else
// Elsewhere than on Linux there is no TCP_QUICKACK to set, so the two functions keep their
// signatures and do nothing, and the constructor needs no platform check.
int connectionOf(const httplib::Request&) {
    return -1;
}
void acknowledgeAtOnce(int) {}
#endif

} // namespace

// The name must be given in lower case, as route stores it. A header that was absent and one sent
// empty both give an empty string here; hasHeader tells them apart.
std::string FakeSyncService::Request::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

// Everything the server thread, its workers and the test share. The mutex guards the accounts, the
// recorded requests, the scripts, the clock and the counters. The handlers hold a plain pointer to
// this object, so it must outlive the server thread.
struct FakeSyncService::State {
    struct Device {
        std::string id;
        std::string label;
        std::string publicKey;
        // Revoking only sets this time. The row stays and is still listed, but startPairing no
        // longer accepts the device.
        std::optional<int64_t> revokedAt;
        int64_t createdAt = 0;
    };
    // A device has at most one of these, since startPairing drops its earlier one first.
    struct Pairing {
        std::string code;
        std::string deviceId;
        int64_t expiresAt = 0;
    };
    struct Account {
        std::vector<Notebook> notebooks;
        std::vector<Device> devices;
        std::vector<Pairing> pairings;
        std::map<std::string, KeyWrap> wraps; // by target device
        // Counts claims with an unknown code for the whole account, whichever device sent them.
        int wrongClaims = 0;
    };
    // One queued answer. It stays in the queue until `times` requests have used it.
    struct Script {
        std::string method, path, body;
        int status = 0, delayMs = 0, times = 1;
        std::map<std::string, std::string> headers;
    };

    Options options;
    mutable std::mutex mutex;
    std::map<std::string, Account> accounts; // by bearer token
    std::vector<Request> received;
    std::deque<Script> scripts;
    std::optional<int64_t> now;
    // Shared by notebooks and devices of every account, so a first notebook "nb-1" may be followed
    // by the device "dev-2".
    int64_t nextId = 1;
    int64_t version = 1;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    int64_t nowMs() const {
        if (now) return *now;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // Counts the ciphertext of notebooks that are not deleted; wrapped keys and metadata take no
    // room. Marking a notebook deleted therefore frees its bytes although the row is kept.
    static int64_t used(const Account& a) {
        int64_t total = 0;
        for (const auto& nb : a.notebooks)
            if (!nb.deletedAt) total += int64_t(nb.ciphertext.size());
        return total;
    }

    // The quotes are part of the value, as HTTP wants them: the first etag is "v1" with its
    // quotes. The counter is shared by all notebooks and only rises, so no etag comes up twice.
    std::string newEtag() { return "\"v" + std::to_string(version++) + "\""; }

    void quotaHeaders(httplib::Response& res, const Account* a) const {
        res.set_header("X-Sync-Quota-Used", std::to_string(a ? used(*a) : 0));
        res.set_header("X-Sync-Quota-Limit", std::to_string(options.quotaBytes));
    }

    // Returns nothing, so a handler can set the reply and leave in a single return statement.
    static void error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
        res.status = status;
        res.set_content(Json{{"code", code}, {"message", message}}.dump(), "application/json");
    }

    static void json(httplib::Response& res, const Json& body, int status = 200) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    // On nullopt the 400 reply is already set and the caller must simply return. Parsing runs
    // without exceptions: malformed text gives a discarded value, which is no object, so it ends
    // in the same reply as an array or a bare number.
    static std::optional<Json> bodyObject(const httplib::Request& req, httplib::Response& res) {
        Json j = Json::parse(req.body, nullptr, false);
        if (!j.is_object()) {
            error(res, 400, "bad_request", "the body is not a JSON object");
            return std::nullopt;
        }
        return j;
    }

    // Finds deleted notebooks too, so callers check deletedAt where it matters. The pointer leads
    // into the account's vector and is good only until a notebook is added, and only while the
    // mutex is held.
    Notebook* findNotebook(Account& a, const std::string& id) {
        for (auto& nb : a.notebooks)
            if (nb.id == id) return &nb;
        return nullptr;
    }

    // Checks a precondition: true when the request may write; else the reply is set.
    bool ifMatchHolds(const httplib::Request& req, httplib::Response& res, const Notebook& nb) {
        if (!req.has_header("If-Match")) return true;
        const std::string want = req.get_header_value("If-Match");
        // Compares the exact text, quotes included, with the current etag. As every write changes
        // the etag, a client that missed a write gets the 412.
        if (want.empty() || want == nb.etag) return true;
        error(res, 412, "precondition_failed", "the notebook has a newer version");
        return false;
    }

    // Size and room for a body replacing `previous` bytes; false when refused (reply set).
    bool roomFor(Account& a, int64_t size, int64_t previous, httplib::Response& res) {
        // The size limit comes first, so a body that breaks both limits gets 413, not 409. A body
        // of exactly the limit is accepted.
        if (size > options.maxNotebookBytes) {
            error(res, 413, "too_large", "the notebook is larger than the service stores");
            return false;
        }
        // The replaced bytes are taken off before the new ones are added. With a 64 MB quota and
        // 60 MB used, replacing 6 MB by 8 MB gives 62 and passes, while a new notebook of 8 MB
        // gives 68 and is refused.
        if (used(a) - previous + size > options.quotaBytes) {
            error(res, 409, "quota_exceeded", "the account has no room left");
            return false;
        }
        return true;
    }

    // Takes the mutex twice, with the scripted delay in between. The request is recorded before
    // the delay, so a test can see it arrive while its reply is still pending.
    void route(httplib::Request& req, httplib::Response& res) {
        Request record;
        record.method = req.method;
        record.path = req.path;
        for (const auto& [k, v] : req.headers) record.headers[lower(k)] = v;
        record.body = req.body;
        // Read now because the record is moved into the list below.
        const std::string device = record.header("x-sync-device-id");

        std::optional<Script> script;
        {
            std::lock_guard lock(mutex);
            received.push_back(std::move(record));
            for (auto it = scripts.begin(); it != scripts.end(); ++it)
                if (it->method == req.method && it->path == req.path) {
                    // Copied, since the entry may be erased on the next line. Scripts for the same
                    // method and path are used up in the order they were added: a 500 for two
                    // requests and then a 503 for one answer the first three.
                    script = *it;
                    if (--it->times <= 0) scripts.erase(it);
                    break;
                }
        }
        // Sleeping without the lock lets other requests, and the test's own calls, go on
        // meanwhile.
        if (script && script->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->delayMs));

        std::lock_guard lock(mutex);
        const std::string auth = req.get_header_value("Authorization");
        const std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
        // The first request with a new token creates its account; any non-empty token will do.
        // "Bearer abc" gives the token "abc", and a header without that exact start gives none.
        Account* account = token.empty() ? nullptr : &accounts[token];
        // Comes before the sign-in check, so a scripted status also answers requests without a
        // token. Nothing is stored or changed for such a request.
        if (script && script->status != 0) {
            res.status = script->status;
            if (!script->body.empty()) res.set_content(script->body, "application/json");
            quotaHeaders(res, account);
            for (const auto& [k, v] : script->headers) {
                // set_header adds a second header beside one of the same name, so the old one goes
                // first.
                res.headers.erase(k);
                res.set_header(k, v);
            }
            return;
        }
        if (!account) {
            error(res, 401, "unauthorized", "sign in to sync");
            quotaHeaders(res, nullptr);
            return;
        }
        serve(req, res, *account, device);
        // Set after serve, so that the quota headers already count what this request stored.
        quotaHeaders(res, account);
    }

    // Called with the mutex held, and the constructor's route pattern ensures that the path starts
    // with the prefix. A path or method that no branch takes falls through to the 404 at the end.
    void serve(httplib::Request& req, httplib::Response& res, Account& a, const std::string& device) {
        const std::string path = req.path.substr(std::strlen(kPrefix));
        const std::string& m = req.method;
        const std::string nbPrefix = "/notebooks/";
        if (path == "/notebooks" && m == "POST") return createNotebook(req, res, a);
        if (path == "/notebooks" && m == "GET") return listNotebooks(res, a);
        if (path.rfind(nbPrefix, 0) == 0) {
            Notebook* nb = findNotebook(a, path.substr(nbPrefix.size()));
            // To a client, a deleted notebook is as good as unknown here; only the listing still
            // shows it, with its deleted_at.
            if (!nb || nb->deletedAt) return error(res, 404, "not_found", "no such notebook");
            if (m == "GET") {
                res.set_header("ETag", nb->etag);
                res.set_content(nb->ciphertext, "application/octet-stream");
                return;
            }
            if (m == "PUT") return putNotebook(req, res, a, *nb);
            if (m == "PATCH") return patchNotebook(req, res, *nb);
        }
        if (path == "/devices" && m == "POST") return registerDevice(req, res, a);
        if (path == "/devices" && m == "GET") return listDevices(res, a);
        if (path.rfind("/devices/", 0) == 0 && m == "DELETE") {
            for (auto& d : a.devices)
                if (d.id == path.substr(9)) {
                    d.revokedAt = nowMs();
                    res.status = 204;
                    return;
                }
            return error(res, 404, "not_found", "no such device");
        }
        if (path == "/pairings" && m == "POST") return startPairing(req, res, a);
        if (path == "/pairings/claim" && m == "POST") return claimPairing(req, res, a);
        if (path.rfind("/pairings/", 0) == 0 && m == "DELETE") {
            const std::string id = path.substr(10);
            // Answers 204 whether or not the device had a pairing, so cancelling twice is
            // harmless.
            std::erase_if(a.pairings, [&](const Pairing& p) { return p.deviceId == id; });
            res.status = 204;
            return;
        }
        if (path == "/key-wraps/me" && m == "GET") {
            // The caller is known only by its X-Sync-Device-Id header. Reading leaves the wrap in
            // place, so a repeated GET returns the same bytes.
            const auto it = a.wraps.find(device);
            if (device.empty() || it == a.wraps.end()) return error(res, 404, "not_found", "no key wrap waits");
            return json(res, {{"wrapped_master", toBase64(it->second.sealed)}});
        }
        if (path == "/key-wraps" && m == "POST") {
            auto body = bodyObject(req, res);
            if (!body) return;
            const auto sealed = fromBase64(body->value("wrapped_master", ""));
            const std::string target = body->value("target_device_id", "");
            if (!sealed || target.empty()) return error(res, 400, "bad_request", "a wrap needs a target and bytes");
            // A later wrap for the same target replaces the one waiting there. The poster's header
            // is kept as fromDevice for the test to look at.
            a.wraps[target] = KeyWrap{*sealed, device};
            res.status = 204;
            return;
        }
        error(res, 404, "not_found", "no such route");
    }

    void createNotebook(const httplib::Request& req, httplib::Response& res, Account& a) {
        auto body = bodyObject(req, res);
        if (!body) return;
        const auto ct = fromBase64(body->value("ciphertext", ""));
        const auto dek = fromBase64(body->value("wrapped_dek", ""));
        const auto meta = fromBase64(body->value("encrypted_meta", ""));
        // A failed decoding is a nullopt, not an empty string, so these checks let empty fields
        // through and refuse only text that is not base64.
        if (!ct || !dek || !meta) return error(res, 400, "bad_request", "fields must be base64");
        if (!roomFor(a, int64_t(ct->size()), 0, res)) return;
        Notebook nb{"nb-" + std::to_string(nextId++), *ct, *dek, *meta, newEtag(), nowMs(), std::nullopt};
        a.notebooks.push_back(nb);
        json(res, {{"id", nb.id}, {"etag", nb.etag}, {"updated_at", nb.updatedAt}, {"size", ct->size()}}, 201);
    }

    // Deleted notebooks are listed as well, with the time in deleted_at, which is null for the
    // others. The ciphertext is left out; a client fetches it with a GET per notebook.
    void listNotebooks(httplib::Response& res, const Account& a) {
        Json list = Json::array();
        for (const auto& nb : a.notebooks)
            list.push_back({{"id", nb.id},
                            {"wrapped_dek", toBase64(nb.wrappedDek)},
                            {"encrypted_meta", toBase64(nb.encryptedMeta)},
                            {"etag", nb.etag},
                            {"size", nb.ciphertext.size()},
                            {"updated_at", nb.updatedAt},
                            {"deleted_at", nb.deletedAt ? Json(*nb.deletedAt) : Json(nullptr)}});
        json(res, {{"notebooks", list}});
    }

    // The body is the ciphertext itself, not JSON with base64 as in createNotebook. Both checks
    // run before anything changes, so a refused PUT leaves the old body and etag as they were, and
    // a stale etag gets 412 even when the body is also too large.
    void putNotebook(httplib::Request& req, httplib::Response& res, Account& a, Notebook& nb) {
        if (!ifMatchHolds(req, res, nb)) return;
        if (!roomFor(a, int64_t(req.body.size()), int64_t(nb.ciphertext.size()), res)) return;
        // Leaves the request without its body, so the reply takes the size from the notebook. The
        // recorded request has its own copy.
        nb.ciphertext = std::move(req.body);
        nb.etag = newEtag();
        nb.updatedAt = nowMs();
        json(res, {{"etag", nb.etag}, {"updated_at", nb.updatedAt}, {"size", nb.ciphertext.size()}});
    }

    // Changes only the fields that are present and leaves the ciphertext alone. The etag changes
    // all the same, so the next If-Match must carry the one from this reply.
    void patchNotebook(const httplib::Request& req, httplib::Response& res, Notebook& nb) {
        if (!ifMatchHolds(req, res, nb)) return;
        auto body = bodyObject(req, res);
        if (!body) return;
        if (body->contains("encrypted_meta")) {
            const auto meta = fromBase64(body->value("encrypted_meta", ""));
            if (!meta) return error(res, 400, "bad_request", "encrypted_meta must be base64");
            nb.encryptedMeta = *meta;
        }
        if (body->contains("wrapped_dek")) {
            const auto dek = fromBase64(body->value("wrapped_dek", ""));
            if (!dek) return error(res, 400, "bad_request", "wrapped_dek must be base64");
            nb.wrappedDek = *dek;
        }
        nb.etag = newEtag();
        nb.updatedAt = nowMs();
        json(res, {{"etag", nb.etag}, {"updated_at", nb.updatedAt}});
    }

    void registerDevice(const httplib::Request& req, httplib::Response& res, Account& a) {
        auto body = bodyObject(req, res);
        if (!body) return;
        const auto key = fromBase64(body->value("public_key", ""));
        // Checks the decoded length: 32 raw bytes are 44 characters of base64.
        if (!key || key->size() != 32) return error(res, 400, "bad_public_key", "a device key is 32 bytes");
        Device d{"dev-" + std::to_string(nextId++), body->value("label", ""), *key, std::nullopt, nowMs()};
        a.devices.push_back(d);
        json(res, {{"id", d.id}}, 201);
    }

    void listDevices(httplib::Response& res, const Account& a) {
        Json list = Json::array();
        for (const auto& d : a.devices)
            list.push_back({{"id", d.id},
                            {"label", d.label.empty() ? Json(nullptr) : Json(d.label)},
                            {"fingerprint", hexFingerprint(d.publicKey)},
                            {"last_seen_at", d.createdAt},
                            {"created_at", d.createdAt},
                            {"revoked_at", d.revokedAt ? Json(*d.revokedAt) : Json(nullptr)}});
        json(res, {{"devices", list}});
    }

    void startPairing(const httplib::Request& req, httplib::Response& res, Account& a) {
        auto body = bodyObject(req, res);
        if (!body) return;
        const std::string device = body->value("device_id", "");
        const bool known = std::any_of(a.devices.begin(), a.devices.end(),
                                       [&](const Device& d) { return d.id == device && !d.revokedAt; });
        if (!known) return error(res, 404, "not_found", "no such device");
        // A new code replaces the device's old one, which from then on counts as a wrong code.
        std::erase_if(a.pairings, [&](const Pairing& p) { return p.deviceId == device; });
        // The random part runs from 0 to 899999, so the code runs from 100000 to 999999 and always
        // has six digits.
        const std::string code = std::to_string(100000 + randombytes_uniform(900000));
        a.pairings.push_back({code, device, nowMs() + options.pairingLifetimeMs});
        json(res, {{"code", code}, {"expires_at", a.pairings.back().expiresAt}}, 201);
    }

    void claimPairing(const httplib::Request& req, httplib::Response& res, Account& a) {
        auto body = bodyObject(req, res);
        if (!body) return;
        // Checked before the code is looked up, so once the limit is reached the right code gets
        // 429 too. With the default of 5, the fifth wrong code still gets 404 and the sixth claim
        // 429.
        if (a.wrongClaims >= options.maxClaimTries) return error(res, 429, "too_many_tries", "too many tries");
        const std::string code = body->value("code", "");
        const auto it =
            std::find_if(a.pairings.begin(), a.pairings.end(), [&](const Pairing& p) { return p.code == code; });
        if (it == a.pairings.end()) {
            ++a.wrongClaims;
            return error(res, 404, "not_found", "no pairing has that code");
        }
        // The code ends at the very millisecond of expiresAt: made at 1000 with a lifetime of
        // 600000, it works at 600999 and is expired at 601000. An expired code does not count as a
        // wrong try.
        if (it->expiresAt <= nowMs()) return error(res, 410, "expired", "the code has expired");
        for (const auto& d : a.devices)
            if (d.id == it->deviceId)
                return json(res, {{"public_key", toBase64(d.publicKey)},
                                  {"device_id", d.id},
                                  {"label", d.label.empty() ? Json(nullptr) : Json(d.label)}});
        error(res, 404, "not_found", "the device is gone");
    }
};

FakeSyncService::FakeSyncService() : FakeSyncService(Options{}) {}

FakeSyncService::FakeSyncService(Options options) : state_(std::make_unique<State>()) {
    // Must come before the first request, since the handlers use libsodium for random codes,
    // hashes and base64. A return of 1 means that it was already started, which is fine.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    state_->options = options;
    auto handler = [s = state_.get()](const httplib::Request& req, httplib::Response& res) {
        httplib::Request copy = req; // without a body: cheap
        s->route(copy, res);
    };
    // A request with a body reads it here, piece by piece, acknowledging each piece at once.
    auto withBody = [s = state_.get()](const httplib::Request& head, httplib::Response& res,
                                       const httplib::ContentReader& read) {
        // A copy of its own, because the handler gets the head as const while putNotebook moves
        // the body out.
        httplib::Request req = head;
        const int connection = connectionOf(head);
        req.body.reserve(head.get_header_value<uint64_t>("Content-Length"));
        acknowledgeAtOnce(connection);
        read([&](const char* data, size_t size) {
            req.body.append(data, size);
            acknowledgeAtOnce(connection);
            return true;
        });
        s->route(req, res);
    };
    // Matches the prefix alone or followed by a slash and more, so unknown paths below it also
    // reach route and are recorded.
    const std::string all = std::string(kPrefix) + "(/.*)?";
    state_->server.Get(all, handler);
    state_->server.Post(all, withBody);
    state_->server.Put(all, withBody);
    state_->server.Patch(all, withBody);
    state_->server.Delete(all, handler);
    state_->server.set_tcp_nodelay(true); // a reply is not held back for the client's delayed acknowledgement
    // Each client keeps up to six connections open, and an idle one holds a worker until its
    // keep-alive ends: with two devices and a slow scripted reply, a request could wait seconds for
    // a free worker. Short keep-alives and enough workers keep every request answered at once.
    state_->server.set_keep_alive_timeout(1);
    state_->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Binding here, before the thread starts, makes the port known to endpoint() at once. The wait
    // below then holds the constructor back until the server is running, so a test can send its
    // first request straight away.
    state_->port = state_->server.bind_to_any_port("127.0.0.1");
    state_->thread = std::thread([s = state_.get()] { s->server.listen_after_bind(); });
    while (!state_->server.is_running()) std::this_thread::yield();
}

// The order matters: stop makes listen_after_bind return, and only then can the join end. State is
// freed after that, when no handler can still use its pointer.
FakeSyncService::~FakeSyncService() {
    state_->server.stop();
    state_->thread.join();
}

std::string FakeSyncService::endpoint() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

// Hands out the options without the mutex, under which the handlers read them.
FakeSyncService::Options& FakeSyncService::options() {
    return state_->options;
}

std::vector<FakeSyncService::Request> FakeSyncService::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::vector<FakeSyncService::Request> FakeSyncService::received(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<Request> out;
    for (const auto& r : state_->received)
        if (r.path == path) out.push_back(r);
    return out;
}

void FakeSyncService::clearReceived() {
    std::lock_guard lock(state_->mutex);
    state_->received.clear();
}

void FakeSyncService::script(const std::string& method, const std::string& path, int status, std::string body,
                             int delayMs, int times, std::map<std::string, std::string> headers) {
    std::lock_guard lock(state_->mutex);
    // The braces fill Script in the order of its fields, with the body before the status, which is
    // not the order of the parameters.
    state_->scripts.push_back({method, path, std::move(body), status, delayMs, times, std::move(headers)});
}

void FakeSyncService::setNowMs(std::optional<int64_t> now) {
    std::lock_guard lock(state_->mutex);
    state_->now = now;
}

// Looks the token up with find, so asking about an unknown account gives an empty list and does
// not create one.
std::vector<FakeSyncService::Notebook> FakeSyncService::notebooks(const std::string& token) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->accounts.find(token);
    return it == state_->accounts.end() ? std::vector<Notebook>{} : it->second.notebooks;
}

std::optional<FakeSyncService::Notebook> FakeSyncService::notebook(const std::string& token,
                                                                   const std::string& id) const {
    // Takes no lock itself: notebooks() does, and locking a std::mutex twice on one thread is
    // undefined. The search runs on the copy that it returns.
    for (const auto& nb : notebooks(token))
        if (nb.id == id) return nb;
    return std::nullopt;
}

void FakeSyncService::markDeleted(const std::string& token, const std::string& id, int64_t at) {
    std::lock_guard lock(state_->mutex);
    // Leaves etag and updatedAt as they are. An id the account does not have changes nothing.
    if (auto* nb = state_->findNotebook(state_->accounts[token], id)) nb->deletedAt = at;
}

// Skips the size, quota and If-Match checks of putNotebook. The new etag makes the one a client
// holds stale, so its next PUT with If-Match gets 412.
void FakeSyncService::replaceBody(const std::string& token, const std::string& id, const std::string& ciphertext) {
    std::lock_guard lock(state_->mutex);
    if (auto* nb = state_->findNotebook(state_->accounts[token], id)) {
        nb->ciphertext = ciphertext;
        nb->etag = state_->newEtag();
        nb->updatedAt = state_->nowMs();
    }
}

void FakeSyncService::postWrapAsAttacker(const std::string& token, const std::string& targetDevice,
                                         const std::string& sealed) {
    std::lock_guard lock(state_->mutex);
    // The empty fromDevice marks a wrap that names no sender. It replaces one already waiting for
    // that device, and GET /key-wraps/me serves it like any other.
    state_->accounts[token].wraps[targetDevice] = KeyWrap{sealed, std::string()};
}

std::optional<FakeSyncService::KeyWrap> FakeSyncService::keyWrapFor(const std::string& token,
                                                                    const std::string& device) const {
    std::lock_guard lock(state_->mutex);
    const auto a = state_->accounts.find(token);
    if (a == state_->accounts.end()) return std::nullopt;
    const auto it = a->second.wraps.find(device);
    if (it == a->second.wraps.end()) return std::nullopt;
    return it->second;
}

// The same sum that X-Sync-Quota-Used reports; 0 for an account not seen yet.
int64_t FakeSyncService::quotaUsed(const std::string& token) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->accounts.find(token);
    return it == state_->accounts.end() ? 0 : State::used(it->second);
}

} // namespace quirn::test
