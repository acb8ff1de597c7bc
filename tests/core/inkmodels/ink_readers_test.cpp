// The handwriting generator and the ink readers through the frame: generated ink reads back as
// the text it was made from, the loaded-state rules of each module, and bad ink refused.
#include "frame/frame.h"
#include "frame_calls.h"
#include "ops/ops.h"
#include "paper_photos.h"
#include "photovec/paper_ink.h"
#include "photovec/photo_vector.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>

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

struct ReaderInk {
    std::vector<InkPoint> points;
    std::vector<uint32_t> counts;
};

class InkReadersTest : public test::FrameCallTest {
protected:
    void SetUp() override {
        registerGeninkOps(frame_.registry());
        registerInkscriptOps(frame_.registry());
        registerInkvisionOps(frame_.registry());
        registerInkwriteOps(frame_.registry());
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
    static ReaderInk inkOf(const std::vector<GhostStroke>& strokes, float x0 = 100, float y0 = 200) {
        ReaderInk ink;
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
    Recognition recognize(const ReaderInk& ink) {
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
    template <class T> wire::CoreT<T> ok(const Bytes8& reply, const char* what) {
        EXPECT_EQ(errorOf(reply), "") << what;
        wire::Reader r(reply);
        r.u8();
        return r.read<T>();
    }
    Bytes8 withInk(OpId id, const ReaderInk& ink) {
        return call(id, [&](wire::Writer& w) {
            w.write<List<InkPoint>>(ink.points);
            w.write<List<U32>>(ink.counts);
        });
    }
    std::string loadVision(const std::string& folder, uint32_t scriptIndex) {
        return errorOf(call(OpId::inkvisionLoad, [&](wire::Writer& w) {
            w.str(folder);
            w.u32(scriptIndex); // InkScript: latin 0, tamil 1, devanagari 2
        }));
    }
    std::optional<std::string> loadedScript() {
        return ok<Opt<Str>>(call(OpId::inkvisionLoadedScript, [](wire::Writer&) {}), "loaded script");
    }
    InkVisionReading readVision(const ReaderInk& ink) {
        return ok<InkVisionReading>(withInk(OpId::inkvisionRead, ink), "read");
    }
    ScriptGuess classify(const ReaderInk& ink) { return ok<ScriptGuess>(withInk(OpId::inkscriptClassify, ink), "classify"); }
    // Ghost ink of `text` in the glyph table of a model set (the generator takes any table).
    std::vector<GhostStroke> generateIn(const std::string& glyphTable, const std::string& text) {
        test::ScratchDir folder;
        std::ofstream(folder.path() / "glyphs.txt") << readText(glyphTable);
        EXPECT_EQ(loadGenerator(folder.str()), "");
        std::vector<GhostStroke> out = generate(text);
        EXPECT_EQ(loadGenerator(scratch_.str()), ""); // back to the packaged font
        return out;
    }
    test::ScratchDir scratch_;
};

// The strokes with one head line drawn along their top, across the whole word.
std::vector<GhostStroke> withHeadLine(std::vector<GhostStroke> word) {
    float left = 1e9f, right = -1e9f, top = 1e9f;
    for (const GhostStroke& s : word)
        for (const GhostPoint& p : s.points) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
        }
    word.push_back(GhostStroke{{{left - 2, top}, {(left + right) / 2, top + 1}, {right + 2, top}}});
    return word;
}

std::string setFolder(const std::string& version) {
    return assetPath("sets/" + version);
}

TEST_F(InkReadersTest, NothingIsReadOrWrittenBeforeTheModelsLoad) {
    // The readers live as long as the process: CTest gives this test a fresh one, a run of the
    // whole program in one process may not.
    if (ok<Bool>(call(OpId::inkscriptIsLoaded, [](wire::Writer&) {}), "is loaded"))
        GTEST_SKIP() << "an earlier test in this process loaded the readers";
    EXPECT_NE(errorOf(call(OpId::geninkStrokes,
                           [](wire::Writer& w) {
                               w.str("cat");
                               w.str("en");
                               w.write<F32>(0.6f);
                           })),
              "");
    EXPECT_FALSE(ok<Bool>(call(OpId::inkscriptIsLoaded, [](wire::Writer&) {}), "is loaded"));
    EXPECT_EQ(loadedScript(), std::nullopt);
    const ReaderInk ink{{{0, 0, 0}, {10, 10, 14}}, {2}};
    for (OpId id : {OpId::inkscriptClassify, OpId::inkvisionRead, OpId::inkwriteRecognize})
        EXPECT_NE(errorOf(withInk(id, ink)), "") << int(id);
}

TEST_F(InkReadersTest, GeneratorWritesEachWordAlikeEveryTime) {
    EXPECT_NE(loadGenerator((scratch_.path() / "no-such-folder").string()), "");
    test::ScratchDir badStyle;
    std::ofstream(badStyle.path() / "style.json") << R"({"format": "quirn-text2ink", "size": -4})";
    EXPECT_NE(loadGenerator(badStyle.str()), "");
    ASSERT_EQ(loadGenerator(scratch_.str()), "");

    const std::vector<GhostStroke> cat = generate("cat");
    ASSERT_EQ(cat.size(), 4u) << "c, a and the two strokes of t";
    float top = 1e9f, bottom = -1e9f;
    for (const GhostStroke& s : cat)
        for (const GhostPoint& p : s.points) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    EXPECT_GT(bottom - top, 20.f) << "strokes with height, y growing downwards";
    const auto again = generate("cat");
    ASSERT_EQ(again.size(), cat.size());
    EXPECT_EQ(again.back().points.size(), cat.back().points.size());
    EXPECT_EQ(again.back().points.back().x, cat.back().points.back().x) << "seeded from the word";
    EXPECT_NE(generate("cot").at(1).points.front().x, cat.at(1).points.front().x);

    EXPECT_TRUE(generate("").empty());
    EXPECT_TRUE(generate("\xe2\x82\xac ~").empty()) << "characters the font lacks are left out";
    auto strokesWith = [&](const std::string& language, float neatness) {
        return errorOf(call(OpId::geninkStrokes, [&](wire::Writer& w) {
            w.str("cat");
            w.str(language);
            w.write<F32>(neatness);
        }));
    };
    EXPECT_NE(strokesWith("fr", 0.6f), "");
    EXPECT_NE(strokesWith("en", std::nanf("")), "");
    EXPECT_EQ(strokesWith("en-GB", 1.f), "");
}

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
                           "a, b"};
    for (const char* text : texts) {
        const ReaderInk ink = inkOf(generate(text));
        const Recognition r = recognize(ink);
        EXPECT_EQ(r.text, text);
        EXPECT_EQ(r.pointCount, ink.points.size());
    }
    // A capital that differs from its small letter only in size (C, O, S, ...) starting a line.
    EXPECT_EQ(recognize(inkOf(generate("Sum of 12 and 30"))).text, "Sum of 12 and 30");

