// The training tool and the hands it writes: skeletons traced into pen strokes, other forms of a
// digit, the lexicon, the packaged line network, and lines in the held-out hands read as written.
#include "hand_sources.h"
#include "inkmodels/ink_reader.h"
#include "inkmodels/ink_readers.h"
#include "inkmodels/ink_router.h"
#include "inkmodels/line_reader.h"
#include "lexicon.h"
#include "line_samples.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quirn::inktrain {
namespace {

namespace im = core::inkmodels;
using core::InkPoint;
using core::ScriptGuess;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string packagedModel() {
    return readFile(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-text-ctc-v0.1.0.onnx");
}

struct Bitmap {
    int w, h;
    std::vector<uint8_t> ink;
    void fill(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) ink[std::size_t(y * w + x)] = 1;
    }
};

TEST(SkeletonTrace, StrokesFollowThePenThroughCrossings) {
    // A plus: two bars four pixels thick crossing in the middle.
    Bitmap plus{40, 40, std::vector<uint8_t>(1600, 0)};
    plus.fill(4, 18, 35, 21);
    plus.fill(18, 4, 21, 35);
    const std::vector<Polyline> cross = traceSkeleton(plus.ink, plus.w, plus.h);
    ASSERT_EQ(cross.size(), 2u) << "each bar one stroke, carried straight through the crossing";
    for (const Polyline& s : cross) {
        const double dx = std::abs(s.back().x - s.front().x), dy = std::abs(s.back().y - s.front().y);
        EXPECT_GT(std::max(dx, dy), 22) << "a whole bar";
        EXPECT_LT(std::min(dx, dy), 4) << "straight";
        EXPECT_LE(s.front().x + s.front().y, s.back().x + s.back().y) << "from the upper-left end";
    }

    // A ring: one closed stroke starting at its top; a dot beside it: one point.
    Bitmap ring{40, 40, std::vector<uint8_t>(1600, 0)};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 32; ++x) {
            const double r = std::hypot(x - 16, y - 20);
            ring.ink[std::size_t(y * 40 + x)] = r >= 9 && r <= 12;
        }
    ring.fill(36, 20, 36, 20);
    const std::vector<Polyline> o = traceSkeleton(ring.ink, ring.w, ring.h);
    ASSERT_EQ(o.size(), 2u);
    EXPECT_GT(o[0].size(), 20u);
    EXPECT_LT(std::hypot(o[0].front().x - o[0].back().x, o[0].front().y - o[0].back().y), 3) << "closed";
    EXPECT_LT(o[0].front().y, 12) << "starts at the top";
    EXPECT_EQ(o[1].size(), 1u) << "the dot";
}

// The packaged text reader is the line network over the characters the line reader's training
// writes, and the maths sets read with the same file.
TEST(PackagedReader, IsTheLineNetworkOfTheTrainingsClassesInEverySet) {
    const std::string model = packagedModel();
    ASSERT_TRUE(im::LineNet::looksLike(model));
    const im::LineNet net = im::LineNet::parse(model);
    EXPECT_EQ(net.classes(), lineClasses());
    for (const char* set : {"scribane-latin-v0.2.1", "scribane-mathdigits-v0.1.0"})
        EXPECT_EQ(readFile(std::string(QUIRN_ASSETS_DIR) + "/models/sets/" + set + "/reader.net"), model) << set;
}

// The other forms of a 1 and a 6 the training writes stay that digit: as tall as the hand's own, a
// 1 in one stroke, and read as that digit, not a 7 or a b, by the packaged model; other characters
// come back as they are.
TEST(Hands, OtherFormsOfADigitStayThatDigit) {
    std::vector<Hand> hands = {ourFont()};
    if (std::filesystem::exists("/usr/share/hershey-fonts/futural.jhf"))
        hands.push_back(hersheyFont("/usr/share/hershey-fonts/futural.jhf", "futural"));
    std::vector<std::string> digitsAndB = {"b"};
    for (char c = '0'; c <= '9'; ++c) digitsAndB.push_back(std::string(1, c));
    const im::LineReader reader(im::LineNet::parse(packagedModel()), digitsAndB,
                                im::CharModel::parse(R"({"format": "quirn-charlm", "classes": {}})"));
    std::mt19937 rng(17);
    for (const Hand& hand : hands) {
        for (const std::string ch : {"1", "6"}) {
            const HandGlyph& own = hand.glyphs.at(ch);
            Box ownBox;
            for (const Polyline& s : own.strokes)
                for (const Pt& p : s) ownBox.add(p);
            int right = 0;
            for (int i = 0; i < 20; ++i) {
                const HandGlyph form = withDigitForm(ch, own, rng);
                Box box;
                for (const Polyline& s : form.strokes)
                    for (const Pt& p : s) box.add(p);
                if (ch == "1") {
                    EXPECT_EQ(form.strokes.size(), 1u) << hand.name << ": a 1's form has no foot";
                }
                EXPECT_NEAR(box.height(), ownBox.height(), 0.2 * ownBox.height()) << hand.name << " " << ch;
                // Among the digits and the b (an l or an I is the same shape as a plain 1).
                std::string best;
                for (const im::ReadGlyph& g : reader.read(form.strokes).glyphs) best += g.ch;
                right += best == ch;
            }
            EXPECT_GE(right, 18) << hand.name << " " << ch;
        }
        const HandGlyph& eight = hand.glyphs.at("8");
        EXPECT_EQ(withDigitForm("8", eight, rng).strokes.size(), eight.strokes.size());
    }
}

