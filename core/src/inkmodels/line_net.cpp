/*
 * Reads a network file into a list of layers and one flat block of weights, then runs a line's
 * strip through them to get log-probabilities per frame. Parsing checks that every layer fits the
 * one before it and that the weights are all there, so the run indexes its buffers without
 * checking again. Data stays channel first throughout: channels x rows x columns through the
 * convolutions, then features x frames once the columns layer has flattened it. Convolutions,
 * linear layers and the input side of the LSTM share one matrix product that adds to its target,
 * so each of them writes its biases there first. The run keeps its working buffers local and
 * leaves the network unchanged.
 */
#include "inkmodels/line_net.h"

#include "inkmodels/ink_router.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quirn::core::inkmodels {

namespace {

// The newline belongs to the mark: a version "10" would not pass for "1", and the JSON begins
// right after it.
constexpr const char* kMagic = "quirn-linenet 1\n";
constexpr int kMaxClasses = 512;
constexpr int kMaxUnits = 2048;
constexpr std::size_t kMaxLayers = 32;
constexpr int kFirstChannels = 5; // the picture's channels before it held the rows the line crosses

// C[m][n] += sum over k of A[m][k] * B[k][n]: A is m x k (a layer's weights), B is k x n (its
// input, one row per input feature), C is m x n. Four rows of C at a time over a tile of columns,
// so each row of B read is used four times while it is in the cache.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=haswell", "default")))
#endif
void gemm(const float* a, const float* b, float* c, int m, int k, int n) {
    // A tile of 256 floats is 1 KB of a row, so the four rows of C and the one row of B in use
    // take about 5 KB. C is added to, never cleared, and must not overlap A or B.
    constexpr int kTile = 256;
    for (int n0 = 0; n0 < n; n0 += kTile) {
        const int nn = std::min(kTile, n - n0);
        int i = 0;
        for (; i + 4 <= m; i += 4) {
            float* c0 = c + std::size_t(i) * std::size_t(n) + n0;
            float* c1 = c0 + n;
            float* c2 = c1 + n;
            float* c3 = c2 + n;
            const float* a0 = a + std::size_t(i) * std::size_t(k);
            for (int p = 0; p < k; ++p) {
                const float w0 = a0[p], w1 = a0[k + p], w2 = a0[2 * k + p], w3 = a0[3 * k + p];
                const float* row = b + std::size_t(p) * std::size_t(n) + n0;
                for (int j = 0; j < nn; ++j) {
                    const float v = row[j];
                    c0[j] += w0 * v;
                    c1[j] += w1 * v;
                    c2[j] += w2 * v;
                    c3[j] += w3 * v;
                }
            }
        }
        // The rows left when m is not a multiple of four: with m = 79, rows 0 to 75 go by fours
        // and 76 to 78 come here.
        for (; i < m; ++i) {
            float* c0 = c + std::size_t(i) * std::size_t(n) + n0;
            const float* a0 = a + std::size_t(i) * std::size_t(k);
            for (int p = 0; p < k; ++p) {
                const float w0 = a0[p];
                const float* row = b + std::size_t(p) * std::size_t(n) + n0;
                for (int j = 0; j < nn; ++j) c0[j] += w0 * row[j];
            }
        }
    }
}

// One 3x3 convolution, padded by one, then ReLU and a max-pool of ph x pw: `in` is channels x h x w.
std::vector<float> conv(const std::vector<float>& in, int channels, int h, int w, const float* weight,
                        const float* bias, int out, int ph, int pw, int& oh, int& ow) {
    const std::size_t plane = std::size_t(h) * std::size_t(w);
    // The input laid out so that the convolution is one product: a row for each input channel and
    // each of the nine places of the kernel, a column for each output pixel.
    std::vector<float> cols(std::size_t(channels) * 9 * plane, 0.f);
    for (int ch = 0; ch < channels; ++ch)
        for (int ky = 0; ky < 3; ++ky)
            for (int kx = 0; kx < 3; ++kx) {
                // The row order has to match the weights' [in][3][3] layout, since the product
                // pairs them by index: channel 2, ky 1, kx 2 is row 2 * 9 + 5 = 23.
                float* row = cols.data() + (std::size_t(ch) * 9 + std::size_t(ky * 3 + kx)) * plane;
                const float* src = in.data() + std::size_t(ch) * plane;
                for (int y = 0; y < h; ++y) {
                    const int sy = y + ky - 1;
                    // A source row above or below the picture leaves its zeros in place, which is
                    // the padding.
                    if (sy < 0 || sy >= h) continue;
                    // Keeps x + kx - 1 inside the row: kx = 0 starts at column 1, kx = 2 stops one
                    // column before the end, and kx = 1 covers the whole width.
                    const int x0 = std::max(0, 1 - kx), x1 = std::min(w, w + 1 - kx);
                    const float* s = src + std::size_t(sy) * std::size_t(w);
                    float* d = row + std::size_t(y) * std::size_t(w);
                    for (int x = x0; x < x1; ++x) d[x] = s[x + kx - 1];
                }
            }
    std::vector<float> full(std::size_t(out) * plane);
    for (int o = 0; o < out; ++o) std::fill_n(full.data() + std::size_t(o) * plane, plane, bias[o]);
    gemm(weight, cols.data(), full.data(), out, channels * 9, int(plane));
    // Both divisions come out even: parse refuses a pool height that does not divide the rows, and
    // run pads the width to a multiple of the whole stride.
    oh = h / ph;
    ow = w / pw;
    if (ph == 1 && pw == 1) {
        for (float& v : full) v = std::max(v, 0.f);
        return full;
    }
    std::vector<float> pooled(std::size_t(out) * std::size_t(oh) * std::size_t(ow));
    for (int o = 0; o < out; ++o)
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                // Starting from zero does the ReLU and the pooling in one pass: a window of -3 and
                // -1 gives 0, one of -3 and 2 gives 2.
                float best = 0; // the ReLU's floor
                for (int dy = 0; dy < ph; ++dy)
                    for (int dx = 0; dx < pw; ++dx)
                        best = std::max(best, full[std::size_t(o) * plane + std::size_t(y * ph + dy) * std::size_t(w) +
                                                   std::size_t(x * pw + dx)]);
                pooled[(std::size_t(o) * std::size_t(oh) + std::size_t(y)) * std::size_t(ow) + std::size_t(x)] = best;
            }
    return pooled;
}

