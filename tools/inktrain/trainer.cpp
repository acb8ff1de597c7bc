#include "trainer.h"

#include "inkmodels/ink_reader.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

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

// Runs `work(i)` for every i below `count` on up to `threads` threads (this one among them).
template <typename Work> void forEachPart(std::size_t count, int threads, const Work& work) {
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(threads, 1)), count);
    if (n <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < n; ++t)
        helpers.emplace_back([&, t] {
            for (std::size_t i = count * t / n; i < count * (t + 1) / n; ++i) work(i);
        });
    for (std::size_t i = 0; i < count / n; ++i) work(i);
    for (std::thread& h : helpers) h.join();
}

// A seed of its own for sample `index` of round `round` (splitmix-style mixing).
uint32_t mixSeed(uint32_t seed, uint32_t round, uint32_t index) {
    uint64_t z = (uint64_t(seed) << 32 | round) * 0x9E3779B97F4A7C15ull + index;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t(z ^ (z >> 31));
}

} // namespace

SampledGlyph sampleGlyph(const Hand& hand, const std::string& ch, std::mt19937& rng, bool overTheTop) {
    // The reader takes out the slant of the whole line, so a glyph keeps its lean against its
    // neighbours: a slash stays leaning and a 7's stem stays a diagonal, also in a hand that leans
    // as a whole. So the glyph is written among others, and the slant the reader would measure on
    // that line is taken out. One glyph in ten is written alone, set upright by its own slant.
    std::string text;
    int before = 0, after = 0;
    if (uniform(rng, 0, 1) >= 0.1) {
        before = int(uniform(rng, 0, 4));
        after = int(uniform(rng, before == 0 ? 1 : 0, 4));
    }
    // The line's glyphs, their stroke ends drawn longer or shorter now and then, and half the
    // time a 1 or a 6 in a form other hands write.
    Hand written{hand.name, {}};
    auto add = [&](const std::string& c, const HandGlyph& g) {
        if (!written.glyphs.contains(c))
            written.glyphs.emplace(
                c, withStretchedEnds(uniform(rng, 0, 1) < 0.5 ? withDigitForm(c, g, rng, overTheTop) : g, rng, c));
        text += c;
    };
    auto any = [&] {
        auto it = hand.glyphs.begin();
        std::advance(it, std::ptrdiff_t(uniform(rng, 0, double(hand.glyphs.size()))));
        add(it->first, it->second);
    };
    for (int i = 0; i < before; ++i) any();
    add(ch, hand.glyphs.at(ch));
    for (int i = 0; i < after; ++i) any();
    std::vector<std::size_t> starts;
    const std::vector<Polyline> line =
        core::inkmodels::uprightStrokes(writeLine(written, text, rng, 1.0, &starts, true));
    const std::size_t from = starts.at(std::size_t(before));
    const std::size_t to = std::size_t(before) + 1 < starts.size() ? starts[std::size_t(before) + 1] : line.size();
    SampledGlyph out;
    out.strokes.assign(line.begin() + std::ptrdiff_t(from), line.begin() + std::ptrdiff_t(to));
    out.box = boxOf(out.strokes);
    // The glyph's width against its line's glyphs, as the reader measures it.
    std::vector<std::vector<std::size_t>> glyphs;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        glyphs.emplace_back();
        for (std::size_t i = starts[k]; i < (k + 1 < starts.size() ? starts[k + 1] : line.size()); ++i)
            glyphs.back().push_back(i);
    }
    out.lineWidth = core::inkmodels::lineGlyphWidth(line, glyphs);
    out.minSide = 0.25 * std::exp(uniform(rng, -0.3, 0.3));
    return out;
}

std::vector<const Polyline*> SampledGlyph::pointers() const {
    std::vector<const Polyline*> out;
    for (const Polyline& s : strokes) out.push_back(&s);
    return out;
}

std::vector<float> sampleFeatures(const Hand& hand, const std::string& ch, std::mt19937& rng) {
    const SampledGlyph g = sampleGlyph(hand, ch, rng);
    return core::inkmodels::glyphFeatures(g.pointers(), g.box, g.minSide, g.lineWidth);
}

std::vector<float> samplePairFeatures(const Hand& hand, const std::string& ch, std::mt19937& rng) {
    const SampledGlyph g = sampleGlyph(hand, ch, rng, true);
    return core::inkmodels::pairFeatures(g.pointers(), g.box, g.lineWidth);
}

double glyphAccuracy(const GlyphNet& net, const Hand& hand, uint32_t seed, int samples) {
    std::mt19937 rng(seed);
    int right = 0, total = 0;
    for (std::size_t k = 0; k < net.classes.size(); ++k) {
        const auto g = hand.glyphs.find(net.classes[k].ch);
        if (g == hand.glyphs.end()) continue;
        for (int s = 0; s < samples; ++s) {
            const std::vector<float> p = net.classify(sampleFeatures(hand, g->first, rng));
            right += std::size_t(std::max_element(p.begin(), p.end()) - p.begin()) == k;
            ++total;
        }
    }
    return total ? double(right) / total : 0;
}

