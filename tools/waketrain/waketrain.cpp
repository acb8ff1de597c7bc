#include "waketrain.h"

#include "wake/wake_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>

namespace quirn::waketrain {

using core::WakeConfig;
using core::WakeTrigger;
using core::wake::Listener;
using core::wake::MelFrame;
using core::wake::WakeNet;

namespace {

constexpr int kLookahead = 10;
// The second stage: 160 frames in pairs (80 steps of 20 ms), three convolutions over time (24, 32
// and 48 channels; the last two every second step, so the last one hears about 0.6 s), each
// channel's maximum and mean over the window, and two fully connected layers.
constexpr int kFrames2 = 160, kPool2 = 2;
const std::vector<WakeNet::Conv> kConv2 = {{5, 1, 24}, {9, 2, 32}, {9, 2, 48}};
const std::vector<int> kLayers2 = {2 * 48, 32, 1};
// How much of every weight each step of either stage takes off (times the rate).
constexpr float kWeightDecay1 = 1e-3f, kWeightDecay2 = 1e-3f;
// How far the second stage's windows move at random in training, frames either way: stage 1's best
// frame is not always at the same place in the phrase.
constexpr int kShift2 = 5;
// How far the spectrum moves at random in training, bands either way (higher and lower voices), and
// how much a window is stretched or squeezed in time about its end (slower and faster speakers).
constexpr double kBandShift = 1.5, kStretch = 1.15;
// How far a window's spectrum is coloured at random in training (log power, about 4 dB).
constexpr double kColour = 1.0;
// Stage 2 learns from what stage 1 raises at this share of the detector's threshold.
constexpr float kHarvestShare = 0.2f;

struct Corpus {
    std::vector<Stream> streams;
    std::vector<std::vector<MelFrame>> frames;
    double negativeSeconds = 0;
};

void say(const RunOptions& o, const std::string& line) {
    if (o.log) o.log(line);
}

// Streams around the clips that were spoken (an empty one is left out with its text).
std::vector<Stream> streamsOf(StreamMaker& maker, std::vector<Audio> clips, std::vector<std::string> texts,
                              const std::vector<Speaker>& who, Stream::Kind kind) {
    std::size_t kept = 0;
    std::vector<bool> festival;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].empty()) continue;
        if (kept != i) {
            clips[kept] = std::move(clips[i]);
            texts[kept] = std::move(texts[i]);
        }
        festival.push_back(who[i].festival);
        ++kept;
    }
    clips.resize(kept);
    texts.resize(kept);
    std::vector<Stream> out = maker.aroundAll(clips, kind, texts);
    for (std::size_t i = 0; i < out.size(); ++i) out[i].festival = festival[i];
    return out;
}

