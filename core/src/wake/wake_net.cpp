/*
 * Builds, loads, saves and runs the wake-word networks. shaped lays out zeroed layers from a set
 * of sizes; parse checks a file's header and length, calls shaped, then fills the vectors in the
 * order serialize writes them. logit runs an input through the stages of a Pass, one reading what
 * the one before it wrote, and score turns the result into a likelihood. The layers in conv and
 * dense must agree with shape, layers and pooling, since logit does not check them.
 */
#include "wake/wake_net.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quirn::core::wake {

using json = nlohmann::json;

namespace {

// The trailing space matters: what lies between it and the line's end is compared as the version.
constexpr const char* kMagicStart = "quirn-wake ";
constexpr int kVersion = 2;

void putFloats(std::vector<uint8_t>& out, const std::vector<float>& v) {
    const std::size_t at = out.size();
    out.resize(at + v.size() * 4);
    std::memcpy(out.data() + at, v.data(), v.size() * 4); // little-endian hosts
}

// acc[o] += sum over i of in[i] * w[i * out + o]: input by input over contiguous rows, so every
// output has its own sum (in input order) and the compiler vectorises the block of eight.
void accumulate(const float* in, int n, const float* w, int out, float* acc) {
    for (int i = 0; i < n; ++i) {
        const float v = in[i];
        if (v == 0.f) continue; // ReLU leaves many zeros
        const float* row = w + std::size_t(i) * std::size_t(out);
        int o = 0;
        // Whole blocks of eight first, then the rest: 20 outputs take two blocks and four single
        // steps.
        for (; o + 8 <= out; o += 8)
            for (int k = 0; k < 8; ++k) acc[o + k] += v * row[o + k];
        for (; o < out; ++o) acc[o] += v * row[o];
    }
}

// Values a channel hands to the first fully connected layer; parse and logit both size that
// layer's input by it.
int pooledPer(const std::string& pooling) {
    return pooling == "max+mean" ? 2 : 1;
}

} // namespace

// There is no padding, so a convolution makes (steps - width) / stride + 1 steps. 100 frames
// pooled by 2 are 50 steps; width 5 at stride 2 makes 23 of them, and width 3 at stride 1 then
// makes 21. A width that does not fit gives 0.
std::vector<int> WakeNet::convSteps() const {
    std::vector<int> out;
    int steps = frames / pool;
    for (const Conv& c : shape) {
        steps = steps >= c.width ? (steps - c.width) / c.stride + 1 : 0;
        out.push_back(steps);
    }
    return out;
}

// Does not check that the sizes fit together; parse does so before calling it.
WakeNet WakeNet::shaped(std::string format, int frames, int pool, std::vector<int> layers, std::vector<Conv> shape,
                        std::string pooling) {
    WakeNet n;
    n.format = std::move(format);
    n.frames = frames;
    n.pool = pool;
    n.layers = std::move(layers);
    n.shape = std::move(shape);
    n.pooling = n.shape.empty() ? std::string() : std::move(pooling);
    const std::size_t normalised = n.shape.empty() ? std::size_t(std::max(0, n.inputs())) : std::size_t(kMels);
    n.mean.assign(normalised, 0.f);
    n.scale.assign(normalised, 1.f);
    // Follows the channel count from layer to layer: width 5 over 32 bands making 16 channels
    // needs 5 * 32 * 16 = 2560 weights and 16 biases.
    int below = kMels;
    for (const Conv& c : n.shape) {
        Layer d;
        d.in = below;
        d.out = c.channels;
        d.width = c.width;
        d.stride = c.stride;
        d.w.assign(std::size_t(c.width) * std::size_t(below) * std::size_t(c.channels), 0.f);
        d.b.assign(std::size_t(c.channels), 0.f);
        n.conv.push_back(std::move(d));
        below = c.channels;
    }
    // Neighbouring sizes make a layer: {64, 32, 1} gives 64 x 32 and 32 x 1. Writing l + 1 on the
    // left keeps an empty list from wrapping round below zero.
    for (std::size_t l = 0; l + 1 < n.layers.size(); ++l) {
        Layer d;
        d.in = n.layers[l];
        d.out = n.layers[l + 1];
        d.w.assign(std::size_t(d.in) * std::size_t(d.out), 0.f);
        d.b.assign(std::size_t(d.out), 0.f);
        n.dense.push_back(std::move(d));
    }
    return n;
}