    // Words with their boxes in the models' frame (y up): back on the page they hold their ink.
    const ReaderInk ink = inkOf(generate("sum is 12"), 100, 300);
    const Recognition r = recognize(ink);
    ASSERT_EQ(r.words.size(), 3u);
    EXPECT_EQ(r.words[0].word, "sum");
    EXPECT_EQ(r.words[2].word, "12");
    for (const WordBox& w : r.words) {
        const float pageTop = -(w.y + w.height);
        EXPECT_GT(pageTop, 295.f);
        EXPECT_LT(pageTop + w.height, 345.f);
        EXPECT_GT(w.width, 10.f);
    }
    EXPECT_LT(r.words[0].x + r.words[0].width, r.words[1].x);
    EXPECT_LT(r.words[1].x + r.words[1].width, r.words[2].x);

    // Two lines read top first, with a line break between them.
    ReaderInk lines = inkOf(generate("jump high"), 100, 300);
    const ReaderInk second = inkOf(generate("Tips 42"), 110, 370);
    lines.points.insert(lines.points.end(), second.points.begin(), second.points.end());
    lines.counts.insert(lines.counts.end(), second.counts.begin(), second.counts.end());
    const Recognition both = recognize(lines);
    EXPECT_EQ(both.text, "jump high\nTips 42");
    EXPECT_EQ(both.words.size(), 4u);
}

