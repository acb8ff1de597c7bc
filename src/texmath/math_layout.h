#pragma once
// Turns the parsed atoms into a box: glyphs and rules placed relative to the baseline, with the
// width, ascent and descent TeX's rules give them. Measurements follow the font's MATH table.
// Units are font units of the base size; y grows downwards from the baseline.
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
};

struct PlacedRule {
    float x = 0;
    float y = 0; // top edge
    float width = 0;
    float height = 0;
};

struct Box {
    float width = 0;
    float ascent = 0;
    float descent = 0;
    float italic = 0;            // italic correction of a lone glyph
    std::uint32_t baseGlyph = 0; // the glyph when the box is one glyph (for accents)
    std::vector<PlacedGlyph> glyphs;
    std::vector<PlacedRule> rules;

    // Copies `other`'s glyphs and rules moved by (dx, dy); the metrics are the caller's business.
    void place(const Box& other, float dx, float dy);
};

struct LayoutResult {
    Box box;
    std::string error; // empty on success
    bool ok() const { return error.empty(); }
};

LayoutResult layoutMath(const MathFont& font, const NodeList& nodes, MathStyle style);

} // namespace quirn::texmath