Corpus makeCorpus(Split split, uint64_t seed, double scale, const RunOptions& o) {
    Corpus c;
    StreamMaker maker(split, seed, Conditions{});
    Rng& rng = maker.rng();
    const auto count = [&](int n) { return std::max(2, int(std::lround(n * scale))); };

    // The phrase: each clean clip in two streams of different conditions.
    {
        std::vector<Speaker> who;
        std::vector<std::string> what;
        const std::vector<std::string> texts = wakeTexts();
        for (int i = 0; i < count(2400); ++i) {
            who.push_back(drawSpeaker(split, rng, o.festival));
            what.push_back(rng.pick(texts));
        }
        const std::vector<Audio> clips = speakAll(who, what);
        for (int k = 0; k < 2; ++k)
            for (Stream& st : streamsOf(maker, clips, what, who, Stream::phrase)) c.streams.push_back(std::move(st));
    }
    say(o, "  phrases: " + std::to_string(c.streams.size()) + " streams");
    {
        std::vector<Speaker> who;
        std::vector<std::string> what;
        // Words like the phrase, and (for espeak-ng's voices) sounds a step away from it; a quarter
        // of them the few closest to it, which fool the detector most.
        const std::vector<std::string> texts = nearMisses(split), sounds = spokenNearMisses();
        const std::vector<std::string> closest = {"hey bria", "hey trio", "a brio",   "hey brian",
                                                  "hey bro",  "hey brie", "hey bree", "hey rio"};
        for (int i = 0; i < count(3200); ++i) {
            who.push_back(drawSpeaker(split, rng, o.festival));
            if (rng.chance(0.25))
                what.push_back(rng.pick(closest));
            else
                what.push_back(!who.back().festival && rng.chance(0.4) ? rng.pick(sounds) : rng.pick(texts));
        }
        for (Stream& st : streamsOf(maker, speakAll(who, what), what, who, Stream::nearMiss))
            c.streams.push_back(std::move(st));
    }
    {
        // Ordinary talk: one to three sentences by one speaker.
        std::vector<Speaker> who;
        std::vector<std::string> what;
        const std::vector<std::string> texts = sentences(split);
        for (int i = 0; i < count(900); ++i) {
            who.push_back(drawSpeaker(split, rng, o.festival));
            std::string t = rng.pick(texts);
            for (int k = rng.below(3); k > 0; --k) t += ". " + rng.pick(texts);
            what.push_back(t);
        }
        for (Stream& st : streamsOf(maker, speakAll(who, what), what, who, Stream::talk))
            c.streams.push_back(std::move(st));
    }
    for (int i = 0; i < count(150); ++i) c.streams.push_back(maker.noiseOnly(rng.range(3, 8)));
    c.frames.resize(c.streams.size());
    inParallel(c.streams.size(), [&](std::size_t i) { c.frames[i] = core::wake::melFrames(c.streams[i].audio); });
    for (const Stream& s : c.streams)
        if (s.kind != Stream::phrase) c.negativeSeconds += double(s.audio.size()) / voices::kRate;
    double seconds[4] = {0, 0, 0, 0};
    for (const Stream& s : c.streams) seconds[s.kind] += double(s.audio.size()) / voices::kRate;
    std::ostringstream line;
    line << "  " << c.streams.size() << " streams, " << c.negativeSeconds / 60 << " min without the phrase ("
         << seconds[Stream::nearMiss] / 60 << " near misses, " << seconds[Stream::talk] / 60 << " talk, "
         << seconds[Stream::noise] / 60 << " noise)";
    say(o, line.str());
    return c;
}

std::vector<Example> stage1Examples(const Corpus& c) {
    std::vector<Example> out;
    for (uint32_t s = 0; s < c.streams.size(); ++s) {
        const Stream& st = c.streams[s];
        const int n = int(c.frames[s].size());
        const int e = st.endFrame;
        const auto add = [&](int t, float label, float weight) {
            if (t >= 20 && t < n) out.push_back(Example{s, uint32_t(t), label, weight});
        };
        // Frames next to each other look alike: every few frames of the long stretches is enough,
        // weighted for the ones left out.
        if (st.kind == Stream::phrase) {
            for (int t = e - 2; t <= e + 8; ++t) add(t, 1, 3);
            for (int t = e - 45; t <= e - 12; t += 3) add(t, 0, 1); // only the start of the phrase
            for (int t = e + 45; t < n; t += 10) add(t, 0, 1);
            for (int t = 20; t < e - 110; t += 10) add(t, 0, 1); // the lead-in
        } else if (st.kind == Stream::nearMiss) {
            for (int t = 20; t < n; t += 3)
                if (std::abs(t - e) <= 15 || t % 6 == 0) add(t, 0, 2);
        } else {
            for (int t = 20; t < n; t += 8) add(t, 0, 2);
        }
    }
    return out;
}

WakeNet placeholderStage2() {
    WakeNet two = WakeNet::shaped("quirn-wake-stage2", kFrames2, kPool2, {kFrames2 / kPool2 * core::wake::kMels, 1});
    two.lookahead = kLookahead;
    two.accept = 0;
    return two;
}

// The candidates stage 1 raises on each stream: the frame each was raised at.
struct Candidate {
    uint32_t stream, frame;
};
std::vector<Candidate> harvest(const Corpus& c, const WakeNet& one, const WakeNet& two, float threshold) {
    WakeConfig config = core::wake::defaultConfig();
    config.threshold = threshold;
    std::vector<std::vector<Candidate>> each(c.streams.size());
    inParallel(c.streams.size(), [&](std::size_t s) {
        Listener l(one, two, config);
        l.onVerify = [&](uint32_t frame, const std::vector<float>&, float) {
            each[s].push_back(Candidate{uint32_t(s), frame});
        };
        std::vector<WakeTrigger> triggers;
        const Audio& a = c.streams[s].audio;
        for (std::size_t i = 0; i + core::wake::kFrame <= a.size(); i += core::wake::kFrame)
            l.frame(a.data() + i, triggers, 0);
    });
    std::vector<Candidate> out;
    for (auto& v : each)
        for (Candidate& cand : v) out.push_back(std::move(cand));
    return out;
}