// The strokes lifted at every sharp turn: an m as a stem and two arches, as many hands write it.
std::vector<GhostStroke> liftedAtCorners(const std::vector<GhostStroke>& strokes) {
    std::vector<GhostStroke> out;
    for (const GhostStroke& s : strokes) {
        GhostStroke cur;
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            cur.points.push_back(s.points[i]);
            if (i < 2 || i + 2 >= s.points.size()) continue;
            const GhostPoint a = s.points[i - 2], p = s.points[i], b = s.points[i + 2];
            const float ax = p.x - a.x, ay = p.y - a.y, bx = b.x - p.x, by = b.y - p.y;
            const float turn = (ax * bx + ay * by) / std::max(std::hypot(ax, ay) * std::hypot(bx, by), 1e-6f);
            if (turn < -0.3f && cur.points.size() > 2) {
                out.push_back(cur);
                cur.points = {p};
            }
        }
        out.push_back(cur);
    }
    return out;
}

TEST_F(InkReadersTest, ShapesThatUsedToBeConfusedReadRight) {
    ASSERT_EQ(loadGenerator(scratch_.str()), "");
    ASSERT_EQ(loadTextReader(), "");
    // Letters lifted at their corners are still one letter each.
    struct Lifted {
        const char* text;
        std::size_t atLeastStrokes;
    } lifted[] = {{"jump", 6}, {"mum", 6}, {"wave", 5}, {"nun", 5}};
    for (const Lifted& c : lifted) {
        const std::vector<GhostStroke> ink = liftedAtCorners(generate(c.text));
        ASSERT_GE(ink.size(), c.atLeastStrokes) << c.text;
        EXPECT_EQ(recognize(inkOf(ink)).text, c.text) << "lifted";
    }
    // Round and upright strokes read by the line they sit on and the words around them.
    for (const char* text : {"10 zoo", "room 101", "all 11", "100", "11", "look 1"})
        EXPECT_EQ(recognize(inkOf(generate(text))).text, text);

    // The mathematics reader answers maths symbols and the unknowns of school algebra (a, b, c, n,
    // x, y, z), as written: a letter o is a zero and an l a one, but a b, a z or a y stays a letter
    // (a student's "2y+3=7" is read as written); an x between numbers is the times sign.
    ASSERT_EQ(loadVision(setFolder("scribane-mathdigits-v0.1.0"), 0), "");
    struct MathCase {
        const char* written;
        const char* read;
    } sums[] = {{"10", "10"},           {"lo", "10"},         {"l+l=2", "1+1=2"},     {"(3-1)/2", "(3-1)/2"},
                {"12+7=19", "12+7=19"}, {"(11)/7", "(11)/7"}, {"17-1=16", "17-1=16"}, {"71/1=71", "71/1=71"},
                {"46/6=b", "46/6=b"},   {"b+b=12", "b+b=12"}, {"3x4=12", "3x4=12"},   {"2y+3=7", "2y+3=7"},
                {"a+b=c", "a+b=c"},     {"3n-1=8", "3n-1=8"}, {"x^2", "x^2"},         {"2z-4=6", "2z-4=6"},
                {"(a+1)/2", "(a+1)/2"}, {"y=2x+1", "y=2x+1"}};
    for (const MathCase& c : sums) EXPECT_EQ(readVision(inkOf(generate(c.written))).text, c.read) << c.written;
    ASSERT_EQ(loadVision(setFolder("scribane-latin-v0.2.1"), 0), "");
    EXPECT_EQ(readVision(inkOf(generate("lo+O"))).text, "10+0");
}

