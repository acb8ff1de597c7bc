#pragma once
// The guest sign-in's proof of work.
//
// `bits` is the number of leading zero bits that SHA-256 of the challenge text, a ':' and the nonce
// in decimal must start with; the nonce is the smallest one that does. One more bit doubles the
// expected work, so the solver refuses difficulties above kMaxPowBits (2^32 hashes is minutes of
// one core) rather than spin without end on a reply it can never finish.
#include <atomic>
#include <cstdint>
#include <string>

namespace quirn::core::auth {

inline constexpr uint64_t kMaxPowBits = 32;

// Throws AuthError for a difficulty above kMaxPowBits, or when `cancel` becomes true.
uint64_t solvePow(const std::string& challenge, uint64_t bits, const std::atomic<bool>* cancel = nullptr);
bool powHolds(const std::string& challenge, uint64_t bits, uint64_t nonce);

} // namespace quirn::core::auth
