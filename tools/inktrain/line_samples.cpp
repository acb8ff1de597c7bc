/*
 * Turns a seed and a sample number into a line of text, its ink and its picture. makeSample seeds
 * a generator, chooses a hand or the built-in writer, has sampleText compose the line, and draws
 * it through writeSampleInk and lineImage, trying again when the writer cannot write the text. The
 * draws of a sample share one generator, so adding, dropping or reordering a draw changes what
 * follows it. lineClasses fixes the numbers that lineLabels gives back for a text.
 */
#include "line_samples.h"

#include "inkmodels/ink_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quirn::inktrain {

namespace im = core::inkmodels;

namespace {

// unknown() takes a remainder by 7, the length of this string, so the two change together.
constexpr const char* kUnknowns = "abcnxyz";

// Both ends are included: pick(rng, 2, 9) takes a remainder by 8 and gives 2 to 9. `hi` must not
// be below `lo`.
int pick(std::mt19937& rng, int lo, int hi) {
    return lo + int(rng() % uint32_t(hi - lo + 1));
}

bool chance(std::mt19937& rng, double p) {
    return uniform(rng, 0, 1) < p;
}

// A number as a sum holds it: mostly one or two digits, now and then three.
std::string number(std::mt19937& rng) {
    // One draw chooses the length: 45% one digit, 45% two digits, 10% three.
    const double r = uniform(rng, 0, 1);
    return std::to_string(r < 0.45 ? pick(rng, 0, 9) : r < 0.9 ? pick(rng, 10, 99) : pick(rng, 100, 999));
}

char unknown(std::mt19937& rng) {
    return kUnknowns[rng() % 7];
}

// Forms 0 to 3 and the caret form are built from their operands, so an answer they show is right;
// the others draw each number by itself, and their answers need not be. The reader is to learn the
// writing, whatever the arithmetic says.
std::string sum(std::mt19937& rng) {
    const int a = pick(rng, 1, 20), b = pick(rng, 1, 12);
    const std::string A = std::to_string(a), B = std::to_string(b);
    switch (pick(rng, 0, 16)) {
    case 0:
        return A + "+" + B + "=" + std::to_string(a + b);
    case 15: {
        // A power written with a caret: "3^2=9", "2^3+1".
        const int base = pick(rng, 2, 9), power = pick(rng, 2, 3);
        const std::string P = std::to_string(base) + "^" + std::to_string(power);
        return chance(rng, 0.5) ? P + "=" + std::to_string(power == 2 ? base * base : base * base * base)
                                : P + (chance(rng, 0.5) ? "+" : "-") + std::to_string(pick(rng, 1, 9));
    }
    case 1:
        return std::to_string(a + b) + "-" + B + "=" + A;
    case 2:
        return "(" + A + "-" + B + ")/" + std::to_string(pick(rng, 2, 9));
    case 3:
        // Starting from the product keeps the division whole: a=7 and b=3 give "21/3=7".
        return std::to_string(a * b) + "/" + B + "=" + A;
    case 4:
        return number(rng) + "+" + number(rng) + "=" + number(rng);
    case 5:
        return number(rng) + "-" + number(rng) + "=" + number(rng);
    case 6:
        return number(rng) + "x" + number(rng) + "=" + number(rng);
    case 7:
        return number(rng) + (chance(rng, 0.5) ? "+" : "-") + number(rng) + (chance(rng, 0.5) ? "=" : "");
    case 8:
        return std::to_string(pick(rng, 0, 99)) + "." + std::to_string(pick(rng, 0, 99));
    case 9:
        return number(rng) + "." + std::to_string(pick(rng, 0, 9)) + "+" + number(rng) + "=" + number(rng);
    case 10:
        return "-" + number(rng) + (chance(rng, 0.5) ? "+" + number(rng) + "=" + number(rng) : "");
    case 11:
        return number(rng) + ", " + number(rng) + (chance(rng, 0.5) ? ", " + number(rng) : "");
    case 12:
        return std::to_string(pick(rng, 1, 9)) + "/" + std::to_string(pick(rng, 2, 9)) + "+" +
               std::to_string(pick(rng, 1, 9)) + "/" + std::to_string(pick(rng, 2, 9)) + "=" +
               std::to_string(pick(rng, 1, 9)) + "/" + std::to_string(pick(rng, 2, 12));
    case 13:
        return "(" + number(rng) + "+" + number(rng) + ")" + (chance(rng, 0.5) ? "x" : "/") + number(rng);
    // One to three signs with no number beside them, so a sign is also seen without its usual
    // neighbours.
    case 14: {
        const char* ops[] = {"+", "-", "=", "/", "(", ")", "x", "."};
        std::string s;
        for (int k = pick(rng, 1, 3); k > 0; --k) s += ops[rng() % 8];
        return s;
    }
    // Only 16 comes here; a new case needs the upper bound of the pick raised as well.
    default:
        return number(rng) + "=" + number(rng);
    }
}

std::string algebra(std::mt19937& rng) {
    const char v = unknown(rng);
    // Redrawn until it differs from v, so "x+x" cannot come from V and W; the unknowns drawn on
    // the spot in cases 1, 7 and 12 may repeat.
    char w = unknown(rng);
    while (w == v) w = unknown(rng);
    // The factor k starts at 2, as nobody writes "1x".
    const std::string V(1, v), W(1, w), k = std::to_string(pick(rng, 2, 9)), a = std::to_string(pick(rng, 1, 9)),
                                        b = std::to_string(pick(rng, 1, 40));
    switch (pick(rng, 0, 17)) {
    case 0:
        return k + V + "+" + a + "=" + b;
    case 15:
        return V + "^" + std::to_string(pick(rng, 2, 4)) + (chance(rng, 0.5) ? "+" : "-") + a;
    case 16:
        return k + V + "^" + std::to_string(pick(rng, 2, 3)) + (chance(rng, 0.5) ? "=" + b : "+" + W);
    case 17:
        return "(" + V + (chance(rng, 0.5) ? "+" : "-") + a + ")^2";
    case 1:
        return V + "+" + W + "=" + std::string(1, unknown(rng));
    case 2:
        return k + V + "-" + a + "=" + b;
    case 3:
        return V + "^2" + (chance(rng, 0.5) ? "+" + a : "");
    case 4:
        return "(" + V + "+" + a + ")/" + k;
    case 5:
        return V + "=" + k + W + (chance(rng, 0.5) ? "+" : "-") + a;
    case 6:
        // The braces mark raised writing, which lineLabels gives classes of its own; "x^2" without
        // them is a caret written on the line.
        return V + "^{" + std::to_string(pick(rng, 2, 3)) + "}" + (chance(rng, 0.6) ? "+" + a : "");
    case 7:
        return V + "^{2}+" + W + "^{2}" + (chance(rng, 0.5) ? "=" + std::string(1, unknown(rng)) + "^{2}" : "");
    case 8:
        return k + "(" + V + "+" + a + ")=" + b;
    case 9:
        return V + "=" + b;
    case 10:
        return k + V;
    case 11:
        return V + "^" + std::to_string(pick(rng, 2, 9)) + "-" + k + V;
    case 12:
        return std::string(1, unknown(rng)) + (chance(rng, 0.5) ? "x" : "") + std::string(1, unknown(rng));
    case 13:
        return k + V + "^{2}" + (chance(rng, 0.5) ? "+" : "-") + a + V + "=" + b;
    default:
        return V + "/" + k + "=" + a;
    }
}

// One draw decides: below 0.05 the whole word is in capitals, and from there up to the limit only
// its first letter. The limit is 0.08 inside a line, 0.3 for a first word, and 0.6 for a first
// word whose capital is told by size. The test for an empty word matters because strchr also finds
// the closing null character.
std::string casing(std::string w, std::mt19937& rng, bool first) {
    // A capital that is its small letter written larger (C, O, P, S, W, Z, ...) is told only by its
    // height over the rest of the line: such words start a line capitalised more often.
    const bool bySize = !w.empty() && std::strchr(kCapitalsBySize, w[0]) != nullptr;
    const double r = uniform(rng, 0, 1);
    if (r < 0.05)
        std::transform(w.begin(), w.end(), w.begin(), [](char c) { return char(std::toupper(c)); });
    else if (r < (first ? (bySize ? 0.6 : 0.3) : 0.08))
        w[0] = char(std::toupper(w[0]));
    return w;
}

} // namespace

