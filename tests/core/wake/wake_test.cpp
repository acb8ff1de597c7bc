// The wake-word detector through the frame with the packaged model files: frames and counters,
// "Hey Brio" spoken by espeak-ng accepted, other talk not, the trace, and the errors (damaged
// model files among them).
#include "frame/frame.h"
#include "frame_calls.h"
#include "ops/ops.h"
#include "voices.h"
#include "wake/wake_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

namespace quirn::core {
namespace {

using wire::Bytes8;

// QUIRN_ASSETS_DIR has to be defined by the build as a string; the path is fixed at compile time,
// so a moved assets folder needs a rebuild.
const std::string kStage1 = std::string(QUIRN_ASSETS_DIR) + "/models/briowake-stage1-v3.onnx";
const std::string kStage2 = std::string(QUIRN_ASSETS_DIR) + "/models/briowake-stage2-v1.onnx";

using test::fileBytes;

std::vector<float> silence(int ms) {
    // Multiplying before dividing keeps lengths exact: at 16 samples per ms, 500 ms gives 8000
    // samples.
    return std::vector<float>(std::size_t(wake::kSampleRate * ms / 1000), 0.f);
}
std::vector<float> noise(int ms, float amplitude, unsigned seed = 7) {
    // A fixed seed makes the same samples on each run; callers pass another seed where two bursts
    // must not be identical.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> out(std::size_t(wake::kSampleRate * ms / 1000));
    for (float& s : out) s = u(rng);
    return out;
}
std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Talks to the detector only through op calls, as a client of the frame would. Replies to
// successful calls open with one byte ahead of the value, so the helpers skip it with u8() before
// they read.
class WakeTest : public test::FrameCallTest {
protected:
    void SetUp() override {
        // The ops must be registered before load(), which already calls two of them.
        registerWakeOps(frame_.registry());
        // A fatal failure here makes gtest skip the test body, so no test runs on a detector
        // without models.
        ASSERT_EQ(load(fileBytes(kStage1), fileBytes(kStage2)), "");
    }
    void TearDown() override {
        call(OpId::wakeUnload, [](wire::Writer&) {});
    }

