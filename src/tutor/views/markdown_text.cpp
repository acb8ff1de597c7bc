/*
 * Turns a small subset of Markdown into blocks of styled spans and shows them in a widget that
 * wraps to its width. The text is parsed once, in the constructor. layoutAt() then builds one row
 * per block for a given width and keeps the result, and both the height calculation and the
 * painting read those rows, so they agree on every line break. The unwrapped width is measured
 * separately, to let short text ask for less than the maximum.
 */
#include "tutor/views/markdown_text.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

// The double marks stand before the single ones so that "**a**" is read as bold and not as italic.
// The groups are numbered by kind, which markdownInline() relies on: 1 and 2 bold, 3 and 4 italic,
// 5 code.
const QRegularExpression& inlinePattern() {
    static const QRegularExpression re(QStringLiteral(R"(\*\*(.+?)\*\*|__(.+?)__|\*(.+?)\*|_(.+?)_|`(.+?)`)"));
    return re;
}

} // namespace

// Text between matches becomes plain spans: "a **b** c" gives plain "a ", bold "b" and plain " c".
// Spans do not nest, so marks inside a matched span stay in its text, as does a mark without a
// partner.
std::vector<MarkdownSpan> markdownInline(const QString& line) {
    std::vector<MarkdownSpan> out;
    qsizetype at = 0;
    auto it = inlinePattern().globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > at) out.push_back({MarkdownSpan::Kind::plain, line.mid(at, m.capturedStart() - at)});
        for (int g = 1; g <= 5; ++g) {
            // Just one alternative takes part in a match; the groups of the others report a start
            // of -1.
            if (m.capturedStart(g) < 0) continue;
            const auto kind = g <= 2   ? MarkdownSpan::Kind::bold
                              : g <= 4 ? MarkdownSpan::Kind::italic
                                       : MarkdownSpan::Kind::code;
            out.push_back({kind, m.captured(g)});
            break;
        }
        at = m.capturedEnd();
    }
    if (at < line.size()) out.push_back({MarkdownSpan::Kind::plain, line.mid(at)});
    return out;
}

std::vector<MarkdownBlock> markdownBlocks(const QString& text) {
    // Each block mark needs white space after it, so "#tag" and a line opening with "**bold**"
    // stay paragraphs. So does a line with four hashes, since at most three are accepted.
    static const QRegularExpression heading(QStringLiteral(R"(^(#{1,3})\s+(.*)$)"));
    static const QRegularExpression bullet(QStringLiteral(R"(^[-*]\s+(.*)$)"));
    static const QRegularExpression numbered(QStringLiteral(R"(^(\d+)\.\s+(.*)$)"));
    std::vector<MarkdownBlock> out;
    // Empty lines are kept by the split and each becomes a gap. Blank text still splits into one
    // empty line, so the result holds at least one block.
    for (QString line : text.trimmed().split(QLatin1Char('\n'))) {
        // Only the trailing white space goes: a line indented before its hyphen stays a paragraph.
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace()) --end;
        line.truncate(end);
        MarkdownBlock b;
        if (line.isEmpty()) {
            b.kind = MarkdownBlock::Kind::gap;
        } else if (const auto m = heading.match(line); m.hasMatch()) {
            b.kind = MarkdownBlock::Kind::heading;
            b.level = int(m.captured(1).size());
            b.spans = markdownInline(m.captured(2));
        } else if (const auto m2 = bullet.match(line); m2.hasMatch()) {
            b.kind = MarkdownBlock::Kind::bullet;
            b.marker = QStringLiteral("•");
            b.spans = markdownInline(m2.captured(1));
        } else if (const auto m3 = numbered.match(line); m3.hasMatch()) {
            b.kind = MarkdownBlock::Kind::numbered;
            b.marker = m3.captured(1) + QLatin1Char('.');
            b.spans = markdownInline(m3.captured(2));
        } else {
            b.spans = markdownInline(line);
        }
        out.push_back(std::move(b));
    }
    return out;
}

// One block laid out at one width. The top is measured from the widget's upper edge and already
// includes the block's space above.
struct MarkdownText::Row {
    std::unique_ptr<QTextLayout> layout; // none for a gap
    QFont font;
    qreal top = 0, height = 0;
    qreal textLeft = 0;
    QString marker;
};