// The other forms of a 7 and a 4 keep what makes them that digit: a crossed 7 is the hand's own 7
// with a short, nearly flat bar through its stem about halfway down; a 4's bar may stand high, up
// to three quarters of its height, but its arm always rises well above it.
TEST(Hands, CrossedSevensAndFoursWithAHighBarStayThatDigit) {
    std::vector<Hand> hands = {ourFont()};
    if (std::filesystem::exists("/usr/share/hershey-fonts/futural.jhf"))
        hands.push_back(hersheyFont("/usr/share/hershey-fonts/futural.jhf", "futural"));
    auto boxOfStrokes = [](const std::vector<Polyline>& strokes) {
        Box b;
        for (const Polyline& s : strokes)
            for (const Pt& p : s) b.add(p);
        return b;
    };
    std::mt19937 rng(31);
    for (const Hand& hand : hands) {
        const HandGlyph& seven = hand.glyphs.at("7");
        const Box box = boxOfStrokes(seven.strokes);
        int crossed = 0;
        for (int i = 0; i < 100; ++i) {
            const HandGlyph form = withDigitForm("7", seven, rng);
            if (form.strokes.size() == seven.strokes.size()) continue;
            ++crossed;
            ASSERT_EQ(form.strokes.size(), seven.strokes.size() + 1) << hand.name << ": one bar added";
            for (std::size_t k = 0; k < seven.strokes.size(); ++k)
                EXPECT_EQ(form.strokes[k].size(), seven.strokes[k].size()) << hand.name << ": the 7 itself kept";
            const Box bar = boxOfStrokes({form.strokes.back()});
            EXPECT_LT(bar.height(), 0.2 * bar.width()) << hand.name << ": nearly flat";
            EXPECT_LT(bar.width(), 0.7 * std::max(box.width(), 0.5 * box.height())) << hand.name << ": short";
            const double at = ((bar.top + bar.bottom) / 2 - box.bottom) / box.height();
            EXPECT_GT(at, 0.2) << hand.name;
            EXPECT_LT(at, 0.7) << hand.name << ": below the top bar";
            EXPECT_TRUE(bar.left < box.right && bar.right > box.left) << hand.name << ": across the 7";
        }
        EXPECT_GT(crossed, 20) << hand.name;
        EXPECT_LT(crossed, 60) << hand.name << ": most 7s stay as the hand writes them";

        const HandGlyph& four = hand.glyphs.at("4");
        const Box fourBox = boxOfStrokes(four.strokes);
        int reworked = 0, high = 0;
        for (int i = 0; i < 200; ++i) {
            const HandGlyph form = withDigitForm("4", four, rng);
            if (form.strokes.size() != 2 || form.strokes[0].size() == four.strokes[0].size()) continue;
            ++reworked;
            // The first stroke comes down from the arm's top and ends along the bar.
            const double arm = (form.strokes[0].front().y - fourBox.bottom) / fourBox.height();
            const double bar = (form.strokes[0].back().y - fourBox.bottom) / fourBox.height();
            EXPECT_GT(arm - bar, 0.19) << hand.name << ": the arm rises above the bar";
            EXPECT_LE(bar, 0.72 + 1e-9) << hand.name;
            high += bar > 0.6;
        }
        EXPECT_GT(reworked, 50) << hand.name;
        EXPECT_GT(high, reworked / 10) << hand.name << ": now and then a small arm high on a long stem";
    }
}

