#include "trainer.h"

#include "inkmodels/ink_reader.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <sstream>
#include <string_view>

namespace quirn::inktrain {

using core::inkmodels::GlyphNet;
using core::inkmodels::kGlyphFeatureCount;

namespace {

Box boxOf(const std::vector<Polyline>& strokes) {
    Box b;
    for (const Polyline& s : strokes)
        for (const Pt& p : s) b.add(p);
    return b;
}

struct Sample {
    std::vector<float> x;
    int label;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Our font draws the slash and the brackets at a digit's height, but hands reach past the digits
// above and below (the median hand's slash runs from -0.14 to 1.14 digit heights). That reach is
// what tells a plain upright 1 from a slash or a bracket once the line is fitted, so these classes
// take the bottom and top of the training hands' median, measured against each hand's digits.
constexpr std::string_view kReachPastDigits = "/()";

// The bottom and top of `ch` in digit units of each hand that has it and its digits.
std::optional<std::pair<double, double>> handsReach(const std::vector<Hand>& hands, const std::string& ch) {
    std::vector<double> bottoms, tops;
    for (const Hand& h : hands) {
        const auto g = h.glyphs.find(ch);
        if (g == h.glyphs.end() || g->second.strokes.empty()) continue;
        std::vector<double> digitBottoms, digitTops;
        for (char d = '0'; d <= '9'; ++d)
            if (const auto dg = h.glyphs.find(std::string(1, d)); dg != h.glyphs.end() && !dg->second.strokes.empty()) {
                const Box b = boxOf(dg->second.strokes);
                digitBottoms.push_back(b.bottom);
                digitTops.push_back(b.top);
            }
        if (digitBottoms.size() < 5) continue;
        const double base = median(digitBottoms), height = median(digitTops) - base;
        if (height <= 0) continue;
        const Box b = boxOf(g->second.strokes);
        bottoms.push_back((b.bottom - base) / height);
        tops.push_back((b.top - base) / height);
    }
    if (bottoms.empty()) return std::nullopt;
    return std::pair{median(bottoms), median(tops)};
}

} // namespace

std::vector<float> sampleFeatures(const HandGlyph& glyph, std::mt19937& rng) {
    std::vector<Polyline> strokes = vary(glyph, rng);
    // The reader takes out the slant of the whole line, so a glyph keeps its lean against its
    // neighbours: a slash stays leaning and a 7's stem stays a diagonal. Only a glyph written alone
    // is set upright by its own slant, which turns a slash into a stroke like a 1; training on that
    // too often taught the network that an upright stroke may be either.
    if (uniform(rng, 0, 1) < 0.1) strokes = core::inkmodels::uprightStrokes(strokes);
    std::vector<const Polyline*> ptrs;
    for (const Polyline& s : strokes) ptrs.push_back(&s);
    return core::inkmodels::glyphFeatures(ptrs, boxOf(strokes), 0.25 * std::exp(uniform(rng, -0.3, 0.3)));
}

double glyphAccuracy(const GlyphNet& net, const Hand& hand, uint32_t seed, int samples) {
    std::mt19937 rng(seed);
    int right = 0, total = 0;
    for (std::size_t k = 0; k < net.classes.size(); ++k) {
        const auto g = hand.glyphs.find(net.classes[k].ch);
        if (g == hand.glyphs.end()) continue;
        for (int s = 0; s < samples; ++s) {
            const std::vector<float> p = net.classify(sampleFeatures(g->second, rng));
            right += std::size_t(std::max_element(p.begin(), p.end()) - p.begin()) == k;
            ++total;
        }
    }
    return total ? double(right) / total : 0;
}

GlyphNet trainGlyphNet(const TrainOptions& o) {
    const std::vector<std::string> chars = readerCharacters();
    const Hand ours = ourFont();
    GlyphNet net;
    net.inputs = kGlyphFeatureCount;
    net.hidden = o.hidden;
    // Each class's box as the line fit expects it: our own font's, whose proportions the fit was
    // made for (x-height half the digit height); other hands' small letters sit between its
    // small letters and its capitals, nearer the small ones.
    for (const std::string& ch : chars) {
        GlyphNet::ClassInfo c;
        c.ch = ch;
        const auto own = ours.glyphs.find(ch);
        if (own == ours.glyphs.end()) continue;
        c.box = boxOf(own->second.strokes);
        c.box.right -= c.box.left;
        c.box.left = 0;
        c.strokes = int(own->second.strokes.size());
        if (ch.size() == 1 && kReachPastDigits.find(ch[0]) != std::string_view::npos)
            if (const auto reach = handsReach(o.hands, ch)) {
                c.box.bottom = std::min(c.box.bottom, reach->first);
                c.box.top = std::max(c.box.top, reach->second);
            }
        net.classes.push_back(c);
    }
    const int C = int(net.classes.size()), N = net.inputs, H = net.hidden;
    std::mt19937 rng(o.seed);
    auto epochSamples = [&](int samples) {
        std::vector<Sample> out;
        for (int k = 0; k < C; ++k)
            for (const Hand& h : o.hands) {
                const auto g = h.glyphs.find(net.classes[std::size_t(k)].ch);
                if (g == h.glyphs.end()) continue;
                for (int s = 0; s < samples; ++s) out.push_back(Sample{sampleFeatures(g->second, rng), k});
            }
        return out;
    };
    // Feature scaling from a first look at the data.
    {
        const std::vector<Sample> look = epochSamples(std::max(2, o.samples / 6));
        std::vector<double> sum(std::size_t(N), 0), sq(std::size_t(N), 0);
        for (const Sample& s : look)
            for (int i = 0; i < N; ++i) {
                sum[std::size_t(i)] += s.x[std::size_t(i)];
                sq[std::size_t(i)] += double(s.x[std::size_t(i)]) * s.x[std::size_t(i)];
            }
        net.mean.resize(std::size_t(N));
        net.scale.resize(std::size_t(N));
        for (int i = 0; i < N; ++i) {
            const double m = sum[std::size_t(i)] / double(look.size());
            const double var = std::max(sq[std::size_t(i)] / double(look.size()) - m * m, 0.0);
            net.mean[std::size_t(i)] = float(m);
            net.scale[std::size_t(i)] = float(1 / std::sqrt(var + 0.01));
        }
    }
    // He initialisation.
    net.w1.resize(std::size_t(H) * N);
    net.b1.assign(std::size_t(H), 0.f);
    net.w2.resize(std::size_t(C) * H);
    net.b2.assign(std::size_t(C), 0.f);
    for (float& w : net.w1) w = float(uniform(rng, -1, 1) * std::sqrt(6.0 / N));
    for (float& w : net.w2) w = float(uniform(rng, -1, 1) * std::sqrt(6.0 / H));
    std::vector<float> v1(net.w1.size(), 0.f), vb1(net.b1.size(), 0.f), v2(net.w2.size(), 0.f), vb2(net.b2.size(), 0.f);
    std::vector<float> g1(net.w1.size()), gb1(net.b1.size()), g2(net.w2.size()), gb2(net.b2.size());
    std::vector<float> x(static_cast<std::size_t>(N)), h(static_cast<std::size_t>(H)), p(static_cast<std::size_t>(C)),
        dh(static_cast<std::size_t>(H));
    constexpr int kBatch = 32;
    constexpr float kMomentum = 0.9f, kDecay = 1e-5f;
    for (int epoch = 0; epoch < o.epochs; ++epoch) {
        std::vector<Sample> data = epochSamples(o.samples);
        std::shuffle(data.begin(), data.end(), rng);
        const float lr = float(0.02 * 0.5 * (1 + std::cos(std::numbers::pi * epoch / std::max(1, o.epochs)))) + 0.0005f;
        double loss = 0;
        for (std::size_t start = 0; start < data.size(); start += kBatch) {
            std::fill(g1.begin(), g1.end(), 0.f);
            std::fill(gb1.begin(), gb1.end(), 0.f);
            std::fill(g2.begin(), g2.end(), 0.f);
            std::fill(gb2.begin(), gb2.end(), 0.f);
            const std::size_t end = std::min(data.size(), start + kBatch);
            for (std::size_t s = start; s < end; ++s) {
                for (int i = 0; i < N; ++i)
                    x[std::size_t(i)] =
                        (data[s].x[std::size_t(i)] - net.mean[std::size_t(i)]) * net.scale[std::size_t(i)];
                for (int k = 0; k < H; ++k) {
                    const float* row = net.w1.data() + std::size_t(k) * N;
                    float sum = net.b1[std::size_t(k)];
                    for (int i = 0; i < N; ++i) sum += row[i] * x[std::size_t(i)];
                    h[std::size_t(k)] = std::max(sum, 0.f);
                }
                float top = -1e30f;
                for (int c = 0; c < C; ++c) {
                    const float* row = net.w2.data() + std::size_t(c) * H;
                    float sum = net.b2[std::size_t(c)];
                    for (int i = 0; i < H; ++i) sum += row[i] * h[std::size_t(i)];
                    p[std::size_t(c)] = sum;
                    top = std::max(top, sum);
                }
                float total = 0;
                for (float& v : p) total += (v = std::exp(v - top));
                for (float& v : p) v /= total;
                loss -= std::log(std::max(p[std::size_t(data[s].label)], 1e-9f));
                p[std::size_t(data[s].label)] -= 1; // now the gradient of the logits
                std::fill(dh.begin(), dh.end(), 0.f);
                for (int c = 0; c < C; ++c) {
                    const float d = p[std::size_t(c)];
                    float* grow = g2.data() + std::size_t(c) * H;
                    const float* row = net.w2.data() + std::size_t(c) * H;
                    for (int i = 0; i < H; ++i) {
                        grow[i] += d * h[std::size_t(i)];
                        dh[std::size_t(i)] += d * row[i];
                    }
                    gb2[std::size_t(c)] += d;
                }
                for (int k = 0; k < H; ++k) {
                    if (h[std::size_t(k)] <= 0) continue;
                    const float d = dh[std::size_t(k)];
                    float* grow = g1.data() + std::size_t(k) * N;
                    for (int i = 0; i < N; ++i) grow[i] += d * x[std::size_t(i)];
                    gb1[std::size_t(k)] += d;
                }
            }
            const float scale = 1.f / float(end - start);
            auto step = [&](std::vector<float>& w, std::vector<float>& v, const std::vector<float>& g, bool decay) {
                for (std::size_t i = 0; i < w.size(); ++i) {
                    v[i] = kMomentum * v[i] - lr * (g[i] * scale + (decay ? kDecay * w[i] : 0.f));
                    w[i] += v[i];
                }
            };
            step(net.w1, v1, g1, true);
            step(net.b1, vb1, gb1, false);
            step(net.w2, v2, g2, true);
            step(net.b2, vb2, gb2, false);
        }
        if (o.log) {
            std::ostringstream line;
            line << "epoch " << epoch + 1 << "/" << o.epochs << "  loss " << loss / double(data.size());
            for (const Hand& hand : o.heldOut)
                line << "  " << hand.name << " " << int(std::lround(100 * glyphAccuracy(net, hand, 7000 + epoch)))
                     << "%";
            o.log(line.str());
        }
    }
    return net;
}

} // namespace quirn::inktrain