MarkdownText::MarkdownText(const QString& text, Style style, QWidget* parent)
    : QWidget(parent), blocks_(markdownBlocks(text)), style_(std::move(style)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defaulted here because destroying the rows needs the complete Row type.
MarkdownText::~MarkdownText() = default;

QFont MarkdownText::headingFont(int level) const {
    QFont f = style_.font;
    const qreal add = level == 1 ? 4 : level == 2 ? 2 : 1;
    // The step is given in pixels at 96 per inch and converted to points: level 1 adds 4 pixels,
    // which is 3 points. The style's font must be sized in points, as pointSizeF() returns -1 for
    // one sized in pixels.
    f.setPointSizeF(f.pointSizeF() + add * 72.0 / 96.0);
    f.setWeight(QFont::Bold);
    return f;
}

void MarkdownText::setMaxWidth(int width) {
    maxWidth_ = std::max(1, width);
    updateGeometry();
}

std::vector<MarkdownText::Row>& MarkdownText::layoutAt(int width) const {
    // Rows are kept for one width only, and the next call with another width replaces them under
    // any reference still held. Text and style are not part of this check, so code that changes
    // them must also reset laidOutWidth_.
    if (width == laidOutWidth_) return rows_;
    laidOutWidth_ = width;
    rows_.clear();
    qreal y = 0;
    for (const auto& b : blocks_) {
        Row row;
        if (b.kind == MarkdownBlock::Kind::gap) {
            row.top = y;
            row.height = kGap;
            y += kGap;
            rows_.push_back(std::move(row));
            continue;
        }
        row.font = b.kind == MarkdownBlock::Kind::heading ? headingFont(b.level) : style_.font;
        qreal above = 0;
        if (b.kind == MarkdownBlock::Kind::heading) above = 2;
        if (b.kind == MarkdownBlock::Kind::bullet || b.kind == MarkdownBlock::Kind::numbered) {
            above = 1;
            // The indent also narrows the wrap width below, so continuation lines align with the
            // item's text and not with its marker.
            row.textLeft = kItemIndent + kMarkerSlot;
            row.marker = b.marker;
        }
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const auto& s : b.spans) {
            QTextLayout::FormatRange r;
            // Ranges count from the start of the joined text, so the start has to be taken before
            // the span is appended: after a plain "a ", a bold "b" has start 2 and length 1.
            r.start = int(text.size());
            r.length = int(s.text.size());
            switch (s.kind) {
            case MarkdownSpan::Kind::plain:
                break;
            case MarkdownSpan::Kind::bold:
                r.format.setFontWeight(QFont::Bold);
                break;
            case MarkdownSpan::Kind::italic:
                r.format.setFontItalic(true);
                break;
            case MarkdownSpan::Kind::code: {
                r.format.setFontFamilies({QStringLiteral("monospace")});
                if (style_.color.isValid()) {
                    QColor bg = style_.color;
                    bg.setAlphaF(0.12f);
                    r.format.setBackground(bg);
                }
                break;
            }
            }
            text += s.text;
            if (s.kind != MarkdownSpan::Kind::plain) formats.push_back(r);
        }
        row.layout = std::make_unique<QTextLayout>(text, row.font);
        row.layout->setFormats(formats);
        const qreal lineStep = QFontInfo(row.font).pixelSize() * style_.lineHeight;
        const qreal avail = std::max<qreal>(1, width - row.textLeft);
        row.layout->beginLayout();
        qreal ly = 0;
        for (;;) {
            // Lines can be created only between beginLayout() and endLayout(); an invalid line
            // means the text is used up.
            QTextLine line = row.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(avail);
            // Centre the glyphs in the taller line box the line height asks for.
            line.setPosition(QPointF(0, ly + (lineStep - line.height()) / 2));
            ly += lineStep;
        }
        row.layout->endLayout();
        row.top = y + above;
        row.height = std::max(ly, lineStep);
        // The space counts on both sides: a bullet starting at 0 with one line of 20 has its top
        // at 1, and the next block starts at 22.
        y = row.top + row.height + above;
        rows_.push_back(std::move(row));
    }
    return rows_;
}

int MarkdownText::heightAt(int width) const {
    const auto& rows = layoutAt(width);
    if (rows.empty()) return 0;
    const Row& last = rows.back();
    qreal bottom = last.top + last.height;
    const auto kind = blocks_.back().kind;
    // Adds the last block's space below, which its row height leaves out. These values must match
    // the ones in layoutAt().
    if (kind == MarkdownBlock::Kind::heading) bottom += 2;
    if (kind == MarkdownBlock::Kind::bullet || kind == MarkdownBlock::Kind::numbered) bottom += 1;
    return int(std::ceil(bottom));
}

int MarkdownText::naturalWidth() const {
    // A negative value means not measured yet.
    if (natural_ >= 0) return natural_;
    qreal widest = 0;
    for (const auto& b : blocks_) {
        if (b.kind == MarkdownBlock::Kind::gap) continue;
        QFont base = b.kind == MarkdownBlock::Kind::heading ? headingFont(b.level) : style_.font;
        qreal w = (b.kind == MarkdownBlock::Kind::bullet || b.kind == MarkdownBlock::Kind::numbered)
                      ? kItemIndent + kMarkerSlot
                      : 0;
        for (const auto& s : b.spans) {
            QFont f = base;
            if (s.kind == MarkdownSpan::Kind::bold) f.setWeight(QFont::Bold);
            if (s.kind == MarkdownSpan::Kind::italic) f.setItalic(true);
            if (s.kind == MarkdownSpan::Kind::code) f.setFamilies({QStringLiteral("monospace")});
            // Each span is measured in its own font, since bold or monospace text differs in width
            // from the base font.
            w += QFontMetricsF(f).horizontalAdvance(s.text);
        }
        widest = std::max(widest, w);
    }
    // Rounding up and adding a pixel keeps the widest line from wrapping at its own measured
    // width.
    natural_ = int(std::ceil(widest)) + 1;
    return natural_;
}

QSize MarkdownText::sizeHint() const {
    // A natural width of 180 under a maximum of 300 asks for 180; one of 500 asks for 300 and the
    // height of the text wrapped there.
    const int w = std::min(naturalWidth(), maxWidth_);
    return {w, heightAt(w)};
}

QSize MarkdownText::minimumSizeHint() const {
    return {0, 0};
}

void MarkdownText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Uses the width the widget really has, which can differ from the hinted one and then causes a
    // new layout.
    for (auto& row : layoutAt(width())) {
        if (!row.layout) continue;
        if (!row.marker.isEmpty()) {
            p.setFont(row.font);
            p.setPen(style_.marker);
            const QFontMetricsF fm(row.font);
            const qreal lineStep = QFontInfo(row.font).pixelSize() * style_.lineHeight;
            // Centres the marker in the first line's box as the text is centred: with a step of
            // 30, a font height of 24 and an ascent of 19, the baseline lies 22 below the row's
            // top.
            const qreal base = row.top + (lineStep - fm.height()) / 2 + fm.ascent();
            p.drawText(QPointF(kItemIndent, base), row.marker);
        }
        p.setPen(style_.color);
        row.layout->draw(&p, QPointF(row.textLeft, row.top));
    }
}

} // namespace quirn
