#include "desk/reading/inline_paragraph.h"

#include "desk/reading/text_spans.h"
#include "texmath/tex_formula.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QTextObjectInterface>

#include <algorithm>
#include <map>
#include <tuple>

namespace quirn::reading {

namespace {

constexpr int kLinkObject = QTextFormat::UserObject + 1;
constexpr int kFormulaObject = QTextFormat::UserObject + 2;
constexpr int kSpanProperty = QTextFormat::UserProperty + 1;
constexpr int kPieceProperty = QTextFormat::UserProperty + 2;
constexpr qreal kDefaultSize = 15;

// A lesson repeats its formulas (and a rebuilt block typesets its own again): each TeX text is
// typeset once per size, colour and form; a formula is an immutable shared box, cheap to copy.
texmath::TexFormula typesetOnce(const QString& tex, qreal size, const QColor& color, texmath::TexMode mode) {
    using Key = std::tuple<QString, qreal, QRgb, int>;
    static std::map<Key, texmath::TexFormula> kept;
    constexpr std::size_t kMostKept = 512;
    const Key key{tex, size, color.rgba(), int(mode)};
    if (const auto it = kept.find(key); it != kept.end()) return it->second;
    if (kept.size() >= kMostKept) kept.clear();
    return kept.emplace(key, texmath::TexFormula::typeset(tex, size, color, mode)).first->second;
}

QTextCharFormat charFormatOf(const InlineStyle& style) {
    QTextCharFormat f;
    f.setFont(style.font(), QTextCharFormat::FontPropertiesAll);
    f.setForeground(style.color);
    if (style.background.isValid()) f.setBackground(style.background);
    return f;
}

} // namespace

qreal pointSizeForPixels(qreal pixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QFont InlineStyle::font() const {
    QFont f;
    if (!family.isEmpty()) {
        QStringList families{family};
        // "monospace" is a fontconfig alias that Qt's matching does not resolve by itself.
        if (family == QLatin1String("monospace")) {
            families << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("Noto Sans Mono")
                     << QStringLiteral("Liberation Mono");
            f.setStyleHint(QFont::TypeWriter);
        }
        families << fallbackFamilies;
        f.setFamilies(families);
    }
    f.setPointSizeF(pointSizeForPixels(sizeOr(kDefaultSize)));
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    f.setItalic(italic);
    f.setUnderline(underline);
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

std::vector<InlineSpan> editorInlineSpans(const QString& text, const InlineStyle& base, const MockPalette& palette,
                                          InlineFlavor flavor) {
    std::vector<InlineSpan> spans;
    for (auto& run : scanInline(text, flavor)) {
        InlineSpan span{run, base, false};
        switch (run.kind) {
        case InlineKind::plain:
            break;
        case InlineKind::bold:
            span.style.weight = 700;
            break;
        case InlineKind::italic:
            span.style.italic = true;
            break;
        case InlineKind::code: {
            span.style.family = QStringLiteral("monospace");
            QColor bg = palette.muted;
            bg.setAlphaF(0.14f);
            span.style.background = bg;
            break;
        }
        case InlineKind::link:
            span.style.color = palette.accentDeep;
            span.style.underline = true;
            break;
        case InlineKind::formula:
            if (flavor == InlineFlavor::markdown) {
                span.style.size = base.sizeOr(kDefaultSize) + 1;
                span.fitToLine = true;
            } else {
                span.style.size = base.sizeOr(kDefaultSize) + (run.display ? 3 : 1);
            }
            break;
        }
        spans.push_back(std::move(span));
    }
    return spans;
}

// The paragraph's document and the drawing of its inline objects (link labels and formulas).
class ParagraphObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    ParagraphObjects(const std::vector<InlineSpan>& spans, const InlineStyle& base) : spans_(spans), base_(base) {
        doc.setDocumentMargin(0);
        doc.setUndoRedoEnabled(false);
        doc.setDefaultFont(base.font());
        formulas.resize(spans.size());
        pieces.resize(spans.size());
        textSizes.resize(spans.size());
    }

    // The document is filled at the first question about the laid-out text, already at its
    // width and with the object handlers in place, in one edit: each paragraph is shaped once,
    // at the width it is first shown at (Qt shapes a block again whenever it lays it out, and a
    // document fills run by run would be laid out after every run).
    QAbstractTextDocumentLayout* layout() {
        if (parked_) {
            parked_ = false;
            doc.documentLayout()->registerHandler(kLinkObject, this);
            doc.documentLayout()->registerHandler(kFormulaObject, this);
            doc.setTextWidth(width);
            // Qt drops a layout's shaped glyphs once it is laid out unless told to keep them, and
            // then shapes the text again for every paint, character query and new width.
            doc.firstBlock().layout()->setCacheEnabled(true);
            QTextCursor cursor(&doc);
            cursor.beginEditBlock();
            cursor.setBlockFormat(blockFormat);
            for (const auto& [text, format] : pending) cursor.insertText(text, format);
            cursor.endEditBlock();
            pending.clear();
        }
        return doc.documentLayout();
    }
    const QTextLayout* blockLayout() {
        layout();
        return doc.firstBlock().layout();
    }
    bool parked() const { return parked_; }
    // Whether the text, laid out as one line, stays one line at `width` with every glyph where it
    // is: a left-to-right, left-aligned line narrower than the width, as headings and list items
    // mostly are. Laying it out again would only shape it again.
    bool oneLineFits(qreal width) {
        if (width < 0) return false;
        const QTextBlock block = doc.firstBlock();
        const QTextLayout* laid = block.layout();
        if (!laid || laid->lineCount() != 1 || block.textDirection() != Qt::LeftToRight) return false;
        if (blockFormat.alignment() & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)) return false;
        return laid->lineAt(0).naturalTextWidth() + 1 <= width;
    }

    // The formula (or the piece of one) an object draws.
    const texmath::TexFormula& formulaOf(const QTextFormat& format) const {
        const int index = format.intProperty(kSpanProperty);
        const auto& parts = pieces[size_t(index)];
        const int piece = format.intProperty(kPieceProperty);
        return piece > 0 && piece <= int(parts.size()) ? parts[size_t(piece - 1)] : formulas[size_t(index)];
    }

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const int index = format.intProperty(kSpanProperty);
        const InlineSpan& span = spans_[size_t(index)];
        const auto& formula = formulaOf(format);
        if (format.objectType() == kLinkObject || !formula.ok()) {
            // Labels and TeX shown as text keep their size at every width: measured once.
            std::optional<QSizeF>& kept = textSizes[size_t(index)];
            if (!kept) {
                if (format.objectType() == kLinkObject) {
                    const QFontMetricsF fm(span.style.font());
                    // The object's bottom sits on the base line; the label's descenders hang into the line.
                    kept = QSizeF(fm.horizontalAdvance(span.run.text), fm.ascent());
                } else {
                    const QFontMetricsF fm(base_.font());
                    kept = QSizeF(fm.horizontalAdvance(span.run.text), fm.height());
                }
            }
            return *kept;
        }
        const qreal s = scaleOf(span, formula);
        return {formula.width() * s, formula.height() * s};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        // The line draws every object on it; one away from the area being painted would draw
        // nothing there (a label's descenders and a formula's glyphs stay within its height of it).
        const qreal reach = rect.height();
        if (drawArea && !drawArea->intersects(rect.adjusted(-reach, -reach, reach, reach))) return;
        const int index = format.intProperty(kSpanProperty);
        const InlineSpan& span = spans_[size_t(index)];
        painter->save();
        if (format.objectType() == kLinkObject) {
            painter->setFont(span.style.font());
            painter->setPen(span.style.color);
            painter->drawText(QPointF(rect.left(), rect.bottom()), span.run.text);
        } else if (const auto& formula = formulaOf(format); formula.ok()) {
            formula.paintAt(*painter, rect.topLeft(), scaleOf(span, formula));
        } else {
            const QFontMetricsF fm(base_.font());
            painter->setFont(base_.font());
            painter->setPen(base_.color);
            painter->drawText(QPointF(rect.left(), rect.top() + fm.ascent()), span.run.text);
        }
        painter->restore();
    }

