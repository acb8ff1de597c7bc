// The ink router and the next-word model through the frame: loaded state, the packaged router
// telling a sum from a written word, and deterministic completions.
#include "frame/frame.h"
#include "frame_calls.h"
#include "inkmodels/ink_router.h"
#include "ops/ops.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace quirn::core {
namespace {

using wire::Bytes8;

using test::fileBytes;

// Ink as the recognition pipeline sends it: y negated, t the running pen length.
struct Ink {
    std::vector<InkPoint> points;
    // Points per stroke, in drawing order; their sum must equal points.size().
    std::vector<uint32_t> counts;
    // Carries on across strokes, but the jump between two strokes isn't added, because the first
    // point of each stroke adds nothing.
    double length = 0;
    void stroke(const std::vector<std::pair<float, float>>& page) {
        for (std::size_t i = 0; i < page.size(); ++i) {
            if (i > 0) length += std::hypot(page[i].first - page[i - 1].first, page[i].second - page[i - 1].second);
            // Uses the length after this step was added, so a stroke's second point already
            // includes its first segment: the plus's bar goes from L to L + 20.
            points.push_back(InkPoint{page[i].first, -page[i].second, length});
        }
        counts.push_back(uint32_t(page.size()));
    }
};

// Returns n + 1 points with both ends included, so n must be at least 1. Angles are in radians; as
// page y grows downwards, a rising angle turns clockwise on the page and -pi/2 is the top.
std::vector<std::pair<float, float>> arc(float cx, float cy, float r, float from, float to, int n = 12) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i <= n; ++i) {
        const float a = from + (to - from) * float(i) / float(n);
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
}

// Four strokes with 15, 2, 2 and 26 points. The 2 is an arc over the top, then a diagonal and a
// base line; the plus is two strokes crossing at (145, 215); the 3 joins two arcs in one stroke,
// stepping from (175, 218) back up to (175, 214).
Ink twoPlusThree() {
    Ink ink;
    auto two = arc(110, 210, 10, float(-M_PI), 0.3f);
    two.push_back({100, 230});
    two.push_back({120, 230});
    ink.stroke(two);
    ink.stroke({{135, 215}, {155, 215}});
    ink.stroke({{145, 205}, {145, 225}});
    auto three = arc(175, 210, 8, float(-M_PI * 0.8), float(M_PI * 0.5));
    const auto lower = arc(175, 222, 8, float(-M_PI * 0.5), float(M_PI * 0.8));
    three.insert(three.end(), lower.begin(), lower.end());
    ink.stroke(three);
    return ink;
}

// One unbroken stroke of 201 points that drifts 220 to the right while looping a little over six
// times, as 40 radians is about 6.4 turns.
Ink cursiveWord() {
    Ink ink;
    std::vector<std::pair<float, float>> s;
    for (int i = 0; i <= 200; ++i) {
        const float t = float(i) / 200.f;
        s.push_back({100 + 220 * t + 8 * std::sin(t * 40), 220 + 12 * std::cos(t * 40)});
    }
    ink.stroke(s);
    return ink;
}

class InkModelsTest : public test::FrameCallTest {
protected:
    void SetUp() override {
        registerInkrouteOps(frame_.registry());
        registerGemmaOps(frame_.registry());
    }
    bool routerLoaded() {
        const Bytes8 reply = call(OpId::inkrouteIsLoaded, [](wire::Writer&) {});
        wire::Reader r(reply);
        EXPECT_EQ(r.u8(), 0);
        return r.boolean();
    }
    // Fails the test on an error reply; the action byte then has to be skipped before the list can
    // be read.
    std::vector<float> classify(const Ink& ink) {
        const Bytes8 reply = call(OpId::inkrouteClassify, [&](wire::Writer& w) {
            w.write<List<InkPoint>>(ink.points);
            w.write<List<U32>>(ink.counts);
        });
        EXPECT_EQ(errorOf(reply), "");
        wire::Reader r(reply);
        r.u8();
        return r.read<List<F32>>();
    }
};

