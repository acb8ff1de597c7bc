#include "desk/reading/inline_text_view.h"

#include "desk/reading/link_opener.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace quirn::reading {

InlineTextView::InlineTextView(std::vector<InlineSpan> spans, const InlineStyle& base, QWidget* parent)
    : QWidget(parent), paragraph_(std::make_unique<InlineParagraph>(std::move(spans), base)),
      onLink_([](const QString& url) { openLessonLink(url); }),
      oneLine_(int(std::ceil(base.sizeOr(15) * base.lineHeight.value_or(1.3)))) {
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

InlineTextView* InlineTextView::ofMarkup(const QString& markup, const InlineStyle& base, const MockPalette& palette,
                                         InlineFlavor flavor, QWidget* parent) {
    return new InlineTextView(editorInlineSpans(markup, base, palette, flavor), base, parent);
}

const InlineParagraph& InlineTextView::laidOut() const {
    if (paragraph_->width() != width()) paragraph_->setWidth(width());
    return *paragraph_;
}

int InlineTextView::heightForWidth(int width) const {
    // Layouts ask for the heights of a few widths over and over while they settle; the text never
    // changes, so each width is laid out once and its height remembered.
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    if (paragraph_->width() != width) paragraph_->setWidth(width);
    const int height = int(std::ceil(paragraph_->size().height()));
    if (heights_.size() >= kRememberedWidths) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

// Every width costs a layout of its own (Qt shapes the text again for each), and layouts ask for
// the hints before they ask for the height at the real width. So before the view has a width the
// hints use the width the paragraph was last laid out at, and one line of text while it was never
// laid out; the height for the real width follows from heightForWidth.
std::optional<int> InlineTextView::hintWidth() const {
    // A widget's width before its layout first places it is Qt's default (640 for one made
    // without a parent), not a width it will be shown at.
    if (width() > 0 && testAttribute(Qt::WA_Resized)) return width();
    if (paragraph_->width() > 0) return int(paragraph_->width());
    return std::nullopt;
}

QSize InlineTextView::sizeHint() const {
    const auto w = hintWidth();
    return w ? QSize(*w, heightForWidth(*w)) : QSize(400, oneLine_);
}

QSize InlineTextView::minimumSizeHint() const {
    const auto w = hintWidth();
    return {0, w ? heightForWidth(*w) : oneLine_};
}

void InlineTextView::setSelection(std::optional<std::pair<int, int>> range) {
    if (selection_ == range) return;
    selection_ = range;
    update();
}

void InlineTextView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen sample over the text repaints a few pixels of it: only the lines there are drawn.
    laidOut().paint(painter, QPointF(0, 0), selection_, InlineParagraph::defaultSelectionColor(),
                    QRectF(event->rect()));
}

void InlineTextView::resizeEvent(QResizeEvent*) {
    paragraph_->setWidth(width());
}

void InlineTextView::mouseMoveEvent(QMouseEvent* event) {
    setCursor(laidOut().linkAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void InlineTextView::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = laidOut().linkAt(event->position());
    if (!pressedLink_) event->ignore();
}

void InlineTextView::mouseReleaseEvent(QMouseEvent* event) {
    const auto link = laidOut().linkAt(event->position());
    if (link && link == pressedLink_ && onLink_)
        onLink_(*link);
    else
        event->ignore();
    pressedLink_.reset();
}

} // namespace quirn::reading
