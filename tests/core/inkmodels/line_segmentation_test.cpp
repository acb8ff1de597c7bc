// Lines of writing told apart: a band of ink close to a line is a piece of it (an i's dots drawn
// as ticks, a descender the pen lifted from, the top of a t), but a line of small letters written
// close under a taller line is a line of its own.
#include "inkmodels/glyph_font.h"
#include "inkmodels/ink_reader.h"
#include "inkmodels/ink_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quirn::core::inkmodels {
namespace {

constexpr double kSize = 40; // digit height in ink units

// `text` in our font as written (neatness 1), y up, its baseline at `baseline`.
std::vector<Polyline> written(const std::string& text, double left, double baseline) {
    InkStyle style;
    style.size = kSize;
    std::vector<Polyline> out = writeText(GlyphFont::builtIn(), style, text, 1.0);
    for (Polyline& s : out)
        for (Pt& p : s) p = Pt{left + p.x, baseline + kSize - p.y};
    return out;
}

Box boxOf(const Polyline& s) {
    Box b;
    for (const Pt& p : s) b.add(p);
    return b;
}

// Every dot drawn as a short upright tick `height` digit heights tall, as many hands dot an i.
std::vector<Polyline> dotsAsTicks(std::vector<Polyline> strokes, double height) {
    for (Polyline& s : strokes) {
        const Box b = boxOf(s);
        if (std::max(b.width(), b.height()) > 0.1 * kSize) continue;
        const Pt foot{b.left, b.bottom - 0.05 * kSize};
        s = {foot, Pt{foot.x + 0.02 * kSize, foot.y + height * kSize}};
    }
    return strokes;
}

// Every stroke that runs below the baseline lifted there: its descender a stroke of its own,
// begun a little below where the pen stopped.
std::vector<Polyline> descendersApart(const std::vector<Polyline>& strokes, double baseline) {
    std::vector<Polyline> out;
    for (const Polyline& s : strokes) {
        Polyline run;
        bool below = false;
        for (const Pt& p : s) {
            const bool under = p.y < baseline - 0.02 * kSize;
            if (under != below && !run.empty()) {
                if (run.size() >= 2) out.push_back(run);
                run.clear();
            }
            below = under;
            run.push_back(under ? Pt{p.x, p.y - 0.04 * kSize} : p);
        }
        if (run.size() >= 2) out.push_back(run);
    }
    return out;
}

// The top of every t lifted off: the stem from the top to the x-height a stroke of its own.
std::vector<Polyline> tTopsApart(const std::vector<Polyline>& strokes, double baseline) {
    std::vector<Polyline> out;
    for (const Polyline& s : strokes) {
        const Box b = boxOf(s);
        if (b.top < baseline + 0.8 * kSize || b.width() > 0.4 * kSize) {
            out.push_back(s);
            continue;
        }
        Polyline top, rest;
        for (const Pt& p : s) (p.y > baseline + 0.55 * kSize ? top : rest).push_back(p);
        for (Polyline* part : {&top, &rest})
            if (part->size() >= 2) out.push_back(std::move(*part));
    }
    return out;
}

struct Case {
    const char* what;
    std::vector<std::vector<Polyline>> lines; // each line's strokes, top line first
};

// The strokes of the lines in order, and for each line the indices of its strokes.
std::pair<std::vector<Polyline>, std::vector<std::vector<std::size_t>>> laidOut(const Case& c) {
    std::vector<Polyline> strokes;
    std::vector<std::vector<std::size_t>> lines;
    for (const std::vector<Polyline>& line : c.lines) {
        lines.emplace_back();
        for (const Polyline& s : line) {
            lines.back().push_back(strokes.size());
            strokes.push_back(s);
        }
    }
    return {strokes, lines};
}

TEST(InkLines, BandsCloseToALineArePiecesOfItButALineOfSmallLettersIsNot) {
    // Baselines in digit heights below the first line's; a pitch of 1.3 is close writing, with
    // the upper line's descenders and the lower line's tops 0.45 apart.
    const double b0 = 0;
    const Case cases[] = {
        {"one line", {written("Tips 42", 0, b0)}},
        {"two lines of capitals and digits", {written("Tips 42", 0, b0), written("Hello 17", 0, b0 - 1.6 * kSize)}},
        {"small letters close under a line with descenders",
         {written("Tips 42", 0, b0), written("ace", 0, b0 - 1.3 * kSize)}},
        {"small letters close under a line without descenders",
         {written("Hello 17", 0, b0), written("mum", 0, b0 - 1.2 * kSize)}},
        {"small letters close under small letters with descenders",
         {written("gap", 0, b0), written("ace", 0, b0 - 1.1 * kSize)}},
        {"a line of small letters whose dots are ticks", {dotsAsTicks(written("mini", 0, b0), 0.2)}},
        {"dots as ticks over small letters, a line below",
         {dotsAsTicks(written("mini", 0, b0), 0.2), written("Tips 42", 0, b0 - 1.6 * kSize)}},
        {"descenders written apart", {descendersApart(written("gap jump", 0, b0), b0)}},
        {"descenders apart over a line of small letters",
         {descendersApart(written("gap", 0, b0), b0), written("ace", 0, b0 - 1.3 * kSize)}},
        {"the tops of t lifted off", {tTopsApart(written("cat", 0, b0), b0)}},
    };
    for (const Case& c : cases) {
        const auto [strokes, lines] = laidOut(c);
        std::vector<std::vector<std::size_t>> found = segmentLines(strokes);
        for (auto& line : found) std::sort(line.begin(), line.end());
        EXPECT_EQ(found, lines) << c.what;
    }
}

} // namespace
} // namespace quirn::core::inkmodels
