#pragma once
// A classical handwriting reader of our own, the stand-in for the trained ink readers: the ink's
// slant is measured and taken out, the ink is cut into glyphs where strokes stop overlapping horizontally, each glyph
// is matched as a resampled point cloud against the templates of a glyph font ($P-style greedy cloud matching, with the
// glyph's aspect kept), and the line's scale and baseline, fitted to the best matches, then tell apart shapes that
// differ only in size or height (o, 0 and O; the comma and the apostrophe). A small character-class model picks among
// close candidates along a word.
#include "inkmodels/glyph_font.h"
#include "inkmodels/glyph_net.h"
#include "wire/records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

// The strokes of an ink input (y up, as the readers get it). Throws InkModelError when the counts
// don't add up to the points or a point isn't finite. Zero counts are skipped.
std::vector<Polyline> inkStrokes(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts);

// The strokes with the writing's slant taken out, as the readers see them.
std::vector<Polyline> uprightStrokes(const std::vector<Polyline>& strokes);

// Which characters follow which: costs added along a word for a character of one class after one
// of another, from our own JSON ("quirn-charlm"):
//   {"format": "quirn-charlm", "classes": {"digit": "0123456789", ...},
//    "start": {"class": cost}, "after": {"class": {"class": cost}}}
// Characters in no class belong to "other". Missing entries cost nothing.
//
// An optional "end" ({"class": cost}) is the cost of a word ending on a character of a class.
// An optional "brackets" ({"open": "(", "close": ")", "unopened": cost, "unclosed": cost}) makes
// brackets pair up along a word: a close with no open before it costs "unopened", and every
// bracket still open at the word's end "unclosed".
//
// An optional "words" (lower-case words separated by blanks, 2 to 16 letters of a-z) is the
// lexicon: a word of the line that reads as no known word settles on the known word its glyphs'
// candidates spell best, when that costs little more ("wordSlack" per glyph, 0.12 by default).
class CharModel {
public:
    static CharModel parse(const std::string& json);
    double start(const std::string& ch) const;
    double after(const std::string& prev, const std::string& ch) const;
    double end(const std::string& ch) const;

    // How `ch` changes the count of open brackets: +1, -1 or 0 (always 0 without "brackets").
    int bracket(const std::string& ch) const;
    bool pairsBrackets() const { return !open_.empty(); }
    double unopened() const { return unopened_; }
    double unclosed() const { return unclosed_; }

    static constexpr std::size_t kLongestWord = 16;
    bool hasLexicon() const { return !words_.empty(); }
    bool knows(const std::string& word) const;
    // The lexicon's words of `letters` letters, in the file's order.
    const std::vector<std::string>& wordsOfLength(std::size_t letters) const;
    double wordSlack() const { return wordSlack_; }

private:
    std::string classOf(const std::string& ch) const;
    std::map<std::string, std::string> classOfChar_;
    std::map<std::string, double> start_;
    std::map<std::string, std::map<std::string, double>> after_;
    std::map<std::string, double> end_;
    std::string open_, close_;
    double unopened_ = 0, unclosed_ = 0;
    std::vector<std::string> words_; // sorted, for knows()
    std::vector<std::vector<std::string>> byLength_;
    double wordSlack_ = 0.12;
};

struct ReadGlyph {
    std::string ch;
    double cost = 0;       // shape and fit, lower is better
    double confidence = 0; // 0..1, against the runner-up candidates
    Box box;               // as written, in ink units, y up
    bool raised = false;   // written above the line: a superscript (math only)
    std::string runnerUp;
};

struct ReadLine {
    std::vector<ReadGlyph> glyphs;
    std::vector<std::size_t> wordStarts; // index of the first glyph of each word
    double scale = 0;                    // ink units per font unit (digit height)
    double baseline = 0;
    double confidence() const;
};

struct ReaderOptions {
    bool math = false;          // superscripts by position, no word gaps needed
    bool dropHeadLines = false; // read letters without the head line they hang from (Devanagari)
};

