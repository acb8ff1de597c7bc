// How well the readers read hands they never saw: short sums ("12+7=19", "(3-1)/2"), lower-case
// words, words that start a sentence with a capital ("Water", "River plant") and digit strings,
// written by fonts held out of training (kalam, patrick-hand, the Hershey script face), by Hershey
// Roman simplex and by our own writer, every glyph varied with seeds the training never used.
// Each benchmark reads a fixed set of items and reports the share of characters read right (1 -
// edit distance / length) and of items read exactly, with the template matching the trained
// readers replaced as the baseline, and the time per point.
#include "hand_sources.h"
#include "inkmodels/ink_reader.h"
#include "inkmodels/ink_readers.h"
#include "inkmodels/ink_router.h"
#include "inkmodels/ink_writer.h"
#include "inkmodels/line_reader.h"
#include "school_lines.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace quirn::inktrain {
namespace {

namespace im = core::inkmodels;
namespace fs = std::filesystem;

// The packaged models, or a candidate's laid out the same way (QUIRN_BENCH_ASSETS=DIR holding
// models/...), to measure weights before they are installed.
std::string assetsDir() {
    const char* candidate = std::getenv("QUIRN_BENCH_ASSETS");
    return candidate && *candidate ? candidate : QUIRN_ASSETS_DIR;
}

std::string asset(const std::string& name) {
    std::ifstream in(assetsDir() + "/models/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The maths symbols the Latin set answers, as its vision.json lists them.
std::vector<std::string> mathSymbols() {
    const nlohmann::json j = nlohmann::json::parse(asset("sets/scribane-latin-v0.2.1/vision.json"), nullptr, false);
    return im::utf8Chars(j.is_object() ? j.value("symbols", std::string()) : std::string());
}

constexpr const char* kMathCharModel = R"json({"format": "quirn-charlm",
  "classes": {"digit": "0123456789", "lower": "abcdefghijklmnopqrstuvwxyz",
              "upper": "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "op": "+-=/^", "open": "(", "close": ")", "punct": ".,"},
  "start": {"upper": 0.03, "close": 0.2, "punct": 0.2},
  "after": {"digit": {"lower": 0.02, "upper": 0.06},
            "upper": {"lower": 0.04, "digit": 0.04},
            "op": {"op": 0.1, "close": 0.2, "punct": 0.2}}})json";

using Kind = LineKind;

// Items of each kind: 300, or QUIRN_BENCH_ITEMS (the first items are the same whatever the
// count). One item in 60 moves a figure by 1.7 points, too coarse to judge a reader against a goal
// a few points wide or to tell two models apart; at 300 it is a third of a point.
int itemCount() {
    const char* n = std::getenv("QUIRN_BENCH_ITEMS");
    const int count = n ? std::atoi(n) : 0;
    return count > 0 ? count : 300;
}

std::vector<std::string> items(Kind kind, uint32_t seed) {
    return schoolLines(kind, seed, itemCount());
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

// The hands, loaded once; a hand whose font is not installed stays absent.
const Hand* hand(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Hand>> hands;
    auto it = hands.find(name);
    if (it == hands.end()) {
        std::unique_ptr<Hand> h;
        try {
            const fs::path jhf = fs::path("/usr/share/hershey-fonts") / (name + ".jhf");
            const fs::path woff = fs::path(QUIRN_FONTS_DIR) / name / "files" / (name + "-latin-400-normal.woff");
            if (fs::exists(jhf))
                h = std::make_unique<Hand>(hersheyFont(jhf.string(), name));
            else if (fs::exists(woff))
                h = std::make_unique<Hand>(tracedFont(woff.string(), name));
        } catch (const std::exception&) {
        }
        it = hands.emplace(name, std::move(h)).first;
    }
    return it->second.get();
}

std::vector<im::Polyline> ink(const std::string& handName, const std::string& text, uint32_t seed) {
    if (handName == "writer") {
        im::InkStyle style;
        style.seed = seed;
        std::vector<im::Polyline> out = im::writeText(im::GlyphFont::builtIn(), style, text, 0.6);
        for (im::Polyline& s : out)
            for (im::Pt& p : s) p.y = -p.y;
        return out;
    }
    std::mt19937 rng(seed);
    return writeLine(*hand(handName), text, rng, 40, nullptr, true);
}

struct Readers {
    std::unique_ptr<im::LineReading> textTrained, textMatching, mathMatching;
};

const Readers& readers() {
    static Readers r = [] {
        Readers out;
        std::vector<std::string> chars;
        std::istringstream charset(asset("scribane-text-ctc-v0.1.0.charset.txt"));
        for (std::string line; std::getline(charset, line);)
            if (!line.empty()) chars.push_back(line);
        const im::CharModel lm = im::CharModel::parse(asset("scribane-charlm-order6-v0.1.0.json"));
        const im::CharModel mathLm = im::CharModel::parse(kMathCharModel);
        const std::string model = asset("scribane-text-ctc-v0.1.0.onnx");
        out.textTrained = std::make_unique<im::LineReader>(im::LineNet::parse(model), chars, lm);
        out.textMatching = std::make_unique<im::InkReader>(im::GlyphFont::builtIn().subset(chars), lm);
        out.mathMatching = std::make_unique<im::InkReader>(im::GlyphFont::builtIn().subset(mathSymbols()), mathLm,
                                                           im::ReaderOptions{true, false});
        return out;
    }();
    return r;
}

// The maths reading the application gets: the core's vision reader with the Latin set (the set
// the reading-maths download fetches), its own character model and rules included.
std::string readMathAsShipped(const std::vector<im::Polyline>& strokes) {
    static const bool loaded = [] {
        im::VisionReader::instance().load(assetsDir() + "/models/sets/scribane-latin-v0.2.1", core::InkScript::latin);
        return true;
    }();
    (void)loaded;
    std::vector<core::InkPoint> points;
    std::vector<uint32_t> counts;
    double t = 0;
    for (const im::Polyline& s : strokes) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (i > 0) t += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
            points.push_back(core::InkPoint{float(s[i].x), float(s[i].y), t});
        }
        counts.push_back(uint32_t(s.size()));
    }
    return im::VisionReader::instance().read(points, counts).text;
}

void BM_Read(benchmark::State& state, const std::string& handName, Kind kind, bool math, bool trained) {
    if (handName != "writer" && !hand(handName)) {
        state.SkipWithError("the font of this hand is not installed (scripts/setup)");
        return;
    }
    const Readers& r = readers();
    const im::LineReading* reader = math ? r.mathMatching.get() : trained ? r.textTrained.get() : r.textMatching.get();
    const std::vector<std::string> texts = items(kind, 900001u + uint32_t(kind));
    std::vector<std::vector<im::Polyline>> inks;
    double points = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        inks.push_back(ink(handName, texts[i], 770001u + uint32_t(i) * 7919u));
        for (const im::Polyline& s : inks.back()) points += double(s.size());
    }
    // Loading the reader is not reading a line.
    if (!inks.empty())
        (void)(math && trained ? readMathAsShipped(inks[0]) : im::InkReader::text(reader->read(inks[0]), math));
    std::size_t chars = 0, wrongChars = 0, exact = 0;
    double cpuMs = 0, slowest = 0;
    for (auto _ : state) {
        chars = wrongChars = exact = 0;
        cpuMs = slowest = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const double before = threadCpuMs();
            const std::string read =
                math && trained ? readMathAsShipped(inks[i]) : im::InkReader::text(reader->read(inks[i]), math);
            const double took = threadCpuMs() - before;
            cpuMs += took;
            slowest = std::max(slowest, took);
            chars += texts[i].size();
            wrongChars += std::min(editDistance(read, texts[i]), texts[i].size());
            exact += read == texts[i];
            if (std::getenv("QUIRN_BENCH_SHOW") && read != texts[i])
                std::fprintf(stderr, "%s: %s -> %s\n", handName.c_str(), texts[i].c_str(), read.c_str());
        }
    }
    // A line (one item) read, on one thread, in processor time (a loaded machine does not lengthen
    // it): the goal is under 20 ms, the slowest line included.
    state.counters["ms/line"] = cpuMs / double(texts.size());
    state.counters["slowest-ms"] = slowest;
    state.counters["chars%"] = 100.0 * double(chars - wrongChars) / double(chars);
    state.counters["items%"] = 100.0 * double(exact) / double(texts.size());
    state.counters["us/point"] =
        benchmark::Counter(points * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The text-or-maths decision the pipeline asks of the core's router before reading a line, with
// the shipped router and text reader: words should go to the text reader, sums to the maths one.
// A line the router is unsure of (under 0.6 either way) keeps the page geometry's guess, counted
// here as "unsure".
void BM_Route(benchmark::State& state, const std::string& handName, Kind kind) {
    if (handName != "writer" && !hand(handName)) {
        state.SkipWithError("the font of this hand is not installed (scripts/setup)");
        return;
    }
    static const bool loaded = [] {
        const std::string model = asset("scribane-text-ctc-v0.1.0.onnx");
        im::TextReader::instance().load(std::vector<uint8_t>(model.begin(), model.end()),
                                        asset("scribane-text-ctc-v0.1.0.charset.txt"),
                                        asset("scribane-charlm-order6-v0.1.0.json"));
        const std::string router = asset("scribane-router-v0.1.0.onnx");
        im::InkRouter::instance().load(std::vector<uint8_t>(router.begin(), router.end()), 2);
        return true;
    }();
    (void)loaded;
    const std::vector<std::string> texts = items(kind, 900001u + uint32_t(kind));
    const bool wantMath = kind != Kind::words;
    std::size_t right = 0, unsure = 0;
    for (auto _ : state) {
        right = unsure = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::vector<core::InkPoint> points;
            std::vector<uint32_t> counts;
            double t = 0;
            for (const im::Polyline& s : ink(handName, texts[i], 770001u + uint32_t(i) * 7919u)) {
                for (std::size_t k = 0; k < s.size(); ++k) {
                    if (k > 0) t += std::hypot(s[k].x - s[k - 1].x, s[k].y - s[k - 1].y);
                    points.push_back(core::InkPoint{float(s[k].x), float(s[k].y), t});
                }
                counts.push_back(uint32_t(s.size()));
            }
            const std::vector<float> p = im::InkRouter::instance().classify(points, counts);
            const bool math = p[1] > p[0];
            if (std::max(p[0], p[1]) < 0.6f)
                ++unsure;
            else if (math == wantMath)
                ++right;
            else if (std::getenv("QUIRN_BENCH_SHOW")) {
                const auto odds = im::TextReader::instance().mathOdds(points, counts);
                std::fprintf(stderr, "%s: %s routed %s (%.2f; glyphs %d share %.2f)\n", handName.c_str(),
                             texts[i].c_str(), math ? "maths" : "text", double(p[1]), odds ? odds->glyphs : -1,
                             odds ? odds->share : -1.0);
            }
        }
    }
    state.counters["right%"] = 100.0 * double(right) / double(texts.size());
    state.counters["unsure%"] = 100.0 * double(unsure) / double(texts.size());
}

