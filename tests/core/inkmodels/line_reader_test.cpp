// The line reader's own parts: the picture of a line it looks at (which way the pen went, where
// strokes end, the line's slant taken out, a flat line not stretched across the strip), the
// network file it loads (refused when it is not whole or its layers do not fit) and the network
// run on a picture (a distribution over the allowed classes in every frame).
#include "inkmodels/ink_router.h"
#include "inkmodels/line_image.h"
#include "inkmodels/line_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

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

// A network file of one convolution, the columns and a last linear layer, its weights all `w`.
std::string smallNet(const nlohmann::json& layers, std::size_t weights, float w = 0.01f,
                     std::vector<std::string> classes = {"", "a", "b"}) {
    const nlohmann::json head = {
        {"classes", classes}, {"height", LineImage::kHeight}, {"channels", LineImage::kChannels}, {"layers", layers}};
    std::string out = "quirn-linenet 1\n" + head.dump() + "\n";
    std::vector<float> values(weights, w);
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

} // namespace
} // namespace quirn::core::inkmodels
