#pragma once
// A classical handwriting reader of our own, the stand-in for the trained ink readers: the ink's
// slant is measured and taken out, the ink is cut into glyphs where strokes stop overlapping horizontally, each glyph
// is matched as a resampled point cloud against the templates of a glyph font ($P-style greedy cloud matching, with the
// glyph's aspect kept), and the line's scale and baseline, fitted to the best matches, then tell apart shapes that
// differ only in size or height (o, 0 and O; the comma and the apostrophe). A small character-class model picks among
// close candidates along a word.
#include "inkmodels/glyph_font.h"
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
// The writing's slant: the mean x shift per unit of height along its nearly upright pieces,
// within +-0.6 (uprightStrokes takes out x -= slant * y).
double writingSlant(const std::vector<Polyline>& strokes);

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

// How much a line's ink looks like maths: for each glyph the reader finds, the share of its
// likeliest answers that are digits or operators (a 0 that could be an o counts for less),
// averaged over the glyphs; `equals` when a glyph is surely an "=".
struct MathOdds {
    double share = 0;
    int glyphs = 0;
    bool equals = false;
};

// What the text and maths readers ask of a reader of one line, whichever way it reads.
class LineReading {
public:
    virtual ~LineReading() = default;
    virtual ReadLine read(const std::vector<Polyline>& strokes) const = 0;
    virtual MathOdds mathOdds(const std::vector<Polyline>& strokes, const std::string& mathChars) const = 0;
};

class InkReader : public LineReading {
public:
    // Matches glyphs against the font's templates (one hand: the font's).
    InkReader(const GlyphFont& font, CharModel lm, ReaderOptions options = {});
    ReadLine read(const std::vector<Polyline>& strokes) const override;
    // The glyphs cut as `read` cuts them, each matched against the templates.
    MathOdds mathOdds(const std::vector<Polyline>& strokes, const std::string& mathChars) const override;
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
        int twins = -1; // the group of shapes that differ only in size, or -1
    };

private:
    struct Candidate {
        std::size_t shape;
        double cost;
    };
    std::vector<Candidate> candidates(const std::vector<const Polyline*>& strokes, const Box& box, double rough) const;

    std::vector<Shape> shapes_;
    std::vector<Template> templates_; // beside shapes_, with templates
    CharModel lm_;
    ReaderOptions options_;
};

// Groups of stroke indices, one per line of writing, top line first (one group when the ink is a
// single line).
std::vector<std::vector<std::size_t>> segmentLines(const std::vector<Polyline>& strokes);

// Groups of stroke indices, one per glyph, left to right.
std::vector<std::vector<std::size_t>> segmentGlyphs(const std::vector<Polyline>& strokes);

} // namespace quirn::core::inkmodels
