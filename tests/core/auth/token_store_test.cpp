// The saved tokens: round trips, a restart, what lies on disk, and damaged files.
#include "auth/token_store.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace quirn::core::auth {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Checks the store from both sides: through save, load and clear, and by looking at the files it
// leaves in its folder. The two helpers read raw bytes and permission bits, so a test can compare
// the disk with what was saved. State lives in the folder, not in the object, which is why a
// second store can take over and why damage done directly to the files shows up in the next load.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

unsigned modeOf(const std::string& path) {
    // Zeroed first, so a failed stat yields mode 0, which matches none of the expected modes.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type and keeps the permission bits: 0100600 becomes 0600.
    return st.st_mode & 0777;
}

TEST(TokenStore, WithoutADataFolderLoadsNoneAndRefusesToSave) {
    TokenStore store;
    EXPECT_EQ(store.load(TokenKind::Session), std::nullopt);
    // Saving reports the missing folder by throwing, so a token is not lost silently, while
    // loading treats it as having no token.
    EXPECT_THROW(store.save(TokenKind::Session, "t"), std::runtime_error);
    store.clear(TokenKind::Session); // harmless
}

TEST(TokenStore, SavesLoadsAndClearsEachKindOnItsOwn) {
    ScratchDir dir;
    TokenStore store;
    store.setDataDir(dir.str());
    for (TokenKind kind : {TokenKind::Session, TokenKind::Cadra, TokenKind::Google})
        EXPECT_EQ(store.load(kind), std::nullopt);

    store.save(TokenKind::Session, "session-1");
    store.save(TokenKind::Cadra, "cadra-1");
    store.save(TokenKind::Session, "session-2"); // replaces
    EXPECT_EQ(store.load(TokenKind::Session), "session-2");
    EXPECT_EQ(store.load(TokenKind::Cadra), "cadra-1");
    EXPECT_EQ(store.load(TokenKind::Google), std::nullopt);

    // Clearing one kind must leave the others alone, so the Cadra token is read again below.
    store.clear(TokenKind::Session);
    EXPECT_EQ(store.load(TokenKind::Session), std::nullopt);
    EXPECT_EQ(store.load(TokenKind::Cadra), "cadra-1");

    store.save(TokenKind::Session, ""); // an empty token is a token, not none
    EXPECT_EQ(store.load(TokenKind::Session), "");
}

TEST(TokenStore, ASecondStoreOverTheSameFolderSeesTheTokens) {
    ScratchDir dir;
    {
        TokenStore first;
        first.setDataDir(dir.str());
        first.save(TokenKind::Session, "eyJ.survives.restart");
        first.save(TokenKind::Cadra, "cadra-token");
    }
    // The first store is already destroyed here; the folder is the one thing the two share, as
    // after a restart.
    TokenStore restarted;
    restarted.setDataDir(dir.str());
    EXPECT_EQ(restarted.load(TokenKind::Session), "eyJ.survives.restart");
    EXPECT_EQ(restarted.load(TokenKind::Cadra), "cadra-token");
}

TEST(TokenStore, FilesAreOwnerOnlyAndHoldNoClearText) {
    ScratchDir dir;
    TokenStore store;
    store.setDataDir(dir.str());
    const std::string secret = "plain-session-token-0123456789";
    store.save(TokenKind::Session, secret);
    EXPECT_EQ(modeOf((dir.path() / "auth").string()), 0700u);
    EXPECT_EQ(modeOf(store.filePath(TokenKind::Session)), 0600u);
    EXPECT_EQ(modeOf(store.keyPath()), 0600u);
    EXPECT_EQ(fileBytes(store.filePath(TokenKind::Session)).find(secret), std::string::npos);
    // Searching for the first 13 characters as well catches a token that is written in pieces.
    EXPECT_EQ(fileBytes(store.filePath(TokenKind::Session)).find("plain-session"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir.path() / "auth"))
        EXPECT_NE(entry.path().extension(), ".tmp") << "left a temporary file: " << entry.path();
}

TEST(TokenStore, DamagedFilesLoadAsNoneAndTheNextSaveRecovers) {
    struct Row {
        const char* what;
        void (*damage)(const TokenStore&);
    };
    // The damage hits either the token file or the key file, and both must end in none rather than
    // an exception.
    const std::vector<Row> rows = {
        {"byte flipped",
         [](const TokenStore& s) {
             std::string bytes = fileBytes(s.filePath(TokenKind::Session));
             // Flips a single bit in the middle and keeps the length, so a size check alone would
             // not notice.
             bytes[bytes.size() / 2] ^= 0x20;
             std::ofstream(s.filePath(TokenKind::Session), std::ios::binary) << bytes;
         }},
        {"truncated", [](const TokenStore& s) { fs::resize_file(s.filePath(TokenKind::Session), 10); }},
        {"emptied", [](const TokenStore& s) { fs::resize_file(s.filePath(TokenKind::Session), 0); }},
        {"key removed", [](const TokenStore& s) { fs::remove(s.keyPath()); }},
        {"key shortened", [](const TokenStore& s) { fs::resize_file(s.keyPath(), 16); }},
        {"key replaced",
         [](const TokenStore& s) { std::ofstream(s.keyPath(), std::ios::binary) << std::string(32, 'k'); }},
        {"other kind's file",
         [](const TokenStore& s) {
             // This file is intact and was written with the same key, so it can be rejected only
             // if its content is tied to its kind.
             fs::copy_file(s.filePath(TokenKind::Cadra), s.filePath(TokenKind::Session),
                           fs::copy_options::overwrite_existing);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a new folder, so one row's damage cannot reach the next.
        ScratchDir dir;
        TokenStore store;
        store.setDataDir(dir.str());
        store.save(TokenKind::Session, "session-token");
        // Gives the last row a valid file of another kind to copy.
        store.save(TokenKind::Cadra, "cadra-token");
        row.damage(store);
        EXPECT_EQ(store.load(TokenKind::Session), std::nullopt);
        // Saving must also work when the key file is missing or has been cut to 16 bytes, and the
        // new token must load again.
        store.save(TokenKind::Session, "fresh-token");
        EXPECT_EQ(store.load(TokenKind::Session), "fresh-token");
    }
}

} // namespace
} // namespace quirn::core::auth
