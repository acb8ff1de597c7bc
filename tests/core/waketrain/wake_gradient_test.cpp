// The wake-word trainer's gradients against finite differences of the loss, for every weight and
// bias of small networks: fully connected, and convolutional with each pooling, strides and stacked
// convolutions.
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
    const Row rows[] = {
        {"fully connected", 4, 2, {}, "", {2 * core::wake::kMels, 5, 3, 1}},
        {"convolution, max", 12, 2, {{3, 1, 4}, {2, 2, 3}}, "max", {3, 4, 1}},
        {"convolution, mean", 12, 2, {{3, 1, 4}, {2, 2, 3}}, "mean", {3, 4, 1}},
        {"convolution, max and mean", 14, 1, {{4, 2, 5}, {3, 1, 3}}, "max+mean", {6, 1}},
    };
    Rng rng(11);
    int checked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WakeNet net = WakeNet::shaped("quirn-wake-stage2", row.frames, row.pool, row.layers, row.conv, row.pooling);
        for (float& m : net.mean) m = float(rng.gauss() * 0.2);
        for (float& s : net.scale) s = float(rng.range(0.5, 1.5));
        const auto fill = [&](WakeNet::Layer& d) {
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
            WakeNet grad = zeroLike(net);
            EXPECT_NEAR(addGradient(net, x, label, weight, grad), lossOf(net, x, label, weight), 1e-4);
            // Central differences, one weight at a time.
            const auto compare = [&](std::vector<float>& param, const std::vector<float>& got, const char* what) {
                for (std::size_t i = 0; i < param.size(); ++i) {
                    const float keep = param[i], h = 1e-3f;
                    param[i] = keep + h;
                    const double up = lossOf(net, x, label, weight);
                    param[i] = keep - h;
                    const double down = lossOf(net, x, label, weight);
                    param[i] = keep;
                    const double want = (up - down) / (2 * double(h));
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
            EXPECT_FLOAT_EQ(twice.dense.back().b[0], 2 * grad.dense.back().b[0]);
        }
    }
    EXPECT_GT(checked, 1000);
}

} // namespace
} // namespace quirn::waketrain
