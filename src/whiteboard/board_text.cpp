/*
 * Turns a string and a style into laid-out text that can be measured and painted. The constructor
 * does the work: it picks a font from the characters, gives markup spans formats of their own,
 * then breaks and stacks the lines. size() and draw() read what it stored, so the measured box and
 * the painted text come from one layout. Making a font first registers the packaged faces.
 */
#include "whiteboard/board_text.h"

#include "whiteboard/board_markdown.h"
#include "whiteboard/wbc_engine.h"

#include <QtCore/QDir>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quirn::whiteboard {

bool isComplexScript(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x0900 && c.unicode() <= 0x0DFF) return true;
    return false;
}

void registerBoardFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        QDir fonts(whiteboardAssetsDir() + QStringLiteral("/fonts"));
        for (const QString& name : fonts.entryList({QStringLiteral("caveat-*")}, QDir::Files))
            QFontDatabase::addApplicationFont(fonts.filePath(name));
        // The tutor's Indic face is not packaged on this platform: Noto covers the same scripts.
        QFont::insertSubstitutions(QStringLiteral("Neythal"),
                                   {QStringLiteral("Noto Sans Tamil"), QStringLiteral("Noto Sans Devanagari")});
    });
}

BoardTextAlign boardTextAlign(const std::string& align) {
    if (align == "center") return BoardTextAlign::Center;
    if (align == "right") return BoardTextAlign::Right;
    return BoardTextAlign::Left;
}

namespace {

QFont::Weight qtWeight(int w) {
    if (w >= 100 && w <= 900 && w % 100 == 0) return static_cast<QFont::Weight>(w);
    return QFont::Normal;
}

QFont boardFont(const QString& text, const BoardTextStyle& style, int weight, bool italic) {
    registerBoardFonts();
    const bool complex = isComplexScript(text);
    QString family = style.family;
    if (family.isEmpty()) family = complex ? QStringLiteral("Neythal") : QStringLiteral("Caveat");
    QFont font;
    if (complex || !style.family.isEmpty())
        font.setFamilies({family, QStringLiteral("Noto Sans Tamil"), QStringLiteral("Noto Sans Devanagari")});
    else
        font.setFamilies({family});
    // Rounded to whole pixels, 23.5 becoming 24; the floor of 1 is there because Qt takes no pixel
    // size of 0 or less.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.size))));
    font.setWeight(qtWeight(weight));
    font.setItalic(italic);
    return font;
}

} // namespace

BoardTextLayout::BoardTextLayout(const QString& text, const BoardTextStyle& style, double maxWidth,
                                 BoardTextAlign align) {
    QString shown = text;
    QList<QTextLayout::FormatRange> formats;
    const QFont base = boardFont(text, style, style.weight, style.italic);
    if (style.markup && hasBoardMarkdown(text)) {
        shown.clear();
        for (const auto& span : boardMarkdownSpans(text, BoardSpanStyle{style.weight, style.italic})) {
            QTextLayout::FormatRange r;
            // Positions count in the rebuilt string, not in the source: spans of 2 and 4
            // characters get the ranges 0+2 and 2+4.
            r.start = static_cast<int>(shown.size());
            r.length = static_cast<int>(span.text.size());
            // The family is chosen from the whole text, so a Latin span inside a Tamil text keeps
            // the same families; a span weight of 0 takes the style's.
            r.format.setFont(
                boardFont(text, style, span.style.weight ? span.style.weight : style.weight, span.style.italic));
            r.format.setForeground(style.color);
            formats.push_back(r);
            shown += span.text;
        }
    }
    // QTextLayout breaks at the line separator, not at a newline; swapping one character for one
    // leaves the format ranges valid.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_ = std::make_unique<QTextLayout>(shown, base);
    QTextOption option(align == BoardTextAlign::Center  ? Qt::AlignHCenter
                       : align == BoardTextAlign::Right ? Qt::AlignRight
                                                        : Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(maxWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_->setTextOption(option);
    layout_->setFormats(formats);

    // Without a wrapping width the lines are as wide as the widest; alignment works within that.
    auto lay = [&](double width) {
        layout_->beginLayout();
        double y = 0, widest = 0;
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout_->endLayout();
        return QSizeF(widest, y);
    };
    QSizeF natural = lay(maxWidth > 0 ? maxWidth : 1e7);
    if (maxWidth <= 0) natural = lay(natural.width());
    // Centred and right-aligned lines sit inside the wrapping width, so that is the width
    // reported: at 300 with a widest line of 180, centre gives 300 and left gives 180.
    size_ = QSizeF(maxWidth > 0 && align != BoardTextAlign::Left ? maxWidth : natural.width(), natural.height());
    color_ = style.color;
}

// Defined here because the header only declares QTextLayout, and unique_ptr needs the full type to
// delete it.
BoardTextLayout::~BoardTextLayout() = default;

void BoardTextLayout::draw(QPainter& painter, QPointF topLeft) const {
    painter.save();
    painter.setPen(color_);
    layout_->draw(&painter, topLeft);
    painter.restore();
}

} // namespace quirn::whiteboard