// Moves every step's spectrum by `by` bands (up for more than zero; linear between bands, the edge
// bands standing in for what lies beyond), as a higher or lower voice would.
void shiftBands(std::vector<float>& x, double by) {
    constexpr int bands = core::wake::kMels;
    std::array<float, bands> row{};
    for (std::size_t t = 0; t + bands <= x.size(); t += bands) {
        std::copy(x.begin() + std::ptrdiff_t(t), x.begin() + std::ptrdiff_t(t + bands), row.begin());
        for (int k = 0; k < bands; ++k) {
            const double from = std::clamp(double(k) - by, 0.0, double(bands - 1));
            const int low = int(std::floor(from)), high = std::min(low + 1, bands - 1);
            const float f = float(from - low);
            x[t + std::size_t(k)] = row[std::size_t(low)] * (1 - f) + row[std::size_t(high)] * f;
        }
    }
}

// Stretches a window in time about its end by `factor` (above one: faster speech drawn out, the
// window reaching back less far; linear between steps, the running mean before the start), as a
// slower or faster speaker would.
void stretchTime(std::vector<float>& x, double factor) {
    constexpr int bands = core::wake::kMels;
    const int steps = int(x.size()) / bands;
    const std::vector<float> was = x;
    for (int t = 0; t < steps; ++t) {
        const double from = double(steps - 1) - double(steps - 1 - t) / factor;
        const int low = int(std::floor(from));
        const float f = float(from - low);
        for (int k = 0; k < bands; ++k) {
            const auto at = [&](int step) { return step < 0 ? 0.f : was[std::size_t(step * bands + k)]; };
            x[std::size_t(t * bands + k)] = at(low) * (1 - f) + at(std::min(low + 1, steps - 1)) * f;
        }
    }
}

// Colours every step's spectrum by a smooth random curve over the bands (a tilt and a broad hump
// or dip, up to about `depth` in log power either way), as another voice's timbre or another
// synthesizer's would.
void colourBands(std::vector<float>& x, Rng& rng, double depth) {
    constexpr int bands = core::wake::kMels;
    const double tilt = rng.range(-depth, depth), hump = rng.range(-depth, depth) * 0.6;
    const double centre = rng.range(0.15, 0.85), width = rng.range(0.15, 0.4);
    std::array<float, bands> curve{};
    for (int k = 0; k < bands; ++k) {
        const double u = double(k) / (bands - 1), d = (u - centre) / width;
        curve[std::size_t(k)] = float(tilt * (2 * u - 1) + hump * std::exp(-0.5 * d * d));
    }
    for (std::size_t t = 0; t + bands <= x.size(); t += bands)
        for (int k = 0; k < bands; ++k) x[t + std::size_t(k)] += curve[std::size_t(k)];
}

// Another voice than the corpus has, each way half the time: higher or lower (the spectrum moved
// by up to kBandShift bands), faster or slower (the window stretched or squeezed by up to kStretch
// about its end), and of another timbre (coloured by up to kColour).
void varyVoice(std::vector<float>& x, Rng& rng) {
    if (rng.chance(0.5)) shiftBands(x, rng.range(-kBandShift, kBandShift));
    if (rng.chance(0.5)) stretchTime(x, std::exp(rng.range(-std::log(kStretch), std::log(kStretch))));
    if (rng.chance(0.5)) colourBands(x, rng, kColour);
}

