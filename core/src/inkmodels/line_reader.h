#pragma once
// The line reader: a whole line of ink read at once by the line network (line_net.h), nothing cut
// into glyphs first, its frames turned into text by a beam search that weighs the network's
// answers with the character model (which characters follow which, brackets that pair), and, for
// the text reader, a lexicon: a word that reads as no known word settles on the known word the
// frames spell nearly as well (a t written like a +), and a capital inside a small word, known or
// not, becomes small. Read as text, an "=" among a word's letters is a letter (a z). Each glyph
// read gets the ink of the frames it was read from as its box, so words keep their places.
#include "inkmodels/ink_reader.h"
#include "inkmodels/line_net.h"

#include <memory>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

// The first letter of each word that was read as a small letter but stands a capital high over
// the word's short letters (a, c, e, m, ...) becomes its capital.
void capitalsByHeight(ReadLine& line);

class LineReader : public LineReading {
public:
    // Answers only the classes in `allowed` (all when empty; the word space and the marks of a
    // power as the options say: maths has no word spaces, text no powers).
    LineReader(LineNet net, const std::vector<std::string>& allowed, CharModel lm, ReaderOptions options = {});
    ~LineReader() override;
    ReadLine read(const std::vector<Polyline>& strokes) const override;
    // The line read without the character model; for each glyph, the share of its frame's answers
    // (the blank and the space left out) that are among `mathChars`.
    MathOdds mathOdds(const std::vector<Polyline>& strokes, const std::string& mathChars) const override;

    const LineNet& net() const { return net_; }

    struct Lexicon;

private:
    // Each "=" the network read among the letters of a word (text only), made the letter its
    // frames spell best: a z shares its two bars.
    std::vector<int> lettersForEquals(const LineFrames& f, const std::vector<int>& tokens,
                                     const std::vector<std::pair<int, int>>& spans, int space) const;
    std::vector<int> settleWords(const LineFrames& f, const std::vector<int>& tokens,
                                 const std::vector<std::pair<int, int>>& spans, int space) const;
    // The best known word the frames from..to spell: its node in the lexicon and its score.
    std::pair<int, double> bestKnownWord(const LineFrames& f, int from, int to) const;
    ReadLine lineOf(const LineFrames& f, const std::vector<int>& tokens, const std::vector<std::pair<int, int>>& spans,
                    const LineImage& img, const std::vector<Polyline>& strokes, int space) const;

    LineNet net_;
    std::vector<int> lower_, upper_;                // the class of each small letter a..z and of its capital, or -1
    int space_ = -1, raise_ = -1, lower_mark_ = -1; // the word space and the marks of a power
    // The character model's costs by class, looked up once.
    struct Costs {
        std::size_t classes = 0;
        std::vector<double> start, end, after; // after: [previous * classes + next]
        std::vector<int> bracket;
    } costs_;
    std::vector<bool> allowed_;
    CharModel lm_;
    ReaderOptions options_;
    std::unique_ptr<const Lexicon> lexicon_;
};

} // namespace quirn::core::inkmodels
