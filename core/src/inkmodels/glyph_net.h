#pragma once
// The trained glyph classifier: direction features of one glyph's ink on a normalised grid, read
// by small networks (one hidden layer each) whose answers are averaged. Trained by tools/inktrain
// on many hands; the weights file is our own format:
//   "quirn-glyphnet 1\n", one line of JSON (classes, sizes, each class's typical box in font
//   units, "features" (kGlyphFeatureVersion) and "members", the number of networks, 1 when
//   absent), then for each network
//   little-endian float32s: feature means, feature scales, W1 (hidden x inputs), b1,
//   W2 (classes x hidden), b2.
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
    // One network's reading of `features`: `x` the scaled features, `h` the hidden layer, `p` the
    // probability of each class (all three sized to fit).
    void forward(const Member& m, const std::vector<float>& features, std::vector<float>& x, std::vector<float>& h,
                 std::vector<float>& p) const;
    std::vector<ClassInfo> classes;
    int inputs = 0, hidden = 0;
    std::vector<Member> members;
};

} // namespace quirn::core::inkmodels
