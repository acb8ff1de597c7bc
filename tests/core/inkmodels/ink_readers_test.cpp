// The handwriting generator and the ink readers through the frame: generated ink reads back as
// the text it was made from, the loaded-state rules of each module, and bad ink refused.
#include "frame/frame.h"
#include "ops/ops.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace quirn::core {
namespace {

using wire::Bytes8;

std::string assetPath(const std::string& name) {
    return std::string(QUIRN_ASSETS_DIR) + "/models/" + name;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Ink {
    std::vector<InkPoint> points;
    std::vector<uint32_t> counts;
};

class InkReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerGeninkOps(frame_.registry());
        registerInkscriptOps(frame_.registry());
        registerInkvisionOps(frame_.registry());
        registerInkwriteOps(frame_.registry());
    }
    template <class F> Bytes8 call(OpId id, F&& fill) {
        wire::Writer w;
        fill(w);
        const Bytes8 req = w.take();
        return frame_.run(static_cast<int32_t>(id), req.data(), req.size());
    }
    static std::string errorOf(const Bytes8& reply) {
        if (reply.at(0) == 0) return "";
        wire::Reader r(reply);
        r.u8();
        return r.str();
    }
    std::string loadGenerator(const std::string& folder) {
        return errorOf(call(OpId::geninkLoad, [&](wire::Writer& w) { w.str(folder); }));
    }
    std::vector<GhostStroke> generate(const std::string& text) {
        const Bytes8 reply = call(OpId::geninkStrokes, [&](wire::Writer& w) {
            w.str(text);
            w.str("en");
            w.write<F32>(0.6f);
        });
        EXPECT_EQ(errorOf(reply), "") << text;
        if (reply.at(0) != 0) return {};
        wire::Reader r(reply);
        r.u8();
        return r.read<List<GhostStroke>>();
    }
    // As the recognition pipeline sends ink: placed on a page, y negated, t the running length.
    static Ink inkOf(const std::vector<GhostStroke>& strokes, float x0 = 100, float y0 = 200) {
        Ink ink;
        double length = 0;
        for (const GhostStroke& s : strokes) {
            for (std::size_t i = 0; i < s.points.size(); ++i) {
                if (i > 0) length += std::hypot(s.points[i].x - s.points[i - 1].x, s.points[i].y - s.points[i - 1].y);
                ink.points.push_back(InkPoint{x0 + s.points[i].x, -(y0 + s.points[i].y), length});
            }
            if (!s.points.empty()) ink.counts.push_back(uint32_t(s.points.size()));
        }
        return ink;
    }
    std::string loadTextReader() {
        const std::string model = readText(assetPath("scribane-text-ctc-v0.1.0.onnx"));
        return errorOf(call(OpId::inkwriteLoad, [&](wire::Writer& w) {
            w.write<Bytes>(Bytes8(model.begin(), model.end()));
            w.str(readText(assetPath("scribane-text-ctc-v0.1.0.charset.txt")));
            w.str(readText(assetPath("scribane-charlm-order6-v0.1.0.json")));
        }));
    }
    Recognition recognize(const Ink& ink) {
        const Bytes8 reply = call(OpId::inkwriteRecognize, [&](wire::Writer& w) {
            w.write<List<InkPoint>>(ink.points);
            w.write<List<U32>>(ink.counts);
        });
        EXPECT_EQ(errorOf(reply), "");
        if (reply.at(0) != 0) return {};
        wire::Reader r(reply);
        r.u8();
        return r.read<Recognition>();
    }
    Frame frame_;
    test::ScratchDir scratch_;
};

TEST_F(InkReadersTest, GeneratedTextReadsBack) {
    ASSERT_EQ(loadGenerator(scratch_.str()), "");
    ASSERT_EQ(loadTextReader(), "");
    const char* texts[] = {"2+3",
                           "0123456789",
                           "7-4=3",
                           "(a+b)/2",
                           "cat",
                           "hello world",
                           "the quick brown fox",
                           "jumps over lazy dogs",
                           "Quirn",
                           "x^2+y^2",
                           "ABCDEFGHIJKLM",
                           "NOPQRSTUVWXYZ",
                           "abcdefghijklm",
                           "nopqrstuvwxyz",
                           "3.14",
                           "a, b",
                           "Sum of 12 and 30"};
    int failures = 0;
    for (const char* text : texts) {
        const Recognition r = recognize(inkOf(generate(text)));
        if (r.text != text) ++failures;
        EXPECT_EQ(r.text, text);
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace quirn::core
