#pragma once
// The wake-word detector: a stand-in of our own for the two trained stages, reading our own model
// files under the packaged names (JSON text; see README.md).
//
// Audio: mono f32 at 16 kHz, cut into 10 ms frames (160 samples; a partial frame waits for the
// next push). Per frame: the log energies of eight bands (Goertzel), made loudness-independent by
// subtracting their mean. Stage 1 compares the last T frames with the phrase's template (cosine
// similarity, gated by loudness) and averages that posterior over `tuningA` frames; a windowed
// posterior at or above `threshold` raises a candidate, at most one per `tuningB` frames (the
// others count as dropped). Stage 2 verifies a candidate: every one of its segments must match its
// part of the template on its own, so a phrase that only starts right is rejected.
#include "wire/records.h"

#include <array>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quirn::core::wake {

class WakeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kSampleRate = 16000;
inline constexpr int kFrame = 160;
inline constexpr int kBands = 8;

// threshold 0.6, windowed, tuningA 5 (averaging window, frames), tuningB 100 (frames between
// candidates), tuningC 0.01 (loudness floor, RMS), tuningD 0 (unused).
WakeConfig defaultConfig();

// The phrase the packaged models were made from, as audio: three voiced syllables ("hey", "bri",
// "o") of two formant tones each. Tests and the model maker use it.
std::vector<float> examplePhrase(float amplitude = 0.3f);
// Model files made from an example of the phrase.
std::string makeStage1Model(const std::vector<float>& example);
std::string makeStage2Model(int segments = 3, float accept = 0.75f);

class Detector {
public:
    static Detector& instance();

    void load(const std::vector<uint8_t>& stage1, const std::vector<uint8_t>& stage2, const WakeConfig& config);
    void unload();
    bool loaded() const;
    void reset();
    std::vector<WakeTrigger> push(const std::vector<float>& samples);
    WakeCounters counters() const;
    void setTrace(bool on);
    std::vector<float> takeTrace();

    Detector() = default;

private:
    friend std::string makeStage1Model(const std::vector<float>& example);
    using Features = std::array<float, kBands>;
    Features features(const float* frame) const;
    void processFrame(const float* frame, std::vector<WakeTrigger>& out, double startMs);
    float verify() const;

    mutable std::mutex mutex_;
    bool loaded_ = false;
    WakeConfig config_{};
    std::vector<float> bandHz_;
    std::vector<Features> template_; // T frames
    float templateNorm_ = 0;
    int segments_ = 3;
    float accept_ = 0.75f;

    // Running state (reset clears it).
    std::vector<float> partial_;
    std::deque<Features> history_;
    std::deque<float> loudness_;
    std::deque<float> posteriors_;
    uint32_t sinceCandidate_ = 0;
    static constexpr int kMaxArmed = 30;
    bool armed_ = false;
    int armedFrames_ = 0;
    float armedScore_ = 0;
    uint32_t armedFrame_ = 0;

    WakeCounters counters_{};
    bool trace_ = false;
    std::vector<float> traced_;
};

} // namespace quirn::core::wake
