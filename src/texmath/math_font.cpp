// HarfBuzz answers every question straight from the font's tables; the only state kept here is
// the table of MATH constants, read once.
#include "texmath/math_font.h"

#include <cstdlib>
#include <fstream>

namespace quirn::texmath {
namespace {

// Opens the file instead of merely looking it up, so one that cannot be read counts as missing.
bool fileExists(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return f.good();
}

// The order is the priority: the environment variable, the caller's paths, paths relative to the
// working directory, then system folders. An empty variable is treated as unset.
std::vector<std::string> candidatePaths(const std::vector<std::string>& firstLook) {
    std::vector<std::string> paths;
    if (const char* env = std::getenv("QUIRN_MATH_FONT"); env && *env) paths.emplace_back(env);
    paths.insert(paths.end(), firstLook.begin(), firstLook.end());
    paths.emplace_back("data/fonts/latinmodern-math.otf");
    paths.emplace_back("assets/fonts/latinmodern-math.otf");
    paths.emplace_back("/usr/share/texmf/fonts/opentype/public/lm-math/latinmodern-math.otf");
    paths.emplace_back("/usr/share/texlive/texmf-dist/fonts/opentype/public/lm-math/latinmodern-math.otf");
    paths.emplace_back("/usr/share/fonts/opentype/lmodern/latinmodern-math.otf");
    paths.emplace_back("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf");
    return paths;
}

// Text fonts are added in this order, and fontFor() takes the first match, so an earlier font wins
// for a character that several contain.
std::vector<std::string> textFontPaths() {
    return {
        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        // Hangul and the other CJK characters
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "C:/Windows/Fonts/segoeui.ttf",
        "C:/Windows/Fonts/Nirmala.ttf",
    };
}

// After the search exactly one of the two is filled: the font, or the reason there is none.
struct Shared {
    std::unique_ptr<MathFont> font;
    std::string error;
};

const Shared& sharedState(const std::vector<std::string>& firstLook) {
    // The static is set up once, even with several threads calling. The paths of the very first
    // call are therefore the ones that count; later arguments are ignored, and a failed search is
    // not repeated.
    static const Shared state = [&] {
        Shared s;
        for (const auto& path : candidatePaths(firstLook)) {
            if (!fileExists(path)) continue;
            auto font = std::make_unique<MathFont>(path);
            // A file that exists but does not load as a math font is passed over, and the search
            // goes on with the next path.
            if (font->ok()) {
                for (const auto& text : textFontPaths())
                    if (fileExists(text)) font->addTextFont(text);
                s.font = std::move(font);
                return s;
            }
        }
        s.error = "no math font found (install fonts-lmodern or set QUIRN_MATH_FONT)";
        return s;
    }();
    return state;
}

} // namespace

// Null when no font was found. The font belongs to the static state, so callers must not delete
// it.
const MathFont* MathFont::shared(const std::vector<std::string>& firstLook) {
    return sharedState(firstLook).font.get();
}
// Empty when a font was found. If called before shared(), this runs the one search without extra
// paths, so call shared() first when there are any.
const std::string& MathFont::sharedError() {
    return sharedState({}).error;
}

// Both early returns leave font_ null, while the destructor still releases whatever was created by
// then. font_ is set last, once scale and constants are ready.
MathFont::MathFont(const std::string& path) : path_(path) {
    blob_ = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob_) return;
    face_ = hb_face_create(blob_, 0);
    if (!hb_ot_math_has_data(face_)) return;
    hb_font_t* font = hb_font_create(face_);
    upem_ = static_cast<float>(hb_face_get_upem(face_));
    // With the scale equal to the units per em, HarfBuzz returns lengths in the font's own design
    // units, so callers scale by pixel size / upem.
    hb_font_set_scale(font, static_cast<int>(upem_), static_cast<int>(upem_));
    for (std::size_t i = 0; i < constants_.size(); ++i)
        constants_[i] = static_cast<float>(hb_ot_math_get_constant(font, static_cast<hb_ot_math_constant_t>(i)));
    font_ = font;
}

// Needs upem_ from the constructor. In a math font of 1000 units, a text font of 2048 units
// reports an advance of 1024 as 500. A file that does not open is skipped without an error.
void MathFont::addTextFont(const std::string& path) {
    TextFont t;
    t.path = path;
    t.blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!t.blob) return;
    t.face = hb_face_create(t.blob, 0);
    t.font = hb_font_create(t.face);
    // Measured in the math font's units, so one pixel size serves both.
    hb_font_set_scale(t.font, static_cast<int>(upem_), static_cast<int>(upem_));
    textFonts_.push_back(t);
}

// Returns the index of the first font that has the character, or -1 if none has; glyph numbers
// mean something only together with that index.
int MathFont::fontFor(char32_t cp) const {
    hb_codepoint_t g = 0;
    for (int i = 0; i < fontCount(); ++i)
        if (hb_font_get_nominal_glyph(hbFont(i), cp, &g)) return i;
    return -1;
}

