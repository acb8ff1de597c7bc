/*
 * Keeps one encrypted file per kind of secret, all under a single key file in the same folder.
 * save creates folder and key when needed, frames the secret with its kind's name, encrypts it and
 * replaces the file; load walks the same path backwards and answers none at the first step that
 * doesn't fit. One mutex guards the folder setting and the file work of load, save and clear.
 */
#include "auth/token_store.h"

#include "crypto/crypto.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quirn::core::auth {
namespace {

namespace fs = std::filesystem;
using crypto::Bytes;

// Stands unencrypted at the start of each secret's file and is checked before the key is even
// read.
constexpr char kMagic[4] = {'Q', 'T', 'K', '1'};

// These names are part of the encrypted content. Changing one makes the files already saved under
// it load as none.
const char* kindName(TokenKind kind) {
    switch (kind) {
    case TokenKind::Session:
        return "session";
    case TokenKind::Cadra:
        return "cadra";
    case TokenKind::Google:
        return "google";
    }
    return "unknown";
}

// Changing a name here leaves the existing file behind under its old name, where load and clear no
// longer look.
const char* fileName(TokenKind kind) {
    switch (kind) {
    case TokenKind::Session:
        return "session.token";
    case TokenKind::Cadra:
        return "cadra.token";
    case TokenKind::Google:
        return "google.credential";
    }
    return "unknown.token";
}

std::optional<Bytes> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Takes the error code as an argument because cleanup calls such as close and unlink may overwrite
// errno before the text is built. Only the file's name goes into the text, not its folder.
[[noreturn]] void writeFailed(const fs::path& path, int error) {
    throw std::runtime_error("could not write " + path.filename().string() + ": " + std::strerror(error));
}

// The "auth" folder, owner-only.
fs::path ensureFolder(const fs::path& folder) {
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(folder, ec);
    if (ec) writeFailed(folder, ec.value());
    // Replaces the mode of an existing folder too, not just of one made a moment ago.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return folder;
}

// Writes `bytes` to `path` through a fresh owner-only temporary file and a rename, so a crash
// leaves either the old file or the new one, never half of either.
void writeSecretFile(const fs::path& path, const Bytes& bytes) {
    // The temporary file sits beside its target, so the rename stays within one file system, as an
    // atomic replacement needs.
    const fs::path temp = path.string() + ".tmp";
#if defined(_WIN32)
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may fail only when they are written out, so the flush has to come before
        // the stream is tested.
        out.flush();
        if (!out) writeFailed(path, EIO);
    }
#else
    ::unlink(temp.c_str()); // a leftover of an interrupted save; O_EXCL below refuses to follow links
    // The mode is given at creation, so the file isn't open to other users even before the first
    // byte is written.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) writeFailed(path, errno);
    ::fchmod(fd, 0600); // whatever the umask said
    std::size_t done = 0;
    // write may take fewer bytes than offered; done counts what has arrived and the next round
    // goes on from there. A call interrupted by a signal is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            writeFailed(path, error);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // pointing to a file with missing content.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        writeFailed(path, error);
    }
#endif
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        writeFailed(path, ec.value());
    }
}

// A key of the wrong length counts as no key: load then answers none, and loadOrMakeKey makes a
// new one.
std::optional<Bytes> loadKey(const fs::path& keyPath) {
    std::optional<Bytes> key = readFile(keyPath);
    if (!key || key->size() != crypto::kKeyBytes) {
        if (key) crypto::wipe(*key);
        return std::nullopt;
    }
    return key;
}

// The install's key, made on the first save. A key file that is missing or damaged is replaced:
// whatever it protected can't be opened any more anyway.
Bytes loadOrMakeKey(const fs::path& keyPath) {
    if (std::optional<Bytes> key = loadKey(keyPath)) return *key;
    Bytes key = crypto::generateKey();
    // Written before the caller encrypts with it, so a secret is never saved under a key that
    // failed to reach the disk.
    writeSecretFile(keyPath, key);
    return key;
}

