#include "waketrain.h"

#include "wake/wake_detector.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace quirn::waketrain {

using core::WakeConfig;
using core::WakeTrigger;
using core::wake::Listener;
using core::wake::MelFrame;
using core::wake::WakeNet;

namespace {

constexpr int kLookahead = 10;

struct Corpus {
    std::vector<Stream> streams;
    std::vector<std::vector<MelFrame>> frames;
    double negativeSeconds = 0;
};

void say(const RunOptions& o, const std::string& line) {
    if (o.log) o.log(line);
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
        for (std::size_t i = 0; i < clips.size(); ++i)
            for (int k = 0; k < 2 && !clips[i].empty(); ++k)
                c.streams.push_back(maker.around(clips[i], Stream::phrase, what[i]));
    }
    say(o, "  phrases: " + std::to_string(c.streams.size()) + " streams");
    {
        std::vector<Speaker> who;
        std::vector<std::string> what;
        const std::vector<std::string> texts = nearMisses(split);
        for (int i = 0; i < count(2400); ++i) {
            who.push_back(drawSpeaker(split, rng, o.festival));
            what.push_back(rng.pick(texts));
        }
        const std::vector<Audio> clips = speakAll(who, what);
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (!clips[i].empty()) c.streams.push_back(maker.around(clips[i], Stream::nearMiss, what[i]));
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
        const std::vector<Audio> clips = speakAll(who, what);
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (!clips[i].empty()) c.streams.push_back(maker.around(clips[i], Stream::talk, what[i]));
    }
    for (int i = 0; i < count(150); ++i) c.streams.push_back(maker.noiseOnly(rng.range(3, 8)));
    for (const Stream& s : c.streams) {
        c.frames.push_back(core::wake::melFrames(s.audio));
        if (s.kind != Stream::phrase) c.negativeSeconds += double(s.audio.size()) / voices::kRate;
    }
    std::ostringstream line;
    line << "  " << c.streams.size() << " streams, " << c.negativeSeconds / 60 << " min without the phrase";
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
            for (int t = e - 2; t <= e + 8; ++t) add(t, 1, 1.5f);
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
    WakeNet two = WakeNet::shaped("quirn-wake-stage2", 150, 3, {1600, 1});
    two.lookahead = kLookahead;
    two.accept = 0;
    return two;
}

// The candidates stage 1 raises on each stream, with the second stage's input for each.
struct Candidate {
    uint32_t stream, frame;
    std::vector<float> input;
    float score;
};
std::vector<Candidate> harvest(const Corpus& c, const WakeNet& one, const WakeNet& two, float threshold) {
    std::vector<Candidate> out;
    WakeConfig config = core::wake::defaultConfig();
    config.threshold = threshold;
    for (uint32_t s = 0; s < c.streams.size(); ++s) {
        Listener l(one, two, config);
        l.onVerify = [&](uint32_t frame, const std::vector<float>& input, float score) {
            out.push_back(Candidate{s, frame, input, score});
        };
        std::vector<WakeTrigger> triggers;
        const Audio& a = c.streams[s].audio;
        for (std::size_t i = 0; i + core::wake::kFrame <= a.size(); i += core::wake::kFrame)
            l.frame(a.data() + i, triggers, 0);
    }
    return out;
}

