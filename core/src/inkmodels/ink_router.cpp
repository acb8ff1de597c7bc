/*
 * Estimates how likely a piece of ink is text or maths. A successful load must come before
 * classify, which copies the model out under the mutex and computes without it. The stroke
 * features are measured first on either path, so ink with wrong counts is refused even when the
 * glyph odds then decide.
 */
#include "inkmodels/ink_router.h"

#include "inkmodels/ink_readers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quirn::core::inkmodels {

using json = nlohmann::json;

std::map<std::string, double> inkFeatures(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) {
    uint64_t total = 0;
    for (uint32_t c : counts) total += c;
    if (total != points.size()) throw InkModelError("the point counts do not add up to the points");
    if (points.empty()) throw InkModelError("no ink to classify");
    // A stroke without points has no entry by the input's rules; one sent anyway is skipped,
    // never read (its first point would lie past the end of the list).
    std::vector<uint32_t> strokes;
    strokes.reserve(counts.size());
    for (uint32_t c : counts)
        if (c > 0) strokes.push_back(c);
    // There is at least one point here, so at least one stroke too, and the later division by the
    // stroke count and sorted.back() have something to work on.
    float minX = points[0].x, maxX = points[0].x;
    std::vector<double> heights;
    int straight = 0;
    double path = 0;
    std::size_t at = 0;
    for (uint32_t c : strokes) {
        float lo = points[at].y, hi = points[at].y;
        double len = 0;
        for (std::size_t i = at; i < at + c; ++i) {
            minX = std::min(minX, points[i].x);
            maxX = std::max(maxX, points[i].x);
            lo = std::min(lo, points[i].y);
            hi = std::max(hi, points[i].y);
            if (i > at) len += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        }
        const double chord = std::hypot(points[at + c - 1].x - points[at].x, points[at + c - 1].y - points[at].y);
        // An L with equal arms gives 1.41 / 2 = 0.71 and is not straight. A dot has no length and
        // is skipped, which also avoids 0 / 0.
        if (len > 0 && chord / len > 0.92) ++straight;
        heights.push_back(hi - lo);
        path += len;
        at += c;
    }
    std::vector<double> sorted = heights;
    std::sort(sorted.begin(), sorted.end());
    // An even count takes the upper middle: heights 2, 4, 10, 12 give 10. The floor of 1 keeps
    // flat strokes from making the divisor zero.
    const double median = std::max(1.0, sorted[sorted.size() / 2]);
    const double width = std::max(1.0, double(maxX - minX));
    return {
        {"strokesPerChar", double(strokes.size()) / std::max(1.0, width / median)},
        {"straightShare", double(straight) / double(strokes.size())},
        {"inkPerWidth", path / width},
        {"heightRatio", sorted.back() / median},
    };
}

InkRouter& InkRouter::instance() {
    static InkRouter* router = new InkRouter;
    return *router;
}

void InkRouter::load(const std::vector<uint8_t>& model, uint32_t classes) {
    if (classes != 2) throw InkModelError("the router tells 2 classes apart, not " + std::to_string(classes));
    // With exceptions off, broken JSON yields a discarded value, which is not an object and fails
    // the next check.
    const json j = json::parse(model.begin(), model.end(), nullptr, false);
    if (!j.is_object() || j.value("format", std::string()) != "quirn-ink-router")
        throw InkModelError("not an ink router model");
    std::map<std::string, double> weights;
    try {
        for (const auto& [name, w] : j.at("weights").items()) weights[name] = w.get<double>();
        const double bias = j.at("bias").get<double>();
        const bool byGlyphs = j.value("byGlyphs", false);
        // Everything that can throw on a bad field has run by now, so a damaged model leaves the
        // earlier one in place.
        std::lock_guard lock(mutex_);
        byGlyphs_ = byGlyphs;
        weights_ = std::move(weights);
        bias_ = bias;
        loaded_ = true;
    } catch (const json::exception&) {
        throw InkModelError("the ink router model is damaged");
    }
}

bool InkRouter::loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

std::vector<float> InkRouter::classify(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const {
    std::map<std::string, double> weights;
    double bias;
    bool byGlyphs;
    {
        std::lock_guard lock(mutex_);
        if (!loaded_) throw InkModelError("the ink router is not loaded");
        weights = weights_;
        bias = bias_;
        byGlyphs = byGlyphs_;
    }
    const auto features = inkFeatures(points, counts);
    if (byGlyphs) {
        if (const auto odds = TextReader::instance().mathOdds(points, counts); odds && odds->glyphs > 0) {
            // Stretches the share away from one half: 0.6 becomes 0.66, 0.75 becomes 0.9, and 1 is
            // capped at 0.98.
            double math = std::clamp(0.5 + (odds->share - 0.5) * 1.6, 0.02, 0.98);
            if (odds->equals) math = std::max(math, 0.85);
            return {float(1 - math), float(math)};
        }
    }
    double score = bias;
    // A weight whose name matches no feature adds nothing. A score of 0 gives 0.5.
    for (const auto& [name, w] : weights)
        if (const auto it = features.find(name); it != features.end()) score += w * it->second;
    const float math = float(1 / (1 + std::exp(-score)));
    return {1 - math, math};
}

} // namespace quirn::core::inkmodels
