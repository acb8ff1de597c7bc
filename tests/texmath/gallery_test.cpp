// Renders the school formulas of gallery_formulas.txt to PNGs for a person to review (and to set
// beside KaTeX's renderings from compare_katex.sh): one picture per formula and one sheet of all.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtGui/QPainter>

#include "support/snapshot.h"
#include "texmath/tex_formula.h"

namespace quirn::texmath {
namespace {

// Pixels of ink outside the formula's box when painted at a point of a larger picture.
QMarginsF inkOverhang(const TexFormula& f) {
    const int margin = 40;
    QImage canvas(int(f.width()) + 2 * margin, int(f.height()) + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    f.paintAt(p, QPointF(margin, margin));
    p.end();
    int x0 = canvas.width(), y0 = canvas.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) > 60) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    return QMarginsF(margin - x0, margin - y0, x1 + 1 - (margin + f.width()), y1 + 1 - (margin + f.height()));
}

QStringList galleryFormulas() {
    QFile file(test::sourcePath("tests/texmath/gallery_formulas.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out << QString::fromUtf8(line.trimmed());
    return out;
}

TEST(TexGallery, TypesetsEverySchoolFormula) {
    const QStringList formulas = galleryFormulas();
    ASSERT_GE(formulas.size(), 30);
    const qreal size = 28;
    std::vector<TexFormula> typeset;
    qreal sheetHeight = 16, sheetWidth = 0;
    for (int i = 0; i < formulas.size(); ++i) {
        TexFormula f = TexFormula::typeset(formulas[i], size, QColor(20, 24, 40), TexMode::Display);
        ASSERT_TRUE(f.ok()) << formulas[i].toStdString() << ": " << f.error().toStdString();
        EXPECT_GT(f.width(), 0);
        EXPECT_GT(f.ascent(), 0);
        // What is painted matches what is measured: no ink beyond the box (antialiasing aside),
        // so views that place formulas by their size never clip them.
        const QMarginsF over = inkOverhang(f);
        EXPECT_LE(std::max({over.left(), over.top(), over.right(), over.bottom()}), 2.0) << formulas[i].toStdString();
        const QImage image = f.toImage(2.0, Qt::white);
        test::saveArtifact(image, QStringLiteral("texmath/gallery/%1").arg(i + 1, 2, 10, QChar('0')));
        sheetHeight += f.height() + 30;
        sheetWidth = std::max(sheetWidth, f.width());
        typeset.push_back(std::move(f));
    }
    // The sheet: source on the left, formula on the right, baselines and boxes faintly marked.
    const int sourceColumn = 520;
    QImage sheet(QSize(sourceColumn + int(sheetWidth) + 40, int(sheetHeight)) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2.0);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont mono(QStringLiteral("monospace"));
    mono.setPixelSize(11);
    p.setFont(mono);
    qreal y = 16;
    for (int i = 0; i < formulas.size(); ++i) {
        const TexFormula& f = typeset[i];
        const qreal baseline = y + f.ascent();
        p.setPen(QColor(150, 150, 150));
        p.drawText(QRectF(8, y, sourceColumn - 16, f.height()), Qt::AlignVCenter | Qt::TextWordWrap, formulas[i]);
        p.setPen(QColor(255, 190, 190));
        p.drawLine(QPointF(sourceColumn - 4, baseline), QPointF(sourceColumn + f.width() + 4, baseline));
        p.setPen(QColor(200, 220, 255));
        p.drawRect(QRectF(sourceColumn, y, f.width(), f.height()));
        f.paint(p, QPointF(sourceColumn, baseline));
        y += f.height() + 30;
    }
    p.end();
    test::saveArtifact(sheet, QStringLiteral("texmath/gallery_sheet"));
}

} // namespace
} // namespace quirn::texmath
