// TeX's math layout (The TeXbook, appendix G) with the OpenType MATH constants in place of TeX's
// font parameters: atoms become boxes, neighbours get TeX's inter-atom spaces, and scripts,
// fractions, radicals, limits and delimiters are placed from the font's own measurements.
#include "texmath/math_layout.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace quirn::texmath {

// Turns a tree of formula nodes into one flat box of positioned glyphs, rules and lines, with x
// running right and y running down from the baseline. layoutMath starts Layout::list, which boxes
// each node through atom and nucleusOf. The builders for fractions, radicals, arrays and the rest
// call list again for their parts and merge the results with place. place only copies shifted
// marks, so its caller must set the width, ascent and descent. Marks keep the order in which they
// were placed, which the break pieces rely on. Tags and the current size are shared state in
// Layout, and a LayoutFailure thrown at any depth ends the layout as an error text.
void Box::place(const Box& other, float dx, float dy) {
    glyphs.reserve(glyphs.size() + other.glyphs.size());
    for (const auto& g : other.glyphs) glyphs.push_back({g.glyph, g.x + dx, g.y + dy, g.scale, g.font, g.color});
    for (const auto& r : other.rules) rules.push_back({r.x + dx, r.y + dy, r.width, r.height, r.color, r.background});
    for (const auto& l : other.lines)
        lines.push_back({l.x1 + dx, l.y1 + dy, l.x2 + dx, l.y2 + dy, l.thickness, l.color});
}

namespace {

// Carries the message out of nested layout calls when a needed character has no glyph. It unwinds
// the recursion in one go, so the builders need no error returns of their own.
struct LayoutFailure {
    std::string message;
};

struct Style {
    int level = 1; // 0 display, 1 text, 2 script, 3 scriptscript
    bool cramped = false;
};

// Display and text both drop to script, and everything smaller stops at scriptscript: nested
// superscripts from text go 1, 2, 3, 3.
Style superscriptStyle(Style s) {
    return {s.level < 2 ? 2 : 3, s.cramped};
}
// Subscripts are cramped at each level, so a superscript inside a subscript uses the cramped shift
// in scripts().
Style subscriptStyle(Style s) {
    return {s.level < 2 ? 2 : 3, true};
}
// One step smaller than the fraction: 0 gives 1, 1 gives 2, and both 2 and 3 give 3. A display
// fraction therefore has full-size parts, while a text fraction has script-size ones.
Style numeratorStyle(Style s) {
    return {s.level == 0 ? 1 : s.level == 1 ? 2 : 3, s.cramped};
}
// Shares the numerator's level so that both halves match in size, but is cramped because it hangs
// under the bar.
Style denominatorStyle(Style s) {
    return {numeratorStyle(s).level, true};
}
// Keeps the size. The only measurement that reads the flag is the superscript shift in scripts().
Style cramped(Style s) {
    return {s.level, true};
}

// Space between neighbouring atoms in mu: 0 none, 3 thin, 4 medium, 5 thick; negative entries
// apply only in display and text style.
constexpr int kSpacing[8][8] = {
    // Ord Op  Bin Rel Open Close Punct Inner
    {0, 3, -4, -5, 0, 0, 0, -3},     // Ord
    {3, 3, 0, -5, 0, 0, 0, -3},      // Op
    {-4, -4, 0, 0, -4, 0, 0, -4},    // Bin
    {-5, -5, 0, 0, -5, 0, 0, -5},    // Rel
    {0, 0, 0, 0, 0, 0, 0, 0},        // Open
    {0, 3, -4, -5, 0, 0, 0, -3},     // Close
    {-3, -3, 0, -3, -3, -3, -3, -3}, // Punct
    {-3, 3, -4, -5, -3, 0, -3, -3},  // Inner
};

// Moves the marks and the baseline-relative extents together, so the total height stays the same:
// ascent 700 and descent 200 moved by 50 become 650 and 250. A negative dy raises the box.
void shiftDown(Box& b, float dy) {
    for (auto& g : b.glyphs) g.y += dy;
    for (auto& r : b.rules) r.y += dy;
    for (auto& l : b.lines) {
        l.y1 += dy;
        l.y2 += dy;
    }
    b.ascent -= dy;
    b.descent += dy;
}

// Gives every mark of the box that has no colour of its own `color`.
void colorize(Box& b, std::uint32_t color) {
    // Colour 0 means not set. atom() calls this after the inner parts are finished, so a colour
    // given deeper in the formula is already in place and wins over the outer one.
    for (auto& g : b.glyphs)
        if (g.color == 0) g.color = color;
    for (auto& r : b.rules)
        if (r.color == 0) r.color = color;
    for (auto& l : b.lines)
        if (l.color == 0) l.color = color;
}

// The whole box larger or smaller by `f` about its baseline's left end (\large and friends).
void scaleBox(Box& b, float f) {
    // Positions must scale along with sizes, since they are distances from the box's origin;
    // scaling only the glyphs would leave them spread at the old spacing.
    for (auto& g : b.glyphs) {
        g.x *= f;
        g.y *= f;
        g.scale *= f;
    }
    for (auto& r : b.rules) {
        r.x *= f;
        r.y *= f;
        r.width *= f;
        r.height *= f;
    }
    for (auto& l : b.lines) {
        l.x1 *= f;
        l.y1 *= f;
        l.x2 *= f;
        l.y2 *= f;
        l.thickness *= f;
    }
    b.width *= f;
    b.ascent *= f;
    b.descent *= f;
    b.italic *= f;
}

// Poor man's bold: every glyph drawn a second time a hair to the right and down.
void embolden(Box& b, float dx) {
    // The count is fixed before the loop because the loop appends to the same vector; testing the
    // live size would never end.
    const std::size_t n = b.glyphs.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A copy by value, as the push_back below may reallocate the vector and leave a reference
        // dangling.
        PlacedGlyph copy = b.glyphs[i];
        copy.x += dx;
        copy.y += dx / 2;
        b.glyphs.push_back(copy);
    }
    b.width += dx;
    b.descent += dx / 2;
}

// The letters and digits of a text font drawn from the math font's alphabets of that look.
char32_t textFontChar(char32_t c, TextFont font) {
    // Only ASCII letters and digits have styled counterparts here; anything else, such as
    // punctuation or accented letters, is returned unchanged.
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    if (!upper && !lower && !digit) return c;
    // Each alphabet is a run of consecutive code points, so the offset from the first letter is
    // enough: bold 'C' is 0x1D400 + 2 = 0x1D402. A digit start of 0 says the look has no digits,
    // and the plain digit is kept.
    const auto pick = [&](char32_t u, char32_t l, char32_t d) -> char32_t {
        if (upper) return u + (c - 'A');
        if (lower) return l + (c - 'a');
        return d ? d + (c - '0') : c;
    };
    switch (font) {
    case TextFont::Roman:
        return c;
    case TextFont::Bold:
        return pick(0x1D400, 0x1D41A, 0x1D7CE);
    case TextFont::Italic:
        // Unicode leaves a hole in the mathematical italic letters where h would be, because
        // U+210E already existed for it. The plain offset would land on an unassigned code point.
        return c == 'h' ? 0x210E : pick(0x1D434, 0x1D44E, 0);
    case TextFont::BoldItalic:
        // Unicode has no bold italic digits, so the upright bold ones stand in.
        return pick(0x1D468, 0x1D482, 0x1D7CE);
    case TextFont::Sans:
        return pick(0x1D5A0, 0x1D5BA, 0x1D7E2);
    case TextFont::Mono:
        return pick(0x1D670, 0x1D68A, 0x1D7F6);
    }
    return c;
}