// Hides a few bands or a short stretch of a window (its values set to the running mean), so the
// second stage does not lean on any one part of the spectrum or of the phrase.
void maskSome(std::vector<float>& x, Rng& rng) {
    const int bands = core::wake::kMels, steps = int(x.size()) / bands;
    if (rng.chance(0.7)) {
        const int w = 1 + rng.below(4), from = rng.below(bands - w + 1);
        for (int t = 0; t < steps; ++t)
            for (int b = from; b < from + w; ++b) x[std::size_t(t * bands + b)] = 0;
    }
    if (rng.chance(0.5)) {
        const int w = 1 + rng.below(4), from = rng.below(steps - w + 1);
        for (int t = from; t < from + w; ++t)
            for (int b = 0; b < bands; ++b) x[std::size_t(t * bands + b)] = 0;
    }
}

bool onTarget(const Stream& s, uint32_t frame) {
    return s.kind == Stream::phrase && int(frame) >= s.endFrame - 20 && int(frame) <= s.endFrame + 30;
}

// The second stage's examples from a corpus, each a window of a stream (`source`) ending at a
// frame (`at`): the candidates stage 1 raises on it (at a lower threshold than the detector's, for
// more of the hard ones), and windows placed as a candidate would be on every phrase and near miss,
// and anywhere in talk and noise, where stage 1 may fire on a day it did not here.
struct Stage2Set {
    std::vector<Example> examples;
    int positives = 0, fromStage1 = 0;
};
Stage2Set stage2Set(const Corpus& c, const WakeNet& one, const WakeNet& placeholder, float harvestAt, uint64_t seed) {
    Stage2Set set;
    const std::vector<Candidate> cands = harvest(c, one, placeholder, harvestAt);
    set.fromStage1 = int(cands.size());
    const auto push = [&](uint32_t s, int end, bool yes, float weight) {
        const int n = int(c.frames[s].size());
        set.examples.push_back(Example{s, uint32_t(std::clamp(end, 0, std::max(0, n - 1))), yes ? 1.f : 0.f, weight});
        set.positives += yes;
    };
    for (const Candidate& cand : cands) {
        const bool yes = onTarget(c.streams[cand.stream], cand.frame);
        // The window the detector verifies: up to the look-ahead past the candidate's best frame.
        push(cand.stream, int(cand.frame) + placeholder.lookahead, yes, yes ? 1.f : 2.f);
    }
    Rng rng(seed);
    for (uint32_t s = 0; s < c.streams.size(); ++s) {
        const Stream& st = c.streams[s];
        const int n = int(c.frames[s].size());
        const auto add = [&](int end, bool yes, float weight) { push(s, end, yes, weight); };
        if (st.kind == Stream::phrase) {
            for (int k = 0; k < 2; ++k) add(st.endFrame - 3 + rng.below(12) + kLookahead, true, 1);
        } else if (st.kind == Stream::nearMiss) {
            for (int k = 0; k < 4; ++k) add(st.endFrame - 3 + rng.below(12) + kLookahead, false, 1);
            for (int k = 0; k < 4; ++k) add(60 + rng.below(std::max(1, n - 60)), false, 1);
        } else {
            for (int k = 0; k < n / 40; ++k) add(60 + rng.below(std::max(1, n - 60)), false, 1);
        }
    }
    return set;
}

// What the detector decides on each stream of a corpus: the best score of a candidate on each
// phrase (or none), and the scores of every other candidate, by the kind of stream.
struct Scores {
    int phrases[2] = {0, 0};   // by synthesizer: espeak-ng's voices, Festival's
    std::vector<float> yes[2]; // phrases stage 1 raised: the best second-stage score
    std::vector<float> no[4];  // other candidates, by the kind of stream they were on
    // The near misses' candidates: the score and what was said (with the synthesizer).
    std::vector<std::pair<float, std::string>> near;
    double seconds[4] = {0, 0, 0, 0};
};

Scores scoresOn(const Corpus& c, const WakeNet& one, const WakeNet& two, const WakeConfig& config);