float sigmoid(float x) {
    // For a very negative x the exponential becomes infinite and the quotient 0, so the result
    // stays between 0 and 1.
    return 1.f / (1.f + std::exp(-x));
}

} // namespace

bool LineNet::looksLike(const std::string& bytes) {
    // Searching backwards from position 0 can match only at the very start, so a large file is not
    // scanned.
    return bytes.rfind(kMagic, 0) == 0;
}

LineNet LineNet::parse(const std::string& bytes) {
    if (!looksLike(bytes)) throw InkModelError("not a line reader network");
    const std::size_t start = std::strlen(kMagic);
    const std::size_t eol = bytes.find('\n', start);
    if (eol == std::string::npos) throw InkModelError("the line reader network has no header");
    // With exceptions turned off, bad JSON comes back as a discarded value, which is not an
    // object; the next test therefore catches both broken JSON and JSON of another type.
    const nlohmann::json j = nlohmann::json::parse(bytes.begin() + std::ptrdiff_t(start),
                                                   bytes.begin() + std::ptrdiff_t(eol), nullptr, false);
    if (!j.is_object()) throw InkModelError("the line reader network's header is not JSON");
    LineNet net;
    try {
        for (const auto& c : j.at("classes")) net.classes_.push_back(c.get<std::string>());
        // A network made before the picture gained its last channels reads the first ones.
        net.channels_ = j.at("channels").get<int>();
        if (j.at("height").get<int>() != LineImage::kHeight || net.channels_ < kFirstChannels ||
            net.channels_ > LineImage::kChannels)
            throw InkModelError("the line reader network was made for another picture of the line");
        if (j.contains("decode")) {
            const auto& d = j.at("decode");
            net.decode_.lmWeight = d.value("lmWeight", net.decode_.lmWeight);
            net.decode_.wordSlack = d.value("wordSlack", net.decode_.wordSlack);
            // The reader cuts its hypotheses down to this number at every frame, so it must be at
            // least one: 0 becomes 1 and 100 becomes 64. Settings the header leaves out keep their
            // defaults.
            net.decode_.beam = std::clamp(d.value("beam", net.decode_.beam), 1, 64);
        }
        if (j.at("layers").size() > kMaxLayers) throw InkModelError("the line reader network has too many layers");
        for (const auto& l : j.at("layers")) {
            Layer layer;
            const std::string type = l.at("type").get<std::string>();
            if (type == "conv") {
                layer.kind = Layer::Kind::conv;
                layer.in = l.at("in").get<int>();
                layer.out = l.at("out").get<int>();
                layer.poolH = l.at("pool").at(0).get<int>();
                layer.poolW = l.at("pool").at(1).get<int>();
            } else if (type == "columns") {
                layer.kind = Layer::Kind::columns;
            } else if (type == "linear") {
                layer.kind = Layer::Kind::linear;
                layer.in = l.at("in").get<int>();
                layer.out = l.at("out").get<int>();
                layer.relu = l.value("relu", false);
            } else if (type == "lstm") {
                layer.kind = Layer::Kind::lstm;
                layer.in = l.at("in").get<int>();
                // This is the size of one way; the layer hands on twice as many features.
                layer.out = l.at("hidden").get<int>();
            } else {
                throw InkModelError("the line reader network has a layer of an unknown kind: " + type);
            }
            net.layers_.push_back(layer);
        }
    } catch (const nlohmann::json::exception&) {
        throw InkModelError("the line reader network's header is malformed");
    }
    if (net.classes_.size() < 2 || net.classes_.size() > std::size_t(kMaxClasses) || !net.classes_.front().empty())
        throw InkModelError("the line reader network's classes must start with the blank");
    // Shapes: the picture's channels and rows through the convolutions, then features per column.
    int channels = net.channels_, rows = LineImage::kHeight, features = -1;
    // The running count of floats is also the offset of the next layer's weights. Features stay at
    // -1 until the columns layer, so a linear or LSTM layer placed before it fails its size check,
    // its input being above zero.
    std::size_t count = 0;
    net.stride_ = 1;
    for (Layer& l : net.layers_) {
        l.weights = count;
        // A columns layer has no sizes of its own and no weights, so only the other kinds are
        // measured.
        const bool sane =
            l.kind == Layer::Kind::columns || (l.in > 0 && l.in <= kMaxUnits && l.out > 0 && l.out <= kMaxUnits);
        if (!sane) throw InkModelError("the line reader network has a layer of impossible size");
        switch (l.kind) {
        case Layer::Kind::conv:
            if (features >= 0 || l.in != channels || l.poolH < 1 || l.poolW < 1 || l.poolH > 4 || l.poolW > 4 ||
                rows % l.poolH != 0)
                throw InkModelError("the line reader network's convolutions do not fit together");
            // Nine weights for each pair of channels and one bias per output: 5 channels in and 16
            // out take 16 * 5 * 9 + 16 = 736 floats.
            count += std::size_t(l.out) * std::size_t(l.in) * 9 + std::size_t(l.out);
            channels = l.out;
            rows /= l.poolH;
            net.stride_ *= l.poolW;
            break;
        case Layer::Kind::columns:
            if (features >= 0) throw InkModelError("the line reader network takes its columns twice");
            // Each row of each channel becomes a feature of its column: 32 channels with 4 rows
            // left give 128.
            features = channels * rows;
            break;
        case Layer::Kind::linear:
            if (l.in != features) throw InkModelError("the line reader network's layers do not fit together");
            count += std::size_t(l.out) * std::size_t(l.in) + std::size_t(l.out);
            features = l.out;
            break;
        case Layer::Kind::lstm:
            if (l.in != features) throw InkModelError("the line reader network's layers do not fit together");
            // Each way has its own input weights, recurrent weights and biases. With 128 in and 96
            // hidden, one way takes 384 * (128 + 96) + 384 = 86400 floats, and both take 172800.
            count += 2 * (std::size_t(4 * l.out) * std::size_t(l.in + l.out) + std::size_t(4 * l.out));
            features = 2 * l.out;
            break;
        }
    }
    // The run uses a feature's index as a class index, both in the allowed list and in its answer,
    // so the two counts must be equal.
    if (net.layers_.empty() || net.layers_.back().kind != Layer::Kind::linear || features != int(net.classes_.size()))
        throw InkModelError("the line reader network does not end in one answer per class");
    const std::size_t have = bytes.size() - eol - 1;
    // Bytes left over are refused as well as bytes lacking, so a header that disagrees with its
    // weights does not load.
    if (have != count * sizeof(float)) throw InkModelError("the line reader network's weights are not whole");
    net.weights_.resize(count);
    // Copied rather than read in place, because the weights start wherever the header ends, which
    // need not be aligned for floats.
    std::memcpy(net.weights_.data(), bytes.data() + eol + 1, have);
    if constexpr (std::endian::native == std::endian::big)
        for (float& w : net.weights_) {
            const uint32_t u = std::bit_cast<uint32_t>(w);
            // Reverses the four bytes: 1.0 is stored as 00 00 80 3f, which a big-endian machine
            // loads as 0x0000803f, and this turns it into 0x3f800000.
            w = std::bit_cast<float>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
        }
    // One infinity or NaN would spread through the sums into the answers, so it is caught here
    // once instead of at each run.
    for (float w : net.weights_)
        if (!std::isfinite(w)) throw InkModelError("the line reader network holds a weight that is not a number");
    return net;
}

