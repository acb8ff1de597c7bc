/*
 * Turns 160-sample frames into vectors of 32 normalised log-mel values. The constructor works out
 * the window and the band weights once; a push then slides the sample history, transforms it, sums
 * bins into bands and takes away the running mean. History and means carry over between pushes, so
 * frames must come in order, and an unrelated recording needs a reset or a new object.
 */
#include "wake/wake_frontend.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quirn::core::wake {

namespace {

constexpr float kFloor = 1e-6f;          // band power of white noise at RMS 0.001 (-60 dBFS)
constexpr float kMeanRate = 1.f / 200.f; // the running means follow about 2 s of audio
constexpr float kLowHz = 60, kHighHz = 7600;

float hzToMel(float hz) {
    return 2595.f * std::log10(1.f + hz / 700.f);
}
float melToHz(float mel) {
    return 700.f * (std::pow(10.f, mel / 2595.f) - 1.f);
}

} // namespace

// Owns the KissFFT plan and its buffers. 512 real samples give 257 bins; the input is a separate
// buffer because windowing in place would spoil the samples the next push still needs.
struct MelFrontEnd::Fft {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kFft, 0, nullptr, nullptr);
    std::array<float, kFft> in{};
    std::array<kiss_fft_cpx, kFft / 2 + 1> out{};
    ~Fft() { kiss_fftr_free(cfg); }
};

MelFrontEnd::MelFrontEnd() : fft_(std::make_unique<Fft>()) {
    double energy = 0;
    for (int i = 0; i < kWindow; ++i) {
        hann_[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / (kWindow - 1)));
        energy += double(hann_[std::size_t(i)]) * hann_[std::size_t(i)];
    }
    // Power per bin is scaled by the window's energy, so white noise of variance v gives v per bin.
    const float scale = float(1.0 / std::sqrt(energy));
    for (float& w : hann_) w *= scale;

    const float lo = hzToMel(kLowHz), hi = hzToMel(kHighHz);
    const float binHz = float(kSampleRate) / kFft;
    // Band edges are evenly spaced in mel, and band b spans points b to b + 2, so neighbours
    // overlap. Bins are 31.25 Hz apart: band 0 runs from 60 to about 178 Hz and gets bins 2 to 5.
    for (int b = 0; b < kMels; ++b) {
        const float left = melToHz(lo + (hi - lo) * float(b) / (kMels + 1));
        const float centre = melToHz(lo + (hi - lo) * float(b + 1) / (kMels + 1));
        const float right = melToHz(lo + (hi - lo) * float(b + 2) / (kMels + 1));
        const int first = std::max(1, int(std::ceil(left / binHz)));
        const int last = std::min(kFft / 2, int(std::floor(right / binHz)));
        std::vector<float> w;
        float area = 0;
        for (int k = first; k <= last; ++k) {
            const float hz = float(k) * binHz;
            const float v = hz <= centre ? (hz - left) / (centre - left) : (right - hz) / (right - centre);
            w.push_back(std::max(0.f, v));
            area += w.back();
        }
        if (w.empty() || area <= 0) { // a band narrower than a bin: take the nearest bin whole
            const int k = std::clamp(int(std::lround(centre / binHz)), 1, kFft / 2);
            span_.push_back({k, k});
            weight_.push_back({1.f});
            continue;
        }
        for (float& v : w) v /= area;
        span_.push_back({first, last});
        weight_.push_back(std::move(w));
    }
}

// Defaulted here because unique_ptr needs the complete Fft to delete it.
MelFrontEnd::~MelFrontEnd() = default;

void MelFrontEnd::reset() {
    ring_.fill(0.f);
    mean_.fill(0.f);
    primed_ = false;
}

float MelFrontEnd::push(const float* frame, MelFrame& out) {
    // The 240 samples kept overlap their old place, so this must be memmove.
    std::memmove(ring_.data(), ring_.data() + kFrame, sizeof(float) * (kWindow - kFrame));
    std::memcpy(ring_.data() + (kWindow - kFrame), frame, sizeof(float) * kFrame);
    double energy = 0;
    for (int i = 0; i < kFrame; ++i) energy += double(frame[i]) * frame[i];

    for (int i = 0; i < kWindow; ++i) fft_->in[std::size_t(i)] = ring_[std::size_t(i)] * hann_[std::size_t(i)];
    // The last 112 of the 512 inputs are zero padding.
    std::fill(fft_->in.begin() + kWindow, fft_->in.end(), 0.f);
    kiss_fftr(fft_->cfg, fft_->in.data(), fft_->out.data());
    for (int b = 0; b < kMels; ++b) {
        const auto [first, last] = span_[std::size_t(b)];
        const std::vector<float>& w = weight_[std::size_t(b)];
        float power = 0;
        for (int k = first; k <= last; ++k) {
            const kiss_fft_cpx c = fft_->out[std::size_t(k)];
            power += w[std::size_t(k - first)] * (c.r * c.r + c.i * c.i);
        }
        out[std::size_t(b)] = std::log(power + kFloor);
    }
    // The first frame becomes the mean itself, so its own output is all zeros.
    if (!primed_) {
        mean_ = out;
        primed_ = true;
    }
    for (int b = 0; b < kMels; ++b) {
        const std::size_t i = std::size_t(b);
        // The mean moves before it is subtracted: a sudden rise of 1 comes out as 0.995.
        mean_[i] += kMeanRate * (out[i] - mean_[i]);
        out[i] = std::clamp(out[i] - mean_[i], -8.f, 12.f);
    }
    return float(std::sqrt(energy / kFrame));
}

std::vector<MelFrame> melFrames(const std::vector<float>& audio) {
    MelFrontEnd fe;
    // A partial frame at the end is dropped: 1000 samples give 6 frames and leave 40 unread.
    std::vector<MelFrame> out(audio.size() / kFrame);
    for (std::size_t f = 0; f < out.size(); ++f) fe.push(audio.data() + f * kFrame, out[f]);
    return out;
}

} // namespace quirn::core::wake