// At least four digits, more when needed: 0x41 gives U+0041 and 0x1D400 gives U+1D400. Even eight
// hex digits with the prefix and terminator fit the buffer.
std::string hexCodepoint(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// Builders work in font units at the size of their style level. Size commands are not their
// concern: group() scales the finished box afterwards, so no builder has to multiply by size_.
class Layout {
public:
    explicit Layout(const MathFont& font) : f_(font), em_(font.unitsPerEm()) {}

    // `pieces`, when given, receives the runs between the places where a line may break.
    Box list(const NodeList& nodes, Style s, bool leadingOrd = false, std::vector<Piece>* pieces = nullptr) {
        // The class is copied out of the node because the pass over binary operators rewrites it,
        // and the nodes are const.
        struct Item {
            Box box;
            AtomClass cls;
            bool space;
            bool noBreak;
        };
        std::vector<Item> items;
        items.reserve(nodes.size());
        for (const auto& n : nodes) {
            // No item is made, so a tag neither takes room nor comes between its neighbours when
            // their spacing is chosen.
            if (n.kind == NodeKind::Tag) { // drawn at the end of the line or row, not here
                tags_.push_back(tagBox(n));
                continue;
            }
            // A plain space becomes an item of its own kind that later passes look through: the
            // atoms on both sides still count as neighbours. A space carrying scripts goes through
            // atom() like any other nucleus.
            if (n.kind == NodeKind::Space && !n.sub && !n.sup) {
                Box b;
                b.width = n.amount * mu(s);
                items.push_back({std::move(b), AtomClass::Ord, true, n.noBreak});
                continue;
            }
            items.push_back({atom(n, s), n.cls, false, false});
        }
        // A binary operator with nothing to bind on its left, or before a relation, closing or
        // punctuation, is ordinary (TeX rules 5 and 6).
        int prev = -1;
        // Works left to right on classes that may already have been changed. In "= - x" the minus
        // follows a relation and becomes ordinary; in "a - x" it stays binary. In a leading "+ +"
        // the first turns ordinary, which lets the second stay binary.
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            if (items[i].space) continue;
            AtomClass& c = items[i].cls;
            // With nothing before it, a binary operator normally loses its class; leadingOrd
            // pretends an ordinary atom stands there, so the operator keeps its spacing.
            const bool prevBinds = prev < 0
                                       ? !leadingOrd
                                       : (items[prev].cls == AtomClass::Bin || items[prev].cls == AtomClass::Op ||
                                          items[prev].cls == AtomClass::Rel || items[prev].cls == AtomClass::Open ||
                                          items[prev].cls == AtomClass::Punct);
            if (c == AtomClass::Bin && prevBinds) c = AtomClass::Ord;
            // This looks backwards, since an operator cannot know what follows when it is visited:
            // in "a + = b" the plus becomes ordinary only once the relation is reached.
            if ((c == AtomClass::Rel || c == AtomClass::Close || c == AtomClass::Punct) && prev >= 0 &&
                items[prev].cls == AtomClass::Bin)
                items[prev].cls = AtomClass::Ord;
            prev = i;
        }
        // An operator left at the end of the list has nothing on its right, so it too becomes
        // ordinary.
        if (prev >= 0 && items[prev].cls == AtomClass::Bin) items[prev].cls = AtomClass::Ord;

        Box out;
        float x = 0;
        int last = leadingOrd ? -2 : -1; // -2: an invisible ordinary atom before the first
        bool first = true;
        Piece piece;
        bool breakPending = false; // the last atom was a relation or operator a line may break after
        bool pieceOpen = true;     // the first piece starts at 0
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            Item& it = items[i];
            // A no-break space between a relation or operator and the next atom withdraws the
            // break that was waiting there.
            if (it.noBreak) breakPending = false;
            if (!it.space) {
                // Gives the left neighbour's row in the spacing table. The invisible leading atom
                // uses row 0, Ord, and -1 means no neighbour and therefore no gap.
                const int left = last >= 0 ? static_cast<int>(items[last].cls) : last == -2 ? 0 : -1;
                // TeX breaks after a relation unless another follows, and after a binary operator.
                if (pieces && breakPending && !(it.cls == AtomClass::Rel && items[last].cls == AtomClass::Rel)) {
                    // The finished piece is closed before the gap is added, so the space at a
                    // possible break belongs to neither side. Breaks are only noted here; the
                    // marks themselves stay in one line.
                    pieces->push_back(piece);
                    piece = Piece{};
                    pieceOpen = false;
                }
                float gap = 0;
                if (left >= 0) {
                    // AtomClass values index the table directly, so the order of the enum must
                    // match its rows and columns.
                    const int sp = kSpacing[left][static_cast<int>(it.cls)];
                    // Ord before Rel holds -5: in text style that is 5 mu, about 278 units at 1000
                    // units per em, and in script style it is nothing. A positive entry applies in
                    // every style.
                    if (sp > 0 || (sp < 0 && s.level <= 1)) gap = static_cast<float>(sp < 0 ? -sp : sp) * mu(s);
                }
                x += gap;
                // Taken after the gap, so a piece moved to a new line starts at its first atom
                // without leading space.
                if (!pieceOpen) piece.x0 = x;
                pieceOpen = true;
                last = i;
                breakPending = it.cls == AtomClass::Rel || it.cls == AtomClass::Bin;
            }
            out.place(it.box, x, 0);
            out.ascent = std::max(out.ascent, it.box.ascent);
            out.descent = std::max(out.descent, it.box.descent);
            x += it.box.width;
            if (pieces) {
                // Spaces do not extend the piece, so a space after the last atom before a break
                // does not count towards its width. They still move x for whatever follows.
                if (!it.space) piece.x1 = x;
                piece.ascent = std::max(piece.ascent, it.box.ascent);
                piece.descent = std::max(piece.descent, it.box.descent);
                // Running totals into the marks of `out`, not counts for this piece. layoutMath
                // recovers a piece's own marks as the range from the previous piece's totals to
                // these.
                piece.glyphEnd = out.glyphs.size();
                piece.ruleEnd = out.rules.size();
                piece.lineEnd = out.lines.size();
            }
            // A list holding one item stays recognisable as a single character, so {x} takes
            // scripts and accents as x does.
            if (items.size() == 1 && first) {
                // The atom's width already holds its italic correction; only the glyph is passed on.
                out.baseGlyph = it.box.baseGlyph;
            }
            first = false;
        }
        out.width = x;
        if (pieces) {
            // The last piece has no break after it and is added here. A single piece means there
            // was no place to break, which is reported as an empty list.
            pieces->push_back(piece);
            if (pieces->size() < 2) pieces->clear();
        }
        return out;
    }

    // The tags met since the last call.
    std::vector<Box> takeTags() { return std::exchange(tags_, {}); }

    // Colours the finished atom, scripts included, and not just its nucleus.
    Box atom(const Node& n, Style s) {
        Box b = uncoloredAtom(n, s);
        if (n.color) colorize(b, n.color);
        return b;
    }

