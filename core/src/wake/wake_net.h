#pragma once
// The small networks of the wake-word detector's two stages, and their weights files.
//
// A network reads a stretch of log-mel frames (wake_frontend.h) that ends at one frame: `frames`
// frames, averaged `pool` at a time into `frames / pool` steps of kMels values (the oldest first).
// Then either
// - fully connected layers on the whole stretch (each input less its mean, times its scale), or
// - convolutions over time (each band less its mean, times its scale, the same at every step): a
//   layer reads `width` steps of all the channels below it, every `stride` steps, the first one
//   the kMels bands; ReLU after each; then each channel's maximum and/or mean over the steps
//   ("pooling"), and fully connected layers on those.
// ReLU between the fully connected layers and a logistic output: the likelihood that the phrase
// has just been said. The convolutions share their weights over time, so a network learns what the
// phrase sounds like wherever in the stretch it is, not one placement of it.
//
// The file is our own format: the line "quirn-wake 2", one line of JSON ("format" is
// "quirn-wake-stage1" or "quirn-wake-stage2"; "frames", "pool"; "conv", a list of {"width",
// "stride", "channels"}, empty or left out for none, and "pooling" ("max", "mean" or "max+mean")
// with it; "layers": the fully connected sizes from their inputs to the single output; the second
// stage also "accept", its verdict's threshold, and "lookahead", the frames it waits past the first
// stage's best frame), then little-endian float32s: the means and scales, for each convolution its
// weights (step by step of its width, channel by channel below it, each one's weights to every
// channel it makes in turn) and its biases, and for each fully connected layer its weights input by
// input (each input's weights to every output in turn) and its biases. Files of the first version
// (fully connected only) and of versions to come are refused with an error that says so.
#include "wake/wake_frontend.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::wake {

class WakeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WakeNet {
    // One convolution's shape.
    struct Conv {
        int width = 1, stride = 1, channels = 1;
    };
    struct Layer {
        int in = 0, out = 0;      // inputs and outputs; for a convolution, channels below and made
        int width = 1, stride = 1; // convolutions only
        std::vector<float> w;      // in x out, input-major; a convolution's width x in x out
        std::vector<float> b;
    };
    // Every stage's values in one pass through a network: [0] the scaled input, then each
    // convolution's output (step-major, after ReLU), the pooled channels (with convolutions), and
    // each fully connected layer's output (after ReLU but the last, whose one value is the logit).
    struct Pass {
        std::vector<std::vector<float>> values;
        std::vector<int> peak; // max pooling: the step of each channel's maximum
    };

    std::string format; // "quirn-wake-stage1" or "quirn-wake-stage2"
    int frames = 0;
    int pool = 1;
    std::vector<Conv> shape;  // the convolutions, none for a fully connected network
    std::string pooling;      // with convolutions: "max", "mean" or "max+mean"
    std::vector<int> layers;  // fully connected: inputs, hidden..., 1
    float accept = 0.5f;      // second stage only
    int lookahead = 0;        // second stage only
    std::vector<float> mean, scale; // per input, or per band with convolutions
    std::vector<Layer> conv;
    std::vector<Layer> dense;

    // The length of an input made by `input`: frames / pool steps of kMels.
    int inputs() const { return frames / pool * kMels; }
    // How many steps each convolution makes (the last one's is what is pooled).
    std::vector<int> convSteps() const;

    // A network of these sizes with every weight zero and every scale one (the trainer fills it).
    // `layers` starts with the fully connected part's inputs: inputs() without convolutions, else
    // the last convolution's channels (twice that for "max+mean").
    static WakeNet shaped(std::string format, int frames, int pool, std::vector<int> layers,
                          std::vector<Conv> shape = {}, std::string pooling = {});
    // Throws WakeError on anything that is not a whole, well-formed file of `format` of this
    // version; `which` names the stage in the message.
    static WakeNet parse(const std::vector<uint8_t>& bytes, const std::string& format, const std::string& which);
    std::vector<uint8_t> serialize() const;

    // The network's input for the stretch of `history` that ends at its element `end` (inclusive);
    // frames before the start of the history count as zero (the running mean).
    template <class Frames> void input(const Frames& history, std::size_t end, std::vector<float>& x) const {
        const int steps = frames / pool;
        x.assign(std::size_t(steps) * kMels, 0.f);
        const long first = long(end) - frames + 1;
        for (int s = 0; s < steps; ++s) {
            float* step = x.data() + std::size_t(s) * kMels;
            for (int p = 0; p < pool; ++p) {
                const long at = first + long(s) * pool + p;
                if (at < 0 || at >= long(history.size())) continue;
                const MelFrame& f = history[std::size_t(at)];
                for (int k = 0; k < kMels; ++k) step[k] += f[std::size_t(k)];
            }
            for (int k = 0; k < kMels; ++k) step[k] /= float(pool);
        }
    }
    // The likelihood for an input made by `input`; `pass` is working space (it keeps every
    // stage's values).
    float score(const std::vector<float>& x, Pass& pass) const;
    // The same, giving the output before the logistic (the trainer's view).
    float logit(const std::vector<float>& x, Pass& pass) const;
};

} // namespace quirn::core::wake
