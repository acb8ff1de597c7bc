#include "inkmodels/glyph_net.h"

#include "inkmodels/ink_router.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace quirn::core::inkmodels {

namespace {

constexpr const char* kMagic = "quirn-glyphnet 1\n";
constexpr int kEndGrid = 4;
constexpr int kMaxClasses = 512;
constexpr int kMaxUnits = 4096;
constexpr int kMaxMembers = 8;
constexpr std::size_t kMaxPairs = 8;

// Adds `w` at (u, v) of an n x n grid over the unit square, shared among the four nearest cells.
void splat(float* grid, int n, double u, double v, double w, int stride = 1, int offset = 0) {
    const double gx = std::clamp(u * n - 0.5, 0.0, n - 1.0), gy = std::clamp(v * n - 0.5, 0.0, n - 1.0);
    const int x0 = std::min(int(gx), n - 1), y0 = std::min(int(gy), n - 1);
    const int x1 = std::min(x0 + 1, n - 1), y1 = std::min(y0 + 1, n - 1);
    const double fx = gx - x0, fy = gy - y0;
    grid[(y0 * n + x0) * stride + offset] += float(w * (1 - fx) * (1 - fy));
    grid[(y0 * n + x1) * stride + offset] += float(w * fx * (1 - fy));
    grid[(y1 * n + x0) * stride + offset] += float(w * (1 - fx) * fy);
    grid[(y1 * n + x1) * stride + offset] += float(w * fx * fy);
}

} // namespace

std::vector<float> glyphFeatures(const std::vector<const Polyline*>& strokes, const Box& box, double minSide,
                                 double lineWidth) {
    std::vector<float> f(kGlyphFeatureCount, 0.f);
    const double side = std::max({box.width(), box.height(), minSide, 1e-9});
    const double cx = (box.left + box.right) / 2, cy = (box.bottom + box.top) / 2;
    auto u = [&](const Pt& p) { return (p.x - cx) / side + 0.5; };
    auto v = [&](const Pt& p) { return (p.y - cy) / side + 0.5; };
    float* dirs = f.data();
    float* ends = dirs + kGlyphGrid * kGlyphGrid * kGlyphDirections;
    // No stroke count: hands lift the pen in different places, so how many strokes make a glyph
    // tells little.
    float* shape = ends + kEndGrid * kEndGrid;
    double total = 0;
    const double step = side / 24;
    for (const Polyline* s : strokes) {
        if (s->empty()) continue;
        splat(ends, kEndGrid, u(s->front()), v(s->front()), 0.5);
        splat(ends, kEndGrid, u(s->back()), v(s->back()), 0.5);
        // Even steps along the stroke so that dense and sparse pens weigh alike.
        Pt a = s->front();
        double strokeLength = 0;
        for (std::size_t i = 1; i < s->size(); ++i) {
            const Pt b = (*s)[i];
            const double d = std::hypot(b.x - a.x, b.y - a.y);
            if (d <= 0 || (d < step && i + 1 < s->size())) continue;
            const double len = d / side;
            double angle = std::atan2(b.y - a.y, b.x - a.x);
            if (angle < 0) angle += std::numbers::pi;
            if (angle >= std::numbers::pi) angle -= std::numbers::pi;
            const double bin = angle / (std::numbers::pi / kGlyphDirections);
            const int d0 = int(bin) % kGlyphDirections, d1 = (d0 + 1) % kGlyphDirections;
            const double fd = bin - std::floor(bin);
            const Pt mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            splat(dirs, kGlyphGrid, u(mid), v(mid), len * (1 - fd), kGlyphDirections, d0);
            splat(dirs, kGlyphGrid, u(mid), v(mid), len * fd, kGlyphDirections, d1);
            strokeLength += len;
            a = b;
        }
        total += strokeLength;
        if (strokeLength == 0) {
            // A dot: a little of every direction where it sits.
            for (int d = 0; d < kGlyphDirections; ++d)
                splat(dirs, kGlyphGrid, u(s->front()), v(s->front()), 0.05, kGlyphDirections, d);
            total += 0.05 * kGlyphDirections;
        }
    }
    if (total > 0)
        for (int i = 0; i < kGlyphGrid * kGlyphGrid * kGlyphDirections; ++i) dirs[i] = float(dirs[i] / total * 8);
    const double w = std::max(box.width(), 0.05 * minSide), h = std::max(box.height(), 0.05 * minSide);
    shape[0] = float(std::clamp(std::log(h / w), -3.0, 3.0));
    // How wide the glyph is against the other glyphs of its line, not against its own height: a
    // hooked 1 is narrower than its neighbours, while a hand that writes narrow writes its short-
    // barred 7 as wide as its other digits. (How tall a glyph is against its line is for the line
    // fit to judge: a line of small letters only would make every letter look like a capital.)
    if (lineWidth > 0) shape[1] = float(std::clamp(std::log(w / lineWidth), -3.0, 3.0));
    return f;
}

