// The wake-word trainer's gradients against finite differences of the loss, for every weight and
// bias of small networks: fully connected, and convolutional with each pooling, strides and stacked
// convolutions; and networks put side by side into one that gives the mean of their logits.
#include "waketrain/corpus.h"
#include "waketrain/trainer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quirn::waketrain {
namespace {

using core::wake::WakeNet;

// The weighted logistic loss of `net` on `x`, from its logit (in double, past the network).
double lossOf(const WakeNet& net, const std::vector<float>& x, float label, float weight) {
    WakeNet::Pass pass;
    const double z = net.logit(x, pass);
    // -log p = log(1 + e^-z), -log(1 - p) = log(1 + e^z)
    const auto softplus = [](double v) { return v > 0 ? v + std::log1p(std::exp(-v)) : std::log1p(std::exp(v)); };
    // Label 1 leaves softplus(-z) and label 0 leaves softplus(z): z = 0 with weight 1.5 costs 1.5
    // * ln 2, about 1.04, either way. The two branches of softplus keep the argument of exp at or
    // below zero, so a large logit cannot overflow.
    return weight * (label * softplus(-z) + (1 - label) * softplus(z));
}

TEST(WakeTrainGradient, EveryWeightsGradientMatchesFiniteDifferences) {
    struct Row {
        const char* name;
        int frames, pool;
        std::vector<WakeNet::Conv> conv;
        std::string pooling;
        std::vector<int> layers;
    };
    // The first dense size must match what pooling gives. In the second row 12 frames pooled by 2
    // are 6 steps; width 3 at stride 1 leaves 4, width 2 at stride 2 leaves 2, and the max over
    // those gives one value for each of the 3 channels. "max+mean" gives two per channel, hence 6
    // in the last row.
    const Row rows[] = {
        {"fully connected", 4, 2, {}, "", {2 * core::wake::kMels, 5, 3, 1}},
        {"convolution, max", 12, 2, {{3, 1, 4}, {2, 2, 3}}, "max", {3, 4, 1}},
        {"convolution, mean", 12, 2, {{3, 1, 4}, {2, 2, 3}}, "mean", {3, 4, 1}},
        {"convolution, max and mean", 14, 1, {{4, 2, 5}, {3, 1, 3}}, "max+mean", {6, 1}},
    };
    Rng rng(11);
    // Counts the comparisons, so that the test cannot pass by comparing nothing.
    int checked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WakeNet net = WakeNet::shaped("quirn-wake-stage2", row.frames, row.pool, row.layers, row.conv, row.pooling);
        // Mean and scale are not compared themselves, but random values make the gradients depend
        // on the input normalisation being applied. The scale stays well away from zero.
        for (float& m : net.mean) m = float(rng.gauss() * 0.2);
        for (float& s : net.scale) s = float(rng.range(0.5, 1.5));
        const auto fill = [&](WakeNet::Layer& d) {
            // Dividing by the root of the inputs per output keeps the logits moderate. On a
            // saturated logit the gradients would be near zero and the comparison would say
            // little.
            const double spread = 1.2 / std::sqrt(double(d.in * d.width));
            for (float& w : d.w) w = float(rng.gauss() * spread);
            for (float& b : d.b) b = float(rng.gauss() * 0.1);
        };
        for (WakeNet::Layer& d : net.conv) fill(d);
        for (WakeNet::Layer& d : net.dense) fill(d);
        std::vector<float> x(std::size_t(net.inputs()));
        for (float& v : x) v = float(rng.gauss());

        for (const float label : {1.f, 0.f}) {
            SCOPED_TRACE(label);
            const float weight = 1.5f;
            // addGradient adds to what is there, so the sums must start from zero in the shape of
            // the network.
            WakeNet grad = zeroLike(net);
            // addGradient also returns the example's loss, which must agree with the one the
            // differences are taken from.
            EXPECT_NEAR(addGradient(net, x, label, weight, grad), lossOf(net, x, label, weight), 1e-4);
            // Central differences, one weight at a time.
            const auto compare = [&](std::vector<float>& param, const std::vector<float>& got, const char* what) {
                for (std::size_t i = 0; i < param.size(); ++i) {
                    // The step is a compromise: smaller ones drown in float rounding, larger ones
                    // bend away from the slope. A rounding error of 1e-7 in the loss becomes about
                    // 5e-5 after dividing by 2h, well inside the tolerance.
                    const float keep = param[i], h = 1e-3f;
                    param[i] = keep + h;
                    const double up = lossOf(net, x, label, weight);
                    param[i] = keep - h;
                    const double down = lossOf(net, x, label, weight);
                    // `param` refers into `net`, so the weight is put back from the saved copy;
                    // adding h again could leave a rounding error in the later comparisons.
                    param[i] = keep;
                    const double want = (up - down) / (2 * double(h));
                    // The fixed part covers gradients near zero, the relative part large ones: for
                    // 0.5 the allowance is 0.002 + 0.01 = 0.012.
                    EXPECT_NEAR(got[i], want, 2e-3 + 0.02 * std::abs(want)) << what << " " << i;
                    ++checked;
                }
            };
            for (std::size_t l = 0; l < net.conv.size(); ++l) {
                compare(net.conv[l].w, grad.conv[l].w, "convolution weight");
                compare(net.conv[l].b, grad.conv[l].b, "convolution bias");
            }
            for (std::size_t l = 0; l < net.dense.size(); ++l) {
                compare(net.dense[l].w, grad.dense[l].w, "dense weight");
                compare(net.dense[l].b, grad.dense[l].b, "dense bias");
            }
            // A second example adds to the sums.
            WakeNet twice = grad;
            addGradient(net, x, label, weight, twice);
            // The output bias is a good probe: its gradient is weight * (p - label), which does
            // not vanish at moderate logits.
            EXPECT_FLOAT_EQ(twice.dense.back().b[0], 2 * grad.dense.back().b[0]);
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(WakeTrainTowers, SideBySideGivesTheMeanOfTheTowersLogits) {
    struct Tower {
        std::vector<WakeNet::Conv> conv;
        std::vector<int> layers;
    };
    struct Row {
        const char* name;
        int frames, pool;
        std::string pooling;
        std::vector<Tower> towers;
    };
    const int bands = core::wake::kMels;
    // Towers of one row share frames, pooling, and convolution widths and strides, but may differ
    // in channels and hidden sizes. In the first row the last convolutions have 3 and 5 channels,
    // which "max+mean" doubles to 6 and 10 dense inputs. The last row has no hidden layer to put
    // side by side, so only the outputs can be combined.
    const Row rows[] = {
        {"convolutions, max and mean", 12, 2, "max+mean",
         {{{{3, 1, 4}, {2, 2, 3}}, {6, 4, 1}}, {{{3, 1, 2}, {2, 2, 5}}, {10, 3, 1}}}},
        {"convolutions, max, three towers", 10, 1, "max",
         {{{{4, 2, 3}}, {3, 1}}, {{{4, 2, 2}}, {2, 1}}, {{{4, 2, 3}}, {3, 1}}}},
        {"fully connected", 4, 2, "", {{{}, {2 * bands, 5, 1}}, {{}, {2 * bands, 3, 1}}}},
        {"fully connected, no hidden layer", 4, 2, "", {{{}, {2 * bands, 1}}, {{}, {2 * bands, 1}}}},
    };
    Rng rng(21);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<WakeNet> towers;
        for (const Tower& t : row.towers) {
            WakeNet net = WakeNet::shaped("quirn-wake-stage2", row.frames, row.pool, t.layers, t.conv, row.pooling);
            // Each tower gets its own mean and scale, so the merged network has to reproduce
            // towers that normalise the same input differently.
            for (float& m : net.mean) m = float(rng.gauss() * 0.3);
            for (float& sc : net.scale) sc = float(rng.range(0.5, 1.5));
            const auto fill = [&](WakeNet::Layer& d) {
                for (float& w : d.w) w = float(rng.gauss() / std::sqrt(double(d.in * d.width)));
                for (float& b : d.b) b = float(rng.gauss() * 0.3);
            };
            for (WakeNet::Layer& d : net.conv) fill(d);
            for (WakeNet::Layer& d : net.dense) fill(d);
            net.lookahead = 7;
            towers.push_back(net);
        }
        const WakeNet merged = sideBySide(towers);
        EXPECT_EQ(merged.lookahead, 7);
        // It is a file the detector reads as it is.
        EXPECT_EQ(WakeNet::parse(merged.serialize(), "quirn-wake-stage2", "second-stage").serialize(),
                  merged.serialize());
        // One Pass serves networks of different sizes in turn, so logit() must not depend on what
        // an earlier call left in it.
        WakeNet::Pass pass;
        for (int k = 0; k < 5; ++k) {
            std::vector<float> x(std::size_t(merged.inputs()));
            for (float& v : x) v = float(rng.gauss());
            double mean = 0;
            // The mean is of logits, not of probabilities: logits 2 and -1 give 0.5, a probability
            // of about 0.62, where averaging the probabilities would give about 0.58.
            for (const WakeNet& t : towers) mean += t.logit(x, pass) / double(towers.size());
            // The allowance grows with the logit, as float rounding does: 4e-4 for a mean of 3.
            EXPECT_NEAR(merged.logit(x, pass), mean, 1e-4 * (1 + std::abs(mean)));
        }
    }
    // Towers of other shapes do not go side by side.
    const WakeNet a = WakeNet::shaped("quirn-wake-stage2", 12, 2, {6, 1}, {{3, 1, 3}}, "max+mean");
    // Each of these is a valid network that departs from `a` in one respect: convolution width 4
    // instead of 3, pooling by max alone (so 3 dense inputs, not 6), or 14 frames instead of 12.
    for (const WakeNet& b : {WakeNet::shaped("quirn-wake-stage2", 12, 2, {6, 1}, {{4, 1, 3}}, "max+mean"),
                             WakeNet::shaped("quirn-wake-stage2", 12, 2, {3, 1}, {{3, 1, 3}}, "max"),
                             WakeNet::shaped("quirn-wake-stage2", 14, 2, {6, 1}, {{3, 1, 3}}, "max+mean")})
        EXPECT_THROW(sideBySide({a, b}), std::invalid_argument);
}

} // namespace
} // namespace quirn::waketrain