// Reads the two text lines, checks the sizes they give, and compares the byte count with them
// before allocating the network or copying a weight.
WakeNet WakeNet::parse(const std::vector<uint8_t>& bytes, const std::string& format, const std::string& which) {
    const auto bad = [&](const std::string& why) { return WakeError("the " + which + " model " + why); };
    const std::string start = kMagicStart;
    if (bytes.size() < start.size() || std::memcmp(bytes.data(), start.data(), start.size()) != 0)
        throw bad("is not a quirn-wake file");
    const auto* begin = bytes.data();
    const auto* end = bytes.data() + bytes.size();
    const auto* eol = static_cast<const uint8_t*>(std::memchr(begin, '\n', bytes.size()));
    if (!eol) throw bad("is not a quirn-wake file");
    const std::string version(reinterpret_cast<const char*>(begin) + start.size(), reinterpret_cast<const char*>(eol));
    if (version == "1")
        throw bad("is a quirn-wake file of version 1, which this version no longer reads: make it again with "
                  "waketrain");
    if (version != std::to_string(kVersion))
        throw bad("is a quirn-wake file of version \"" + version.substr(0, 20) + "\", which this version does not "
                  "read (it reads version " + std::to_string(kVersion) + ")");
    begin = eol + 1;
    eol = static_cast<const uint8_t*>(std::memchr(begin, '\n', std::size_t(end - begin)));
    if (!eol) throw bad("is damaged");
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so is refused below.
    const json head = json::parse(begin, eol, nullptr, false);
    if (!head.is_object() || head.value("format", std::string()) != format) throw bad("is not a " + format + " file");

    WakeNet n;
    try {
        std::vector<Conv> shape;
        if (head.contains("conv"))
            for (const json& c : head.at("conv"))
                shape.push_back(Conv{c.at("width").get<int>(), c.at("stride").get<int>(), c.at("channels").get<int>()});
        const std::string pooling = shape.empty() ? std::string() : head.at("pooling").get<std::string>();
        if (!shape.empty() && pooling != "max" && pooling != "mean" && pooling != "max+mean")
            throw bad("pools its channels in a way this version does not know");
        if (shape.size() > 8) throw bad("has sizes that do not fit");
        for (const Conv& c : shape)
            if (c.width < 1 || c.width > 64 || c.stride < 1 || c.stride > 16 || c.channels < 1 || c.channels > 512)
                throw bad("has sizes that do not fit");
        const int frames = head.at("frames").get<int>(), pool = head.at("pool").get<int>();
        if (frames < 1 || frames > 1000 || pool < 1 || frames % pool != 0) throw bad("has sizes that do not fit");
        const std::vector<int> layers = head.at("layers").get<std::vector<int>>();
        if (layers.size() < 2 || layers.size() > 8) throw bad("has sizes that do not fit");
        for (int size : layers)
            if (size < 1 || size > 4096) throw bad("has sizes that do not fit");
        // The sizes fit together: the convolutions have steps to read, the head takes what they
        // pool (or the whole input) and gives one output.
        int steps = frames / pool;
        // The same sum as convSteps, done on the local shape because the network is not built yet.
        for (const Conv& c : shape) steps = steps >= c.width ? (steps - c.width) / c.stride + 1 : 0;
        // 100 frames pooled by 2 need 50 * 32 = 1600 inputs without convolutions; 16 last channels
        // with "max+mean" need 32.
        const int headInputs = shape.empty() ? frames / pool * kMels : shape.back().channels * pooledPer(pooling);
        if (steps < 1 || layers.front() != headInputs || layers.back() != 1) throw bad("has sizes that do not fit");
        // The weights it must hold, before anything is made for them.
        std::size_t floats = 2 * (shape.empty() ? std::size_t(frames / pool * kMels) : std::size_t(kMels));
        int below = kMels;
        for (const Conv& c : shape) {
            floats += std::size_t(c.width) * std::size_t(below) * std::size_t(c.channels) + std::size_t(c.channels);
            below = c.channels;
        }
        for (std::size_t l = 0; l + 1 < layers.size(); ++l)
            floats += std::size_t(layers[l]) * std::size_t(layers[l + 1]) + std::size_t(layers[l + 1]);
        // The exact match is what lets take copy further down without a bounds check of its own.
        if (std::size_t(end - (eol + 1)) != floats * 4) throw bad("is cut short or too long");
        n = shaped(format, frames, pool, layers, shape, pooling);
        // serialize writes these two for the second stage only, so a first-stage file gets the
        // defaults.
        n.accept = head.value("accept", 0.5f);
        n.lookahead = head.value("lookahead", 0);
    } catch (const json::exception&) {
        throw bad("is damaged");
    }
    // The threshold test is written as a negated range so that a NaN, which fails both
    // comparisons, is refused too.
    if (n.lookahead < 0 || n.lookahead > 100 || !(n.accept >= 0.f && n.accept <= 1.f))
        throw bad("has sizes that do not fit");

    const uint8_t* at = eol + 1;
    // Fills a vector to the size shaped gave it and moves on. memcpy is needed because the text
    // before the floats can leave them unaligned.
    const auto take = [&](std::vector<float>& v) {
        std::memcpy(v.data(), at, v.size() * 4);
        at += v.size() * 4;
        for (float f : v)
            if (!std::isfinite(f)) throw bad("holds a weight that is not a number");
    };
    // This order must stay the same as in serialize: a swap would still pass the length check and
    // load the wrong weights.
    take(n.mean);
    take(n.scale);
    for (Layer& d : n.conv) {
        take(d.w);
        take(d.b);
    }
    for (Layer& d : n.dense) {
        take(d.w);
        take(d.b);
    }
    return n;
}

