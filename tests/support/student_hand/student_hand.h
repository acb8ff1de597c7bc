#pragma once
// Lines of writing as a student puts them on a notebook page, for the checks that write through the
// canvas (offscreen with mouse events, or under Xvfb with xdotool): a hand (a handwriting font
// traced into pen strokes by tools/inktrain, or our own font) writes each line on a ruling at a
// student's size, each glyph varied, the size drifting and the baseline wandering a little along
// the line. Points are page units (768 x 1024, y down), spaced as a mouse reports them.
//
//   auto hand = quirn::test::studentHand("kalam");          // none when the font is not installed
//   auto strokes = quirn::test::writeOnPage(*hand, "46+14=60", {.left = 90, .baseline = 130}, 7);
#include "hand_sources.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quirn::test {

struct PagePoint {
    double x = 0, y = 0;
};
using PageStroke = std::vector<PagePoint>;

// Where the handwriting fonts are installed (scripts/setup puts them in .cache/npm-assets).
inline std::filesystem::path handFontFolder() {
    const char* source = std::getenv("QUIRN_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / ".cache" / "npm-assets" / "node_modules" / "@fontsource";
}

// A handwriting font of the npm registry traced into pen strokes; none when it is not installed.
inline std::optional<inktrain::Hand> studentHand(const std::string& name) {
    const auto woff = handFontFolder() / name / "files" / (name + "-latin-400-normal.woff");
    if (!std::filesystem::exists(woff)) return std::nullopt;
    try {
        return inktrain::tracedFont(woff.string(), name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct LinePlace {
    double left = 80;      // where the line starts
    double baseline = 104; // the ruling it sits on
    double height = 20;    // a digit's height: a student's writing fills most of a 26-unit rule
};

// `text` in `hand` on the page; `seed` picks the variations, so a check writes the same ink every run.
inline std::vector<PageStroke> writeOnPage(const inktrain::Hand& hand, const std::string& text, LinePlace at,
                                           uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<inktrain::Polyline> line = inktrain::writeLine(hand, text, rng, 1.0, nullptr, true);
    std::uniform_real_distribution<double> wobble(-1, 1);
    const double drift = 0.08 * wobble(rng), wander = 0.05 * wobble(rng), phase = 3 * wobble(rng);
    std::vector<PageStroke> out;
    for (const inktrain::Polyline& s : line) {
        PageStroke stroke;
        auto place = [&](const inktrain::Pt& p) {
            // The size drifts along the line and the baseline wanders, as a hand's do.
            const double size = at.height * (1 + drift * p.x);
            const double lift = at.height * wander * std::sin(phase + p.x * 0.9);
            return PagePoint{at.left + p.x * at.height, at.baseline - p.y * size - lift};
        };
        // Samples about two units apart along the path, as a mouse moving at writing speed gives them.
        for (std::size_t i = 0; i < s.size(); ++i) {
            const PagePoint p = place(s[i]);
            if (!stroke.empty()) {
                const PagePoint q = stroke.back();
                const double d = std::hypot(p.x - q.x, p.y - q.y);
                const int steps = int(d / 2.0);
                for (int k = 1; k < steps; ++k)
                    stroke.push_back({q.x + (p.x - q.x) * k / steps, q.y + (p.y - q.y) * k / steps});
            }
            stroke.push_back(p);
        }
        if (!stroke.empty()) out.push_back(std::move(stroke));
    }
    return out;
}

} // namespace quirn::test