namespace {

// Points every `step` along the stroke, its ends kept.
Polyline evenly(const Polyline& s, double step) {
    Polyline out;
    if (s.empty()) return out;
    out.push_back(s.front());
    double carried = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const Pt a = s[i - 1], b = s[i];
        const double d = std::hypot(b.x - a.x, b.y - a.y);
        if (d <= 0) continue;
        double at = step - carried;
        for (; at <= d; at += step) out.push_back(Pt{a.x + (b.x - a.x) * at / d, a.y + (b.y - a.y) * at / d});
        carried = d - (at - step);
    }
    if (std::hypot(out.back().x - s.back().x, out.back().y - s.back().y) > 1e-12) out.push_back(s.back());
    return out;
}

} // namespace

std::vector<float> pairFeatures(const std::vector<const Polyline*>& strokes, const Box& box, double lineWidth) {
    std::vector<float> f(kPairFeatureCount, 0.f);
    // A flat mark or a dot is measured against its longer side, so nothing blows up.
    const double side = std::max({box.width(), box.height(), 1e-9});
    const double height = std::max(box.height(), 0.05 * side), width = std::max(box.width(), 0.05 * side);
    // The main stroke spans most of the height; a piece the pen lifted at its upper end (a 7's
    // bar drawn apart from its stem) goes before it.
    std::size_t main = strokes.size();
    double tallest = -1;
    std::vector<Box> boxes;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        Box b;
        for (const Pt& p : *strokes[i]) b.add(p);
        boxes.push_back(b);
        if (!strokes[i]->empty() && b.height() > tallest) {
            tallest = b.height();
            main = i;
        }
    }
    if (main == strokes.size()) return f;
    // Drawn from the upper end down to the foot, whichever way the pen went.
    Polyline s = *strokes[main];
    if (s.front().y < s.back().y) std::reverse(s.begin(), s.end());
    std::vector<bool> used(strokes.size(), false);
    used[main] = true;
    {
        std::size_t lead = strokes.size();
        double nearest = 0.15 * height;
        bool fromBack = false;
        for (std::size_t i = 0; i < strokes.size(); ++i) {
            if (used[i] || strokes[i]->empty()) continue;
            for (bool back : {false, true}) {
                const Pt& e = back ? strokes[i]->back() : strokes[i]->front();
                const double d = std::hypot(e.x - s.front().x, e.y - s.front().y);
                if (d < nearest) {
                    nearest = d;
                    lead = i;
                    fromBack = back;
                }
            }
        }
        if (lead < strokes.size()) {
            Polyline piece = *strokes[lead];
            if (!fromBack) std::reverse(piece.begin(), piece.end());
            s.insert(s.begin(), piece.begin(), piece.end());
            used[lead] = true;
        }
    }
    s = evenly(s, height / 40);
    auto u = [&](const Pt& p) { return float(std::clamp((p.x - box.left) / width, -0.5, 1.5)); };
    auto v = [&](const Pt& p) { return float(std::clamp((p.y - box.bottom) / height, -0.5, 1.5)); };
    const double total = pathLength(s);
    // The corner: the furthest up and right along the first part of the stroke, where a 7's bar
    // turns down into its stem and a 1's flag meets the top of its stem.
    std::size_t corner = 0;
    {
        double best = -1e30, along = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (i > 0) along += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
            if (along > 0.7 * total) break;
            const double score = s[i].y + s[i].x;
            if (score > best) {
                best = score;
                corner = i;
            }
        }
    }
    const Pt start = s.front(), end = s.back(), c = s[corner];
    f[0] = u(start);
    f[1] = v(start);
    f[2] = u(end);
    f[3] = v(end);
    f[4] = u(c);
    f[5] = v(c);
    f[6] = float((c.y - start.y) / height); // the lead-in's rise: a 1's flag climbs, a 7's bar runs flat
    f[7] = float((c.x - start.x) / height);
    const double leadIn = pathLength(s, 0, corner);
    f[8] = float(leadIn / height);
    // How the lead-in bows away from its chord (up and over, as a flag that curls into the stem).
    {
        const double cx = c.x - start.x, cy = c.y - start.y, chord = std::hypot(cx, cy);
        double bow = 0;
        if (chord > 1e-9)
            for (std::size_t i = 0; i <= corner; ++i) {
                const double side = (cx * (s[i].y - start.y) - cy * (s[i].x - start.x)) / chord;
                if (std::abs(side) > std::abs(bow)) bow = side;
            }
        f[9] = float(bow / height);
    }
    f[10] = float((end.x - c.x) / height); // the stem's lean: a 7's runs back to the left
    f[11] = float((c.y - end.y) / height);
    // How sharply the pen turns at the corner, over a tenth of the height either side.
    {
        const std::size_t a = corner >= 4 ? corner - 4 : 0, b = std::min(s.size() - 1, corner + 4);
        const double ax = c.x - s[a].x, ay = c.y - s[a].y, bx = s[b].x - c.x, by = s[b].y - c.y;
        const double na = std::hypot(ax, ay), nb = std::hypot(bx, by);
        f[12] = na > 1e-9 && nb > 1e-9 ? float((ax * bx + ay * by) / (na * nb)) : 1.f;
        // The pen's first way out of the start.
        const std::size_t k = std::min<std::size_t>(s.size() - 1, 4);
        const double dx = s[k].x - start.x, dy = s[k].y - start.y, n = std::hypot(dx, dy);
        if (n > 1e-9) {
            f[13] = float(dx / n);
            f[14] = float(dy / n);
        }
    }
    {
        const double chord = std::hypot(end.x - c.x, end.y - c.y);
        f[15] = chord > 1e-9 ? float(std::min(pathLength(s, corner) / chord, 3.0)) : 1.f;
    }
    f[16] = float(std::clamp(std::log(height / width), -3.0, 3.0));
    if (lineWidth > 0) f[17] = float(std::clamp(std::log(width / lineWidth), -3.0, 3.0));
    // The other strokes: a crossbar over the middle of the stem, and how much other ink there is.
    double other = 0;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (used[i] || strokes[i]->empty()) continue;
        const double len = pathLength(*strokes[i]);
        other += len;
        const Box& b = boxes[i];
        const double mid = (b.bottom + b.top) / 2;
        if (b.width() > b.height() && mid > box.bottom + 0.2 * height && mid < box.bottom + 0.8 * height)
            f[18] = std::max(f[18], float(b.width() / height));
    }
    f[19] = float(std::min(other / height, 3.0));
    // Where the stroke rises highest against its corner, and how far the lead-in reaches left.
    std::size_t top = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].y > s[top].y) top = i;
    f[20] = u(s[top]) - f[4];
    f[21] = float(std::min(total / height, 4.0));
    // How far the stroke runs along its top: a 7's bar does, from its left end to the corner, even
    // when a stub at the bar's left end makes the pen start lower; a 1's flag meets the top only
    // at the corner.
    for (const auto& [k, level] : {std::pair{22, 0.9}, std::pair{23, 0.8}}) {
        double lo = 1e30, hi = -1e30;
        for (const Pt& p : s)
            if (p.y >= s[top].y - (1 - level) * height) {
                lo = std::min(lo, p.x);
                hi = std::max(hi, p.x);
            }
        f[std::size_t(k)] = float(std::max(hi - lo, 0.0) / height);
    }
    // The slope of the lead-in's second half, into the corner, and of its first: halfway along a
    // 7's lead-in the pen is on its bar, however it started.
    {
        std::size_t half = 0;
        const double midway = leadIn / 2;
        for (double along = 0; half < corner && along < midway; ++half)
            along += std::hypot(s[half + 1].x - s[half].x, s[half + 1].y - s[half].y);
        auto angle = [&](const Pt& a, const Pt& b) {
            return std::hypot(b.x - a.x, b.y - a.y) > 1e-9 * height ? float(std::atan2(b.y - a.y, b.x - a.x)) : 0.f;
        };
        f[24] = angle(s[half], c);
        f[25] = angle(start, s[half]);
    }
    for (float& x : f) x = std::clamp(x, -4.f, 4.f);
    return f;
}

