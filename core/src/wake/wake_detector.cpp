#include "wake/wake_detector.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quirn::core::wake {

using json = nlohmann::json;

namespace {

constexpr float kBandHz[kBands] = {300, 450, 650, 900, 1250, 1700, 2300, 3100};

// Cosine similarity of two runs of feature frames; 0 when either is (nearly) all zero.
template <class A, class B> float cosine(const A& a, const B& b, std::size_t from, std::size_t to) {
    double dot = 0, na = 0, nb = 0;
    for (std::size_t t = from; t < to; ++t) {
        for (int k = 0; k < kBands; ++k) {
            dot += double(a[t][k]) * b[t][k];
            na += double(a[t][k]) * a[t][k];
            nb += double(b[t][k]) * b[t][k];
        }
    }
    if (na < 1e-6 || nb < 1e-6) return 0;
    return float(dot / std::sqrt(na * nb));
}

std::vector<float> tones(float a, float f1, float f2, int ms) {
    const int n = kSampleRate * ms / 1000;
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kSampleRate;
        const double env = std::min(1.0, std::min(i, n - i) / 160.0); // 10 ms ramps
        out[std::size_t(i)] = float(a * env * (0.6 * std::sin(2 * M_PI * f1 * t) + 0.4 * std::sin(2 * M_PI * f2 * t)));
    }
    return out;
}

json parseModel(const std::vector<uint8_t>& bytes, const char* format, const char* which) {
    json j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!j.is_object() || j.value("format", std::string()) != format)
        throw WakeError(std::string("the ") + which + " model is not a " + format + " file");
    return j;
}

} // namespace

WakeConfig defaultConfig() {
    return WakeConfig{0.6f, true, 5, 100, 0.01f, 0};
}

std::vector<float> examplePhrase(float amplitude) {
    std::vector<float> out;
    auto add = [&](std::vector<float> part) { out.insert(out.end(), part.begin(), part.end()); };
    add(tones(amplitude, 650, 1700, 200)); // "hey"
    add(std::vector<float>(kSampleRate * 30 / 1000, 0.f));
    add(tones(amplitude, 450, 2300, 150)); // "bri"
    add(tones(amplitude, 450, 900, 220));  // "o"
    return out;
}

std::string makeStage1Model(const std::vector<float>& example) {
    Detector d; // only its feature extraction, with the default bands
    json frames = json::array();
    for (std::size_t i = 0; i + kFrame <= example.size(); i += kFrame) {
        const auto f = d.features(example.data() + i);
        json row = json::array();
        for (float v : f) row.push_back(std::round(v * 1000.f) / 1000.f);
        frames.push_back(row);
    }
    json bands = json::array();
    for (float hz : kBandHz) bands.push_back(hz);
    return json{{"format", "quirn-wake-stage1"}, {"phrase", "hey brio"}, {"bands", bands}, {"template", frames}}.dump();
}

std::string makeStage2Model(int segments, float accept) {
    return json{{"format", "quirn-wake-stage2"}, {"segments", segments}, {"accept", accept}}.dump();
}

Detector& Detector::instance() {
    static Detector* detector = new Detector;
    return *detector;
}