namespace {

// What one network learns: its classes, inputs and hidden units, and how a sample of a class of a
// hand is made.
struct Network {
    std::vector<std::string> classes;
    int inputs = 0, hidden = 0;
    int samples = 0; // of each class of each hand per epoch
    std::function<std::vector<float>(const Hand&, const std::string&, std::mt19937&)> sample;
    const GlyphNet* probe = nullptr; // the classifier this network is a member of, for the log
};

// One network, trained from `seed`.
GlyphNet::Member trainMember(const Network& net, const TrainOptions& o, uint32_t seed) {
    GlyphNet::Member w;
    const int C = int(net.classes.size()), N = net.inputs, H = net.hidden;
    std::mt19937 rng(seed);
    // Every sample is varied from a generator of its own, seeded by its place in the epoch, so
    // threads can make them in any order and the same options still give the same samples.
    auto epochSamples = [&](int samples, uint32_t round) {
        std::vector<std::pair<const Hand*, int>> jobs;
        for (int k = 0; k < C; ++k)
            for (const Hand& h : o.hands) {
                const auto g = h.glyphs.find(net.classes[std::size_t(k)]);
                if (g == h.glyphs.end()) continue;
                for (int s = 0; s < samples; ++s) jobs.push_back({&h, k});
            }
        std::vector<Sample> out(jobs.size());
        forEachPart(jobs.size(), o.threads, [&](std::size_t i) {
            std::mt19937 own(mixSeed(seed, round, uint32_t(i)));
            out[i] = Sample{net.sample(*jobs[i].first, net.classes[std::size_t(jobs[i].second)], own), jobs[i].second};
        });
        return out;
    };
    // Feature scaling from a first look at the data.
    {
        const std::vector<Sample> look = epochSamples(std::max(2, net.samples / 6), 0xFFFFFFFFu);
        std::vector<double> sum(std::size_t(N), 0), sq(std::size_t(N), 0);
        for (const Sample& s : look)
            for (int i = 0; i < N; ++i) {
                sum[std::size_t(i)] += s.x[std::size_t(i)];
                sq[std::size_t(i)] += double(s.x[std::size_t(i)]) * s.x[std::size_t(i)];
            }
        w.mean.resize(std::size_t(N));
        w.scale.resize(std::size_t(N));
        for (int i = 0; i < N; ++i) {
            const double m = sum[std::size_t(i)] / double(look.size());
            const double var = std::max(sq[std::size_t(i)] / double(look.size()) - m * m, 0.0);
            w.mean[std::size_t(i)] = float(m);
            w.scale[std::size_t(i)] = float(1 / std::sqrt(var + 0.01));
        }
    }
    // He initialisation.
    w.w1.resize(std::size_t(H) * N);
    w.b1.assign(std::size_t(H), 0.f);
    w.w2.resize(std::size_t(C) * H);
    w.b2.assign(std::size_t(C), 0.f);
    for (float& x : w.w1) x = float(uniform(rng, -1, 1) * std::sqrt(6.0 / N));
    for (float& x : w.w2) x = float(uniform(rng, -1, 1) * std::sqrt(6.0 / H));
    std::vector<float> v1(w.w1.size(), 0.f), vb1(w.b1.size(), 0.f), v2(w.w2.size(), 0.f), vb2(w.b2.size(), 0.f);
    // A batch is cut into a fixed number of slices, each with gradients of its own, added up in
    // slice order: threads share the work, and the sums, hence the weights, do not depend on how
    // many there are.
    constexpr int kBatch = 32, kSlices = 4;
    struct Slice {
        std::vector<float> g1, gb1, g2, gb2, x, h, p, dh;
        double loss = 0;
    };
    std::vector<Slice> slices(kSlices);
    for (Slice& sl : slices) {
        sl.g1.resize(w.w1.size());
        sl.gb1.resize(w.b1.size());
        sl.g2.resize(w.w2.size());
        sl.gb2.resize(w.b2.size());
        sl.x.resize(std::size_t(N));
        sl.h.resize(std::size_t(H));
        sl.p.resize(std::size_t(C));
        sl.dh.resize(std::size_t(H));
    }
    // Gradients of samples [from, to) into `sl`.
    auto backprop = [&](Slice& sl, const std::vector<Sample>& data, std::size_t from, std::size_t to) {
        std::fill(sl.g1.begin(), sl.g1.end(), 0.f);
        std::fill(sl.gb1.begin(), sl.gb1.end(), 0.f);
        std::fill(sl.g2.begin(), sl.g2.end(), 0.f);
        std::fill(sl.gb2.begin(), sl.gb2.end(), 0.f);
        std::vector<float>&x = sl.x, &h = sl.h, &p = sl.p, &dh = sl.dh;
        for (std::size_t s = from; s < to; ++s) {
            GlyphNet::forward(w, N, H, C, data[s].x, x, h, p);
            sl.loss -= std::log(std::max(p[std::size_t(data[s].label)], 1e-9f));
            p[std::size_t(data[s].label)] -= 1; // now the gradient of the logits
            std::fill(dh.begin(), dh.end(), 0.f);
            for (int c = 0; c < C; ++c) {
                const float d = p[std::size_t(c)];
                float* grow = sl.g2.data() + std::size_t(c) * H;
                const float* row = w.w2.data() + std::size_t(c) * H;
                for (int i = 0; i < H; ++i) {
                    grow[i] += d * h[std::size_t(i)];
                    dh[std::size_t(i)] += d * row[i];
                }
                sl.gb2[std::size_t(c)] += d;
            }
            for (int k = 0; k < H; ++k) {
                if (h[std::size_t(k)] <= 0) continue;
                const float d = dh[std::size_t(k)];
                float* grow = sl.g1.data() + std::size_t(k) * N;
                for (int i = 0; i < N; ++i) grow[i] += d * x[std::size_t(i)];
                sl.gb1[std::size_t(k)] += d;
            }
        }
    };
    constexpr float kMomentum = 0.9f, kDecay = 1e-5f;
    for (int epoch = 0; epoch < o.epochs; ++epoch) {
        std::vector<Sample> data = epochSamples(net.samples, uint32_t(epoch));
        std::shuffle(data.begin(), data.end(), rng);
        const float lr = float(0.02 * 0.5 * (1 + std::cos(std::numbers::pi * epoch / std::max(1, o.epochs)))) + 0.0005f;
        for (Slice& sl : slices) sl.loss = 0;
        for (std::size_t start = 0; start < data.size(); start += kBatch) {
            const std::size_t end = std::min(data.size(), start + kBatch);
            forEachPart(kSlices, o.threads, [&](std::size_t k) {
                backprop(slices[k], data, start + (end - start) * k / kSlices,
                         start + (end - start) * (k + 1) / kSlices);
            });
            const float scale = 1.f / float(end - start);
            auto step = [&](std::vector<float>& weights, std::vector<float>& v, std::vector<float> Slice::*g,
                            bool decay) {
                forEachPart(kSlices, weights.size() < 4096 ? 1 : o.threads, [&](std::size_t part) {
                    const std::size_t lo = weights.size() * part / kSlices, hi = weights.size() * (part + 1) / kSlices;
                    for (std::size_t i = lo; i < hi; ++i) {
                        float sum = 0;
                        for (const Slice& sl : slices) sum += (sl.*g)[i];
                        v[i] = kMomentum * v[i] - lr * (sum * scale + (decay ? kDecay * weights[i] : 0.f));
                        weights[i] += v[i];
                    }
                });
            };
            step(w.w1, v1, &Slice::g1, true);
            step(w.b1, vb1, &Slice::gb1, false);
            step(w.w2, v2, &Slice::g2, true);
            step(w.b2, vb2, &Slice::gb2, false);
        }
        if (o.log) {
            double loss = 0;
            for (const Slice& sl : slices) loss += sl.loss;
            std::ostringstream line;
            line << "epoch " << epoch + 1 << "/" << o.epochs << "  loss " << loss / double(data.size());
            if (net.probe) {
                GlyphNet probe = *net.probe;
                probe.members = {w};
                for (const Hand& hand : o.heldOut)
                    line << "  " << hand.name << " " << int(std::lround(100 * glyphAccuracy(probe, hand, 7000 + epoch)))
                         << "%";
            }
            o.log(line.str());
        }
    }
    return w;
}

} // namespace

