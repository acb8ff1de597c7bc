#pragma once
// The handwriting generator behind ghost ink: writes a word with Quirn's single-stroke font, each
// glyph a little different (size, height, tilt and a slow wobble of the pen, seeded from the word
// so the same word always looks the same), slanted, in generator units with y growing downwards.
// Its model folder may hold "style.json" (our own):
//   {"format": "quirn-text2ink", "size": 40, "slant": 0.12, "jitter": 0.035, "spacing": 0.14, "seed": 1}
// and "glyphs.txt", a glyph table that replaces the packaged font.
#include "inkmodels/glyph_font.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

struct InkStyle {
    double size = 40;      // digit height in generator units
    double slant = 0.12;   // x shift per unit of height
    double jitter = 0.035; // glyph variation, in digit heights
    double spacing = 0.14; // between glyphs, in digit heights
    uint32_t seed = 1;
};

// Strokes of `text` in `font`: characters the font lacks leave a gap as wide as a blank.
// `neatness` (0..1) scales the variation down: 1 writes the font as it is.
std::vector<Polyline> writeText(const GlyphFont& font, const InkStyle& style, const std::string& text, double neatness);

class InkWriter {
public:
    static InkWriter& instance();
    void load(const std::string& folder);
    bool loaded() const;
    std::vector<Polyline> write(const std::string& word, const std::string& language, float neatness) const;

private:
    mutable std::mutex mutex_;
    std::optional<GlyphFont> font_;
    InkStyle style_;
};

} // namespace quirn::core::inkmodels
