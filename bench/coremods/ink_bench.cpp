// The ink readers through the frame on generated handwriting: one line of text for the Latin
// text reader and the script classifier, one sum for the math readers, and one word for the
// Devanagari table. The recognition pipeline judges the device by each reader's time per point:
// "ms/point" beside the tier budgets 1.0 (low), 0.3 (mid) and 0.1 (high); Latin text aims under
// 0.05.
#include "frame/frame.h"
#include "inkmodels/glyph_font.h"
#include "inkmodels/ink_writer.h"
#include "ops/ops.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>

namespace quirn::core {
namespace {

std::string asset(const std::string& name) {
    std::ifstream in(std::string(QUIRN_ASSETS_DIR) + "/models/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Payload inkRequest(const std::string& text) {
    std::vector<InkPoint> points;
    std::vector<uint32_t> counts;
    double length = 0;
    const auto strokes = inkmodels::writeText(inkmodels::GlyphFont::builtIn(), {}, text, 0.6);
    for (const auto& s : strokes) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (i > 0) length += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
            points.push_back(InkPoint{float(s[i].x + 60), float(-(s[i].y + 200)), length});
        }
        counts.push_back(uint32_t(s.size()));
    }
    wire::Writer w;
    w.write<List<InkPoint>>(points);
    w.write<List<U32>>(counts);
    return w.take();
}

void run(benchmark::State& state, Frame& frame, OpId op, const Payload& request) {
    wire::Reader count(request);
    const uint32_t points = count.u32();
    for (auto _ : state) {
        Payload reply = frame.run(static_cast<int32_t>(op), request.data(), request.size());
        if (reply.at(0) != 0) state.SkipWithError("the reading failed");
        benchmark::DoNotOptimize(reply);
    }
    state.counters["points"] = double(points);
    // Thousands of points a second, inverted: milliseconds per point.
    state.counters["ms/point"] = benchmark::Counter(
        double(points) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void loadVision(benchmark::State& state, Frame& frame, const std::string& set, uint32_t script) {
    wire::Writer load;
    load.str(std::string(QUIRN_ASSETS_DIR) + "/models/sets/" + set);
    load.u32(script);
    const Payload request = load.take();
    if (frame.run(static_cast<int32_t>(OpId::inkvisionLoad), request.data(), request.size()).at(0) != 0)
        state.SkipWithError("the vision reader did not load");
}

// inkwriteRecognize of a 30-character line of text.
void BM_InkwriteRecognizeLine(benchmark::State& state) {
    Frame frame;
    registerInkwriteOps(frame.registry());
    wire::Writer load;
    const std::string model = asset("scribane-text-ctc-v0.1.0.onnx");
    load.write<Bytes>(wire::Bytes8(model.begin(), model.end()));
    load.str(asset("scribane-text-ctc-v0.1.0.charset.txt"));
    load.str(asset("scribane-charlm-order6-v0.1.0.json"));
    const Payload loadRequest = load.take();
    if (frame.run(static_cast<int32_t>(OpId::inkwriteLoad), loadRequest.data(), loadRequest.size()).at(0) != 0)
        state.SkipWithError("the text reader did not load");
    run(state, frame, OpId::inkwriteRecognize, inkRequest("the sum of 12 and 30 is 42 now"));
}
BENCHMARK(BM_InkwriteRecognizeLine)->Unit(benchmark::kMillisecond);

// inkvisionRead of a sum with the Latin vision set (the maths reader).
void BM_InkvisionReadSum(benchmark::State& state) {
    Frame frame;
    registerInkvisionOps(frame.registry());
    loadVision(state, frame, "scribane-latin-v0.2.1", 0);
    run(state, frame, OpId::inkvisionRead, inkRequest("(12+30)/6=7"));
}
BENCHMARK(BM_InkvisionReadSum)->Unit(benchmark::kMillisecond);

// The same sum with the maths-digit set.
void BM_InkvisionReadSumMathDigits(benchmark::State& state) {
    Frame frame;
    registerInkvisionOps(frame.registry());
    loadVision(state, frame, "scribane-mathdigits-v0.1.0", 0);
    run(state, frame, OpId::inkvisionRead, inkRequest("(12+30)/6=7"));
}
BENCHMARK(BM_InkvisionReadSumMathDigits)->Unit(benchmark::kMillisecond);

// A word through the Devanagari table (matching, not the classifier): what one word group of the
// word-by-word reading costs.
void BM_InkvisionReadDevanagariWord(benchmark::State& state) {
    Frame frame;
    registerInkvisionOps(frame.registry());
    loadVision(state, frame, "scribane-hindi-v0.2.1", 2);
    run(state, frame, OpId::inkvisionRead, inkRequest("name"));
}
BENCHMARK(BM_InkvisionReadDevanagariWord)->Unit(benchmark::kMillisecond);

// inkscriptClassify of the 30-character line: the script check every text segment and maths
// candidate pays before it is read.
void BM_InkscriptClassifyLine(benchmark::State& state) {
    Frame frame;
    registerInkscriptOps(frame.registry());
    wire::Writer load;
    load.str(std::string(QUIRN_ASSETS_DIR) + "/models/sets/scribane-router-v0.2.1/router.onnx");
    const Payload request = load.take();
    if (frame.run(static_cast<int32_t>(OpId::inkscriptLoad), request.data(), request.size()).at(0) != 0)
        state.SkipWithError("the script classifier did not load");
    run(state, frame, OpId::inkscriptClassify, inkRequest("the sum of 12 and 30 is 42 now"));
}
BENCHMARK(BM_InkscriptClassifyLine)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quirn::core
