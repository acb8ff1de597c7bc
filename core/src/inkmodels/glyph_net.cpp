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
    } catch (const nlohmann::json::exception&) {
        throw InkModelError("the glyph classifier's header is malformed");
    }
    const int c = int(net.classes.size());
    if (net.inputs != kGlyphFeatureCount || features != kGlyphFeatureVersion)
        throw InkModelError("the glyph classifier reads other features");
    if (net.hidden < 1 || net.hidden > kMaxUnits || c < 1 || c > kMaxClasses || members < 1 || members > kMaxMembers)
        throw InkModelError("the glyph classifier's sizes are out of range");
    const std::size_t floats = std::size_t(net.inputs) * 2 + std::size_t(net.hidden) * net.inputs + net.hidden +
                               std::size_t(c) * net.hidden + c;
    const std::size_t body = bytes.size() - headerEnd - 1;
    if (body != floats * 4 * std::size_t(members))
        throw InkModelError("the glyph classifier's weights are not the size its header says");
    std::vector<float> all(floats * std::size_t(members));
    static_assert(std::endian::native == std::endian::little, "weights are stored little-endian");
    std::memcpy(all.data(), bytes.data() + headerEnd + 1, all.size() * 4);
    for (float x : all)
        if (!std::isfinite(x)) throw InkModelError("the glyph classifier holds a weight that is not a number");
    auto take = [&, at = std::size_t(0)](std::size_t n) mutable {
        std::vector<float> out(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + n));
        at += n;
        return out;
    };
    for (int m = 0; m < members; ++m) {
        Member& w = net.members.emplace_back();
        w.mean = take(std::size_t(net.inputs));
        w.scale = take(std::size_t(net.inputs));
        w.w1 = take(std::size_t(net.hidden) * net.inputs);
        w.b1 = take(std::size_t(net.hidden));
        w.w2 = take(std::size_t(c) * net.hidden);
        w.b2 = take(std::size_t(c));
    }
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
    std::string out = kMagic + j.dump() + "\n";
    for (const Member& m : members)
        for (const std::vector<float>* part : {&m.mean, &m.scale, &m.w1, &m.b1, &m.w2, &m.b2})
            out.append(reinterpret_cast<const char*>(part->data()), part->size() * 4);
    return out;
}

void GlyphNet::forward(const Member& m, const std::vector<float>& features, std::vector<float>& x,
                       std::vector<float>& h, std::vector<float>& p) const {
    const std::size_t c = classes.size();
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
