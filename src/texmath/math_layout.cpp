// TeX's math layout (The TeXbook, appendix G) with the OpenType MATH constants in place of TeX's
// font parameters: atoms become boxes, neighbours get TeX's inter-atom spaces, and scripts,
// fractions, radicals, limits and delimiters are placed from the font's own measurements.
#include "texmath/math_layout.h"

#include <algorithm>
#include <cstdio>

namespace quirn::texmath {

void Box::place(const Box& other, float dx, float dy) {
    glyphs.reserve(glyphs.size() + other.glyphs.size());
    for (const auto& g : other.glyphs) glyphs.push_back({g.glyph, g.x + dx, g.y + dy, g.scale, g.font});
    for (const auto& r : other.rules) rules.push_back({r.x + dx, r.y + dy, r.width, r.height});
}

namespace {

struct LayoutFailure {
    std::string message;
};

struct Style {
    int level = 1; // 0 display, 1 text, 2 script, 3 scriptscript
    bool cramped = false;
};

Style superscriptStyle(Style s) {
    return {s.level < 2 ? 2 : 3, s.cramped};
}
Style subscriptStyle(Style s) {
    return {s.level < 2 ? 2 : 3, true};
}
Style numeratorStyle(Style s) {
    return {s.level == 0 ? 1 : s.level == 1 ? 2 : 3, s.cramped};
}
Style denominatorStyle(Style s) {
    return {numeratorStyle(s).level, true};
}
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

void shiftDown(Box& b, float dy) {
    for (auto& g : b.glyphs) g.y += dy;
    for (auto& r : b.rules) r.y += dy;
    b.ascent -= dy;
    b.descent += dy;
}

std::string hexCodepoint(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

class Layout {
public:
    explicit Layout(const MathFont& font) : f_(font), em_(font.unitsPerEm()) {}

    Box list(const NodeList& nodes, Style s, bool leadingOrd = false) {
        struct Item {
            Box box;
            AtomClass cls;
            bool space;
        };
        std::vector<Item> items;
        items.reserve(nodes.size());
        for (const auto& n : nodes) {
            if (n.kind == NodeKind::Space && !n.sub && !n.sup) {
                Box b;
                b.width = n.amount * mu(s);
                items.push_back({std::move(b), AtomClass::Ord, true});
                continue;
            }
            items.push_back({atom(n, s), n.cls, false});
        }
        // A binary operator with nothing to bind on its left, or before a relation, closing or
        // punctuation, is ordinary (TeX rules 5 and 6).
        int prev = -1;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            if (items[i].space) continue;
            AtomClass& c = items[i].cls;
            const bool prevBinds = prev < 0
                                       ? !leadingOrd
                                       : (items[prev].cls == AtomClass::Bin || items[prev].cls == AtomClass::Op ||
                                          items[prev].cls == AtomClass::Rel || items[prev].cls == AtomClass::Open ||
                                          items[prev].cls == AtomClass::Punct);
            if (c == AtomClass::Bin && prevBinds) c = AtomClass::Ord;
            if ((c == AtomClass::Rel || c == AtomClass::Close || c == AtomClass::Punct) && prev >= 0 &&
                items[prev].cls == AtomClass::Bin)
                items[prev].cls = AtomClass::Ord;
            prev = i;
        }
        if (prev >= 0 && items[prev].cls == AtomClass::Bin) items[prev].cls = AtomClass::Ord;

        Box out;
        float x = 0;
        int last = leadingOrd ? -2 : -1; // -2: an invisible ordinary atom before the first
        bool first = true;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            Item& it = items[i];
            if (!it.space) {
                const int left = last >= 0 ? static_cast<int>(items[last].cls) : last == -2 ? 0 : -1;
                if (left >= 0) {
                    const int sp = kSpacing[left][static_cast<int>(it.cls)];
                    if (sp > 0 || (sp < 0 && s.level <= 1)) x += static_cast<float>(sp < 0 ? -sp : sp) * mu(s);
                }
                last = i;
            }
            out.place(it.box, x, 0);
            out.ascent = std::max(out.ascent, it.box.ascent);
            out.descent = std::max(out.descent, it.box.descent);
            x += it.box.width;
            if (items.size() == 1 && first) {
                // The atom's width already holds its italic correction; only the glyph is passed on.
                out.baseGlyph = it.box.baseGlyph;
            }
            first = false;
        }
        out.width = x;
        return out;
    }

