// The training tool and the classifier's weights file: skeletons traced into pen strokes, the
// weights file refused when it is not whole, and a small training run that makes a model of the
// packaged model's shape, the same bytes every time, that reads our own font.
#include "hand_sources.h"
#include "inkmodels/glyph_net.h"
#include "inkmodels/ink_reader.h"
#include "inkmodels/ink_readers.h"
#include "inkmodels/ink_router.h"
#include "lexicon.h"
#include "model_join.h"
#include "trainer.h"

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

TEST(GlyphNetFile, RefusesWhatIsNotWhole) {
    const std::string model = packagedModel();
    ASSERT_TRUE(im::GlyphNet::looksLike(model));
    const im::GlyphNet net = im::GlyphNet::parse(model);
    EXPECT_EQ(net.serialize(), model) << "what is read writes back the same";

    std::string nan = model;
    const float bad = std::nanf("");
    std::memcpy(nan.data() + nan.size() - 4, &bad, 4);
    const std::size_t headerEnd = model.find('\n', model.find('\n') + 1);
    std::string otherInputs = model;
    const std::size_t at = otherInputs.find("\"inputs\":");
    otherInputs.replace(at, std::string("\"inputs\":").size(), "\"inputs\":1");
    std::string olderFeatures = model; // trained before the glyph's width against its line was a feature
    olderFeatures.erase(olderFeatures.find("\"features\":2,"), std::string("\"features\":2,").size());
    // The pair specialists: of classes the file has, on the pair features of today, weights and all.
    auto withHeader = [&](const std::string& from, const std::string& to) {
        std::string out = model;
        const std::size_t at = out.find(from);
        if (at == std::string::npos || at > headerEnd) return std::string("the packaged model has no pair specialist");
        return out.replace(at, from.size(), to);
    };
    const std::string pairEntry =
        "{\"first\":\"1\",\"hidden\":24,\"inputs\":" + std::to_string(im::kPairFeatureCount) + ",\"second\":\"7\"}";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another format", "quirn-glyphs 1\n0 0.5 0,0 0,1\n"},
        {"no header", "quirn-glyphnet 1\n"},
        {"cut short", model.substr(0, model.size() - 8)},
        {"one weight too many", model + std::string(4, '\0')},
        {"a weight that is not a number", nan},
        {"other features", otherInputs},
        {"older features", olderFeatures},
        {"a header that is not JSON", "quirn-glyphnet 1\n{oops\n" + model.substr(headerEnd + 1)},
        {"a pair of a class it lacks", withHeader("\"second\":\"7\"", "\"second\":\"%\"")},
        {"a pair of one class twice", withHeader("\"second\":\"7\"", "\"second\":\"1\"")},
        {"a pair on other features", withHeader("\"inputs\":" + std::to_string(im::kPairFeatureCount),
                                                "\"inputs\":" + std::to_string(im::kPairFeatureCount + 1))},
        {"a pair without its weights", withHeader(pairEntry, pairEntry + "," + pairEntry)},
        {"pairs that are not a list", withHeader("\"pairs\":[", "\"pairs\":7,\"unused\":[")},
    };
    for (const Case& c : cases) EXPECT_THROW(im::GlyphNet::parse(c.bytes), im::InkModelError) << c.what;

    // Several networks in one file: written back the same, their answers averaged; a file that
    // declares more networks than it holds is refused.
    im::GlyphNet first = net, second = net, pair = net;
    first.members = {net.members.front()};
    second.members = {net.members.front()};
    for (float& w : second.members.front().b2) w = 0;
    pair.members = {first.members.front(), second.members.front()};
    const std::string both = pair.serialize();
    ASSERT_EQ(im::GlyphNet::parse(both).serialize(), both);
    const std::vector<float> features(std::size_t(net.inputs), 0.5f);
    const std::vector<float> p = im::GlyphNet::parse(both).classify(features), a = first.classify(features),
                             b = second.classify(features);
    for (std::size_t k = 0; k < p.size(); ++k) EXPECT_NEAR(p[k], (a[k] + b[k]) / 2, 1e-6);
    std::string claimsThree = both;
    claimsThree.replace(claimsThree.find("\"members\":2"), 11, "\"members\":3");
    EXPECT_THROW(im::GlyphNet::parse(claimsThree), im::InkModelError);
}

double packagedShareOfFirst(const im::GlyphNet& net, const std::vector<Polyline>& glyph) {
    std::vector<const Polyline*> strokes;
    Box box;
    for (const Polyline& s : glyph) {
        strokes.push_back(&s);
        for (const Pt& p : s) box.add(p);
    }
    double share = 0;
    for (const im::GlyphNet::Pair& pair : net.pairs)
        share += im::GlyphNet::firstShare(pair, im::pairFeatures(strokes, box));
    return share / double(net.pairs.size());
}

