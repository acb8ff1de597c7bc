// Antialiased polygons and hairlines drawn straight into a premultiplied ARGB32 image, for scenes
// of thousands of small flat faces (a mesh's flat shade) where QPainter's fixed cost per face and
// outline dominates the frame. A fill computes each pixel's exactly covered area, as QPainter's
// antialiased fill does, and blends source-over; so a run of faces drawn here looks as it would
// through QPainter, seams between neighbours included.
#pragma once

#include <QtGui/QImage>

#include <span>
#include <vector>

namespace quirn::whiteboard {

class CoverageRaster {
public:
    // `target` is Format_ARGB32_Premultiplied (or RGB32, whose alpha stays opaque) and outlives
    // the raster; coordinates are its pixels, (0, 0) its top-left corner.
    explicit CoverageRaster(QImage& target);

    // A polygon whose outline does not cross itself (convex or concave), given as x, y pairs;
    // `color` premultiplied. Corners that are not finite or lie absurdly far away leave it out.
    void fillPolygon(std::span<const float> xy, QRgb color);
    // A line one pixel wide with antialiased sides and ends, as QPainter draws a cosmetic pen:
    // a thinner pen is the same line at its width's share of `color`.
    void drawLine(float x0, float y0, float x1, float y1, QRgb color);

    // Source-over of `color` at `coverage` (0 .. 255) onto a premultiplied pixel, rounding as
    // QPainter's raster blends do.
    static QRgb blend(QRgb dst, QRgb color, int coverage);

private:
    void accumulateEdge(float x0, float y0, float x1, float y1);
    void accumulateClipped(float x0, float y0, float x1, float y1);

    uchar* bits_;
    qsizetype stride_;
    int width_, height_;
    // The polygon being filled: its clipped pixel box and the signed area each edge leaves in
    // the cells of that box, summed along a row into coverage; the first and last cell each row
    // touched.
    int boxX_ = 0, boxY_ = 0, boxW_ = 0, boxH_ = 0;
    std::vector<float> cells_;
    std::vector<int> rowFirst_, rowLast_;
};

} // namespace quirn::whiteboard