// The training's carets and size-told capitals keep what tells them apart: a caret of any size stays
// raised off the baseline, and a capital drawn shorter stays above its small letter.
TEST(Hands, TrainingCaretsStayRaisedAndCapitalsAboveTheirSmallLetters) {
    std::vector<Hand> hands = {ourFont()};
    if (std::filesystem::exists("/usr/share/hershey-fonts/futural.jhf"))
        hands.push_back(hersheyFont("/usr/share/hershey-fonts/futural.jhf", "futural"));
    auto boxes = [](const std::vector<Polyline>& ink, const std::vector<std::size_t>& starts) {
        std::vector<Box> out;
        for (std::size_t g = 0; g < starts.size(); ++g) {
            Box b;
            for (std::size_t s = starts[g]; s < (g + 1 < starts.size() ? starts[g + 1] : ink.size()); ++s)
                for (const Pt& p : ink[s]) b.add(p);
            out.push_back(b);
        }
        return out;
    };
    std::mt19937 rng(29);
    for (const Hand& hand : hands) {
        double ratios = 0;
        for (int i = 0; i < 40; ++i) {
            std::vector<std::size_t> starts;
            const std::vector<Polyline> caret = writeLine(hand, "x^2", rng, 40, &starts, false, true);
            ASSERT_EQ(starts.size(), 3u);
            const std::vector<Box> xc2 = boxes(caret, starts);
            EXPECT_GT(xc2[1].bottom - xc2[2].bottom, 0.3 * xc2[2].height()) << hand.name << ": a caret stays raised";
            starts.clear();
            const std::vector<Polyline> zed = writeLine(hand, "Zz", rng, 40, &starts, false, true);
            ASSERT_EQ(starts.size(), 2u);
            const std::vector<Box> zz = boxes(zed, starts);
            const double ratio = zz[0].height() / zz[1].height();
            EXPECT_GT(ratio, 0.95) << hand.name << ": a Z never stands below its z";
            ratios += ratio / 40;
        }
        EXPECT_GT(ratios, 1.3) << hand.name << ": a Z stands well above its z";
    }
}

TEST(Lexicon, KeepsPlainLowerCaseWordsOnceAndGoesIntoTheCharacterModel) {
    std::istringstream list("cat\ncat\nDog\nit's\na\ncaf\xc3\xa9\ntime\r\nextraordinarily\nsum\n");
    EXPECT_EQ(lexiconWords(list), (std::vector<std::string>{"cat", "time", "sum"}));
    const std::string json =
        withLexicon(R"({"format": "quirn-charlm", "classes": {"lower": "abc"}, "words": "old"})", {"cat", "time"});
    EXPECT_LT(json.find("\"format\""), json.find("\"classes\"")) << "keys stay in their order";
    const im::CharModel lm = im::CharModel::parse(json);
    EXPECT_TRUE(lm.knows("time"));
    EXPECT_FALSE(lm.knows("old")) << "the words are replaced";
    EXPECT_EQ(lm.wordsOfLength(3), (std::vector<std::string>{"cat"}));
    EXPECT_THROW(withLexicon(R"({"format": "other"})", {}), std::runtime_error);
}

