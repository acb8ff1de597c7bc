#pragma once
// Quirn's single-stroke handwriting font: the shapes the generator writes and the templates the
// ink readers match against. Read from our own text format ("quirn-glyphs 1", see
// assets/models/quirn-glyphs.txt): one glyph a line, strokes of points and arcs in
// font units (baseline 0, y up, x-height 0.5, digit and capital height 1).
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

struct Pt {
    double x = 0, y = 0;
};
using Polyline = std::vector<Pt>;

struct Box {
    double left = 0, bottom = 0, right = 0, top = 0;
    double width() const { return right - left; }
    double height() const { return top - bottom; }
    void add(const Pt& p);
    bool empty = true;
};

// The length along `s` from its point `from` to its point `to` (to its end when past it).
double pathLength(const Polyline& s, std::size_t from = 0, std::size_t to = SIZE_MAX);

struct Glyph {
    std::string ch;     // one character, UTF-8
    double advance = 0; // the width the glyph takes on a line
    std::vector<Polyline> strokes;
    Box box; // of the strokes
};

class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GlyphFont {
public:
    // Parses the font text; throws FontError naming the first bad line.
    static GlyphFont parse(const std::string& text);
    // The font packaged with the core.
    static const GlyphFont& builtIn();

    const Glyph* find(const std::string& ch) const;
    const std::vector<Glyph>& glyphs() const { return glyphs_; }
    // Only the glyphs whose character is in `chars` (each a UTF-8 character).
    GlyphFont subset(const std::vector<std::string>& chars) const;

private:
    std::vector<Glyph> glyphs_;
    std::map<std::string, std::size_t> index_;
};

// Splits UTF-8 text into characters (an invalid byte counts as one character of its own).
std::vector<std::string> utf8Chars(const std::string& text);

} // namespace quirn::core::inkmodels
