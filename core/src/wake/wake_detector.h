#pragma once
// The wake-word detector for "Hey Brio": two trained stages over 10 ms frames of 16 kHz audio.
//
// Stage 1 scores every frame: a small network reads the last second or so of log-mel frames
// (wake_net.h) and gives the likelihood that the phrase has just ended, averaged over `tuningA`
// frames into the windowed posterior. A windowed posterior at or above `threshold` raises a
// candidate, none within `tuningB` frames after an accepted one or a fifth of that after a rejected
// one (the frames above it then count as dropped). Stage 2 verifies each
// candidate once, on the whole window around the first stage's best frame, with a network that
// shares its weights over time (convolutions, then pooling over the window), trained on the phrase
// against the near misses and the ordinary talk that fooled stage 1.
#include "wake/wake_frontend.h"
#include "wake/wake_net.h"
#include "wire/records.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quirn::core::wake {

// threshold 0.5, windowed, tuningA 3 (averaging window, frames), tuningB 100 (hold-off after an
// accepted candidate, frames; a fifth of it after a rejected one), tuningC 0.002 (loudness floor, mean RMS over the first stage's window), tuningD 0
// (unused).
WakeConfig defaultConfig();

// The running state of one stream of audio and what it has decided; no locking (Detector locks).
class Listener {
public:
    Listener(const WakeNet& stage1, const WakeNet& stage2, const WakeConfig& config);

    // Clears the running state; the totals stay.
    void reset();
    // One frame of kFrame samples; a candidate decided in it is added to `out`.
    void frame(const float* samples, std::vector<WakeTrigger>& out, double startMs);

    WakeCounters counters{};
    bool trace = false;
    std::vector<float> traced;
    // Told every candidate's verification: its frame, the second stage's input and its score (the
    // trainer collects the windows that fooled the first stage this way).
    std::function<void(uint32_t frame, const std::vector<float>& input, float score)> onVerify;

private:
    static constexpr int kMaxArmed = 30;
    const WakeNet& one_;
    const WakeNet& two_;
    WakeConfig config_;
    std::size_t keep_; // frames of history

    MelFrontEnd frontEnd_;
    std::deque<MelFrame> history_;
    std::deque<float> loudness_;
    double loudSum_ = 0;
    std::deque<float> posteriors_;
    uint32_t sinceCandidate_ = 0;
    bool armed_ = false;
    int armedFrames_ = 0;
    float armedPeak_ = 0;
    uint32_t armedFrame_ = 0;
    std::vector<float> input_;
    WakeNet::Pass pass_;
};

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
    mutable std::mutex mutex_;
    std::unique_ptr<WakeNet> one_, two_;
    std::unique_ptr<Listener> listener_;
    std::vector<float> partial_;
    bool trace_ = false;
};

} // namespace quirn::core::wake