Detector::Features Detector::features(const float* frame) const {
    Features f{};
    float mean = 0;
    for (int k = 0; k < kBands; ++k) {
        const float hz = bandHz_.size() == kBands ? bandHz_[std::size_t(k)] : kBandHz[k];
        const float coeff = float(2 * std::cos(2 * M_PI * hz / kSampleRate));
        float s1 = 0, s2 = 0;
        for (int i = 0; i < kFrame; ++i) {
            const float s = frame[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const float power = std::max(0.f, s1 * s1 + s2 * s2 - coeff * s1 * s2) / (kFrame * kFrame);
        f[std::size_t(k)] = std::log10(power + 1e-10f);
        mean += f[std::size_t(k)];
    }
    mean /= kBands;
    for (float& v : f) v -= mean;
    return f;
}

void Detector::load(const std::vector<uint8_t>& stage1, const std::vector<uint8_t>& stage2, const WakeConfig& config) {
    const json one = parseModel(stage1, "quirn-wake-stage1", "first-stage");
    const json two = parseModel(stage2, "quirn-wake-stage2", "second-stage");
    std::vector<float> bands;
    std::vector<Features> frames;
    try {
        for (const json& b : one.at("bands")) bands.push_back(b.get<float>());
        for (const json& row : one.at("template")) {
            if (row.size() != kBands) throw WakeError("a template frame of the first-stage model has the wrong size");
            Features f{};
            for (int k = 0; k < kBands; ++k) f[std::size_t(k)] = row.at(std::size_t(k)).get<float>();
            frames.push_back(f);
        }
    } catch (const json::exception&) {
        throw WakeError("the first-stage model is damaged");
    }
    if (bands.size() != kBands) throw WakeError("the first-stage model must name 8 bands");
    if (frames.size() < 10 || frames.size() > 500) throw WakeError("the first-stage model's template has a bad length");
    const int segments = two.value("segments", 3);
    if (segments < 1 || std::size_t(segments) > frames.size()) throw WakeError("the second-stage model is damaged");
    if (!(config.threshold > 0) || config.tuningA < 1 || config.tuningA > 100)
        throw WakeError("unusable wake-word settings");

    std::lock_guard lock(mutex_);
    bandHz_ = std::move(bands);
    template_ = std::move(frames);
    segments_ = segments;
    accept_ = two.value("accept", 0.75f);
    config_ = config;
    loaded_ = true;
    counters_ = WakeCounters{};
    partial_.clear();
    history_.clear();
    loudness_.clear();
    posteriors_.clear();
    sinceCandidate_ = config_.tuningB;
    armed_ = false;
}

void Detector::unload() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    template_.clear();
    counters_ = WakeCounters{};
    partial_.clear();
    history_.clear();
    loudness_.clear();
    posteriors_.clear();
}

bool Detector::loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

// The running state goes; the totals stay until the models are unloaded.
void Detector::reset() {
    std::lock_guard lock(mutex_);
    if (!loaded_) throw WakeError("the wake-word models are not loaded");
    partial_.clear();
    history_.clear();
    loudness_.clear();
    posteriors_.clear();
    sinceCandidate_ = config_.tuningB;
    armed_ = false;
    counters_.posteriorNow = 0;
}

std::vector<WakeTrigger> Detector::push(const std::vector<float>& samples) {
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (!loaded_) throw WakeError("the wake-word models are not loaded");
    std::vector<WakeTrigger> out;
    const double startMs = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
    partial_.reserve(partial_.size() + samples.size());
    for (float s : samples) partial_.push_back(std::isfinite(s) ? std::clamp(s, -1.f, 1.f) : 0.f);
    std::size_t used = 0;
    for (; used + kFrame <= partial_.size(); used += kFrame) processFrame(partial_.data() + used, out, startMs);
    partial_.erase(partial_.begin(), partial_.begin() + std::ptrdiff_t(used));
    return out;
}

void Detector::processFrame(const float* frame, std::vector<WakeTrigger>& out, double startMs) {
    const std::size_t T = template_.size();
    double energy = 0;
    for (int i = 0; i < kFrame; ++i) energy += double(frame[i]) * frame[i];
    history_.push_back(features(frame));
    loudness_.push_back(float(std::sqrt(energy / kFrame)));
    if (history_.size() > T) {
        history_.pop_front();
        loudness_.pop_front();
    }

    float posterior = 0;
    if (history_.size() == T) {
        float loud = 0;
        for (float l : loudness_) loud += l;
        if (loud / float(T) >= config_.tuningC) posterior = std::max(0.f, cosine(history_, template_, 0, T));
    }
    posteriors_.push_back(posterior);
    if (posteriors_.size() > config_.tuningA) posteriors_.pop_front();
    float windowed = 0;
    for (float p : posteriors_) windowed += p;
    windowed /= float(config_.tuningA);

    const uint32_t index = counters_.frames++;
    counters_.posteriorNow = posterior;
    counters_.peakSingleFrame = std::max(counters_.peakSingleFrame, posterior);
    counters_.peakWindowed = std::max(counters_.peakWindowed, windowed);
    if (trace_) traced_.push_back(windowed);
    if (sinceCandidate_ < config_.tuningB) ++sinceCandidate_;

    const float score = config_.windowedOnly ? windowed : std::max(windowed, posterior);
    if (armed_) {
        // A candidate is decided at its best-matching frame: verified on every frame above the
        // threshold, raised once the score falls back or after kMaxArmed frames.
        const float verified = verify();
        if (verified > armedScore_) {
            armedScore_ = verified;
            armedFrame_ = index;
        }
        if (score >= config_.threshold && ++armedFrames_ < kMaxArmed) return;
        armed_ = false;
        sinceCandidate_ = 0;
        ++counters_.triggers;
        counters_.bestVerifierScore = std::max(counters_.bestVerifierScore, armedScore_);
        const bool accepted = armedScore_ >= accept_;
        ++(accepted ? counters_.accepted : counters_.rejected);
        const double nowMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        out.push_back(WakeTrigger{armedFrame_, accepted, armedScore_, nowMs - startMs});
        return;
    }
    if (score < config_.threshold) return;
    if (sinceCandidate_ < config_.tuningB) {
        ++counters_.dropped; // above the threshold within the hold-off after a candidate
        return;
    }
    armed_ = true;
    armedFrames_ = 0;
    armedScore_ = verify();
    armedFrame_ = index;
}

// Every segment of the candidate must match its own part of the template.
float Detector::verify() const {
    const std::size_t T = template_.size();
    float worst = 1;
    for (int s = 0; s < segments_; ++s) {
        const std::size_t from = T * std::size_t(s) / std::size_t(segments_);
        const std::size_t to = T * std::size_t(s + 1) / std::size_t(segments_);
        worst = std::min(worst, cosine(history_, template_, from, to));
    }
    return std::max(0.f, worst);
}

WakeCounters Detector::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

void Detector::setTrace(bool on) {
    std::lock_guard lock(mutex_);
    trace_ = on;
}

std::vector<float> Detector::takeTrace() {
    std::lock_guard lock(mutex_);
    std::vector<float> out;
    out.swap(traced_);
    return out;
}

} // namespace quirn::core::wake
