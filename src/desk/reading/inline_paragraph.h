#pragma once
// One laid-out paragraph of inline mark-up: the text engine every reading view draws with.
//
// Each paragraph is one QTextDocument block, so one QTextLayout; a link and a formula are each one
// character (U+FFFC) of the laid-out text, which keeps the character at a point and the boxes of a
// range in the same positions the span functions count. An inline formula that may break (after
// a relation or an operator) is laid out as one object per run, so a long one wraps with the
// text; positions map between the two. Line feeds of the text break lines without a new block.
#include "desk/reading/inline_markup.h"
#include "theme/mock_palette.h"

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quirn::reading {

class ParagraphObjects;

// A text style in logical pixels: unset size means "the view's default" (formulas count 15).
struct InlineStyle {
    QString family;
    QStringList fallbackFamilies;
    std::optional<qreal> size;
    QColor color = Qt::black;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    QColor background;               // invalid: none
    std::optional<qreal> lineHeight; // a multiple of the size
    qreal letterSpacing = 0;

    qreal sizeOr(qreal fallback) const { return size.value_or(fallback); }
    QFont font() const;
};

// One rendered run: a styled piece of text, a link label or a formula. Formulas carry the size
// they are typeset at; `fitToLine` shrinks one wider than the line as a whole.
struct InlineSpan {
    InlineRun run;
    InlineStyle style;
    bool fitToLine = false;
};

// The runs of inline text as the block documents draw them: bold 700, italic, code in "monospace"
// on the muted colour at 14 %, links in the deep accent underlined, formulas at the base size
// (15 when unset) plus 3 for display forms and plus 1 for inline ones.
std::vector<InlineSpan> editorInlineSpans(const QString& text, const InlineStyle& base, const MockPalette& palette,
                                          InlineFlavor flavor = InlineFlavor::editor);

class InlineParagraph {
public:
    InlineParagraph(std::vector<InlineSpan> spans, const InlineStyle& base);
    ~InlineParagraph();
    InlineParagraph(const InlineParagraph&) = delete;
    InlineParagraph& operator=(const InlineParagraph&) = delete;

    // Lays the text out in `width` logical pixels (no wrapping for a negative width).
    void setWidth(qreal width);
    qreal width() const { return width_; }
    QSizeF size() const;
    // The width of the widest line: the natural width when laid out without wrapping.
    qreal idealWidth() const;

    // The laid-out text: one U+FFFC per link and formula, "\n" where a line feed breaks a line.
    const QString& plainText() const { return plain_; }
    // The laid-out range [a, b) as a reader would copy it: each link as its label and each
    // formula as its TeX between dollars, in place of their U+FFFC.
    QString readableText(int a, int b) const;
    QString readableText() const { return readableText(0, int(plain_.size())); }
    const std::vector<InlineSpan>& spans() const { return spans_; }

    // One box per run of selected text on a line, in paragraph coordinates; a and b in any order.
    std::vector<QRectF> selectionBoxes(int a, int b) const;
    // The text position nearest a point (0..length).
    int positionAt(QPointF point) const;
    // The character under a point, or none past the end of a line or outside the text.
    std::optional<int> characterAt(QPointF point) const;
    // The URL of the link under a point.
    std::optional<QString> linkAt(QPointF point) const;

    // Draws at `topLeft`; a non-empty selection is filled with `selectionColor` behind the text.
    // With `area` (the painter's coordinates), lines wholly outside it are not drawn.
    void paint(QPainter& painter, QPointF topLeft, std::optional<std::pair<int, int>> selection = std::nullopt,
               const QColor& selectionColor = defaultSelectionColor(),
               const std::optional<QRectF>& area = std::nullopt) const;
    static QColor defaultSelectionColor() { return QColor(0x33, 0x99, 0xff, 80); }

private:
    // The document lays a long inline formula out as several objects, so its text is longer than
    // the laid-out text callers count in: positions are mapped both ways.
    int internalOf(int position) const;
    int positionOf(int internal) const;
    std::optional<int> internalCharacterAt(QPointF point) const;

    std::vector<InlineSpan> spans_;
    QString plain_;
    std::vector<int> intOfExt_; // per laid-out position (and the end): its position in the document
    std::vector<int> extOfInt_; // per document position (and the end): the laid-out character
    qreal width_ = -1;
    bool fitsFormulas_ = false; // a formula shrinks to the line, so its size follows the width
    std::unique_ptr<ParagraphObjects> objects_;
};

// Union of the selection boxes of a range, or none when there are none.
std::optional<QRectF> selectionBoxUnion(const InlineParagraph& paragraph, int a, int b);
// One rectangle per text line of a range, top to bottom.
std::vector<QRectF> selectionLineBoxes(const InlineParagraph& paragraph, int a, int b);

// The words that ink on the laid-out range [start, end) of a paragraph covers, as the tutor is
// told them: the range snapped to whole words of the laid-out text (where each link and formula
// is one character), then each link as its label and each formula as its TeX, trimmed. The
// lesson surface and the coach's question page both name underlined phrases with it.
QString phraseOfSpan(const InlineParagraph& paragraph, int start, int end);

// Inline mark-up laid out in `width` in at most `maxLines` lines: when it needs more, words come off
// its end (a formula goes whole) and "…" follows what is left.
std::unique_ptr<InlineParagraph> elidedParagraph(const QString& markup, const InlineStyle& base,
                                                 const MockPalette& palette, qreal width, int maxLines);

// A font size in logical pixels as a point size for this screen.
qreal pointSizeForPixels(qreal pixels);

} // namespace quirn::reading
