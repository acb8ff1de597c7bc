/*
 * Writes text as pen strokes from a single-stroke font. load reads and checks a folder's style and
 * glyph table and stores them as a pair; write checks its arguments and hands that pair to
 * writeText, holding the mutex until the strokes are done. writeText works in digit heights with y
 * up and converts to generator units last. The variation depends on the order of the random draws,
 * so moving or adding one changes how words look.
 */
#include "inkmodels/ink_writer.h"

#include "inkmodels/ink_router.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace quirn::core::inkmodels {

namespace {

constexpr double kBlank = 0.6;         // width of a blank, in digit heights
constexpr double kStep = 0.04;         // pen sample spacing, in digit heights
constexpr std::size_t kMaxText = 4096; // bytes of text written in one call

// A small deterministic generator (splitmix64), so equal words come out alike everywhere.
struct Random {
    uint64_t state;
    double next() { // -1..1
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly; divided by 2^52 they run from 0 to just under 2,
        // so the result can be -1 but never 1.
        return double(z >> 11) / double(1ull << 52) - 1;
    }
};

uint64_t hashText(const std::string& text, uint32_t seed) {
    uint64_t h = 1469598103934665603ull ^ seed;
    // Bytes are taken as unsigned so that those above 127 hash alike whether plain char is signed
    // or not.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string readText(const std::filesystem::path& p) {
    // A file that cannot be opened reads as an empty string, which the style check then refuses as
    // not JSON.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points every kStep along the stroke, keeping its corners.
Polyline densify(const Polyline& s) {
    Polyline out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0) {
            const double len = std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
            // Rounding down makes the steps kStep or a little longer: a piece 0.1 long gets n = 2
            // and one point at its middle, one under 0.08 gets none. Without these points the
            // wobble could not bend a long straight stroke.
            const int n = int(len / kStep);
            for (int k = 1; k < n; ++k) {
                const double t = double(k) / n;
                out.push_back(Pt{s[i - 1].x + (s[i].x - s[i - 1].x) * t, s[i - 1].y + (s[i].y - s[i - 1].y) * t});
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

} // namespace

std::vector<Polyline> writeText(const GlyphFont& font, const InkStyle& style, const std::string& text,
                                double neatness) {
    // Neatness 1 gives 0, 0.6 gives 1 and 0 gives 2.5; values outside 0..1 are clamped.
    const double wobble = std::clamp(1 - neatness, 0.0, 1.0) * 2.5; // 0.6 gives the style's own jitter
    const double j = style.jitter * wobble;
    Random rnd{hashText(text, style.seed)};
    std::vector<Polyline> out;
    double pen = 0;
    for (const std::string& ch : utf8Chars(text)) {
        const Glyph* g = font.find(ch);
        if (!g) {
            pen += kBlank + style.spacing;
            continue;
        }
        // With the default jitter at neatness 0.6 this stays within about 5% of full size. These
        // draws are made once per glyph, so its strokes change together and stay joined.
        const double scale = 1 + 1.5 * j * rnd.next();
        const double lift = 0.5 * j * rnd.next();
        const double tilt = 0.6 * j * rnd.next();
        const double phase = 3.14 * rnd.next(), freq = 2.5 + rnd.next();
        // Place the glyph's strokes first, then move them so the slanted glyph starts at the pen.
        std::vector<Polyline> glyph;
        double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
        for (const Polyline& stroke : g->strokes) {
            Polyline placed;
            double along = 0;
            const Polyline dense = densify(stroke);
            for (std::size_t i = 0; i < dense.size(); ++i) {
                // The wobble follows the distance along the unscaled stroke, not the point index,
                // so uneven point spacing does not change its pace.
                if (i > 0) along += std::hypot(dense[i].x - dense[i - 1].x, dense[i].y - dense[i - 1].y);
                double x = dense[i].x * scale, y = dense[i].y * scale;
                x += tilt * (y - 0.5);
                y += lift + 0.4 * j * std::sin(phase + freq * along);
                x += 0.4 * j * std::cos(phase * 1.3 + freq * along);
                // Slant comes last because it uses the final y: a point lifted by the wobble
                // shifts along the slanted line, while one at y = 0 stays put.
                x += style.slant * y;
                placed.push_back(Pt{x, y});
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
            glyph.push_back(std::move(placed));
        }
        for (Polyline& stroke : glyph) {
            // Puts the glyph's leftmost point at the pen and flips y: at size 40 a digit's top (y
            // = 1) lands on 0 and its foot (y = 0) on 40.
            for (Pt& p : stroke) p = Pt{(pen + p.x - minX) * style.size, (1 - p.y) * style.size};
            out.push_back(std::move(stroke));
        }
        // The 0.05 floor keeps the pen moving past a bare upright, and also covers a glyph without
        // points, whose width here is minus infinity.
        pen += std::max(maxX - minX, 0.05) + style.spacing * (1 + 0.5 * wobble * rnd.next() * 0.3);
    }
    return out;
}

InkWriter& InkWriter::instance() {
    static InkWriter* writer = new InkWriter;
    return *writer;
}

void InkWriter::load(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw InkModelError("no handwriting model folder at " + folder);
    InkStyle style;
    const fs::path stylePath = fs::path(folder) / "style.json";
    if (fs::exists(stylePath, ec)) {
        const nlohmann::json j = nlohmann::json::parse(readText(stylePath), nullptr, false);
        if (!j.is_object() || j.value("format", std::string()) != "quirn-text2ink")
            throw InkModelError(stylePath.string() + " is not a handwriting style");
        try {
            // A missing key keeps the default, while one of the wrong type throws and is reported
            // as malformed.
            style.size = j.value("size", style.size);
            style.slant = j.value("slant", style.slant);
            style.jitter = j.value("jitter", style.jitter);
            style.spacing = j.value("spacing", style.spacing);
            style.seed = j.value("seed", style.seed);
        } catch (const nlohmann::json::exception&) {
            throw InkModelError(stylePath.string() + " is malformed");
        }
        // Each test is a negated range, so a NaN would fail it as well.
        if (!(style.size > 0 && style.size < 1e4) || !(std::abs(style.slant) <= 1) ||
            !(style.jitter >= 0 && style.jitter <= 0.2) || !(style.spacing >= 0 && style.spacing <= 2))
            throw InkModelError(stylePath.string() + " holds values out of range");
    }
    std::optional<GlyphFont> font;
    const fs::path glyphsPath = fs::path(folder) / "glyphs.txt";
    try {
        font = fs::exists(glyphsPath, ec) ? GlyphFont::parse(readText(glyphsPath)) : GlyphFont::builtIn();
    } catch (const FontError& e) {
        throw InkModelError(e.what());
    }
    // Locked only once both parts are ready, so a failed load leaves the previous font and style
    // in use.
    std::lock_guard lock(mutex_);
    font_ = std::move(font);
    style_ = style;
}

bool InkWriter::loaded() const {
    std::lock_guard lock(mutex_);
    return font_.has_value();
}

std::vector<Polyline> InkWriter::write(const std::string& word, const std::string& language, float neatness) const {
    // Looks only at the start: "en" and "en-GB" pass, "EN" does not.
    if (language.rfind("en", 0) != 0)
        throw InkModelError("the handwriting generator writes English only, not \"" + language + "\"");
    // std::clamp passes a NaN through, and it would then spread to the coordinates.
    if (!std::isfinite(neatness)) throw InkModelError("the neatness is not a number");
    if (word.size() > kMaxText) throw InkModelError("the text is too long to write at once");
    std::lock_guard lock(mutex_);
    if (!font_) throw InkModelError("the handwriting generator is not loaded");
    return writeText(*font_, style_, word, neatness);
}

} // namespace quirn::core::inkmodels
