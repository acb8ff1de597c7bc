/*
 * Draws the stored readings over a page: for each row an outline and a label of at most two lines,
 * then one footer for the whole page. Boxes come in page units and are multiplied by the scale,
 * while fonts, gaps and margins are fixed in pixels, so zooming moves the labels without resizing
 * them. The label's width and line count are worked out before its position, because its height
 * decides whether it fits beneath the box.
 */
#include "canvas/recognition_debug_painter.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>

namespace quirn {

namespace {

// The colours are ARGB; alpha F2 is 242 of 255, so the writing behind a label shows through only
// faintly.
constexpr QRgb kLabelBackground = 0xF2FFFFFF;
constexpr QRgb kFooterColor = 0xFF55606E;
// Labels a student reads at a glance beside their own writing, whatever the page's zoom: screen
// pixels, not page units.
constexpr int kLabelPixels = 15;
constexpr int kFooterPixels = 13;

// At most two lines of `text` within `width`, the second ending in "…" when cut.
QStringList twoLines(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        // An invalid line means that the text is used up, so empty text gives an empty list.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.size() <= 2) return lines;
    const QFontMetricsF fm(font);
    const QString rest = text.mid(text.indexOf(lines[1]));
    return {lines[0], fm.elidedText(rest, Qt::ElideRight, width)};
}

} // namespace

RecognitionDebugPainter::RecognitionDebugPainter(std::vector<CanvasInkModel::RecognisedBox> rows, double scale,
                                                 QString modelLabel)
    : rows_(std::move(rows)), scale_(scale), label_(std::move(modelLabel)) {}

QString RecognitionDebugPainter::labelOf(const CanvasInkModel::RecognisedBox& row) {
    if (row.text.trimmed().isEmpty()) return QStringLiteral("(read nothing)");
    QString one = row.text;
    // The pair goes first, or "\r\n" would turn into two spaces instead of one.
    one.replace(QLatin1String("\r\n"), QLatin1String(" "));
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    one.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return one;
}

QString RecognitionDebugPainter::footerText(const QString& label, int rows) {
    return QStringLiteral("recognised by ") + label + QStringLiteral(" · ") + QString::number(rows) +
           QStringLiteral(" segment(s)");
}

void RecognitionDebugPainter::paint(QPainter& painter, const QSizeF& size) const {
    // A page without rows gets no footer either.
    if (rows_.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter.font();
    font.setPixelSize(kLabelPixels);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF fm(font);
    const double lineHeight = fm.height();
    for (const auto& row : rows_) {
        const bool blank = row.text.trimmed().isEmpty();
        const QColor colour = QColor::fromRgba(blank ? kBlankColor : row.kind == 1 ? kMathColor : kTextColor);
        const QRectF box(row.left * scale_, row.top * scale_, row.width * scale_, row.height * scale_);
        QColor edge = colour;
        edge.setAlphaF(0.85);
        painter.setPen(QPen(edge, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);

        // A label may run 120 pixels wider than its box but not wider than the page: a box of 50
        // gives 170, and a box of 750 on a page of 800 gives 800. The inner max keeps the upper
        // bound from falling below 120, which std::clamp needs.
        const double maxWidth = std::clamp(box.width() + 120, 120.0, std::max(120.0, size.width()));
        const QStringList lines = twoLines(labelOf(row), font, maxWidth);
        double textWidth = 0;
        for (const QString& l : lines) textWidth = std::max(textWidth, fm.horizontalAdvance(l));
        const double labelHeight = lineHeight * double(lines.size());
        double top = box.bottom() + 2;
        // Too low for a label beneath, so it goes above: on a page 1000 high, a box from 950 to
        // 990 with a label 36 high would end at 1028, so the label starts at 912. The clamp below
        // then holds it on the page even if it has to cover the box.
        if (top + labelHeight > size.height()) top = box.top() - labelHeight - 2;
        top = std::clamp(top, 0.0, std::max(0.0, size.height() - labelHeight));
        const QRectF label(box.left(), top, textWidth + 6, labelHeight);
        painter.fillRect(label, QColor::fromRgba(kLabelBackground));
        painter.setFont(font);
        painter.setPen(colour);
        // drawText takes the baseline, hence the ascent added to the top of each line.
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(label.left() + 3, label.top() + lineHeight * i + fm.ascent()), lines[i]);
    }
    if (!label_.isEmpty()) {
        QFont small = font;
        small.setPixelSize(kFooterPixels);
        small.setWeight(QFont::Normal);
        const QFontMetricsF sm(small);
        const QString footer = footerText(label_, int(rows_.size()));
        const QRectF r(6, size.height() - 4 - sm.height(), sm.horizontalAdvance(footer), sm.height());
        painter.fillRect(r, QColor::fromRgba(kLabelBackground));
        painter.setFont(small);
        painter.setPen(QColor::fromRgba(kFooterColor));
        painter.drawText(QPointF(r.left(), r.top() + sm.ascent()), footer);
    }
    painter.restore();
}

} // namespace quirn