LineFrames LineNet::run(const LineImage& img, const std::vector<bool>& allowed) const {
    LineFrames out;
    out.classes = int(classes_.size());
    out.columnsPerFrame = stride_;
    // Callers tell an empty line by its frame count of zero; the classes and the stride are filled
    // in even then.
    if (img.width <= 0) return out;
    // Wide enough for every pooling to leave a column.
    int w = std::max(img.width, stride_);
    // Rounds up to a whole number of frames: a width of 101 with a stride of 4 becomes 104, and
    // the three added columns on the right stay zero.
    w = (w + stride_ - 1) / stride_ * stride_;
    std::vector<float> x(std::size_t(channels_) * LineImage::kHeight * std::size_t(w), 0.f);
    // Copied row by row because padding makes the rows longer than the picture's. Channels past
    // those the network was made for are left behind, which works because they come last.
    for (int c = 0; c < channels_; ++c)
        for (int r = 0; r < LineImage::kHeight; ++r)
            std::memcpy(x.data() + (std::size_t(c) * LineImage::kHeight + std::size_t(r)) * std::size_t(w),
                        img.pixels.data() +
                            (std::size_t(c) * LineImage::kHeight + std::size_t(r)) * std::size_t(img.width),
                        std::size_t(img.width) * sizeof(float));
    int channels = channels_, h = LineImage::kHeight, features = 0, frames = 0;
    // After the convolutions: features x frames, one column per frame.
    std::vector<float> seq;
    for (const Layer& l : layers_) {
        const float* wt = weights_.data() + l.weights;
        switch (l.kind) {
        case Layer::Kind::conv: {
            int oh = 0, ow = 0;
            x = conv(x, channels, h, w, wt, wt + std::size_t(l.out) * std::size_t(l.in) * 9, l.out, l.poolH, l.poolW,
                     oh, ow);
            channels = l.out;
            h = oh;
            w = ow;
            break;
        }
        case Layer::Kind::columns:
            // channels x rows x frames is already features x frames.
            features = channels * h;
            frames = w;
            // The convolutions' buffer is handed over without copying: row r of channel c is
            // already feature c * h + r, with its frames side by side.
            seq = std::move(x);
            break;
        case Layer::Kind::linear: {
            std::vector<float> y(std::size_t(l.out) * std::size_t(frames));
            const float* bias = wt + std::size_t(l.out) * std::size_t(l.in);
            for (int o = 0; o < l.out; ++o)
                std::fill_n(y.data() + std::size_t(o) * std::size_t(frames), frames, bias[o]);
            gemm(wt, seq.data(), y.data(), l.out, l.in, frames);
            if (l.relu)
                for (float& v : y) v = std::max(v, 0.f);
            seq = std::move(y);
            features = l.out;
            break;
        }
        case Layer::Kind::lstm: {
            const int hid = l.out, gates = 4 * hid;
            std::vector<float> y(std::size_t(2 * hid) * std::size_t(frames));
            for (int way = 0; way < 2; ++way) {
                // The backward way's block follows the whole of the forward one, biases included.
                const float* wih =
                    wt + std::size_t(way) * (std::size_t(gates) * std::size_t(l.in + hid) + std::size_t(gates));
                const float* whh = wih + std::size_t(gates) * std::size_t(l.in);
                const float* bias = whh + std::size_t(gates) * std::size_t(hid);
                std::vector<float> pre(std::size_t(gates) * std::size_t(frames));
                for (int g = 0; g < gates; ++g)
                    std::fill_n(pre.data() + std::size_t(g) * std::size_t(frames), frames, bias[g]);
                // The input's share of all gates is worked out for every frame in one product.
                // Only the recurrent share has to wait for the step before it.
                gemm(wih, seq.data(), pre.data(), gates, l.in, frames);
                std::vector<float> hs(std::size_t(hid), 0.f), cs(std::size_t(hid), 0.f);
                std::vector<float> z(static_cast<std::size_t>(gates));
                for (int step = 0; step < frames; ++step) {
                    // The backward way starts at the last frame but stores its result at the frame
                    // it read, so both ways' outputs for one frame line up.
                    const int t = way == 0 ? step : frames - 1 - step;
                    for (int g = 0; g < gates; ++g) {
                        float s = pre[std::size_t(g) * std::size_t(frames) + std::size_t(t)];
                        const float* row = whh + std::size_t(g) * std::size_t(hid);
                        for (int k = 0; k < hid; ++k) s += row[k] * hs[std::size_t(k)];
                        z[std::size_t(g)] = s;
                    }
                    // Starts only when all the gates are summed, since every gate reads the whole
                    // previous output and this loop overwrites it.
                    for (int k = 0; k < hid; ++k) {
                        const float in = sigmoid(z[std::size_t(k)]), forget = sigmoid(z[std::size_t(hid + k)]);
                        const float cell = std::tanh(z[std::size_t(2 * hid + k)]),
                                    o = sigmoid(z[std::size_t(3 * hid + k)]);
                        // The cell is updated before the output is taken from it, so the output
                        // already reflects this frame.
                        cs[std::size_t(k)] = forget * cs[std::size_t(k)] + in * cell;
                        hs[std::size_t(k)] = o * std::tanh(cs[std::size_t(k)]);
                        // The forward way fills the first half of the features and the backward
                        // way the second: with 96 hidden, backward unit 3 is feature 99.
                        y[std::size_t(way * hid + k) * std::size_t(frames) + std::size_t(t)] = hs[std::size_t(k)];
                    }
                }
            }
            // Replaced only after both ways are done, because each of them reads the layer's
            // input.
            seq = std::move(y);
            features = 2 * hid;
            break;
        }
        }
    }
    // Log-softmax over the allowed classes, frame by frame.
    out.count = frames;
    // Classes that are not allowed keep minus infinity, so no search can pick them.
    out.logp.assign(std::size_t(frames) * std::size_t(out.classes), -std::numeric_limits<float>::infinity());
    for (int t = 0; t < frames; ++t) {
        // Taking the largest score out first keeps the exponentials from overflowing and the sum
        // at 1 or more. Scores of 1000 and 999 sum to 1 + 0.368, whose logarithm is 0.313, giving
        // -0.313 and -1.313.
        float top = -std::numeric_limits<float>::infinity();
        for (int c = 0; c < features; ++c)
            if (c == 0 || allowed.empty() || allowed[std::size_t(c)])
                top = std::max(top, seq[std::size_t(c) * std::size_t(frames) + std::size_t(t)]);
        double sum = 0;
        for (int c = 0; c < features; ++c)
            if (c == 0 || allowed.empty() || allowed[std::size_t(c)])
                sum += std::exp(double(seq[std::size_t(c) * std::size_t(frames) + std::size_t(t)] - top));
        const float norm = top + float(std::log(sum));
        // Also turns the layout round, from one row per class to one row per frame, as the frames'
        // accessor expects.
        for (int c = 0; c < features; ++c)
            if (c == 0 || allowed.empty() || allowed[std::size_t(c)])
                out.logp[std::size_t(t) * std::size_t(out.classes) + std::size_t(c)] =
                    seq[std::size_t(c) * std::size_t(frames) + std::size_t(t)] - norm;
    }
    return out;
}

} // namespace quirn::core::inkmodels
