#include "inkmodels/ink_readers.h"

#include "inkmodels/ink_router.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace quirn::core::inkmodels {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::size_t kMaxReadFile = 16u << 20;
constexpr double kMaxFitScore = 1.4; // the Latin-or-Tamil score from the font fit, either way

std::string readSmallFile(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec) throw InkModelError("cannot read " + p.string());
    if (size > kMaxReadFile) throw InkModelError(p.string() + " is too large for a model file");
    std::ifstream in(p, std::ios::binary);
    if (!in) throw InkModelError("cannot read " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

GlyphFont parseFont(const std::string& text) {
    try {
        return GlyphFont::parse(text);
    } catch (const FontError& e) {
        throw InkModelError(e.what());
    }
}

double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The character model the math reader uses: digits with digits and operators; a sum does not
// start with an operator other than a minus, nor put two operators side by side, nor end on one
// (but a sum may end on its equals sign, its answer not yet written); a bracket closes only what
// was opened (a 1 or a slash read as ")"), and a digit right after a closing bracket is rare
// ("(3-1)/2" read as "(3-1)12"). The unknowns of school algebra ("2y+3=7", "a+b=c") are read as
// written, but a letter costs a margin wherever it stands, so that a digit or an operator it
// could also be wins unless the letter wins clearly; the letters most like digits (b and 6, z and
// 2) cost more, most of all right after a digit. The x is also the times sign ("3x4") and costs
// no margin. Other letters are not among the set's symbols.
constexpr const char* kMathCharModel = R"json({"format": "quirn-charlm",
  "classes": {"digit": "0123456789", "unknown": "acny", "twin": "blz", "times": "x",
              "lower": "defghijkmopqrstuvw", "upper": "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "op": "+/^", "equals": "=",
              "minus": "-", "open": "(", "close": ")", "punct": ".,"},
  "start": {"unknown": 0.14, "twin": 0.16, "times": 0.04, "lower": 0.04, "upper": 0.06, "op": 0.3, "equals": 0.3,
            "close": 0.3, "punct": 0.2},
  "after": {"digit": {"unknown": 0.16, "twin": 0.22, "times": 0.06, "lower": 0.06, "upper": 0.08},
            "unknown": {"unknown": 0.14, "twin": 0.16, "times": 0.04, "lower": 0.04, "upper": 0.06, "digit": 0.05},
            "twin": {"unknown": 0.14, "twin": 0.16, "times": 0.04, "lower": 0.04, "upper": 0.06, "digit": 0.08},
            "times": {"unknown": 0.14, "twin": 0.16, "times": 0.04, "lower": 0.04, "upper": 0.06, "digit": 0.05},
            "lower": {"unknown": 0.14, "twin": 0.16, "times": 0.04, "lower": 0.04, "upper": 0.06, "digit": 0.05},
            "upper": {"unknown": 0.14, "twin": 0.16, "times": 0.04, "lower": 0.04, "digit": 0.04},
            "op": {"op": 0.3, "equals": 0.3, "minus": 0.1, "close": 0.2, "punct": 0.2, "unknown": 0.12, "twin": 0.14,
                   "times": 0.02, "lower": 0.02},
            "equals": {"op": 0.3, "equals": 0.3, "minus": 0.03, "close": 0.2, "punct": 0.2, "unknown": 0.12,
                       "twin": 0.14, "times": 0.02, "lower": 0.02},
            "minus": {"op": 0.3, "equals": 0.3, "minus": 0.12, "close": 0.2, "punct": 0.2, "unknown": 0.12,
                      "twin": 0.14, "times": 0.02, "lower": 0.02},
            "open": {"op": 0.15, "equals": 0.15, "close": 0.2, "punct": 0.2, "unknown": 0.1, "twin": 0.1},
            "close": {"digit": 0.06, "unknown": 0.1, "twin": 0.1},
            "punct": {"op": 0.1, "equals": 0.1, "punct": 0.2, "unknown": 0.1, "twin": 0.1}},
  "end": {"op": 0.3, "minus": 0.3, "open": 0.3},
  "brackets": {"open": "(", "close": ")", "unopened": 0.4, "unclosed": 0.06}})json";

} // namespace

