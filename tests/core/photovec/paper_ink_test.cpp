// The writing of a photographed paper page and nothing else: ruled and squared paper, a margin,
// blue and black pens and pencil, a tilted and a shadowed page on a table. The ink lands where it
// was written on the paper (the paper fills the notebook page), the rulings and the margin do
// not, and a student's own long line, as dark as the writing, stays.
#include "paper_photos.h"
#include "photovec/paper_ink.h"
#include "photovec/photo_vector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quirn::core::photovec {
namespace {

using test::PageLine;

std::vector<PageLine> writing() {
    std::vector<PageLine> w = test::writtenOnPage("2+3=5");
    w.push_back({{200, 403}, {620, 403}}); // a line ruled by the student between two rulings
    w.push_back(test::ellipse(450, 640, 120, 60));
    return w;
}

struct Case {
    const char* name;
    test::PaperSpec paper;
    test::Shot shot;
};

std::vector<Case> cases() {
    test::PaperSpec ruled;
    test::PaperSpec squared;
    squared.paper = test::Paper::squared;
    squared.pen = {20, 20, 22};
    test::PaperSpec pencil;
    pencil.pen = {112, 112, 116};
    pencil.penWidth = 1.4;
    test::PaperSpec black = ruled;
    black.pen = {18, 18, 20};
    test::Shot flat;
    flat.corners = {0, 0, 1536, 0, 1536, 2048, 0, 2048};
    flat.width = 1536;
    flat.height = 2048;
    test::Shot tilted; // the default: the page at a slant on the table
    test::Shot shadowed = tilted;
    shadowed.shadow = 0.45;
    return {{"ruled_blue_pen_flat", ruled, flat},
            {"ruled_blue_pen_tilted", ruled, tilted},
            {"squared_black_pen_tilted", squared, tilted},
            {"ruled_pencil_tilted", pencil, tilted},
            {"ruled_black_pen_shadowed", black, shadowed}};
}

// Distance from (x, y) to the nearest written point, in page units.
double toWriting(const std::vector<PageLine>& w, double x, double y) {
    double best = 1e9;
    for (const PageLine& l : w)
        for (std::size_t i = 0; i < l.size(); ++i) {
            const auto& a = l[i];
            const auto& b = i + 1 < l.size() ? l[i + 1] : l[i];
            const double dx = b[0] - a[0], dy = b[1] - a[1];
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / len2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(x - (a[0] + t * dx), y - (a[1] + t * dy)));
        }
    return best;
}

void saveMask(const InkMask& m, const std::string& name) {
    const char* dir = std::getenv("QUIRN_ARTIFACTS_DIR");
    if (!dir) return;
    test::Canvas c(m.width, m.height, 255);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.ink[std::size_t(y) * m.width + x]) c.set(x, y, 0, 0, 0);
    const std::vector<uint8_t> bytes = c.jpeg(92);
    if (FILE* f = std::fopen((std::string(dir) + "/" + name + ".jpg").c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

TEST(PaperInk, KeepsTheWritingWhereItWasAndLeavesTheRulingsOut) {
    const std::vector<PageLine> w = writing();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const test::Canvas photo = test::photograph(test::flatPage(c.paper, w), c.shot);
        const InkMask m = paperInk(photo.jpeg(88), 768, 1024);
        saveMask(m, std::string("paper_ink_") + c.name);
        ASSERT_EQ(m.width, 768);
        ASSERT_EQ(m.height, 1024);
        int inkTotal = 0, stray = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                if (!m.ink[std::size_t(y) * m.width + x]) continue;
                ++inkTotal;
                if (toWriting(w, x + 0.5, y + 0.5) > 6) ++stray;
            }
        ASSERT_GT(inkTotal, 500) << "the writing was found";
        // Nothing but the writing: no rulings, no margin, no page edge, no shadow.
        EXPECT_LT(stray, inkTotal / 50) << stray << " of " << inkTotal << " ink pixels are not writing";
        // All of the writing, where it was on the paper.
        int points = 0, found = 0;
        for (const PageLine& l : w)
            for (const auto& p : l) {
                ++points;
                bool near = false;
                for (int dy = -5; dy <= 5 && !near; ++dy)
                    for (int dx = -5; dx <= 5 && !near; ++dx) {
                        const int x = int(p[0]) + dx, y = int(p[1]) + dy;
                        if (x >= 0 && y >= 0 && x < m.width && y < m.height && m.ink[std::size_t(y) * m.width + x])
                            near = true;
                    }
                found += near;
            }
        EXPECT_GT(found, points * 95 / 100) << found << " of " << points << " written points have ink by them";
    }
}

TEST(PaperInk, TracedStrokesFollowTheWritingAndNoRuling) {
    const std::vector<PageLine> w = writing();
    const Case c = cases()[1];
    const test::Canvas photo = test::photograph(test::flatPage(c.paper, w), c.shot);
    const InkMask m = paperInk(photo.jpeg(88), 768, 1024);
    const std::vector<PvStrokeDto> strokes = traceInk(m.ink, m.width, m.height);
    ASSERT_FALSE(strokes.empty());
    // Each stroke is writing: its points lie on what was written, and no stroke runs along a rule.
    for (const PvStrokeDto& s : strokes)
        for (const PvCubicDto& k : s.cubics) EXPECT_LT(toWriting(w, k.x0, k.y0), 7) << k.x0 << "," << k.y0;
}

} // namespace
} // namespace quirn::core::photovec
