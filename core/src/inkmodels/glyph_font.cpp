/*
 * Turns a line-based text table into stroke glyphs that are looked up by character. After the
 * header, parse reads one glyph a line, hands each semicolon-separated stroke to parseStroke,
 * which flattens arcs into points, and grows the glyph's box from those points. The glyphs sit in
 * a vector in file order while index_ maps a character to its position there, so parse and subset
 * fill both together. Malformed input throws FontError, so no partly read font is returned.
 */
#include "inkmodels/glyph_font.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace quirn::core::inkmodels {

namespace {

#include "inkmodels/builtin_font.inc" // kBuiltInFont, made by the build from the packaged font

// Each trailing byte carries six bits and the first byte the rest: 0xE9 gives 0xC0|0x03 and
// 0x80|0x29, so C3 A9. The range is not checked here; parse passes only 1 to 0x10FFFF.
std::string fromCodePoint(unsigned long cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

bool numbers(const std::string& text, std::vector<double>& out) {
    out.clear();
    std::size_t at = 0;
    // The <= lets the loop see the empty part after a trailing comma, so "1,2," is refused just
    // like "1,,2" or empty text.
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || *end != '\0' || !std::isfinite(v)) return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

// One stroke: points "x,y" and arcs "@cx,cy,rx,ry,from,to", flattened every 10 degrees at most.
bool parseStroke(const std::string& text, Polyline& out) {
    std::istringstream in(text);
    std::string token;
    std::vector<double> v;
    while (in >> token) {
        if (token[0] == '@') {
            if (!numbers(token.substr(1), v) || v.size() != 6 || std::abs(v[5] - v[4]) > 720) return false;
            const double from = v[4] * M_PI / 180, to = v[5] * M_PI / 180;
            // A sweep of 95 degrees gives ceil(9.5) = 10 steps, so 11 points 9.5 degrees apart.
            // The limit of 720 above keeps this to 72 steps, and a negative sweep traces the arc
            // the other way round.
            const int steps = std::max(2, int(std::ceil(std::abs(v[5] - v[4]) / 10)));
            for (int i = 0; i <= steps; ++i) {
                const double a = from + (to - from) * i / steps;
                out.push_back(Pt{v[0] + v[2] * std::cos(a), v[1] + v[3] * std::sin(a)});
            }
        } else {
            if (!numbers(token, v) || v.size() != 2) return false;
            out.push_back(Pt{v[0], v[1]});
        }
    }
    return !out.empty();
}

} // namespace

void Box::add(const Pt& p) {
    // The first point sets all four edges; otherwise the zero defaults would pull the origin into
    // the box.
    if (empty) {
        left = right = p.x;
        bottom = top = p.y;
        empty = false;
        return;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    bottom = std::min(bottom, p.y);
    top = std::max(top, p.y);
}

double pathLength(const Polyline& s, std::size_t from, std::size_t to) {
    double total = 0;
    // The size test ends the walk for the default SIZE_MAX, and makes an empty or one-point stroke
    // measure 0.
    for (std::size_t i = from + 1; i <= to && i < s.size(); ++i)
        total += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
    return total;
}

GlyphFont GlyphFont::parse(const std::string& text) {
    GlyphFont font;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++number;
        // getline leaves the carriage return of a CRLF file, which would make the header
        // comparison fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto bad = [&](const std::string& why) {
            return FontError("glyph table line " + std::to_string(number) + ": " + why);
        };
        if (!header) {
            if (line != "quirn-glyphs 1") throw FontError("not a quirn glyph table");
            header = true;
            continue;
        }
        std::istringstream fields(line);
        std::string ch, advance;
        fields >> ch >> advance;
        // A line starting with # is skipped as a comment, so a glyph for # itself has to be
        // written U+23.
        if (ch.size() > 2 && ch.rfind("U+", 0) == 0) {
            char* end = nullptr;
            const unsigned long cp = std::strtoul(ch.c_str() + 2, &end, 16);
            if (*end != '\0' || cp == 0 || cp > 0x10FFFF) throw bad("bad character " + ch);
            ch = fromCodePoint(cp);
        }
        if (utf8Chars(ch).size() != 1) throw bad("one character expected, not \"" + ch + "\"");
        Glyph g;
        g.ch = ch;
        char* end = nullptr;
        g.advance = std::strtod(advance.c_str(), &end);
        // The negated range also refuses NaN, for which both comparisons are false.
        if (advance.empty() || *end != '\0' || !(g.advance > 0 && g.advance < 10)) throw bad("bad width");
        std::string rest;
        std::getline(fields, rest);
        std::size_t at = 0;
        // A line without strokes, or with a semicolon at its end, still reaches parseStroke with
        // blank text and is refused there.
        while (at <= rest.size()) {
            const std::size_t semi = rest.find(';', at);
            Polyline stroke;
            if (!parseStroke(rest.substr(at, semi == std::string::npos ? std::string::npos : semi - at), stroke))
                throw bad("bad stroke in \"" + ch + "\"");
            for (const Pt& p : stroke) g.box.add(p);
            g.strokes.push_back(std::move(stroke));
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
        if (font.index_.count(ch)) throw bad("\"" + ch + "\" twice");
        // The size before the push is the position the glyph is about to take.
        font.index_[ch] = font.glyphs_.size();
        font.glyphs_.push_back(std::move(g));
    }
    if (!header) throw FontError("not a quirn glyph table");
    if (font.glyphs_.empty()) throw FontError("the glyph table holds no glyphs");
    return font;
}

const GlyphFont& GlyphFont::builtIn() {
    // Parsed on the first call and then shared; if parsing throws, the next call tries again.
    static const GlyphFont font = parse(kBuiltInFont);
    return font;
}

const Glyph* GlyphFont::find(const std::string& ch) const {
    const auto it = index_.find(ch);
    // The pointer leads into glyphs_, so it must not be used after this font is gone.
    return it == index_.end() ? nullptr : &glyphs_[it->second];
}

GlyphFont GlyphFont::subset(const std::vector<std::string>& chars) const {
    GlyphFont out;
    for (const std::string& ch : chars) {
        const Glyph* g = find(ch);
        // Unknown and repeated characters are skipped, so the result follows the order of chars
        // and, unlike a parsed font, may be empty.
        if (!g || out.index_.count(ch)) continue;
        out.index_[ch] = out.glyphs_.size();
        out.glyphs_.push_back(*g);
    }
    return out;
}

std::vector<std::string> utf8Chars(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A stray trailing byte counts as one.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > text.size()) n = 1;
        // A byte that does not continue the sequence cuts n to 1, which also ends this loop. E2 82
        // 41 therefore splits into three entries, and the 41 is not swallowed.
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) n = 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace quirn::core::inkmodels
