// The wake-word detector through the frame with the packaged model files: frames and counters,
// the synthetic phrase accepted, near misses rejected, the trace, and the errors.
#include "frame/frame.h"
#include "frame_calls.h"
#include "ops/ops.h"
#include "wake/wake_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

namespace quirn::core {
namespace {

using wire::Bytes8;

const std::string kStage1 = std::string(QUIRN_ASSETS_DIR) + "/models/briowake-stage1-v3.onnx";
const std::string kStage2 = std::string(QUIRN_ASSETS_DIR) + "/models/briowake-stage2-v1.onnx";

Bytes8 readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes8(std::istreambuf_iterator<char>(in), {});
}

std::vector<float> silence(int ms) {
    return std::vector<float>(std::size_t(wake::kSampleRate * ms / 1000), 0.f);
}
std::vector<float> noise(int ms, float amplitude, unsigned seed = 7) {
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

class WakeTest : public test::FrameCallTest {
protected:
    void SetUp() override {
        registerWakeOps(frame_.registry());
        ASSERT_EQ(load(readFile(kStage1), readFile(kStage2)), "");
    }
    void TearDown() override {
        call(OpId::wakeUnload, [](wire::Writer&) {});
    }

    std::string load(const Bytes8& one, const Bytes8& two) {
        const Bytes8 defaults = call(OpId::wakeDefaultConfig, [](wire::Writer&) {});
        wire::Reader cfg(defaults);
        cfg.u8();
        const WakeConfig config = cfg.read<WakeConfig>();
        return errorOf(call(OpId::wakeLoad, [&](wire::Writer& w) {
            w.write<Bytes>(one);
            w.write<Bytes>(two);
            w.write<WakeConfig>(config);
        }));
    }
    // Pushes in recorder-sized chunks (100 ms unless given); all triggers in order.
    std::vector<WakeTrigger> push(const std::vector<float>& audio, std::size_t chunk = 1600) {
        std::vector<WakeTrigger> all;
        for (std::size_t i = 0; i < audio.size(); i += chunk) {
            const std::vector<float> part(audio.begin() + std::ptrdiff_t(i),
                                          audio.begin() + std::ptrdiff_t(std::min(audio.size(), i + chunk)));
            const Bytes8 reply = call(OpId::wakePush, [&](wire::Writer& w) { w.write<List<F32>>(part); });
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

TEST(WakeModels, PackagedModelsAreMadeFromTheExamplePhrase) {
    if (std::getenv("QUIRN_WRITE_WAKE_MODELS")) {
        std::ofstream(kStage1) << wake::makeStage1Model(wake::examplePhrase());
        std::ofstream(kStage2) << wake::makeStage2Model();
    }
    const Bytes8 one = readFile(kStage1);
    EXPECT_EQ(std::string(one.begin(), one.end()), wake::makeStage1Model(wake::examplePhrase()));
}

TEST_F(WakeTest, OneSecondIsAHundredFramesInAnyChunkSize) {
    EXPECT_TRUE(push(silence(1000)).empty());
    EXPECT_EQ(counters().frames, 100u);
    EXPECT_TRUE(push(noise(1000, 0.05f), 333).empty()) << "chunks that split frames";
    EXPECT_EQ(counters().frames, 200u);
    // Reset clears the running state, not the totals.
    EXPECT_EQ(errorOf(call(OpId::wakeReset, [](wire::Writer&) {})), "");
    EXPECT_EQ(counters().frames, 200u);
}

TEST_F(WakeTest, ThePhraseIsAcceptedAndNearMissesAreNot) {
    const auto phrase = wake::examplePhrase();
    const auto quiet = wake::examplePhrase(0.05f);
    std::vector<float> firstHalf(phrase.begin(), phrase.begin() + std::ptrdiff_t(phrase.size() / 2));
    struct Row {
        const char* name;
        std::vector<float> audio;
        int accepted;
        int rejected;
    };
    const Row rows[] = {
        {"phrase after silence", join({silence(500), phrase, silence(500)}), 1, 0},
        {"quieter phrase over noise", join({noise(500, 0.005f), quiet, noise(500, 0.005f)}), 1, 0},
        {"two phrases", join({silence(300), phrase, silence(1500), phrase, silence(300)}), 2, 0},
        {"noise", noise(2000, 0.3f), 0, 0},
        {"a steady level", std::vector<float>(32000, 0.2f), 0, 0},
        {"only the start of the phrase", join({silence(500), firstHalf, firstHalf, silence(500)}), 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        call(OpId::wakeReset, [](wire::Writer&) {});
        const WakeCounters before = counters();
        const auto triggers = push(row.audio);
        const WakeCounters after = counters();
        int accepted = 0;
        for (const WakeTrigger& t : triggers) {
            accepted += t.accepted;
            EXPECT_GE(t.frame, before.frames);
            EXPECT_LT(t.frame, after.frames);
            EXPECT_GE(t.latencyMs, 0.0);
        }
        EXPECT_EQ(accepted, row.accepted);
        EXPECT_EQ(int(after.accepted - before.accepted), row.accepted);
        if (row.rejected >= 0) {
            EXPECT_EQ(int(after.rejected - before.rejected), row.rejected);
        }
        EXPECT_EQ(after.triggers - before.triggers, triggers.size());
    }
    EXPECT_GT(counters().bestVerifierScore, 0.75f);
    EXPECT_GT(counters().peakWindowed, 0.6f);
}

TEST_F(WakeTest, TraceHoldsOneScorePerFrameUntilTaken) {
    push(silence(200));
    EXPECT_TRUE(takeTrace().empty()) << "nothing is traced while off";
    call(OpId::wakeSetTrace, [](wire::Writer& w) { w.boolean(true); });
    push(silence(1000));
    EXPECT_EQ(takeTrace().size(), 100u);
    EXPECT_TRUE(takeTrace().empty()) << "a second take is empty";
    call(OpId::wakeSetTrace, [](wire::Writer& w) { w.boolean(false); });
    push(silence(500));
    EXPECT_TRUE(takeTrace().empty());
}

TEST_F(WakeTest, ErrorsComeAsTexts) {
    EXPECT_NE(load(Bytes8{'x'}, readFile(kStage2)).find("first-stage"), std::string::npos);
    EXPECT_NE(load(readFile(kStage1), Bytes8{}).find("second-stage"), std::string::npos);
    call(OpId::wakeUnload, [](wire::Writer&) {});
    const std::vector<float> chunk(160, 0.f);
    EXPECT_EQ(errorOf(call(OpId::wakePush, [&](wire::Writer& w) { w.write<List<F32>>(chunk); })),
              "the wake-word models are not loaded");
    EXPECT_NE(errorOf(call(OpId::wakeReset, [](wire::Writer&) {})), "");
    EXPECT_EQ(counters().frames, 0u) << "unloading clears the totals";
    // Loading again works, and odd samples don't poison the detector.
    ASSERT_EQ(load(readFile(kStage1), readFile(kStage2)), "");
    std::vector<float> odd(1600, std::nanf(""));
    odd[3] = INFINITY;
    EXPECT_TRUE(push(odd).empty());
    EXPECT_EQ(push(join({silence(300), wake::examplePhrase(), silence(300)})).size(), 1u);
}

} // namespace
} // namespace quirn::core