// For Session and the secret "abc" the result is "session", a zero byte and "abc": 7 + 1 + 3 = 11
// bytes. The names contain no zero byte, so the first one marks the end of the name.
Bytes framePlaintext(TokenKind kind, const std::string& secret) {
    Bytes plain;
    const std::string name = kindName(kind);
    plain.reserve(name.size() + 1 + secret.size());
    plain.insert(plain.end(), name.begin(), name.end());
    plain.push_back(0);
    plain.insert(plain.end(), secret.begin(), secret.end());
    return plain;
}

} // namespace

TokenStore& TokenStore::instance() {
    // C++ initialises a local static once even when several threads arrive together.
    static TokenStore store;
    return store;
}

void TokenStore::setDataDir(const std::string& dataDir) {
    std::lock_guard lock(mutex_);
    // An empty string means not set: both path getters then answer empty, load gives none, clear
    // does nothing and save throws.
    dataDir_ = dataDir;
}

std::string TokenStore::dataDir() const {
    std::lock_guard lock(mutex_);
    return dataDir_;
}

std::string TokenStore::filePath(TokenKind kind) const {
    std::lock_guard lock(mutex_);
    return dataDir_.empty() ? std::string() : (fs::path(dataDir_) / "auth" / fileName(kind)).string();
}

std::string TokenStore::keyPath() const {
    std::lock_guard lock(mutex_);
    return dataDir_.empty() ? std::string() : (fs::path(dataDir_) / "auth" / "store.key").string();
}

std::optional<std::string> TokenStore::load(TokenKind kind) const {
    // filePath locks the mutex itself, and std::mutex can't be locked twice by one thread, so the
    // path must be fetched before the lock below. save and clear keep the same order.
    const std::string path = filePath(kind);
    if (path.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    std::optional<Bytes> file = readFile(path);
    // The size test comes first so that memcmp can't read past the end of a short file.
    if (!file || file->size() < sizeof kMagic || std::memcmp(file->data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    // Only looks the key up. A new one could not open an existing file, so making keys is left to
    // save.
    std::optional<Bytes> key = loadKey(fs::path(path).parent_path() / "store.key");
    if (!key) return std::nullopt;
    Bytes plain;
    try {
        // A damaged file or one sealed under another key ends in CryptoError, which is answered
        // like a missing file.
        plain = crypto::decrypt(*key, Bytes(file->begin() + sizeof kMagic, file->end()));
    } catch (const crypto::CryptoError&) {
        crypto::wipe(*key);
        return std::nullopt;
    }
    crypto::wipe(*key);
    const std::string name = kindName(kind);
    std::optional<std::string> secret;
    // The strict size test guarantees that a separator byte exists at name.size(). An empty secret
    // passes it: "session" and the zero byte are 8 bytes, 8 > 7, and the result is an empty
    // string, not none.
    if (plain.size() > name.size() && std::memcmp(plain.data(), name.data(), name.size()) == 0 &&
        plain[name.size()] == 0)
        secret.emplace(plain.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, plain.end());
    crypto::wipe(plain);
    return secret;
}

void TokenStore::save(TokenKind kind, const std::string& secret) {
    const std::string path = filePath(kind);
    if (path.empty()) throw std::runtime_error("the data folder has not been set (authSetDataDir)");
    std::lock_guard lock(mutex_);
    const fs::path folder = ensureFolder(fs::path(path).parent_path());
    Bytes key = loadOrMakeKey(folder / "store.key");
    Bytes plain = framePlaintext(kind, secret);
    Bytes sealed = crypto::encrypt(key, plain);
    crypto::wipe(key);
    crypto::wipe(plain);
    // Added after encryption, so the file's marker isn't part of the ciphertext; load skips these
    // four bytes before decrypting.
    sealed.insert(sealed.begin(), std::begin(kMagic), std::end(kMagic));
    writeSecretFile(path, sealed);
}

void TokenStore::clear(TokenKind kind) {
    const std::string path = filePath(kind);
    if (path.empty()) return;
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // A file that is already gone is no error, and other failures aren't reported. The key file
    // stays, since the other kinds depend on it.
    fs::remove(path, ec);
}

} // namespace quirn::core::auth
