/*
 * Shows a question's html as one paragraph whose text can be selected and copied. The constructor
 * turns the html into markup and then into styled spans, once. The paragraph holds a single layout
 * width that measuring and painting share: heightForWidth may leave it at another width, so
 * painting, hit tests and boxes go through laidOut(), which restores the widget's own. The mouse
 * handlers turn positions into character indexes and pass them to select().
 */
#include "desk/exam/question_text_view.h"

#include "desk/reading/inline_markup.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>

namespace quirn {

QString questionMarkup(const QString& html) {
    return reading::htmlToMd(html);
}

QString visibleQuestionText(const QString& html) {
    QString text;
    for (const reading::InlineRun& run : reading::scanInline(questionMarkup(html))) text += run.text;
    return text;
}

QuestionTextView::QuestionTextView(const QString& html, qreal size, const MockPalette& palette, QWidget* parent)
    : QWidget(parent) {
    reading::InlineStyle base;
    base.size = size;
    base.lineHeight = 1.5;
    base.color = palette.ink;
    paragraph_ = std::make_unique<reading::InlineParagraph>(
        reading::editorInlineSpans(questionMarkup(html), base, palette), base);
    setCursor(Qt::IBeamCursor);
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and wrapped text would get the
    // wrong height.
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

QuestionTextView::~QuestionTextView() = default;

// Const, yet it may lay the paragraph out again. After sizeHint() has measured at 480, a view 700
// wide goes back to 700 here before it is used.
const reading::InlineParagraph& QuestionTextView::laidOut() const {
    const qreal w = std::max(1, width());
    if (paragraph_->width() != w) paragraph_->setWidth(w);
    return *paragraph_;
}

int QuestionTextView::heightForWidth(int width) const {
    // Clamped before the lookup, so 0 and negative widths share the answer for 1.
    width = std::max(1, width);
    // Layouts ask the same few widths again and again; each answer costs a text layout.
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    if (paragraph_->width() != width) paragraph_->setWidth(width);
    const int h = int(std::ceil(paragraph_->size().height()));
    // Four answers are kept; the oldest goes first.
    if (heights_.size() >= 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, h);
    return h;
}

QSize QuestionTextView::sizeHint() const {
    return {480, heightForWidth(480)};
}

QSize QuestionTextView::minimumSizeHint() const {
    // Measured at 200, since at 40 the text would break into far more lines and demand a very tall
    // widget.
    return {40, heightForWidth(200)};
}

QRectF QuestionTextView::paragraphRect() const {
    const QSizeF s = laidOut().size();
    return {0, 0, std::max<qreal>(s.width(), width()), s.height()};
}

int QuestionTextView::charAt(QPointF p) const {
    return laidOut().positionAt(p);
}

std::vector<QRectF> QuestionTextView::selectionBoxes(int a, int b) const {
    return laidOut().selectionBoxes(a, b);
}

QString QuestionTextView::selectedText() const {
    // A drag may run backwards: anchor 9 and cursor 4 give characters 4 to 8.
    const int a = std::min(anchor_, cursor_), b = std::max(anchor_, cursor_);
    return paragraph_->plainText().mid(a, b - a);
}

void QuestionTextView::select(int a, int b) {
    const QString before = selectedText();
    const int length = int(paragraph_->plainText().size());
    anchor_ = std::clamp(a, 0, length);
    cursor_ = std::clamp(b, 0, length);
    update();
    // Compares text, not positions, so a click that moves an empty selection reports nothing.
    if (onSelection_ && selectedText() != before) onSelection_(selectedText());
}

void QuestionTextView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor selection = QColor(0x3FC4F6);
    selection.setAlphaF(0.28);
    laidOut().paint(p, QPointF(0, 0), std::pair{anchor_, cursor_}, selection);
}

void QuestionTextView::mousePressEvent(QMouseEvent* e) {
    // Other buttons leave the selection alone, so a right click can still offer it for copying.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    selecting_ = true;
    const int at = charAt(e->position());
    select(at, at);
}

void QuestionTextView::mouseMoveEvent(QMouseEvent* e) {
    if (!selecting_) return QWidget::mouseMoveEvent(e);
    select(anchor_, charAt(e->position()));
}

void QuestionTextView::mouseReleaseEvent(QMouseEvent* e) {
    if (!selecting_) return QWidget::mouseReleaseEvent(e);
    selecting_ = false;
    select(anchor_, charAt(e->position()));
}

void QuestionTextView::contextMenuEvent(QContextMenuEvent* e) {
    const QString selected = selectedText();
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    copy->setEnabled(!selected.isEmpty());
    // Holds the text as it was when the menu opened, whatever happens to the selection meanwhile.
    connect(copy, &QAction::triggered, this, [selected] { QGuiApplication::clipboard()->setText(selected); });
    if (menuBuilder_) menuBuilder_(menu, selected);
    menu.exec(e->globalPos());
}

} // namespace quirn
