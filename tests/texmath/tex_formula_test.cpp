// Typeset formulas: their measurements (baseline, sizes that grow with their content) and the
// failures the views fall back on.
#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include "support/snapshot.h"
#include "texmath/math_layout.h"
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

Box laidOut(const char* tex, MathStyle style = MathStyle::Display) {
    const MathFont* font = MathFont::shared();
    EXPECT_NE(font, nullptr);
    const ParseResult parsed = parseTex(tex);
    EXPECT_TRUE(parsed.ok()) << tex << ": " << parsed.error;
    LayoutResult laid = layoutMath(*font, parsed.nodes, style);
    EXPECT_TRUE(laid.ok()) << tex << ": " << laid.error;
    return std::move(laid.box);
}

// The ink's left and right edge of glyphs [from, to) of a box.
std::pair<float, float> inkSpan(const Box& box, std::size_t from, std::size_t to) {
    const MathFont* font = MathFont::shared();
    float left = 1e9f, right = -1e9f;
    for (std::size_t i = from; i < to; ++i) {
        const PlacedGlyph& g = box.glyphs[i];
        const GlyphMetrics m = font->metrics(g.glyph, g.font);
        left = std::min(left, g.x + m.left * g.scale);
        right = std::max(right, g.x + (m.left + m.inkWidth) * g.scale);
    }
    return {left, right};
}

TEST(TexFormula, ArrayColumnsAlignAsTheirSpecSays) {
    // Two rows of one digit and of three in each column: glyphs 0, 1-3 (l), 4, 5-7 (c), 8, 9-11 (r)
    // in reading order, row by row: 1 | 1 | 1 \\ 222 | 222 | 222.
    const Box box = laidOut("\\begin{array}{lcr} 1 & 1 & 1 \\\\ 222 & 222 & 222 \\end{array}");
    ASSERT_EQ(box.glyphs.size(), 12u);
    const float em = MathFont::shared()->unitsPerEm();
    const auto one = [&](int i) { return inkSpan(box, std::size_t(i), std::size_t(i) + 1); };
    const auto three = [&](int i) { return inkSpan(box, std::size_t(i), std::size_t(i) + 3); };
    EXPECT_NEAR(box.glyphs[0].x, box.glyphs[3].x, 1.0f); // l: left edges
    EXPECT_NEAR((one(1).first + one(1).second) / 2, (three(6).first + three(6).second) / 2, 0.05f * em); // c
    EXPECT_NEAR(box.glyphs[2].x, box.glyphs[11].x, 1.0f); // r: the last digits end together
    // The rows sit at least the array's strut apart, and the whole is centred on the math axis.
    EXPECT_GE(box.glyphs[3].y - box.glyphs[0].y, 1.19f * em);
    const float axis = MathFont::shared()->constant(HB_OT_MATH_CONSTANT_AXIS_HEIGHT);
    EXPECT_NEAR((box.ascent - box.descent) / 2, axis, 2.0f);
}

TEST(TexFormula, RulesAndTagsTakeTheirPlaces) {
    const Box plain = laidOut("\\begin{array}{cc} a & b \\end{array}");
    const Box ruled = laidOut("\\begin{array}{|c|c|} \\hline a & b \\\\ \\hline \\end{array}");
    EXPECT_EQ(ruled.rules.size(), 5u); // two rules across, three down
    EXPECT_GT(ruled.width, plain.width);
    const Box dashed = laidOut("\\begin{array}{c:c} a & b \\\\ \\hdashline c & d \\end{array}");
    EXPECT_GT(dashed.rules.size(), 6u); // dashes
    // A tag sits a gap after its formula; an equation gets a number.
    const float em = MathFont::shared()->unitsPerEm();
    EXPECT_GT(laidOut("a \\tag{1}").width, laidOut("a").width + 2 * em);
    EXPECT_GT(laidOut("\\begin{equation} a \\end{equation}").width, laidOut("a").width + 2 * em);
    EXPECT_LT(laidOut("\\begin{equation*} a \\end{equation*}").width, laidOut("a").width + em);
}

TEST(TexFormula, ColoursReachTheirGlyphsAndBoxes) {
    const Box box = laidOut("a \\color{red} b \\textcolor{blue}{c} d \\colorbox{yellow}{e}");
    ASSERT_GE(box.glyphs.size(), 5u);
    EXPECT_EQ(box.glyphs[0].color, 0u);
    EXPECT_EQ(box.glyphs[1].color, 0xFFFF0000u);
    EXPECT_EQ(box.glyphs[2].color, 0xFF0000FFu);
    EXPECT_EQ(box.glyphs[3].color, 0xFFFF0000u);
    ASSERT_FALSE(box.rules.empty());
    EXPECT_TRUE(box.rules[0].background);
    EXPECT_EQ(box.rules[0].color, 0xFFFFFF00u);
    // Painted: red ink, and the yellow fill behind the last letter.
    const TexFormula f = set("a \\color{red} b \\colorbox{yellow}{e}", 30);
    const QImage image = f.toImage(1.0, Qt::white);
    int red = 0, yellow = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            yellow += c.red() > 240 && c.green() > 240 && c.blue() < 30;
        }
    EXPECT_GT(red, 10);
    EXPECT_GT(yellow, 100);
}