TEST_F(InkModelsTest, RouterTellsASumFromAWord) {
    const Bytes8 model = fileBytes(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-router-v0.1.0.onnx");
    auto load = [&](const Bytes8& bytes, uint32_t count) {
        return errorOf(call(OpId::inkrouteLoad, [&](wire::Writer& w) {
            w.write<Bytes>(bytes);
            w.u32(count);
        }));
    };
    // Both refusals come before the good load, which also shows that a failed load doesn't block a
    // later one.
    EXPECT_NE(load(model, 3), "");
    EXPECT_NE(load(Bytes8{'{', '}'}, 2), "");
    ASSERT_EQ(load(model, 2), "");
    EXPECT_TRUE(routerLoaded());

    const std::vector<float> sum = classify(twoPlusThree());
    ASSERT_EQ(sum.size(), 2u);
    // The two values are shares that add up to 1, text first and math second, so 0.6 is a clear
    // lead and not a near tie.
    EXPECT_NEAR(sum[0] + sum[1], 1.f, 1e-5f);
    EXPECT_GE(sum[1], 0.6f) << "math";
    const std::vector<float> word = classify(cursiveWord());
    ASSERT_EQ(word.size(), 2u);
    EXPECT_GE(word[0], 0.6f) << "text";

    // Counts that don't match the points, and no ink at all, fail with a text.
    Ink broken = twoPlusThree();
    // The counts now claim 46 points where 45 are sent.
    broken.counts.back() += 1;
    for (const Ink& bad : {broken, Ink{}}) {
        const Bytes8 reply = call(OpId::inkrouteClassify, [&](wire::Writer& w) {
            w.write<List<InkPoint>>(bad.points);
            w.write<List<U32>>(bad.counts);
        });
        EXPECT_NE(errorOf(reply), "");
    }
}

// Strokes without points have no count by the input's rules; a count of 0 sent anyway (first,
// between or last) is skipped, so it neither reads past the points nor changes what is measured.
TEST(InkFeatures, CountsOfZeroAreSkipped) {
    const Ink ink = twoPlusThree();
    const auto plain = inkmodels::inkFeatures(ink.points, ink.counts);
    // With four strokes these are positions 0, 2 and 4; inserting at 4 appends.
    for (std::size_t at : {std::size_t(0), std::size_t(2), ink.counts.size()}) {
        SCOPED_TRACE(at);
        std::vector<uint32_t> counts = ink.counts;
        counts.insert(counts.begin() + static_cast<std::ptrdiff_t>(at), 0u);
        EXPECT_EQ(inkmodels::inkFeatures(ink.points, counts), plain);
    }
    const std::vector<uint32_t> onlyZeros{0, 0};
    // Skipping the zeros leaves no ink to measure, which is an error and not an empty result.
    EXPECT_THROW(inkmodels::inkFeatures({}, onlyZeros), std::exception);
}

TEST_F(InkModelsTest, NextWordModelCompletesDeterministically) {
    auto complete = [&](const std::string& prompt) {
        const Bytes8 reply = call(OpId::gemmaComplete, [&](wire::Writer& w) {
            w.str(prompt);
            w.u32(8);
        });
        // An error is turned into text, so a failed call shows its reason in the comparison
        // instead of being decoded as a completion.
        if (reply[0] != 0) return "error: " + errorOf(reply);
        wire::Reader r(reply);
        r.u8();
        return r.str();
    };
    test::ScratchDir dir;
    EXPECT_NE(errorOf(call(OpId::gemmaLoad, [&](wire::Writer& w) { w.str(dir.str()); })), "") << "no model file";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the load below reads it.
    std::ofstream(dir.path() / "nextword.json")
        << R"({"format": "quirn-nextword", "next": {"the": ["cat", "mat"], "cat": ["sat"], "sat": ["on"], "on": ["the"]}})";
    ASSERT_EQ(errorOf(call(OpId::gemmaLoad, [&](wire::Writer& w) { w.str(dir.str()); })), "");
    // The last word matches whatever its case. The chain runs the, cat, sat, on, the; the pair
    // "the cat" is used up by then, so the second choice "mat" follows, and nothing follows that.
    // The answer opens with a space because the prompt doesn't end in one.
    EXPECT_EQ(complete("I saw The"), " cat sat on the mat");
    // Asking again gives the same text, so pairs used in one call don't count against the next.
    EXPECT_EQ(complete("I saw The"), " cat sat on the mat");
    EXPECT_EQ(complete("on "), "the cat sat on") << "no pair twice";
    EXPECT_EQ(complete("zebra"), "");
    EXPECT_EQ(complete(""), "");
}

} // namespace
} // namespace quirn::core