    qreal scaleOf(const InlineSpan& span, const texmath::TexFormula& formula) const {
        if (!span.fitToLine || width <= 0 || formula.width() <= width) return 1.0;
        return width / formula.width();
    }

    QTextDocument doc;
    std::vector<texmath::TexFormula> formulas;
    // The runs a long inline formula breaks into where a line may end, one object each.
    std::vector<std::vector<texmath::TexFormula>> pieces;
    std::vector<std::optional<QSizeF>> textSizes; // of link labels and formulas shown as TeX
    std::vector<int> spanAt;        // per position of the document's text: the span of an object, -1 for text
    std::optional<QRectF> drawArea; // while painting only part of the paragraph
    QTextBlockFormat blockFormat;
    std::vector<std::pair<QString, QTextCharFormat>> pending; // the runs, until the first layout
    qreal width = -1;

private:
    const std::vector<InlineSpan>& spans_;
    InlineStyle base_;
    bool parked_ = true;
};

InlineParagraph::InlineParagraph(std::vector<InlineSpan> spans, const InlineStyle& base)
    : spans_(std::move(spans)), objects_(std::make_unique<ParagraphObjects>(spans_, base)) {
    if (base.lineHeight)
        objects_->blockFormat.setLineHeight(base.sizeOr(kDefaultSize) * *base.lineHeight,
                                            QTextBlockFormat::MinimumHeight);
    auto& pending = objects_->pending;
    for (size_t i = 0; i < spans_.size(); ++i) {
        const InlineSpan& span = spans_[i];
        QTextCharFormat f = charFormatOf(span.style);
        if (span.run.kind == InlineKind::link || span.run.kind == InlineKind::formula) {
            f.setObjectType(span.run.kind == InlineKind::link ? kLinkObject : kFormulaObject);
            f.setProperty(kSpanProperty, int(i));
            int parts = 1;
            if (span.run.kind == InlineKind::formula) {
                fitsFormulas_ = fitsFormulas_ || span.fitToLine;
                f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                objects_->formulas[i] =
                    typesetOnce(span.run.text, span.style.sizeOr(kDefaultSize), span.style.color,
                                span.run.display ? texmath::TexMode::Display : texmath::TexMode::Inline);
                // An inline formula may end a line after a relation or an operator, as TeX breaks
                // it: each run of it is an object of its own, with a zero-width space between.
                if (!span.run.display) {
                    auto runs = objects_->formulas[i].pieces();
                    if (runs.size() > 1) {
                        parts = int(runs.size());
                        objects_->pieces[i] = std::move(runs);
                    }
                }
            }
            const int at = int(plain_.size());
            for (int piece = 0; piece < parts; ++piece) {
                if (piece > 0) {
                    pending.emplace_back(QString(QChar(0x200B)), charFormatOf(span.style));
                    objects_->spanAt.push_back(int(i));
                    extOfInt_.push_back(at);
                }
                QTextCharFormat pf = f;
                if (parts > 1) pf.setProperty(kPieceProperty, piece + 1);
                pending.emplace_back(QString(QChar::ObjectReplacementCharacter), pf);
                objects_->spanAt.push_back(int(i));
                extOfInt_.push_back(at);
            }
            intOfExt_.push_back(int(extOfInt_.size()) - (parts > 1 ? 2 * parts - 1 : 1));
            plain_ += kObjectChar;
            continue;
        }
        QString text = span.run.text;
        for (qsizetype k = 0; k < text.size(); ++k) {
            intOfExt_.push_back(int(extOfInt_.size()));
            extOfInt_.push_back(int(plain_.size() + k));
        }
        plain_ += text;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        text.replace(QLatin1Char('\r'), QChar::LineSeparator);
        pending.emplace_back(text, f);
        objects_->spanAt.insert(objects_->spanAt.end(), size_t(text.size()), -1);
    }
    intOfExt_.push_back(int(extOfInt_.size()));
    extOfInt_.push_back(int(plain_.size()));
}