float chooseAccept(const Scores& sc) {
    // The lowest threshold whose false accepts stay under half an hour's worth on the validation
    // talk, unless that loses more than 4% of the phrases stage 1 raised in either synthesizer's
    // voice: then the one that keeps 96% of each (so a voice it hears badly is not given up for the
    // other), not below 0.1.
    double negative = 0;
    std::vector<float> no;
    for (int k = 0; k < 4; ++k) {
        if (k != Stream::phrase) negative += sc.seconds[k];
        no.insert(no.end(), sc.no[k].begin(), sc.no[k].end());
    }
    const double hours = negative / 3600;
    const auto countAt = [](const std::vector<float>& v, float a) {
        return int(std::count_if(v.begin(), v.end(), [&](float x) { return x >= a; }));
    };
    float accept = 0.99f;
    for (int step = 10; step < 100; ++step) {
        if (hours > 0 && countAt(no, float(step) / 100) / hours <= 0.5) {
            accept = float(step) / 100;
            break;
        }
    }
    for (const std::vector<float>& group : sc.yes) {
        std::vector<float> yes = group;
        std::sort(yes.begin(), yes.end());
        if (!yes.empty() && countAt(yes, accept) < 0.96 * double(yes.size()))
            accept = std::max(0.1f, std::floor(yes[std::size_t(double(yes.size()) * 0.04)] * 100) / 100);
    }
    return accept;
}

// The share of phrases accepted (by synthesizer) and the false accepts an hour at verdict
// thresholds from 0.1 to 0.9, from the scores of a run that accepted every candidate.
std::string curve(const Scores& sc) {
    double negative = 0;
    for (int k = 0; k < 4; ++k)
        if (k != Stream::phrase) negative += sc.seconds[k];
    std::ostringstream line;
    line.precision(3);
    line << "by threshold (accepted %, espeak-ng, Festival; false accepts an hour):";
    for (int step = 10; step <= 90; step += 5) {
        const float a = float(step) / 100;
        int accepted[2] = {0, 0}, falses = 0;
        for (int g = 0; g < 2; ++g)
            for (float v : sc.yes[g]) accepted[g] += v >= a;
        for (int k = 0; k < 4; ++k)
            for (float v : sc.no[k]) falses += v >= a;
        const auto share = [&](int g) { return sc.phrases[g] ? 100.0 * accepted[g] / sc.phrases[g] : 0.0; };
        const int phrases = sc.phrases[0] + sc.phrases[1];
        line << " " << a << ": " << (phrases ? 100.0 * (accepted[0] + accepted[1]) / phrases : 0.0) << " (" << share(0)
             << ", " << share(1) << "), " << (negative > 0 ? falses / (negative / 3600) : 0.0) << ";";
    }
    return line.str();
}

// The near misses accepted at `accept` most often, and how often.
std::string fooledBy(const Scores& sc, float accept) {
    std::map<std::string, int> count;
    for (const auto& [score, text] : sc.near)
        if (score >= accept) ++count[text];
    std::vector<std::pair<int, std::string>> most;
    for (const auto& [text, n] : count) most.emplace_back(-n, text);
    std::sort(most.begin(), most.end());
    std::string out = "near misses accepted most:";
    for (std::size_t i = 0; i < std::min<std::size_t>(most.size(), 25); ++i)
        out += " " + most[i].second + " x" + std::to_string(-most[i].first) + ";";
    return out;
}

std::string summary(const Scores& sc, float accept, RunResult* r) {
    double negative = 0;
    int falseAccepts = 0, others = 0, by[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        if (k != Stream::phrase) negative += sc.seconds[k];
        for (float v : sc.no[k]) by[k] += v >= accept;
        falseAccepts += by[k];
        others += int(sc.no[k].size());
    }
    int accepted[2] = {0, 0}, raised = 0;
    for (int g = 0; g < 2; ++g) {
        for (float v : sc.yes[g]) accepted[g] += v >= accept;
        raised += int(sc.yes[g].size());
    }
    const int phrases = sc.phrases[0] + sc.phrases[1];
    const double recall = phrases ? double(accepted[0] + accepted[1]) / phrases : 0;
    const double hours = negative / 3600, perHour = hours > 0 ? falseAccepts / hours : 0;
    if (r) {
        r->validationRecall = recall;
        r->validationFalsePerHour = perHour;
    }
    const auto share = [&](int g) { return sc.phrases[g] ? 100.0 * accepted[g] / sc.phrases[g] : 0.0; };
    std::ostringstream line;
    line << "stage 1 raised " << raised << " of " << phrases << " phrases; accept at " << accept << ": "
         << accepted[0] + accepted[1] << " accepted (" << 100 * recall << "%; espeak-ng " << share(0) << "%, Festival "
         << share(1) << "%), " << falseAccepts << " of " << others << " other candidates accepted in " << hours
         << " h (" << perHour << " an hour: " << by[Stream::phrase] << " beside a phrase, " << by[Stream::nearMiss]
         << " on near misses, " << by[Stream::talk] << " on talk, " << by[Stream::noise] << " on noise)";
    return line.str();
}

