// The line reader's own parts: the picture of a line it looks at (which way the pen went, where
// strokes end, the line's slant taken out, a flat line not stretched across the strip, the band
// the small letters make), the network file it loads (refused when it is not whole or its layers
// do not fit; one made for the picture's first five channels reading them as before) and the
// network run on a picture (a distribution over the allowed classes in every frame).
#include "inkmodels/ink_router.h"
#include "inkmodels/line_image.h"
#include "inkmodels/line_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numbers>

namespace quirn::core::inkmodels {
namespace {

Polyline line(Pt a, Pt b, int points = 20) {
    Polyline s;
    for (int i = 0; i < points; ++i) {
        const double t = double(i) / (points - 1);
        s.push_back(Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
    return s;
}

// The sum of a channel over the strip.
double inkOf(const LineImage& img, int channel) {
    double sum = 0;
    for (int r = 0; r < LineImage::kHeight; ++r)
        for (int c = 0; c < img.width; ++c) sum += img.at(channel, r, c);
    return sum;
}

TEST(LineImage, EachWayThePenWentHasItsOwnChannelWhicheverWayItTravelled) {
    EXPECT_EQ(lineImage({}).width, 0);
    // A plus: a bar across and a stem up, each drawn one way and then the other.
    for (bool backwards : {false, true}) {
        Polyline bar = line({0, 20}, {40, 20}), stem = line({20, 0}, {20, 40});
        if (backwards) {
            std::reverse(bar.begin(), bar.end());
            std::reverse(stem.begin(), stem.end());
        }
        const LineImage img = lineImage({bar, stem});
        ASSERT_GT(img.width, 0);
        // Across (0 degrees) and upright (90 degrees) hold about the same ink; the diagonals little.
        const double across = inkOf(img, 0), up = inkOf(img, 2);
        EXPECT_GT(across, 20);
        EXPECT_NEAR(across / up, 1.0, 0.25);
        EXPECT_LT(inkOf(img, 1), 0.1 * across);
        EXPECT_LT(inkOf(img, 3), 0.1 * across);
        // The four ends are marked, the crossing is not.
        const int mid = LineImage::kHeight / 2;
        EXPECT_GT(img.at(4, mid, LineImage::kMargin), 0.5f);
        EXPECT_LT(img.at(4, mid, img.width / 2), 0.01f);
    }
}

TEST(LineImage, TheLineFillsTheStripUprightAndAFlatLineIsNotStretched) {
    // Two upright strokes leaning forward: after the slant is taken out they stand upright, each in
    // a column or two, and the strip is as tall as the ink.
    const double lean = 0.3;
    const LineImage img = lineImage({line({0, 0}, {lean * 40, 40}), line({30, 0}, {30 + lean * 40, 40})});
    EXPECT_NEAR(img.slant, lean, 0.02);
    EXPECT_NEAR(img.columnOf(Pt{lean * 40, 40}) - img.columnOf(Pt{0, 0}), 0.0, 0.5);
    int rowsInked = 0;
    for (int r = 0; r < LineImage::kHeight; ++r) rowsInked += img.at(2, r, int(img.columnOf(Pt{0, 0}))) > 0.5f;
    EXPECT_GE(rowsInked, LineImage::kHeight - 2 * LineImage::kMargin - 1);

    // A minus alone is drawn as wide as two digit heights of strip, not across the whole page.
    const LineImage minus = lineImage({line({0, 10}, {20, 10.5})});
    EXPECT_LE(minus.width, 2 * LineImage::kHeight + 2 * LineImage::kMargin + 1);
    EXPECT_GT(minus.width, LineImage::kHeight);
    // A single dot is a spot in every orientation.
    const LineImage dot = lineImage({Polyline{Pt{5, 5}}});
    EXPECT_GT(dot.width, 0);
    for (int c = 0; c < 4; ++c) EXPECT_GT(inkOf(dot, c), 0) << c;
}

// An arch like an n's, `tall` high, from x0.
Polyline arch(double x0, double tall) {
    Polyline s;
    for (int i = 0; i <= 30; ++i) {
        const double a = std::numbers::pi * i / 30;
        s.push_back(Pt{x0 + 4 - 4 * std::cos(a), tall * std::sin(a)});
    }
    return s;
}

// How much of the line the row-share channel gives a row; the same on every column.
float rowShareAt(const LineImage& img, int row) {
    for (int c = 1; c < img.width; ++c)
        EXPECT_EQ(img.at(LineImage::kRowShare, row, c), img.at(LineImage::kRowShare, row, 0));
    return img.at(LineImage::kRowShare, row, 0);
}

TEST(LineImage, TheRowsTheSmallLettersFillStandOutFromACapitalRisingAboveThem) {
    // A capital's stem twice as tall as the four small arches after it: the strip is as tall as the
    // stem, and only the rows the arches fill are the line's busiest.
    std::vector<Polyline> capitalFirst = {line({0, 0}, {0, 20})};
    std::vector<Polyline> smallOnly;
    for (int k = 0; k < 4; ++k) {
        capitalFirst.push_back(arch(4 + 12 * k, 10));
        smallOnly.push_back(arch(4 + 12 * k, 10));
    }
    const LineImage withCapital = lineImage(capitalFirst);
    const int top = LineImage::kMargin + 2, bottom = LineImage::kHeight - LineImage::kMargin - 3;
    const int middle = (top + bottom) / 2;
    EXPECT_LT(rowShareAt(withCapital, top), 0.35f) << "above the small letters only the stem";
    EXPECT_GT(rowShareAt(withCapital, bottom), 0.9f) << "among the small letters";
    EXPECT_GT(rowShareAt(withCapital, (middle + bottom) / 2), 0.9f);
    // The same small letters alone fill the strip: the busy rows reach its top.
    const LineImage alone = lineImage(smallOnly);
    EXPECT_GT(rowShareAt(alone, top + 2), 0.75f);
    EXPECT_GT(rowShareAt(alone, bottom), 0.75f);
}

// A network file of one convolution, the columns and a last linear layer, its weights all `w` (or
// as `values` gives them), made for the picture's first `channels` channels.
std::string smallNet(const nlohmann::json& layers, std::size_t weights, float w = 0.01f,
                     std::vector<std::string> classes = {"", "a", "b"}, int channels = 5,
                     std::vector<float> values = {}) {
    const nlohmann::json head = {
        {"classes", classes}, {"height", LineImage::kHeight}, {"channels", channels}, {"layers", layers}};
    std::string out = "quirn-linenet 1\n" + head.dump() + "\n";
    if (values.empty()) values.assign(weights, w);
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    return out;
}

const nlohmann::json kLayers = nlohmann::json::parse(R"([
    {"type": "conv", "in": 5, "out": 2, "pool": [4, 2]},
    {"type": "columns"},
    {"type": "lstm", "in": 16, "hidden": 2},
    {"type": "linear", "in": 4, "out": 3}])");
// conv 2*5*9 + 2, lstm 2 * (8 * (16 + 2) + 8), linear 3 * 4 + 3
constexpr std::size_t kWeights = 92 + 304 + 15;

TEST(LineNet, LoadsOnlyAWholeNetworkWhoseLayersFit) {
    EXPECT_TRUE(LineNet::looksLike(smallNet(kLayers, kWeights)));
    const LineNet net = LineNet::parse(smallNet(kLayers, kWeights));
    EXPECT_EQ(net.classes().size(), 3u);
    EXPECT_EQ(net.columnsPerFrame(), 2);
    EXPECT_EQ(net.weightCount(), kWeights);

    EXPECT_THROW(LineNet::parse("quirn-glyphnet 1\n{}\n"), InkModelError);
    EXPECT_THROW(LineNet::parse(smallNet(kLayers, kWeights - 1)), InkModelError) << "a weight short";
    EXPECT_THROW(LineNet::parse(smallNet(kLayers, kWeights + 1)), InkModelError) << "a weight over";
    EXPECT_THROW(LineNet::parse(smallNet(kLayers, kWeights, std::nanf(""))), InkModelError);
    EXPECT_THROW(LineNet::parse(smallNet(kLayers, kWeights, 0.01f, {"a", "b", "c"})), InkModelError)
        << "the blank comes first";
    nlohmann::json unfit = kLayers;
    unfit[2]["in"] = 15;
    EXPECT_THROW(LineNet::parse(smallNet(unfit, kWeights)), InkModelError) << "features that do not fit";
    nlohmann::json wrongEnd = kLayers;
    wrongEnd[3]["out"] = 4;
    EXPECT_THROW(LineNet::parse(smallNet(wrongEnd, kWeights + 5)), InkModelError) << "one answer per class";
    nlohmann::json unknown = kLayers;
    unknown[0]["type"] = "attention";
    EXPECT_THROW(LineNet::parse(smallNet(unknown, kWeights)), InkModelError);
    EXPECT_THROW(LineNet::parse("quirn-linenet 1\nnot json\n"), InkModelError);
}

TEST(LineNet, EveryFrameIsADistributionOverTheAllowedClasses) {
    const LineNet net = LineNet::parse(smallNet(kLayers, kWeights));
    const LineImage img = lineImage({line({0, 0}, {100, 40}), line({0, 40}, {100, 0})});
    const LineFrames all = net.run(img);
    EXPECT_EQ(all.count, (img.width + 1) / 2);
    for (int t = 0; t < all.count; ++t) {
        double sum = 0;
        for (int c = 0; c < all.classes; ++c) sum += std::exp(double(all.at(t, c)));
        EXPECT_NEAR(sum, 1.0, 1e-4);
    }
    const LineFrames some = net.run(img, {true, false, true});
    for (int t = 0; t < some.count; ++t) {
        EXPECT_TRUE(std::isinf(some.at(t, 1)) && some.at(t, 1) < 0);
        EXPECT_NEAR(std::exp(double(some.at(t, 0))) + std::exp(double(some.at(t, 2))), 1.0, 1e-4);
    }
    EXPECT_EQ(net.run(lineImage({})).count, 0);
}

// A network made for the picture's first five channels reads exactly what one made for all six
// reads when the sixth is given no weight; a network for more channels than the picture has, or
// fewer than five, is refused.
TEST(LineNet, ANetworkOfTheFirstFiveChannelsReadsAsBefore) {
    std::vector<float> five(kWeights);
    for (std::size_t i = 0; i < five.size(); ++i) five[i] = 0.05f * std::sin(0.7 * double(i));
    // The six-channel file: each of the two convolutions' filters gets nine zeros for the sixth.
    std::vector<float> six;
    for (int o = 0; o < 2; ++o) {
        six.insert(six.end(), five.begin() + o * 45, five.begin() + (o + 1) * 45);
        six.insert(six.end(), 9, 0.f);
    }
    six.insert(six.end(), five.begin() + 90, five.end());
    nlohmann::json sixLayers = kLayers;
    sixLayers[0]["in"] = 6;
    const LineNet old = LineNet::parse(smallNet(kLayers, kWeights, 0, {"", "a", "b"}, 5, five));
    const LineNet now = LineNet::parse(smallNet(sixLayers, kWeights + 18, 0, {"", "a", "b"}, 6, six));
    EXPECT_EQ(old.channels(), 5);
    EXPECT_EQ(now.channels(), 6);
    const LineImage img = lineImage({line({0, 0}, {30, 40}), arch(35, 20), arch(45, 20), line({60, 0}, {60, 40})});
    const LineFrames a = old.run(img), b = now.run(img);
    ASSERT_EQ(a.count, b.count);
    ASSERT_GT(a.count, 0);
    for (std::size_t i = 0; i < a.logp.size(); ++i) ASSERT_NEAR(a.logp[i], b.logp[i], 1e-5) << i;
    // With a weight on it the sixth channel is read.
    six[45 + 4] = 0.5f; // the first filter, the middle of its sixth channel
    const LineFrames c = LineNet::parse(smallNet(sixLayers, kWeights + 18, 0, {"", "a", "b"}, 6, six)).run(img);
    double moved = 0;
    for (std::size_t i = 0; i < a.logp.size(); ++i) moved += std::abs(a.logp[i] - c.logp[i]);
    EXPECT_GT(moved, 1e-3);

    EXPECT_THROW(LineNet::parse(smallNet(kLayers, kWeights, 0.01f, {"", "a", "b"}, 6)), InkModelError)
        << "a file that says six channels but convolves five";
    nlohmann::json fourLayers = kLayers;
    fourLayers[0]["in"] = 4;
    EXPECT_THROW(LineNet::parse(smallNet(fourLayers, kWeights - 18, 0.01f, {"", "a", "b"}, 4)), InkModelError);
    nlohmann::json sevenLayers = kLayers;
    sevenLayers[0]["in"] = 7;
    EXPECT_THROW(LineNet::parse(smallNet(sevenLayers, kWeights + 36, 0.01f, {"", "a", "b"}, 7)), InkModelError);
}

} // namespace
} // namespace quirn::core::inkmodels
