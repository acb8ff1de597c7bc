#include "canvas/brush_program.h"

#include "canvas/stroke_outline.h"

#include <QtGui/QImage>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quirn {

namespace {

#ifdef QUIRN_INK_OUTLINE
std::atomic<bool> brushOn{false};
#else
std::atomic<bool> brushOn{true};
#endif

std::uint32_t hashOf(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float noiseAt(int x, int y) {
    return float(hashOf(x, y) & 0xFFFFu) / 65535.0f;
}

// Value noise: the paper's tooth a few pixels across, with a finer speckle over it.
float grainAt(int x, int y) {
    constexpr int kCell = 3;
    const int cx = x >= 0 ? x / kCell : (x - kCell + 1) / kCell;
    const int cy = y >= 0 ? y / kCell : (y - kCell + 1) / kCell;
    const float fx = float(x - cx * kCell) / kCell, fy = float(y - cy * kCell) / kCell;
    const float a = noiseAt(cx, cy), b = noiseAt(cx + 1, cy), c = noiseAt(cx, cy + 1), d = noiseAt(cx + 1, cy + 1);
    const float coarse = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    return 0.65f * coarse + 0.35f * noiseAt(x + 7919, y + 104729);
}

struct Disc {
    float x, y, r;
};

// The discs the stroke's ink is made of, in device pixels: the outline's centres and half-widths.
std::vector<Disc> discsOf(std::span<const SP> points, double deviceScale, QPointF offset) {
    std::vector<Disc> discs;
    const InkOutline o = buildInkStrokeOutline(points, deviceScale);
    if (o.dot) {
        discs.push_back(
            {float(o.dot->centre.x() + offset.x()), float(o.dot->centre.y() + offset.y()), float(o.dot->radius)});
        return discs;
    }
    const std::size_t n = o.outline.size() / 2;
    discs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF a = o.outline[i], b = o.outline[2 * n - 1 - i];
        const QPointF c = (a + b) / 2 + offset;
        discs.push_back({float(c.x()), float(c.y()), float(std::hypot(a.x() - b.x(), a.y() - b.y()) / 2)});
    }
    return discs;
}

void fillOutline(QPainter& painter, std::span<const SP> points, Argb color, double opacity, double scale) {
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    painter.fillPath(buildInkStrokePath(points, scale), c);
}

} // namespace

bool BrushProgram::enabled() {
    return brushOn.load(std::memory_order_relaxed);
}

void BrushProgram::setEnabled(bool on) {
    brushOn.store(on, std::memory_order_relaxed);
}

double BrushProgram::grain(int x, int y) {
    return grainAt(x, y);
}