TEST(TexFormula, InlineFormulasBreakAfterRelationsAndOperators) {
    const TexFormula whole = set("a + b = c - d", 20);
    const std::vector<TexFormula> pieces = whole.pieces();
    ASSERT_EQ(pieces.size(), 4u); // a + | b = | c - | d
    qreal sum = 0;
    for (const TexFormula& p : pieces) {
        EXPECT_TRUE(p.ok());
        EXPECT_GT(p.width(), 0);
        EXPECT_GT(p.height(), 0);
        sum += p.width();
    }
    EXPECT_NEAR(sum, whole.width(), 0.5); // each keeps the space after its operator
    EXPECT_EQ(pieces[0].pieces().size(), 1u);
    // No break inside braces, between two relations, after \nobreak, or in a display formula.
    EXPECT_EQ(set("{a + b = c}").pieces().size(), 1u);
    EXPECT_EQ(set("a \\le = b").pieces().size(), 2u);
    EXPECT_EQ(set("a = \\nobreak b").pieces().size(), 1u);
    EXPECT_EQ(set("a + b = c", 20, TexMode::Display).pieces().size(), 1u);
    // Each piece paints only its own part: the ink of all pieces side by side is the whole's.
    const auto inkOf = [](const TexFormula& f) {
        const QImage image = f.toImage(2.0);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
        return n;
    };
    int parts = 0;
    for (const TexFormula& p : pieces) parts += inkOf(p);
    EXPECT_NEAR(parts, inkOf(whole), inkOf(whole) * 0.05);
}

TEST(TexFormula, TheBoxHoldsLappedSmashedAndRaisedInk) {
    for (const char* tex : {"\\mathllap{xyz}", "\\mathrlap{xyz} a", "\\smash{\\frac{a}{b}}", "\\raisebox{2em}{up}",
                            "\\cancel{xy}", "a \\not\\leftrightarrow b", "f"}) {
        const TexFormula f = set(tex, 30);
        QImage canvas(int(f.width()) + 80, int(f.height()) + 80, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        f.paintAt(p, QPointF(40, 40));
        p.end();
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (qAlpha(canvas.pixel(x, y)) > 60) {
                    ASSERT_GE(x, 38) << tex;
                    ASSERT_GE(y, 38) << tex;
                    ASSERT_LE(x, 42 + f.width()) << tex;
                    ASSERT_LE(y, 42 + f.height()) << tex;
                }
    }
}

TEST(TexFormula, CharactersTheMathFontLacksComeFromAFallbackFont) {
    // Archaic Greek from Noto Sans; Hangul from Noto Sans CJK where it is installed.
    EXPECT_TRUE(set("\\digamma + \\koppa").ok());
    const TexFormula hangul = TexFormula::typeset(QStringLiteral("\uAC00 + \\text{\uD55C\uAD6D\uC5B4}"), 24);
    if (!hangul.ok()) GTEST_SKIP() << "no Hangul font here: " << hangul.error().toStdString();
    EXPECT_GT(hangul.width(), set("a + b", 24).width());
    test::saveArtifact(hangul.toImage(2.0, Qt::white), "texmath/hangul");
}

TEST(TexFormula, SizesAndExtensibleMarksGrowWithTheirContent) {
    EXPECT_NEAR(set("{\\Huge x}").width(), set("x").width() * 2.488, 1.0);
    EXPECT_NEAR(set("{\\large {\\tiny x}}").width(), set("x").width() * 0.5, 0.5); // sizes are absolute
    EXPECT_GT(set("\\xrightarrow{\\text{a long label}}").width(), set("\\xrightarrow{a}").width());
    EXPECT_GT(set("\\overbrace{a+b+c+d+e}").width(), set("\\overbrace{a}").width() * 3);
    EXPECT_GT(set("\\overbrace{a+b}^{n}").ascent(), set("\\overbrace{a+b}").ascent());
    EXPECT_GT(set("\\underbrace{a+b}_{n}").descent(), set("a+b").descent());
    EXPECT_NEAR(set("\\phantom{abc}").width(), set("abc").width(), 0.5);
    EXPECT_NEAR(set("\\hphantom{abc}").height(), 0, 0.5);
}

} // namespace
} // namespace quirn::texmath