TEST(Lexicon, ThePackagedCharacterModelIsWhatTheToolMakesFromTheWordList) {
    const std::string list = "/usr/share/dict/british-english";
    if (!std::filesystem::exists(list)) GTEST_SKIP() << "the word list is not installed (scripts/setup)";
    const std::string packaged = readFile(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-charlm-order6-v0.1.0.json");
    std::ifstream words(list);
    const std::vector<std::string> lexicon = lexiconWords(words);
    EXPECT_EQ(withLexicon(packaged, lexicon), packaged);
    EXPECT_GT(lexicon.size(), 40000u);
}

TEST(Hands, HersheyFacesComeInFontUnits) {
    if (!std::filesystem::exists("/usr/share/hershey-fonts/rowmans.jhf")) GTEST_SKIP() << "hershey-fonts-data";
    const Hand roman = hersheyFont("/usr/share/hershey-fonts/rowmans.jhf", "rowmans");
    for (const std::string& ch : readerCharacters()) EXPECT_TRUE(roman.glyphs.contains(ch)) << ch;
    Box h, x;
    for (const Polyline& s : roman.glyphs.at("H").strokes)
        for (const Pt& p : s) h.add(p);
    for (const Polyline& s : roman.glyphs.at("x").strokes)
        for (const Pt& p : s) x.add(p);
    EXPECT_NEAR(h.bottom, 0, 1e-9);
    EXPECT_NEAR(h.top, 1, 1e-9);
    EXPECT_NEAR(x.bottom, 0, 1e-9);
    EXPECT_GT(x.top, 0.5);
    EXPECT_LT(x.top, 0.8);
    EXPECT_THROW(hersheyFont("/nonexistent.jhf", "none"), std::runtime_error);
}

// The script classifier tells Latin by our own font; other hands must not make it sure of
// another script, or their sums would be taken from the maths reader.
TEST(Hands, OtherHandsAreNeverSurelyAnotherScript) {
    if (!std::filesystem::exists("/usr/share/hershey-fonts/scripts.jhf")) GTEST_SKIP() << "hershey-fonts-data";
    im::ScriptClassifier::instance().load(std::string(QUIRN_ASSETS_DIR) +
                                          "/models/sets/scribane-router-v0.2.1/router.onnx");
    std::mt19937 rng(11);
    for (const char* face : {"scripts", "rowmans"}) {
        const Hand hand = hersheyFont(std::string("/usr/share/hershey-fonts/") + face + ".jhf", face);
        for (const char* text : {"12+7=19", "(3-1)/2", "x=4", "river"}) {
            std::vector<InkPoint> points;
            std::vector<uint32_t> counts;
            for (const Polyline& s : writeLine(hand, text, rng)) {
                for (const Pt& p : s) points.push_back(InkPoint{float(p.x), float(p.y), 0});
                counts.push_back(uint32_t(s.size()));
            }
            const ScriptGuess g = im::ScriptClassifier::instance().classify(points, counts);
            EXPECT_TRUE(g.script == "latin" || g.confidence < 0.95) << face << " " << text << " " << g.script;
        }
    }
}

// Ink of `text` written in `hand`, as the readers get it.
std::pair<std::vector<InkPoint>, std::vector<uint32_t>> inkIn(const Hand& hand, const std::string& text,
                                                              std::mt19937& rng) {
    std::vector<InkPoint> points;
    std::vector<uint32_t> counts;
    for (const Polyline& s : writeLine(hand, text, rng)) {
        for (const Pt& p : s) points.push_back(InkPoint{float(p.x), float(p.y), 0});
        counts.push_back(uint32_t(s.size()));
    }
    return {points, counts};
}

struct HeldOutCase {
    const char* hand;
    const char* text;
    int atLeast; // of 10
};

// Writes each case ten times in its hand, every glyph varied, and reads it with `read`.
template <typename Read> void readTenTimes(const std::vector<HeldOutCase>& cases, const Read& read) {
    std::map<std::string, Hand> hands;
    for (const HeldOutCase& c : cases) {
        const std::filesystem::path woff = std::filesystem::path(QUIRN_FONTS_DIR) / c.hand / "files" /
                                           (std::string(c.hand) + "-latin-400-normal.woff");
        if (!std::filesystem::exists(woff)) GTEST_SKIP() << "the handwriting fonts are not installed (scripts/setup)";
        if (!hands.contains(c.hand)) hands.emplace(c.hand, tracedFont(woff.string(), c.hand));
        std::mt19937 rng(4100 + uint32_t(c.text[0]) * 31 + uint32_t(std::strlen(c.text)));
        int right = 0;
        std::string misread;
        for (int i = 0; i < 10; ++i) {
            const auto [points, counts] = inkIn(hands.at(c.hand), c.text, rng);
            const std::string text = read(points, counts);
            if (text == c.text)
                ++right;
            else
                misread += " " + text;
        }
        EXPECT_GE(right, c.atLeast) << c.hand << " " << c.text << ":" << misread;
    }
}

// Reads each case ten times with the maths reader as the application loads it (the Latin set).
void readSumsTenTimes(const std::vector<HeldOutCase>& cases) {
    im::VisionReader::instance().load(std::string(QUIRN_ASSETS_DIR) + "/models/sets/scribane-latin-v0.2.1",
                                      core::InkScript::latin);
    readTenTimes(cases, [](const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) {
        return im::VisionReader::instance().read(points, counts).text;
    });
}

// Reads each case ten times with the text reader, loaded with the packaged model, character
// model and lexicon.
void readWordsTenTimes(const std::vector<HeldOutCase>& cases) {
    const std::string model = packagedModel();
    im::TextReader::instance().load(
        std::vector<uint8_t>(model.begin(), model.end()),
        readFile(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-text-ctc-v0.1.0.charset.txt"),
        readFile(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-charlm-order6-v0.1.0.json"));
    readTenTimes(cases, [](const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) {
        return im::TextReader::instance().recognize(points, counts).text;
    });
}

// The 1s that used to read as slashes, brackets and 7s, in the two handwriting fonts training
// never sees: a plain stroke is a 1 when it keeps to the digits' height and the line's slant, a
// slash or a bracket when it leans or reaches past them; and a sum's brackets pair up, nor does it
// put two operators side by side or end on one, so a 1 does not read as ")" or "/" there. The
// counts are what the packaged line reader reads: a line of 1s alone ("111") has nothing to
// measure a slash against, so kalam's leaning 1 in its middle still reads as a slash most of the
// time; kalam's 8, whose loops are small and open, now and then reads as a 3 (the line reader's
// commonest miss in that hand), and patrick-hand's 1 with its long climbing flag now and then as
// a 7.
TEST(HeldOutHands, OnesReadApartFromSlashesBracketsAndSevens) {
    readSumsTenTimes({
        {"kalam", "(1+1)/2", 10},         {"kalam", "(1)/2", 10},          {"kalam", "21-1=20", 10},
        {"kalam", "16/8=2", 8},           {"kalam", "(13-1)/4", 9},        {"kalam", "71+1=72", 10},
        {"kalam", "18+3=21", 8},          {"kalam", "11-7=4", 9},          {"kalam", "44/4=11", 10},
        {"kalam", "24-8=16", 7},          {"kalam", "(18-3)/7", 5},        {"kalam", "111", 2},
        {"kalam", "12+1=13", 10},         {"patrick-hand", "14+8=22", 10}, {"patrick-hand", "8+1=9", 9},
        {"patrick-hand", "11+5=16", 9},   {"patrick-hand", "84/6=14", 10}, {"patrick-hand", "(8-7)/7", 10},
        {"patrick-hand", "21-11=10", 10}, {"patrick-hand", "(1+1)/2", 10}, {"patrick-hand", "(1)/2", 10},
        {"patrick-hand", "14+1=15", 8},   {"patrick-hand", "6/2=3", 8},    {"patrick-hand", "71+1=72", 10},
    });
}

// Sums with the unknowns of school algebra read as written in the hands training never sees: the
// letters pay a margin against the digits and operators they could be, but win where they are
// clearly letters. The counts are what the packaged line reader reads: patrick-hand's b now and
// then reads as a 6 and its caret is now and then lost ("x2+1"), and kalam's 8 now and then reads
// as a 3.
TEST(HeldOutHands, SumsReadTheirUnknownsAsWritten) {
    readSumsTenTimes({
        {"kalam", "2y+3=7", 9},
        {"kalam", "a+b=c", 10},
        {"kalam", "3n-1=8", 6},
        {"kalam", "x^2+1", 9},
        {"kalam", "(a+4)/2", 10},
        {"kalam", "y=2x+1", 10},
        {"patrick-hand", "2y+3=7", 10},
        {"patrick-hand", "a+b=c", 7},
        {"patrick-hand", "3n-1=8", 10},
        {"patrick-hand", "x^2+1", 8},
        {"patrick-hand", "(a+4)/2", 10},
        {"patrick-hand", "y=2x+1", 10},
    });
}

// Words whose i lost its dot to the glyph beside it, or read as a capital I, and small letters
// that look like their capitals.
TEST(HeldOutHands, WordsReadInSmallLettersWithTheirDots) {
    readWordsTenTimes({
        {"kalam", "king", 10},
        {"kalam", "river", 8},
        {"kalam", "write", 10},
        {"kalam", "light", 9},
        {"kalam", "minus", 6},
        {"kalam", "times", 10},
        {"kalam", "area", 9},
        {"kalam", "jumps", 8},
        {"kalam", "quick", 6},
        {"patrick-hand", "light", 3},
        {"patrick-hand", "root", 9},
        {"patrick-hand", "prime", 10},
    });
}

// A word that starts a line keeps its capital, in the hands training never sees: an H of its own
// shape, and a C, P, S, W or Z that is its small letter written larger, which the network often
// takes small and the reader then tells by its height over the line's short letters. The counts
// are what the packaged reader reads: the network still takes many of kalam's and patrick-hand's
// P, W and Z small when they stand little taller than the small letters.
TEST(HeldOutHands, ACapitalStartingALineStaysACapital) {
    readWordsTenTimes({
        {"kalam", "Sum", 10},
        {"kalam", "Curve", 5},
        {"kalam", "Point", 6},
        {"kalam", "Seven", 6},
        {"kalam", "Water", 5},
        {"kalam", "Zero", 5},
        {"kalam", "River plant", 10},
        {"kalam", "Hello", 10},
        {"patrick-hand", "Sum", 9},
        {"patrick-hand", "Curve", 9},
        {"patrick-hand", "Point", 4},
        {"patrick-hand", "Seven", 9},
        {"patrick-hand", "Water", 3},
        {"patrick-hand", "River plant", 10},
        {"patrick-hand", "Hello", 9},
    });
}

} // namespace
} // namespace quirn::inktrain
