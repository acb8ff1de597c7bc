#pragma once
// The core's saved sign-in secrets: the session token, the learning-service token and the Google
// credential (refresh token and token endpoint) behind authGoogleFreshIdToken.
//
// The core has no OS keyring, so the secrets sit in the data folder's "auth" folder (0700), each in
// an owner-only file (0600) encrypted with crypto::encrypt under a per-install random key, itself in
// an owner-only file beside them ("store.key"). A file holds "QTK1", then the ciphertext of the kind's
// name, a zero byte and the secret, so that one kind's file can't be passed off as another's.
// Files are replaced atomically (temporary file, fsync, rename).
//
// Loading never fails: no data folder, no file, no key or a file that doesn't open all answer none.
// Saving throws std::runtime_error when the file can't be written (never with the secret in it).
// All members are safe to call from any thread.
#include <mutex>
#include <optional>
#include <string>

namespace quirn::core::auth {

enum class TokenKind { Session, Cadra, Google };

class TokenStore {
public:
    // The process-wide store behind the auth operations.
    static TokenStore& instance();

    void setDataDir(const std::string& dataDir);
    std::string dataDir() const;

    std::optional<std::string> load(TokenKind kind) const;
    void save(TokenKind kind, const std::string& secret);
    void clear(TokenKind kind);

    // Where a kind is kept (tests look at the bytes on disk).
    std::string filePath(TokenKind kind) const;
    std::string keyPath() const;

private:
    mutable std::mutex mutex_;
    std::string dataDir_;
};

} // namespace quirn::core::auth
