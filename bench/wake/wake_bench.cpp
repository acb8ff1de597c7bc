// How the wake-word detector does on what it was not trained on: "Hey Brio" and talk spoken by
// espeak-ng's en-gb-scotland voice at 210 words a minute and Festival's ked_diphone at a stretch of
// 0.93 (voices and rates kept out of training), with room echo and noise at 10 dB SNR, and the
// same by Flite's voices (a synthesizer it never heard). Each benchmark reports the share of
// phrases accepted ("accepted") and the false accepts an hour ("false_per_hour") on ordinary talk
// and near misses (texts of their own, among them near misses it never heard) over the hours of
// audio given ("hours"). The time of one push is in coremods_bench (BM_WakePush100ms).
//
// QUIRN_BENCH_MODELS=DIR measures the two files in DIR instead of the packaged ones;
// QUIRN_BENCH_HOURS sets the hours of talk (default 2).
#include "waketrain/corpus.h"
#include "voices.h"
#include "wake/wake_detector.h"
#include "waketrain/waketrain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace quirn::waketrain {
namespace {

using core::wake::WakeNet;

std::vector<uint8_t> modelBytes(const std::string& name) {
    const char* dir = std::getenv("QUIRN_BENCH_MODELS");
    const std::string path = (dir && *dir ? std::string(dir) : std::string(QUIRN_ASSETS_DIR) + "/models") + "/" + name;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Models {
    WakeNet one = WakeNet::parse(modelBytes("briowake-stage1-v3.onnx"), "quirn-wake-stage1", "first-stage");
    WakeNet two = WakeNet::parse(modelBytes("briowake-stage2-v1.onnx"), "quirn-wake-stage2", "second-stage");
};
const Models& models() {
    static const Models m;
    return m;
}

double hoursOfTalk() {
    const char* h = std::getenv("QUIRN_BENCH_HOURS");
    return h && *h ? std::atof(h) : 2.0;
}

struct Tally {
    int phrases = 0, accepted = 0, falseAccepts = 0;
    double negativeSeconds = 0;
};

// Listens to one stream as the application would, in 100 ms pushes.
void hear(const Stream& s, Tally& t) {
    const std::vector<core::WakeTrigger> got = listen(models().one, models().two, core::wake::defaultConfig(), s.audio);
    int yes = 0, no = 0;
    for (const core::WakeTrigger& tr : got) {
        if (!tr.accepted) continue;
        const bool onPhrase =
            s.kind == Stream::phrase && int(tr.frame) >= s.endFrame - 30 && int(tr.frame) <= s.endFrame + 40;
        (onPhrase ? yes : no)++;
    }
    if (s.kind == Stream::phrase) {
        ++t.phrases;
        t.accepted += yes > 0;
    } else {
        t.negativeSeconds += double(s.audio.size()) / voices::kRate;
    }
    t.falseAccepts += no;
}

// Speaks with `speak` (espeak-ng and Festival's held-out voices, or Flite) and listens.
template <class Speak>
Tally measure(Speak&& speak, const Conditions& conditions, int phrases, double hours, uint64_t seed) {
    StreamMaker maker(Split::heldout, seed, conditions);
    Rng& rng = maker.rng();
    Tally t;
    const std::vector<std::string> wake = wakeTexts();
    for (int i = 0; i < phrases; ++i) {
        const std::string text = rng.pick(wake);
        hear(maker.around(speak(text, rng), Stream::phrase, text), t);
    }
    const std::vector<std::string> near = nearMisses(Split::heldout);
    const std::vector<std::string> talk = sentences(Split::heldout);
    while (t.negativeSeconds < hours * 3600) {
        if (rng.chance(0.3)) {
            const std::string text = rng.pick(near);
            hear(maker.around(speak(text, rng), Stream::nearMiss, text), t);
        } else {
            std::string text = rng.pick(talk);
            for (int k = rng.below(4); k > 0; --k) text += ". " + rng.pick(talk);
            hear(maker.around(speak(text, rng), Stream::talk, text), t);
        }
    }
    return t;
}

void report(benchmark::State& state, const Tally& t) {
    state.counters["phrases"] = t.phrases;
    state.counters["accepted"] = t.phrases ? double(t.accepted) / t.phrases : 0;
    state.counters["hours"] = t.negativeSeconds / 3600;
    state.counters["false_accepts"] = t.falseAccepts;
    state.counters["false_per_hour"] = t.negativeSeconds > 0 ? t.falseAccepts / (t.negativeSeconds / 3600) : 0;
}

Audio heldOutVoice(const std::string& text, Rng& rng) {
    const Speaker s = drawSpeaker(Split::heldout, rng);
    return speakAll({s}, {text}).front();
}

Conditions at(double snr) {
    Conditions c;
    c.cleanShare = 0;
    c.minSnr = c.maxSnr = snr;
    return c;
}

void BM_HeldOutVoicesAt10dB(benchmark::State& state) {
    for (auto _ : state) report(state, measure(heldOutVoice, at(10), 400, hoursOfTalk(), 101));
}
BENCHMARK(BM_HeldOutVoicesAt10dB)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HeldOutVoicesClean(benchmark::State& state) {
    Conditions c;
    c.cleanShare = 1;
    for (auto _ : state) report(state, measure(heldOutVoice, c, 200, 0.25, 102));
}
BENCHMARK(BM_HeldOutVoicesClean)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HeldOutVoicesAt0dB(benchmark::State& state) {
    for (auto _ : state) report(state, measure(heldOutVoice, at(0), 200, 0.25, 103));
}
BENCHMARK(BM_HeldOutVoicesAt0dB)->Iterations(1)->Unit(benchmark::kSecond);

// Flite, a synthesizer kept out of training and tuning altogether.
void BM_FliteAt10dB(benchmark::State& state) {
    if (!voices::programInstalled("flite")) {
        state.SkipWithError("flite is not installed");
        return;
    }
    const std::vector<std::string> fliteVoices = {"kal", "awb", "rms", "slt"};
    auto flite = [&](const std::string& text, Rng& rng) {
        return trimSilence(voices::speakFlite(text, rng.pick(fliteVoices)));
    };
    for (auto _ : state) report(state, measure(flite, at(10), 200, 0.25, 104));
}
BENCHMARK(BM_FliteAt10dB)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace quirn::waketrain

BENCHMARK_MAIN();
