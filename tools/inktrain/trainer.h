#pragma once
// Trains the glyph classifier on hands made by hand_sources: fresh variations every epoch,
// networks of one hidden layer, plain minibatch gradient descent with momentum, shared among a few
// threads in a way that the same options give the same weights, byte for byte, on any number of
// threads.
#include "hand_sources.h"
#include "inkmodels/glyph_net.h"

#include <functional>
#include <string>
#include <vector>

namespace quirn::inktrain {

struct TrainOptions {
    std::vector<Hand> hands;   // the training hands
    std::vector<Hand> heldOut; // measured after each epoch, never trained on
    std::string classes;       // the characters it answers; all the readers' characters when empty
    int samples = 60;          // variations of each character of each hand per epoch
    int epochs = 14;
    int hidden = 192;
    int members = 1; // networks trained from seeds seed, seed + 1, ..., their answers averaged
    uint32_t seed = 41;
    int threads = 3; // the machine is shared: a few, not all
    // Look-alike pairs given a specialist of their own (`pairFeatures`), trained on samples of
    // those two classes only.
    std::vector<std::pair<std::string, std::string>> pairs;
    int pairHidden = 24;
    int pairMembers = 1; // specialists of each pair, from their own seeds, their answers averaged
    int pairSamples = 300;
    std::function<void(const std::string&)> log;
};

// `ch` of `hand` as the reader sees it: written in a line among a few other glyphs of the hand
// (now and then alone), every glyph varied, the line's slant taken out as the reader takes it
// out; its box, its width against the line, and the rough digit height misjudged a little.
// `overTheTop` as `withDigitForm` takes it.
struct SampledGlyph {
    std::vector<Polyline> strokes;
    Box box;
    double minSide = 0, lineWidth = 0;
    std::vector<const Polyline*> pointers() const;
};
SampledGlyph sampleGlyph(const Hand& hand, const std::string& ch, std::mt19937& rng, bool overTheTop = false);
// The members' features of such a sample, and a pair specialist's (with `overTheTop`).
std::vector<float> sampleFeatures(const Hand& hand, const std::string& ch, std::mt19937& rng);
std::vector<float> samplePairFeatures(const Hand& hand, const std::string& ch, std::mt19937& rng);

core::inkmodels::GlyphNet trainGlyphNet(const TrainOptions& options);
// Trains `options.pairs` into `net` in place of any pair specialists it had, leaving its members
// as they are. Throws std::invalid_argument for a pair of classes the model lacks.
void trainPairs(core::inkmodels::GlyphNet& net, const TrainOptions& options);

// Share of glyphs of `hand` (one variation each, from `seed`) the network's best class gets right.
double glyphAccuracy(const core::inkmodels::GlyphNet& net, const Hand& hand, uint32_t seed, int samples = 4);

} // namespace quirn::inktrain