std::string scriptName(InkScript script) {
    switch (script) {
    case InkScript::latin:
        return "latin";
    case InkScript::tamil:
        return "tamil";
    case InkScript::devanagari:
        return "devanagari";
    }
    return "latin";
}

// --- script classifier ---------------------------------------------------------------------------

struct ScriptClassifier::Model {
    InkReader latin{GlyphFont::builtIn(), CharModel::parse(R"({"format": "quirn-charlm"})")};
    double midFit = 0, fitWeight = 0; // latin scores weight * (midFit - fit) (within +-5), tamil the opposite
    double headlineWeight = 0;        // devanagari scores +weight with a head line, -weight without
};

ScriptClassifier& ScriptClassifier::instance() {
    static ScriptClassifier* c = new ScriptClassifier;
    return *c;
}

void ScriptClassifier::load(const std::string& path) {
    const json j = json::parse(readSmallFile(path), nullptr, false);
    if (!j.is_object() || j.value("format", std::string()) != "quirn-script-router")
        throw InkModelError(path + " is not a script classifier model");
    auto m = std::make_shared<Model>();
    try {
        m->midFit = j.at("latin").at("midFit").get<double>();
        m->fitWeight = j.at("latin").at("fitWeight").get<double>();
        m->headlineWeight = j.at("devanagari").at("headlineWeight").get<double>();
    } catch (const json::exception&) {
        throw InkModelError(path + " is missing weights of the script classifier");
    }
    std::lock_guard lock(mutex_);
    if (!model_) model_ = std::move(m); // stays with the first model once loaded
}

bool ScriptClassifier::loaded() const {
    std::lock_guard lock(mutex_);
    return model_ != nullptr;
}

namespace {

// A head line: a nearly flat stroke across most of the ink's width along its top, with other
// strokes hanging from it (how Devanagari words are written).
bool hasHeadline(const std::vector<Polyline>& strokes) {
    Box all;
    for (const Polyline& s : strokes)
        for (const Pt& p : s) all.add(p);
    if (strokes.size() < 3 || all.width() < 1.5 * all.height()) return false;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        Box b;
        for (const Pt& p : strokes[i]) b.add(p);
        if (b.width() < 0.6 * all.width() || b.height() > 0.15 * b.width()) continue;
        if (b.bottom < all.bottom + 0.7 * all.height()) continue;
        int hanging = 0;
        for (std::size_t k = 0; k < strokes.size(); ++k) {
            if (k == i) continue;
            Box o;
            for (const Pt& p : strokes[k]) o.add(p);
            if (o.top >= b.bottom - 0.15 * all.height() && o.bottom < b.bottom) ++hanging;
        }
        if (hanging >= 2) return true;
    }
    return false;
}

} // namespace

