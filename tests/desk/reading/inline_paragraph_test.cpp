// The laid-out paragraph: its text, boxes and hit tests agree with the span functions' counting.
#include "desk/reading/inline_paragraph.h"
#include "desk/reading/text_spans.h"
#include "support/snapshot.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace quirn::reading {
namespace {

// Builds paragraphs from marked-up text and checks that their text, boxes, hit tests and painting
// agree. The text becomes styled spans, an InlineParagraph takes the spans with a base style, and
// a width is set before boxes are read. Positions are counted in the laid-out text, where a link
// or a formula is one object character, so an index found in plainText() can go straight to the
// selection functions. The style made here is the shared base, and some expected widths are
// measured with its font.
InlineStyle body() {
    InlineStyle s;
    s.size = 17;
    s.lineHeight = 1.6;
    s.color = QColor(0xFF21314B);
    return s;
}

// The base goes in twice, to derive the span styles and as the paragraph's own style, so the two
// cannot differ. The width is set here so that a caller can ask for boxes at once.
std::unique_ptr<InlineParagraph> paragraphOf(const QString& text, qreal width, InlineStyle base = body()) {
    auto p = std::make_unique<InlineParagraph>(editorInlineSpans(text, base, *MockPalette::lightBase()), base);
    p->setWidth(width);
    return p;
}

// The row with the broken "\frac{" matters for counting: a formula that cannot be typeset must
// still take one position, or each index after it would shift.
TEST(InlineParagraph, LaidOutTextMatchesTheScanAndBoxesCoverTheirGlyphs) {
    const QString texts[] = {
        "Energy is $E=mc^2$ and see [the table](https://e.org/t) for **more** values.",
        "A display $$\\frac{a}{b}$$ then \\(x_1\\) and a broken $\\frac{$ one.",
        "Line one\nline two with [a link](u) at its end",
    };
    for (const auto& text : texts) {
        const auto p = paragraphOf(text, 760);
        EXPECT_EQ(p->plainText(), laidOutText(scanInline(text))) << text.toStdString();

        // Every character's box contains the character the paragraph reports at its centre.
        for (int i = 0; i < int(p->plainText().size()); ++i) {
            // A line feed has no glyph, and a space at a wrap may have no width, so neither
            // promises a box whose centre can be hit.
            if (p->plainText()[i] == u'\n' || p->plainText()[i] == u' ') continue;
            const auto box = selectionBoxUnion(*p, i, i + 1);
            ASSERT_TRUE(box) << i;
            EXPECT_GT(box->width(), 0) << i;
            EXPECT_EQ(p->characterAt(box->center()), i) << text.toStdString() << " at " << i;
        }
    }
}

TEST(InlineParagraph, ALinkIsOneObjectAsWideAsItsLabel) {
    const auto p = paragraphOf("go [there now](https://e.org) fast", 760);
    const int link = int(p->plainText().indexOf(kObjectChar));
    // "go " takes positions 0 to 2, so the link's single object character stands at 3.
    ASSERT_EQ(link, 3);
    const auto box = selectionBoxUnion(*p, link, link + 1);
    ASSERT_TRUE(box);
    // The label is measured in the unchanged body font: a link may differ in colour, but its
    // advance must be that of plain text.
    InlineStyle linkStyle = body();
    const QFontMetricsF fm(linkStyle.font());
    EXPECT_NEAR(box->width(), fm.horizontalAdvance("there now"), 1.0);
    EXPECT_EQ(p->linkAt(box->center()), "https://e.org");
    // Off the link there is no value at all, not an empty address.
    EXPECT_EQ(p->linkAt(selectionBoxUnion(*p, 0, 1)->center()), std::nullopt);
    // A word range covers exactly the word's advance.
    const auto word = rangeOfPhrase(p->plainText(), "fast");
    ASSERT_TRUE(word);
    EXPECT_NEAR(selectionBoxUnion(*p, word->start, word->end)->width(), fm.horizontalAdvance("fast"), 1.0);
}

TEST(InlineParagraph, WrappedRangeGivesOneBoxPerLine) {
    const auto p = paragraphOf("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu", 160);
    const auto lines = selectionLineBoxes(*p, 0, int(p->plainText().size()));
    // Fewer than three lines would leave the order check below with little to compare, so the test
    // stops here.
    ASSERT_GE(lines.size(), 3u);
    // Each line starts at or below the end of the one before; half a pixel is allowed for
    // rounding.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].top(), lines[i - 1].bottom() - 0.5);
    // An empty range has no box, while a range given backwards is read as the same range forwards.
    EXPECT_EQ(selectionBoxUnion(*p, 5, 5), std::nullopt);
    EXPECT_EQ(selectionBoxUnion(*p, 8, 2), selectionBoxUnion(*p, 2, 8));
}

// A paragraph laid out at one width and then given another is laid out exactly as one laid out at
// the second width first: a line that still fits (kept as it is), one that no longer fits, one
// with a line feed, one that now fits on one line, and a formula that shrinks to the line.
TEST(InlineParagraph, AnotherWidthLaysOutAsAFreshParagraphAtIt) {
    const InlineStyle base = body();
    const struct {
        const char* text;
        qreal first, then;
        InlineFlavor flavor = InlineFlavor::editor;
    } rows[] = {
        {"Section 4: **heat** and [work](https://e.org)", 741, 424},
        {"Section 4: **heat** and [work](https://e.org)", 424, 741},
        {"Section 4: **heat** and [work](https://e.org)", 741, 160},
        {"Energy is conserved: when you add **heat** to a gas, $\\Delta U = Q - W$, and the rest", 741, 300},
        {"Energy is conserved: when you add **heat** to a gas, $\\Delta U = Q - W$, and the rest", 300, 1400},
        {"Line one\nline two", 741, 500},
        {"Wide $$\\frac{a+b+c+d+e+f+g+h}{x}$$ formula", 900, 120, InlineFlavor::markdown},
    };
    for (const auto& row : rows) {
        const auto spans = editorInlineSpans(row.text, base, *MockPalette::lightBase(), row.flavor);
        InlineParagraph moved(spans, base);
        // The size is asked for between the two widths so that a first layout has surely taken
        // place. Without that, the second width could simply be the first one laid out, and
        // nothing kept from an earlier layout would be tested.
        moved.setWidth(row.first);
        (void)moved.size();
        moved.setWidth(row.then);
        InlineParagraph fresh(spans, base);
        fresh.setWidth(row.then);
        const QString where = QStringLiteral("%1 from %2 to %3").arg(row.text).arg(row.first).arg(row.then);
        EXPECT_EQ(moved.size(), fresh.size()) << where.toStdString();
        const int n = int(fresh.plainText().size());
        EXPECT_EQ(selectionLineBoxes(moved, 0, n), selectionLineBoxes(fresh, 0, n)) << where.toStdString();
        // The last step asks for the range from n to n + 1, which begins at the end of the text,
        // so both paragraphs must also agree there.
        for (int i = 0; i <= n; ++i)
            EXPECT_EQ(moved.selectionBoxes(i, i + 1), fresh.selectionBoxes(i, i + 1)) << where.toStdString() << i;
    }
}

// With no base size the "$" and "\(" formulas come out at 16 and the "$$" and "\[" ones at 18. In
// Markdown, with a base of 17, a single-dollar formula is 18 and is marked to fit the line.
TEST(InlineParagraph, FormulaSizesFollowTheBaseSize) {
    InlineStyle unset;
    const auto spans = editorInlineSpans("$a$ $$b$$ \\(c\\) \\[d\\]", unset, *MockPalette::lightBase());
    std::vector<qreal> sizes;
    for (const auto& s : spans)
        if (s.run.kind == InlineKind::formula) sizes.push_back(*s.style.size);
    EXPECT_EQ(sizes, (std::vector<qreal>{16, 18, 16, 18}));
    const auto md = editorInlineSpans("$a$", body(), *MockPalette::lightBase(), InlineFlavor::markdown);
    EXPECT_EQ(*md[0].style.size, 18);
    EXPECT_TRUE(md[0].fitToLine);
}

TEST(InlineParagraph, DrawsTextLinksFormulasAndSelection) {
    const auto p = paragraphOf("Mass **m**, *speed* `v`: $E=\\frac{1}{2}mv^2$ and [a link](u); broken $\\frac{$.\n"
                               "Tamil தமிழ் and Hindi हिन्दी on a second line.",
                               420);
    // The paragraph is painted at (10, 10), so 440 is its width of 420 with 10 on both sides, and
    // the height gets the same margins.
    QImage image(QSize(440, int(p->size().height()) + 20), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        // The selection from 5 up to 9 covers "m, s", so it crosses from bold through plain text
        // into italic.
        p->paint(painter, QPointF(10, 10), std::pair{5, 9});
    }
    quirn::test::saveArtifact(image, "reading_inline_paragraph");
    // A plain line of this style is about 27 high (17 times 1.6), so 40 asks for more than one
    // such line.
    EXPECT_GT(p->size().height(), 40);
}

TEST(InlineParagraph, ALongInlineFormulaWrapsAfterItsRelationsAndStaysOneCharacter) {
    const QString text = QStringLiteral("Given $a + b + c + d = e + f + g + h = i + j + k + l$ we stop.");
    const auto wide = paragraphOf(text, 2000);
    const auto narrow = paragraphOf(text, 240);
    // Callers still count the formula as one character, at every width.
    EXPECT_EQ(narrow->plainText(), laidOutText(scanInline(text)));
    const int formula = int(narrow->plainText().indexOf(kObjectChar));
    ASSERT_GE(formula, 0);
    // Wide, the formula sits on one line; narrow, it runs over several instead of overflowing.
    EXPECT_EQ(selectionLineBoxes(*wide, formula, formula + 1).size(), 1u);
    const auto lines = selectionLineBoxes(*narrow, formula, formula + 1);
    EXPECT_GE(lines.size(), 2u);
    // The limit is the width of 240 with one pixel for rounding.
    for (const QRectF& line : lines) EXPECT_LE(line.right(), 241);
    // Hit tests answer in laid-out positions: anywhere on the formula is the formula.
    const QRectF first = lines.front();
    EXPECT_EQ(narrow->characterAt(first.center()), formula);
    EXPECT_EQ(narrow->characterAt(lines.back().center()), formula);
    const int after = formula + 1;
    EXPECT_EQ(narrow->plainText().mid(after, 3), QStringLiteral(" we"));
    // Position `after` is the space, so "we" is the range from after + 1 up to after + 3. The
    // space is left out because a wrap may leave it without a box.
    const auto afterBoxes = narrow->selectionBoxes(after + 1, after + 3);
    ASSERT_FALSE(afterBoxes.empty());
    EXPECT_EQ(narrow->characterAt(afterBoxes.front().center()), after + 1);
    // Unlike plainText(), readable text puts the formula's source back in place of the object
    // character, dollars included.
    EXPECT_EQ(narrow->readableText(formula, formula + 1),
              QStringLiteral("$a + b + c + d = e + f + g + h = i + j + k + l$"));
    QImage image(QSize(260, int(narrow->size().height()) + 10), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    narrow->paint(painter, QPointF(10, 5), std::pair{formula, formula + 1});
    // The painter shares the image's scope here, so it has to be ended by hand before the save.
    painter.end();
    test::saveArtifact(image, "reading/formula_wraps");
}

TEST(InlineParagraph, ElidedParagraphEndsWithinItsLinesAndKeepsFormulasWhole) {
    const QString text =
        QStringLiteral("Solve $x^2 - 5x + 6 = 0$ for the larger root and then check it by substituting "
                       "it back into the equation, showing every step of the working clearly.");
    const auto p = elidedParagraph(text, body(), *MockPalette::lightBase(), 220, 2);
    EXPECT_LE(selectionLineBoxes(*p, 0, int(p->plainText().size())).size(), 2u);
    // The ellipsis counts as part of the text and must itself fit within the two lines.
    EXPECT_TRUE(p->plainText().endsWith(QChar(0x2026)));
    EXPECT_EQ(p->plainText().count(kObjectChar), 1); // the formula is still there, typeset
    // Text that fits is left as it is and gets no ellipsis.
    const auto whole = elidedParagraph(QStringLiteral("Short $x$"), body(), *MockPalette::lightBase(), 220, 2);
    EXPECT_EQ(whole->plainText(), QStringLiteral("Short ") + kObjectChar);
}

} // namespace
} // namespace quirn::reading