bool GlyphNet::hasClass(const std::string& ch) const {
    return std::any_of(classes.begin(), classes.end(), [&](const ClassInfo& k) { return k.ch == ch; });
}

bool GlyphNet::looksLike(const std::string& bytes) {
    return bytes.rfind(kMagic, 0) == 0;
}

GlyphNet GlyphNet::parse(const std::string& bytes) {
    if (!looksLike(bytes)) throw InkModelError("not a glyph classifier");
    const std::size_t headerEnd = bytes.find('\n', std::strlen(kMagic));
    if (headerEnd == std::string::npos) throw InkModelError("the glyph classifier is cut short");
    const nlohmann::json j = nlohmann::json::parse(bytes.begin() + std::ptrdiff_t(std::strlen(kMagic)),
                                                   bytes.begin() + std::ptrdiff_t(headerEnd), nullptr, false);
    GlyphNet net;
    int members = 1, features = 1;
    std::vector<int> pairInputs;
    try {
        if (!j.is_object()) throw InkModelError("the glyph classifier's header is not JSON");
        net.inputs = j.at("inputs").get<int>();
        features = j.value("features", 1);
        net.hidden = j.at("hidden").get<int>();
        members = j.value("members", 1);
        const auto& classes = j.at("classes");
        const auto& boxes = j.at("boxes");
        const auto& strokes = j.at("strokes");
        if (!classes.is_array() || classes.size() != boxes.size() || classes.size() != strokes.size())
            throw InkModelError("the glyph classifier's classes and boxes differ in number");
        for (std::size_t i = 0; i < classes.size(); ++i) {
            ClassInfo c;
            c.ch = classes[i].get<std::string>();
            const auto& b = boxes[i];
            c.box.bottom = b.at(0).get<double>();
            c.box.top = b.at(1).get<double>();
            c.box.left = 0;
            c.box.right = b.at(2).get<double>();
            c.box.empty = false;
            c.strokes = strokes[i].get<int>();
            if (utf8Chars(c.ch).size() != 1) throw InkModelError("a glyph classifier class is not one character");
            net.classes.push_back(std::move(c));
        }
        if (j.contains("pairs")) {
            const auto& pairs = j.at("pairs");
            if (!pairs.is_array() || pairs.size() > kMaxPairs)
                throw InkModelError("the glyph classifier's pair specialists are malformed");
            for (const auto& pj : pairs) {
                Pair pair;
                pair.first = pj.at("first").get<std::string>();
                pair.second = pj.at("second").get<std::string>();
                pair.hidden = pj.at("hidden").get<int>();
                pairInputs.push_back(pj.at("inputs").get<int>());
                net.pairs.push_back(std::move(pair));
            }
        }
    } catch (const nlohmann::json::exception&) {
        throw InkModelError("the glyph classifier's header is malformed");
    }
    const int c = int(net.classes.size());
    if (net.inputs != kGlyphFeatureCount || features != kGlyphFeatureVersion)
        throw InkModelError("the glyph classifier reads other features");
    if (net.hidden < 1 || net.hidden > kMaxUnits || c < 1 || c > kMaxClasses || members < 1 || members > kMaxMembers)
        throw InkModelError("the glyph classifier's sizes are out of range");
    for (std::size_t k = 0; k < net.pairs.size(); ++k) {
        const Pair& pair = net.pairs[k];
        if (pairInputs[k] != kPairFeatureCount)
            throw InkModelError("a pair specialist of the glyph classifier reads other features");
        if (pair.hidden < 1 || pair.hidden > kMaxUnits || !net.hasClass(pair.first) || !net.hasClass(pair.second) ||
            pair.first == pair.second)
            throw InkModelError("a pair specialist of the glyph classifier is out of range");
    }
    auto sizeOf = [](std::size_t inputs, std::size_t hidden, std::size_t outputs) {
        return inputs * 2 + hidden * inputs + hidden + outputs * hidden + outputs;
    };
    const std::size_t floats = sizeOf(std::size_t(net.inputs), std::size_t(net.hidden), std::size_t(c));
    std::size_t pairFloats = 0;
    for (const Pair& pair : net.pairs) pairFloats += sizeOf(kPairFeatureCount, std::size_t(pair.hidden), 2);
    const std::size_t body = bytes.size() - headerEnd - 1;
    if (body != (floats * std::size_t(members) + pairFloats) * 4)
        throw InkModelError("the glyph classifier's weights are not the size its header says");
    std::vector<float> all(floats * std::size_t(members) + pairFloats);
    static_assert(std::endian::native == std::endian::little, "weights are stored little-endian");
    std::memcpy(all.data(), bytes.data() + headerEnd + 1, all.size() * 4);
    for (float x : all)
        if (!std::isfinite(x)) throw InkModelError("the glyph classifier holds a weight that is not a number");
    auto take = [&, at = std::size_t(0)](std::size_t n) mutable {
        std::vector<float> out(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + n));
        at += n;
        return out;
    };
    auto takeNetwork = [&](std::size_t inputs, std::size_t hidden, std::size_t outputs) {
        Member w;
        w.mean = take(inputs);
        w.scale = take(inputs);
        w.w1 = take(hidden * inputs);
        w.b1 = take(hidden);
        w.w2 = take(outputs * hidden);
        w.b2 = take(outputs);
        return w;
    };
    for (int m = 0; m < members; ++m)
        net.members.push_back(takeNetwork(std::size_t(net.inputs), std::size_t(net.hidden), std::size_t(c)));
    for (Pair& pair : net.pairs) pair.net = takeNetwork(kPairFeatureCount, std::size_t(pair.hidden), 2);
    return net;
}

