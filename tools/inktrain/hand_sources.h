#pragma once
// Where the training hands come from: our own single-stroke font, the single-stroke faces of
// the Hershey fonts (Debian's hershey-fonts-data) and handwriting fonts outlined by FreeType,
// thinned to a skeleton and traced into pen strokes. Every face is brought to the readers' font
// units: baseline 0, y up, digit and capital height 1.
#include "inkmodels/glyph_font.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace quirn::inktrain {

using core::inkmodels::Box;
using core::inkmodels::Polyline;
using core::inkmodels::Pt;

struct HandGlyph {
    std::vector<Polyline> strokes;
    double advance = 0;
};

struct Hand {
    std::string name;
    std::map<std::string, HandGlyph> glyphs; // by character
};

// The characters the readers answer.
std::vector<std::string> readerCharacters();

Hand ourFont();
// A Hershey font file (.jhf, characters 32..126 in order). Throws std::runtime_error.
Hand hersheyFont(const std::string& path, const std::string& name);
// A TrueType or WOFF handwriting font, rendered and traced. Throws std::runtime_error.
Hand tracedFont(const std::string& path, const std::string& name);

// The strokes of a pixel skeleton (1 = ink), in a pen's order: one stroke per path, carried
// straight through crossings, each from its upper-left end. Pixel coordinates, y down.
std::vector<Polyline> traceSkeleton(std::vector<uint8_t> ink, int width, int height);

// One glyph as some hand might write it: slant, size, stroke order and direction, elastic
// distortion, jitter, dots and crossbars drawn apart, corners lifted into separate strokes; and, as
// a child writes (`child`), now and then two strokes run together or a stroke gone back over.
std::vector<Polyline> vary(const HandGlyph& glyph, std::mt19937& rng, double amount = 1.0, bool child = false);

// The glyph with the lead-in and the tail of its strokes drawn longer or shorter, as hands draw a
// 1's flag, a 7's bar or a 4's tail: the piece of a stroke before its first sharp corner (or
// after its last) is stretched about that corner. A 7 (`ch`) keeps its bar nearly as long and a 1
// its flag nearly as short as they are.
HandGlyph withStretchedEnds(const HandGlyph& glyph, std::mt19937& rng, const std::string& ch = {});

// The glyph with each loop closed loosely, as a child closes it: the pen runs on past where the
// loop started (a tail standing out of an o or a 0, or once more round, spiralling in or out) or
// lifts short of it and leaves the loop open.
HandGlyph withLooseLoops(const HandGlyph& glyph, std::mt19937& rng);

// Another form of a digit, made from the hand's own, as other hands write it: a 1 with a flag of
// another length and angle, straight or curling into the stem, or none, and without its foot; a 6
// with its back straightened or bowed and its loop left open; a 4 open or closed, its bar low or
// high; a 7 crossed through its stem; a 9 straight or curled. Other characters, and glyphs too
// unlike the digit to rework, come back as they are.
// `overTheTop`: a 1's flag may also climb short of the stem and run along the top into it.
HandGlyph withDigitForm(const std::string& ch, const HandGlyph& glyph, std::mt19937& rng, bool overTheTop = false);

// The letters whose capital is their small form written larger, told apart only by height.
inline constexpr const char* kCapitalsBySize = "ckopsuvwxz";

// A line of text in a hand, each glyph varied, at `size` ink units per digit height, y up.
// `glyphStarts`, when given, gets the index of each written glyph's first stroke (characters the
// hand lacks are left out). `child`: written as a child writes, the size drifting along the line,
// the baseline wandering, one line in four crowded until its letters touch, and each glyph varied
// as a child's (`vary`). Training and the measures use it; without it a line is what it always was.
// `forms` (training only): now and then a digit in another hand's form (`withDigitForm`), the
// ends of strokes drawn longer or shorter (`withStretchedEnds`), loops closed loosely
// (`withLooseLoops`), a caret of any size, tilt and height, set against the letter it raises or
// over its power, and a capital that is its small letter written larger (C K O P S U V W X Z)
// drawn taller or shorter, yet above its small one. A run of the text between "^{" and "}" is
// written smaller and raised, as a power is (a "^" alone is a caret).
std::vector<Polyline> writeLine(const Hand& hand, const std::string& text, std::mt19937& rng, double size = 40,
                                std::vector<std::size_t>* glyphStarts = nullptr, bool child = false,
                                bool forms = false);

double uniform(std::mt19937& rng, double lo, double hi);

// A hand by name: "quirn" (our font), a Hershey face by file name in `hershey` ("futural"), or a
// handwriting font by its npm package name in `fonts` ("caveat", from
// <fonts>/<name>/files/<name>-latin-400-normal.woff). Throws std::runtime_error.
Hand loadHand(const std::string& name, const std::string& hershey, const std::string& fonts);

} // namespace quirn::inktrain
