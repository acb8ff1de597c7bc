// Typeset formulas: their measurements (baseline, sizes that grow with their content) and the
// failures the views fall back on.
#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include "support/snapshot.h"
#include "texmath/tex_formula.h"

namespace quirn::texmath {
namespace {

TexFormula set(const char* tex, qreal size = 20, TexMode mode = TexMode::Inline) {
    TexFormula f = TexFormula::typeset(QString::fromUtf8(tex), size, Qt::black, mode);
    EXPECT_TRUE(f.ok()) << tex << ": " << f.error().toStdString();
    return f;
}

// Rows of ink in an image: the first and last row holding a dark pixel.
std::pair<int, int> inkRows(const QImage& image) {
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 100) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

TEST(TexFormula, FractionIsTallerThanItsParts) {
    for (TexMode mode : {TexMode::Inline, TexMode::Display}) {
        const TexFormula num = set("a+b", 20, mode);
        const TexFormula frac = set("\\frac{a+b}{c}", 20, mode);
        const TexFormula nested = set("\\frac{\\frac{a+b}{c}}{d}", 20, mode);
        EXPECT_GT(frac.height(), num.height());
        EXPECT_GT(nested.height(), frac.height());
        EXPECT_GT(frac.ascent(), num.ascent()); // the numerator sits above the baseline
        EXPECT_GT(frac.descent(), num.descent());
    }
    EXPECT_GT(set("\\frac{1}{2}", 20, TexMode::Display).height(), set("\\frac{1}{2}", 20).height());
    EXPECT_GT(set("\\dfrac{1}{2}").height(), set("\\tfrac{1}{2}").height());
}

TEST(TexFormula, ScriptsSitAboveAndBelowTheBaseline) {
    const TexFormula x = set("x");
    const TexFormula sup = set("x^{2}");
    const TexFormula sub = set("x_{2}");
    EXPECT_GT(sup.ascent(), x.ascent());
    EXPECT_GT(sup.width(), x.width());
    EXPECT_GT(sub.descent(), x.descent());
    // The superscript's ink starts above the top of a lone x.
    const QImage image = sup.toImage();
    const auto [top, bottom] = inkRows(image);
    EXPECT_LT(top, sup.ascent() - x.ascent());
    EXPECT_LE(bottom, qCeil(sup.height()));
    // A script is smaller than the same character at the base size.
    EXPECT_LT(set("x^{M}").width() - x.width(), set("xM").width() - x.width());
}

TEST(TexFormula, SizesScaleWithThePixelSizeAndGrowWithContent) {
    const TexFormula small = set("a^2+b^2=c^2", 10);
    const TexFormula large = set("a^2+b^2=c^2", 40);
    EXPECT_NEAR(large.width(), small.width() * 4, 0.01);
    EXPECT_NEAR(large.ascent(), small.ascent() * 4, 0.01);
    EXPECT_GT(set("\\sqrt{\\frac{a}{b}}").height(), set("\\sqrt{a}").height());
    EXPECT_GT(set("\\left( \\frac{\\frac{a}{b}}{c} \\right)").height(), set("\\left( a \\right)").height());
    EXPECT_GT(set("\\sum_{i=1}^{n} i", 20, TexMode::Display).height(), set("\\sum_{i=1}^{n} i").height());
    EXPECT_GT(set("\\left\\{ x \\middle| \\frac{x}{2} > 0 \\right\\}").width(),
              set("\\left\\{ x \\frac{x}{2} > 0 \\right\\}").width());
    EXPECT_GT(set("\\begin{pmatrix} 1 \\\\ 2 \\\\ 3 \\end{pmatrix}").height(),
              set("\\begin{pmatrix} 1 \\\\ 2 \\end{pmatrix}").height());
}

TEST(TexFormula, FailuresCarryTheParserMessage) {
    for (const char* tex : {"", "\\frac{1}{2", "\\nosuchcommand", "x^^"}) {
        const TexFormula f = TexFormula::typeset(QString::fromUtf8(tex), 20);
        EXPECT_FALSE(f.ok()) << tex;
        EXPECT_FALSE(f.error().isEmpty()) << tex;
        EXPECT_TRUE(f.toImage().isNull());
    }
    EXPECT_EQ(TexFormula::typeset("\\foo", 20).error(), QStringLiteral("unknown command \\foo"));
    // A character no font has is a failure too, so the caller shows the text.
    EXPECT_FALSE(TexFormula::typeset(QStringLiteral("\\text{\u0378}"), 20).ok());
    EXPECT_FALSE(TexFormula::typeset(QStringLiteral("x = \u0378"), 20).ok());
    EXPECT_FALSE(TexFormula::typeset("x", 0).ok());
}

TEST(TexFormula, ArrowsOverStretchWithTheirBody) {
    const TexFormula ab = set("\\overrightarrow{AB}");
    const TexFormula wide = set("\\overrightarrow{ABCDEFGH}");
    EXPECT_GT(ab.ascent(), set("AB").ascent());
    EXPECT_NEAR(wide.width(), set("ABCDEFGH").width(), 2.0); // the arrow spans the body, no wider
    test::saveArtifact(wide.toImage(2.0, Qt::white), "texmath/arrow_over");
}

TEST(TexFormula, TallDelimitersAreAssembledAndRunawaySizesGiveNoPicture) {
    QString rows;
    for (int i = 0; i < 900; ++i) rows += QStringLiteral("%1 \\\\ ").arg(i);
    const TexFormula tall =
        TexFormula::typeset(QStringLiteral("\\left( \\begin{matrix} %1 \\end{matrix} \\right)").arg(rows), 20);
    ASSERT_TRUE(tall.ok()) << tall.error().toStdString();
    EXPECT_GT(tall.height(), 900 * 20);
    EXPECT_TRUE(tall.toImage().isNull());
    // A parenthesis a few lines tall is one glyph assembly spanning the whole matrix.
    const TexFormula three = set("\\left( \\begin{matrix} 1 \\\\ 2 \\\\ 3 \\\\ 4 \\\\ 5 \\end{matrix} \\right)", 20);
    const TexFormula body = set("\\begin{matrix} 1 \\\\ 2 \\\\ 3 \\\\ 4 \\\\ 5 \\end{matrix}", 20);
    EXPECT_GE(three.height(), body.height() * 0.9);
    test::saveArtifact(three.toImage(2.0, Qt::white), "texmath/tall_parentheses");
}

TEST(TexFormula, TextTheMathFontLacksComesFromATextFont) {
    // Tamil inside \text is shaped from a text font of the machine when one has it.
    const TexFormula tamil =
        TexFormula::typeset(QStringLiteral("x = \\text{\u0BAE\u0BCA\u0BA4\u0BCD\u0BA4\u0BAE\u0BCD}"), 24);
    if (!tamil.ok()) GTEST_SKIP() << "no Tamil font here: " << tamil.error().toStdString();
    const TexFormula latin = set("x = \\text{m}", 24);
    EXPECT_GT(tamil.width(), latin.width());
    test::saveArtifact(tamil.toImage(2.0, Qt::white), "texmath/tamil_text");
}

TEST(TexFormula, PaintsInItsColour) {
    TexFormula f = TexFormula::typeset("\\frac{1}{2}", 30, QColor(200, 30, 30));
    ASSERT_TRUE(f.ok());
    const QImage image = f.toImage(2.0);
    EXPECT_EQ(image.width(), qCeil(f.width() * 2));
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() == 255 && c.red() > 150 && c.green() < 80) {
                red = true;
                break;
            }
        }
    EXPECT_TRUE(red);
    // Painted at a point of a larger picture, the ink stays inside the formula's box.
    QImage canvas(200, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    f.paintAt(p, QPointF(50, 20));
    p.end();
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) > 0) {
                EXPECT_GE(x, 49);
                EXPECT_GE(y, 19);
                EXPECT_LE(x, 50 + f.width() + 1);
                EXPECT_LE(y, 20 + f.height() + 1);
            }
    test::saveArtifact(canvas, "texmath/paint_at");
}

} // namespace
} // namespace quirn::texmath
