#pragma once
// Photos of paper pages made for the scanning tests and checks: a flat page drawn at two pixels a
// page unit (ruled or squared paper, a margin, writing in a pen's colour), then photographed onto
// a table, tilted and shadowed as a phone would take it. What was drawn is known in page units,
// so a test can ask where the ink landed and that the ruling did not.
#include "inkmodels/glyph_font.h"
#include "inkmodels/ink_writer.h"
#include "test_photos.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace quirn::test {

struct Rgb8 {
    uint8_t r, g, b;
};

enum class Paper { ruled, squared, plain };

struct PaperSpec {
    Paper paper = Paper::ruled;
    Rgb8 rule{165, 196, 236}; // pale blue
    double ruleGap = 26;      // page units between rules
    bool margin = true;       // a red margin line
    Rgb8 pen{25, 35, 120};    // dark blue ink
    double penWidth = 2.0;    // page units
};

// A polyline in page units (768 x 1024, y down).
using PageLine = std::vector<std::array<double, 2>>;

// `text` in our handwriting font (seed 5), 30 units a digit, from (200, 230) on the page.
inline std::vector<PageLine> writtenOnPage(const std::string& text) {
    core::inkmodels::InkStyle style;
    style.seed = 5;
    std::vector<PageLine> out;
    for (const core::inkmodels::Polyline& s :
         core::inkmodels::writeText(core::inkmodels::GlyphFont::builtIn(), style, text, 1.0)) {
        PageLine l;
        for (const core::inkmodels::Pt& p : s) l.push_back({200 + p.x * 30 / 40, 230 + p.y * 30 / 40});
        out.push_back(std::move(l));
    }
    return out;
}

// The flat page at two pixels a unit: 1536 x 2048.
inline Canvas flatPage(const PaperSpec& spec, const std::vector<PageLine>& writing) {
    Canvas page(1536, 2048, 0);
    for (int y = 0; y < page.h; ++y)
        for (int x = 0; x < page.w; ++x) page.set(x, y, 246, 244, 238);
    auto paint = [&](double x, double y, double radius, Rgb8 c) {
        for (int yy = int(y - radius); yy <= int(y + radius); ++yy)
            for (int xx = int(x - radius); xx <= int(x + radius); ++xx)
                if ((xx - x) * (xx - x) + (yy - y) * (yy - y) <= radius * radius) page.set(xx, yy, c.r, c.g, c.b);
    };
    if (spec.paper != Paper::plain) {
        for (double y = spec.ruleGap * 2; y < page.h; y += spec.ruleGap * 2)
            for (int x = 0; x < page.w; ++x) paint(x, y, 1.2, spec.rule);
        if (spec.paper == Paper::squared)
            for (double x = spec.ruleGap * 2; x < page.w; x += spec.ruleGap * 2)
                for (int y = 0; y < page.h; ++y) paint(x, y, 1.2, spec.rule);
    }
    if (spec.margin)
        for (int y = 0; y < page.h; ++y) paint(150, y, 1.5, Rgb8{222, 90, 96});
    for (const PageLine& l : writing)
        for (std::size_t i = 1; i < l.size(); ++i) {
            const double x0 = l[i - 1][0] * 2, y0 = l[i - 1][1] * 2, x1 = l[i][0] * 2, y1 = l[i][1] * 2;
            const double len = std::max(0.5, std::hypot(x1 - x0, y1 - y0));
            for (double t = 0; t <= len; t += 0.5)
                paint(x0 + (x1 - x0) * t / len, y0 + (y1 - y0) * t / len, spec.penWidth, spec.pen);
        }
    return page;
}

struct Shot {
    // Where the page's corners land in the photo: top-left, top-right, bottom-right, bottom-left.
    std::array<double, 8> corners{120, 90, 1320, 70, 1360, 1680, 100, 1700};
    int width = 1480, height = 1800;
    Rgb8 table{92, 74, 58};
    double shadow = 0; // how much darker the right of the page is (0 none, 0.4 a deep shadow)
};

// The flat page photographed: its corners where `shot` says, the table around it, and the light
// falling off towards the right.
inline Canvas photograph(const Canvas& page, const Shot& shot) {
    Canvas photo(shot.width, shot.height, 0);
    // The map from the photo back to the page: the inverse of the unit square onto the corners.
    const auto& q = shot.corners;
    const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double det = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / det, h = (dx1 * sy - sx * dy1) / det;
    const double a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, c = x0, d = y1 - y0 + g * y1, e = y3 - y0 + h * y3, f = y0;
    // Inverse of [[a b c][d e f][g h 1]].
    const double A = e - f * h, B = c * h - b, C = b * f - c * e, D = f * g - d, E = a - c * g, F = c * d - a * f,
                 G = d * h - e * g, H = b * g - a * h, I = a * e - b * d;
    for (int y = 0; y < photo.h; ++y)
        for (int x = 0; x < photo.w; ++x) {
            const double w = G * x + H * y + I;
            const double u = (A * x + B * y + C) / w, v = (D * x + E * y + F) / w;
            const double light = 1.0 - shot.shadow * std::clamp((x - photo.w * 0.35) / (photo.w * 0.6), 0.0, 1.0);
            if (u < 0 || v < 0 || u >= 1 || v >= 1) {
                photo.set(x, y, uint8_t(shot.table.r * light), uint8_t(shot.table.g * light),
                          uint8_t(shot.table.b * light));
                continue;
            }
            const uint8_t* p = page.at(std::min(page.w - 1, int(u * page.w)), std::min(page.h - 1, int(v * page.h)));
            photo.set(x, y, uint8_t(p[0] * light), uint8_t(p[1] * light), uint8_t(p[2] * light));
        }
    return photo;
}

// An ellipse and a straight line as a student draws them, in page units.
inline PageLine ellipse(double cx, double cy, double rx, double ry) {
    PageLine l;
    for (int k = 0; k <= 64; ++k) l.push_back({cx + rx * std::cos(k * M_PI / 32), cy + ry * std::sin(k * M_PI / 32)});
    return l;
}

} // namespace quirn::test