TEST_F(InkReadersTest, WordsSettleOnKnownWordsButNumbersAndSumsStayAsWritten) {
    ASSERT_EQ(loadGenerator(scratch_.str()), "");
    ASSERT_EQ(loadTextReader(), "");
    // A t written like a plus: the word it is in is a known word. A capital inside a small word,
    // known or not, is a small letter.
    struct Case {
        const char* written;
        const char* read;
    } cases[] = {{"+ime", "time"},
                 {"+en", "ten"},
                 {"wa+er", "water"},
                 {"angLe", "angle"},
                 {"soLve", "solve"},
                 {"taBle", "table"},
                 {"hiLL", "hill"},
                 {"CAT", "CAT"},
                 // A z, whose bars an "=" shares, among letters is a letter, wherever it stands in
                 // the word; after a lone letter an "=" is the sign.
                 {"lazy", "lazy"},
                 {"zebra", "zebra"},
                 {"quiz", "quiz"},
                 {"buzz", "buzz"},
                 {"xyz", "xyz"},
                 {"x=ab", "x=ab"},
                 // What is mostly not letters, or no word is near, stays as written.
                 {"2+3", "2+3"},
                 {"x+1", "x+1"},
                 {"12", "12"},
                 {"qzxv", "qzxv"},
                 // A capital stays a capital.
                 {"Tip", "Tip"}};
    for (const Case& c : cases) EXPECT_EQ(recognize(inkOf(generate(c.written))).text, c.read) << c.written;
    // A capital that differs from its small letter only in size is not made small by the lexicon,
    // though the line reader may read it small: "Cat" has no short letter but the one beside the
    // C to tell its height by (see GeneratedTextReadsBack).
    const std::string cat = recognize(inkOf(generate("Cat"))).text;
    EXPECT_TRUE(cat == "Cat" || cat == "cat") << cat;
}

