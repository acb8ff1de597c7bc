/*
 * Turns a question's inline HTML into plain text and lets the user read, select and copy it in a
 * widget that wraps it to its own width. The text is fixed at construction, so the cached layout
 * depends on width alone and is built when a query or a paint first needs it. Pointer events
 * become character positions, which go through one selection routine that stores anchor and
 * cursor, repaints and reports changes. Character positions index the stored text and the laid-out
 * text alike.
 */
#include "desk/exam/prompt_text.h"

#include "cadra/inline_html.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace quirn {

// Strips markers by successive replacement, so the order matters: "$$x$$" must lose its double
// dollars before the single-dollar pattern runs, which would otherwise take the inner pair and
// leave "$x$". Bold precedes italic for the same reason. In the two-way patterns only one group
// matches and the other is empty, so "\1\2" yields the inner words either way.
QString visibleQuestionText(const QString& html) {
    QString md = inlineHtmlToMarkdown(html);
    static const QRegularExpression bold(QStringLiteral(R"(\*\*([^\n]+?)\*\*|__([^\n]+?)__)"));
    static const QRegularExpression italic(QStringLiteral(R"(\*([^\n*]+?)\*|_([^\n_]+?)_)"));
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]\n]+)\]\(([^)\n]+)\))"));
    static const QRegularExpression display(QStringLiteral(R"(\$\$([\s\S]+?)\$\$)"));
    static const QRegularExpression inlineMath(QStringLiteral(R"(\$([^$\n]+?)\$)"));
    md.replace(display, QStringLiteral("\\1"));
    md.replace(inlineMath, QStringLiteral("\\1"));
    md.replace(link, QStringLiteral("\\1"));
    md.replace(bold, QStringLiteral("\\1\\2"));
    md.replace(italic, QStringLiteral("\\1\\2"));
    return md;
}

PromptText::PromptText(const QString& html, DeskTextStyle style, QColor ink, QWidget* parent)
    : QWidget(parent), text_(visibleQuestionText(html)), style_(std::move(style)), ink_(ink) {
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy p = sizePolicy();
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

PromptText::~PromptText() = default;

// Shared by measuring and painting, so both wrap alike; returns the total height. A newline
// becomes a line separator one for one, which breaks the line without shifting positions. Empty
// text is laid out as one space to keep a line's height.
qreal PromptText::layOut(QTextLayout& layout, qreal width) const {
    layout.setText(text_.isEmpty() ? QStringLiteral(" ") : QString(text_).replace(u'\n', QChar::LineSeparator));
    layout.setFont(style_.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal lineHeight = style_.lineHeightPx();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(1, width));
        // Centres a line in its slot: with a line height of 24 and a natural height of 18, lead is
        // 3 and y advances by 24. A taller line gets no lead and advances by its own height.
        const qreal lead = std::max<qreal>(0, lineHeight - line.height()) / 2;
        line.setPosition(QPointF(0, y + lead));
        y += std::max(lineHeight, line.height());
    }
    layout.endLayout();
    return y;
}

int PromptText::heightForWidth(int width) const {
    // A separate layout, so measuring some other width leaves the cached one untouched.
    QTextLayout probe;
    return int(std::ceil(layOut(probe, width)));
}

QSize PromptText::sizeHint() const {
    return {480, heightForWidth(480)};
}

void PromptText::resizeEvent(QResizeEvent*) {
    laidWidth_ = -1;
}

// Also the lazy layout step: other methods call it just to make layout_ match the current width
// before they read it.
QRectF PromptText::paragraphRect() const {
    if (!layout_ || laidWidth_ != width()) {
        auto* self = const_cast<PromptText*>(this);
        if (!self->layout_) self->layout_ = std::make_unique<QTextLayout>();
        self->layOut(*self->layout_, width());
        self->laidWidth_ = width();
    }
    return layout_->boundingRect().united(QRectF(0, 0, width(), 0)).adjusted(0, 0, 0, 0);
}

// Takes the first line whose bottom lies below the point, so a point above the text picks the
// first line and one below it the last.
int PromptText::charAt(QPointF p) const {
    paragraphRect();
    const int count = layout_->lineCount();
    if (count == 0) return 0;
    int chosen = count - 1;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (p.y() < line.y() + line.height()) {
            chosen = i;
            break;
        }
    }
    const int pos = layout_->lineAt(chosen).xToCursor(p.x(), QTextLine::CursorBetweenCharacters);
    // The placeholder space of an empty text could give position 1; the clamp brings it back to 0.
    return std::clamp(pos, 0, int(text_.size()));
}

std::vector<QRectF> PromptText::selectionBoxes(int a, int b) const {
    paragraphRect();
    const int from = std::clamp(std::min(a, b), 0, int(text_.size()));
    const int to = std::clamp(std::max(a, b), 0, int(text_.size()));
    std::vector<QRectF> out;
    if (from >= to) return out;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        const int ls = line.textStart(), le = line.textStart() + line.textLength();
        const int s = std::max(from, ls), e = std::min(to, le);
        if (s >= e) continue;
        // Right-to-left text can put the end left of the start, hence the min and max below.
        const qreal x1 = line.cursorToX(s), x2 = line.cursorToX(e);
        out.emplace_back(QPointF(std::min(x1, x2), line.y()), QPointF(std::max(x1, x2), line.y() + line.height()));
    }
    return out;
}

QString PromptText::selectedText() const {
    const int a = std::min(anchor_, cursor_), b = std::max(anchor_, cursor_);
    return text_.mid(a, b - a);
}

// The callback fires only if the selected text differs, so a click that moves an empty selection
// stays silent.
void PromptText::select(int a, int b) {
    const QString before = selectedText();
    anchor_ = std::clamp(a, 0, int(text_.size()));
    cursor_ = std::clamp(b, 0, int(text_.size()));
    update();
    if (onSelection_ && selectedText() != before) onSelection_(selectedText());
}

void PromptText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paragraphRect();
    QColor selection = QColor(0x3FC4F6);
    selection.setAlphaF(0.28);
    for (const QRectF& r : selectionBoxes(anchor_, cursor_)) p.fillRect(r, selection);
    p.setPen(ink_);
    layout_->draw(&p, QPointF(0, 0));
}

void PromptText::mousePressEvent(QMouseEvent* e) {
    // Other buttons leave the selection alone, so a right click keeps it for the context menu.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    selecting_ = true;
    const int at = charAt(e->position());
    select(at, at);
}

void PromptText::mouseMoveEvent(QMouseEvent* e) {
    if (!selecting_) return QWidget::mouseMoveEvent(e);
    select(anchor_, charAt(e->position()));
}

void PromptText::mouseReleaseEvent(QMouseEvent* e) {
    if (!selecting_) return QWidget::mouseReleaseEvent(e);
    selecting_ = false;
    select(anchor_, charAt(e->position()));
}

void PromptText::contextMenuEvent(QContextMenuEvent* e) {
    const QString selected = selectedText();
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    copy->setEnabled(!selected.isEmpty());
    connect(copy, &QAction::triggered, this, [selected] { QGuiApplication::clipboard()->setText(selected); });
    if (menuBuilder_) menuBuilder_(menu, selected);
    menu.exec(e->globalPos());
}

} // namespace quirn
