#pragma once
// The math font as the layout sees it: glyph lookup, metrics and the OpenType MATH table (constants,
// italic corrections, accent attachments, size variants and glyph assemblies), read with HarfBuzz.
// All values are in font units of the math font (units per em). Characters it lacks in \text
// (Tamil, Devanagari ...) come from text fonts of the machine, shaped with HarfBuzz and scaled to
// the same units; font index 0 is the math font, 1 and up the text fonts.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <hb-ot.h>
#include <hb.h>

namespace quirn::texmath {

struct GlyphMetrics {
    float advance = 0;
    float ascent = 0;  // top of the ink above the baseline
    float descent = 0; // bottom of the ink below the baseline (positive down)
    float left = 0;    // left edge of the ink
    float inkWidth = 0;
};

struct GlyphVariant {
    std::uint32_t glyph = 0;
    float advance = 0; // length along the stretch direction
};

struct GlyphPart {
    std::uint32_t glyph = 0;
    float startConnector = 0;
    float endConnector = 0;
    float fullAdvance = 0;
    bool extender = false;
};

class MathFont {
public:
    // The Latin Modern Math font of the machine (QUIRN_MATH_FONT overrides the search); loaded once.
    // `firstLook` names files tried before the usual places; only the first call's list counts.
    // Answers null when no usable font exists; sharedError() then says why.
    static const MathFont* shared(const std::vector<std::string>& firstLook = {});
    static const std::string& sharedError();

    // Loads the font file; ok() tells whether it has a MATH table.
    explicit MathFont(const std::string& path);
    ~MathFont();
    MathFont(const MathFont&) = delete;
    MathFont& operator=(const MathFont&) = delete;

    bool ok() const { return font_ != nullptr; }
    const std::string& path() const { return path_; }
    float unitsPerEm() const { return upem_; }

    float constant(hb_ot_math_constant_t c) const { return constants_[c]; }
    std::uint32_t glyph(char32_t cp) const; // 0 when the font lacks the character
    GlyphMetrics metrics(std::uint32_t glyph, int font = 0) const;

    // Text fonts for characters of \text the math font lacks.
    int fontCount() const { return 1 + static_cast<int>(textFonts_.size()); }
    const std::string& fontPath(int font) const { return font == 0 ? path_ : textFonts_[font - 1].path; }
    int fontFor(char32_t cp) const;                     // -1 when no font has the character
    std::uint32_t glyphIn(char32_t cp, int font) const; // 0 when that font lacks it
    hb_font_t* hbFont(int font) const { return font == 0 ? font_ : textFonts_[font - 1].font; }
    void addTextFont(const std::string& path); // ignored when the file cannot be read
    float italicCorrection(std::uint32_t glyph) const;
    float topAccentAttachment(std::uint32_t glyph) const; // advance / 2 when the font gives none
    std::vector<GlyphVariant> variants(std::uint32_t glyph, bool vertical) const;
    std::vector<GlyphPart> assembly(std::uint32_t glyph, bool vertical) const; // bottom to top, left to right
    float minConnectorOverlap(bool vertical) const;

private:
    struct TextFont {
        std::string path;
        hb_blob_t* blob = nullptr;
        hb_face_t* face = nullptr;
        hb_font_t* font = nullptr;
    };
    std::vector<TextFont> textFonts_;
    // Glyph extents of a CFF font are worked out from its outlines on every call: kept once asked.
    mutable std::mutex metricsMutex_;
    mutable std::unordered_map<std::uint64_t, GlyphMetrics> metrics_;
    std::string path_;
    hb_blob_t* blob_ = nullptr;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
    float upem_ = 1000;
    std::array<float, HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT + 1> constants_{};
};

} // namespace quirn::texmath
