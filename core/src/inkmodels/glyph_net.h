#pragma once
// The trained glyph classifier: direction features of one glyph's ink on a normalised grid, read
// by small networks (one hidden layer each) whose answers are averaged. Trained by tools/inktrain
// on many hands; the weights file is our own format:
//   "quirn-glyphnet 1\n", one line of JSON (classes, sizes, each class's typical box in font
//   units, "features" (kGlyphFeatureVersion) and "members", the number of networks, 1 when
//   absent, and "pairs", the pair specialists, none when absent), then for each network
//   little-endian float32s: feature means, feature scales, W1 (hidden x inputs), b1,
//   W2 (classes x hidden), b2; then the same for each pair specialist (its own inputs, hidden
//   units and two classes).
#include "inkmodels/glyph_font.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

// Features of a glyph's strokes (y up). The box is the strokes' box; `minSide` keeps tiny marks
// (a dot, a comma) from being blown up to the whole grid. `lineWidth` is the typical width of the
// glyphs of its line (`lineGlyphWidth`), 0 when unknown.
std::vector<float> glyphFeatures(const std::vector<const Polyline*>& strokes, const Box& box, double minSide,
                                 double lineWidth = 0);
constexpr int kGlyphGrid = 8;
constexpr int kGlyphDirections = 8;
constexpr int kGlyphFeatureCount = kGlyphGrid * kGlyphGrid * kGlyphDirections + 16 + 2;
// Which features a weights file was trained on ("features" in its header, 1 when absent): files
// trained on other features are refused, not read wrongly.
constexpr int kGlyphFeatureVersion = 2;

// Features that tell two look-alike digits apart where the direction grid blurs them (a 1 with a
// long flag from a 7, a 6 with an upright back from a b): the main stroke taken from its upper end
// down to its foot, where it starts, the corner at its top right, how its lead-in rises into that
// corner and bows, how sharply it turns there, how the stem leans below it, a crossbar, the
// glyph's aspect and its width against its line (0 when unknown).
std::vector<float> pairFeatures(const std::vector<const Polyline*>& strokes, const Box& box, double lineWidth = 0);
constexpr int kPairFeatureCount = 26;

class GlyphNet {
public:
    struct ClassInfo {
        std::string ch;
        Box box; // typical box in font units: baseline 0, digit height 1
        int strokes = 1;
    };
    // Throws InkModelError on anything that is not a whole, well-formed weights file.
    static GlyphNet parse(const std::string& bytes);
    static bool looksLike(const std::string& bytes);
    std::string serialize() const;

    // Probability of each class: the mean of the members' answers.
    std::vector<float> classify(const std::vector<float>& features) const;

    // One network: the features' scaling and its two layers.
    struct Member {
        std::vector<float> mean, scale, w1, b1, w2, b2;
    };
    // A small network of its own on `pairFeatures` that splits the members' belief in two
    // look-alike classes between them; asked only when those two are the likeliest answers.
    struct Pair {
        std::string first, second; // classes of this file
        int hidden = 0;
        Member net; // two outputs: first, second
    };
    // The share of `first` in the pair's two answers for a glyph of those `pairFeatures`.
    static double firstShare(const Pair& pair, const std::vector<float>& features);
    // One network's reading of `features`: `x` the scaled features, `h` the hidden layer, `p` the
    // probability of each class (all three sized to fit).
    void forward(const Member& m, const std::vector<float>& features, std::vector<float>& x, std::vector<float>& h,
                 std::vector<float>& p) const;
    // The same for a network of any shape (`outputs` classes).
    static void forward(const Member& m, int inputs, int hidden, int outputs, const std::vector<float>& features,
                        std::vector<float>& x, std::vector<float>& h, std::vector<float>& p);
    // Whether `ch` is one of the classes.
    bool hasClass(const std::string& ch) const;
    std::vector<ClassInfo> classes;
    int inputs = 0, hidden = 0;
    std::vector<Member> members;
    std::vector<Pair> pairs;
};

} // namespace quirn::core::inkmodels