// The position in this list is the class number: 0 the blank, 1 the space, then the characters,
// and the two power marks last. Reordering it changes the meaning of labels already written.
std::vector<std::string> lineClasses() {
    std::vector<std::string> out{"", " "};
    for (const std::string& ch : readerCharacters()) out.push_back(ch);
    out.push_back("^{");
    out.push_back("}");
    return out;
}

// Gives one label per token, not per byte: "x^{2}" has five characters and four labels, for "x",
// "^{", "2" and "}".
std::vector<uint8_t> lineLabels(const std::string& text) {
    static const std::vector<std::string> classes = lineClasses();
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string token(1, text[i]);
        // Tested before the single character, or the mark would be taken for a caret and a brace.
        // A caret at the end of the text compares unequal and stays a caret.
        if (text.compare(i, 2, "^{") == 0) {
            token = "^{";
            ++i;
        }
        const auto it = std::find(classes.begin(), classes.end(), token);
        // Class 0, the blank, is refused as a label along with unknown characters.
        if (it == classes.end() || it == classes.begin())
            throw std::invalid_argument("the line reader does not answer \"" + token + "\"");
        // Labels are single bytes, so the class list must stay within 256 entries.
        out.push_back(uint8_t(it - classes.begin()));
    }
    return out;
}

// Files every word twice, by length for pick and by first letter for pickStarting; a word that
// does not start with a-z is found by length only.
WordPool::WordPool(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') byFirst_[std::size_t(w[0] - 'a')].push_back(w);
        if (w.size() >= byLength_.size()) byLength_.resize(w.size() + 1);
        byLength_[w.size()].push_back(w);
        ++count_;
    }
}