bool onTarget(const Stream& s, uint32_t frame) {
    return s.kind == Stream::phrase && int(frame) >= s.endFrame - 20 && int(frame) <= s.endFrame + 30;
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
    TrainOptions t1;
    t1.epochs = o.epochs1;
    t1.threads = o.threads;
    t1.seed = o.seed;
    t1.log = o.log;
    train(r.stage1, ex1, input1, t1);

    // Stage 2: the candidates stage 1 raises (at a lower threshold, for more of the hard ones),
    // and windows placed as a candidate would be on every phrase and near miss.
    const WakeNet placeholder = placeholderStage2();
    const float harvestAt = core::wake::defaultConfig().threshold * 0.5f;
    std::vector<Candidate> cands = harvest(trainSet, r.stage1, placeholder, harvestAt);
    std::vector<std::vector<float>> inputs;
    std::vector<Example> ex2;
    int pos = 0, neg = 0;
    for (Candidate& cand : cands) {
        const bool yes = onTarget(trainSet.streams[cand.stream], cand.frame);
        ex2.push_back(Example{uint32_t(inputs.size()), 0, yes ? 1.f : 0.f, yes ? 1.f : 2.f});
        inputs.push_back(std::move(cand.input));
        (yes ? pos : neg)++;
    }
    Rng rng(o.seed + 17);
    for (uint32_t s = 0; s < trainSet.streams.size(); ++s) {
        const Stream& st = trainSet.streams[s];
        const int n = int(trainSet.frames[s].size());
        const auto add = [&](int end, bool yes, float weight) {
            std::vector<float> x;
            placeholder.input(trainSet.frames[s], std::size_t(std::clamp(end, 0, n - 1)), x);
            ex2.push_back(Example{uint32_t(inputs.size()), 0, yes ? 1.f : 0.f, weight});
            inputs.push_back(std::move(x));
            (yes ? pos : neg)++;
        };
        // Placed as a candidate would be on the phrase's end, or on a near miss's; and anywhere
        // in talk and noise, where stage 1 may fire on a day it did not here.
        if (st.kind == Stream::phrase) {
            for (int k = 0; k < 2; ++k) add(st.endFrame - 3 + rng.below(12) + kLookahead, true, 1);
        } else if (st.kind == Stream::nearMiss) {
            for (int k = 0; k < 4; ++k) add(st.endFrame - 3 + rng.below(12) + kLookahead, false, 1);
            for (int k = 0; k < 4; ++k) add(60 + rng.below(std::max(1, n - 60)), false, 1);
        } else {
            for (int k = 0; k < n / 40; ++k) add(60 + rng.below(std::max(1, n - 60)), false, 1);
        }
    }
    say(o, "stage 2 on " + std::to_string(pos) + " phrase and " + std::to_string(neg) + " other windows (" +
               std::to_string(cands.size()) + " from stage 1)");
    r.stage2 = WakeNet::shaped("quirn-wake-stage2", 150, 3, {1600, 64, 32, 1});
    r.stage2.lookahead = kLookahead;
    const InputMaker input2 = [&](const Example& e, std::vector<float>& x) { x = inputs[e.source]; };
    TrainOptions t2 = t1;
    t2.epochs = o.epochs2;
    t2.seed = o.seed + 1;
    train(r.stage2, ex2, input2, t2);

    // The verdict's threshold: the second stage's score that keeps 98% of the validation
    // phrases that stage 1 raised, as the detector itself runs.
    r.stage2.accept = 0;
    std::vector<float> yesScores, noScores;
    int phrases = 0, raised = 0;
    const WakeConfig config = core::wake::defaultConfig();
    for (uint32_t s = 0; s < checkSet.streams.size(); ++s) {
        const Stream& st = checkSet.streams[s];
        const std::vector<WakeTrigger> got = listen(r.stage1, r.stage2, config, st.audio);
        float best = -1;
        for (const WakeTrigger& t : got) {
            if (onTarget(st, t.frame))
                best = std::max(best, t.score);
            else
                noScores.push_back(t.score);
        }
        if (st.kind == Stream::phrase) {
            ++phrases;
            if (best >= 0) {
                ++raised;
                yesScores.push_back(best);
            }
        }
    }
    // The lowest threshold whose false accepts stay under half an hour's worth on the validation
    // talk, unless that loses more than 4% of the phrases stage 1 raised: then the one that keeps 96%.
    const double hours = checkSet.negativeSeconds / 3600;
    const auto countAt = [](const std::vector<float>& v, float a) {
        return int(std::count_if(v.begin(), v.end(), [&](float x) { return x >= a; }));
    };
    float accept = 0.99f;
    for (int step = 20; step < 100; ++step) {
        if (hours > 0 && countAt(noScores, float(step) / 100) / hours <= 0.5) {
            accept = float(step) / 100;
            break;
        }
    }
    std::sort(yesScores.begin(), yesScores.end());
    if (!yesScores.empty() && countAt(yesScores, accept) < 0.96 * double(yesScores.size()))
        accept = std::max(0.2f, std::floor(yesScores[std::size_t(double(yesScores.size()) * 0.04)] * 100) / 100);
    r.stage2.accept = accept;
    int accepted = 0, falseAccepts = 0;
    for (float v : yesScores) accepted += v >= accept;
    for (float v : noScores) falseAccepts += v >= accept;
    r.validationRecall = phrases ? double(accepted) / phrases : 0;
    r.validationFalsePerHour = checkSet.negativeSeconds > 0 ? falseAccepts / (checkSet.negativeSeconds / 3600) : 0;
    std::ostringstream line;
    line << "validation: stage 1 raised " << raised << " of " << phrases << " phrases; accept at " << accept << ": "
         << accepted << " accepted (" << 100 * r.validationRecall << "%), " << falseAccepts << " of " << noScores.size()
         << " other candidates accepted in " << checkSet.negativeSeconds / 3600 << " h (" << r.validationFalsePerHour
         << " an hour)";
    say(o, line.str());
    return r;
}

} // namespace quirn::waketrain