    Box atom(const Node& n, Style s) {
        Box nucleus = nucleusOf(n, s);
        const bool isOperator = n.kind == NodeKind::BigOperator || n.kind == NodeKind::OperatorName;
        if (!n.sub && !n.sup) {
            if (n.kind == NodeKind::Symbol) nucleus.width += nucleus.italic;
            return nucleus;
        }
        const bool above = (isOperator && (n.limits == Limits::Above || (n.limits == Limits::Auto && s.level == 0))) ||
                           (n.kind == NodeKind::Group && n.limits == Limits::Above); // \overset and friends
        if (above) return limits(n, std::move(nucleus), s);
        return scripts(n, std::move(nucleus), s, isOperator);
    }

private:
    float scaleOf(Style s) const {
        if (s.level == 2) return f_.constant(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0f;
        if (s.level == 3) return f_.constant(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0f;
        return 1.0f;
    }
    float k(hb_ot_math_constant_t c, Style s) const { return f_.constant(c) * scaleOf(s); }
    float mu(Style s) const { return em_ / 18.0f * scaleOf(s); }
    float axis(Style s) const { return k(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, s); }

    std::uint32_t glyphOf(char32_t cp) const {
        const std::uint32_t g = f_.glyph(cp);
        if (g == 0) throw LayoutFailure{"the math font has no glyph for " + hexCodepoint(cp)};
        return g;
    }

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

    Box textRun(const std::u32string& text, Style s) const {
        Box b;
        const float scale = scaleOf(s);
        float x = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            if (c == ' ' || c == 0x00A0) {
                const std::uint32_t g = f_.glyph(' ');
                x += g ? f_.metrics(g).advance * scale : em_ * scale / 3;
                continue;
            }
            if (c == 0x2003 || c == 0x2009) {
                x += (c == 0x2003 ? em_ : em_ / 6) * scale;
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
            x = shapeRun(text.substr(i, end - i), font, scale, x, b);
            i = end - 1;
        }
        b.width = x;
        return b;
    }

    float shapeRun(const std::u32string& run, int font, float scale, float x, Box& b) const {
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(run.data()), static_cast<int>(run.size()), 0,
                            static_cast<int>(run.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(f_.hbFont(font), buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        for (unsigned k = 0; k < count; ++k) {
            const GlyphMetrics m = f_.metrics(info[k].codepoint, font);
            const float gx = x + static_cast<float>(pos[k].x_offset) * scale;
            const float gy = -static_cast<float>(pos[k].y_offset) * scale;
            b.glyphs.push_back({info[k].codepoint, gx, gy, scale, static_cast<std::uint8_t>(font)});
            b.ascent = std::max(b.ascent, m.ascent * scale - gy);
            b.descent = std::max(b.descent, m.descent * scale + gy);
            x += static_cast<float>(pos[k].x_advance) * scale;
        }
        hb_buffer_destroy(buf);
        return x;
    }

    Style forced(Style s, MathStyle m) const {
        if (m == MathStyle::Inherit) return s;
        return {static_cast<int>(m), s.cramped};
    }

    Box nucleusOf(const Node& n, Style s) {
        switch (n.kind) {
        case NodeKind::Symbol:
            return glyphBox(glyphOf(n.codepoint), scaleOf(s));
        case NodeKind::Group: {
            Box b = n.children.empty() ? Box{} : list(n.children[0], forced(s, n.style));
            if (n.cls != AtomClass::Ord) b.baseGlyph = 0;
            return b;
        }
        case NodeKind::Space: {
            Box b;
            b.width = n.amount * mu(s);
            return b;
        }
        case NodeKind::Text:
            return textRun(n.text, s);
        case NodeKind::OperatorName:
            return textRun(n.text, s);
        case NodeKind::BigOperator:
            return bigOperator(n.codepoint, s);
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
        }
        return {};
    }

    Box scripts(const Node& n, Box nucleus, Style s, bool isOperator) {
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
            shiftUp = std::max({dropUp, base, sup.descent + k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, s)});
        }
        if (n.sub && !n.sup) {
            shiftDown = std::max({dropDown, k(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, s),
                                  sub.ascent - k(HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX, s)});
        } else if (n.sub) {
            shiftDown = std::max(dropDown, k(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, s));
            const float gapMin = k(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN, s);
            const float gap = (shiftUp - sup.descent) - (sub.ascent - shiftDown);
            if (gap < gapMin) {
                shiftDown += gapMin - gap;
                const float psi =
                    k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT, s) - (shiftUp - sup.descent);
                if (psi > 0) {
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
        out.width = width + k(HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT, s);
        return out;
    }

    Box limits(const Node& n, Box nucleus, Style s) {
        Box sup, sub;
        if (n.sup) sup = list(*n.sup, superscriptStyle(s));
        if (n.sub) sub = list(*n.sub, subscriptStyle(s));
        const float w = std::max({nucleus.width, sup.width, sub.width});
        const float ic = nucleus.italic;
        float nx = (w - nucleus.width) / 2;
        float supX = (w - sup.width) / 2 + ic / 2;
        float subX = (w - sub.width) / 2 - ic / 2;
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
        for (const auto& v : f_.variants(base, true)) {
            best = v.glyph;
            const GlyphMetrics m = f_.metrics(v.glyph);
            if ((m.ascent + m.descent) * scale >= target) return glyphBox(v.glyph, scale);
        }
        const std::vector<GlyphPart> parts = f_.assembly(base, true);
        if (parts.empty()) return glyphBox(best, scale);
        return assemble(parts, target / scale, scale, true);
    }

    // A glyph at least `target` wide, as stretchVertical but along the baseline (arrows over).
    Box stretchHorizontal(char32_t cp, float target, Style s) {
        const float scale = scaleOf(s);
        const std::uint32_t base = glyphOf(cp);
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
            overlap = (sum - target) / static_cast<float>(seq.size() - 1);
            overlap = std::max(minOverlap, std::min(overlap, std::max(maxOverlap, minOverlap)));
        }
        Box b;
        float pos = 0;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            const GlyphMetrics m = f_.metrics(seq[i]->glyph);
            if (vertical) {
                b.glyphs.push_back({seq[i]->glyph, 0, -(pos + m.descent) * scale, scale});
                b.width = std::max(b.width, m.advance * scale);
            } else {
                b.glyphs.push_back({seq[i]->glyph, pos * scale, 0, scale});
                b.ascent = std::max(b.ascent, m.ascent * scale);
                b.descent = std::max(b.descent, m.descent * scale);
            }
            pos += seq[i]->fullAdvance - (i + 1 < seq.size() ? overlap : 0);
        }
        if (vertical) {
            b.ascent = pos * scale;
            b.descent = 0;
        } else {
            b.width = pos * scale;
        }
        return b;
    }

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
            segments.push_back(list(child, s));
            ascent = std::max(ascent, segments.back().ascent);
            descent = std::max(descent, segments.back().descent);
        }
        float target;
        if (n.amount > 0) {
            target = n.amount * em_ * scaleOf(s);
        } else {
            const float a = axis(s);
            const float delta = std::max(ascent - a, descent + a);
            target = std::max(2 * delta * 0.901f, 2 * delta - 0.5f * em_ * scaleOf(s));
        }
        std::vector<Box> parts;
        parts.push_back(delimiter(n.left, target, s));
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i > 0) parts.push_back(delimiter(i - 1 < n.text.size() ? n.text[i - 1] : 0, target, s));
            parts.push_back(std::move(segments[i]));
        }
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
            up = std::max(up, a + ruleThickness / 2 + gapNum + num.descent);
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
            if (gap < gapMin) {
                up += (gapMin - gap) / 2;
                down += (gapMin - gap) / 2;
            }
        }
        const float pad = n.rule ? 0.12f * em_ * scaleOf(s) : 0;
        const float w = std::max(num.width, den.width);
        Box out;
        out.place(num, pad + (w - num.width) / 2, -up);
        out.place(den, pad + (w - den.width) / 2, down);
        if (n.rule) out.rules.push_back({pad, -(a + ruleThickness / 2), w, ruleThickness});
        out.width = w + 2 * pad;
        out.ascent = std::max(up + num.ascent, a + ruleThickness / 2);
        out.descent = std::max(down + den.descent, ruleThickness / 2 - a);
        if (n.left == 0 && n.right == 0) return out;
        // \binom: the stack between growing parentheses.
        const float delta = std::max(out.ascent - a, out.descent + a);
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
        const float target = body.ascent + body.descent + gap + t;
        Box sign = stretchVertical(0x221A, target, s);
        const float signHeight = sign.ascent + sign.descent;
        if (signHeight > target) gap += (signHeight - target) / 2;
        const float top = body.ascent + gap + t;
        shiftDown(sign, sign.ascent - top);

        Box out;
        float x = 0;
        if (n.children.size() > 1) {
            const Box index = list(n.children[1], {3, false});
            const float before = k(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, s);
            const float after = k(HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, s);
            const float raise =
                f_.constant(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT) / 100.0f * signHeight;
            const float baseline = sign.descent - raise; // below the main baseline, positive down
            out.place(index, before, baseline);
            out.ascent = std::max(out.ascent, index.ascent - baseline);
            x = std::max(0.0f, before + index.width + after);
        }
        out.place(sign, x, 0);
        x += sign.width;
        out.place(body, x, 0);
        out.rules.push_back({x, -top, body.width, t});
        out.width = x + body.width;
        out.ascent = std::max(out.ascent, top + extra);
        out.descent = std::max({out.descent, body.descent, sign.descent});
        return out;
    }

    Box accent(const Node& n, Style s) {
        const Box body = list(n.children[0], cramped(s));
        if (n.amount > 0) { // \overrightarrow and friends: an arrow as wide as the body
            Box arrow = stretchHorizontal(n.codepoint, body.width, s);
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
        for (const auto& v : f_.variants(base, false)) {
            if (v.advance * scale > body.width && v.glyph != base) break;
            chosen = v.glyph;
        }
        const Box mark = glyphBox(chosen, scale);
        const bool single = body.glyphs.size() == 1 && body.baseGlyph != 0;
        const float baseAttach = single ? f_.topAccentAttachment(body.baseGlyph) * scale : body.width / 2;
        const float markAttach = f_.topAccentAttachment(chosen) * scale;
        const float accentBase = k(HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT, s);
        const float raise = std::max(0.0f, body.ascent - accentBase);
        Box out;
        out.place(body, 0, 0);
        out.place(mark, baseAttach - markAttach, -raise);
        out.width = body.width;
        out.italic = body.italic;
        out.ascent = std::max(body.ascent, mark.ascent + raise);
        out.descent = body.descent;
        return out;
    }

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

    Box array(const Node& n, Style s) {
        const bool aligned = n.arrayKind == ArrayKind::Aligned;
        const Style cell = aligned ? Style{0, s.cramped} : Style{std::max(1, s.level), s.cramped};
        const float scale = scaleOf(cell);
        std::vector<Box> cells;
        cells.reserve(n.children.size());
        for (int r = 0; r < n.rows; ++r)
            for (int c = 0; c < n.cols; ++c)
                cells.push_back(
                    list(n.children[static_cast<std::size_t>(r * n.cols + c)], cell, aligned && c % 2 == 1));
        std::vector<float> colWidth(static_cast<std::size_t>(n.cols), 0.0f);
        std::vector<float> rowAscent(static_cast<std::size_t>(n.rows), 0.85f * em_ * scale);
        std::vector<float> rowDescent(static_cast<std::size_t>(n.rows), 0.35f * em_ * scale);
        for (int r = 0; r < n.rows; ++r) {
            for (int c = 0; c < n.cols; ++c) {
                const Box& b = cells[static_cast<std::size_t>(r * n.cols + c)];
                colWidth[c] = std::max(colWidth[c], b.width);
                rowAscent[r] = std::max(rowAscent[r], b.ascent);
                rowDescent[r] = std::max(rowDescent[r], b.descent);
            }
        }
        const float rowGap = (aligned ? 0.3f : n.arrayKind == ArrayKind::Cases ? 0.1f : 0.0f) * em_ * scale;
        float height = 0;
        for (int r = 0; r < n.rows; ++r) height += rowAscent[r] + rowDescent[r] + (r > 0 ? rowGap : 0);
        const float top = height / 2 + axis(s);
        std::vector<float> colX(static_cast<std::size_t>(n.cols), 0.0f);
        float x = n.arrayKind == ArrayKind::Cases ? 0.12f * em_ * scale : 0;
        for (int c = 0; c < n.cols; ++c) {
            if (c > 0) x += (aligned && c % 2 == 1) ? 0 : em_ * scale;
            colX[c] = x;
            x += colWidth[c];
        }
        Box out;
        out.width = x;
        float y = top; // baseline of the current row, up from the main baseline
        for (int r = 0; r < n.rows; ++r) {
            if (r > 0) y -= rowGap;
            y -= rowAscent[r];
            for (int c = 0; c < n.cols; ++c) {
                const Box& b = cells[static_cast<std::size_t>(r * n.cols + c)];
                float cx = colX[c];
                if (aligned) {
                    if (c % 2 == 0) cx += colWidth[c] - b.width;
                } else if (n.arrayKind == ArrayKind::Matrix) {
                    cx += (colWidth[c] - b.width) / 2;
                }
                out.place(b, cx, -y);
            }
            y -= rowDescent[r];
        }
        out.ascent = top;
        out.descent = height - top;
        return out;
    }

    const MathFont& f_;
    float em_;
};

} // namespace

LayoutResult layoutMath(const MathFont& font, const NodeList& nodes, MathStyle style) {
    LayoutResult result;
    try {
        Layout layout(font);
        const int level = style == MathStyle::Inherit ? 1 : static_cast<int>(style);
        result.box = layout.list(nodes, {level, false});
    } catch (const LayoutFailure& f) {
        result.error = f.message;
    }
    return result;
}

} // namespace quirn::texmath
