#include "desk/reading/inline_text_view.h"

#include "desk/reading/link_opener.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace quirn::reading {

InlineTextView::InlineTextView(std::vector<InlineSpan> spans, const InlineStyle& base, QWidget* parent)
    : QWidget(parent), paragraph_(std::make_unique<InlineParagraph>(std::move(spans), base)),
      onLink_([](const QString& url) { openLessonLink(url); }) {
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
    if (paragraph_->width() != width) paragraph_->setWidth(width);
    return int(std::ceil(paragraph_->size().height()));
}

QSize InlineTextView::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize InlineTextView::minimumSizeHint() const {
    return {0, heightForWidth(std::max(width(), 1))};
}

void InlineTextView::setSelection(std::optional<std::pair<int, int>> range) {
    if (selection_ == range) return;
    selection_ = range;
    update();
}

void InlineTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    laidOut().paint(painter, QPointF(0, 0), selection_);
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