int InlineParagraph::internalOf(int position) const {
    return intOfExt_[size_t(std::clamp(position, 0, int(plain_.size())))];
}

int InlineParagraph::positionOf(int internal) const {
    internal = std::clamp(internal, 0, int(extOfInt_.size()) - 1);
    const int ext = extOfInt_[size_t(internal)];
    // Inside the runs of one formula: the nearer of its two ends.
    if (ext < int(plain_.size()) && internalOf(ext) != internal) {
        const int start = internalOf(ext), end = internalOf(ext + 1);
        return (internal - start) * 2 >= end - start ? ext + 1 : ext;
    }
    return ext;
}

InlineParagraph::~InlineParagraph() = default;

void InlineParagraph::setWidth(qreal width) {
    if (width == width_) return;
    width_ = width;
    objects_->width = width;
    if (objects_->parked()) return; // laid out at this width when first asked
    if (objects_->oneLineFits(width) && !fitsFormulas_) return;
    objects_->doc.setTextWidth(width);
    // A formula that shrinks to the line is measured when the block is shaped, so those
    // paragraphs alone are marked dirty to measure it again at the new width.
    if (fitsFormulas_) objects_->doc.markContentsDirty(0, int(extOfInt_.size()));
}

QSizeF InlineParagraph::size() const {
    const QSizeF s = objects_->layout()->documentSize();
    return {width_ >= 0 ? width_ : s.width(), s.height()};
}

