#pragma once
// The text-or-math router: a logistic model of our own over stroke features, read from our own
// JSON file under the packaged name "scribane-router-v0.1.0.onnx":
//   {"format": "quirn-ink-router", "classes": ["text", "math"], "bias": b, "weights": {feature: w}}
// The score is bias + sum of weight * feature; P(math) = logistic(score), P(text) = 1 - P(math).
// Features of a piece of ink (y up, as the readers get it): "strokesPerChar" (strokes per
// x-height of width), "straightShare" (share of strokes that are nearly straight), "inkPerWidth"
// (pen path per unit of width, in x-heights), "heightRatio" (tallest stroke over the median height).
//
// With "byGlyphs": true the router asks the text reader, once its model is loaded, what the ink's
// glyphs look like: P(math) follows the share of them that read as digits and operators (an "="
// makes it maths), which tells a sum from a word at any size and in any hand far better than the
// stroke features; the features answer while the text reader is not loaded.
#include "wire/records.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

class InkModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The features named above; throws InkModelError when the counts don't match the points.
std::map<std::string, double> inkFeatures(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts);

class InkRouter {
public:
    static InkRouter& instance();
    void load(const std::vector<uint8_t>& model, uint32_t classes);
    bool loaded() const;
    // {P(text), P(math)}.
    std::vector<float> classify(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const;

private:
    mutable std::mutex mutex_;
    bool loaded_ = false;
    bool byGlyphs_ = false;
    double bias_ = 0;
    std::map<std::string, double> weights_;
};

} // namespace quirn::core::inkmodels
