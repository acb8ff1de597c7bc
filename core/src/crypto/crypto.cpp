// libsodium behind the crypto module's small interface. sodium_init() runs once, on first use,
// from whichever thread gets here first (it is safe to call concurrently).
#include "crypto/crypto.h"

#include <sodium.h>

namespace quirn::core::crypto {
namespace {

// The outcome is kept in a function-local static, so a failed start is remembered as well: later
// calls throw again without another attempt. sodium_init() returns 1 when the library was already
// set up, hence the test for >= 0 and not == 0.
void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw CryptoError("the crypto library could not be initialised");
}

// libsodium gets bare pointers to keys and assumes their fixed length, so a shorter vector would
// be read past its end. The message names lengths only, which keeps key bytes out of it.
void requireLength(const Bytes& bytes, std::size_t length, const char* what) {
    if (bytes.size() != length)
        throw CryptoError(std::string(what) + " must be " + std::to_string(length) + " bytes, not " +
                          std::to_string(bytes.size()));
}

} // namespace

// The header spells these sizes as plain numbers, and the buffer arithmetic below relies on them.
// A mismatch with libsodium stops the build here instead of overrunning a buffer.
static_assert(kKeyBytes == crypto_secretbox_KEYBYTES && kNonceBytes == crypto_secretbox_NONCEBYTES &&
              kTagBytes == crypto_secretbox_MACBYTES);
static_assert(kKeyBytes == crypto_box_SECRETKEYBYTES && kKeyBytes == crypto_box_PUBLICKEYBYTES);
static_assert(kSealOverhead == crypto_box_SEALBYTES);
static_assert(kNonceBytes == crypto_box_NONCEBYTES && kTagBytes == crypto_box_MACBYTES);

Bytes encrypt(const Bytes& key, const Bytes& plaintext) {
    ensureSodium();
    requireLength(key, kKeyBytes, "key");
    // A 5-byte message gives 24 + 16 + 5 = 45 bytes.
    Bytes out(kNonceBytes + kTagBytes + plaintext.size());
    randombytes_buf(out.data(), kNonceBytes);
    // The nonce must already be in place, as it is read from the front of the same buffer; the tag
    // and ciphertext go in from offset 24.
    crypto_secretbox_easy(out.data() + kNonceBytes, plaintext.data(), plaintext.size(), out.data(), key.data());
    return out;
}

Bytes decrypt(const Bytes& key, const Bytes& ciphertext) {
    ensureSodium();
    requireLength(key, kKeyBytes, "key");
    // This has to precede the subtraction below, which is unsigned: 39 bytes would wrap round to a
    // huge size. Exactly 40 bytes is valid and decrypts to an empty message.
    if (ciphertext.size() < kNonceBytes + kTagBytes)
        throw CryptoError("ciphertext is too short (" + std::to_string(ciphertext.size()) + " bytes)");
    Bytes out(ciphertext.size() - kNonceBytes - kTagBytes);
    // The length passed drops the nonce but still counts the tag, so it is 16 more than the size
    // of `out`.
    if (crypto_secretbox_open_easy(out.data(), ciphertext.data() + kNonceBytes, ciphertext.size() - kNonceBytes,
                                   ciphertext.data(), key.data()) != 0) {
        wipe(out);
        throw CryptoError("decryption failed: wrong key or damaged data");
    }
    return out;
}

KeyPair deviceKeypair() {
    ensureSodium();
    KeyPair pair{Bytes(kKeyBytes), Bytes(kKeyBytes)};
    // libsodium takes the public key first, while KeyPair holds the secret first.
    crypto_box_keypair(pair.publicKey.data(), pair.secret.data());
    return pair;
}

KeyPair deviceKeypairFromSecret(const Bytes& secret) {
    ensureSodium();
    requireLength(secret, kKeyBytes, "device secret");
    KeyPair pair{secret, Bytes(kKeyBytes)};
    if (crypto_scalarmult_base(pair.publicKey.data(), secret.data()) != 0) {
        // The pair holds its own copy of the secret, which is zeroed before the throw; the
        // caller's buffer is left as it was.
        wipe(pair.secret);
        throw CryptoError("device secret is not a usable key");
    }
    return pair;
}

