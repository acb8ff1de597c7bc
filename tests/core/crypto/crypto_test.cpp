// The crypto module's properties that sync and pairing rely on, through its C++ interface.
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <regex>

namespace quirn::core::crypto {
namespace {

// Checks encryption under a shared key, device key pairs, sealing to a public key and fingerprints
// by calling the module directly. Most tests make random keys, go there and back, then change one
// thing and expect a CryptoError instead of wrong bytes. One fixed fingerprint pins the exact
// computation, which round trips alone could not do.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(CryptoEncrypt, RoundTripsPlaintextsOfEverySize) {
    const Bytes key = generateKey();
    // Covers nothing at all, a single byte, both sides of a 32-byte boundary, and sizes up to 1
    // MiB.
    for (std::size_t size : {0u, 1u, 31u, 32u, 33u, 4096u, 1u << 20}) {
        SCOPED_TRACE(size);
        const Bytes plain = randomBytes(size);
        const Bytes sealed = encrypt(key, plain);
        EXPECT_EQ(sealed.size(), kNonceBytes + kTagBytes + size);
        EXPECT_EQ(decrypt(key, sealed), plain);
    }
}

TEST(CryptoEncrypt, SamePlaintextTwiceGivesDifferentCiphertexts) {
    const Bytes key = generateKey();
    // Each call must use a fresh nonce; with a repeated one, equal plaintexts would be
    // recognisable by their equal ciphertexts.
    EXPECT_NE(encrypt(key, text("same")), encrypt(key, text("same")));
}

TEST(CryptoEncrypt, WrongKeyOrDamagedDataFailsWithAText) {
    const Bytes key = generateKey();
    const Bytes sealed = encrypt(key, text("notebook bytes"));
    struct Row {
        const char* what;
        Bytes key, data;
        const char* expected;
    };
    Bytes flippedTag = sealed, flippedBody = sealed, flippedNonce = sealed, extended = sealed;
    // The sealed layout is nonce, tag, body, so the tag starts right after the nonce. The
    // plaintext is 14 bytes long, which makes the final byte, flipped next, part of the body.
    flippedTag[kNonceBytes] ^= 0x01;
    flippedBody.back() ^= 0x80;
    flippedNonce[0] ^= 0x01;
    extended.push_back(0);
    // Lengths have their own texts: 39 bytes is one short of the 40 taken by nonce and tag. Data
    // that is long enough but doesn't verify gets a single text, whichever part was changed.
    const std::vector<Row> rows = {
        {"other key", generateKey(), sealed, "wrong key or damaged data"},
        {"tag flipped", key, flippedTag, "wrong key or damaged data"},
        {"body flipped", key, flippedBody, "wrong key or damaged data"},
        {"nonce flipped", key, flippedNonce, "wrong key or damaged data"},
        {"byte appended", key, extended, "wrong key or damaged data"},
        {"truncated below the header", key, Bytes(sealed.begin(), sealed.begin() + 39), "too short"},
        {"empty", key, {}, "too short"},
        {"short key", Bytes(16, 1), sealed, "key must be 32 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            decrypt(row.key, row.data);
            // Reached only when decrypt returned normally. It records a failure without throwing,
            // so the catch below doesn't swallow it.
            ADD_FAILURE() << "decrypt accepted it";
        } catch (const CryptoError& e) {
            EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(encrypt(Bytes(31, 0), text("x")), CryptoError);
}

TEST(CryptoKeypair, FromSecretRebuildsTheSamePair) {
    const KeyPair fresh = deviceKeypair();
    ASSERT_EQ(fresh.secret.size(), 32u);
    ASSERT_EQ(fresh.publicKey.size(), 32u);
    EXPECT_NE(fresh.publicKey, deviceKeypair().publicKey);
    // Repeated to show that the result depends on the secret alone, with nothing random mixed in.
    for (int i = 0; i < 3; ++i) {
        const KeyPair rebuilt = deviceKeypairFromSecret(fresh.secret);
        EXPECT_EQ(rebuilt.secret, fresh.secret);
        EXPECT_EQ(rebuilt.publicKey, fresh.publicKey);
    }
    // One byte too few and one too many: the length must be exactly 32, and a longer secret is not
    // cut down.
    EXPECT_THROW(deviceKeypairFromSecret(Bytes(31, 7)), CryptoError);
    EXPECT_THROW(deviceKeypairFromSecret(Bytes(33, 7)), CryptoError);
}

TEST(CryptoSeal, OnlyTheRecipientOpensIt) {
    const KeyPair recipient = deviceKeypair();
    const Bytes masterKey = generateKey();
    const Bytes sealed = sealTo(recipient.publicKey, masterKey);
    EXPECT_EQ(sealed.size(), kSealOverhead + masterKey.size());
    EXPECT_EQ(unseal(recipient.secret, sealed), masterKey);
    // An empty payload is valid and must come back empty rather than be refused as too short.
    EXPECT_EQ(unseal(recipient.secret, sealTo(recipient.publicKey, {})), Bytes());

    EXPECT_THROW(unseal(deviceKeypair().secret, sealed), CryptoError);
    Bytes damaged = sealed;
    // A single changed bit must make unseal throw, not hand back an altered key.
    damaged[40] ^= 0x10;
    EXPECT_THROW(unseal(recipient.secret, damaged), CryptoError);
    EXPECT_THROW(unseal(recipient.secret, Bytes(sealed.begin(), sealed.begin() + 47)), CryptoError);
    EXPECT_THROW(sealTo(Bytes(16, 1), masterKey), CryptoError);
}

TEST(CryptoFingerprint, IsStableReadableAndTellsKeysApart) {
    const KeyPair a = deviceKeypair(), b = deviceKeypair();
    const std::string fa = fingerprint(a.publicKey);
    EXPECT_EQ(fa, fingerprint(a.publicKey));
    EXPECT_EQ(fa, fingerprint(deviceKeypairFromSecret(a.secret).publicKey));
    EXPECT_NE(fa, fingerprint(b.publicKey));
    // Ten bytes as uppercase hex give 20 digits, in five groups of four.
    EXPECT_TRUE(std::regex_match(fa, std::regex("[0-9A-F]{4}( [0-9A-F]{4}){4}"))) << fa;
    // Both devices must compute the same text, across versions too: BLAKE2b-256 of the key, first
    // ten bytes (value checked against Python's hashlib.blake2b(digest_size=32)).
    Bytes counting(32);
    // A fixed key of the bytes 0 to 31, so the expected text can be written down; random keys
    // could only be compared with themselves.
    for (uint8_t i = 0; i < 32; ++i) counting[i] = i;
    EXPECT_EQ(fingerprint(counting), "CB2F 5160 FC1F 7E05 A55E");
}

TEST(CryptoGenerateKey, GivesFreshKeysThatEncrypt) {
    const Bytes a = generateKey(), b = generateKey();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(decrypt(a, encrypt(a, b)), b); // a data key wrapped under a master key
}

} // namespace
} // namespace quirn::core::crypto
