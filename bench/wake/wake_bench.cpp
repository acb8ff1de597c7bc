// How the wake-word detector does on what it was not trained on: "Hey Brio" and talk spoken by
// espeak-ng's en-gb-scotland voice at 210 words a minute and Festival's ked_diphone at a stretch of
// 0.93 (voices and rates kept out of training), with room echo and noise at 10 dB SNR, and the
// same by Flite's voices (a synthesizer it never heard). Each benchmark reports the share of
// phrases accepted ("accepted"; "raised": the share the first stage put to the second) and the
// false accepts an hour ("false_per_hour", of which "near_per_hour" on near misses and
// "talk_per_hour" on ordinary talk; texts of their own, among them near misses it never heard)
// over the hours of audio given ("hours"). The time of one push is in coremods_bench
// (BM_WakePush100ms, BM_WakePush100msDeciding).
//
// QUIRN_BENCH_MODELS=DIR measures the two files in DIR instead of the packaged ones;
// QUIRN_BENCH_HOURS sets the hours of talk (default 2); QUIRN_BENCH_THREADS the threads that
// speak and listen (default 2; the figures do not depend on it); QUIRN_BENCH_DETAIL=1 prints the
// share accepted by noise kind and voice, and what each false accept was.
#include "waketrain/corpus.h"
#include "voices.h"
#include "wake/wake_detector.h"
#include "waketrain/waketrain.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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
    int phrases = 0, accepted = 0, raised = 0, falseAccepts = 0, falseNear = 0, falseTalk = 0;
    int heldOff = 0; // phrases not raised after a candidate just before them
    double negativeSeconds = 0;
    // Accepted and spoken phrases by condition ("noise white", "voice festival ked_diphone"), and
    // the texts of the false accepts, for QUIRN_BENCH_DETAIL.
    std::map<std::string, std::pair<int, int>> byCondition;
    std::map<std::string, int> fooledBy;
};

// Counts what the detector decided on one stream.
void tally(const Stream& s, const std::string& who, const std::vector<core::WakeTrigger>& got, Tally& t) {
    int yes = 0, no = 0, raised = 0, before = 0;
    for (const core::WakeTrigger& tr : got) {
        const bool onPhrase =
            s.kind == Stream::phrase && int(tr.frame) >= s.endFrame - 30 && int(tr.frame) <= s.endFrame + 40;
        raised += onPhrase;
        before += s.kind == Stream::phrase && int(tr.frame) < s.endFrame - 30 && int(tr.frame) >= s.endFrame - 130;
        if (!tr.accepted) continue;
        (onPhrase ? yes : no)++;
    }
    if (s.kind == Stream::phrase) {
        ++t.phrases;
        t.accepted += yes > 0;
        t.raised += raised > 0;
        t.heldOff += raised == 0 && before > 0;
        for (const std::string& c : {"noise " + s.bed, "voice " + who}) {
            t.byCondition[c].first += yes > 0;
            ++t.byCondition[c].second;
        }
    } else {
        t.negativeSeconds += double(s.audio.size()) / voices::kRate;
        (s.kind == Stream::nearMiss ? t.falseNear : t.falseTalk) += no;
        if (no)
            t.fooledBy[(s.kind == Stream::nearMiss ? "near miss \"" : "talk \"") + s.text + "\" (" + who + ", " +
                       s.bed + ")"] += no;
    }
    t.falseAccepts += no;
}

// Speaks with `speak` (espeak-ng and Festival's held-out voices, or Flite) in batches and listens
// to each stream as the application would, on QUIRN_BENCH_THREADS threads (default 2; the
// figures do not depend on their number).
template <class Speak>
Tally measure(Speak&& speak, const Conditions& conditions, int phrases, double hours, uint64_t seed) {
    const char* threads = std::getenv("QUIRN_BENCH_THREADS");
    setWorkers(threads && *threads ? std::atoi(threads) : 2);
    StreamMaker maker(Split::heldout, seed, conditions);
    Rng& rng = maker.rng();
    Tally t;
    const auto hearAll = [&](const std::vector<std::string>& texts, const std::vector<Stream::Kind>& kinds) {
        std::vector<std::string> who;
        const std::vector<Audio> clips = speak(texts, rng, who);
        const std::vector<Stream> streams = maker.aroundAll(clips, kinds, texts);
        std::vector<std::vector<core::WakeTrigger>> got(streams.size());
        inParallel(streams.size(), [&](std::size_t i) {
            got[i] = listen(models().one, models().two, core::wake::defaultConfig(), streams[i].audio);
        });
        for (std::size_t i = 0; i < streams.size(); ++i) tally(streams[i], who[i], got[i], t);
    };
    const std::vector<std::string> wake = wakeTexts();
    std::vector<std::string> texts;
    for (int i = 0; i < phrases; ++i) texts.push_back(rng.pick(wake));
    hearAll(texts, std::vector<Stream::Kind>(texts.size(), Stream::phrase));
    const std::vector<std::string> near = nearMisses(Split::heldout);
    const std::vector<std::string> talk = sentences(Split::heldout);
    while (t.negativeSeconds < hours * 3600) {
        std::vector<Stream::Kind> kinds;
        texts.clear();
        for (int i = 0; i < 60; ++i) {
            if (rng.chance(0.3)) {
                texts.push_back(rng.pick(near));
                kinds.push_back(Stream::nearMiss);
            } else {
                std::string text = rng.pick(talk);
                for (int k = rng.below(4); k > 0; --k) text += ". " + rng.pick(talk);
                texts.push_back(text);
                kinds.push_back(Stream::talk);
            }
        }
        hearAll(texts, kinds);
    }
    return t;
}