    // Asks the detector for its default configuration and hands it back with the two files.
    // Returns the error text, which is empty on success, so the tests can match parts of it.
    std::string load(const Bytes8& one, const Bytes8& two) {
        const Bytes8 defaults = call(OpId::wakeDefaultConfig, [](wire::Writer&) {});
        wire::Reader cfg(defaults);
        cfg.u8();
        const WakeConfig config = cfg.read<WakeConfig>();
        return errorOf(call(OpId::wakeLoad, [&](wire::Writer& w) {
            // The order is part of the call: first stage, second stage, then configuration.
            w.write<Bytes>(one);
            w.write<Bytes>(two);
            w.write<WakeConfig>(config);
        }));
    }
    // Pushes in recorder-sized chunks (100 ms unless given); all triggers in order.
    std::vector<WakeTrigger> push(const std::vector<float>& audio, std::size_t chunk = 1600) {
        std::vector<WakeTrigger> all;
        for (std::size_t i = 0; i < audio.size(); i += chunk) {
            // The min() shortens the last chunk instead of running past the end: 16000 samples in
            // chunks of 333 make 48 full chunks and one of 16.
            const std::vector<float> part(audio.begin() + std::ptrdiff_t(i),
                                          audio.begin() + std::ptrdiff_t(std::min(audio.size(), i + chunk)));
            const Bytes8 reply = call(OpId::wakePush, [&](wire::Writer& w) { w.write<List<F32>>(part); });
            // An ASSERT cannot be used in a function that returns a value, so a failed push is
            // recorded and the loop goes on.
            EXPECT_EQ(errorOf(reply), "");
            wire::Reader r(reply);
            r.u8();
            for (const WakeTrigger& t : r.read<List<WakeTrigger>>()) all.push_back(t);
        }
        return all;
    }
    WakeCounters counters() {
        const Bytes8 reply = call(OpId::wakeCounters, [](wire::Writer&) {});
        wire::Reader r(reply);
        r.u8();
        return r.read<WakeCounters>();
    }
    std::vector<float> takeTrace() {
        const Bytes8 reply = call(OpId::wakeTakeTrace, [](wire::Writer&) {});
        wire::Reader r(reply);
        r.u8();
        return r.read<List<F32>>();
    }
};

TEST(WakeModels, PackagedModelsAreOursAndSmall) {
    const Bytes8 one = fileBytes(kStage1), two = fileBytes(kStage2);
    EXPECT_LT(one.size() + two.size(), 2u * 1024 * 1024) << "both models under 2 MB together";
    // The second argument is the kind the file must declare and the third a name for error texts;
    // ErrorsComeAsTexts looks for both in failed loads.
    const wake::WakeNet first = wake::WakeNet::parse(one, "quirn-wake-stage1", "first-stage");
    const wake::WakeNet second = wake::WakeNet::parse(two, "quirn-wake-stage2", "second-stage");
    // Pooling leaves one row of mel values for each group of `pool` frames: 4 frames pooled by 2
    // give 2 * kMels inputs.
    EXPECT_EQ(first.inputs(), first.frames / first.pool * wake::kMels);
    EXPECT_GT(second.frames, first.frames) << "the verifier hears more than the first stage";
    EXPECT_GT(second.accept, 0.f);
    EXPECT_LT(second.accept, 1.f);
    // What a file holds is what it gives back.
    EXPECT_EQ(first.serialize(), one);
    EXPECT_EQ(second.serialize(), two);
}

// The hold-off after a candidate, with networks made by hand: stage 1 fires on any loud burst after
// quiet, stage 2 accepts everything or nothing. Two bursts 450 ms apart: after an accepted
// candidate the second is held off (a whole `tuningB`), after a rejected one it is heard (a fifth).
TEST(WakeListener, ARejectedCandidateHoldsOffLessThanAnAcceptedOne) {
    wake::WakeNet one = wake::WakeNet::shaped("quirn-wake-stage1", 2, 1, {2 * wake::kMels, 1});
    // The inputs run from the oldest frame to the latest, so offset kMels skips the older of the
    // two. The logit is then 0.1 times the sum of the latest frame's inputs, less 5, and turns
    // positive once they add up to more than 50. This relies on shaped() leaving the other weights
    // at zero.
    for (int k = 0; k < wake::kMels; ++k) one.dense[0].w[std::size_t(wake::kMels + k)] = 0.1f; // the latest frame
    one.dense[0].b[0] = -5;
    // At 10 ms a frame the bursts start at 500 ms and 950 ms, which are frames 50 and 95 in the
    // checks below.
    const std::vector<float> audio =
        join({silence(500), noise(150, 0.3f), silence(300), noise(150, 0.3f, 8), silence(500)});
    for (const bool accepting : {true, false}) {
        SCOPED_TRACE(accepting ? "accepted" : "rejected");
        wake::WakeNet two = wake::WakeNet::shaped("quirn-wake-stage2", 4, 1, {4 * wake::kMels, 1});
        two.lookahead = 2;
        // With zero weights the bias alone is the logit, whatever the audio: a logistic score of
        // about 0.99995 for 10 and 0.00005 for -10.
        two.dense[0].b[0] = accepting ? 10.f : -10.f;
        wake::Listener listener(one, two, wake::defaultConfig());
        std::vector<WakeTrigger> out;
        // frame() is given a pointer to kFrame samples, so the loop stops before a tail that would
        // be shorter.
        for (std::size_t i = 0; i + wake::kFrame <= audio.size(); i += wake::kFrame)
            listener.frame(audio.data() + i, out, 0);
        // Fatal on a mismatch, because out[0] and out[1] are read below.
        ASSERT_EQ(out.size(), accepting ? 1u : 2u);
        for (const WakeTrigger& t : out) EXPECT_EQ(t.accepted, accepting);
        EXPECT_NEAR(out[0].frame, 50, 5) << "the first burst";
        if (accepting) {
            EXPECT_GT(listener.counters.dropped, 0u) << "the second burst, held off";
        } else {
            EXPECT_NEAR(out[1].frame, 95, 5) << "the second burst";
        }
    }
}

TEST_F(WakeTest, OneSecondIsAHundredFramesInAnyChunkSize) {
    EXPECT_TRUE(push(silence(1000)).empty());
    EXPECT_EQ(counters().frames, 100u);
    // A chunk of 333 is two frames of 160 and 13 samples over. If the rest were dropped at each
    // push, 48 chunks would give 96 frames instead of 100.
    EXPECT_TRUE(push(noise(1000, 0.05f), 333).empty()) << "chunks that split frames";
    EXPECT_EQ(counters().frames, 200u);
    // Reset clears the running state, not the totals.
    EXPECT_EQ(errorOf(call(OpId::wakeReset, [](wire::Writer&) {})), "");
    EXPECT_EQ(counters().frames, 200u);
}

TEST_F(WakeTest, TheSpokenPhraseIsAcceptedAndOtherTalkIsNot) {
    const auto spoken = [](const char* text, const char* voice, int wpm = 160, int pitch = 50) {
        // The speech is joined to silence made at kSampleRate without resampling, so it has to
        // arrive at that rate.
        return voices::speakEspeak(text, voice, wpm, pitch).audio;
    };
    const auto scaled = [](std::vector<float> a, float gain) {
        for (float& v : a) v *= gain;
        return a;
    };
    const auto withNoise = [](std::vector<float> a, float amplitude) {
        // The length in ms is rounded down, so one more is added to keep n at least as long as a:
        // 16010 samples become 1000 ms, then 1001 ms, or 16016 samples.
        const std::vector<float> n = noise(int(a.size() * 1000 / wake::kSampleRate) + 1, amplitude, 11);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] += n[i];
        return a;
    };
    const auto phrase = spoken("Hey Brio", "en-us");
    struct Row {
        const char* name;
        std::vector<float> audio;
        int accepted;
    };
    // In "said twice" the 1500 ms between the phrases must outlast the hold-off after an accepted
    // candidate, or the second would be dropped.
    const Row rows[] = {
        {"the phrase after quiet", join({silence(800), phrase, silence(800)}), 1},
        {"another voice, quieter, over hiss",
         withNoise(join({silence(800), scaled(spoken("hey brio", "en+f3", 140, 70), 0.2f), silence(800)}), 0.003f), 1},
        {"said twice", join({silence(800), phrase, silence(1500), phrase, silence(800)}), 2},
        {"after a sentence",
         join({spoken("I need some help with this question", "en-us"), silence(400), phrase, silence(800)}), 1},
        {"loud noise", noise(3000, 0.3f), 0},
        {"a steady level", std::vector<float>(32000, 0.2f), 0},
        {"hey there", join({silence(800), spoken("hey there", "en-us"), silence(800)}), 0},
        {"play radio", join({silence(800), spoken("play radio", "en-us"), silence(800)}), 0},
        {"ordinary talk",
         join({silence(500), spoken("We have a maths test on Friday, can you help me revise?", "en-us"), silence(800)}),
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Keeps the tail of one row's audio from counting towards the next. The totals run on
        // through a reset, hence the differences between before and after.
        call(OpId::wakeReset, [](wire::Writer&) {});
        const WakeCounters before = counters();
        const auto triggers = push(row.audio);
        const WakeCounters after = counters();
        int accepted = 0;
        for (const WakeTrigger& t : triggers) {
            accepted += t.accepted;
            // Trigger frames are numbered over all rows, not from the start of each, so they must
            // fall among the frames this row pushed.
            EXPECT_GE(t.frame, before.frames);
            EXPECT_LT(t.frame, after.frames);
            EXPECT_GE(t.latencyMs, 0.0);
        }
        EXPECT_EQ(accepted, row.accepted);
        EXPECT_EQ(int(after.accepted - before.accepted), row.accepted);
        // Rejected candidates are returned as triggers too, so a row with nothing accepted may
        // still have some.
        EXPECT_EQ(after.triggers - before.triggers, triggers.size());
        EXPECT_EQ(after.triggers - before.triggers,
                  (after.accepted - before.accepted) + (after.rejected - before.rejected));
    }
    // The last rows hold no phrase and each row starts with a reset, so these best values must
    // outlive resets.
    EXPECT_GT(counters().bestVerifierScore, 0.5f);
    EXPECT_GE(counters().peakWindowed, wake::defaultConfig().threshold);
}

TEST_F(WakeTest, TraceHoldsOneScorePerFrameUntilTaken) {
    push(silence(200));
    EXPECT_TRUE(takeTrace().empty()) << "nothing is traced while off";
    call(OpId::wakeSetTrace, [](wire::Writer& w) { w.boolean(true); });
    push(silence(1000));
    // 1000 ms at 10 ms a frame; the 200 ms pushed before tracing was switched on must not be among
    // them.
    EXPECT_EQ(takeTrace().size(), 100u);
    EXPECT_TRUE(takeTrace().empty()) << "a second take is empty";
    call(OpId::wakeSetTrace, [](wire::Writer& w) { w.boolean(false); });
    push(silence(500));
    EXPECT_TRUE(takeTrace().empty());
}

TEST_F(WakeTest, ErrorsComeAsTexts) {
    EXPECT_NE(load(Bytes8{'x'}, fileBytes(kStage2)).find("first-stage"), std::string::npos);
    EXPECT_NE(load(fileBytes(kStage1), Bytes8{}).find("second-stage"), std::string::npos);
    Bytes8 cut = fileBytes(kStage1);
    // Three bytes are less than one 4-byte float, so the header stays whole and only the last
    // value is incomplete.
    cut.resize(cut.size() - 3);
    EXPECT_NE(load(cut, fileBytes(kStage2)).find("cut short"), std::string::npos);
    EXPECT_NE(load(fileBytes(kStage2), fileBytes(kStage2)).find("not a quirn-wake-stage1"), std::string::npos)
        << "the stages swapped";
    // A file of the first version (fully connected only) is refused as one, not as damaged.
    const auto firstVersion = [](Bytes8 b) {
        // Overwrites the character just before the first newline, where the header line ends with
        // its version digit.
        b[std::size_t(std::find(b.begin(), b.end(), uint8_t('\n')) - b.begin()) - 1] = '1';
        return b;
    };
    EXPECT_NE(load(fileBytes(kStage1), firstVersion(fileBytes(kStage2))).find("version 1"), std::string::npos);
    Bytes8 nan = fileBytes(kStage2);
    // Four 0xff bytes are a NaN as a 32-bit float in either byte order, and they replace the
    // file's last value.
    for (std::size_t i = nan.size() - 4; i < nan.size(); ++i) nan[i] = 0xff;
    EXPECT_NE(load(fileBytes(kStage1), nan).find("not a number"), std::string::npos);
    call(OpId::wakeUnload, [](wire::Writer&) {});
    const std::vector<float> chunk(160, 0.f);
    EXPECT_EQ(errorOf(call(OpId::wakePush, [&](wire::Writer& w) { w.write<List<F32>>(chunk); })),
              "the wake-word models are not loaded");
    EXPECT_NE(errorOf(call(OpId::wakeReset, [](wire::Writer&) {})), "");
    // Unlike push and reset, the counters can still be read with no models loaded.
    EXPECT_EQ(counters().frames, 0u) << "unloading clears the totals";
    // Loading again works, and odd samples don't poison the detector.
    ASSERT_EQ(load(fileBytes(kStage1), fileBytes(kStage2)), "");
    std::vector<float> odd(1600, std::nanf(""));
    odd[3] = INFINITY;
    EXPECT_TRUE(push(odd).empty());
    // There is no reset after the odd samples: the detector has to recover by itself and still
    // hear the phrase.
    const auto triggers = push(join({silence(800), voices::speakEspeak("Hey Brio", "en-us", 160).audio, silence(800)}));
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_TRUE(triggers[0].accepted);
}

} // namespace
} // namespace quirn::core
