#pragma once
// The lines the readers are measured on, as a student writes them in school: short sums
// ("12+7=19", "(3-1)/2", "84/7=12"), lower-case words, digit strings, and sums with the unknowns of
// school algebra ("2y+3=7", "a+b=c", "x^2+4"), and words that start a sentence with a capital
// ("Water", "River plant"). The reading benchmark and the checks that write
// through the canvas draw their lines from here with a fixed seed, so neither picks the lines it
// reads.
#include <cstdint>
#include <string>
#include <vector>

namespace quirn::inktrain {

enum class LineKind { sums, words, digits, algebra, capitals };

// `count` lines of `kind` from `seed`; the first lines are the same whatever the count.
std::vector<std::string> schoolLines(LineKind kind, uint32_t seed, int count);

} // namespace quirn::inktrain
