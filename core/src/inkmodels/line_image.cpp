#include "inkmodels/line_image.h"

#include "inkmodels/ink_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quirn::core::inkmodels {

namespace {

constexpr double kPenRadius = 0.9; // pixels: a line about two pixels wide
constexpr double kEndRadius = 1.5; // the mark at a stroke's start and end

struct Canvas {
    LineImage& img;
    void put(int channel, int row, int column, float v) {
        float& p = img.pixels[(std::size_t(channel) * LineImage::kHeight + std::size_t(row)) * std::size_t(img.width) +
                              std::size_t(column)];
        p = std::max(p, v);
    }
    // A segment from a to b (pixel units), its orientation spread over the four orientation channels.
    void segment(Pt a, Pt b, const std::array<float, 4>& weights) {
        const int c0 = std::max(0, int(std::floor(std::min(a.x, b.x) - kPenRadius - 1)));
        const int c1 = std::min(img.width - 1, int(std::ceil(std::max(a.x, b.x) + kPenRadius + 1)));
        const int r0 = std::max(0, int(std::floor(std::min(a.y, b.y) - kPenRadius - 1)));
        const int r1 = std::min(LineImage::kHeight - 1, int(std::ceil(std::max(a.y, b.y) + kPenRadius + 1)));
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const double px = c + 0.5, py = r + 0.5;
                const double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
                const double d = std::hypot(px - a.x - t * dx, py - a.y - t * dy);
                const double cover = std::clamp(kPenRadius + 0.5 - d, 0.0, 1.0);
                if (cover <= 0) continue;
                for (int k = 0; k < 4; ++k)
                    if (weights[std::size_t(k)] > 0) put(k, r, c, float(cover) * weights[std::size_t(k)]);
            }
    }
    void end(Pt a) {
        const int c0 = std::max(0, int(std::floor(a.x - kEndRadius - 1)));
        const int c1 = std::min(img.width - 1, int(std::ceil(a.x + kEndRadius + 1)));
        const int r0 = std::max(0, int(std::floor(a.y - kEndRadius - 1)));
        const int r1 = std::min(LineImage::kHeight - 1, int(std::ceil(a.y + kEndRadius + 1)));
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const double d = std::hypot(c + 0.5 - a.x, r + 0.5 - a.y);
                const double cover = std::clamp(kEndRadius + 0.5 - d, 0.0, 1.0);
                if (cover > 0) put(4, r, c, float(cover));
            }
    }
};

// The share of each orientation channel (0, 45, 90 and 135 degrees) in a piece of stroke going
// (dx, dy): a piece between two of them shares itself between both.
std::array<float, 4> orientationWeights(double dx, double dy) {
    std::array<float, 4> w{};
    const double angle = std::atan2(dy, dx);
    for (int k = 0; k < 4; ++k)
        w[std::size_t(k)] = float(std::max(0.0, std::cos(2 * (angle - k * std::numbers::pi / 4))));
    return w;
}

// How much of the line's writing crosses each row: the pen's passes through the row (runs of ink
// along it, so a flat bar counts once however long it is, and a bar that wavers along the row's
// edge is not broken into many by a gap of a pixel or two), taken over three rows so a pass along
// a row's edge counts as well, as a share of the busiest row; the same on every column.
void rowShare(LineImage& img) {
    constexpr int kGap = 3; // clear pixels that end a pass
    std::array<double, LineImage::kHeight> passes{};
    for (int r = 0; r < LineImage::kHeight; ++r) {
        int clear = kGap;
        for (int c = 0; c < img.width; ++c) {
            float v = 0;
            for (int k = 0; k < 4; ++k) v = std::max(v, img.at(k, r, c));
            if (v < 0.5f) {
                ++clear;
                continue;
            }
            if (clear >= kGap) passes[std::size_t(r)] += 1;
            clear = 0;
        }
    }
    std::array<double, LineImage::kHeight> smooth{};
    double busiest = 0;
    for (int r = 0; r < LineImage::kHeight; ++r) {
        const double up = r > 0 ? passes[std::size_t(r - 1)] : 0;
        const double down = r + 1 < LineImage::kHeight ? passes[std::size_t(r + 1)] : 0;
        smooth[std::size_t(r)] = 0.25 * up + 0.5 * passes[std::size_t(r)] + 0.25 * down;
        busiest = std::max(busiest, smooth[std::size_t(r)]);
    }
    if (busiest <= 0) return;
    for (int r = 0; r < LineImage::kHeight; ++r) {
        float* row = img.pixels.data() +
                     (std::size_t(LineImage::kRowShare) * LineImage::kHeight + std::size_t(r)) * std::size_t(img.width);
        std::fill_n(row, img.width, float(smooth[std::size_t(r)] / busiest));
    }
}

} // namespace

LineImage lineImage(const std::vector<Polyline>& strokes) {
    LineImage img;
    img.slant = writingSlant(strokes);
    Box box;
    double widest = 0;
    for (const Polyline& s : strokes) {
        Box b;
        for (const Pt& p : s) {
            b.add(Pt{p.x - img.slant * p.y, p.y});
            box.add(Pt{p.x - img.slant * p.y, p.y});
        }
        if (!b.empty) widest = std::max(widest, b.width());
    }
    if (box.empty) return img;
    constexpr double inner = LineImage::kHeight - 2 * LineImage::kMargin;
    // The line fills the strip's height; a flat line (a minus alone, a row of dashes) is drawn as
    // if it stood at least half as tall as its widest stroke is wide, so a lone minus is not
    // stretched across the strip.
    double tall = std::max(box.height(), 0.5 * widest);
    if (tall <= 0) tall = 1; // a single dot
    img.scale = inner / tall;
    if (box.width() * img.scale > LineImage::kMaxWidth - 2 * LineImage::kMargin - 1)
        img.scale = (LineImage::kMaxWidth - 2 * LineImage::kMargin - 1) / box.width();
    img.left = box.left;
    img.width = int(std::ceil(box.width() * img.scale)) + 2 * LineImage::kMargin + 1;
    img.pixels.assign(std::size_t(LineImage::kChannels) * LineImage::kHeight * std::size_t(img.width), 0.f);
    const double rowTop = LineImage::kMargin + (inner - box.height() * img.scale) / 2;
    auto toPixel = [&](const Pt& p) {
        return Pt{(p.x - img.slant * p.y - box.left) * img.scale + LineImage::kMargin,
                  rowTop + (box.top - p.y) * img.scale};
    };
    Canvas canvas{img};
    for (const Polyline& s : strokes) {
        if (s.empty()) continue;
        std::vector<Pt> px;
        px.reserve(s.size());
        for (const Pt& p : s) px.push_back(toPixel(p));
        bool drawn = false;
        for (std::size_t i = 1; i < px.size(); ++i) {
            const double dx = px[i].x - px[i - 1].x, dy = px[i].y - px[i - 1].y;
            if (dx == 0 && dy == 0) continue;
            canvas.segment(px[i - 1], px[i], orientationWeights(dx, dy));
            drawn = true;
        }
        if (!drawn) canvas.segment(px.front(), px.front(), {0.5f, 0.5f, 0.5f, 0.5f}); // a dot: no way of travel
        canvas.end(px.front());
        canvas.end(px.back());
    }
    rowShare(img);
    return img;
}

} // namespace quirn::core::inkmodels