TEST_F(InkReadersTest, TextReaderRefusesBadModelsAndInk) {
    auto load = [&](const std::string& model, const std::string& charset) {
        return errorOf(call(OpId::inkwriteLoad, [&](wire::Writer& w) {
            w.write<Bytes>(Bytes8(model.begin(), model.end()));
            w.str(charset);
            w.str(readText(assetPath("scribane-charlm-order6-v0.1.0.json")));
        }));
    };
    ASSERT_EQ(loadGenerator(scratch_.str()), "");
    const std::string model = readText(assetPath("scribane-text-ctc-v0.1.0.onnx"));
    EXPECT_NE(load("not a model", "a\n"), "");
    EXPECT_NE(load(model, "ab\n"), "") << "a character set line holds one character";
    EXPECT_NE(load(model, "\xe2\x82\xac\n"), "") << "no character the model knows";
    const std::string charset = readText(assetPath("scribane-text-ctc-v0.1.0.charset.txt"));
    for (const char* words : {R"("Cat dog")", R"("it's")", "[\"cat\"]"}) {
        const std::string lm = std::string(R"({"format": "quirn-charlm", "words": )") + words + "}";
        EXPECT_NE(errorOf(call(OpId::inkwriteLoad,
                               [&](wire::Writer& w) {
                                   w.write<Bytes>(Bytes8(model.begin(), model.end()));
                                   w.str(charset);
                                   w.str(lm);
                               })),
                  "")
            << "a lexicon of lower-case words only: " << words;
    }
    ASSERT_EQ(loadTextReader(), "");

    ReaderInk broken = inkOf(generate("2+3"));
    broken.counts.back() += 1;
    EXPECT_NE(errorOf(withInk(OpId::inkwriteRecognize, broken)), "");
    ReaderInk nan = inkOf(generate("2"));
    nan.points[1].x = std::nanf("");
    EXPECT_NE(errorOf(withInk(OpId::inkwriteRecognize, nan)), "");

    const Recognition none = recognize(ReaderInk{});
    EXPECT_EQ(none.text, "");
    EXPECT_TRUE(none.words.empty());
    ReaderInk withEmptyStroke = inkOf(generate("7"));
    withEmptyStroke.counts.insert(withEmptyStroke.counts.begin(), 0);
    EXPECT_EQ(recognize(withEmptyStroke).text, "7");
}

TEST_F(InkReadersTest, VisionReaderHoldsOneScriptAtATime) {
    ASSERT_EQ(loadGenerator(scratch_.str()), "");
    // A folder that holds no model set is refused and leaves whatever was loaded before (the
    // reader lives for the whole process, so an earlier test may have loaded one).
    const std::optional<std::string> before = loadedScript();
    EXPECT_NE(loadVision((scratch_.path() / "nothing").string(), 0), "");
    EXPECT_EQ(loadedScript(), before);

    ASSERT_EQ(loadVision(setFolder("scribane-latin-v0.2.1"), 0), "");
    EXPECT_EQ(loadedScript(), "latin");
    for (const char* sum : {"2+3", "7-4=3", "(a+b)/2", "x^2+1"}) {
        const InkVisionReading r = readVision(inkOf(generate(sum)));
        EXPECT_EQ(r.text, sum);
        EXPECT_FALSE(r.hitTokenCap);
    }
    // A small 2 written up beside the x is its power.
    std::vector<GhostStroke> x = generate("x");
    std::vector<GhostStroke> two = generate("2");
    for (GhostStroke& s : two)
        for (GhostPoint& p : s.points) p = GhostPoint{p.x * 0.5f + 26, p.y * 0.5f - 8};
    x.insert(x.end(), two.begin(), two.end());
    EXPECT_EQ(readVision(inkOf(x)).text, "x^{2}");

    // Past the token cap the reading stops and says so.
    const InkVisionReading longSum = readVision(inkOf(generate(std::string(70, '1'))));
    EXPECT_TRUE(longSum.hitTokenCap);
    EXPECT_EQ(longSum.tokenCount, 64u);
    EXPECT_EQ(longSum.text, std::string(64, '1'));

    // Tamil replaces Latin; a folder of another script is refused and leaves the slot as it was.
    ASSERT_EQ(loadVision(setFolder("scribane-tamil-v0.2.1"), 1), "");
    EXPECT_EQ(loadedScript(), "tamil");
    const std::string tamil = "\xe0\xae\x9f\xe0\xae\xaa\xe0\xae\xae"; // three letters
    EXPECT_EQ(readVision(inkOf(generateIn(setFolder("scribane-tamil-v0.2.1") + "/glyphs.txt", tamil))).text, tamil);
    EXPECT_NE(loadVision(setFolder("scribane-hindi-v0.2.1"), 0), "");
    EXPECT_EQ(loadedScript(), "tamil");
    ASSERT_EQ(loadVision(setFolder("scribane-hindi-v0.2.1"), 2), "");
    EXPECT_EQ(loadedScript(), "devanagari");
    // Devanagari letters read with their own head lines or hanging from one across the word.
    const std::string hindi = "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\x95\xe0\xa4\xb0"; // four letters
    std::vector<GhostStroke> word = generateIn(setFolder("scribane-hindi-v0.2.1") + "/glyphs.txt", hindi);
    EXPECT_EQ(readVision(inkOf(word)).text, hindi);
    EXPECT_EQ(readVision(inkOf(withHeadLine(word))).text, hindi);
    ASSERT_EQ(loadVision(setFolder("scribane-mathdigits-v0.1.0"), 0), "");
    EXPECT_EQ(loadedScript(), "latin");
    EXPECT_EQ(readVision(inkOf(generate("12/4=3"))).text, "12/4=3");
    EXPECT_EQ(readVision(ReaderInk{}).text, "");
}

TEST_F(InkReadersTest, ScriptClassifierTellsLatinFromHeadLinesAndStrangers) {
    EXPECT_NE(errorOf(call(OpId::inkscriptLoad, [&](wire::Writer& w) { w.str(scratch_.str() + "/router.onnx"); })), "");
    EXPECT_NE(
        errorOf(call(OpId::inkscriptLoad, [&](wire::Writer& w) { w.str(assetPath("scribane-router-v0.1.0.onnx")); })),
        "")
        << "the text-or-math router is no script classifier";
    ASSERT_EQ(errorOf(call(OpId::inkscriptLoad,
                           [&](wire::Writer& w) { w.str(setFolder("scribane-router-v0.2.1") + "/router.onnx"); })),
              "");
    EXPECT_TRUE(ok<Bool>(call(OpId::inkscriptIsLoaded, [](wire::Writer&) {}), "is loaded"));
    ASSERT_EQ(loadGenerator(scratch_.str()), "");

    for (const char* text : {"hello world", "2+3", "Quirn"}) {
        const ScriptGuess g = classify(inkOf(generate(text)));
        EXPECT_EQ(g.script, "latin") << text;
        EXPECT_GE(g.confidence, 0.6) << text;
        ASSERT_EQ(g.extraScores.size(), 3u);
        EXPECT_NEAR(g.extraScores[0] + g.extraScores[1] + g.extraScores[2], 1.0, 1e-9);
    }
    // Letters hanging from one head line across the word.
    const std::string hindi = "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\x95"; // three letters
    const std::vector<GhostStroke> word = generateIn(setFolder("scribane-hindi-v0.2.1") + "/glyphs.txt", hindi);
    EXPECT_EQ(classify(inkOf(withHeadLine(word))).script, "devanagari");
    const std::string tamil = "\xe0\xae\xae\xe0\xae\xbe"; // two letters
    EXPECT_EQ(classify(inkOf(generateIn(setFolder("scribane-tamil-v0.2.1") + "/glyphs.txt", tamil))).script, "tamil");
    EXPECT_NE(errorOf(withInk(OpId::inkscriptClassify, ReaderInk{})), "") << "no ink";
}

// A sum written on ruled paper and photographed comes back from the scan as ink that reads as the
// sum: the tracing keeps each figure whole and apart from the next, whatever the pen and the light.
TEST_F(InkReadersTest, ASumScannedFromAPaperPageReadsAsWritten) {
    ASSERT_EQ(loadVision(setFolder("scribane-mathdigits-v0.1.0"), 0), "");
    struct Scan {
        const char* name;
        const char* sum;
        test::Rgb8 pen;
        double shadow;
    } scans[] = {{"blue pen", "2+3=5", {25, 35, 120}, 0},
                 {"black pen in shadow", "12-7=5", {18, 18, 20}, 0.45},
                 {"blue pen", "46+14=60", {25, 35, 120}, 0}};
    for (const Scan& c : scans) {
        const std::vector<test::PageLine> written = test::writtenOnPage(c.sum);
        test::PaperSpec paper;
        paper.pen = c.pen;
        test::Shot shot;
        shot.shadow = c.shadow;
        const test::Canvas photo = test::photograph(test::flatPage(paper, written), shot);
        const photovec::InkMask mask = photovec::paperInk(photo.jpeg(88), 768, 1024);
        ReaderInk ink;
        double length = 0;
        for (const PvStrokeDto& stroke : photovec::traceInk(mask.ink, mask.width, mask.height)) {
            uint32_t count = 0;
            float lastX = 0, lastY = 0;
            for (const PvCubicDto& k : stroke.cubics)
                for (int step = count == 0 ? 0 : 1; step <= 4; ++step) {
                    const float t = float(step) / 4, u = 1 - t;
                    const float x = u * u * u * k.x0 + 3 * u * u * t * k.x1 + 3 * u * t * t * k.x2 + t * t * t * k.x3;
                    const float y = u * u * u * k.y0 + 3 * u * u * t * k.y1 + 3 * u * t * t * k.y2 + t * t * t * k.y3;
                    if (count > 0) length += std::hypot(x - lastX, y - lastY);
                    ink.points.push_back(InkPoint{x, -y, length});
                    lastX = x;
                    lastY = y;
                    ++count;
                }
            if (count > 0) ink.counts.push_back(count);
        }
        ASSERT_FALSE(ink.counts.empty()) << c.name << ": no ink from the photo";
        EXPECT_EQ(readVision(ink).text, c.sum) << c.name << ", " << ink.counts.size() << " strokes";
    }
}

} // namespace
} // namespace quirn::core