ScriptGuess ScriptClassifier::classify(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const {
    std::shared_ptr<const Model> m;
    {
        std::lock_guard lock(mutex_);
        m = model_;
    }
    if (!m) throw InkModelError("the script classifier is not loaded");
    const std::vector<Polyline> strokes = inkStrokes(points, counts);
    if (strokes.empty()) throw InkModelError("no ink to classify");
    const double fit = m->latin.fit(strokes);
    const bool headline = hasHeadline(strokes);
    // Scores in InkScript order: latin, tamil, devanagari.
    // How well the ink fits our one Latin font is weak evidence of its script: hands other than
    // the font's fit it no better than a Tamil letter does. So it never makes the verdict sure
    // (below 0.95 either way), and a sum in a student's own hand is not taken away from the maths
    // reader as "not Latin"; a head line still makes Devanagari sure.
    const double latin = std::clamp(m->fitWeight * (m->midFit - fit), -kMaxFitScore, kMaxFitScore);
    double scores[3] = {latin, -latin, headline ? m->headlineWeight : -m->headlineWeight};
    const double top = std::max({scores[0], scores[1], scores[2]});
    double sum = 0;
    for (double& s : scores) sum += (s = std::exp(s - top));
    ScriptGuess guess;
    int best = 0;
    for (int i = 0; i < 3; ++i) {
        guess.extraScores.push_back(scores[i] / sum);
        if (scores[i] > scores[best]) best = i;
    }
    guess.script = scriptName(static_cast<InkScript>(best));
    guess.confidence = guess.extraScores[std::size_t(best)];
    guess.extraValue = fit;
    return guess;
}

// --- vision reader -------------------------------------------------------------------------------

struct VisionReader::Model {
    std::string script;
    uint32_t tokenCap = 0;
    std::unique_ptr<LineReading> reader;
};

VisionReader& VisionReader::instance() {
    static VisionReader* v = new VisionReader;
    return *v;
}

void VisionReader::load(const std::string& folder, InkScript script) {
    const std::string wanted = scriptName(script);
    const fs::path dir(folder);
    const json j = json::parse(readSmallFile(dir / "vision.json"), nullptr, false);
    if (!j.is_object() || j.value("format", std::string()) != "quirn-ink-vision")
        throw InkModelError((dir / "vision.json").string() + " is not a vision model");
    auto m = std::make_shared<Model>();
    std::string glyphs, net, symbols;
    try {
        m->script = j.at("script").get<std::string>();
        m->tokenCap = j.at("tokenCap").get<uint32_t>();
        glyphs = j.value("glyphs", std::string());
        net = j.value("net", std::string());
        symbols = j.value("symbols", std::string());
    } catch (const json::exception&) {
        throw InkModelError((dir / "vision.json").string() + " is malformed");
    }
    if (m->script != wanted) throw InkModelError("the model in " + folder + " reads " + m->script + ", not " + wanted);
    auto inFolder = [](const std::string& name) {
        return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "..";
    };
    if (net.empty() ? !inFolder(glyphs) : !inFolder(net))
        throw InkModelError("the vision model names a glyph table outside its folder");
    if (m->tokenCap == 0) throw InkModelError("the vision model's token cap is 0");
    const bool math = wanted == "latin";
    const ReaderOptions options{math, wanted == "devanagari"};
    if (!net.empty()) {
        const std::string bytes = readSmallFile(dir / net);
        const std::vector<std::string> allowed = utf8Chars(symbols);
        m->reader =
            std::make_unique<LineReader>(LineNet::parse(bytes), allowed, CharModel::parse(kMathCharModel), options);
    } else {
        m->reader = std::make_unique<InkReader>(parseFont(readSmallFile(dir / glyphs)),
                                                CharModel::parse(kMathCharModel), options);
    }
    std::lock_guard lock(mutex_);
    model_ = std::move(m);
}

std::optional<std::string> VisionReader::loadedScript() const {
    std::lock_guard lock(mutex_);
    if (!model_) return std::nullopt;
    return model_->script;
}

InkVisionReading VisionReader::read(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const {
    std::shared_ptr<const Model> m;
    {
        std::lock_guard lock(mutex_);
        m = model_;
    }
    if (!m) throw InkModelError("no vision model is loaded");
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Polyline> strokes = inkStrokes(points, counts);
    const double firstMs = elapsedMs(start);
    const auto reading = std::chrono::steady_clock::now();
    ReadLine line = m->reader->read(strokes);
    InkVisionReading out;
    if (line.glyphs.size() > m->tokenCap) {
        line.glyphs.resize(m->tokenCap);
        while (!line.wordStarts.empty() && line.wordStarts.back() >= line.glyphs.size()) line.wordStarts.pop_back();
        out.hitTokenCap = true;
    }
    const bool math = m->script == "latin";
    out.text = InkReader::text(line, math);
    out.tokenCount = uint32_t(line.glyphs.size());
    for (const ReadGlyph& g : line.glyphs) out.extraValues.push_back(int64_t(std::lround(g.confidence * 1000)));
    out.firstMs = firstMs;
    out.secondMs = elapsedMs(reading);
    out.extraText = m->script;
    return out;
}

// --- text reader ---------------------------------------------------------------------------------

TextReader& TextReader::instance() {
    static TextReader* t = new TextReader;
    return *t;
}

void TextReader::load(const std::vector<uint8_t>& model, const std::string& charset, const std::string& charModel) {
    // The packaged model is the line reader's network; a glyph table still loads, read by matching.
    const std::string bytes(model.begin(), model.end());
    std::optional<LineNet> lineNet;
    std::optional<GlyphFont> font;
    if (LineNet::looksLike(bytes))
        lineNet = LineNet::parse(bytes);
    else
        font = parseFont(bytes);
    std::vector<std::string> chars;
    std::string lineText;
    for (std::size_t i = 0; i <= charset.size(); ++i) {
        if (i == charset.size() || charset[i] == '\n') {
            if (!lineText.empty() && lineText.back() == '\r') lineText.pop_back();
            const auto cs = utf8Chars(lineText);
            if (cs.size() == 1)
                chars.push_back(cs.front());
            else if (!cs.empty())
                throw InkModelError("the character set has a line that is not one character");
            lineText.clear();
        } else {
            lineText += charset[i];
        }
    }
    std::shared_ptr<LineReading> reader;
    if (lineNet) {
        std::size_t known = 0;
        for (const std::string& c : lineNet->classes())
            known += std::find(chars.begin(), chars.end(), c) != chars.end();
        if (known == 0) throw InkModelError("no character of the character set is in the model");
        reader = std::make_shared<LineReader>(std::move(*lineNet), chars, CharModel::parse(charModel));
    } else {
        const GlyphFont readable = font->subset(chars);
        if (readable.glyphs().empty()) throw InkModelError("no character of the character set is in the model");
        reader = std::make_shared<InkReader>(readable, CharModel::parse(charModel));
    }
    std::lock_guard lock(mutex_);
    if (!reader_) reader_ = std::move(reader); // stays with the first model once loaded
}

bool TextReader::loaded() const {
    std::lock_guard lock(mutex_);
    return reader_ != nullptr;
}

std::optional<MathOdds> TextReader::mathOdds(const std::vector<InkPoint>& points,
                                             const std::vector<uint32_t>& counts) const {
    std::shared_ptr<const LineReading> reader;
    {
        std::lock_guard lock(mutex_);
        reader = reader_;
    }
    if (!reader) return std::nullopt;
    return reader->mathOdds(inkStrokes(points, counts), "0123456789+-=()/^");
}

Recognition TextReader::recognize(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const {
    std::shared_ptr<const LineReading> reader;
    {
        std::lock_guard lock(mutex_);
        reader = reader_;
    }
    if (!reader) throw InkModelError("the text reader is not loaded");
    const std::vector<Polyline> strokes = inkStrokes(points, counts);
    Recognition out;
    out.pointCount = uint32_t(points.size());
    // Line by line, top first; the text has a line break between lines.
    for (const std::vector<std::size_t>& lineStrokes : segmentLines(strokes)) {
        std::vector<Polyline> part;
        for (std::size_t i : lineStrokes) part.push_back(strokes[i]);
        const ReadLine line = reader->read(part);
        if (line.glyphs.empty()) continue;
        if (!out.text.empty()) out.text += "\n";
        out.text += InkReader::text(line, false);
        for (std::size_t w = 0; w < line.wordStarts.size(); ++w) {
            const std::size_t from = line.wordStarts[w];
            const std::size_t to = w + 1 < line.wordStarts.size() ? line.wordStarts[w + 1] : line.glyphs.size();
            Box box;
            for (std::size_t i = from; i < to; ++i) {
                box.add(Pt{line.glyphs[i].box.left, line.glyphs[i].box.bottom});
                box.add(Pt{line.glyphs[i].box.right, line.glyphs[i].box.top});
            }
            out.words.push_back(WordBox{InkReader::wordText(line, w), float(box.left), float(box.bottom),
                                        float(box.width()), float(box.height())});
        }
    }
    return out;
}

} // namespace quirn::core::inkmodels
