#pragma once
// The line reader's network: it looks at a whole line of ink at once (a LineImage) and gives, for
// every few columns of it (a frame), how likely each character is to be written there, or none
// (the blank). Nothing cuts the line into glyphs first: letters that touch, a stroke run on into
// the next letter or gone back over, are read as they are. Trained by tools/inktrain; run here by
// our own small code (convolutions, a two-way LSTM, a last linear layer), no model runtime.
//
// File format "quirn-linenet 1": that line, then one line of JSON, then the weights as
// little-endian float32 in the order the JSON's layers list them:
//   {"classes": ["", " ", "0", ...],      // index 0 is the blank
//    "height": 32, "channels": 6,          // the LineImage it was trained on: its first 5 or all 6 channels
//    "layers": [{"type": "conv", "in": 5, "out": 16, "pool": [2, 2]},   // 3x3, padded, ReLU, max-pool
//               {"type": "columns"},                                    // channels x rows per column
//               {"type": "linear", "in": 128, "out": 128, "relu": true},
//               {"type": "lstm", "in": 128, "hidden": 96},              // both ways, outputs joined
//               {"type": "linear", "in": 192, "out": 79}],
//    "decode": {"lmWeight": 20, "wordSlack": 2.4, "beam": 12}}
// conv: weight [out][in][3][3], bias [out]; linear: weight [out][in], bias [out]; lstm: for each
// way (forward, then backward) input weights [4 hidden][in], recurrent weights [4 hidden][hidden]
// and one bias [4 hidden], the gates in the order input, forget, cell, output.
#include "inkmodels/line_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

// How the reader turns frames into text (line_reader.h), kept with the network it was tuned for.
struct DecodeSettings {
    double lmWeight = 20;   // nats per unit of the character model's cost
    double wordSlack = 2.4; // nats per letter a known word may cost more than the reading
    int beam = 12;
};

struct LineFrames {
    int count = 0;   // frames
    int classes = 0; // per frame
    int columnsPerFrame = 1;
    std::vector<float> logp; // count x classes, natural log-probabilities over the allowed classes
    float at(int frame, int cls) const { return logp[std::size_t(frame) * std::size_t(classes) + std::size_t(cls)]; }
};

class LineNet {
public:
    static bool looksLike(const std::string& bytes);
    // Throws InkModelError for a file that is not a whole, consistent network.
    static LineNet parse(const std::string& bytes);

    const std::vector<std::string>& classes() const { return classes_; }
    const DecodeSettings& decode() const { return decode_; }
    int columnsPerFrame() const { return stride_; }
    int channels() const { return channels_; } // of the LineImage, the first this many
    std::size_t weightCount() const { return weights_.size(); }

    // The frames of `img`; classes not in `allowed` (by index, the blank always allowed; all when
    // empty) are never answered.
    LineFrames run(const LineImage& img, const std::vector<bool>& allowed = {}) const;

    struct Layer {
        enum class Kind { conv, columns, linear, lstm } kind = Kind::conv;
        int in = 0, out = 0, poolH = 1, poolW = 1;
        bool relu = false;
        std::size_t weights = 0; // offset of the layer's first weight
    };

private:
    std::vector<std::string> classes_;
    std::vector<Layer> layers_;
    std::vector<float> weights_;
    DecodeSettings decode_;
    int stride_ = 1;
    int channels_ = LineImage::kChannels;
};

} // namespace quirn::core::inkmodels