std::string GlyphNet::serialize() const {
    nlohmann::json j;
    j["inputs"] = inputs;
    j["features"] = kGlyphFeatureVersion;
    j["hidden"] = hidden;
    nlohmann::json classesJ = nlohmann::json::array(), boxes = nlohmann::json::array(),
                   strokesJ = nlohmann::json::array();
    auto rounded = [](double x) { return std::round(x * 1000) / 1000; };
    for (const ClassInfo& c : classes) {
        classesJ.push_back(c.ch);
        boxes.push_back({rounded(c.box.bottom), rounded(c.box.top), rounded(c.box.width())});
        strokesJ.push_back(c.strokes);
    }
    j["classes"] = classesJ;
    j["boxes"] = boxes;
    j["strokes"] = strokesJ;
    if (members.size() != 1) j["members"] = members.size();
    if (!pairs.empty()) {
        nlohmann::json pairsJ = nlohmann::json::array();
        for (const Pair& p : pairs)
            pairsJ.push_back(
                {{"first", p.first}, {"second", p.second}, {"hidden", p.hidden}, {"inputs", kPairFeatureCount}});
        j["pairs"] = pairsJ;
    }
    std::string out = kMagic + j.dump() + "\n";
    auto append = [&](const Member& m) {
        for (const std::vector<float>* part : {&m.mean, &m.scale, &m.w1, &m.b1, &m.w2, &m.b2})
            out.append(reinterpret_cast<const char*>(part->data()), part->size() * 4);
    };
    for (const Member& m : members) append(m);
    for (const Pair& p : pairs) append(p.net);
    return out;
}