std::string fingerprint(const Bytes& publicKey) {
    ensureSodium();
    uint8_t hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, publicKey.data(), publicKey.size(), nullptr, 0);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A space goes in before bytes 2, 4, 6 and 8, so 10 bytes make 20 digits in five groups, 24
    // characters in all. Within a byte the high half comes first: 0x3F gives "3F".
    for (int i = 0; i < 10; ++i) {
        if (i > 0 && i % 2 == 0) out += ' ';
        out += kHex[hash[i] >> 4];
        out += kHex[hash[i] & 0xF];
    }
    return out;
}

Bytes generateKey() {
    return randomBytes(kKeyBytes);
}

Bytes randomBytes(std::size_t count) {
    ensureSodium();
    Bytes out(count);
    // An empty vector's data() may be null, so a count of zero skips the call and returns an empty
    // result.
    if (count > 0) randombytes_buf(out.data(), out.size());
    return out;
}

Bytes sealTo(const Bytes& publicKey, const Bytes& plaintext) {
    ensureSodium();
    requireLength(publicKey, kKeyBytes, "recipient public key");
    // No nonce is stored, because crypto_box_seal derives it from the ephemeral and the
    // recipient's public keys. The 48 extra bytes are that ephemeral key (32) and the tag (16).
    Bytes out(kSealOverhead + plaintext.size());
    if (crypto_box_seal(out.data(), plaintext.data(), plaintext.size(), publicKey.data()) != 0)
        throw CryptoError("could not seal to this public key");
    return out;
}

Bytes unseal(const Bytes& secret, const Bytes& sealed) {
    ensureSodium();
    requireLength(secret, kKeyBytes, "secret");
    if (sealed.size() < kSealOverhead)
        throw CryptoError("sealed data is too short (" + std::to_string(sealed.size()) + " bytes)");
    Bytes publicKey(kKeyBytes);
    // Opening needs the recipient's public key too, to derive the same nonce. It is recomputed
    // from the secret, so callers pass only the secret.
    crypto_scalarmult_base(publicKey.data(), secret.data());
    Bytes out(sealed.size() - kSealOverhead);
    if (crypto_box_seal_open(out.data(), sealed.data(), sealed.size(), publicKey.data(), secret.data()) != 0) {
        wipe(out);
        throw CryptoError("sealed data could not be opened: not sealed to this key, or damaged");
    }
    return out;
}

Bytes sealFrom(const Bytes& ownSecret, const Bytes& recipientPublicKey, const Bytes& plaintext) {
    ensureSodium();
    requireLength(ownSecret, kKeyBytes, "secret");
    requireLength(recipientPublicKey, kKeyBytes, "recipient public key");
    Bytes out(kSealFromOverhead + plaintext.size());
    randombytes_buf(out.data(), kNonceBytes);
    // The keys go in as the other side's public key, then our own secret. The output does not
    // contain the sender's public key, so the recipient has to know it already to call openFrom().
    if (crypto_box_easy(out.data() + kNonceBytes, plaintext.data(), plaintext.size(), out.data(),
                        recipientPublicKey.data(), ownSecret.data()) != 0)
        throw CryptoError("could not seal to this public key");
    return out;
}

Bytes openFrom(const Bytes& ownSecret, const Bytes& senderPublicKey, const Bytes& sealed) {
    ensureSodium();
    requireLength(ownSecret, kKeyBytes, "secret");
    requireLength(senderPublicKey, kKeyBytes, "sender public key");
    if (sealed.size() < kSealFromOverhead)
        throw CryptoError("sealed data is too short (" + std::to_string(sealed.size()) + " bytes)");
    Bytes out(sealed.size() - kSealFromOverhead);
    // Both sides derive the same shared key: the sender's public key with our secret here matches
    // our public key with the sender's secret in sealFrom().
    if (crypto_box_open_easy(out.data(), sealed.data() + kNonceBytes, sealed.size() - kNonceBytes, sealed.data(),
                             senderPublicKey.data(), ownSecret.data()) != 0) {
        wipe(out);
        throw CryptoError("sealed data could not be opened: not from that sender, not to this key, or damaged");
    }
    return out;
}

void wipe(Bytes& bytes) {
    // The zeroing must come before clear(), which sets the size to 0 but leaves the old bytes in
    // the storage. sodium_memzero is not optimised away as a plain memset could be. Callers get
    // the buffer back empty.
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
    bytes.clear();
}

void wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace quirn::core::crypto