// The strokes without head lines: flat strokes along the top of the ink with others hanging
// from them.
std::vector<Polyline> withoutHeadLines(const std::vector<Polyline>& strokes);

class InkReader {
public:
    // Matches glyphs against the font's templates (one hand: the font's).
    InkReader(const GlyphFont& font, CharModel lm, ReaderOptions options = {});
    // Reads glyphs with the trained classifier, answering only the classes in `allowed` (all when
    // empty). Strokes that touch may join into one glyph when the classifier reads them better so
    // (an m written as a stem and two arches).
    InkReader(GlyphNet net, const std::vector<std::string>& allowed, CharModel lm, ReaderOptions options = {});
    ReadLine read(const std::vector<Polyline>& strokes) const;
    // How much the ink looks like maths: the glyphs cut as `read` cuts them, and for each the
    // classifier's share of its likeliest answers that are among `mathChars` (a 0 that could be an
    // o counts for less), averaged over the glyphs. `equals` is set when a glyph is surely an "=".
    struct MathOdds {
        double share = 0;
        int glyphs = 0;
        bool equals = false;
    };
    MathOdds mathOdds(const std::vector<Polyline>& strokes, const std::string& mathChars) const;
    // Mean shape cost of the best match of each glyph: how well the ink fits this font.
    double fit(const std::vector<Polyline>& strokes) const;

    // "2+3" style text of a line: glyphs joined, words by single blanks (math: x^{2} for raised
    // glyphs, no blanks).
    static std::string text(const ReadLine& line, bool math);
    static std::string wordText(const ReadLine& line, std::size_t word);

    struct Template {
        Glyph glyph;
        std::vector<Pt> cloud;
    };
    // What the line fit needs of each answerable character.
    struct Shape {
        std::string ch;
        Box box;
        int strokes = 1;
        int netClass = -1; // index in the classifier's classes, or -1 with templates
        int twins = -1;    // the group of shapes that differ only in size, or -1
    };

private:
    struct Candidate {
        std::size_t shape;
        double cost;
    };
    std::vector<Candidate> candidates(const std::vector<const Polyline*>& strokes, const Box& box, double rough,
                                      double lineWidth) const;
    // Where the two likeliest of `q` (by shape) are a pair the classifier has a specialist for, their
    // shares as the specialist splits them.
    void settlePair(std::vector<double>& q, const std::vector<const Polyline*>& strokes, const Box& box,
                    double lineWidth) const;
    // Glyphs crowded into their neighbour (a 1 written into the 4 before it) split apart where
    // reading the two parts costs less than reading the whole.
    std::vector<std::vector<std::size_t>> splitCrowded(const std::vector<Polyline>& strokes,
                                                       std::vector<std::vector<std::size_t>> groups,
                                                       double rough) const;
    std::vector<std::vector<std::size_t>> joinTouching(const std::vector<Polyline>& strokes,
                                                       std::vector<std::vector<std::size_t>> groups,
                                                       double rough) const;

    std::vector<Shape> shapes_;
    std::vector<Template> templates_; // beside shapes_, with templates
    std::shared_ptr<const GlyphNet> net_;
    CharModel lm_;
    ReaderOptions options_;
};

// Groups of stroke indices, one per line of writing, top line first (one group when the ink is a
// single line).
std::vector<std::vector<std::size_t>> segmentLines(const std::vector<Polyline>& strokes);

// Groups of stroke indices, one per glyph, left to right.
std::vector<std::vector<std::size_t>> segmentGlyphs(const std::vector<Polyline>& strokes);

// The median width of the glyphs of a line (groups of stroke indices into `strokes`) that stand
// at least half as tall as the line's strokes mostly are; 0 when none does.
double lineGlyphWidth(const std::vector<Polyline>& strokes, const std::vector<std::vector<std::size_t>>& glyphs);

} // namespace quirn::core::inkmodels
