/*
 * Fits a network's weights by backpropagation and Adam, and merges several trained networks into
 * one. Training first measures the input scaling, then draws the weights, then runs epochs over a
 * shuffled order of the examples. In each batch the worker threads only read the network and write
 * gradients into shards of their own; after they are joined, the calling thread sums the shards
 * and changes the weights. Every random draw outside the augmentation comes from one generator on
 * the calling thread, so adding or moving a draw changes all the later ones.
 */
#include "trainer.h"

#include "corpus.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quirn::waketrain {

using core::wake::WakeNet;

namespace {

// This sets how the examples of a batch are grouped before their gradients are summed. Another
// value changes the rounding, and so the weights a seed gives. Threads beyond this number find no
// shard to work on.
constexpr int kShards = 8;

// Every weight and bias of a network, in one order: the convolutions' then the fully connected
// layers'.
template <class Net, class Each> void eachLayer(Net& n, Each&& each) {
    for (auto& d : n.conv) each(d);
    for (auto& d : n.dense) each(d);
}

void clearAll(WakeNet& g) {
    eachLayer(g, [](WakeNet::Layer& d) {
        std::fill(d.w.begin(), d.w.end(), 0.f);
        std::fill(d.b.begin(), d.b.end(), 0.f);
    });
}

// sum over o of row[o] * delta[o], in eight running sums (a fixed order, so the same on any run).
float dot(const float* row, const float* delta, int n) {
    // Separate sums let the compiler use vector instructions without reordering float additions.
    // For n = 19, two blocks of eight fill the parts, the last three products go straight into the
    // sum, and the parts are added after them.
    float part[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int o = 0;
    for (; o + 8 <= n; o += 8)
        for (int k = 0; k < 8; ++k) part[k] += row[o + k] * delta[o + k];
    float sum = 0;
    for (; o < n; ++o) sum += row[o] * delta[o];
    for (float p : part) sum += p;
    return sum;
}

// Adds v * delta to grow (n values).
void addScaled(float* grow, float v, const float* delta, int n) {
    int o = 0;
    for (; o + 8 <= n; o += 8)
        for (int k = 0; k < 8; ++k) grow[o + k] += v * delta[o + k];
    for (; o < n; ++o) grow[o] += v * delta[o];
}

// Scratch space that one thread reuses from example to example, so the vectors keep their memory.
// It must not be shared between threads. The input is in raw; delta is the loss's derivative by
// the current layer's outputs, and prev the same for the layer below.
struct Work {
    WakeNet::Pass pass;
    std::vector<float> delta, prev, raw;
};

// Forward and backward for one example; adds its weighted gradient to `g`, gives its loss.
double backprop(const WakeNet& n, const std::vector<float>& x, float label, float weight, WakeNet& g, Work& w) {
    const float z = n.logit(x, w.pass);
    const std::vector<std::vector<float>>& values = w.pass.values;
    const float p = 1.f / (1.f + std::exp(-z));
    // The floor keeps the logarithm finite, so an example costs at most about 16 times its weight.
    // It touches only the reported loss: the gradient below uses the unclamped p.
    const double loss =
        weight * -(label * std::log(std::max(p, 1e-7f)) + (1 - label) * std::log(std::max(1 - p, 1e-7f)));
    // With three convolutions, values[0] is the input, values[1] to values[3] are the
    // convolutions' outputs and values[4] is the pooled vector, so the first fully connected layer
    // reads values[4]. Without convolutions it reads values[0].
    const std::size_t base = n.conv.empty() ? 0 : n.conv.size() + 1; // the fully connected part's input
    std::vector<float>& delta = w.delta;
    std::vector<float>& prev = w.prev;
    // The derivative of the logistic loss by the logit is p - label: p = 0.9 against label 0 at
    // weight 2 gives 1.8. The single value means the last layer must have one output.
    delta.assign(1, weight * (p - label));
    for (std::size_t l = n.dense.size(); l-- > 0;) {
        const WakeNet::Layer& d = n.dense[l];
        const std::vector<float>& in = values[base + l];
        WakeNet::Layer& gd = g.dense[l];
        for (int o = 0; o < d.out; ++o) gd.b[std::size_t(o)] += delta[std::size_t(o)];
        // False only for the layer that reads the network's own input, where no derivative is
        // needed further down.
        const bool further = l > 0 || !n.conv.empty();
        prev.assign(std::size_t(d.in), 0.f);
        for (int i = 0; i < d.in; ++i) {
            const float v = in[std::size_t(i)];
            // Weights are stored by input: each row holds one input's weights to all the outputs.
            // That makes both the gradient and the backward step runs over adjacent memory, and
            // lets a zero input skip its row.
            const std::size_t row = std::size_t(i) * std::size_t(d.out);
            if (v != 0.f) addScaled(gd.w.data() + row, v, delta.data(), d.out);
            // Through the ReLU of the layer below (the pooled channels and the inputs have none of
            // their own: the convolutions' is taken below).
            if (further && (l == 0 || v > 0.f)) prev[std::size_t(i)] = dot(d.w.data() + row, delta.data(), d.out);
        }
        if (!further) return loss;
        delta.swap(prev);
    }
    if (n.conv.empty()) return loss;

    // Through the pooling: to the step of each channel's maximum, and evenly to every step.
    const std::size_t top = n.conv.size();
    const int channels = n.conv.back().out;
    const std::vector<float>& last = values[top];
    const int steps = int(last.size()) / channels;
    // Any pooling other than "mean" or "max" uses both. The pooled vector then holds all the
    // maxima followed by all the means, so with 48 channels the mean of channel 5 is at 53; with
    // the mean alone it is at 5.
    const bool useMax = n.pooling != "mean", useMean = n.pooling != "max";
    prev.assign(last.size(), 0.f);
    for (int k = 0; k < channels; ++k) {
        if (useMax) prev[std::size_t(w.pass.peak[std::size_t(k)]) * std::size_t(channels) + std::size_t(k)] +=
            delta[std::size_t(k)];
        if (useMean) {
            const float share = delta[std::size_t(k + (useMax ? channels : 0))] / float(steps);
            for (int t = 0; t < steps; ++t) prev[std::size_t(t) * std::size_t(channels) + std::size_t(k)] += share;
        }
    }
    delta.swap(prev);
    for (std::size_t l = top; l-- > 0;) {
        const WakeNet::Layer& c = n.conv[l];
        const std::vector<float>& out = values[l + 1];
        const std::vector<float>& in = values[l];
        WakeNet::Layer& gc = g.conv[l];
        // Through this convolution's ReLU.
        for (std::size_t k = 0; k < out.size(); ++k)
            if (!(out[k] > 0.f)) delta[k] = 0.f;
        // Zeroed first because the windows of neighbouring steps can overlap, and each adds its
        // part to the inputs they have in common.
        if (l > 0) prev.assign(in.size(), 0.f);
        const int made = int(out.size()) / c.out, reads = c.width * c.in;
        for (int t = 0; t < made; ++t) {
            const float* dOut = delta.data() + std::size_t(t) * std::size_t(c.out);
            bool any = false;
            for (int o = 0; o < c.out; ++o) {
                gc.b[std::size_t(o)] += dOut[o];
                any = any || dOut[o] != 0.f;
            }
            // A step whose outputs all have a zero derivative adds nothing to the weights or to
            // the layer below. This is common after the ReLU, and with maximum pooling, where few
            // steps are a channel's peak.
            if (!any) continue;
            // With stride 2 and 24 input channels, output step 3 starts at input step 6, which is
            // value 144; a width of 9 then reads 216 values from there.
            const std::size_t from = std::size_t(t) * std::size_t(c.stride) * std::size_t(c.in);
            for (int i = 0; i < reads; ++i) {
                const float v = in[from + std::size_t(i)];
                const std::size_t row = std::size_t(i) * std::size_t(c.out);
                if (v != 0.f) addScaled(gc.w.data() + row, v, dOut, c.out);
                if (l > 0) prev[from + std::size_t(i)] += dot(c.w.data() + row, dOut, c.out);
            }
        }
        if (l == 0) break;
        delta.swap(prev);
    }
    return loss;
}

} // namespace

WakeNet zeroLike(const WakeNet& net) {
    // Copying the network gives the gradient the same layer sizes, which the layer by layer sums
    // depend on. The scaling comes along too but plays no part in a gradient.
    WakeNet g = net;
    clearAll(g);
    return g;
}

double addGradient(const WakeNet& net, const std::vector<float>& x, float label, float weight, WakeNet& gradient) {
    Work w;
    return backprop(net, x, label, weight, gradient, w);
}

WakeNet sideBySide(const std::vector<WakeNet>& towers) {
    if (towers.empty()) throw std::invalid_argument("no networks to put side by side");
    const WakeNet& first = towers.front();
    // Channel and unit counts may differ between towers. Widths and strides must match as well,
    // and are checked while the merged sizes are added up.
    for (const WakeNet& t : towers)
        if (t.frames != first.frames || t.pool != first.pool || t.conv.size() != first.conv.size() ||
            t.dense.size() != first.dense.size() || t.pooling != first.pooling || t.mean.size() != first.mean.size())
            throw std::invalid_argument("networks of other shapes cannot be put side by side");
    const std::size_t nConv = first.conv.size(), nDense = first.dense.size();
    const int per = first.pooling == "max+mean" ? 2 : 1;
    // The merged sizes, and where each tower's channels or units start in every layer.
    std::vector<WakeNet::Conv> shape(nConv);
    std::vector<std::vector<int>> convAt(towers.size(), std::vector<int>(nConv)), denseAt(towers.size());
    for (std::size_t l = 0; l < nConv; ++l) {
        shape[l] = WakeNet::Conv{first.conv[l].width, first.conv[l].stride, 0};
        for (std::size_t j = 0; j < towers.size(); ++j) {
            if (towers[j].conv[l].width != shape[l].width || towers[j].conv[l].stride != shape[l].stride)
                throw std::invalid_argument("networks of other shapes cannot be put side by side");
            // A tower's channels start where the earlier towers' end: two towers of 48 channels
            // start at 0 and 48, and the merged layer has 96.
            convAt[j][l] = shape[l].channels;
            shape[l].channels += towers[j].conv[l].out;
        }
    }
    std::vector<int> layers(nDense + 1, 0);
    layers[0] = nConv ? per * shape.back().channels : first.inputs();
    for (std::size_t j = 0; j < towers.size(); ++j) {
        denseAt[j].assign(nDense, 0);
        for (std::size_t l = 0; l + 1 < nDense; ++l) {
            denseAt[j][l] = layers[l + 1];
            layers[l + 1] += towers[j].dense[l].out;
        }
    }
    // The output is one unit that all towers share, so its size is not summed like the hidden
    // layers'.
    layers[nDense] = 1;
    // What follows writes only weights within a tower, and adds to those of the fully connected
    // layers, so it relies on the new network's weights starting at zero.
    WakeNet m = WakeNet::shaped(first.format, first.frames, first.pool, layers, shape, first.pooling);
    m.accept = first.accept;
    m.lookahead = first.lookahead;
    m.mean = first.mean;
    m.scale = first.scale;
    const float share = 1.f / float(towers.size());
    for (std::size_t j = 0; j < towers.size(); ++j) {
        const WakeNet& t = towers[j];
        // Its input as the first tower's scaling gives it: (x - mj) sj = (x - m) s (sj / s) + (m - mj) sj.
        const auto fold = [&](const WakeNet::Layer& d, std::size_t i, std::size_t o, float& bias) {
            // With m = 1, s = 0.5, mj = 3, sj = 0.25 and w = 2, the bias gains 2 * (1 - 3) * 0.25
            // = -1 and the new weight is 2 * 0.25 / 0.5 = 1. An input of 5 gives (5 - 3) * 0.25 *
            // 2 = 1 in the tower, and (5 - 1) * 0.5 * 1 - 1 = 1 in the merged network. The
            // remainder picks the band when the scaling is per band.
            const std::size_t k = i % t.mean.size();
            const float w = d.w[i * std::size_t(d.out) + o];
            bias += w * (first.mean[k] - t.mean[k]) * t.scale[k];
            return w * t.scale[k] / first.scale[k];
        };
        for (std::size_t l = 0; l < nConv; ++l) {
            const WakeNet::Layer& d = t.conv[l];
            WakeNet::Layer& to = m.conv[l];
            const int inAt = l == 0 ? 0 : convAt[j][l - 1], outAt = convAt[j][l];
            for (int o = 0; o < d.out; ++o) {
                float bias = d.b[std::size_t(o)];
                for (int step = 0; step < d.width; ++step)
                    for (int c = 0; c < d.in; ++c) {
                        const std::size_t i = std::size_t(step * d.in + c);
                        // Only the first layer sees the scaled input. Later layers read their own
                        // tower's outputs, which folding leaves unchanged, so their weights are
                        // copied as they are.
                        const float w = l == 0 ? fold(d, i, std::size_t(o), bias) : d.w[i * std::size_t(d.out) + std::size_t(o)];
                        to.w[std::size_t(step * to.in + inAt + c) * std::size_t(to.out) + std::size_t(outAt + o)] = w;
                    }
                to.b[std::size_t(outAt + o)] = bias;
            }
        }
        for (std::size_t l = 0; l < nDense; ++l) {
            const WakeNet::Layer& d = t.dense[l];
            WakeNet::Layer& to = m.dense[l];
            const bool last = l + 1 == nDense;
            const int outAt = last ? 0 : denseAt[j][l];
            // Where each of its inputs lies in the merged layer below.
            const auto inputAt = [&](int i) {
                if (l > 0) return denseAt[j][l - 1] + i;
                if (nConv == 0) return i;
                const int channels = t.conv.back().out, total = m.conv.back().out;
                // For the second of two towers with 48 channels, input 50 is the mean of its
                // channel 2. It moves to 1 * 96 + 48 + 2 = 146: past all the maxima, past the
                // first tower's means, then to channel 2.
                return (i / channels) * total + convAt[j][nConv - 1] + i % channels; // max, then mean
            };
            for (int o = 0; o < d.out; ++o) {
                float bias = d.b[std::size_t(o)];
                for (int i = 0; i < d.in; ++i) {
                    float w = l == 0 && nConv == 0 ? fold(d, std::size_t(i), std::size_t(o), bias)
                                                   : d.w[std::size_t(i) * std::size_t(d.out) + std::size_t(o)];
                    // Scaling only the last layer's weights and bias is enough to average the
                    // logits, since the output is linear in them.
                    if (last) w *= share;
                    // (added: without hidden layers every tower's inputs and output are the same)
                    to.w[std::size_t(inputAt(i)) * std::size_t(to.out) + std::size_t(outAt + o)] += w;
                }
                if (last)
                    to.b[0] += bias * share;
                else
                    to.b[std::size_t(outAt + o)] = bias;
            }
        }
    }
    return m;
}

// Worker threads call the input maker and the augmentation at the same time, so both must allow
// that; validation and logging run on the calling thread between batches. The batch size must be
// above zero for the batch loop to advance.
void train(WakeNet& net, const std::vector<Example>& examples, const InputMaker& input, const TrainOptions& o) {
    Rng rng(o.seed);
    std::vector<float> x;
    // Input scaling from up to 4000 examples: per input, or per band for convolutions (the same
    // at every step).
    {
        const std::size_t n = net.mean.size();
        std::vector<double> sum(n, 0), sq(n, 0);
        const int count = int(std::min<std::size_t>(4000, examples.size()));
        double seen = 0;
        for (int k = 0; k < count; ++k) {
            // Drawn with replacement, so an example can count more than once. With no examples
            // nothing is drawn, and the means become 0 and the scales 100.
            input(examples[std::size_t(rng.below(int(examples.size())))], x);
            for (std::size_t i = 0; i < x.size(); ++i) {
                sum[i % n] += x[i];
                sq[i % n] += double(x[i]) * x[i];
            }
            // Counts the values added to each sum: with per-band scaling an input of 80 steps adds
            // 80, and with one mean per input it adds 1.
            seen += double(x.size() / n);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double m = sum[i] / std::max(1.0, seen);
            const double v = sq[i] / std::max(1.0, seen) - m * m;
            net.mean[i] = float(m);
            // The floor on the variance caps the scale at 100, so an input that hardly changes is
            // not blown up.
            net.scale[i] = float(1 / std::sqrt(std::max(v, 1e-4)));
        }
    }
    eachLayer(net, [&](WakeNet::Layer& d) { // He initialisation
        // A convolution 9 steps wide over 24 channels has 216 inputs to each output, which gives a
        // deviation of about 0.096.
        const double s = std::sqrt(2.0 / (d.in * d.width));
        for (float& w : d.w) w = float(rng.gauss() * s);
        std::fill(d.b.begin(), d.b.end(), 0.f);
    });

    WakeNet total = zeroLike(net);
    std::vector<WakeNet> shards(kShards, total);
    std::vector<double> shardLoss(kShards, 0);
    WakeNet m1 = total, m2 = total; // Adam's moments
    std::vector<uint32_t> order(examples.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    float rate = o.rate;
    long step = 0;
    double bestHeld = 1e300;
    WakeNet best;
    int bestEpoch = 0;
    const int threads = std::max(1, o.threads);
    for (int epoch = 0; epoch < o.epochs; ++epoch) {
        // Shuffles the order left by the epoch before, so an epoch's order depends on all the
        // earlier ones.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[std::size_t(rng.below(int(i)))]);
        double epochLoss = 0, epochWeight = 0;
        for (std::size_t start = 0; start < order.size(); start += std::size_t(o.batch)) {
            const std::size_t end = std::min(order.size(), start + std::size_t(o.batch));
            auto work = [&](int t) {
                Work w;
                // With three threads, the first takes shards 0, 3 and 6, the second 1, 4 and 7,
                // the third 2 and 5. No shard has two writers, so no lock is needed.
                for (int s = t; s < kShards; s += threads) {
                    WakeNet& g = shards[std::size_t(s)];
                    // Needed even for a shard that gets no example, as in a last batch of fewer
                    // than eight; otherwise its gradient from the batch before would be added
                    // again.
                    clearAll(g);
                    shardLoss[std::size_t(s)] = 0;
                    // In a first batch of 20, shard 3 takes places 3, 11 and 19 of the shuffled
                    // order.
                    for (std::size_t k = start + std::size_t(s); k < end; k += kShards) {
                        const Example& e = examples[order[k]];
                        input(e, w.raw);
                        if (o.augment)
                            o.augment(e, w.raw, o.seed * 1000003ull + uint64_t(epoch) * 0x9E3779B97F4A7C15ull + k);
                        shardLoss[std::size_t(s)] += backprop(net, w.raw, e.label, e.weight, g, w);
                    }
                }
            };
            std::vector<std::thread> pool;
            for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
            // The calling thread does the first share itself, so one thread fewer is started. All
            // must be joined before the shards are read.
            work(0);
            for (auto& th : pool) th.join();
            clearAll(total);
            double weight = 0, loss = 0;
            for (std::size_t k = start; k < end; ++k) weight += examples[order[k]].weight;
            for (int s = 0; s < kShards; ++s) {
                std::size_t l = 0;
                eachLayer(shards[std::size_t(s)], [&](const WakeNet::Layer& g) {
                    WakeNet::Layer& d = l < total.conv.size() ? total.conv[l] : total.dense[l - total.conv.size()];
                    for (std::size_t i = 0; i < d.w.size(); ++i) d.w[i] += g.w[i];
                    for (std::size_t i = 0; i < d.b.size(); ++i) d.b[i] += g.b[i];
                    ++l;
                });
                loss += shardLoss[std::size_t(s)];
            }
            epochLoss += loss;
            epochWeight += weight;
            // Counted before the corrections below, which would divide by zero at step 0.
            ++step;
            const float b1 = 0.9f, b2 = 0.999f;
            // The moments start at zero and are too small at first. At step 1 the first moment is
            // 0.1 times the gradient and c1 is 0.1, so the quotient is the gradient itself, and a
            // weight moves by about the rate.
            const float c1 = 1 - std::pow(b1, float(step)), c2 = 1 - std::pow(b2, float(step));
            // Dividing by the batch's total weight makes the step follow the weighted mean, so a
            // short last batch counts like a full one. The floor covers a batch whose weights are
            // all zero.
            const float inv = float(1 / std::max(weight, 1e-9));
            auto update = [&](std::vector<float>& p, const std::vector<float>& g, std::vector<float>& a,
                              std::vector<float>& v) {
                for (std::size_t i = 0; i < p.size(); ++i) {
                    const float gi = g[i] * inv;
                    a[i] = b1 * a[i] + (1 - b1) * gi;
                    v[i] = b2 * v[i] + (1 - b2) * gi * gi;
                    p[i] -= rate * (a[i] / c1) / (std::sqrt(v[i] / c2) + 1e-8f);
                }
            };
            const auto layerOf = [](WakeNet& n, std::size_t l) -> WakeNet::Layer& {
                return l < n.conv.size() ? n.conv[l] : n.dense[l - n.conv.size()];
            };
            for (std::size_t l = 0; l < net.conv.size() + net.dense.size(); ++l) {
                WakeNet::Layer& d = layerOf(net, l);
                // Applied to the weights directly, not through the gradient, so Adam's moments do
                // not rescale it. At rate 0.002 and decay 0.001 a step takes off 2 millionths of
                // each weight.
                if (o.weightDecay > 0)
                    for (float& w : d.w) w -= rate * o.weightDecay * w;
                update(d.w, layerOf(total, l).w, layerOf(m1, l).w, layerOf(m2, l).w);
                update(d.b, layerOf(total, l).b, layerOf(m1, l).b, layerOf(m2, l).b);
            }
        }
        double held = 0;
        if (o.validate) {
            held = o.validate(net);
            // A tie keeps the earlier epoch, and a loss that is not a number is never taken as the
            // best.
            if (held < bestHeld) {
                bestHeld = held;
                best = net;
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
        // Epochs count from 0 here: from 0.002 with a factor of 0.8, the first two epochs run at
        // 0.002, the third at 0.0016 and the fourth at 0.00128.
        if (epoch >= 1) rate *= o.decay;
    }
    // The scaling has not changed since before the first epoch, so only the layers are put back.
    // If no epoch was ever the best, the last weights stay.
    if (o.validate && bestEpoch > 0) {
        net.conv = best.conv;
        net.dense = best.dense;
        if (o.log) o.log("kept the weights of epoch " + std::to_string(bestEpoch));
    }
}

double meanLoss(const WakeNet& net, const std::vector<Example>& examples,
                const std::function<void(const Example&, std::vector<float>& x)>& input) {
    // Each part writes only its own two sums, which are added in order afterwards, so the rounding
    // does not depend on which part finishes first.
    constexpr std::size_t kParts = 16;
    std::vector<double> loss(kParts, 0), weight(kParts, 0);
    inParallel(kParts, [&](std::size_t part) {
        std::vector<float> x;
        WakeNet::Pass pass;
        for (std::size_t k = part; k < examples.size(); k += kParts) {
            const Example& e = examples[k];
            input(e, x);
            const float p = std::clamp(net.score(x, pass), 1e-7f, 1 - 1e-7f);
            loss[part] += e.weight * -(e.label * std::log(p) + (1 - e.label) * std::log(1 - p));
            weight[part] += e.weight;
        }
    });
    double l = 0, w = 0;
    for (std::size_t part = 0; part < kParts; ++part) l += loss[part], w += weight[part];
    // No examples, or only weightless ones, give 0 instead of a division by zero.
    return w > 0 ? l / w : 0;
}

} // namespace quirn::waketrain
