#pragma once
// Small photos for the capture tests: paper with dark marks (exact pixel values, as PNG or JPEG)
// and a JPEG with an EXIF orientation tag spliced in.
#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <vector>

namespace quirn::test {

// White paper with each mark filled in grey 10. One pixel of grey 12 in each mark's middle gives
// Otsu's threshold a value between ink and paper, as a real photo's shades do.
inline QImage paperWith(int width, int height, const std::vector<QRect>& marks) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    for (const QRect& m : marks) {
        p.fillRect(m, QColor(10, 10, 10));
        p.fillRect(QRect(m.center(), QSize(1, 1)), QColor(12, 12, 12));
    }
    return image;
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG of `image` carrying EXIF orientation `orientation` (an APP1 segment after SOI).
inline QByteArray jpegWithOrientation(const QImage& image, int orientation) {
    const QByteArray jpeg = encoded(image, "JPG", 95);
    const unsigned char exif[] = {0xFF,
                                  0xE1,
                                  0x00,
                                  0x22,
                                  'E',
                                  'x',
                                  'i',
                                  'f',
                                  0,
                                  0,
                                  'I',
                                  'I',
                                  0x2A,
                                  0x00,
                                  0x08,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x01,
                                  0x00,
                                  0x12,
                                  0x01,
                                  0x03,
                                  0x00,
                                  0x01,
                                  0x00,
                                  0x00,
                                  0x00,
                                  static_cast<unsigned char>(orientation),
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x00};
    return jpeg.left(2) + QByteArray(reinterpret_cast<const char*>(exif), sizeof exif) + jpeg.mid(2);
}

} // namespace quirn::test