std::uint32_t MathFont::glyphIn(char32_t cp, int font) const {
    hb_codepoint_t g = 0;
    // An index out of range, such as the -1 from fontFor(), gives 0, the same answer as a missing
    // character.
    if (font < 0 || font >= fontCount() || !hb_font_get_nominal_glyph(hbFont(font), cp, &g)) return 0;
    return g;
}

// Gives back the one reference each create call took, the font before the face and blob it builds
// on.
MathFont::~MathFont() {
    for (auto& t : textFonts_) {
        hb_font_destroy(t.font);
        hb_face_destroy(t.face);
        hb_blob_destroy(t.blob);
    }
    if (font_) hb_font_destroy(font_);
    if (face_) hb_face_destroy(face_);
    if (blob_) hb_blob_destroy(blob_);
}

// Looks in the math font alone, without trying the text fonts; 0 means the character is missing.
std::uint32_t MathFont::glyph(char32_t cp) const {
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(font_, cp, &g)) return 0;
    return g;
}

GlyphMetrics MathFont::metrics(std::uint32_t glyph, int font) const {
    // Font index in the upper 32 bits, glyph in the lower: font 1 with glyph 5 becomes 4294967301,
    // so equal glyph numbers of two fonts do not collide.
    const std::uint64_t key = static_cast<std::uint64_t>(font) << 32 | glyph;
    // The cache changes inside a const method, so the lock covers lookup, measuring and storing
    // together. The result is returned by value and stays valid after the cache is emptied.
    std::lock_guard lock(metricsMutex_);
    if (const auto it = metrics_.find(key); it != metrics_.end()) return it->second;
    // Bounds the memory by dropping the whole cache; the glyphs are simply measured again when
    // next asked for.
    if (metrics_.size() > 65536) metrics_.clear();
    hb_font_t* f = hbFont(font);
    GlyphMetrics m;
    m.advance = static_cast<float>(hb_font_get_glyph_h_advance(f, glyph));
    hb_glyph_extents_t e{};
    if (hb_font_get_glyph_extents(f, glyph, &e)) {
        m.ascent = static_cast<float>(e.y_bearing);
        // HarfBuzz measures upwards and gives a negative height: y_bearing 700 and height -900 end
        // at -200, which is stored as a descent of 200. A glyph without extents keeps the default
        // values and its advance.
        m.descent = static_cast<float>(-(e.y_bearing + e.height));
        m.left = static_cast<float>(e.x_bearing);
        m.inkWidth = static_cast<float>(e.width);
    }
    metrics_.emplace(key, m);
    return m;
}

float MathFont::italicCorrection(std::uint32_t glyph) const {
    return static_cast<float>(hb_ot_math_get_glyph_italics_correction(font_, glyph));
}

float MathFont::topAccentAttachment(std::uint32_t glyph) const {
    const hb_position_t a = hb_ot_math_get_glyph_top_accent_attachment(font_, glyph);
    return static_cast<float>(a);
}

std::vector<GlyphVariant> MathFont::variants(std::uint32_t glyph, bool vertical) const {
    std::array<hb_ot_math_glyph_variant_t, 32> buf{};
    // Goes in as the room in the buffer and comes back as the number written, so at most 32
    // variants are returned, and a glyph without any gives an empty list.
    unsigned count = buf.size();
    hb_ot_math_get_glyph_variants(font_, glyph, vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR, 0, &count, buf.data());
    std::vector<GlyphVariant> out;
    out.reserve(count);
    for (unsigned i = 0; i < count; ++i) out.push_back({buf[i].glyph, static_cast<float>(buf[i].advance)});
    return out;
}

std::vector<GlyphPart> MathFont::assembly(std::uint32_t glyph, bool vertical) const {
    std::array<hb_ot_math_glyph_part_t, 16> buf{};
    unsigned count = buf.size();
    // The call also reports an italic correction for the assembled glyph, which is not passed on.
    hb_position_t italics = 0;
    hb_ot_math_get_glyph_assembly(font_, glyph, vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR, 0, &count, buf.data(),
                                  &italics);
    std::vector<GlyphPart> out;
    out.reserve(count);
    // Connector lengths say how far neighbouring parts may overlap. Parts flagged as extenders are
    // the ones that can be repeated to reach a wanted size.
    for (unsigned i = 0; i < count; ++i)
        out.push_back({buf[i].glyph, static_cast<float>(buf[i].start_connector_length),
                       static_cast<float>(buf[i].end_connector_length), static_cast<float>(buf[i].full_advance),
                       (buf[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
    return out;
}

// The least overlap between two joined parts, in the same units as the connector lengths from
// assembly().
float MathFont::minConnectorOverlap(bool vertical) const {
    return static_cast<float>(
        hb_ot_math_get_min_connector_overlap(font_, vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR));
}

} // namespace quirn::texmath