std::vector<float> pairFeaturesOf(const std::vector<Polyline>& glyph) {
    std::vector<const Polyline*> strokes;
    Box box;
    for (const Polyline& s : glyph) {
        strokes.push_back(&s);
        for (const Pt& p : s) box.add(p);
    }
    return im::pairFeatures(strokes, box);
}

// The features a 1 is told from a 7 by do not depend on which way the pen went or where it lifted,
// and the packaged specialists tell a 1 whose flag climbs into its stem, even one that runs along
// the top first, from a 7 whose bar runs flat from its start.
TEST(PairSpecialists, TellAFlaggedOneFromASevenHoweverThePenWent) {
    const Polyline bar{{0, 1}, {0.55, 1}}, stem{{0.55, 1}, {0.15, 0}};
    Polyline seven = bar;
    seven.insert(seven.end(), stem.begin() + 1, stem.end());
    Polyline backwards(seven.rbegin(), seven.rend()), barBackwards(bar.rbegin(), bar.rend());
    const std::vector<float> drawn = pairFeaturesOf({seven});
    const std::vector<std::vector<Polyline>> sameSeven = {{backwards}, {bar, stem}, {stem, bar}, {barBackwards, stem}};
    for (const auto& other : sameSeven) {
        const std::vector<float> f = pairFeaturesOf(other);
        for (std::size_t k = 0; k < f.size(); ++k) EXPECT_NEAR(f[k], drawn[k], 1e-5) << "feature " << k;
    }
    std::vector<Polyline> crossed{seven, Polyline{{0.15, 0.5}, {0.6, 0.5}}};
    EXPECT_EQ(pairFeaturesOf({seven}).size(), std::size_t(im::kPairFeatureCount));
    EXPECT_NE(pairFeaturesOf(crossed), drawn) << "a crossbar is seen";
    // Marks with no height to measure against, or no length.
    for (const auto& mark : {std::vector<Polyline>{{{0, 0}, {40, 0}}}, std::vector<Polyline>{{{3, 3}}},
                             std::vector<Polyline>{{{0, 0}, {40, 1e-7}}, {{5, 0}}}})
        for (float x : pairFeaturesOf(mark)) EXPECT_TRUE(std::isfinite(x) && std::abs(x) <= 4) << x;

    const im::GlyphNet packaged = im::GlyphNet::parse(packagedModel());
    ASSERT_FALSE(packaged.pairs.empty());
    struct Case {
        const char* what;
        std::vector<Polyline> glyph;
        bool one;
    } cases[] = {
        {"a 7", {seven}, false},
        {"a 7 leaning back", {Polyline{{0, 1}, {0.5, 0.98}, {0.05, 0}}}, false},
        {"a 1 with a climbing flag", {Polyline{{0, 0.72}, {0.28, 1}, {0.3, 0}}}, true},
        {"a 1 whose flag runs along the top",
         {Polyline{{0, 0.76}, {0.12, 0.96}, {0.3, 1}, {0.33, 0.9}, {0.32, 0}}},
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(packagedShareOfFirst(packaged, c.glyph) > 0.5, c.one) << c.what;
}

TEST(Training, ASmallRunMakesThePackagedModelsShapeAlikeEveryTime) {
    TrainOptions options;
    options.hands = {ourFont()};
    if (std::filesystem::exists("/usr/share/hershey-fonts/futural.jhf"))
        options.hands.push_back(hersheyFont("/usr/share/hershey-fonts/futural.jhf", "futural"));
    options.samples = 10;
    options.epochs = 3;
    options.hidden = 32;
    const im::GlyphNet packaged = im::GlyphNet::parse(packagedModel());
    options.members = int(packaged.members.size());
    options.threads = 3;
    const std::string bytes = trainGlyphNet(options).serialize();
    // Each network is the one a run of its own seed makes, on one thread as on three: runs of one
    // seed each, joined, make the same file.
    options.threads = 1;
    options.members = 1;
    std::vector<im::GlyphNet> runs;
    for (std::size_t m = 0; m < packaged.members.size(); ++m) {
        TrainOptions next = options;
        next.seed = options.seed + uint32_t(m);
        runs.push_back(trainGlyphNet(next));
    }
    EXPECT_EQ(joinGlyphNets(runs).serialize(), bytes) << "our own random numbers, any threads: same weights";
    im::GlyphNet fewer = runs.front(), narrower = runs.front();
    fewer.classes.pop_back();
    narrower.hidden = 1;
    EXPECT_THROW(joinGlyphNets({runs.front(), fewer}), std::invalid_argument) << "files of other classes";
    EXPECT_THROW(joinGlyphNets({runs.front(), narrower}), std::invalid_argument) << "networks of another shape";

    const im::GlyphNet again = im::GlyphNet::parse(bytes);
    ASSERT_EQ(again.classes.size(), packaged.classes.size());
    for (std::size_t i = 0; i < packaged.classes.size(); ++i) EXPECT_EQ(again.classes[i].ch, packaged.classes[i].ch);
    EXPECT_EQ(again.inputs, packaged.inputs);
    EXPECT_EQ(again.members.size(), packaged.members.size());
    EXPECT_GT(glyphAccuracy(again, ourFont(), 5), 0.5) << "even a short run learns our font";

    // Pair specialists trained into a file's networks leave those as they are, come out the same on
    // one thread as on three, and take the packaged model's shape.
    ASSERT_FALSE(packaged.pairs.empty());
    TrainOptions pairs = options;
    pairs.pairs = {{packaged.pairs.front().first, packaged.pairs.front().second}};
    pairs.pairMembers = int(packaged.pairs.size());
    pairs.pairHidden = packaged.pairs.front().hidden;
    pairs.pairSamples = 20;
    pairs.epochs = 2;
    im::GlyphNet onOne = again, onThree = again;
    trainPairs(onOne, pairs);
    pairs.threads = 3;
    trainPairs(onThree, pairs);
    EXPECT_EQ(onOne.serialize(), onThree.serialize());
    ASSERT_EQ(onOne.pairs.size(), packaged.pairs.size());
    for (std::size_t k = 0; k < packaged.pairs.size(); ++k) {
        EXPECT_EQ(onOne.pairs[k].first, packaged.pairs[k].first);
        EXPECT_EQ(onOne.pairs[k].second, packaged.pairs[k].second);
        EXPECT_EQ(onOne.pairs[k].hidden, packaged.pairs[k].hidden);
    }
    im::GlyphNet membersOnly = onOne;
    membersOnly.pairs.clear();
    EXPECT_EQ(membersOnly.serialize(), bytes) << "the networks stay as they were";
    pairs.pairs = {{"1", "%"}};
    EXPECT_THROW(trainPairs(onOne, pairs), std::invalid_argument) << "a class the model lacks";
    EXPECT_GT(glyphAccuracy(packaged, ourFont(), 5), 0.85);
    // The maths sets read with the same file.
    for (const char* set : {"scribane-latin-v0.2.1", "scribane-mathdigits-v0.1.0"})
        EXPECT_EQ(readFile(std::string(QUIRN_ASSETS_DIR) + "/models/sets/" + set + "/reader.net"), packagedModel())
            << set;
}

// The other forms of a 1 and a 6 the training writes stay that digit: as tall as the hand's own, a
// 1 in one stroke, and read as that digit, not a 7 or a b, by the packaged model; other characters
// come back as they are.
TEST(Hands, OtherFormsOfADigitStayThatDigit) {
    std::vector<Hand> hands = {ourFont()};
    if (std::filesystem::exists("/usr/share/hershey-fonts/futural.jhf"))
        hands.push_back(hersheyFont("/usr/share/hershey-fonts/futural.jhf", "futural"));
    const im::GlyphNet packaged = im::GlyphNet::parse(packagedModel());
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
                std::vector<const Polyline*> strokes;
                for (const Polyline& s : form.strokes) {
                    strokes.push_back(&s);
                    for (const Pt& p : s) box.add(p);
                }
                if (ch == "1") {
                    EXPECT_EQ(form.strokes.size(), 1u) << hand.name << ": a 1's form has no foot";
                }
                EXPECT_NEAR(box.height(), ownBox.height(), 0.2 * ownBox.height()) << hand.name << " " << ch;
                // Among the digits and the b (an l or an I is the same shape as a plain 1).
                const std::vector<float> p = packaged.classify(im::glyphFeatures(strokes, box, 0.25));
                std::string best;
                float top = -1;
                for (std::size_t k = 0; k < p.size(); ++k)
                    if (const std::string& c = packaged.classes[k].ch;
                        (std::isdigit(static_cast<unsigned char>(c[0])) || c == "b") && p[k] > top) {
                        top = p[k];
                        best = c;
                    }
                right += best == ch;
            }
            EXPECT_GE(right, 18) << hand.name << " " << ch;
        }
        const HandGlyph& seven = hand.glyphs.at("7");
        EXPECT_EQ(withDigitForm("7", seven, rng).strokes.size(), seven.strokes.size());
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

// The 1s that used to read as slashes, brackets and 7s, in the two handwriting fonts training
// never sees: a plain stroke is a 1 when it keeps to the digits' height and the line's slant, a
// slash or a bracket when it leans or reaches past them; and a sum's brackets pair up, nor does it
// put two operators side by side or end on one, so a 1 does not read as ")" or "/" there. The
// counts are what the packaged model reads: a line of 1s alone ("111") has no other digit to
// measure a slash's reach against, so kalam's leaning 1 in its middle still reads as a slash most
// of the time; patrick-hand's 1, whose flag climbs and runs along the top before it turns down,
// reads as a 1 (the 1/7 specialist), but now and then still as a 7, and its 6, whose back stands
// upright, now and then as a b, one of the unknowns the maths reader answers. The model trained on
// a child's variations (touching letters, strokes run together) reads a 1 touching the 1 beside
// it now and then as a slash, and patrick-hand's upright slash now and then as a 1.
TEST(HeldOutHands, OnesReadApartFromSlashesBracketsAndSevens) {
    readSumsTenTimes({
        {"kalam", "(1+1)/2", 10},         {"kalam", "(1)/2", 10},          {"kalam", "21-1=20", 10},
        {"kalam", "16/8=2", 10},          {"kalam", "(13-1)/4", 9},        {"kalam", "71+1=72", 10},
        {"kalam", "18+3=21", 10},         {"kalam", "11-7=4", 9},         {"kalam", "44/4=11", 10},
        {"kalam", "24-8=16", 10},         {"kalam", "(18-3)/7", 10},       {"kalam", "111", 2},
        {"kalam", "12+1=13", 10},         {"patrick-hand", "14+8=22", 10}, {"patrick-hand", "8+1=9", 9},
        {"patrick-hand", "11+5=16", 10},  {"patrick-hand", "84/6=14", 10}, {"patrick-hand", "(8-7)/7", 10},
        {"patrick-hand", "21-11=10", 10}, {"patrick-hand", "(1+1)/2", 10}, {"patrick-hand", "(1)/2", 10},
        {"patrick-hand", "14+1=15", 8},   {"patrick-hand", "6/2=3", 8},   {"patrick-hand", "71+1=72", 10},
    });
}

// Sums with the unknowns of school algebra read as written in the hands training never sees: the
// letters pay a margin against the digits and operators they could be, but win where they are
// clearly letters. The counts are what the packaged model reads: patrick-hand's b now and then
// reads as a 6 and its caret as a minus, and kalam's caret now and then as a raised caret.
TEST(HeldOutHands, SumsReadTheirUnknownsAsWritten) {
    readSumsTenTimes({
        {"kalam", "2y+3=7", 9},
        {"kalam", "a+b=c", 10},
        {"kalam", "3n-1=8", 10},
        {"kalam", "x^2+1", 9},
        {"kalam", "(a+4)/2", 10},
        {"kalam", "y=2x+1", 10},
        {"patrick-hand", "2y+3=7", 10},
        {"patrick-hand", "a+b=c", 7},
        {"patrick-hand", "3n-1=8", 10},
        {"patrick-hand", "x^2+1", 9},
        {"patrick-hand", "(a+4)/2", 10},
        {"patrick-hand", "y=2x+1", 10},
    });
}

// Words whose i lost its dot to the glyph beside it, or read as a capital I, and small letters
// that look like their capitals.
TEST(HeldOutHands, WordsReadInSmallLettersWithTheirDots) {
    const std::string model = readFile(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-text-ctc-v0.1.0.onnx");
    im::TextReader::instance().load(
        std::vector<uint8_t>(model.begin(), model.end()),
        readFile(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-text-ctc-v0.1.0.charset.txt"),
        readFile(std::string(QUIRN_ASSETS_DIR) + "/models/scribane-charlm-order6-v0.1.0.json"));
    readTenTimes(
        {
            {"kalam", "king", 10},
            {"kalam", "river", 8},
            {"kalam", "write", 10},
            {"kalam", "light", 9},
            {"kalam", "minus", 6},
            {"kalam", "times", 10},
            {"kalam", "area", 10},
            {"kalam", "jumps", 8},
            {"kalam", "quick", 6},
            {"patrick-hand", "light", 3},
            {"patrick-hand", "root", 9},
            {"patrick-hand", "prime", 10},
        },
        [](const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) {
            return im::TextReader::instance().recognize(points, counts).text;
        });
}

} // namespace
} // namespace quirn::inktrain
