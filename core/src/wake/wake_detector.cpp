#include "wake/wake_detector.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quirn::core::wake {

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

WakeConfig defaultConfig() {
    return WakeConfig{0.5f, true, 3, 100, 0.002f, 0};
}

Listener::Listener(const WakeNet& stage1, const WakeNet& stage2, const WakeConfig& config)
    : one_(stage1), two_(stage2), config_(config),
      keep_(std::size_t(std::max(stage1.frames, stage2.frames + stage2.lookahead + kMaxArmed) + 1)) {
    reset();
}

void Listener::reset() {
    frontEnd_.reset();
    history_.clear();
    loudness_.clear();
    loudSum_ = 0;
    posteriors_.clear();
    sinceCandidate_ = config_.tuningB;
    armed_ = false;
    counters.posteriorNow = 0;
}

void Listener::frame(const float* samples, std::vector<WakeTrigger>& out, double startMs) {
    MelFrame mel;
    const float rms = frontEnd_.push(samples, mel);
    history_.push_back(mel);
    if (history_.size() > keep_) history_.pop_front();
    loudness_.push_back(rms);
    loudSum_ += rms;
    if (loudness_.size() > std::size_t(one_.frames)) {
        loudSum_ -= loudness_.front();
        loudness_.pop_front();
    }

    // Quiet stretches are not scored at all: nothing was said.
    float posterior = 0;
    if (loudSum_ / double(one_.frames) >= config_.tuningC) {
        one_.input(history_, history_.size() - 1, input_);
        posterior = one_.score(input_, pass_);
    }
    posteriors_.push_back(posterior);
    if (posteriors_.size() > config_.tuningA) posteriors_.pop_front();
    float windowed = 0;
    for (float p : posteriors_) windowed += p;
    windowed /= float(config_.tuningA);

    const uint32_t index = counters.frames++;
    counters.posteriorNow = posterior;
    counters.peakSingleFrame = std::max(counters.peakSingleFrame, posterior);
    counters.peakWindowed = std::max(counters.peakWindowed, windowed);
    if (trace) traced.push_back(windowed);
    if (sinceCandidate_ < config_.tuningB) ++sinceCandidate_;

    const float score = config_.windowedOnly ? windowed : std::max(windowed, posterior);
    if (armed_) {
        // The candidate runs while the first stage stays above the threshold (at most kMaxArmed
        // frames); its best frame is where the phrase most likely ended. The verifier then looks
        // at the window up to `lookahead` frames past it, so it hears the phrase's very end.
        if (score > armedPeak_) {
            armedPeak_ = score;
            armedFrame_ = index;
        }
        ++armedFrames_;
        if ((score >= config_.threshold && armedFrames_ < kMaxArmed) || index < armedFrame_ + uint32_t(two_.lookahead))
            return;
        armed_ = false;
        const std::size_t back = index - (armedFrame_ + uint32_t(two_.lookahead));
        two_.input(history_, history_.size() - 1 - std::min(back, history_.size() - 1), input_);
        const float verified = two_.score(input_, pass_);
        if (onVerify) onVerify(armedFrame_, input_, verified);
        ++counters.triggers;
        counters.bestVerifierScore = std::max(counters.bestVerifierScore, verified);
        const bool accepted = verified >= two_.accept;
        // After an accepted candidate the hold-off is the whole of `tuningB`; after a rejected one
        // only a fifth of it, so the phrase itself can still be heard when something just before
        // it (its own "hey", a word of the sentence before) raised a candidate.
        sinceCandidate_ = accepted ? 0 : config_.tuningB - config_.tuningB / 5;
        ++(accepted ? counters.accepted : counters.rejected);
        out.push_back(WakeTrigger{armedFrame_, accepted, verified, nowMs() - startMs});
        return;
    }
    if (score < config_.threshold) return;
    if (sinceCandidate_ < config_.tuningB) {
        ++counters.dropped; // above the threshold within the hold-off after a candidate
        return;
    }
    armed_ = true;
    armedFrames_ = 0;
    armedPeak_ = score;
    armedFrame_ = index;
}

Detector& Detector::instance() {
    static Detector* detector = new Detector;
    return *detector;
}

void Detector::load(const std::vector<uint8_t>& stage1, const std::vector<uint8_t>& stage2, const WakeConfig& config) {
    auto one = std::make_unique<WakeNet>(WakeNet::parse(stage1, "quirn-wake-stage1", "first-stage"));
    auto two = std::make_unique<WakeNet>(WakeNet::parse(stage2, "quirn-wake-stage2", "second-stage"));
    if (!(config.threshold > 0) || config.threshold > 1 || config.tuningA < 1 || config.tuningA > 100 ||
        !(config.tuningC >= 0))
        throw WakeError("unusable wake-word settings");
    auto listener = std::make_unique<Listener>(*one, *two, config);
    std::lock_guard lock(mutex_);
    listener->trace = trace_;
    listener_ = std::move(listener);
    one_ = std::move(one);
    two_ = std::move(two);
    partial_.clear();
}

void Detector::unload() {
    std::lock_guard lock(mutex_);
    listener_.reset();
    one_.reset();
    two_.reset();
    partial_.clear();
}

bool Detector::loaded() const {
    std::lock_guard lock(mutex_);
    return listener_ != nullptr;
}

// The running state goes; the totals stay until the models are unloaded.
void Detector::reset() {
    std::lock_guard lock(mutex_);
    if (!listener_) throw WakeError("the wake-word models are not loaded");
    partial_.clear();
    listener_->reset();
}

std::vector<WakeTrigger> Detector::push(const std::vector<float>& samples) {
    const double startMs = nowMs();
    std::lock_guard lock(mutex_);
    if (!listener_) throw WakeError("the wake-word models are not loaded");
    std::vector<WakeTrigger> out;
    partial_.reserve(partial_.size() + samples.size());
    for (float s : samples) partial_.push_back(std::isfinite(s) ? std::clamp(s, -1.f, 1.f) : 0.f);
    std::size_t used = 0;
    for (; used + kFrame <= partial_.size(); used += kFrame) listener_->frame(partial_.data() + used, out, startMs);
    partial_.erase(partial_.begin(), partial_.begin() + std::ptrdiff_t(used));
    return out;
}

WakeCounters Detector::counters() const {
    std::lock_guard lock(mutex_);
    return listener_ ? listener_->counters : WakeCounters{};
}

void Detector::setTrace(bool on) {
    std::lock_guard lock(mutex_);
    trace_ = on;
    if (listener_) listener_->trace = on;
}

std::vector<float> Detector::takeTrace() {
    std::lock_guard lock(mutex_);
    std::vector<float> out;
    if (listener_) out.swap(listener_->traced);
    return out;
}

} // namespace quirn::core::wake
