#pragma once
// The guest sign-in's proof of work.
//
// `bits` is the number of leading zero bits that SHA-256 of the challenge text, a ':' and the nonce
// in decimal must start with; the nonce is the smallest one that does. One more bit doubles the
// expected work (about 3 million hashes a second on one core: 20 bits take a third of a second, 28
// bits over a minute), so the solver refuses difficulties above kMaxPowBits rather than spin for
// hours, or without end, on a reply it can never finish.
#include <cstdint>
#include <string>

namespace quirn::core::auth {

inline constexpr uint64_t kMaxPowBits = 28;

// Throws AuthError for a difficulty above kMaxPowBits.
uint64_t solvePow(const std::string& challenge, uint64_t bits);
bool powHolds(const std::string& challenge, uint64_t bits, uint64_t nonce);

} // namespace quirn::core::auth