// The hands measured: QUIRN_BENCH_HANDS=a,b,... in place of the held-out ones (to check a
// training recipe on training hands it was run without).
std::vector<std::string> benchHands() {
    const char* list = std::getenv("QUIRN_BENCH_HANDS");
    if (!list || !*list)
        return {"kalam", "patrick-hand", "neucha", "mali", "the-girl-next-door", "nothing-you-could-do", "writer"};
    std::vector<std::string> out;
    std::stringstream in(list);
    for (std::string h; std::getline(in, h, ',');)
        if (!h.empty()) out.push_back(h);
    return out;
}

void registerAll() {
    for (const std::string& h : benchHands())
        for (Kind kind : {Kind::words, Kind::sums, Kind::algebra})
            benchmark::RegisterBenchmark(("BM_Route/" +
                                          std::string(kind == Kind::words  ? "words"
                                                      : kind == Kind::sums ? "sums"
                                                                           : "algebra") +
                                          "/" + h)
                                             .c_str(),
                                         BM_Route, h, kind)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    for (const std::string& h : benchHands())
        for (bool trained : {true, false}) {
            const std::string reader = trained ? "trained" : "matching";
            const std::string base = h + "/" + reader;
            benchmark::RegisterBenchmark(("BM_ReadText/words/" + base).c_str(), BM_Read, h, Kind::words, false, trained)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_ReadText/capitals/" + base).c_str(), BM_Read, h, Kind::capitals, false,
                                         trained)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_ReadText/sums/" + base).c_str(), BM_Read, h, Kind::sums, false, trained)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_ReadMath/sums/" + base).c_str(), BM_Read, h, Kind::sums, true, trained)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_ReadMath/digits/" + base).c_str(), BM_Read, h, Kind::digits, true,
                                         trained)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_ReadMath/algebra/" + base).c_str(), BM_Read, h, Kind::algebra, true,
                                         trained)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
}

} // namespace
} // namespace quirn::inktrain

int main(int argc, char** argv) {
    quirn::inktrain::registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
