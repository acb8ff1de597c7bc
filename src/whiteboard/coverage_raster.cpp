#include "whiteboard/coverage_raster.h"

#include <algorithm>
#include <cmath>

namespace quirn::whiteboard {

namespace {

// Beyond this many pixels from the image a corner is nonsense, not geometry.
constexpr float kFarAway = 1 << 20;

// Each channel of `x` times `a` / 255, rounded, two channels at a time.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
    uint32_t rb = (x & 0xff00ffu) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    uint32_t ag = ((x >> 8) & 0xff00ffu) * a;
    ag = (ag + ((ag >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return ag | rb;
}

// Floor and ceiling of a coordinate that is not negative, without a call into the maths library
// (the baseline instruction set has no rounding instruction).
inline int floorOf(float v) {
    return static_cast<int>(v);
}
inline int ceilOf(float v) {
    const int i = static_cast<int>(v);
    return i + (static_cast<float>(i) < v);
}

inline int toCoverage(float c) { // c ≥ 0
    return c >= 1 ? 255 : static_cast<int>(c * 255 + 0.5f);
}

inline QRgb blendPixel(QRgb dst, QRgb color, int coverage) {
    const uint32_t src = coverage >= 255 ? color : byteMul(color, static_cast<uint32_t>(coverage));
    const uint32_t alpha = src >> 24;
    if (alpha == 255) return src;
    return src + byteMul(dst, 255 - alpha);
}

} // namespace

CoverageRaster::CoverageRaster(QImage& target)
    : bits_(target.bits()), stride_(target.bytesPerLine()), width_(target.width()), height_(target.height()) {}

QRgb CoverageRaster::blend(QRgb dst, QRgb color, int coverage) {
    return blendPixel(dst, color, coverage);
}

// The signed area a segment leaves in the cells it passes over, one row at a time: a cell gets
// the part of the row's height the segment spends in it, weighted by how much of the cell lies
// to the segment's right; summing a row's cells from the left then gives each pixel's covered
// share. Box-local coordinates, x already within [0, boxW_].
void CoverageRaster::accumulateEdge(float x0, float y0, float x1, float y1) {
    if (y0 == y1) return;
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const float top = std::max(y0, 0.0f), bottom = std::min(y1, static_cast<float>(boxH_));
    if (!(top < bottom)) return;
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = std::clamp(x0 + (top - y0) * dxdy, 0.0f, static_cast<float>(boxW_));
    const int stride = boxW_ + 2;
    const int firstRow = floorOf(top), lastRow = ceilOf(bottom) - 1;
    for (int row = firstRow; row <= lastRow; ++row) {
        const float dy = std::min(static_cast<float>(row + 1), bottom) - std::max(static_cast<float>(row), top);
        const float xnext = std::clamp(x + dxdy * dy, 0.0f, static_cast<float>(boxW_));
        const float d = dy * dir;
        const float xa = std::min(x, xnext), xb = std::max(x, xnext);
        const int ia = floorOf(xa), ib = ceilOf(xb);
        const auto xaFloor = static_cast<float>(ia);
        float* cell = &cells_[static_cast<size_t>(row) * stride];
        rowFirst_[row] = std::min(rowFirst_[row], ia);
        rowLast_[row] = std::max(rowLast_[row], std::max(ib, ia + 1));
        if (ib <= ia + 1) {
            // Within one column: its share left of the mean x stays in the cell, the rest moves on.
            const float xm = 0.5f * (x + xnext) - xaFloor;
            cell[ia] += d - d * xm;
            cell[ia + 1] += d * xm;
        } else {
            const float s = 1 / (xb - xa);
            const float xaf = xa - xaFloor;
            const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
            const float xbf = xb - static_cast<float>(ib) + 1;
            const float am = 0.5f * s * xbf * xbf;
            cell[ia] += d * a0;
            if (ib == ia + 2) {
                cell[ia + 1] += d * (1 - a0 - am);
            } else {
                const float a1 = s * (1.5f - xaf);
                cell[ia + 1] += d * (a1 - a0);
                for (int xi = ia + 2; xi < ib - 1; ++xi) cell[xi] += d * s;
                const float a2 = a1 + static_cast<float>(ib - ia - 3) * s;
                cell[ib - 1] += d * (1 - a2 - am);
            }
            cell[ib] += d * am;
        }
        x = xnext;
    }
}

// A segment reaching past the box's sides: what lies left of the box covers every pixel of its
// rows, so it runs down the left side instead; what lies right of it covers none and runs down
// the right side, out of sight.
void CoverageRaster::accumulateClipped(float x0, float y0, float x1, float y1) {
    const float w = static_cast<float>(boxW_);
    if (x0 >= 0 && x0 <= w && x1 >= 0 && x1 <= w) {
        accumulateEdge(x0, y0, x1, y1);
        return;
    }
    // The segment's parameters at its ends and where it crosses a side, in order.
    float cuts[4] = {0, 1, 1, 1};
    int n = 1;
    if (x0 != x1)
        for (const float side : {0.0f, w}) {
            const float t = (side - x0) / (x1 - x0);
            if (t > 0 && t < 1) cuts[n++] = t;
        }
    if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    cuts[n++] = 1;
    for (int i = 0; i + 1 < n; ++i) {
        const float ta = cuts[i], tb = cuts[i + 1];
        if (!(ta < tb)) continue;
        // The ends exactly, so consecutive edges meet where they should.
        const auto at = [&](float t, float a, float b) { return t == 0 ? a : t == 1 ? b : a + (b - a) * t; };
        accumulateEdge(std::clamp(at(ta, x0, x1), 0.0f, w), at(ta, y0, y1), std::clamp(at(tb, x0, x1), 0.0f, w),
                       at(tb, y0, y1));
    }
}

void CoverageRaster::fillPolygon(std::span<const float> xy, QRgb color) {
    const size_t n = xy.size() / 2;
    if (n < 3 || (color >> 24) == 0) return;
    float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
    for (size_t i = 0; i < n; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (!(std::fabs(x) < kFarAway) || !(std::fabs(y) < kFarAway)) return;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    boxX_ = std::max(0, static_cast<int>(std::floor(minX)));
    boxY_ = std::max(0, static_cast<int>(std::floor(minY)));
    boxW_ = std::min(width_, static_cast<int>(std::ceil(maxX))) - boxX_;
    boxH_ = std::min(height_, static_cast<int>(std::ceil(maxY))) - boxY_;
    if (boxW_ <= 0 || boxH_ <= 0) return;
    // The cells are all zero between fills: each fill clears what it touched as it reads it.
    const size_t stride = static_cast<size_t>(boxW_) + 2;
    if (cells_.size() < stride * static_cast<size_t>(boxH_)) cells_.resize(stride * static_cast<size_t>(boxH_), 0.0f);
    rowFirst_.assign(static_cast<size_t>(boxH_), boxW_ + 2);
    rowLast_.assign(static_cast<size_t>(boxH_), -1);
    const float ox = static_cast<float>(boxX_), oy = static_cast<float>(boxY_);
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 == n ? 0 : i + 1;
        accumulateClipped(xy[2 * i] - ox, xy[2 * i + 1] - oy, xy[2 * j] - ox, xy[2 * j + 1] - oy);
    }
    const bool opaque = (color >> 24) == 255;
    for (int row = 0; row < boxH_; ++row) {
        const int first = rowFirst_[static_cast<size_t>(row)], last = rowLast_[static_cast<size_t>(row)];
        if (first > last) continue;
        float* cell = &cells_[static_cast<size_t>(row) * stride];
        auto* px = reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(boxY_ + row) * stride_) + boxX_;
        // Left of the first touched cell nothing is covered; right of the last the row's areas
        // have summed to nothing again, the outline being closed.
        const int visibleLast = std::min(last, boxW_ - 1);
        // Coverage changes only where an edge left area: between such cells it stays as it
        // was, and the run between them is filled or blended at one coverage.
        float acc = 0;
        for (int x = first; x <= visibleLast;) {
            acc += cell[x];
            cell[x] = 0;
            const int cover = toCoverage(std::fabs(acc));
            int end = x + 1;
            while (end <= visibleLast && cell[end] == 0) ++end;
            if (cover == 255 && opaque) {
                std::fill(px + x, px + end, color);
            } else if (cover > 0) {
                const uint32_t src = cover == 255 ? color : byteMul(color, static_cast<uint32_t>(cover));
                const uint32_t keep = 255 - (src >> 24);
                for (int i = x; i < end; ++i) px[i] = src + byteMul(px[i], keep);
            }
            x = end;
        }
        for (int x = std::max(first, visibleLast + 1); x <= last; ++x) cell[x] = 0;
    }
}

void CoverageRaster::drawLine(float x0, float y0, float x1, float y1, QRgb color) {
    if (!(std::fabs(x0) < kFarAway && std::fabs(y0) < kFarAway && std::fabs(x1) < kFarAway && std::fabs(y1) < kFarAway))
        return;
    // Pixel centres at whole numbers from here on.
    x0 -= 0.5f;
    y0 -= 0.5f;
    x1 -= 0.5f;
    y1 -= 0.5f;
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (x1 - x0 <= 0) return;
    const auto plot = [&](int major, int minor, float c) {
        const int x = steep ? minor : major, y = steep ? major : minor;
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        const int cover = toCoverage(c);
        if (cover == 0) return;
        auto* p = reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(y) * stride_) + x;
        *p = blendPixel(*p, color, cover);
    };
    const float gradient = (y1 - y0) / (x1 - x0);
    // The two ends cover their columns only for the part of the column the line reaches.
    const float firstX = std::round(x0), lastX = std::round(x1);
    const float firstY = y0 + gradient * (firstX - x0), lastY = y1 + gradient * (lastX - x1);
    const int first = static_cast<int>(firstX), last = static_cast<int>(lastX);
    const auto end = [&](int column, float y, float gap) {
        const float fy = std::floor(y);
        plot(column, static_cast<int>(fy), (1 - (y - fy)) * gap);
        plot(column, static_cast<int>(fy) + 1, (y - fy) * gap);
    };
    if (first == last) {
        end(first, 0.5f * (y0 + y1), x1 - x0);
        return;
    }
    end(first, firstY, firstX + 0.5f - x0);
    end(last, lastY, x1 - (lastX - 0.5f));
    float y = firstY + gradient;
    for (int column = first + 1; column < last; ++column, y += gradient) {
        const float fy = std::floor(y);
        plot(column, static_cast<int>(fy), 1 - (y - fy));
        plot(column, static_cast<int>(fy) + 1, y - fy);
    }
}

} // namespace quirn::whiteboard
