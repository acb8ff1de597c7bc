/*
 * Searches for, and checks, a nonce whose hash together with the challenge starts with enough zero
 * bits. Both solvePow and powHolds go through holds, so solver and checker can't disagree on how
 * the hashed text is built.
 */
#include "auth/proof_of_work.h"

#include "auth/auth_types.h"

#include <sodium.h>

#include <charconv>

namespace quirn::core::auth {
namespace {

// Whole bytes are compared first, then the top bits of the next one. For 20 bits, hash[0] and
// hash[1] must be 0 and hash[2] >> 4 must be 0.
bool leadingZeroBits(const uint8_t* hash, uint64_t bits) {
    uint64_t i = 0;
    for (; bits >= 8; bits -= 8, ++i)
        if (hash[i] != 0) return false;
    // The zero test comes first because at 256 bits i is 32 here, one past the end of the hash.
    return bits == 0 || (hash[i] >> (8 - bits)) == 0;
}

// The hash state after "challenge:" is computed once and copied for every nonce.
crypto_hash_sha256_state prefixState(const std::string& challenge) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const uint8_t*>(challenge.data()), challenge.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const uint8_t*>(":"), 1);
    return state;
}

bool holds(const crypto_hash_sha256_state& prefix, uint64_t bits, uint64_t nonce) {
    // Room enough for the 20 digits of the largest uint64_t, so to_chars can't run out of space.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, nonce);
    (void)ec;
    // Finishing a hash uses up its state, so the shared prefix is copied and stays usable for the
    // next nonce.
    crypto_hash_sha256_state state = prefix;
    crypto_hash_sha256_update(&state, reinterpret_cast<const uint8_t*>(digits),
                              static_cast<unsigned long long>(end - digits));
    uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, hash);
    return leadingZeroBits(hash, bits);
}

} // namespace

uint64_t solvePow(const std::string& challenge, uint64_t bits) {
    if (bits > kMaxPowBits)
        throw AuthError("the sign-in challenge asks for " + std::to_string(bits) + " bits of work; at most " +
                        std::to_string(kMaxPowBits) + " are solved");
    // A repeated sodium_init returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw AuthError("the crypto library could not be initialised");
    const crypto_hash_sha256_state prefix = prefixState(challenge);
    // Counting up from 0 makes the first hit the smallest nonce; with 0 bits that is nonce 0 at
    // once.
    for (uint64_t nonce = 0;; ++nonce)
        if (holds(prefix, bits, nonce)) return nonce;
}

bool powHolds(const std::string& challenge, uint64_t bits, uint64_t nonce) {
    // The hash has 256 bits, so a larger count can't hold and would read beyond it. Difficulties
    // between kMaxPowBits and 256 can still be checked, though solvePow refuses them.
    if (bits > 256 || sodium_init() < 0) return false;
    return holds(prefixState(challenge), bits, nonce);
}

} // namespace quirn::core::auth
