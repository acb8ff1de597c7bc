#pragma once
// Turns the parsed atoms into a box: glyphs, rules and lines placed relative to the baseline, with
// the width, ascent and descent TeX's rules give them. Measurements follow the font's MATH table.
// Units are font units of the base size; y grows downwards from the baseline. Colours are
// 0xAARRGGBB, 0 for the formula's own colour.
#include <cstdint>
#include <string>
#include <vector>

#include "texmath/math_font.h"
#include "texmath/tex_parser.h"

namespace quirn::texmath {

struct PlacedGlyph {
    std::uint32_t glyph = 0;
    float x = 0;
    float y = 0;           // baseline of the glyph
    float scale = 1;       // script sizes
    std::uint8_t font = 0; // MathFont's font index: 0 the math font
    std::uint32_t color = 0;
};

struct PlacedRule {
    float x = 0;
    float y = 0; // top edge
    float width = 0;
    float height = 0;
    std::uint32_t color = 0;
    bool background = false; // a \colorbox fill, drawn beneath everything else
};

// A stroke of `thickness` between two points (the slashes of \cancel and \not).
struct PlacedLine {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float thickness = 0;
    std::uint32_t color = 0;
};

// A run of a formula between two places where a line may break (after a relation or a binary
// operator of its outer list): its items are those placed before the counts given, after the
// previous piece's; x0..x1 is its extent without the space after it (the next piece's x0 ends that).
struct Piece {
    float x0 = 0, x1 = 0;
    float ascent = 0, descent = 0;
    std::size_t glyphEnd = 0, ruleEnd = 0, lineEnd = 0;
};

struct Box {
    float width = 0;
    float ascent = 0;
    float descent = 0;
    float italic = 0;            // italic correction of a lone glyph
    std::uint32_t baseGlyph = 0; // the glyph when the box is one glyph (for accents)
    std::vector<PlacedGlyph> glyphs;
    std::vector<PlacedRule> rules;
    std::vector<PlacedLine> lines;
    std::vector<Piece> pieces; // the outer box of an inline formula only; empty when it cannot break

    // Copies `other`'s glyphs, rules and lines moved by (dx, dy); the metrics are the caller's business.
    void place(const Box& other, float dx, float dy);
};

struct LayoutResult {
    Box box;
    std::string error; // empty on success
    bool ok() const { return error.empty(); }
};

// The box of a whole formula encloses every mark it draws (a lapped or smashed part, an italic
// overhang), so a view that gives it its size clips nothing.
LayoutResult layoutMath(const MathFont& font, const NodeList& nodes, MathStyle style);

} // namespace quirn::texmath
