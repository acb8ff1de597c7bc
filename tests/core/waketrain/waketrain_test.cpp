// The wake-word trainer (the program) on a sliver of its corpus: the same seed makes the same model
// files on one thread and on two, another seed other ones; the files load as the detector's; the
// corpus's splits keep the held-out voices, rates and texts out of training and validation, and
// validation's voices and rates out of training.
#include "voices.h"
#include "wake/wake_net.h"
#include "waketrain/corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace quirn::waketrain {
namespace {

// Runs the trainer on a sliver of its corpus into a folder of its own (two second stages side by
// side); the two files' bytes.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> trainSliver(uint64_t seed, int threads) {
    const std::string dir = ::testing::TempDir() + "waketrain-" + std::to_string(seed) + "-" + std::to_string(threads);
    const int rc = voices::run({QUIRN_WAKETRAIN_EXE, "--out", dir, "--seed", std::to_string(seed), "--threads",
                                std::to_string(threads), "--scale", "0.002", "--no-festival", "--epochs1", "1",
                                "--epochs2", "1", "--towers2", "2"});
    EXPECT_EQ(rc, 0);
    return {voices::readFileBytes(dir + "/briowake-stage1-v3.onnx"),
            voices::readFileBytes(dir + "/briowake-stage2-v1.onnx")};
}

TEST(WakeTrain, ASeedMakesTheSameFilesOnAnyNumberOfThreads) {
    // The three runs side by side (each its own process and folder).
    auto oneRun = std::async(std::launch::async, trainSliver, 5, 1);
    auto twoRun = std::async(std::launch::async, trainSliver, 5, 2);
    auto otherRun = std::async(std::launch::async, trainSliver, 6, 2);
    const auto one = oneRun.get();
    const auto two = twoRun.get();
    EXPECT_EQ(one.first, two.first);
    EXPECT_EQ(one.second, two.second);
    const auto other = otherRun.get();
    EXPECT_NE(one.first, other.first);
    // They are files the detector loads.
    EXPECT_NO_THROW(core::wake::WakeNet::parse(one.first, "quirn-wake-stage1", "first-stage"));
    const core::wake::WakeNet second = core::wake::WakeNet::parse(one.second, "quirn-wake-stage2", "second-stage");
    EXPECT_EQ(second.conv.back().out, 2 * 48) << "two towers of the second stage side by side";
}

TEST(WakeTrain, HeldOutVoicesRatesAndTextsStayOutOfTraining) {
    // Each split's own voices and rates (the benchmark's, then validation's) are never another's.
    struct Own {
        Split split;
        std::string espeak, festival;
        std::vector<int> rates;
        std::vector<double> stretches;
    };
    const std::vector<Own> own = {{Split::heldout, "en-gb-scotland", "ked_diphone", {210}, {0.93}},
                                  {Split::validate, "en-gb-x-gbclan", "lp_diphone", {150, 220}, {0.9, 1.05}}};
    Rng rng(3);
    const auto drawn = [&](Split split, int n) {
        std::vector<Speaker> out;
        for (int i = 0; i < n; ++i) out.push_back(drawSpeaker(split, rng));
        return out;
    };
    const auto isOf = [](const Speaker& s, const Own& o) {
        return s.festival ? s.voice == o.festival
                          : s.voice.rfind(o.espeak, 0) == 0 &&
                                (s.voice.size() == o.espeak.size() || s.voice[o.espeak.size()] == '+');
    };
    for (const Own& o : own) {
        int festival = 0;
        for (const Speaker& s : drawn(o.split, 200)) {
            EXPECT_TRUE(isOf(s, o)) << s.describe();
            if (s.festival) {
                ++festival;
                EXPECT_NE(std::find(o.stretches.begin(), o.stretches.end(), s.stretch), o.stretches.end())
                    << s.describe();
            } else {
                EXPECT_NE(std::find(o.rates.begin(), o.rates.end(), s.wpm), o.rates.end()) << s.describe();
            }
        }
        EXPECT_GT(festival, 20) << "both synthesizers speak in each split";
        EXPECT_EQ(festivalVoices(o.split), std::vector<std::string>{o.festival});
        for (const Split other : {Split::train, Split::validate, Split::heldout}) {
            if (other == o.split) continue;
            for (const Speaker& s : drawn(other, 400)) {
                EXPECT_FALSE(isOf(s, o)) << s.describe();
                if (!s.festival) {
                    EXPECT_EQ(std::find(o.rates.begin(), o.rates.end(), s.wpm), o.rates.end()) << s.describe();
                } else {
                    EXPECT_EQ(std::find(o.stretches.begin(), o.stretches.end(), s.stretch), o.stretches.end())
                        << s.describe();
                }
            }
        }
    }
    const auto trainTalk = sentences(Split::train), heldTalk = sentences(Split::heldout);
    for (const std::string& line : heldTalk) EXPECT_EQ(std::count(trainTalk.begin(), trainTalk.end(), line), 0) << line;
    EXPECT_GT(trainTalk.size(), 300u) << "the licence texts give many sentences";
    // The benchmark's own near misses are not trained on.
    const auto trainNear = nearMisses(Split::train);
    for (const char* own :
         {"hey cheerio", "hey mario", "hey theo", "hey bruno", "hey radio", "hey barrio", "hey brief"})
        EXPECT_EQ(std::count(trainNear.begin(), trainNear.end(), own), 0) << own;
}

TEST(WakeTrain, VoicesOfOtherLanguagesAreGivenHeyInTheirOwnSpelling) {
    struct Case {
        const char *voice, *text, *given;
    };
    for (const Case& c : std::vector<Case>{{"hy_fi_mv_diphone", "Hey Brio!", "Hei Brio!"},
                                           {"suo_fi_lj_diphone", "hey, brio. hey there", "hei, brio. hei there"},
                                           {"czech_machac", "hey brio?", "hej brio?"},
                                           {"czech_machac", "they brio, heyday, hey", "they brio, heyday, hej"},
                                           {"kal_diphone", "Hey Brio!", "Hey Brio!"},
                                           {"pc_diphone", "hey brio", "hey brio"}})
        EXPECT_EQ(spokenBy(c.voice, c.text), c.given) << c.voice << ": " << c.text;
    // Every Festival voice the trainer speaks with is one scripts/setup installs.
    for (const Split split : {Split::train, Split::validate, Split::heldout})
        for (const std::string& voice : festivalVoices(split))
            EXPECT_TRUE(voices::festivalVoiceInstalled(voice)) << voice;
}

TEST(WakeTrain, PhonemeNearMissesAreSpokenAsSoundsAndNeverThePhrase) {
    const std::vector<std::string> sounds = spokenNearMisses();
    EXPECT_GT(sounds.size(), 60u);
    for (const std::string& s : sounds) {
        EXPECT_EQ(s.rfind("[[", 0), 0u) << s;
        EXPECT_EQ(s.find("h'eI br'i:oU]]"), std::string::npos) << "the phrase itself: " << s;
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), s), 1) << s;
    }
    // Read as phonemes, not spelled out letter by letter: as short as the phrase in words.
    const auto seconds = [](const std::string& text) {
        return double(voices::speakEspeak(text, "en-us", 175).audio.size()) / voices::kRate;
    };
    const double words = seconds("hey brio"), sounded = seconds("[[h'eI br'i:oU]]");
    EXPECT_LT(sounded, words * 1.5);
    EXPECT_GT(sounded, words * 0.5);
}

} // namespace
} // namespace quirn::waketrain
