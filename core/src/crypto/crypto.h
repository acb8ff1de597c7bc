#pragma once
// The core's cryptography, all of it on libsodium.
//
// Byte layouts (fixed: stored wrapped keys and sealed master keys depend on them):
//   key, device secret, public key      32 bytes each
//   encrypt(key, m)   nonce (24) | Poly1305 tag (16) | XSalsa20 ciphertext (|m|)   (crypto_secretbox)
//   sealTo(pk, m)     ephemeral X25519 public key (32) | tag (16) | ciphertext (|m|) (crypto_box_seal)
//   sealFrom(sk, pk, m)  nonce (24) | tag (16) | ciphertext (|m|)                  (crypto_box_easy)
//   device key pair   X25519; the public key is the base-point multiple of the secret
//   fingerprint       BLAKE2b-256 of the public key, first 10 bytes as upper-case hex in five groups
//                     of four ("3F2A 9B10 C4D7 0E55 81AA")
//
// Failures that the caller should see as text throw CryptoError; its texts never contain key bytes.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::crypto {

using Bytes = std::vector<uint8_t>;

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSealOverhead = 48;

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KeyPair {
    Bytes secret;
    Bytes publicKey;
};

// Authenticated encryption under a 32-byte key. The ciphertext carries its own random nonce.
Bytes encrypt(const Bytes& key, const Bytes& plaintext);
// Inverse of encrypt(). Another key or damaged data throws; no partial plaintext ever comes back.
Bytes decrypt(const Bytes& key, const Bytes& ciphertext);

KeyPair deviceKeypair();
// Always the same pair for the same 32-byte secret.
KeyPair deviceKeypairFromSecret(const Bytes& secret);

std::string fingerprint(const Bytes& publicKey);

// A fresh random 32-byte symmetric key.
Bytes generateKey();
Bytes randomBytes(std::size_t count);

// Anonymous sealing to a recipient's public key; only the matching secret opens it.
Bytes sealTo(const Bytes& publicKey, const Bytes& plaintext);
Bytes unseal(const Bytes& secret, const Bytes& sealed);

// Sealing that also proves the sender: only the recipient's secret opens it, and it opens only
// with the public key of the sender's secret, so a recipient knows which key pair sent it.
inline constexpr std::size_t kSealFromOverhead = kNonceBytes + kTagBytes;
Bytes sealFrom(const Bytes& ownSecret, const Bytes& recipientPublicKey, const Bytes& plaintext);
Bytes openFrom(const Bytes& ownSecret, const Bytes& senderPublicKey, const Bytes& sealed);

// Overwrites a buffer that held a secret before it is released.
void wipe(Bytes& bytes);
void wipe(std::string& text);

} // namespace quirn::core::crypto