private:
    // Builds the nucleus first, then picks how its scripts go on. The italic correction of a
    // symbol joins its width only when it has no scripts; otherwise it stays apart so scripts()
    // can put the superscript beyond the slant and the subscript under it.
    Box uncoloredAtom(const Node& n, Style s) {
        Box nucleus = nucleusOf(n, s);
        const bool isOperator = n.kind == NodeKind::BigOperator || n.kind == NodeKind::OperatorName;
        if (!n.sub && !n.sup) {
            if (n.kind == NodeKind::Symbol) nucleus.width += nucleus.italic;
            return nucleus;
        }
        // Decides between stacking scripts above and below and setting them at the side. A big
        // operator with Auto limits stacks in display style and sets them beside it in text style;
        // explicit Above stacks in either.
        const bool above = (isOperator && (n.limits == Limits::Above || (n.limits == Limits::Auto && s.level == 0))) ||
                           ((n.kind == NodeKind::Group || n.kind == NodeKind::WideMark) &&
                            n.limits == Limits::Above) || // \overset, \overbrace and friends
                           (n.kind == NodeKind::Group && n.cls == AtomClass::Op && n.limits == Limits::Auto &&
                            s.level == 0); // \mathop
        if (above) return limits(n, std::move(nucleus), s);
        return scripts(n, std::move(nucleus), s, isOperator);
    }

    // The font gives percentages, so 70 becomes 0.7. Display and text share the full size and
    // differ only in which constants and variants are chosen.
    float scaleOf(Style s) const {
        if (s.level == 2) return f_.constant(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0f;
        if (s.level == 3) return f_.constant(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0f;
        return 1.0f;
    }
    // For constants that are lengths. Percentages, such as the raise of a radical's index, must be
    // read from the font directly, or they would be scaled twice.
    float k(hb_ot_math_constant_t c, Style s) const { return f_.constant(c) * scaleOf(s); }
    // A mu is an eighteenth of the em at the current size: 55.6 units for a 1000-unit em, and 38.9
    // in a script set at 70 percent.
    float mu(Style s) const { return em_ / 18.0f * scaleOf(s); }
    // Height above the baseline on which fraction bars, big operators, delimiters and arrays are
    // centred.
    float axis(Style s) const { return k(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, s); }

    // Unlike symbolBox, this does not fall back to text fonts: its callers go on to query the math
    // font's variants, assemblies or metrics with the index.
    std::uint32_t glyphOf(char32_t cp) const {
        const std::uint32_t g = f_.glyph(cp);
        if (g == 0) throw LayoutFailure{"the math font has no glyph for " + hexCodepoint(cp)};
        return g;
    }

    // The width is the bare advance and the italic correction is kept beside it, leaving the
    // caller to decide whether to add it. baseGlyph marks the box as a lone character of the math
    // font.
    Box glyphBox(std::uint32_t g, float scale) const {
        const GlyphMetrics m = f_.metrics(g);
        Box b;
        b.width = m.advance * scale;
        b.ascent = m.ascent * scale;
        b.descent = m.descent * scale;
        b.italic = f_.italicCorrection(g) * scale;
        b.baseGlyph = g;
        b.glyphs.push_back({g, 0, 0, scale});
        return b;
    }

    // Sets text along a pen position x, with no atom spacing. Characters of the math font are
    // placed one by one at their own advance; those found only in a text font are gathered into
    // runs for shapeRun.
    Box textRun(const std::u32string& text, Style s, TextFont textFont) const {
        Box b;
        const float scale = scaleOf(s);
        float x = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            if (textFont != TextFont::Roman) {
                const char32_t styled = textFontChar(c, textFont);
                // The styled character is used only if the math font has it; otherwise the plain
                // one goes on through the normal lookup.
                if (f_.glyph(styled)) c = styled;
            }
            // Blanks move the pen and place no glyph. Without a space glyph in the font a third of
            // an em is used.
            if (c == ' ' || c == 0x00A0) {
                const std::uint32_t g = f_.glyph(' ');
                x += g ? f_.metrics(g).advance * scale : em_ * scale / 3;
                continue;
            }
            if (c == 0x2003 || c == 0x2009 || c == 0x2001 || c == 0x2002) {
                // Unicode's fixed spaces are computed from the em, so no font needs glyphs for
                // them: U+2001 is two ems, U+2003 one, U+2002 a half and U+2009 a sixth.
                x += (c == 0x2001 ? 2 * em_ : c == 0x2003 ? em_ : c == 0x2002 ? em_ / 2 : em_ / 6) * scale;
                continue;
            }
            const int font = f_.fontFor(c);
            if (font < 0) throw LayoutFailure{"no font has a glyph for " + hexCodepoint(c)};
            if (font == 0) {
                const std::uint32_t g = f_.glyph(c);
                const GlyphMetrics m = f_.metrics(g);
                b.glyphs.push_back({g, x, 0, scale, 0});
                b.ascent = std::max(b.ascent, m.ascent * scale);
                b.descent = std::max(b.descent, m.descent * scale);
                x += m.advance * scale;
                continue;
            }
            // A run of characters from one text font, shaped (Tamil and the like need it).
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != ' ' && f_.fontFor(text[end]) == font) ++end;
            // The run ends at a space or where another font takes over. It must be shaped as a
            // whole because letters may join, reorder or merge with their neighbours, which single
            // lookups would miss.
            x = shapeRun(text.substr(i, end - i), font, scale, x, b);
            // The loop's own increment then lands on the first character after the run.
            i = end - 1;
        }
        b.width = x;
        return b;
    }

    // Appends the shaped glyphs to `b`, grows its ascent and descent, and returns the pen position
    // after the run. The caller sets the width from that.
    float shapeRun(const std::u32string& run, int font, float scale, float x, Box& b) const {
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(run.data()), static_cast<int>(run.size()), 0,
                            static_cast<int>(run.size()));
        // Works out script, direction and language from the characters; shaping needs a direction
        // to be set first.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(f_.hbFont(font), buf, nullptr, 0);
        unsigned count = 0;
        // Both arrays belong to the buffer, so they must be read before it is destroyed. Shaping
        // can change the number of glyphs, which is why count replaces the run length from here
        // on.
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        for (unsigned k = 0; k < count; ++k) {
            // After shaping, the codepoint field holds a glyph index in this font and no longer a
            // character.
            const GlyphMetrics m = f_.metrics(info[k].codepoint, font);
            const float gx = x + static_cast<float>(pos[k].x_offset) * scale;
            // HarfBuzz measures y upwards and boxes measure it downwards, so the offset changes
            // sign.
            const float gy = -static_cast<float>(pos[k].y_offset) * scale;
            b.glyphs.push_back({info[k].codepoint, gx, gy, scale, static_cast<std::uint8_t>(font)});
            // A mark raised by 100 has gy = -100, so an ink top of 300 counts as 400 above the
            // baseline; the descent shrinks by the same amount.
            b.ascent = std::max(b.ascent, m.ascent * scale - gy);
            b.descent = std::max(b.descent, m.descent * scale + gy);
            x += static_cast<float>(pos[k].x_advance) * scale;
        }
        hb_buffer_destroy(buf);
        return x;
    }

    // The enum value is used as the level itself, so the explicit MathStyle values must equal 0 to
    // 3. Inherit has to be caught before the cast. A forced style changes the size but stays
    // cramped if it was.
    Style forced(Style s, MathStyle m) const {
        if (m == MathStyle::Inherit) return s;
        return {static_cast<int>(m), s.cramped};
    }

    // Builds the atom without its scripts. A baseGlyph left in the result tells scripts() and
    // accent() that it is one character; builders that return something composite leave it out or
    // clear it.
    Box nucleusOf(const Node& n, Style s) {
        switch (n.kind) {
        case NodeKind::Symbol: {
            Box b = symbolBox(n.codepoint, s);
            if (n.poorBold) embolden(b, 0.025f * em_ * scaleOf(s));
            return b;
        }
        case NodeKind::Group:
            return group(n, s);
        case NodeKind::Space: {
            Box b;
            b.width = n.amount * mu(s);
            return b;
        }
        case NodeKind::Text:
            return textRun(n.text, s, n.font);
        case NodeKind::OperatorName:
            // A name given as a formula is laid out as a list, then stripped of its
            // single-character marks, so even a one-letter name takes scripts as an operator. A
            // name given as text is set upright.
            if (!n.children.empty()) {
                Box b = list(n.children[0], s);
                b.baseGlyph = 0;
                b.italic = 0;
                return b;
            }
            return textRun(n.text, s, TextFont::Roman);
        case NodeKind::BigOperator: // \smallint keeps its text size in display
            return bigOperator(n.codepoint, n.style == MathStyle::Text && s.level == 0 ? Style{1, s.cramped} : s);
        case NodeKind::Fraction:
            return fraction(n, s);
        case NodeKind::Radical:
            return radical(n, s);
        case NodeKind::Fenced:
            return fenced(n, s);
        case NodeKind::Accent:
            return accent(n, s);
        case NodeKind::Overline:
        case NodeKind::Underline:
            return bar(n, s);
        case NodeKind::Array:
            return array(n, s);
        case NodeKind::WideMark:
            return wideMark(n, s);
        case NodeKind::ExtArrow:
            return extArrow(n, s);
        case NodeKind::Framed:
            return framed(n, s);
        case NodeKind::Cancel:
            return cancel(n, s);
        case NodeKind::Adjust:
            return adjust(n, s);
        case NodeKind::Rule: {
            const float e = em_ * scaleOf(s);
            Box b;
            b.width = n.amount * e;
            // `raise` is the height of the rule's lower edge, and both it and `height` are in ems.
            // With raise -0.2 and height 0.5 the rule reaches 0.3 em above the baseline and 0.2 em
            // below. A rule wholly above the baseline gets descent 0 and not a negative one.
            const float top = (n.raise + n.height) * e;
            b.rules.push_back({0, -top, b.width, n.height * e});
            b.ascent = std::max(0.0f, top);
            b.descent = std::max(0.0f, -n.raise * e);
            return b;
        }
        case NodeKind::Choice:
            // The four alternatives are ordered by style level, display first. With any other
            // number of children nothing is drawn.
            return n.children.size() == 4 ? list(n.children[static_cast<std::size_t>(std::clamp(s.level, 0, 3))], s)
                                          : Box{};
        case NodeKind::Tag:
            return {};
        }
        return {};
    }

    Box group(const Node& n, Style s) {
        if (n.children.empty()) return {};
        Box b;
        if (n.sizeFactor > 0) {
            // Sizes are absolute: \small inside \large is small.
            const float saved = size_;
            // The factor is taken relative to the size in force, since the enclosing group will
            // scale this box again: 0.9 inside 1.44 gives 0.625 here, and 0.625 times 1.44 is 0.9.
            const float ratio = n.sizeFactor / size_;
            // Set while the children are laid out, so that nested size commands compute their
            // ratio from it, and put back afterwards for the siblings.
            size_ = n.sizeFactor;
            b = list(n.children[0], forced(s, n.style));
            size_ = saved;
            scaleBox(b, ratio);
        } else {
            b = list(n.children[0], forced(s, n.style));
        }
        if (n.poorBold) embolden(b, 0.025f * em_ * scaleOf(s));
        // Keeps the group from passing as a single letter when its class was changed or its glyph
        // doubled; scripts are then placed by the box's height and depth.
        if (n.cls != AtomClass::Ord || n.poorBold) b.baseGlyph = 0;
        return b;
    }

    // A character of a formula: from the math font, else from the first text font that has it.
    Box symbolBox(char32_t cp, Style s) const {
        // A glyph from a text font leaves baseGlyph unset: that field is looked up in the math
        // font's tables, where an index from another font would name a different glyph.
        if (const std::uint32_t g = f_.glyph(cp)) return glyphBox(g, scaleOf(s));
        const int font = f_.fontFor(cp);
        if (font < 0) throw LayoutFailure{"no font has a glyph for " + hexCodepoint(cp)};
        const float scale = scaleOf(s);
        const std::uint32_t g = f_.glyphIn(cp, font);
        const GlyphMetrics m = f_.metrics(g, font);
        Box b;
        b.width = m.advance * scale;
        b.ascent = m.ascent * scale;
        b.descent = m.descent * scale;
        b.glyphs.push_back({g, 0, 0, scale, static_cast<std::uint8_t>(font)});
        return b;
    }

    // Finds the two baseline shifts first, then places nucleus and scripts. Both shifts are
    // positive distances away from the baseline, so the superscript is placed at -shiftUp and the
    // subscript at +shiftDown.
    Box scripts(const Node& n, Box nucleus, Style s, bool isOperator) {
        // Scripts on a single character start from the font's standard shifts alone, which lines
        // them up across letters of different heights. For anything else they also follow the top
        // and bottom edges of the box.
        const bool isChar = nucleus.glyphs.size() == 1 && nucleus.baseGlyph != 0 && !isOperator;
        Box sup, sub;
        if (n.sup) sup = list(*n.sup, superscriptStyle(s));
        if (n.sub) sub = list(*n.sub, subscriptStyle(s));
        float shiftUp = 0, shiftDown = 0;
        const float dropUp = isChar ? 0 : nucleus.ascent - k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX, s);
        const float dropDown = isChar ? 0 : nucleus.descent + k(HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN, s);
        if (n.sup) {
            const float base = s.cramped ? k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED, s)
                                         : k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP, s);
            // The largest demand wins: staying near the top of a tall nucleus, the standard shift,
            // and keeping the bottom of the superscript above the font's minimum height.
            shiftUp = std::max({dropUp, base, sup.descent + k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, s)});
        }
        if (n.sub && !n.sup) {
            // A lone subscript is also pushed down until its top lies no higher than the font
            // allows; with both scripts present, the gap between them governs instead.
            shiftDown = std::max({dropDown, k(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, s),
                                  sub.ascent - k(HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX, s)});
        } else if (n.sub) {
            shiftDown = std::max(dropDown, k(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, s));
            const float gapMin = k(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN, s);
            // The clear space from the superscript's bottom to the subscript's top. With shiftUp
            // 300, sup.descent 10, sub.ascent 450 and shiftDown 200 it is 290 - 250 = 40.
            const float gap = (shiftUp - sup.descent) - (sub.ascent - shiftDown);
            if (gap < gapMin) {
                // The subscript alone makes room at first. Continuing with a minimum gap of 160,
                // shiftDown becomes 320.
                shiftDown += gapMin - gap;
                const float psi =
                    k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT, s) - (shiftUp - sup.descent);
                if (psi > 0) {
                    // Both scripts then move up by the same amount, which keeps the gap. If the
                    // superscript's bottom should reach 340 and is at 290, psi is 50: the shifts
                    // become 350 and 270, and the gap is still 160.
                    shiftUp += psi;
                    shiftDown -= psi;
                }
            }
        }
        Box out;
        out.place(nucleus, 0, 0);
        out.ascent = nucleus.ascent;
        out.descent = nucleus.descent;
        float width = nucleus.width;
        // A slanted character's superscript goes out by the italic correction. For an operator the
        // advance is taken to cover the slant already, so the superscript stays at the edge and
        // the subscript is drawn in by that amount.
        const float supX = isOperator ? nucleus.width : nucleus.width + nucleus.italic;
        const float subX = isOperator ? nucleus.width - nucleus.italic : nucleus.width;
        if (n.sup) {
            out.place(sup, supX, -shiftUp);
            out.ascent = std::max(out.ascent, shiftUp + sup.ascent);
            out.descent = std::max(out.descent, sup.descent - shiftUp);
            width = std::max(width, supX + sup.width);
        }
        if (n.sub) {
            out.place(sub, subX, shiftDown);
            out.ascent = std::max(out.ascent, sub.ascent - shiftDown);
            out.descent = std::max(out.descent, shiftDown + sub.descent);
            width = std::max(width, subX + sub.width);
        }
        // The wider of the two scripts sets the width, not their sum, as they stand one above the
        // other.
        out.width = width + k(HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT, s);
        return out;
    }

    // Stacks the scripts over and under the nucleus, centred on it. Used for display sums,
    // \overset and the labels of braces.
    Box limits(const Node& n, Box nucleus, Style s) {
        Box sup, sub;
        if (n.sup) sup = list(*n.sup, superscriptStyle(s));
        if (n.sub) sub = list(*n.sub, subscriptStyle(s));
        const float w = std::max({nucleus.width, sup.width, sub.width});
        const float ic = nucleus.italic;
        float nx = (w - nucleus.width) / 2;
        // The upper limit moves right by half the italic correction and the lower one left by
        // half, following the slant of signs such as the integral.
        float supX = (w - sup.width) / 2 + ic / 2;
        float subX = (w - sub.width) / 2 - ic / 2;
        // Shifts everything so that the leftmost part starts at 0. With nucleus and lower limit
        // both 1000 wide and a correction of 100, the limit would start at -50, so the nucleus
        // moves to 50.
        const float minX = std::min({nx, n.sup ? supX : nx, n.sub ? subX : nx});
        nx -= minX;
        supX -= minX;
        subX -= minX;
        Box out;
        out.place(nucleus, nx, 0);
        out.ascent = nucleus.ascent;
        out.descent = nucleus.descent;
        float right = nx + nucleus.width;
        if (n.sup) {
            // Two conditions at once: the ink of the limit keeps its gap from the nucleus, and its
            // baseline stays a minimum distance away. The second keeps limits without descenders
            // from sitting too close.
            const float rise = nucleus.ascent + std::max(k(HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, s) + sup.descent,
                                                         k(HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN, s));
            out.place(sup, supX, -rise);
            out.ascent = rise + sup.ascent;
            right = std::max(right, supX + sup.width);
        }
        if (n.sub) {
            const float drop = nucleus.descent + std::max(k(HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN, s) + sub.ascent,
                                                          k(HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN, s));
            out.place(sub, subX, drop);
            out.descent = drop + sub.descent;
            right = std::max(right, subX + sub.width);
        }
        out.width = right;
        return out;
    }

    // In display style the first variant that reaches the font's minimum height is taken, or the
    // last one listed if none does. The comparison is in plain font units, which is right because
    // display style has scale 1.
    Box bigOperator(char32_t cp, Style s) {
        const std::uint32_t base = glyphOf(cp);
        std::uint32_t g = base;
        if (s.level == 0) {
            const float minHeight = f_.constant(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT);
            for (const auto& v : f_.variants(base, true)) {
                g = v.glyph;
                if (v.advance >= minHeight) break;
            }
        }
        Box b = glyphBox(g, scaleOf(s));
        b.baseGlyph = 0;
        // Centres the sign on the math axis. With ascent 900, descent 100 and axis 250 it moves
        // down 150, giving 750 and 250, whose middle is 250 above the baseline.
        shiftDown(b, (b.ascent - b.descent) / 2 - axis(s));
        return b;
    }

    // A glyph at least `target` tall (in this style's units): the character itself, a bigger
    // variant, or an assembly of parts.
    Box stretchVertical(char32_t cp, float target, Style s) {
        const float scale = scaleOf(s);
        const std::uint32_t base = glyphOf(cp);
        const GlyphMetrics bm = f_.metrics(base);
        if ((bm.ascent + bm.descent) * scale >= target) return glyphBox(base, scale);
        std::uint32_t best = base;
        // Variants are tried in the font's order and the first one large enough is taken, so this
        // relies on their running from small to large.
        for (const auto& v : f_.variants(base, true)) {
            best = v.glyph;
            const GlyphMetrics m = f_.metrics(v.glyph);
            if ((m.ascent + m.descent) * scale >= target) return glyphBox(v.glyph, scale);
        }
        const std::vector<GlyphPart> parts = f_.assembly(base, true);
        // Without parts to assemble, the last variant is returned even though it is too short.
        // Callers must therefore measure the result and not assume it reached the target.
        if (parts.empty()) return glyphBox(best, scale);
        // Parts are measured in font units, so the target is brought back to them; the scale is
        // applied again when the pieces are placed.
        return assemble(parts, target / scale, scale, true);
    }

    // A glyph at least `target` wide, as stretchVertical but along the baseline (arrows over).
    Box stretchHorizontal(char32_t cp, float target, Style s) {
        const float scale = scaleOf(s);
        const std::uint32_t base = glyphOf(cp);
        // Widths are compared by advance, where the vertical version compares ink height.
        if (f_.metrics(base).advance * scale >= target) return glyphBox(base, scale);
        std::uint32_t best = base;
        for (const auto& v : f_.variants(base, false)) {
            best = v.glyph;
            if (f_.metrics(v.glyph).advance * scale >= target) return glyphBox(v.glyph, scale);
        }
        const std::vector<GlyphPart> parts = f_.assembly(base, false);
        if (parts.empty()) return glyphBox(best, scale);
        return assemble(parts, target / scale, scale, false);
    }

    // Parts bottom to top (vertical) or left to right, repeating the extenders until they reach
    // `target`, with the overlaps shared out evenly within what the connectors allow.
    Box assemble(const std::vector<GlyphPart>& parts, float target, float scale, bool vertical) {
        const float minOverlap = f_.minConnectorOverlap(vertical);
        std::vector<const GlyphPart*> seq;
        constexpr int kMaxRepeats = 400;
        // All extenders are repeated equally often, starting from none. The cap ends the search
        // when repeating cannot reach the target, as with a font whose parts include no extender;
        // the longest sequence tried is then used.
        for (int reps = 0;; ++reps) {
            seq.clear();
            float sum = 0;
            for (const auto& p : parts) {
                const int times = p.extender ? reps : 1;
                for (int t = 0; t < times; ++t) {
                    seq.push_back(&p);
                    sum += p.fullAdvance;
                }
            }
            // The greatest length this sequence can have, with each joint at its smallest overlap.
            // Three parts of 500 with overlap 20 reach 1500 - 2 * 20 = 1460.
            const float reach = sum - minOverlap * static_cast<float>(seq.empty() ? 0 : seq.size() - 1);
            if ((reach >= target && !seq.empty()) || reps >= kMaxRepeats) break;
        }
        if (seq.empty()) seq.push_back(&parts.front());
        float sum = 0;
        float maxOverlap = 1e9f;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            sum += seq[i]->fullAdvance;
            if (i + 1 < seq.size())
                maxOverlap = std::min(maxOverlap, std::min(seq[i]->endConnector, seq[i + 1]->startConnector));
        }
        float overlap = minOverlap;
        if (seq.size() > 1) {
            // The overlap that would hit the target exactly. For three parts totalling 1500 and a
            // target of 1400 it is 50 at each of the two joints.
            overlap = (sum - target) / static_cast<float>(seq.size() - 1);
            // If the shortest connector is 40, the 50 is cut to 40 and the result is 1420, a
            // little too long: overlapping further than the connectors would spoil the join. The
            // minimum overlap wins if the two limits conflict.
            overlap = std::max(minOverlap, std::min(overlap, std::max(maxOverlap, minOverlap)));
        }
        Box b;
        float pos = 0;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            const GlyphMetrics m = f_.metrics(seq[i]->glyph);
            if (vertical) {
                // Raised by the part's own descent, so that its ink starts exactly where the
                // previous part left off, wherever the glyph sits relative to its baseline.
                b.glyphs.push_back({seq[i]->glyph, 0, -(pos + m.descent) * scale, scale});
                b.width = std::max(b.width, m.advance * scale);
            } else {
                b.glyphs.push_back({seq[i]->glyph, pos * scale, 0, scale});
                b.ascent = std::max(b.ascent, m.ascent * scale);
                b.descent = std::max(b.descent, m.descent * scale);
            }
            // The last part has no joint after it and counts in full, so pos ends as the total
            // length.
            pos += seq[i]->fullAdvance - (i + 1 < seq.size() ? overlap : 0);
        }
        if (vertical) {
            // A vertical assembly stands on the baseline with no descent; the caller moves it to
            // where it belongs.
            b.ascent = pos * scale;
            b.descent = 0;
        } else {
            b.width = pos * scale;
        }
        return b;
    }

    // A code point of 0 stands for an invisible delimiter, which still takes a little width. Any
    // other is stretched towards the target and centred on the axis, so that it encloses its
    // content evenly above and below.
    Box delimiter(char32_t cp, float target, Style s) {
        if (cp == 0) {
            Box b;
            b.width = 0.12f * em_ * scaleOf(s);
            return b;
        }
        Box b = stretchVertical(cp, target, s);
        b.baseGlyph = 0;
        b.italic = 0;
        shiftDown(b, (b.ascent - b.descent) / 2 - axis(s));
        return b;
    }

    Box fenced(const Node& n, Style s) {
        std::vector<Box> segments;
        float ascent = 0, descent = 0;
        for (const auto& child : n.children) {
            // Contents come first, because the delimiters are sized from the tallest and deepest
            // segment and so all match.
            segments.push_back(list(child, s));
            ascent = std::max(ascent, segments.back().ascent);
            descent = std::max(descent, segments.back().descent);
        }
        float target;
        if (n.amount > 0) {
            // A positive amount is a fixed height in ems and ignores the contents.
            target = n.amount * em_ * scaleOf(s);
        } else {
            const float a = axis(s);
            // Delimiters are symmetric about the axis, so the side reaching furthest from it
            // decides, and twice that distance would cover everything.
            const float delta = std::max(ascent - a, descent + a);
            // TeX's rule lets a delimiter fall slightly short: it covers at least 90.1 percent and
            // misses at most half an em. At 1000 units per em, a delta of 1000 gives max(1802,
            // 1500) = 1802, and a delta of 6000 gives max(10812, 11500) = 11500.
            target = std::max(2 * delta * 0.901f, 2 * delta - 0.5f * em_ * scaleOf(s));
        }
        std::vector<Box> parts;
        parts.push_back(delimiter(n.left, target, s));
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // The character at i - 1 of `text` is the middle delimiter between segments i - 1 and
            // i; where the string is too short, an invisible one is used.
            if (i > 0) parts.push_back(delimiter(i - 1 < n.text.size() ? n.text[i - 1] : 0, target, s));
            parts.push_back(std::move(segments[i]));
        }
        // A delimiter of fixed size stands alone, so it gets no right partner.
        if (n.amount <= 0) parts.push_back(delimiter(n.right, target, s));
        Box out;
        float x = 0;
        for (const Box& part : parts) {
            out.place(part, x, 0);
            out.ascent = std::max(out.ascent, part.ascent);
            out.descent = std::max(out.descent, part.descent);
            x += part.width;
        }
        out.width = x;
        return out;
    }

    Box fraction(const Node& n, Style outer) {
        // A style set on the fraction replaces the surrounding one before the parts' styles are
        // derived, so forcing display inside text gives text-size parts instead of script-size
        // ones.
        const Style s = forced(outer, n.style);
        const Box num = list(n.children[0], numeratorStyle(s));
        const Box den = list(n.children[1], denominatorStyle(s));
        const bool display = s.level == 0;
        const float a = axis(s);
        float up, down;
        float ruleThickness = 0;
        if (n.rule) {
            ruleThickness = k(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, s);
            up = k(display ? HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP
                           : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP,
                   s);
            down = k(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN
                             : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN,
                     s);
            const float gapNum = k(display ? HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN
                                           : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN,
                                   s);
            const float gapDen = k(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN
                                           : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN,
                                   s);
            // The numerator must clear the bar, not just the baseline: with axis 250, thickness
            // 40, gap 120 and descent 200, its baseline lies at least 590 up.
            up = std::max(up, a + ruleThickness / 2 + gapNum + num.descent);
            // The axis is subtracted because `down` is measured from the baseline while the bar
            // lies above it: an ascent of 700 with the same gap and bar needs 700 + 120 + 20 - 250
            // = 590.
            down = std::max(down, den.ascent + gapDen + ruleThickness / 2 - a);
        } else {
            up = k(display ? HB_OT_MATH_CONSTANT_STACK_TOP_DISPLAY_STYLE_SHIFT_UP
                           : HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP,
                   s);
            down = k(display ? HB_OT_MATH_CONSTANT_STACK_BOTTOM_DISPLAY_STYLE_SHIFT_DOWN
                             : HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN,
                     s);
            const float gapMin =
                k(display ? HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN : HB_OT_MATH_CONSTANT_STACK_GAP_MIN, s);
            const float gap = (up - num.descent) - (den.ascent - down);
            // Without a bar only the distance between the two parts matters, and each moves by
            // half of what is missing.
            if (gap < gapMin) {
                up += (gapMin - gap) / 2;
                down += (gapMin - gap) / 2;
            }
        }
        // Space at both ends keeps the bars of neighbouring fractions from touching. A stack
        // without a bar needs none.
        const float pad = n.rule ? 0.12f * em_ * scaleOf(s) : 0;
        const float w = std::max(num.width, den.width);
        Box out;
        out.place(num, pad + (w - num.width) / 2, -up);
        out.place(den, pad + (w - den.width) / 2, down);
        // A rule is positioned by its top edge, so half the thickness above the axis centres the
        // bar on it.
        if (n.rule) out.rules.push_back({pad, -(a + ruleThickness / 2), w, ruleThickness});
        out.width = w + 2 * pad;
        out.ascent = std::max(up + num.ascent, a + ruleThickness / 2);
        out.descent = std::max(down + den.descent, ruleThickness / 2 - a);
        if (n.left == 0 && n.right == 0) return out;
        // \binom: the stack between growing parentheses.
        const float delta = std::max(out.ascent - a, out.descent + a);
        // Same sizing as in fenced(), measured from the finished stack.
        const float target = std::max(2 * delta * 0.901f, 2 * delta - 0.5f * em_ * scaleOf(s));
        Box l = delimiter(n.left, target, s);
        Box r = delimiter(n.right, target, s);
        Box wrapped;
        float x = 0;
        for (const Box* part : {&l, &out, &r}) {
            wrapped.place(*part, x, 0);
            wrapped.ascent = std::max(wrapped.ascent, part->ascent);
            wrapped.descent = std::max(wrapped.descent, part->descent);
            x += part->width;
        }
        wrapped.width = x;
        return wrapped;
    }

    Box radical(const Node& n, Style s) {
        const Box body = list(n.children[0], cramped(s));
        const bool display = s.level == 0;
        const float t = k(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, s);
        float gap = k(display ? HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP
                              : HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP,
                      s);
        const float extra = k(HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER, s);
        // The sign has to span the body, the gap above it and the rule.
        const float target = body.ascent + body.descent + gap + t;
        Box sign = stretchVertical(0x221A, target, s);
        const float signHeight = sign.ascent + sign.descent;
        // The font rarely has exactly the height asked for. Half of the surplus goes above the
        // body and the rest hangs below: a target of 1000 met by a sign of 1200 widens the gap by
        // 100.
        if (signHeight > target) gap += (signHeight - target) / 2;
        const float top = body.ascent + gap + t;
        // Brings the top of the sign level with the top of the rule, so the two join.
        shiftDown(sign, sign.ascent - top);

        Box out;
        float x = 0;
        if (n.children.size() > 1) {
            // The index is set in scriptscript style whatever the style of the radical.
            const Box index = list(n.children[1], {3, false});
            const float before = k(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, s);
            const float after = k(HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, s);
            const float raise =
                f_.constant(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT) / 100.0f * signHeight;
            // The index is raised by a share of the sign's height from its bottom. With
            // sign.descent 300, height 1200 and 60 percent, the baseline is 300 - 720 = -420, that
            // is 420 above the main one.
            const float baseline = sign.descent - raise; // below the main baseline, positive down
            out.place(index, before, baseline);
            out.ascent = std::max(out.ascent, index.ascent - baseline);
            // A negative kern after the index pulls the sign back under it; the floor of 0 keeps
            // the sign from starting left of the box.
            x = std::max(0.0f, before + index.width + after);
        }
        out.place(sign, x, 0);
        x += sign.width;
        out.place(body, x, 0);
        out.rules.push_back({x, -top, body.width, t});
        out.width = x + body.width;
        // Extra room above the rule keeps whatever is stacked on top from touching it.
        out.ascent = std::max(out.ascent, top + extra);
        out.descent = std::max({out.descent, body.descent, sign.descent});
        return out;
    }

    Box accent(const Node& n, Style s) {
        const Box body = list(n.children[0], cramped(s));
        if (n.amount > 0) { // \overrightarrow and friends: an arrow as wide as the body
            Box arrow = stretchHorizontal(n.codepoint, body.width, s);
            // The arrow's lowest ink, not its baseline, is kept the overbar gap above the body.
            const float rise = body.ascent + k(HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP, s) + arrow.descent;
            const float w = std::max(body.width, arrow.width);
            Box out;
            out.place(body, (w - body.width) / 2, 0);
            out.place(arrow, (w - arrow.width) / 2, -rise);
            out.width = w;
            out.ascent = rise + arrow.ascent;
            out.descent = body.descent;
            return out;
        }
        const float scale = scaleOf(s);
        const std::uint32_t base = glyphOf(n.codepoint);
        std::uint32_t chosen = base;
        // Takes the widest variant that does not exceed the body. For a body of 600 and variants
        // of 300, 500 and 800 it is the 500 one. The plain accent is accepted even when wider, so
        // there is always a mark.
        for (const auto& v : f_.variants(base, false)) {
            if (v.advance * scale > body.width && v.glyph != base) break;
            chosen = v.glyph;
        }
        const Box mark = glyphBox(chosen, scale);
        const bool single = body.glyphs.size() == 1 && body.baseGlyph != 0;
        // For a single letter the font says where an accent belongs, which follows the slant of
        // italics; a longer body is marked at its middle.
        const float baseAttach = single ? f_.topAccentAttachment(body.baseGlyph) * scale : body.width / 2;
        const float markAttach = f_.topAccentAttachment(chosen) * scale;
        const float accentBase = k(HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT, s);
        // Accent glyphs are drawn to sit over letters of the accent base height, so only the
        // excess lifts them. With a base of 450, a body 430 high leaves the mark alone and one 700
        // high raises it by 250.
        const float raise = std::max(0.0f, body.ascent - accentBase);
        Box out;
        out.place(body, 0, 0);
        // Lines up the two attachment points. The mark may stick out to the left of 0 here, which
        // layoutMath corrects for the whole formula at the end.
        out.place(mark, baseAttach - markAttach, -raise);
        // The accent does not widen the letter, so spacing stays the same with or without it.
        out.width = body.width;
        out.italic = body.italic;
        out.ascent = std::max(body.ascent, mark.ascent + raise);
        out.descent = body.descent;
        return out;
    }

    // The rule is as wide as the body and its thickness comes from the font. The extra ascender or
    // descender is empty room counted in the box only. An overline cramps its body; an underline
    // leaves it as it is.
    Box bar(const Node& n, Style s) {
        const bool over = n.kind == NodeKind::Overline;
        const Box body = list(n.children[0], over ? cramped(s) : s);
        Box out;
        out.place(body, 0, 0);
        out.width = body.width;
        out.ascent = body.ascent;
        out.descent = body.descent;
        if (over) {
            const float gap = k(HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP, s);
            const float t = k(HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS, s);
            out.rules.push_back({0, -(body.ascent + gap + t), body.width, t});
            out.ascent = body.ascent + gap + t + k(HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER, s);
        } else {
            const float gap = k(HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP, s);
            const float t = k(HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS, s);
            out.rules.push_back({0, body.descent + gap, body.width, t});
            out.descent = body.descent + gap + t + k(HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER, s);
        }
        return out;
    }

    // Puts a stretched brace or similar mark over or under the body. The mark can come out wider
    // than the body, so both are centred in the larger width. Any label is added later by
    // limits(), around this whole box.
    Box wideMark(const Node& n, Style s) {
        const Box body = list(n.children[0], n.under ? s : cramped(s));
        Box mark = stretchHorizontal(n.codepoint, body.width, s);
        mark.baseGlyph = 0;
        const float w = std::max(body.width, mark.width);
        const float gap =
            k(n.under ? HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP : HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP, s);
        Box out;
        out.place(body, (w - body.width) / 2, 0);
        out.width = w;
        if (n.under) {
            const float drop = body.descent + gap + mark.ascent;
            out.place(mark, (w - mark.width) / 2, drop);
            out.ascent = body.ascent;
            out.descent = drop + mark.descent;
        } else {
            const float rise = body.ascent + gap + mark.descent;
            out.place(mark, (w - mark.width) / 2, -rise);
            out.ascent = rise + mark.ascent;
            out.descent = body.descent;
        }
        return out;
    }

    // An arrow stretched under a label above (and over one below), padded a little at both ends.
    Box extArrow(const Node& n, Style s) {
        const Style label = superscriptStyle(s);
        const Box above = list(n.children[0], label);
        const Box below = n.children.size() > 1 ? list(n.children[1], subscriptStyle(s)) : Box{};
        const float e = em_ * scaleOf(s);
        // Room of 0.28 em at each end of the longer label, and never less than 1.6 em. With a
        // 1000-unit em, a label of 2000 asks for 2560 and an empty one for 1600.
        const float target = std::max(std::max(above.width, below.width) + 0.56f * e, 1.6f * e);
        Box arrow = stretchHorizontal(n.codepoint, target, s);
        arrow.baseGlyph = 0;
        // The labels are counted again because the font may not be able to stretch the arrow to
        // the target.
        const float w = std::max({arrow.width, above.width, below.width});
        const float gap = 0.11f * e;
        Box out;
        out.place(arrow, (w - arrow.width) / 2, 0);
        out.width = w;
        out.ascent = arrow.ascent;
        out.descent = arrow.descent;
        // An empty label is skipped, so that its gap does not add height to a bare arrow.
        if (!n.children[0].empty()) {
            const float rise = arrow.ascent + gap + above.descent;
            out.place(above, (w - above.width) / 2, -rise);
            out.ascent = rise + above.ascent;
        }
        if (n.children.size() > 1 && !n.children[1].empty()) {
            const float drop = arrow.descent + gap + below.ascent;
            out.place(below, (w - below.width) / 2, drop);
            out.descent = drop + below.descent;
        }
        return out;
    }

    // \boxed and \colorbox: 0.3 em of room round the body inside a 0.04 em frame (TeX's \fboxsep
    // and \fboxrule at 10 pt).
    Box framed(const Node& n, Style s) {
        const Box body = list(n.children[0], s);
        const float e = em_ * scaleOf(s);
        const float pad = 0.3f * e;
        // Without a frame the thickness is 0, but the padding stays, so a coloured background
        // still extends past its body.
        const float t = n.rule ? 0.04f * e : 0;
        Box out;
        out.width = body.width + 2 * (pad + t);
        out.ascent = body.ascent + pad + t;
        out.descent = body.descent + pad + t;
        const float h = out.ascent + out.descent;
        // The fill covers the whole outer box and enters the rule list before the body's own
        // rules.
        if (n.background) out.rules.push_back({0, -out.ascent, out.width, h, n.background, true});
        out.place(body, pad + t, 0);
        if (n.rule) {
            // The four sides lie inside the outer box and overlap at the corners, so the frame
            // closes without separate corner pieces.
            out.rules.push_back({0, -out.ascent, out.width, t, n.frame});
            out.rules.push_back({0, out.descent - t, out.width, t, n.frame});
            out.rules.push_back({0, -out.ascent, t, h, n.frame});
            out.rules.push_back({out.width - t, -out.ascent, t, h, n.frame});
        }
        return out;
    }

    Box cancel(const Node& n, Style s) {
        Box body = list(n.children[0], s);
        const float e = em_ * scaleOf(s);
        const float t = 0.046f * e;
        Box out;
        out.place(body, 0, 0);
        out.width = body.width;
        out.ascent = body.ascent;
        out.descent = body.descent;
        out.italic = body.italic;
        const float w = body.width;
        // Strokes extend a tenth of an em past the body above and below. As y runs down, `top` is
        // negative for a body above the baseline.
        const float top = -body.ascent - 0.1f * e, bottom = body.descent + 0.1f * e;
        switch (n.cancel) {
        case CancelKind::Up:
            out.lines.push_back({0, bottom, w, top, t});
            break;
        case CancelKind::Down:
            out.lines.push_back({0, top, w, bottom, t});
            break;
        case CancelKind::Cross:
            out.lines.push_back({0, bottom, w, top, t});
            out.lines.push_back({0, top, w, bottom, t});
            break;
        // A straight stroke through the axis as wide as the body. It returns early because it does
        // not need the extra height that the diagonal strokes get.
        case CancelKind::Strike: {
            const float a = axis(s);
            out.rules.push_back({0, -a - t / 2, w, t});
            return out;
        }
        case CancelKind::Not: {
            // The slash of \not: through the middle of the relation at the math axis.
            const float a = axis(s), cx = w / 2;
            // At least 0.45 em each way, so that a flat sign such as a minus still gets a visible
            // slash; taller ones are crossed over half their height on each side of the axis.
            const float half = std::max(0.45f * e, (body.ascent + body.descent) / 2);
            out.lines.push_back({cx - 0.17f * e, -a + half, cx + 0.17f * e, -a - half, 0.05f * e});
            out.ascent = std::max(out.ascent, a + half);
            out.descent = std::max(out.descent, half - a);
            return out;
        }
        }
        out.ascent = std::max(out.ascent, -top);
        out.descent = std::max(out.descent, bottom);
        return out;
    }

    Box adjust(const Node& n, Style s) {
        // Always laid out in full, even for phantoms, since their purpose is to take up the
        // measurements of something not drawn.
        Box body = list(n.children[0], s);
        Box out;
        switch (n.adjust) {
        case Adjustment::Phantom:
            out.width = body.width;
            out.ascent = body.ascent;
            out.descent = body.descent;
            return out;
        case Adjustment::HPhantom:
            out.width = body.width;
            return out;
        case Adjustment::VPhantom:
            out.ascent = body.ascent;
            out.descent = body.descent;
            return out;
        // The marks are kept but the height hidden from the surroundings: SmashTop zeroes only the
        // ascent, SmashBottom only the descent, and Smash both.
        case Adjustment::Smash:
        case Adjustment::SmashTop:
        case Adjustment::SmashBottom:
            out.place(body, 0, 0);
            out.width = body.width;
            out.ascent = n.adjust == Adjustment::SmashBottom ? body.ascent : 0;
            out.descent = n.adjust == Adjustment::SmashTop ? body.descent : 0;
            return out;
        // The width is left out, so what follows is set over the same place. RLap extends to the
        // right of the current point, LLap ends at it, and CLap is centred on it.
        case Adjustment::RLap:
        case Adjustment::LLap:
        case Adjustment::CLap: {
            const float dx = n.adjust == Adjustment::RLap   ? 0
                             : n.adjust == Adjustment::LLap ? -body.width
                                                            : -body.width / 2;
            out.place(body, dx, 0);
            out.ascent = body.ascent;
            out.descent = body.descent;
            return out;
        }
        case Adjustment::Raise: {
            // A negative amount lowers the body. The extents stop at 0: an ascent of 700 lowered
            // by 800 counts as 0, not as -100.
            const float rise = n.amount * em_ * scaleOf(s);
            out.place(body, 0, -rise);
            out.width = body.width;
            out.ascent = std::max(0.0f, body.ascent + rise);
            out.descent = std::max(0.0f, body.descent - rise);
            return out;
        }
        }
        return out;
    }

    // An equation tag: its text in parentheses (none for \tag*), in text style.
    Box tagBox(const Node& n) {
        const Style s{1, false};
        // Tags collected so far are put aside and restored, so that a tag nested inside this tag's
        // text is dropped and does not join the caller's list.
        const std::vector<Box> saved = std::move(tags_);
        tags_.clear();
        Box body = n.children.empty() ? Box{} : list(n.children[0], s);
        tags_ = saved;
        if (n.starred) return body;
        Box open = glyphBox(glyphOf('('), 1), close = glyphBox(glyphOf(')'), 1);
        Box out;
        out.place(open, 0, 0);
        out.place(body, open.width, 0);
        out.place(close, open.width + body.width, 0);
        out.width = open.width + body.width + close.width;
        out.ascent = std::max({open.ascent, body.ascent, close.ascent});
        out.descent = std::max({open.descent, body.descent, close.descent});
        return out;
    }

    // Dashes of a rule drawn with `dashed`: 0.16 em on, 0.12 em off.
    void ruleAlong(Box& out, bool horizontal, bool dashed, float x, float y, float length, float t, float e) {
        // x and y are the upper left corner of the stroke; the length runs right for a horizontal
        // rule and down for a vertical one.
        if (!dashed) {
            out.rules.push_back(horizontal ? PlacedRule{x, y, length, t} : PlacedRule{x, y, t, length});
            return;
        }
        const float on = 0.16f * e, off = 0.12f * e;
        for (float at = 0; at < length; at += on + off) {
            // The last dash is cut at the end of the rule: with an em of 1000 and a length of 600,
            // dashes start at 0, 280 and 560, and the last is 40 long.
            const float d = std::min(on, length - at);
            out.rules.push_back(horizontal ? PlacedRule{x + at, y, d, t} : PlacedRule{x, y + at, t, d});
        }
    }

    // The environments: cells in rows and columns, each column aligned its way, rows at least a
    // strut apart (TeX's 0.7 and 0.3 of the 1.2 em baseline skip, times \arraystretch), rules
    // between rows and columns, and an equation tag of a row at the far right.
    Box array(const Node& n, Style s) {
        // Stands in when the node has no layout of its own, so the code below can read the
        // settings without testing for null.
        static const ArrayLayout kPlain;
        const ArrayLayout& spec = n.array ? *n.array : kPlain;
        const ArrayKind kind = n.arrayKind;
        // Cells do not inherit display style unless the layout asks for it: a matrix in a display
        // formula has text-size cells. The std::max keeps cells from growing larger than a
        // surrounding script style.
        const Style cell = spec.small          ? Style{std::max(2, s.level), s.cramped}
                           : spec.displayCells ? Style{0, s.cramped}
                                               : Style{std::max(1, s.level), s.cramped};
        const float e = em_ * scaleOf(s);
        // In aligned equations each odd column continues the formula of the column before it.
        // Passing leadingOrd for those gives a cell starting with "=" its space before the sign.
        const bool pairs = kind == ArrayKind::Aligned || kind == ArrayKind::AlignedAt;
        std::vector<Box> cells;
        std::vector<std::optional<Box>> rowTags(static_cast<std::size_t>(n.rows));
        cells.reserve(n.children.size());
        // Tags from outside the array are set aside, so that whatever is in tags_ after a row came
        // from that row. If a row has several, the last one is used.
        const std::vector<Box> outerTags = std::move(tags_);
        for (int r = 0; r < n.rows; ++r) {
            tags_.clear();
            // Cells are stored row by row, so `children` must hold rows times cols lists.
            for (int c = 0; c < n.cols; ++c)
                cells.push_back(list(n.children[static_cast<std::size_t>(r * n.cols + c)], cell, pairs && c % 2 == 1));
            if (!tags_.empty()) rowTags[static_cast<std::size_t>(r)] = std::move(tags_.back());
        }
        tags_ = outerTags;
        // The distance between baselines. At the usual 1.2 em, each row starts with at least 0.84
        // em above its baseline and 0.36 em below; small arrays use half of that.
        const float skip = spec.stretch * 1.2f * (spec.small ? 0.5f : 1.0f) * e;
        std::vector<float> colWidth(static_cast<std::size_t>(n.cols), 0.0f);
        std::vector<float> rowAscent(static_cast<std::size_t>(n.rows), 0.7f * skip);
        std::vector<float> rowDescent(static_cast<std::size_t>(n.rows), 0.3f * skip);
        for (int r = 0; r < n.rows; ++r) {
            for (int c = 0; c < n.cols; ++c) {
                const Box& b = cells[static_cast<std::size_t>(r * n.cols + c)];
                colWidth[c] = std::max(colWidth[c], b.width);
                rowAscent[r] = std::max(rowAscent[r], b.ascent);
                rowDescent[r] = std::max(rowDescent[r], b.descent);
            }
            // A tag can make its row taller, but it does not widen a column, because it stands
            // outside them.
            if (const auto& tag = rowTags[static_cast<std::size_t>(r)]) {
                rowAscent[r] = std::max(rowAscent[r], tag->ascent);
                rowDescent[r] = std::max(rowDescent[r], tag->descent);
            }
        }
        // Horizontal positions: rules, the space round each column, the column.
        const float t = 0.04f * e, ruleSep = 0.2f * e;
        const float colSep = spec.small ? 0.2778f * e : 0.5f * e; // \arraycolsep
        // An explicit column setting wins; columns beyond the listed ones use the default of the
        // kind. For aligned equations that is right then left, so each pair meets at its alignment
        // point.
        const auto alignOf = [&](int c) -> char {
            if (c < static_cast<int>(spec.columns.size())) return spec.columns[static_cast<std::size_t>(c)].align;
            switch (kind) {
            case ArrayKind::Cases:
            case ArrayKind::Lines:
                return 'l';
            case ArrayKind::Aligned:
            case ArrayKind::AlignedAt:
                return c % 2 == 0 ? 'r' : 'l';
            default:
                return 'c';
            }
        };
        std::vector<float> colX(static_cast<std::size_t>(n.cols), 0.0f);
        struct VRule {
            float x;
            bool dashed;
        };
        std::vector<VRule> vrules;
        // Advances x past the rules it records, so vertical rules do take up width: "||" occupies
        // 0.04 + 0.2 + 0.04 = 0.28 em. Their length is not known yet, which is why they are drawn
        // only after the rows.
        const auto placeRules = [&](const std::string& rules, float& x) {
            for (std::size_t i = 0; i < rules.size(); ++i) {
                if (i > 0) x += ruleSep;
                vrules.push_back({x, rules[i] == ':'});
                x += t;
            }
        };
        float x = 0;
        for (int c = 0; c < n.cols; ++c) {
            if (c < static_cast<int>(spec.columns.size()))
                placeRules(spec.columns[static_cast<std::size_t>(c)].rulesBefore, x);
            // Only the plain array has space outside its first and last columns. The other kinds
            // add space between columns alone, and AlignedAt adds none.
            if (kind == ArrayKind::Array) {
                x += colSep;
            } else if (c > 0) {
                if (kind == ArrayKind::Matrix) x += 2 * colSep;
                if (kind == ArrayKind::Cases) x += e;                 // the conditions a quad on
                if (kind == ArrayKind::Aligned && c % 2 == 0) x += e; // the next pair of columns
            }
            colX[c] = x;
            x += colWidth[c];
            if (kind == ArrayKind::Array) x += colSep;
        }
        placeRules(spec.trailingRules, x);
        const float bodyWidth = x;
        // Vertical positions: row gaps (\\[len], and a jot between the lines of aligned
        // equations), rules between rows taking no room save the space between doubled ones.
        const bool jot = spec.displayCells && kind != ArrayKind::Array && kind != ArrayKind::Cases;
        std::vector<float> gapAfter(static_cast<std::size_t>(n.rows), 0.0f);
        // Stops before the last row, so no gap is added under the array.
        for (int r = 0; r + 1 < n.rows; ++r) {
            float g =
                r < static_cast<int>(spec.rowGapAfter.size()) ? spec.rowGapAfter[static_cast<std::size_t>(r)] * e : 0;
            if (jot) g += 0.3f * e;
            gapAfter[r] = g;
        }
        float height = 0;
        for (int r = 0; r < n.rows; ++r) height += rowAscent[r] + rowDescent[r] + gapAfter[r];
        // Centres the array on the math axis: a height of 2000 with the axis at 250 puts the top
        // at 1250 and leaves 750 below the baseline.
        const float top = height / 2 + axis(s);
        Box out;
        float y = top; // the top of the current row, up from the main baseline
        // Boundary r is the edge above row r, and boundary n.rows is the bottom of the array. Each
        // character of the boundary's string is one rule, with '.' for a dashed one.
        const auto hlinesAt = [&](int boundary, float at) {
            if (boundary >= static_cast<int>(spec.hlines.size())) return;
            const std::string& rules = spec.hlines[static_cast<std::size_t>(boundary)];
            for (std::size_t i = 0; i < rules.size(); ++i) {
                const float step = static_cast<float>(i) * (ruleSep + t);
                // The first and last rules lie inside the array's box; doubled ones go inwards.
                const float ry = boundary == 0 ? -at + step : boundary == n.rows ? -at - t - step : -at - t / 2 + step;
                ruleAlong(out, true, rules[i] == '.', 0, ry, bodyWidth, t, e);
            }
        };
        for (int r = 0; r < n.rows; ++r) {
            hlinesAt(r, y);
            // y and baseline are heights upwards from the main baseline, so both change sign when
            // marks are placed.
            const float baseline = y - rowAscent[r];
            for (int c = 0; c < n.cols; ++c) {
                const Box& b = cells[static_cast<std::size_t>(r * n.cols + c)];
                float cx = colX[c];
                const char align = alignOf(c);
                if (align == 'r') cx += colWidth[c] - b.width;
                if (align == 'c') cx += (colWidth[c] - b.width) / 2;
                out.place(b, cx, -baseline);
            }
            y = baseline - rowDescent[r] - gapAfter[r];
        }
        hlinesAt(n.rows, y);
        // Each vertical rule runs in one stroke over the full height, so row gaps do not interrupt
        // it.
        for (const VRule& v : vrules) ruleAlong(out, false, v.dashed, v.x, -top, height, t, e);
        out.width = bodyWidth;
        out.ascent = top;
        out.descent = height - top;
        // Tags of rows a gap beyond the widest row, right-aligned with one another.
        float tagWidth = 0;
        for (const auto& tag : rowTags)
            if (tag) tagWidth = std::max(tagWidth, tag->width);
        if (tagWidth > 0) {
            // Column widths and rules are settled by now, so tags start two ems past the body and
            // cannot disturb it.
            const float tx = bodyWidth + 2 * e;
            // Walks the rows again with the same steps as the drawing loop above; the two must
            // agree, or tags would leave their rows' baselines.
            float rowTop = top;
            for (int r = 0; r < n.rows; ++r) {
                const float baseline = rowTop - rowAscent[r];
                if (const auto& tag = rowTags[static_cast<std::size_t>(r)])
                    out.place(*tag, tx + tagWidth - tag->width, -baseline);
                rowTop = baseline - rowDescent[r] - gapAfter[r];
            }
            out.width = tx + tagWidth;
        }
        return out;
    }

    // Held by reference, so the font must outlive the layout.
    const MathFont& f_;
    float em_;
    float size_ = 1;        // the size of \tiny ... \Huge now in force
    std::vector<Box> tags_; // \tag boxes met in the lists laid out since the owner last took them
};

} // namespace

