#pragma once
// The small networks of the wake-word detector's two stages, and their weights files.
//
// A network reads a stretch of log-mel frames (wake_frontend.h) that ends at one frame: `frames`
// frames, averaged `pool` at a time into `frames / pool` steps of kMels values (the oldest first),
// scaled by each input's mean and scale, then fully connected layers, ReLU between them and a
// logistic output: the likelihood that the phrase has just been said.
//
// The file is our own format: the line "quirn-wake 1", one line of JSON ("format" is
// "quirn-wake-stage1" or "quirn-wake-stage2"; "frames", "pool", "layers": the sizes from the
// inputs to the single output; the second stage also "accept", its verdict's threshold, and
// "lookahead", the frames it waits past the first stage's best frame), then little-endian float32s:
// the inputs' means and scales, and for each layer its weights input by input (each input's
// weights to every output in turn) and its biases.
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
    std::string format; // "quirn-wake-stage1" or "quirn-wake-stage2"
    int frames = 0;
    int pool = 1;
    std::vector<int> layers; // inputs, hidden..., 1
    float accept = 0.5f;     // second stage only
    int lookahead = 0;       // second stage only
    std::vector<float> mean, scale;
    struct Layer {
        int in = 0, out = 0;
        std::vector<float> w; // in x out, input-major
        std::vector<float> b;
    };
    std::vector<Layer> dense;

    int inputs() const { return layers.empty() ? 0 : layers.front(); }

    // A network of these sizes with every weight zero and every scale one (the trainer fills it).
    static WakeNet shaped(std::string format, int frames, int pool, std::vector<int> layers);
    // Throws WakeError on anything that is not a whole, well-formed file of `format`; `which` names
    // the stage in the message.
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
    // The likelihood for an input made by `input`; `scratch` is working space of any size.
    float score(const std::vector<float>& x, std::vector<float>& scratch) const;
    // The same, giving the output before the logistic (the trainer's view).
    float logit(const std::vector<float>& x, std::vector<float>& scratch) const;
};

} // namespace quirn::core::wake