qreal InlineParagraph::idealWidth() const {
    objects_->layout();
    return objects_->doc.idealWidth();
}

QString phraseOfSpan(const InlineParagraph& paragraph, int start, int end) {
    const CharRange words = snapSpanToWords(paragraph.plainText(), start, end);
    return paragraph.readableText(words.start, words.end).trimmed();
}

QString InlineParagraph::readableText(int a, int b) const {
    const int from = std::clamp(std::min(a, b), 0, int(plain_.size()));
    const int to = std::clamp(std::max(a, b), 0, int(plain_.size()));
    QString out;
    int at = 0; // position of the current span in the laid-out text
    for (const InlineSpan& span : spans_) {
        if (at >= to) break;
        const bool object = span.run.kind == InlineKind::link || span.run.kind == InlineKind::formula;
        const int length = object ? 1 : int(span.run.text.size());
        if (at + length > from) {
            if (!object)
                out += span.run.text.mid(std::max(0, from - at), std::min(length, to - at) - std::max(0, from - at));
            else if (span.run.kind == InlineKind::link)
                out += span.run.text;
            else
                out += QLatin1Char('$') + span.run.text + QLatin1Char('$');
        }
        at += length;
    }
    return out;
}

std::vector<QRectF> InlineParagraph::selectionBoxes(int a, int b) const {
    std::vector<QRectF> boxes;
    const int start = internalOf(std::min(a, b));
    const int end = internalOf(std::max(a, b));
    if (start >= end) return boxes;
    const QTextLayout* layout = objects_->blockLayout();
    const QPointF origin = layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int ls = line.textStart(), le = line.textStart() + line.textLength();
        const int s = std::max(start, ls), e = std::min(end, le);
        if (s >= e) continue;
        const qreal x1 = line.cursorToX(s), x2 = line.cursorToX(e);
        boxes.emplace_back(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.height());
    }
    return boxes;
}

int InlineParagraph::positionAt(QPointF point) const {
    const QTextLayout* layout = objects_->blockLayout();
    if (layout->lineCount() == 0) return 0;
    const QPointF p = point - layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (p.y() < line.y() + line.height() || i + 1 == layout->lineCount()) return positionOf(line.xToCursor(p.x()));
    }
    return int(plain_.size());
}

