/*
 * Makes short lines of school writing of one kind: words, capitalised words, algebra, digits or
 * sums. One generator seeded once serves the whole run, so the same kind, seed and count give the
 * same lines, and a larger count only adds lines at the end. Algebra and sums take their form from
 * the line's number, while the words and numbers are drawn.
 */
#include "school_lines.h"

#include <iterator>
#include <random>

namespace quirn::inktrain {

namespace {

const char* const kWords[] = {"cat",   "dog",   "sum",    "add",   "half",  "zero",  "four",  "seven", "angle", "prime",
                              "graph", "ratio", "line",   "point", "area",  "cube",  "root",  "equal", "minus", "plus",
                              "times", "table", "shape",  "curve", "solve", "value", "mean",  "mode",  "range", "chart",
                              "water", "light", "plant",  "earth", "moon",  "star",  "river", "house", "green", "quick",
                              "brown", "jumps", "lazy",   "write", "read",  "book",  "page",  "word",  "verb",  "noun",
                              "pupil", "class", "school", "maths", "map",   "wave",  "fox",   "king",  "vowel", "jam"};

} // namespace

std::vector<std::string> schoolLines(LineKind kind, uint32_t seed, int count) {
    std::mt19937 rng(seed);
    // Both ends are included, so pick(0, 1) is an even choice.
    auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        if (kind == LineKind::words) {
            out.push_back(kWords[rng() % std::size(kWords)]);
        } else if (kind == LineKind::capitals) {
            // A sentence's first word, now and then with the next one after it.
            std::string s = kWords[rng() % std::size(kWords)];
            // Holds for a-z only, which the table keeps to: 'c' - 'a' + 'A' is 'C'.
            s[0] = char(s[0] - 'a' + 'A');
            if (pick(0, 1)) s += std::string(" ") + kWords[rng() % std::size(kWords)];
            out.push_back(s);
        } else if (kind == LineKind::algebra) {
            // The unknowns a school sum names: "2y+3=7", "a+b=c", "3n-1=8", "x^2+4".
            const char* unknowns = "abcnxyz";
            const char v = unknowns[rng() % 7];
            char w = unknowns[rng() % 7];
            while (w == v) w = unknowns[rng() % 7];
            const std::string k = std::to_string(pick(2, 9)), a = std::to_string(pick(1, 9)),
                              b = std::to_string(pick(10, 40));
            // Going by i and not by a draw, any five lines in a row show all five forms.
            switch (i % 5) {
            case 0:
                out.push_back(k + v + "+" + a + "=" + b);
                break;
            case 1:
                // The braces make a string of these five characters. The last unknown is drawn
                // freely and may repeat v or w, as in "a+b=a".
                out.push_back(std::string{v, '+', w, '=', unknowns[(rng() % 7)]});
                break;
            case 2:
                out.push_back(k + v + "-" + a + "=" + b);
                break;
            case 3:
                out.push_back(std::string{v, '^', '2'} + (pick(0, 1) ? "+" + a : ""));
                break;
            default:
                out.push_back("(" + std::string{v} + "+" + a + ")/" + k);
                break;
            }
        } else if (kind == LineKind::digits) {
            // Kept as text, so leading zeros stay: "007" is a possible line.
            std::string d;
            for (int k = pick(3, 6); k > 0; --k) d += char('0' + pick(0, 9));
            out.push_back(d);
        } else {
            // b is at least 1, so the division form never divides by zero. With a=7 and b=3 the
            // forms read "7+3=10", "10-3=7", "(7-3)/4" (its divisor drawn from 2 to 9) and
            // "21/3=7".
            const int a = pick(1, 20), b = pick(1, 12);
            switch (i % 4) {
            case 0:
                out.push_back(std::to_string(a) + "+" + std::to_string(b) + "=" + std::to_string(a + b));
                break;
            case 1:
                out.push_back(std::to_string(a + b) + "-" + std::to_string(b) + "=" + std::to_string(a));
                break;
            case 2:
                // No answer is written here, as the difference may be negative or not divide
                // evenly.
                out.push_back("(" + std::to_string(a) + "-" + std::to_string(b) + ")/" + std::to_string(pick(2, 9)));
                break;
            default:
                out.push_back(std::to_string(a * b) + "/" + std::to_string(b) + "=" + std::to_string(a));
                break;
            }
        }
    }
    return out;
}

} // namespace quirn::inktrain