// The header takes its sizes from shape and layers, the data from the layer vectors; if the two
// disagree, parse refuses the result by its length.
std::vector<uint8_t> WakeNet::serialize() const {
    json head = {{"format", format}, {"frames", frames}, {"pool", pool}, {"layers", layers}};
    if (!shape.empty()) {
        json list = json::array();
        for (const Conv& c : shape) list.push_back({{"width", c.width}, {"stride", c.stride}, {"channels", c.channels}});
        head["conv"] = list;
        head["pooling"] = pooling;
    }
    if (format == "quirn-wake-stage2") {
        head["accept"] = accept;
        head["lookahead"] = lookahead;
    }
    // dump without an indent stays on one line and escapes newlines inside strings, so the second
    // newline surely ends the header.
    const std::string text = kMagicStart + std::to_string(kVersion) + "\n" + head.dump() + "\n";
    std::vector<uint8_t> out(text.begin(), text.end());
    putFloats(out, mean);
    putFloats(out, scale);
    for (const Layer& d : conv) {
        putFloats(out, d.w);
        putFloats(out, d.b);
    }
    for (const Layer& d : dense) {
        putFloats(out, d.w);
        putFloats(out, d.b);
    }
    return out;
}

// Expects x to hold at least inputs() values. A Pass used again keeps its vectors' capacity, so
// later runs of the same network need little or no allocation.
float WakeNet::logit(const std::vector<float>& x, Pass& pass) const {
    const std::size_t stages = 1 + conv.size() + (conv.empty() ? 0 : 1) + dense.size();
    // Sized once up front, because the references into values taken below would dangle if it grew
    // later. Two convolutions and two fully connected layers make 1 + 2 + 1 + 2 = 6 stages.
    pass.values.resize(stages);
    std::vector<float>& in = pass.values[0];
    in.resize(std::size_t(inputs()));
    if (conv.empty()) {
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = (x[i] - mean[i]) * scale[i];
    } else {
        // Walks step by step, using the same 32 means and scales for each.
        for (std::size_t i = 0; i < in.size(); i += kMels)
            for (std::size_t k = 0; k < std::size_t(kMels); ++k) in[i + k] = (x[i + k] - mean[k]) * scale[k];
    }
    std::size_t at = 0;
    if (!conv.empty()) {
        int steps = frames / pool;
        for (const Layer& c : conv) {
            // Relies on the width fitting into the steps, which parse has made sure of for a
            // loaded network.
            const int made = (steps - c.width) / c.stride + 1;
            const std::vector<float>& below = pass.values[at];
            std::vector<float>& out = pass.values[at + 1];
            out.resize(std::size_t(made) * std::size_t(c.out));
            // The steps a convolution reads lie side by side (step-major), so each of its outputs is
            // a fully connected layer on width x in inputs.
            for (int t = 0; t < made; ++t) {
                float* o = out.data() + std::size_t(t) * std::size_t(c.out);
                // The sums start from the biases, as accumulate only adds to what is there.
                std::memcpy(o, c.b.data(), sizeof(float) * std::size_t(c.out));
                // With stride 2 and 32 channels below, output step 3 starts at float 192, and
                // width 5 reads 160 floats from there.
                accumulate(below.data() + std::size_t(t) * std::size_t(c.stride) * std::size_t(c.in), c.width * c.in,
                           c.w.data(), c.out, o);
                for (int k = 0; k < c.out; ++k) o[k] = std::max(0.f, o[k]);
            }
            steps = made;
            ++at;
        }
        const int channels = conv.back().out;
        const std::vector<float>& last = pass.values[at];
        std::vector<float>& pooled = pass.values[at + 1];
        const bool useMax = pooling != "mean", useMean = pooling != "max";
        pooled.assign(std::size_t(channels) * std::size_t(pooledPer(pooling)), 0.f);
        pass.peak.assign(std::size_t(channels), 0);
        float* maxOut = pooled.data();
        // With both kinds the maxima come first: for 16 channels, 0 to 15 are maxima and 16 to 31
        // means.
        float* meanOut = pooled.data() + (useMax ? channels : 0);
        for (int t = 0; t < steps; ++t) {
            const float* v = last.data() + std::size_t(t) * std::size_t(channels);
            for (int k = 0; k < channels; ++k) {
                // Step 0 is taken as it is, so the zero fill does not count as a maximum; the
                // strict comparison keeps the earliest step on a tie.
                if (useMax && (t == 0 || v[k] > maxOut[k])) {
                    maxOut[k] = v[k];
                    pass.peak[std::size_t(k)] = t;
                }
                if (useMean) meanOut[k] += v[k];
            }
        }
        if (useMean)
            for (int k = 0; k < channels; ++k) meanOut[k] /= float(steps);
        ++at;
    }
    for (std::size_t l = 0; l < dense.size(); ++l) {
        const Layer& d = dense[l];
        const std::vector<float>& below = pass.values[at];
        std::vector<float>& out = pass.values[at + 1];
        out.assign(d.b.begin(), d.b.end());
        accumulate(below.data(), d.in, d.w.data(), d.out, out.data());
        // The last layer goes without ReLU: clamped at zero, its logit could not bring the score
        // below one half.
        if (l + 1 < dense.size())
            for (float& v : out) v = std::max(0.f, v);
        ++at;
    }
    return pass.values[at][0];
}

// A logit of 0 gives 0.5 and one of 2 about 0.88. For a very negative logit the exponential
// overflows to infinity and the score becomes 0.
float WakeNet::score(const std::vector<float>& x, Pass& pass) const {
    return 1.f / (1.f + std::exp(-logit(x, pass)));
}

} // namespace quirn::core::wake
