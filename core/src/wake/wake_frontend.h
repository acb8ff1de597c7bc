#pragma once
// The wake-word detector's ears: log-mel energies of 16 kHz audio, one vector per 10 ms frame.
//
// Each frame's 25 ms Hann window (the frame and the 15 ms before it) goes through a 512-point FFT;
// 32 triangular mel bands from 60 to 7600 Hz, each normalised to unit area, sum its power, and the
// log of that (with a floor near -60 dBFS, so digital silence is not minus infinity) has a running
// mean of each band taken away (about 2 s long). That keeps what the phrase sounds like and drops
// the microphone's level and colour, which differ from one room and device to the next.
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace quirn::core::wake {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFrame = 160;  // 10 ms
inline constexpr int kWindow = 400; // 25 ms
inline constexpr int kFft = 512;
inline constexpr int kMels = 32;

using MelFrame = std::array<float, kMels>;

class MelFrontEnd {
public:
    MelFrontEnd();
    ~MelFrontEnd();
    MelFrontEnd(const MelFrontEnd&) = delete;
    MelFrontEnd& operator=(const MelFrontEnd&) = delete;

    // Forgets the audio heard so far and the running means.
    void reset();
    // One frame of kFrame samples in; its normalised log-mel energies out. Gives the frame's RMS.
    float push(const float* frame, MelFrame& out);

private:
    struct Fft;
    std::unique_ptr<Fft> fft_;
    std::array<float, kWindow> hann_{};
    std::vector<std::array<int, 2>> span_; // per band: first and last FFT bin
    std::vector<std::vector<float>> weight_;
    std::array<float, kWindow> ring_{}; // the last kWindow samples, oldest first
    MelFrame mean_{};
    bool primed_ = false;
};

// The log-mel frames of a whole recording, as the detector would see them streamed.
std::vector<MelFrame> melFrames(const std::vector<float>& audio);

} // namespace quirn::core::wake
