#pragma once
// Lines to teach the line reader with: what a student writes on a line (words, numbers, sums,
// school algebra with its powers, a sentence with capitals and figures, odd strings of every
// character the reader answers), written in one of the training hands as a child writes, or by
// our own handwriting generator, and drawn as the reader sees it (core/src/inkmodels/line_image.h).
// Every sample depends only on the seed and its number, so a run makes the same lines on any
// number of threads.
#include "hand_sources.h"
#include "inkmodels/line_image.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quirn::inktrain {

// The reader's classes: the blank (""), the word space, the characters, and the two marks of a
// power ("^{" where raised writing starts, "}" where it ends).
std::vector<std::string> lineClasses();

// `text` as class numbers of lineClasses(); throws std::invalid_argument for a character the
// reader does not answer.
std::vector<uint8_t> lineLabels(const std::string& text);

// The lexicon's words by length, drawn mostly short as school writing is.
class WordPool {
public:
    WordPool() = default;
    explicit WordPool(const std::vector<std::string>& words);
    std::string pick(std::mt19937& rng) const;
    // A word starting with `first` (a-z), any length; `pick` when there is none.
    std::string pickStarting(std::mt19937& rng, char first) const;
    bool empty() const { return count_ == 0; }

private:
    std::vector<std::vector<std::string>> byLength_;
    std::array<std::vector<std::string>, 26> byFirst_;
    std::size_t count_ = 0;
};

// The text of a training line, drawn from the lexicon and the reader's characters.
std::string sampleText(std::mt19937& rng, const WordPool& words);

struct LineSample {
    std::string text;
    core::inkmodels::LineImage image;
};

struct SampleSource {
    std::vector<Hand> hands;   // the hands that write
    WordPool words;            // the lexicon
    double writerShare = 0.06; // lines written by our own generator instead of a hand
    bool child = true;         // a child's variations on most lines
    bool forms = true;         // other hands' forms of digits
};

// Sample `index` of the run seeded `seed`.
LineSample makeSample(const SampleSource& source, uint32_t seed, uint64_t index);

// The ink of `text` in `hand` as makeSample writes it (y up).
std::vector<Polyline> writeSampleInk(const SampleSource& source, const std::string& text, std::mt19937& rng,
                                     const Hand* hand);

} // namespace quirn::inktrain
