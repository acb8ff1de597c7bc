#include "trainer.h"

#include "corpus.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

namespace quirn::waketrain {

using core::wake::WakeNet;

namespace {

constexpr int kShards = 8;

struct Grad {
    std::vector<std::vector<float>> w, b;
    double loss = 0;
    explicit Grad(const WakeNet& n) {
        for (const auto& d : n.dense) {
            w.emplace_back(d.w.size(), 0.f);
            b.emplace_back(d.b.size(), 0.f);
        }
    }
    void clear() {
        for (auto& v : w) std::fill(v.begin(), v.end(), 0.f);
        for (auto& v : b) std::fill(v.begin(), v.end(), 0.f);
        loss = 0;
    }
};

// Forward and backward for one example; adds its weighted gradient to `g`.
void backprop(const WakeNet& n, const std::vector<float>& raw, float label, float weight, Grad& g,
              std::vector<std::vector<float>>& act, std::vector<float>& delta, std::vector<float>& prev) {
    const std::size_t L = n.dense.size();
    act.resize(L + 1);
    act[0].resize(std::size_t(n.inputs()));
    for (int i = 0; i < n.inputs(); ++i)
        act[0][std::size_t(i)] = (raw[std::size_t(i)] - n.mean[std::size_t(i)]) * n.scale[std::size_t(i)];
    for (std::size_t l = 0; l < L; ++l) {
        const auto& d = n.dense[l];
        std::vector<float>& out = act[l + 1];
        out.assign(d.b.begin(), d.b.end());
        const std::vector<float>& in = act[l];
        for (int i = 0; i < d.in; ++i) {
            const float v = in[std::size_t(i)];
            if (v == 0.f) continue;
            const float* row = d.w.data() + std::size_t(i) * std::size_t(d.out);
            for (int o = 0; o < d.out; ++o) out[std::size_t(o)] += v * row[o];
        }
        if (l + 1 < L)
            for (float& v : out) v = std::max(0.f, v);
    }
    const float z = act[L][0];
    const float p = 1.f / (1.f + std::exp(-z));
    g.loss += weight * -(label * std::log(std::max(p, 1e-7f)) + (1 - label) * std::log(std::max(1 - p, 1e-7f)));
    delta.assign(1, weight * (p - label));
    for (std::size_t l = L; l-- > 0;) {
        const auto& d = n.dense[l];
        const std::vector<float>& in = act[l];
        float* gw = g.w[l].data();
        for (int o = 0; o < d.out; ++o) g.b[l][std::size_t(o)] += delta[std::size_t(o)];
        prev.assign(std::size_t(d.in), 0.f);
        for (int i = 0; i < d.in; ++i) {
            const float v = in[std::size_t(i)];
            const float* row = d.w.data() + std::size_t(i) * std::size_t(d.out);
            float* grow = gw + std::size_t(i) * std::size_t(d.out);
            float back = 0;
            for (int o = 0; o < d.out; ++o) {
                grow[o] += v * delta[std::size_t(o)];
                back += row[o] * delta[std::size_t(o)];
            }
            // Through the ReLU of the layer below (the inputs themselves have none).
            prev[std::size_t(i)] = (l == 0 || v > 0.f) ? back : 0.f;
        }
        if (l == 0) break;
        delta.swap(prev);
    }
}

} // namespace

void train(WakeNet& net, const std::vector<Example>& examples, const InputMaker& input, const TrainOptions& o) {
    Rng rng(o.seed);
    std::vector<float> x;
    // Input scaling from up to 4000 examples.
    {
        const int n = net.inputs();
        std::vector<double> sum(std::size_t(n), 0), sq(std::size_t(n), 0);
        const int count = int(std::min<std::size_t>(4000, examples.size()));
        for (int k = 0; k < count; ++k) {
            input(examples[std::size_t(rng.below(int(examples.size())))], x);
            for (int i = 0; i < n; ++i) {
                sum[std::size_t(i)] += x[std::size_t(i)];
                sq[std::size_t(i)] += double(x[std::size_t(i)]) * x[std::size_t(i)];
            }
        }
        for (int i = 0; i < n; ++i) {
            const double m = sum[std::size_t(i)] / std::max(1, count);
            const double v = sq[std::size_t(i)] / std::max(1, count) - m * m;
            net.mean[std::size_t(i)] = float(m);
            net.scale[std::size_t(i)] = float(1 / std::sqrt(std::max(v, 1e-4)));
        }
    }
    for (auto& d : net.dense) { // He initialisation
        const double s = std::sqrt(2.0 / d.in);
        for (float& w : d.w) w = float(rng.gauss() * s);
        std::fill(d.b.begin(), d.b.end(), 0.f);
    }

    Grad total(net);
    std::vector<Grad> shards(kShards, Grad(net));
    Grad m1(net), m2(net); // Adam's moments
    m1.clear();
    m2.clear();
    std::vector<uint32_t> order(examples.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    float rate = o.rate;
    long step = 0;
    double bestHeld = 1e300;
    std::vector<WakeNet::Layer> best;
    int bestEpoch = 0;
    const int threads = std::max(1, o.threads);
    for (int epoch = 0; epoch < o.epochs; ++epoch) {
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[std::size_t(rng.below(int(i)))]);
        double epochLoss = 0, epochWeight = 0;
        for (std::size_t start = 0; start < order.size(); start += std::size_t(o.batch)) {
            const std::size_t end = std::min(order.size(), start + std::size_t(o.batch));
            auto work = [&](int t) {
                std::vector<float> raw, delta, prev;
                std::vector<std::vector<float>> act;
                for (int s = t; s < kShards; s += threads) {
                    Grad& g = shards[std::size_t(s)];
                    g.clear();
                    for (std::size_t k = start + std::size_t(s); k < end; k += kShards) {
                        const Example& e = examples[order[k]];
                        input(e, raw);
                        if (o.augment) o.augment(raw, o.seed * 1000003ull + uint64_t(epoch) * 0x9E3779B97F4A7C15ull + k);
                        backprop(net, raw, e.label, e.weight, g, act, delta, prev);
                    }
                }
            };
            std::vector<std::thread> pool;
            for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
            work(0);
            for (auto& th : pool) th.join();
            total.clear();
            double weight = 0;
            for (std::size_t k = start; k < end; ++k) weight += examples[order[k]].weight;
            for (const Grad& g : shards) {
                for (std::size_t l = 0; l < total.w.size(); ++l) {
                    for (std::size_t i = 0; i < total.w[l].size(); ++i) total.w[l][i] += g.w[l][i];
                    for (std::size_t i = 0; i < total.b[l].size(); ++i) total.b[l][i] += g.b[l][i];
                }
                total.loss += g.loss;
            }
            epochLoss += total.loss;
            epochWeight += weight;
            ++step;
            const float b1 = 0.9f, b2 = 0.999f;
            const float c1 = 1 - std::pow(b1, float(step)), c2 = 1 - std::pow(b2, float(step));
            const float inv = float(1 / std::max(weight, 1e-9));
            auto update = [&](std::vector<float>& p, std::vector<float>& g, std::vector<float>& a,
                              std::vector<float>& v) {
                for (std::size_t i = 0; i < p.size(); ++i) {
                    const float gi = g[i] * inv;
                    a[i] = b1 * a[i] + (1 - b1) * gi;
                    v[i] = b2 * v[i] + (1 - b2) * gi * gi;
                    p[i] -= rate * (a[i] / c1) / (std::sqrt(v[i] / c2) + 1e-8f);
                }
            };
            for (std::size_t l = 0; l < net.dense.size(); ++l) {
                if (o.weightDecay > 0)
                    for (float& w : net.dense[l].w) w -= rate * o.weightDecay * w;
                update(net.dense[l].w, total.w[l], m1.w[l], m2.w[l]);
                update(net.dense[l].b, total.b[l], m1.b[l], m2.b[l]);
            }
        }
        double held = 0;
        if (o.validate) {
            held = o.validate(net);
            if (held < bestHeld) {
                bestHeld = held;
                best = net.dense;
                bestEpoch = epoch + 1;
            }
        }
        if (o.log) {
            std::ostringstream s;
            s << "epoch " << epoch + 1 << "/" << o.epochs << " loss " << epochLoss / std::max(1e-9, epochWeight)
              << " rate " << rate;
            if (o.validate) s << " validation loss " << held;
            o.log(s.str());
        }
        if (epoch >= 1) rate *= o.decay;
    }
    if (o.validate && !best.empty()) {
        net.dense = best;
        if (o.log) o.log("kept the weights of epoch " + std::to_string(bestEpoch));
    }
}

double meanLoss(const WakeNet& net, const std::vector<Example>& examples,
                const std::function<void(const Example&, std::vector<float>& x)>& input) {
    constexpr std::size_t kParts = 16;
    std::vector<double> loss(kParts, 0), weight(kParts, 0);
    inParallel(kParts, [&](std::size_t part) {
        std::vector<float> x, scratch;
        for (std::size_t k = part; k < examples.size(); k += kParts) {
            const Example& e = examples[k];
            input(e, x);
            const float p = std::clamp(net.score(x, scratch), 1e-7f, 1 - 1e-7f);
            loss[part] += e.weight * -(e.label * std::log(p) + (1 - e.label) * std::log(1 - p));
            weight[part] += e.weight;
        }
    });
    double l = 0, w = 0;
    for (std::size_t part = 0; part < kParts; ++part) l += loss[part], w += weight[part];
    return w > 0 ? l / w : 0;
}

} // namespace quirn::waketrain