Scores scoresOn(const Corpus& c, const WakeNet& one, const WakeNet& two, const WakeConfig& config) {
    Scores sc;
    std::vector<std::vector<WakeTrigger>> heard(c.streams.size());
    inParallel(heard.size(), [&](std::size_t s) { heard[s] = listen(one, two, config, c.streams[s].audio); });
    for (uint32_t s = 0; s < c.streams.size(); ++s) {
        const Stream& st = c.streams[s];
        sc.seconds[st.kind] += double(st.audio.size()) / voices::kRate;
        float best = -1;
        for (const WakeTrigger& t : heard[s]) {
            if (onTarget(st, t.frame))
                best = std::max(best, t.score);
            else
                sc.no[st.kind].push_back(t.score);
            if (st.kind == Stream::nearMiss)
                sc.near.emplace_back(t.score, st.text + (st.festival ? " (Festival)" : " (espeak-ng)"));
        }
        if (st.kind == Stream::phrase) {
            ++sc.phrases[st.festival];
            if (best >= 0) sc.yes[st.festival].push_back(best);
        }
    }
    return sc;
}

} // namespace

std::vector<WakeTrigger> listen(const WakeNet& one, const WakeNet& two, const WakeConfig& config, const Audio& audio) {
    Listener l(one, two, config);
    std::vector<WakeTrigger> out;
    for (std::size_t i = 0; i + core::wake::kFrame <= audio.size(); i += core::wake::kFrame)
        l.frame(audio.data() + i, out, 0);
    return out;
}