void GlyphNet::forward(const Member& m, const std::vector<float>& features, std::vector<float>& x,
                       std::vector<float>& h, std::vector<float>& p) const {
    forward(m, inputs, hidden, int(classes.size()), features, x, h, p);
}

double GlyphNet::firstShare(const Pair& pair, const std::vector<float>& features) {
    std::vector<float> x, h, p;
    forward(pair.net, kPairFeatureCount, pair.hidden, 2, features, x, h, p);
    return p[0];
}

void GlyphNet::forward(const Member& m, int inputs, int hidden, int outputs, const std::vector<float>& features,
                       std::vector<float>& x, std::vector<float>& h, std::vector<float>& p) {
    const std::size_t c = std::size_t(outputs);
    x.resize(std::size_t(inputs));
    h.resize(std::size_t(hidden));
    p.resize(c);
    for (int i = 0; i < inputs; ++i)
        x[std::size_t(i)] = (features[std::size_t(i)] - m.mean[std::size_t(i)]) * m.scale[std::size_t(i)];
    for (int k = 0; k < hidden; ++k) {
        const float* row = m.w1.data() + std::size_t(k) * inputs;
        float sum = m.b1[std::size_t(k)];
        for (int i = 0; i < inputs; ++i) sum += row[i] * x[std::size_t(i)];
        h[std::size_t(k)] = std::max(sum, 0.f);
    }
    float top = -1e30f;
    for (std::size_t k = 0; k < c; ++k) {
        const float* row = m.w2.data() + k * std::size_t(hidden);
        float sum = m.b2[k];
        for (int i = 0; i < hidden; ++i) sum += row[i] * h[std::size_t(i)];
        p[k] = sum;
        top = std::max(top, sum);
    }
    float total = 0;
    for (float& v : p) total += (v = std::exp(v - top));
    for (float& v : p) v /= total;
}

std::vector<float> GlyphNet::classify(const std::vector<float>& features) const {
    std::vector<float> mean(classes.size(), 0.f), x, h, p;
    for (const Member& m : members) {
        forward(m, features, x, h, p);
        for (std::size_t k = 0; k < p.size(); ++k) mean[k] += p[k] / float(members.size());
    }
    return mean;
}

} // namespace quirn::core::inkmodels
