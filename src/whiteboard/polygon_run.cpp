#include "whiteboard/polygon_run.h"

#include "whiteboard/coverage_raster.h"

#include <QtGui/QImage>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quirn::whiteboard {

namespace {

int sign(double v) {
    return (v > 0) - (v < 0);
}

} // namespace

bool isRunPolygon(const DrawCmd& cmd) {
    const auto* poly = std::get_if<DrawCmd_Polygon>(&cmd);
    if (!poly || !poly->filled || poly->pts.size() < 3) return false;
    const auto& pts = poly->pts;
    const size_t n = pts.size();
    for (const Pt2& p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // Convex: every turn the same way, and the outline goes round once (its x direction turns
    // back at most twice), so no corner repeated or crossing makes the odd-even rule matter.
    int turn = 0, xTurns = 0, lastDx = 0;
    for (size_t i = 0; i < n; ++i) {
        const Pt2& a = pts[i];
        const Pt2& b = pts[(i + 1) % n];
        const Pt2& c = pts[(i + 2) % n];
        const int t = sign((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x));
        if (t != 0) {
            if (turn != 0 && t != turn) return false;
            turn = t;
        }
        const int dx = sign(b.x - a.x);
        if (dx != 0) {
            if (lastDx != 0 && dx != lastDx) ++xTurns;
            lastDx = dx;
        }
    }
    // The count above misses the turn between the last edge and the first.
    for (size_t i = 0; i < n; ++i) {
        const int dx = sign(pts[(i + 1) % n].x - pts[i].x);
        if (dx != 0) {
            if (dx != lastDx) ++xTurns;
            break;
        }
    }
    return turn != 0 && xTurns <= 2;
}

bool paintPolygonRun(QPainter& painter, std::span<const DrawCmd> run,
                     const std::function<QColor(const std::string&)>& colorOf) {
    QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    if (!device || !engine || engine->type() != QPaintEngine::Raster) return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1 ||
        !painter.testRenderHint(QPainter::Antialiasing))
        return false;
    // Board units to device pixels.
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale) return false;
    const qreal dpr = device->devicePixelRatioF();
    // What stays of the device transform once the painter's own is reset: the pixel ratio, a
    // widget's offset in its window. The layer is drawn through its inverse, pixel to pixel.
    painter.save();
    painter.resetTransform();
    const QTransform rest = painter.deviceTransform();
    painter.restore();
    if (rest.type() > QTransform::TxScale || rest.m11() == 0 || rest.m22() == 0) return false;
    const double sx = t.m11(), sy = t.m22(), dx = t.dx(), dy = t.dy();

    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const DrawCmd& cmd : run)
        for (const Pt2& p : std::get<DrawCmd_Polygon>(cmd).pts) {
            const double x = p.x * sx + dx, y = p.y * sy + dy;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    // The device's own rectangle in device pixels: images and pixmaps measure themselves in
    // pixels, windows in logical units.
    const bool pixelSized = device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap;
    const QRectF area = rest.mapRect(
        QRectF(0, 0, device->width() / (pixelSized ? dpr : 1.0), device->height() / (pixelSized ? dpr : 1.0)));
    const int x0 = static_cast<int>(std::floor(std::max(area.left(), minX)));
    const int y0 = static_cast<int>(std::floor(std::max(area.top(), minY)));
    const int x1 = static_cast<int>(std::ceil(std::min(area.right(), maxX)));
    const int y1 = static_cast<int>(std::ceil(std::min(area.bottom(), maxY)));
    if (x1 <= x0 || y1 <= y0) return true; // nothing of the run is on the device

    thread_local QImage layer;
    if (layer.width() != x1 - x0 || layer.height() != y1 - y0)
        layer = QImage(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(1);
    layer.fill(Qt::transparent);
    CoverageRaster raster(layer);
    thread_local std::vector<float> corners;
    const std::string* lastText = nullptr;
    QRgb color = 0;
    for (const DrawCmd& cmd : run) {
        const auto& poly = std::get<DrawCmd_Polygon>(cmd);
        if (!lastText || *lastText != poly.color) {
            color = qPremultiply(colorOf(poly.color).rgba());
            lastText = &poly.color;
        }
        corners.clear();
        for (const Pt2& p : poly.pts) {
            corners.push_back(static_cast<float>(p.x * sx + dx - x0));
            corners.push_back(static_cast<float>(p.y * sy + dy - y0));
        }
        raster.fillPolygon(corners, color);
    }
    painter.save();
    painter.setWorldTransform(rest.inverted());
    painter.drawImage(QPointF(x0, y0), layer);
    painter.restore();
    return true;
}

} // namespace quirn::whiteboard