RunResult runTraining(const RunOptions& o) {
    RunResult r;
    setWorkers(o.threads);
    if (o.festival)
        for (Split split : {Split::train, Split::validate})
            for (const std::string& voice : festivalVoices(split))
                if (!voices::festivalVoiceInstalled(voice))
                    throw voices::VoiceError("Festival's voice " + voice +
                                             " is not installed (scripts/setup installs it)");
    say(o, "training corpus");
    const Corpus trainSet = makeCorpus(Split::train, o.seed, o.scale, o);
    say(o, "validation corpus");
    const Corpus checkSet = makeCorpus(Split::validate, o.seed + 7919, o.scale / 4, o);

    // Stage 1.
    const std::vector<Example> ex1 = stage1Examples(trainSet);
    say(o, "stage 1 on " + std::to_string(ex1.size()) + " windows");
    r.stage1 = WakeNet::shaped("quirn-wake-stage1", 120, 2, {1920, 48, 32, 1});
    const InputMaker input1 = [&](const Example& e, std::vector<float>& x) {
        r.stage1.input(trainSet.frames[e.source], e.at, x);
    };
    // Other voices than the corpus has (varyVoice).
    const auto augment1 = [](const Example&, std::vector<float>& x, uint64_t seed) {
        Rng rng(seed);
        varyVoice(x, rng);
    };
    const std::vector<Example> check1 = stage1Examples(checkSet);
    TrainOptions t1;
    t1.epochs = o.epochs1;
    t1.threads = o.threads;
    t1.seed = o.seed;
    t1.log = o.log;
    t1.augment = augment1;
    t1.weightDecay = kWeightDecay1;
    t1.validate = [&](const WakeNet& net) {
        return meanLoss(net, check1,
                        [&](const Example& e, std::vector<float>& x) { net.input(checkSet.frames[e.source], e.at, x); });
    };
    train(r.stage1, ex1, input1, t1);
    t1.validate = nullptr;
    t1.augment = nullptr;

    // Stage 2, on the windows of the training corpus; its epochs are judged on the same kinds of
    // windows of the validation corpus.
    const WakeNet placeholder = placeholderStage2();
    const float harvestAt = core::wake::defaultConfig().threshold * kHarvestShare;
    const Stage2Set set2 = stage2Set(trainSet, r.stage1, placeholder, harvestAt, o.seed + 17);
    const Stage2Set check2 = stage2Set(checkSet, r.stage1, placeholder, harvestAt, o.seed + 19);
    say(o, "stage 2 on " + std::to_string(set2.positives) + " phrase and " +
               std::to_string(set2.examples.size() - std::size_t(set2.positives)) + " other windows (" +
               std::to_string(set2.fromStage1) + " from stage 1); " + std::to_string(check2.examples.size()) +
               " to judge the epochs");
    r.stage2 = WakeNet::shaped("quirn-wake-stage2", kFrames2, kPool2, kLayers2, kConv2, "max+mean");
    r.stage2.lookahead = kLookahead;
    const InputMaker input2 = [&](const Example& e, std::vector<float>& x) {
        r.stage2.input(trainSet.frames[e.source], e.at, x);
    };
    TrainOptions t2 = t1;
    t2.epochs = o.epochs2;
    t2.seed = o.seed + 1;
    t2.weightDecay = kWeightDecay2;
    // The window moved a little in time, the spectrum up or down, the window stretched or squeezed,
    // and a few bands or a short stretch hidden.
    t2.augment = [&](const Example& e, std::vector<float>& x, uint64_t seed) {
        Rng rng(seed);
        const int shift = rng.below(2 * kShift2 + 1) - kShift2;
        const int n = int(trainSet.frames[e.source].size());
        if (shift != 0) r.stage2.input(trainSet.frames[e.source], std::size_t(std::clamp(int(e.at) + shift, 0, n - 1)), x);
        varyVoice(x, rng);
        if (rng.chance(0.6)) maskSome(x, rng);
    };
    t2.validate = [&](const WakeNet& net) {
        return meanLoss(net, check2.examples, [&](const Example& e, std::vector<float>& x) {
            net.input(checkSet.frames[e.source], e.at, x);
        });
    };
    train(r.stage2, set2.examples, input2, t2);
    if (o.towers2 > 1) {
        // More of them, each from its own first weights and order of examples, side by side: the
        // verdict is the mean of their logits.
        std::vector<WakeNet> towers = {r.stage2};
        for (int k = 1; k < o.towers2; ++k) {
            say(o, "stage 2, tower " + std::to_string(k + 1) + " of " + std::to_string(o.towers2));
            WakeNet tower = WakeNet::shaped("quirn-wake-stage2", kFrames2, kPool2, kLayers2, kConv2, "max+mean");
            tower.lookahead = kLookahead;
            TrainOptions tk = t2;
            tk.seed = o.seed + 1 + 1000 * uint64_t(k);
            train(tower, set2.examples, input2, tk);
            towers.push_back(std::move(tower));
        }
        r.stage2 = sideBySide(towers);
    }

    // The verdict's threshold, on the validation corpus as the detector itself runs (with every
    // candidate accepted, so each is followed by the whole hold-off); then the figures of the
    // detector with that threshold, whose rejected candidates are followed by a shorter one.
    r.stage2.accept = 0;
    const Scores sc = scoresOn(checkSet, r.stage1, r.stage2, core::wake::defaultConfig());
    r.stage2.accept = chooseAccept(sc);
    const Scores as = scoresOn(checkSet, r.stage1, r.stage2, core::wake::defaultConfig());
    say(o, "validation: " + summary(as, r.stage2.accept, &r));
    return r;
}

std::string checkModels(const RunOptions& o, const WakeNet& one, const WakeNet& two, const WakeConfig& config) {
    setWorkers(o.threads);
    const Corpus checkSet = makeCorpus(Split::validate, o.seed + 7919, o.scale / 4, o);
    std::string out = summary(scoresOn(checkSet, one, two, config), two.accept, nullptr);
    // And with the verdict's threshold training would choose for these networks, how the choice
    // trades the phrases for the false accepts, and the near misses that fool it most.
    WakeNet chosen = two;
    chosen.accept = 0;
    const Scores all = scoresOn(checkSet, one, chosen, config);
    chosen.accept = chooseAccept(all);
    out += "\nas trained: " + summary(scoresOn(checkSet, one, chosen, config), chosen.accept, nullptr);
    return out + "\n" + curve(all) + "\n" + fooledBy(all, chosen.accept);
}

} // namespace quirn::waketrain
