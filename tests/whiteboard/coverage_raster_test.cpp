// The coverage raster against QPainter itself: fills and hairlines drawn both ways on the same
// images must look the same.
#include "whiteboard/coverage_raster.h"

#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include <cmath>
#include <random>

namespace quirn::whiteboard {
namespace {

// The largest difference of any channel between two pictures of one size.
int worstChannel(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

struct Face {
    std::vector<QPointF> corners;
    QColor color;
};

// Faces scattered over a w × h picture, a few reaching past its sides: triangles of a few
// pixels, as a machine's or a mesh's, some a pixel or less, some convex quads and pentagons.
std::vector<Face> scatteredFaces(int count, double w, double h, bool translucent, int seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> px(-10, w + 10), py(-10, h + 10), unit(0, 1);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<Face> faces;
    for (int i = 0; i < count; ++i) {
        const double cx = px(rng), cy = py(rng);
        const double r = i % 9 == 0 ? 0.6 : i % 5 == 0 ? 24 : 2 + 6 * unit(rng);
        const int corners = i % 7 == 0 ? 5 : i % 4 == 0 ? 4 : 3;
        const double turn = unit(rng) * 6.283;
        Face f;
        for (int k = 0; k < corners; ++k) {
            const double a = turn + 6.283 * k / corners + 0.3 * unit(rng);
            f.corners.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a) * (0.4 + unit(rng)));
        }
        f.color = QColor(channel(rng), channel(rng), channel(rng), translucent && i % 3 == 0 ? 120 : 255);
        faces.push_back(std::move(f));
    }
    return faces;
}

QImage background(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x1B, 0x25, 0x36));
    return img;
}

QImage qtFill(const std::vector<Face>& faces, int w, int h) {
    QImage img = background(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const Face& f : faces) {
        p.setBrush(f.color);
        p.drawPolygon(f.corners.data(), static_cast<int>(f.corners.size()), Qt::OddEvenFill);
    }
    return img;
}

TEST(CoverageRaster, FillsAsQPainterFills) {
    const struct {
        const char* name;
        std::vector<Face> faces;
    } cases[] = {
        {"opaque faces", scatteredFaces(1500, 240, 180, false, 1)},
        {"translucent faces among them", scatteredFaces(1500, 240, 180, true, 2)},
        // An arrow head: the raster takes any outline that does not cross itself.
        {"a concave outline", {{{{20, 20}, {200, 90}, {20, 160}, {70, 90}}, QColor(240, 200, 40)}}},
        {"a face larger than the picture", {{{{-500, -400}, {900, -300}, {100, 900}}, QColor(90, 160, 220, 200)}}},
    };
    for (const auto& c : cases) {
        const QImage reference = qtFill(c.faces, 240, 180);
        QImage ours = background(240, 180);
        CoverageRaster raster(ours);
        std::vector<float> xy;
        for (const Face& f : c.faces) {
            xy.clear();
            for (const QPointF& p : f.corners) xy.insert(xy.end(), {float(p.x()), float(p.y())});
            raster.fillPolygon(xy, qPremultiply(f.color.rgba()));
        }
        const std::string name = c.name;
        test::saveArtifact(reference, QString::fromStdString("whiteboard/raster_" + name + "_qt").replace(' ', '_'));
        test::saveArtifact(ours, QString::fromStdString("whiteboard/raster_" + name).replace(' ', '_'));
        // Coverage differs from QPainter's by its rounding of corners to 1/64 pixel at most.
        EXPECT_LE(worstChannel(ours, reference), 8) << name;
        EXPECT_LT(test::differingFraction(ours, reference, 2), 0.005) << name;
    }
}

TEST(CoverageRaster, LeavesOutFacesItCannotPlace) {
    QImage img = background(40, 30);
    const QImage before = img;
    CoverageRaster raster(img);
    const float nan = std::nanf("");
    const std::vector<std::vector<float>> faces = {
        {1, 1, 30, 5, nan, 20},         // a corner not a number
        {1, 1, 3e7f, 5, 10, 20},        // a corner absurdly far away
        {1, 1, 30, 5},                  // two corners
        {-50, -50, -10, -40, -30, -10}, // wholly off the picture
        {5, 5, 20, 5, 35, 5},           // no area
    };
    for (const auto& xy : faces) raster.fillPolygon(xy, 0xFFFFFFFFu);
    raster.fillPolygon(std::vector<float>{1, 1, 30, 5, 10, 20}, 0x00000000u); // fully transparent
    raster.drawLine(nan, 1, 20, 20, 0xFFFFFFFFu);
    raster.drawLine(4, 4, 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(img, before);
}

TEST(CoverageRaster, HairlinesAsACosmeticPenDrawsThem) {
    // A half-pixel cosmetic pen at a quarter of the ink's opacity: the outline of a flat face.
    const QColor ink(0x21, 0x31, 0x4B);
    QColor pen = ink, ours = ink;
    pen.setAlphaF(0.25);
    ours.setAlphaF(0.125);
    QImage reference(120, 120, QImage::Format_ARGB32_Premultiplied), drawn = reference;
    reference.fill(Qt::white);
    drawn.fill(Qt::white);
    QPainter p(&reference);
    p.setRenderHint(QPainter::Antialiasing);
    QPen qpen(pen, 0.5);
    qpen.setCosmetic(true);
    p.setPen(qpen);
    CoverageRaster raster(drawn);
    for (int i = 0; i < 24; ++i) {
        const double a = i * 0.2618 + 0.05;
        const QPointF from(60.3 + 8 * std::cos(a), 60.2 + 8 * std::sin(a)),
            to(60.3 + 55 * std::cos(a), 60.2 + 55 * std::sin(a));
        p.drawLine(from, to);
        raster.drawLine(float(from.x()), float(from.y()), float(to.x()), float(to.y()), qPremultiply(ours.rgba()));
    }
    p.end();
    test::saveArtifact(reference, "whiteboard/hairlines_qt");
    test::saveArtifact(drawn, "whiteboard/hairlines");
    // As much ink, in the same places within a fraction of a pixel.
    const auto inkOf = [](const QImage& img) {
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) sum += 255 - qGray(img.pixel(x, y));
        return sum;
    };
    EXPECT_NEAR(inkOf(drawn) / inkOf(reference), 1.0, 0.1);
    EXPECT_LE(worstChannel(drawn, reference), 24);
    EXPECT_LT(test::differingFraction(drawn, reference, 16), 0.01);
}

} // namespace
} // namespace quirn::whiteboard