std::optional<int> InlineParagraph::characterAt(QPointF point) const {
    const auto at = internalCharacterAt(point);
    if (!at) return std::nullopt;
    return extOfInt_[size_t(*at)];
}

std::optional<int> InlineParagraph::internalCharacterAt(QPointF point) const {
    const QTextLayout* layout = objects_->blockLayout();
    const QPointF p = point - layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (p.y() < line.y() || p.y() >= line.y() + line.height()) continue;
        if (p.x() < line.x() || p.x() >= line.x() + line.naturalTextWidth()) return std::nullopt;
        const int at = line.xToCursor(p.x(), QTextLine::CursorOnCharacter);
        if (at < 0 || at + 1 >= int(extOfInt_.size())) return std::nullopt;
        return at;
    }
    return std::nullopt;
}

std::optional<QString> InlineParagraph::linkAt(QPointF point) const {
    const auto at = internalCharacterAt(point);
    if (!at) return std::nullopt;
    const int span = objects_->spanAt[size_t(*at)];
    if (span < 0 || spans_[size_t(span)].run.kind != InlineKind::link) return std::nullopt;
    return spans_[size_t(span)].run.url;
}

void InlineParagraph::paint(QPainter& painter, QPointF topLeft, std::optional<std::pair<int, int>> selection,
                            const QColor& selectionColor, const std::optional<QRectF>& area) const {
    QAbstractTextDocumentLayout* layout = objects_->layout();
    painter.save();
    painter.translate(topLeft);
    QAbstractTextDocumentLayout::PaintContext ctx;
    if (area) ctx.clip = area->translated(-topLeft);
    if (selection && selection->first != selection->second) {
        QAbstractTextDocumentLayout::Selection sel;
        sel.cursor = QTextCursor(&objects_->doc);
        sel.cursor.setPosition(internalOf(selection->first));
        sel.cursor.setPosition(internalOf(selection->second), QTextCursor::KeepAnchor);
        sel.format.setBackground(selectionColor);
        ctx.selections.append(sel);
    }
    objects_->drawArea = ctx.clip.isValid() ? std::optional(ctx.clip) : std::nullopt;
    layout->draw(&painter, ctx);
    objects_->drawArea.reset();
    painter.restore();
}

std::optional<QRectF> selectionBoxUnion(const InlineParagraph& paragraph, int a, int b) {
    return unionOfBoxes(paragraph.selectionBoxes(a, b));
}

std::vector<QRectF> selectionLineBoxes(const InlineParagraph& paragraph, int a, int b) {
    return mergeLineBoxes(paragraph.selectionBoxes(a, b));
}

std::unique_ptr<InlineParagraph> elidedParagraph(const QString& markup, const InlineStyle& base,
                                                 const MockPalette& palette, qreal width, int maxLines) {
    const auto laidOut = [&](const QString& text) {
        auto paragraph = std::make_unique<InlineParagraph>(editorInlineSpans(text, base, palette), base);
        paragraph->setWidth(width);
        return paragraph;
    };
    const auto lines = [](const InlineParagraph& p) {
        return int(selectionLineBoxes(p, 0, int(p.plainText().size())).size());
    };
    auto paragraph = laidOut(markup);
    QString kept = markup;
    while (lines(*paragraph) > maxLines) {
        // The last blank outside a formula (an even number of dollar signs before it).
        qsizetype cut = kept.size();
        do {
            cut = kept.lastIndexOf(u' ', cut - 1);
        } while (cut > 0 && kept.left(cut).count(u'$') % 2 == 1);
        if (cut <= 0) break;
        kept = kept.left(cut);
        paragraph = laidOut(kept + QChar(0x2026));
    }
    return paragraph;
}

} // namespace quirn::reading

#include "inline_paragraph.moc"