void report(benchmark::State& state, const Tally& t, const char* name) {
    const double hours = t.negativeSeconds / 3600;
    state.counters["phrases"] = t.phrases;
    state.counters["accepted"] = t.phrases ? double(t.accepted) / t.phrases : 0;
    state.counters["raised"] = t.phrases ? double(t.raised) / t.phrases : 0;
    state.counters["hours"] = hours;
    state.counters["false_accepts"] = t.falseAccepts;
    state.counters["false_per_hour"] = hours > 0 ? t.falseAccepts / hours : 0;
    state.counters["near_per_hour"] = hours > 0 ? t.falseNear / hours : 0;
    state.counters["talk_per_hour"] = hours > 0 ? t.falseTalk / hours : 0;
    const char* detail = std::getenv("QUIRN_BENCH_DETAIL");
    if (!detail || !*detail) return;
    std::fprintf(stderr, "%s: %d of %d accepted, %d raised, %d not raised after a candidate just before\n", name,
                 t.accepted, t.phrases, t.raised, t.heldOff);
    for (const auto& [c, n] : t.byCondition)
        std::fprintf(stderr, "  %-40s %4d of %4d accepted (%.1f%%)\n", c.c_str(), n.first, n.second,
                     100.0 * n.first / std::max(1, n.second));
    for (const auto& [c, n] : t.fooledBy) std::fprintf(stderr, "  false accept x%d: %s\n", n, c.c_str());
}

std::vector<Audio> heldOutVoices(const std::vector<std::string>& texts, Rng& rng, std::vector<std::string>& who) {
    std::vector<Speaker> speakers;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        speakers.push_back(drawSpeaker(Split::heldout, rng));
        const Speaker& s = speakers.back();
        who.push_back(s.festival ? "festival " + s.voice : "espeak-ng " + s.voice.substr(0, s.voice.find('+')));
    }
    return speakAll(speakers, texts);
}

Conditions at(double snr) {
    Conditions c;
    c.cleanShare = 0;
    c.minSnr = c.maxSnr = snr;
    return c;
}

void BM_HeldOutVoicesAt10dB(benchmark::State& state) {
    for (auto _ : state) report(state, measure(heldOutVoices, at(10), 400, hoursOfTalk(), 101), "BM_HeldOutVoicesAt10dB");
}
BENCHMARK(BM_HeldOutVoicesAt10dB)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HeldOutVoicesClean(benchmark::State& state) {
    Conditions c;
    c.cleanShare = 1;
    for (auto _ : state) report(state, measure(heldOutVoices, c, 200, 0.25, 102), "BM_HeldOutVoicesClean");
}
BENCHMARK(BM_HeldOutVoicesClean)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HeldOutVoicesAt0dB(benchmark::State& state) {
    for (auto _ : state) report(state, measure(heldOutVoices, at(0), 200, 0.25, 103), "BM_HeldOutVoicesAt0dB");
}
BENCHMARK(BM_HeldOutVoicesAt0dB)->Iterations(1)->Unit(benchmark::kSecond);

// Flite, a synthesizer kept out of training and tuning altogether.
void BM_FliteAt10dB(benchmark::State& state) {
    if (!voices::programInstalled("flite")) {
        state.SkipWithError("flite is not installed");
        return;
    }
    const std::vector<std::string> fliteVoices = {"kal", "awb", "rms", "slt"};
    auto flite = [&](const std::vector<std::string>& texts, Rng& rng, std::vector<std::string>& who) {
        for (std::size_t i = 0; i < texts.size(); ++i) who.push_back(rng.pick(fliteVoices));
        std::vector<Audio> out(texts.size());
        inParallel(texts.size(), [&](std::size_t i) { out[i] = trimSilence(voices::speakFlite(texts[i], who[i])); });
        for (std::string& w : who) w = "flite " + w;
        return out;
    };
    for (auto _ : state) report(state, measure(flite, at(10), 200, 0.25, 104), "BM_FliteAt10dB");
}
BENCHMARK(BM_FliteAt10dB)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace quirn::waketrain

BENCHMARK_MAIN();