namespace {

// Bounds of what is actually drawn. The edges start inverted, so the first add() sets all four,
// and any() stays false while nothing has been added.
struct Ink {
    float left = 1e30f, right = -1e30f, top = 1e30f, bottom = -1e30f; // y down
    bool any() const { return left <= right; }
    void add(float l, float t, float r, float b) {
        left = std::min(left, l);
        right = std::max(right, r);
        top = std::min(top, t);
        bottom = std::max(bottom, b);
    }
};

// Where the marks of the box from the given starts to its ends are drawn.
Ink inkOf(const MathFont& font, const Box& b, std::size_t g0, std::size_t g1, std::size_t r0, std::size_t r1,
          std::size_t l0, std::size_t l1) {
    // The ranges are half open, which lets the same code measure the whole box or only the marks
    // of one piece.
    Ink ink;
    for (std::size_t i = g0; i < g1; ++i) {
        const PlacedGlyph& g = b.glyphs[i];
        const GlyphMetrics m = font.metrics(g.glyph, g.font);
        // Glyphs without ink are skipped, as their position alone would stretch the bounds.
        if (m.inkWidth <= 0) continue;
        ink.add(g.x + m.left * g.scale, g.y - m.ascent * g.scale, g.x + (m.left + m.inkWidth) * g.scale,
                g.y + m.descent * g.scale);
    }
    for (std::size_t i = r0; i < r1; ++i) {
        const PlacedRule& r = b.rules[i];
        ink.add(r.x, r.y, r.x + r.width, r.y + r.height);
    }
    for (std::size_t i = l0; i < l1; ++i) {
        const PlacedLine& l = b.lines[i];
        // Half the thickness is added on all sides whatever the slope, which may slightly
        // overstate a slanted line but does not cut it off.
        const float h = l.thickness / 2;
        ink.add(std::min(l.x1, l.x2) - h, std::min(l.y1, l.y2) - h, std::max(l.x1, l.x2) + h, std::max(l.y1, l.y2) + h);
    }
    return ink;
}

// Pieces share the coordinates of the marks and must move with them. The box's width is left for
// the caller to adjust.
void moveRight(Box& b, float dx) {
    for (auto& g : b.glyphs) g.x += dx;
    for (auto& r : b.rules) r.x += dx;
    for (auto& l : b.lines) {
        l.x1 += dx;
        l.x2 += dx;
    }
    for (auto& p : b.pieces) {
        p.x0 += dx;
        p.x1 += dx;
    }
}

} // namespace

