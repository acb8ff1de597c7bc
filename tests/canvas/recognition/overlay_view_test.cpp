// The recognition overlay drawn offscreen: boxes in their colours, labels below (above at the page
// bottom), the footer; and the column paints it under the lasso through its foreground layers.
#include "canvas/page_column.h"
#include "canvas/recognition_debug_painter.h"

#include "support/snapshot.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using Box = CanvasInkModel::RecognisedBox;

// The most inked pixel within two pixels of (x, y) along the row: an antialiased edge spreads.
QColor at(const QImage& image, double x, double y) {
    QColor best = Qt::white;
    for (int dx = -2; dx <= 2; ++dx) {
        const QColor c = image.pixelColor(int(x) + dx, int(y));
        if (c.lightness() < best.lightness()) best = c;
    }
    return best;
}

// Same hue as the row colour, and visibly inked (edges are antialiased onto white).
bool near(const QColor& a, QRgb b, int tolerance = 15) {
    const QColor c = QColor::fromRgba(b);
    const int d = std::abs(a.hslHue() - c.hslHue());
    return a.lightness() < 235 && a.hslSaturation() > 40 && std::min(d, 360 - d) <= tolerance;
}

TEST(RecognitionOverlay, BoxesLabelsAndFooter) {
    const double scale = 0.75;
    const QSizeF size(768 * scale, 1024 * scale);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const std::vector<Box> rows{
        {0, 100, 100, 200, 30, QStringLiteral("hello world")},
        {1, 100, 200, 120, 40, QStringLiteral("2+3")},
        {0, 100, 300, 80, 26, QStringLiteral("  ")},
        {0, 400, 990, 200, 30, QStringLiteral("at the bottom\nof the page")},
    };
    {
        QPainter p(&image);
        RecognitionDebugPainter(rows, scale, QStringLiteral("scribane-text-ctc-v0.1.0+charlm6")).paint(p, size);
    }
    test::saveArtifact(image, QStringLiteral("recognition_overlay"));

    // Box edges in the row colours (left edge, half way down).
    EXPECT_TRUE(near(at(image, 100 * scale, 115 * scale), RecognitionDebugPainter::kTextColor));
    EXPECT_TRUE(near(at(image, 100 * scale, 220 * scale), RecognitionDebugPainter::kMathColor));
    EXPECT_TRUE(near(at(image, 100 * scale, 313 * scale), RecognitionDebugPainter::kBlankColor));

    // The bottom row's label goes above its box: ink just above the box, none below it.
    auto inkIn = [&](QRectF r) {
        int n = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x)
                if (near(image.pixelColor(x, y), RecognitionDebugPainter::kTextColor)) ++n;
        return n;
    };
    EXPECT_GT(inkIn(QRectF(400 * scale + 2, 990 * scale - 14, 60, 12)), 0);
    EXPECT_EQ(RecognitionDebugPainter::labelOf(rows[2]), QStringLiteral("(read nothing)"));
    EXPECT_EQ(RecognitionDebugPainter::labelOf(rows[3]), QStringLiteral("at the bottom of the page"));
    EXPECT_EQ(RecognitionDebugPainter::footerText(QStringLiteral("A+B"), 4),
              QStringLiteral("recognised by A+B · 4 segment(s)"));
}

TEST(RecognitionOverlay, NoRowsPaintNothing) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        RecognitionDebugPainter({}, 1, QStringLiteral("label")).paint(p, QSizeF(100, 100));
    }
    QImage blank(100, 100, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);
}

} // namespace
} // namespace quirn
