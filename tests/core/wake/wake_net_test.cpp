// The wake-word networks on cases worked by hand: convolutions over time (strides, channels,
// stacked), the three poolings and the fully connected head; their files round trip, and a file of
// another version or with sizes that do not fit is refused with an error that says so.
#include "wake/wake_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace quirn::core::wake {
namespace {

// Sets band `band` of step `step` of an input.
void setBand(std::vector<float>& x, int step, int band, float v) {
    x[std::size_t(step) * kMels + std::size_t(band)] = v;
}
// A convolution's weight from band or channel `i` of step `j` of what it reads to channel `o`.
float& convWeight(WakeNet::Layer& c, int j, int i, int o) {
    return c.w[(std::size_t(j) * std::size_t(c.in) + std::size_t(i)) * std::size_t(c.out) + std::size_t(o)];
}

TEST(WakeNetByHand, OneConvolutionPooledThreeWays) {
    // Three steps; band 0 scaled ((x - 1) * 2) to 1, 3, -1, band 1 (unscaled) 2, -4, 6, the other
    // bands 5 with no weight. One channel of width 2, bias -1:
    //   step 0: -1 + 1*1 + 2*3 + 0.5*2 = 7;  step 1: -1 + 1*3 + 2*(-1) + 0.5*(-4) = -2, ReLU 0.
    // Max 7, mean 3.5; then the head.
    struct Row {
        const char* pooling;
        std::vector<float> head;
        float logit;
    };
    const Row rows[] = {
        {"max", {0.5f}, 0.5f * 7 + 0.25f},
        {"mean", {0.5f}, 0.5f * 3.5f + 0.25f},
        {"max+mean", {0.5f, -1.f}, 0.5f * 7 - 3.5f + 0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pooling);
        WakeNet n = WakeNet::shaped("quirn-wake-stage2", 3, 1, {int(row.head.size()), 1}, {{2, 1, 1}}, row.pooling);
        ASSERT_EQ(n.mean.size(), std::size_t(kMels)) << "convolutions scale each band alike at every step";
        n.mean[0] = 1;
        n.scale[0] = 2;
        WakeNet::Layer& c = n.conv[0];
        convWeight(c, 0, 0, 0) = 1;
        convWeight(c, 1, 0, 0) = 2;
        convWeight(c, 0, 1, 0) = 0.5f;
        c.b[0] = -1;
        n.dense[0].w = row.head;
        n.dense[0].b[0] = 0.25f;
        std::vector<float> x(std::size_t(n.inputs()), 5.f);
        const float band0[] = {1.5f, 2.5f, 0.5f}, band1[] = {2, -4, 6};
        for (int t = 0; t < 3; ++t) {
            setBand(x, t, 0, band0[t]);
            setBand(x, t, 1, band1[t]);
        }
        WakeNet::Pass pass;
        EXPECT_FLOAT_EQ(n.logit(x, pass), row.logit);
        EXPECT_FLOAT_EQ(n.score(x, pass), 1 / (1 + std::exp(-row.logit)));
        ASSERT_EQ(pass.values.size(), 4u) << "input, convolution, pooled, head";
        EXPECT_EQ(pass.values[1], (std::vector<float>{7, 0}));
        if (std::string(row.pooling) != "mean") {
            EXPECT_EQ(pass.peak, std::vector<int>{0});
        }
        // A file gives back what it holds.
        const std::vector<uint8_t> bytes = n.serialize();
        const WakeNet back = WakeNet::parse(bytes, "quirn-wake-stage2", "second-stage");
        EXPECT_EQ(back.serialize(), bytes);
        EXPECT_FLOAT_EQ(back.logit(x, pass), row.logit);
    }
}

TEST(WakeNetByHand, StridesChannelsAndStackedConvolutions) {
    // Four steps of band 0: 1, 2, 3, 4. The first convolution (width 2, every second step) makes
    // two channels: the sum of its two steps (3, 7) and the first step negated (-1, -3: ReLU 0).
    // The second (width 2) reads both of those steps: 1 * 3 + 0.5 * 7 = 6.5 (its other channel's
    // weights play no part, those values being 0). Max over its one step, then 2 * 6.5 - 1.
    WakeNet n = WakeNet::shaped("quirn-wake-stage1", 4, 1, {1, 1}, {{2, 2, 2}, {2, 1, 1}}, "max");
    EXPECT_EQ(n.convSteps(), (std::vector<int>{2, 1}));
    WakeNet::Layer& first = n.conv[0];
    convWeight(first, 0, 0, 0) = 1;
    convWeight(first, 1, 0, 0) = 1;
    convWeight(first, 0, 0, 1) = -1;
    WakeNet::Layer& second = n.conv[1];
    convWeight(second, 0, 0, 0) = 1;
    convWeight(second, 1, 0, 0) = 0.5f;
    convWeight(second, 0, 1, 0) = 100;
    n.dense[0].w[0] = 2;
    n.dense[0].b[0] = -1;
    std::vector<float> x(std::size_t(n.inputs()), 0.f);
    for (int t = 0; t < 4; ++t) setBand(x, t, 0, float(t + 1));
    WakeNet::Pass pass;
    EXPECT_FLOAT_EQ(n.logit(x, pass), 12.f);
    EXPECT_EQ(pass.values[1], (std::vector<float>{3, 0, 7, 0}));
    EXPECT_EQ(pass.values[2], std::vector<float>{6.5f});
}

TEST(WakeNetByHand, FilesOfOtherVersionsAndUnfittingSizesAreRefused) {
    const WakeNet n = WakeNet::shaped("quirn-wake-stage2", 8, 2, {4, 3, 1}, {{2, 1, 4}}, "max");
    const std::vector<uint8_t> bytes = n.serialize();
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_EQ(text.rfind("quirn-wake 2\n", 0), 0u);
    const auto withFirstLine = [&](const std::string& line) {
        const std::string rest = text.substr(text.find('\n'));
        const std::string s = line + rest;
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    const auto errorOf = [](const std::vector<uint8_t>& b) {
        try {
            WakeNet::parse(b, "quirn-wake-stage2", "second-stage");
        } catch (const WakeError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    std::string badPooling = text, wrongHead = text;
    badPooling.replace(badPooling.find("\"max\""), 5, "\"sum\"");
    wrongHead.replace(wrongHead.find("[4,3,1]"), 7, "[5,3,1]");
    const Row rows[] = {
        {"the first version", withFirstLine("quirn-wake 1"), "version 1, which this version no longer reads"},
        {"a version to come", withFirstLine("quirn-wake 3"), "version \"3\", which this version does not read"},
        {"no version", withFirstLine("quirn-wake"), "not a quirn-wake file"},
        {"pooling it does not know", std::vector<uint8_t>(badPooling.begin(), badPooling.end()), "pools"},
        {"a head that does not fit the channels", std::vector<uint8_t>(wrongHead.begin(), wrongHead.end()),
         "sizes that do not fit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string error = errorOf(row.bytes);
        EXPECT_NE(error.find("second-stage"), std::string::npos) << error;
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
    EXPECT_EQ(errorOf(bytes), "");
    // More steps than the convolutions can read.
    const WakeNet tooWide = WakeNet::shaped("quirn-wake-stage2", 4, 2, {4, 1}, {{3, 1, 4}}, "max");
    EXPECT_NE(errorOf(tooWide.serialize()).find("sizes that do not fit"), std::string::npos);
}

} // namespace
} // namespace quirn::core::wake