// Gives back either a box or an error text, so callers should look at the error first. Logical
// widths leave out overhanging ink such as accents and slanted letters; the second half enlarges
// the box to include it.
LayoutResult layoutMath(const MathFont& font, const NodeList& nodes, MathStyle style) {
    LayoutResult result;
    try {
        Layout layout(font);
        // Nothing surrounds the outermost formula, so Inherit means text style here.
        const int level = style == MathStyle::Inherit ? 1 : static_cast<int>(style);
        std::vector<Piece> pieces;
        // Break places are collected only outside display style; passing null turns the
        // bookkeeping in list() off.
        Box box = layout.list(nodes, {level, false}, false, level >= 1 ? &pieces : nullptr);
        std::vector<Box> tags = layout.takeTags();
        if (!tags.empty()) {
            // The tag a gap after the formula, on its baseline; a tagged formula does not break.
            const Box& tag = tags.back();
            // With several tags in one formula only the last is drawn, two ems after the end of
            // the formula.
            const float x = box.width + 2 * font.unitsPerEm();
            box.place(tag, x, 0);
            box.width = x + tag.width;
            box.ascent = std::max(box.ascent, tag.ascent);
            box.descent = std::max(box.descent, tag.descent);
            pieces.clear();
        }
        // Must come before the shift below, because moveRight moves the pieces stored in the box.
        box.pieces = std::move(pieces);
        const Ink ink = inkOf(font, box, 0, box.glyphs.size(), 0, box.rules.size(), 0, box.lines.size());
        if (ink.any()) {
            // Ink starting at -50 moves everything right by 50, and a width of 1000 becomes 1050,
            // since subtracting a negative edge adds to it.
            if (ink.left < 0) {
                moveRight(box, -ink.left);
                box.width -= ink.left;
            }
            // The ink was measured before the move, so its right edge is corrected by the same
            // amount: with a right edge of 1010 the width becomes 1060.
            box.width = std::max(box.width, ink.right - std::min(0.0f, ink.left));
            box.ascent = std::max(box.ascent, -ink.top);
            box.descent = std::max(box.descent, ink.bottom);
        }
        // Each piece's marks run from the previous piece's ends to its own, so the pieces must be
        // visited in order and these starts advanced even when a piece has no ink.
        std::size_t g = 0, r = 0, l = 0;
        for (Piece& p : box.pieces) {
            const Ink pi = inkOf(font, box, g, p.glyphEnd, r, p.ruleEnd, l, p.lineEnd);
            if (pi.any()) {
                // A piece only grows to hold its ink, so it keeps its logical extent where that is
                // larger.
                p.x0 = std::min(p.x0, pi.left);
                p.x1 = std::max(p.x1, pi.right);
                p.ascent = std::max(p.ascent, -pi.top);
                p.descent = std::max(p.descent, pi.bottom);
            }
            g = p.glyphEnd;
            r = p.ruleEnd;
            l = p.lineEnd;
        }
        result.box = std::move(box);
    } catch (const LayoutFailure& f) {
        // Nothing has been moved into result.box when a failure arrives, so no half-built formula
        // is returned.
        result.error = f.message;
    }
    return result;
}

} // namespace quirn::texmath
