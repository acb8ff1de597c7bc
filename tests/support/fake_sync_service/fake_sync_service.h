#pragma once
// A fake of the sync service on 127.0.0.1 at a free port, for the sync tests.
//
// Per account (one per bearer token) it keeps encrypted notebooks with ETags, the registered
// devices, pairing codes and key wraps addressed to one device. Like the real service it only
// stores opaque bytes. It answers 412 to a stale If-Match (an empty If-Match is no precondition),
// 413 to a notebook over the size limit and 409 when the account's room is used up, sends the quota
// headers with every reply, and records every request. Tests can script a status or a delay per
// path, mark a notebook deleted, and post a key wrap of their own, as an attacker would.
//
//   quirn::test::FakeSyncService sync;        // listening once constructed
//   sync.endpoint();                           // "http://127.0.0.1:<port>"
//   sync.received("/api/v1/sync/notebooks");   // what came in on that path
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quirn::test {

class FakeSyncService {
public:
    struct Request {
        std::string method;
        std::string path;                           // without the query
        std::map<std::string, std::string> headers; // names lower-cased; a header sent empty is kept
        std::string body;
        std::string header(const std::string& lowerName) const;
        bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
    };

    struct Options {
        int64_t maxNotebookBytes = 8 << 20; // larger: 413
        int64_t quotaBytes = 64 << 20;      // an account's room; over it: 409
        int64_t pairingLifetimeMs = 10 * 60 * 1000;
        int maxClaimTries = 5; // wrong codes per account before 429
    };

    struct Notebook {
        std::string id;
        std::string ciphertext;    // raw bytes
        std::string wrappedDek;    // raw bytes
        std::string encryptedMeta; // raw bytes
        std::string etag;
        int64_t updatedAt = 0;
        std::optional<int64_t> deletedAt;
    };

    struct KeyWrap {
        std::string sealed;     // raw bytes
        std::string fromDevice; // the X-Sync-Device-Id of the poster, empty when it sent none
    };

    FakeSyncService();
    explicit FakeSyncService(Options options);
    ~FakeSyncService();
    FakeSyncService(const FakeSyncService&) = delete;
    FakeSyncService& operator=(const FakeSyncService&) = delete;

    std::string endpoint() const;
    Options& options(); // change between requests, not during one

    std::vector<Request> received() const;
    std::vector<Request> received(const std::string& path) const;
    void clearReceived();

    // The next `times` requests to `method` `path` (the full path, with "/api/v1/sync") are answered
    // with `status` and `body` (JSON text, may be empty) after `delayMs`; status 0 only delays and
    // then serves the request as usual.
    // `headers` replace the reply's own of the same name (the quota headers, say).
    void script(const std::string& method, const std::string& path, int status, std::string body = {}, int delayMs = 0,
                int times = 1, std::map<std::string, std::string> headers = {});

    // The service's clock, in milliseconds since the Unix epoch; real time unless set.
    void setNowMs(std::optional<int64_t> now);

    // Inspection and set-up of an account's rows (the account of `token`).
    std::vector<Notebook> notebooks(const std::string& token) const;
    std::optional<Notebook> notebook(const std::string& token, const std::string& id) const;
    void markDeleted(const std::string& token, const std::string& id, int64_t at);
    // Stores a new body for a notebook as another device would, giving it a new etag.
    void replaceBody(const std::string& token, const std::string& id, const std::string& ciphertext);
    // A key wrap for `targetDevice` that did not come from any device of the account.
    void postWrapAsAttacker(const std::string& token, const std::string& targetDevice, const std::string& sealed);
    std::optional<KeyWrap> keyWrapFor(const std::string& token, const std::string& device) const;
    int64_t quotaUsed(const std::string& token) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quirn::test