GlyphNet trainGlyphNet(const TrainOptions& o) {
    const std::vector<std::string> chars =
        o.classes.empty() ? readerCharacters() : core::inkmodels::utf8Chars(o.classes);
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
    Network members;
    for (const GlyphNet::ClassInfo& c : net.classes) members.classes.push_back(c.ch);
    members.inputs = net.inputs;
    members.hidden = net.hidden;
    members.samples = o.samples;
    members.sample = sampleFeatures;
    members.probe = &net;
    for (int m = 0; m < o.members; ++m) net.members.push_back(trainMember(members, o, o.seed + uint32_t(m)));
    trainPairs(net, o);
    return net;
}

void trainPairs(GlyphNet& net, const TrainOptions& o) {
    net.pairs.clear();
    for (std::size_t k = 0; k < o.pairs.size(); ++k) {
        const auto& [first, second] = o.pairs[k];
        for (const std::string& ch : {first, second})
            if (!net.hasClass(ch))
                throw std::invalid_argument("the pair " + first + second + " names a class the model does not have");
        Network pair;
        pair.classes = {first, second};
        pair.inputs = core::inkmodels::kPairFeatureCount;
        pair.hidden = o.pairHidden;
        pair.samples = o.pairSamples;
        pair.sample = samplePairFeatures;
        for (int m = 0; m < o.pairMembers; ++m) {
            GlyphNet::Pair trained;
            trained.first = first;
            trained.second = second;
            trained.hidden = o.pairHidden;
            // Seeds apart from the members' (seed, seed + 1, ...).
            trained.net = trainMember(pair, o, o.seed + 1000 + 16 * uint32_t(k) + uint32_t(m));
            net.pairs.push_back(std::move(trained));
        }
    }
}

} // namespace quirn::inktrain
