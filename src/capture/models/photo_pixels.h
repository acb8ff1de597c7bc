#pragma once
// The pixel routines of page photos, ours so that their results are the same on every machine:
// bicubic resizing (Qt's smooth scaling is bilinear and its output differs between versions),
// grey conversion, Otsu's threshold, the 7 x 7 dilation of an ink mask and the box of new ink.
// Plain functions over copies; safe on any thread.
#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <optional>

namespace quirn {

struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Bicubic (Catmull-Rom, a = -0.5) resampling of an RGB image to exactly width x height; when
// shrinking, the kernel widens with the factor so that every source pixel contributes.
QImage resizeBicubic(const QImage& image, int width, int height);
// The image unchanged when its longer side is at most `maxSide`, else scaled so that it is, each
// side rounded (halves away from zero) and at least 1.
QImage resizeToMaxSide(const QImage& image, int maxSide);
// One byte per pixel, row by row: 0.299 R + 0.587 G + 0.114 B, rounded.
QByteArray grayscaleBytes(const QImage& image);
// Nearest neighbour from sw x sh to dw x dh.
QByteArray resizeGray(const QByteArray& gray, int sw, int sh, int dw, int dh);
// Otsu's threshold of the grey values; 127 for an image of one value.
int otsuThreshold(const QByteArray& gray);
// Every set pixel sets the 7 x 7 square around it, clipped at the edges.
QByteArray dilateMask(const QByteArray& mask, int width, int height);
// The box of the pixels set in `now` and clear in `before`; none when there is no such pixel.
std::optional<PixelBox> diffBox(const QByteArray& now, const QByteArray& before, int width, int height);

} // namespace quirn