std::string WordPool::pick(std::mt19937& rng) const {
    // An empty pool has to leave here, as the loop below ends only on finding a word. A filled
    // pool needs at least one word of 2 to 12 letters for the same reason.
    if (count_ == 0) return "word";
    // Weights of word lengths 0, 1, 2, ... 12: most words a student writes are of three to seven letters.
    static constexpr double kWeights[] = {0, 0, 4, 10, 14, 14, 12, 9, 6, 4, 3, 2, 1};
    for (;;) {
        // 79 is the sum of the weights, so change them together. Each weight is taken off r until
        // r falls within one: r=30 loses 4, 10 and 14, leaving 2, which is below the next 14 and
        // gives length 5.
        double r = uniform(rng, 0, 79);
        std::size_t len = 0;
        while (len + 1 < std::size(kWeights) && r >= kWeights[len]) r -= kWeights[len++];
        // A length without words leads to a new draw, which shares its weight among the lengths
        // the pool does have.
        if (len < byLength_.size() && !byLength_[len].empty()) return byLength_[len][rng() % byLength_[len].size()];
    }
}

std::string WordPool::pickStarting(std::mt19937& rng, char first) const {
    // The range test comes first because the letter is used as an index.
    if (first < 'a' || first > 'z' || byFirst_[std::size_t(first - 'a')].empty()) return pick(rng);
    const std::vector<std::string>& list = byFirst_[std::size_t(first - 'a')];
    return list[rng() % list.size()];
}

