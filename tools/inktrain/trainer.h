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
    std::function<void(const std::string&)> log;
};

// Features of `ch` of `hand` as the reader sees it: written in a line among a few other glyphs of
// the hand (now and then alone), every glyph varied, the line's slant taken out as the reader
// takes it out, the rough digit height misjudged a little.
std::vector<float> sampleFeatures(const Hand& hand, const std::string& ch, std::mt19937& rng);

core::inkmodels::GlyphNet trainGlyphNet(const TrainOptions& options);

// Share of glyphs of `hand` (one variation each, from `seed`) the network's best class gets right.
double glyphAccuracy(const core::inkmodels::GlyphNet& net, const Hand& hand, uint32_t seed, int samples = 4);

} // namespace quirn::inktrain