void BrushProgram::paint(QPainter& painter, std::span<const SP> points, Argb color, double opacity, double scale,
                         bool pencil, const std::optional<QRectF>& area) {
    if (points.empty() || opacity <= 0) return;
    // The painter's own transform and the device's pixel ratio. The device transform is not used:
    // a widget painted into its window's backing store has the widget's place in the window in it,
    // and the image is drawn back through the painter, which adds that place again.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform device = painter.worldTransform() * QTransform::fromScale(dpr, dpr);
    QPaintEngine* engine = painter.paintEngine();
    // Only a raster device takes pixels; a turned or sheared painter, or a vector device, takes the
    // outline of the same shape.
    if (!engine || engine->type() != QPaintEngine::Raster || device.m12() != 0 || device.m21() != 0 ||
        device.m11() <= 0 || std::abs(device.m11() - device.m22()) > 1e-9) {
        fillOutline(painter, points, color, opacity, scale);
        return;
    }
    const double ds = device.m11();
    const QPointF offset(device.dx(), device.dy());
    const std::vector<Disc> discs = discsOf(points, scale * ds, offset);
    if (discs.empty()) return;

    // The pixels to work out: the ink's box, within the area asked for, the clip and the device.
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (const Disc& d : discs) {
        l = std::min(l, double(d.x - d.r));
        t = std::min(t, double(d.y - d.r));
        r = std::max(r, double(d.x + d.r));
        b = std::max(b, double(d.y + d.r));
    }
    QRectF box = QRectF(QPointF(l, t), QPointF(r, b)).adjusted(-1.5, -1.5, 1.5, 1.5);
    if (area) box &= device.mapRect(*area);
    if (painter.hasClipping()) box &= device.mapRect(painter.clipBoundingRect());
    if (const QPaintDevice* dev = painter.device())
        box &= QRectF(0, 0, dev->width() * dev->devicePixelRatioF(), dev->height() * dev->devicePixelRatioF());
    const QRect pixels = box.toAlignedRect();
    if (pixels.isEmpty()) return;
    const int w = pixels.width(), h = pixels.height();

    // Coverage: for each pixel, how far inside the union of the discs and the bands between them
    // it lies (1 px of soft edge for the pen, a little more for the pencil's crumbling edge), and
    // how deep (the middle of a pencil line is darker than its edges).
    const float edge = pencil ? 1.4f : 1.0f;
    std::vector<float> cover(std::size_t(w) * std::size_t(h), 0.0f);
    std::vector<float> depth(pencil ? cover.size() : 0, 0.0f);
    auto stamp = [&](const Disc& a, const Disc& c) {
        const float reach = std::max(a.r, c.r) + edge;
        const int x0 = std::max(pixels.left(), int(std::floor(std::min(a.x, c.x) - reach)));
        const int x1 = std::min(pixels.right(), int(std::ceil(std::max(a.x, c.x) + reach)));
        const int y0 = std::max(pixels.top(), int(std::floor(std::min(a.y, c.y) - reach)));
        const int y1 = std::min(pixels.bottom(), int(std::ceil(std::max(a.y, c.y) + reach)));
        const float vx = c.x - a.x, vy = c.y - a.y, vr = c.r - a.r;
        const float len2 = vx * vx + vy * vy;
        const float inv = len2 > 1e-12f ? 1.0f / len2 : 0.0f;
        for (int y = y0; y <= y1; ++y) {
            const float py = float(y) + 0.5f - a.y;
            float* row = &cover[std::size_t(y - pixels.top()) * std::size_t(w)];
            float* deep = pencil ? &depth[std::size_t(y - pixels.top()) * std::size_t(w)] : nullptr;
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x) + 0.5f - a.x;
                const float s = std::clamp((px * vx + py * vy) * inv, 0.0f, 1.0f);
                const float dx = px - s * vx, dy = py - s * vy;
                const float radius = a.r + s * vr;
                const float d = std::sqrt(dx * dx + dy * dy) - radius;
                const float c = std::clamp((edge * 0.5f - d) / edge, 0.0f, 1.0f);
                float& at = row[x - pixels.left()];
                if (c > at) at = c;
                if (deep) {
                    const float k = radius > 0 ? std::clamp(-d / radius, 0.0f, 1.0f) : 0.0f;
                    float& dd = deep[x - pixels.left()];
                    if (k > dd) dd = k;
                }
            }
        }
    };
    if (discs.size() == 1)
        stamp(discs[0], discs[0]);
    else
        for (std::size_t i = 0; i + 1 < discs.size(); ++i) stamp(discs[i], discs[i + 1]);

    // Shading into premultiplied pixels.
    QImage ink(w, h, QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    const float cr = float((color >> 16) & 0xFF), cg = float((color >> 8) & 0xFF), cb = float(color & 0xFF);
    const float op = float(std::clamp(opacity, 0.0, 1.0));
    // The grain stays on the paper: it is measured from the page's origin on the device.
    const int gx = pixels.left() - int(std::lround(offset.x())), gy = pixels.top() - int(std::lround(offset.y()));
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(ink.scanLine(y));
        const float* row = &cover[std::size_t(y) * std::size_t(w)];
        for (int x = 0; x < w; ++x) {
            float a = row[x];
            if (a <= 0) continue;
            a *= op;
            if (pencil) {
                const float g = grainAt(gx + x, gy + y);
                const float deep = depth[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                // Graphite catches the top of the paper's tooth and skips its pits; pressed into
                // the middle of the line it fills more of them.
                a *= std::clamp(0.18f + 0.5f * deep + 0.75f * g * (0.6f + 0.4f * deep), 0.0f, 0.92f);
            }
            if (a <= 0) continue;
            out[x] = qRgba(int(cr * a + 0.5f), int(cg * a + 0.5f), int(cb * a + 0.5f), int(255 * a + 0.5f));
        }
    }
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    painter.drawImage(QPointF(pixels.topLeft()), ink);
    painter.restore();
}

} // namespace quirn