// The kinds by share: 26% words, 18% digits, 22% sums, 13% algebra, 10% sentences and 11% loose
// characters. The limits on r are running totals, so widening one kind narrows the next.
std::string sampleText(std::mt19937& rng, const WordPool& words) {
    auto word = [&]() { return words.pick(rng); };
    // A line's first word: one in five starts with a letter whose capital only its height tells.
    auto firstWord = [&]() {
        return chance(rng, 0.2) ? words.pickStarting(rng, kCapitalsBySize[rng() % std::strlen(kCapitalsBySize)]) : word();
    };
    const double r = uniform(rng, 0, 1);
    if (r < 0.26) {
        std::string s;
        const double n = uniform(rng, 0, 1);
        // One word in 60% of these lines, two in 25%, three in 15%.
        for (int k = n < 0.6 ? 1 : n < 0.85 ? 2 : 3, i = 0; i < k; ++i)
            s += (i ? " " : "") + casing(i == 0 ? firstWord() : word(), rng, i == 0);
        return s;
    }
    if (r < 0.44) {
        std::string d;
        for (int k = pick(rng, 1, 8); k > 0; --k) d += char('0' + pick(rng, 0, 9));
        return d;
    }
    if (r < 0.66) return sum(rng);
    if (r < 0.79) return algebra(rng);
    if (r < 0.89) {
        // A sentence of words and figures: "Sum of 12 and 30", "page 4, line 2."
        std::string s;
        for (int k = pick(rng, 2, 4), i = 0; i < k; ++i) {
            if (i) s += chance(rng, 0.15) ? ", " : " ";
            s += chance(rng, 0.3) ? number(rng) : casing(i == 0 ? firstWord() : word(), rng, i == 0);
        }
        if (chance(rng, 0.2)) s += ".";
        return s;
    }
    // Any of the characters, so that every one is seen often enough.
    static const std::vector<std::string> chars = readerCharacters();
    std::string s;
    for (int k = pick(rng, 1, 10); k > 0; --k) {
        // No blank goes in at the start or after another blank.
        if (!s.empty() && s.back() != ' ' && chance(rng, 0.1)) s += ' ';
        s += chars[rng() % chars.size()];
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<Polyline> writeSampleInk(const SampleSource& source, const std::string& text, std::mt19937& rng,
                                     const Hand* hand) {
    std::vector<Polyline> ink;
    if (!hand) {
        // Our own generator, as the application's ghost ink and the tests write.
        im::InkStyle style;
        style.seed = rng();
        style.slant = uniform(rng, -0.05, 0.3);
        style.jitter = uniform(rng, 0.02, 0.06);
        style.spacing = uniform(rng, 0.1, 0.2);
        ink = im::writeText(im::GlyphFont::builtIn(), style, text, uniform(rng, 0.3, 1.0));
        // The generator's y runs the other way, so it is flipped to y up like the hands' ink
        // before the turn below.
        for (Polyline& s : ink)
            for (Pt& p : s) p.y = -p.y;
    } else {
        // chance() is not called when its flag is off, so switching a flag off also shifts the
        // later draws of the sample.
        const bool child = source.child && chance(rng, 0.75);
        ink = writeLine(*hand, text, rng, 40, nullptr, child, source.forms && chance(rng, 0.5));
    }
    // The line turned a little and drawn a little wider or narrower.
    const double turn = uniform(rng, -0.04, 0.04), wide = std::exp(uniform(rng, -0.12, 0.12));
    // Turns about the origin by at most 0.04 radians, then stretches x alone by about 0.89 to
    // 1.13. The new point is built whole before it is assigned, so its y still uses the old x.
    for (Polyline& s : ink)
        for (Pt& p : s)
            p = Pt{(p.x * std::cos(turn) - p.y * std::sin(turn)) * wide, p.x * std::sin(turn) + p.y * std::cos(turn)};
    return ink;
}

LineSample makeSample(const SampleSource& source, uint32_t seed, uint64_t index) {
    // seed_seq takes 32-bit values, so the index goes in as two halves; with the lower one alone,
    // samples 2^32 apart would be the same.
    std::seed_seq seq{seed, uint32_t(index), uint32_t(index >> 32), 0x11e5u};
    std::mt19937 rng(seq);
    LineSample out;
    // Retries go on with the same generator, so the result still depends on the seed and index
    // alone. The 21st attempt is returned whatever it holds, which bounds the loop.
    for (int attempt = 0;; ++attempt) {
        const bool writer = source.hands.empty() || chance(rng, source.writerShare);
        const Hand* hand = writer ? nullptr : &source.hands[rng() % source.hands.size()];
        out.text = sampleText(rng, source.words);
        // Every character written (a hand that lacks one would leave it out of the ink), and a
        // power only where a hand writes it.
        bool writes = !out.text.empty() && out.text.find_first_not_of(' ') != std::string::npos;
        // The built-in writer is given no raised powers. A retry draws the writer anew too, so
        // such a text can still come up with a hand.
        if (writer && out.text.find("^{") != std::string::npos) writes = false;
        if (hand)
            for (std::size_t i = 0; i < out.text.size() && writes; ++i) {
                if (out.text.compare(i, 2, "^{") == 0) {
                    ++i;
                    continue;
                }
                // Blanks and closing marks need no glyph of their own.
                if (out.text[i] == ' ' || out.text[i] == '}') continue;
                writes = hand->glyphs.contains(std::string(1, out.text[i]));
            }
        // Unwritable texts are turned away before the costlier drawing.
        if (!writes && attempt < 20) continue;
        out.image = im::lineImage(writeSampleInk(source, out.text, rng, hand));
        if (out.image.width > 0 || attempt >= 20) return out;
    }
}

} // namespace quirn::inktrain
