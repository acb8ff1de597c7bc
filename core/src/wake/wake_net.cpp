#include "wake/wake_net.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace quirn::core::wake {

using json = nlohmann::json;

namespace {

constexpr const char* kMagic = "quirn-wake 1\n";

void putFloats(std::vector<uint8_t>& out, const std::vector<float>& v) {
    const std::size_t at = out.size();
    out.resize(at + v.size() * 4);
    std::memcpy(out.data() + at, v.data(), v.size() * 4); // little-endian hosts
}

} // namespace

WakeNet WakeNet::shaped(std::string format, int frames, int pool, std::vector<int> layers) {
    WakeNet n;
    n.format = std::move(format);
    n.frames = frames;
    n.pool = pool;
    n.layers = std::move(layers);
    n.mean.assign(std::size_t(n.inputs()), 0.f);
    n.scale.assign(std::size_t(n.inputs()), 1.f);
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

WakeNet WakeNet::parse(const std::vector<uint8_t>& bytes, const std::string& format, const std::string& which) {
    const std::string magic = kMagic;
    const auto bad = [&](const std::string& why) { return WakeError("the " + which + " model " + why); };
    if (bytes.size() < magic.size() || std::memcmp(bytes.data(), magic.data(), magic.size()) != 0)
        throw bad("is not a quirn-wake file");
    const auto* begin = bytes.data() + magic.size();
    const auto* end = bytes.data() + bytes.size();
    const auto* eol = static_cast<const uint8_t*>(std::memchr(begin, '\n', std::size_t(end - begin)));
    if (!eol) throw bad("is damaged");
    const json head = json::parse(begin, eol, nullptr, false);
    if (!head.is_object() || head.value("format", std::string()) != format) throw bad("is not a " + format + " file");

    WakeNet n;
    try {
        n = shaped(format, head.at("frames").get<int>(), head.at("pool").get<int>(),
                   head.at("layers").get<std::vector<int>>());
        n.accept = head.value("accept", 0.5f);
        n.lookahead = head.value("lookahead", 0);
    } catch (const json::exception&) {
        throw bad("is damaged");
    } catch (const std::length_error&) {
        throw bad("is damaged");
    }
    if (n.frames < 1 || n.frames > 1000 || n.pool < 1 || n.frames % n.pool != 0 || n.layers.size() < 2 ||
        n.layers.back() != 1 || n.inputs() != n.frames / n.pool * kMels || n.lookahead < 0 || n.lookahead > 100)
        throw bad("has sizes that do not fit");
    std::size_t floats = 2 * std::size_t(n.inputs());
    for (int size : n.layers)
        if (size < 1 || size > 4096) throw bad("has sizes that do not fit");
    for (const Layer& d : n.dense) floats += d.w.size() + d.b.size();
    const std::size_t have = std::size_t(end - (eol + 1));
    if (have != floats * 4) throw bad("is cut short or too long");

    const uint8_t* at = eol + 1;
    const auto take = [&](std::vector<float>& v) {
        std::memcpy(v.data(), at, v.size() * 4);
        at += v.size() * 4;
        for (float f : v)
            if (!std::isfinite(f)) throw bad("holds a weight that is not a number");
    };
    take(n.mean);
    take(n.scale);
    for (Layer& d : n.dense) {
        take(d.w);
        take(d.b);
    }
    return n;
}

std::vector<uint8_t> WakeNet::serialize() const {
    json head = {{"format", format}, {"frames", frames}, {"pool", pool}, {"layers", layers}};
    if (format == "quirn-wake-stage2") {
        head["accept"] = accept;
        head["lookahead"] = lookahead;
    }
    const std::string text = kMagic + head.dump() + "\n";
    std::vector<uint8_t> out(text.begin(), text.end());
    putFloats(out, mean);
    putFloats(out, scale);
    for (const Layer& d : dense) {
        putFloats(out, d.w);
        putFloats(out, d.b);
    }
    return out;
}

float WakeNet::logit(const std::vector<float>& x, std::vector<float>& scratch) const {
    // Two buffers in the scratch: the layer being read and the layer being written.
    int widest = 0;
    for (int size : layers) widest = std::max(widest, size);
    scratch.resize(2 * std::size_t(widest));
    float* a = scratch.data();
    float* b = scratch.data() + widest;
    for (int i = 0; i < inputs(); ++i) a[i] = (x[std::size_t(i)] - mean[std::size_t(i)]) * scale[std::size_t(i)];
    for (std::size_t l = 0; l < dense.size(); ++l) {
        const Layer& d = dense[l];
        std::memcpy(b, d.b.data(), sizeof(float) * std::size_t(d.out));
        // Input by input over contiguous rows: every output has its own sum, so this vectorises
        // without reordering any sum.
        for (int i = 0; i < d.in; ++i) {
            const float v = a[i];
            if (v == 0.f) continue; // ReLU leaves many zeros
            const float* row = d.w.data() + std::size_t(i) * std::size_t(d.out);
            // Eight outputs at a time, a block the compiler turns into vector instructions.
            int o = 0;
            for (; o + 8 <= d.out; o += 8)
                for (int k = 0; k < 8; ++k) b[o + k] += v * row[o + k];
            for (; o < d.out; ++o) b[o] += v * row[o];
        }
        if (l + 1 < dense.size())
            for (int o = 0; o < d.out; ++o) b[o] = std::max(0.f, b[o]);
        std::swap(a, b);
    }
    return a[0];
}

float WakeNet::score(const std::vector<float>& x, std::vector<float>& scratch) const {
    return 1.f / (1.f + std::exp(-logit(x, scratch)));
}

} // namespace quirn::core::wake
