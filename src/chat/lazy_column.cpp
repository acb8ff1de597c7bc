#include "chat/lazy_column.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QScrollBar>

namespace quirn::chat {

LazyColumn::LazyColumn(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(24);
}

LazyColumn::~LazyColumn() = default;

void LazyColumn::setCount(int count) {
    count_ = std::max(0, count);
    heights_.resize(size_t(count_), -1);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->first >= count_) {
            if (it->second) it->second->deleteLater();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    updateRange();
    layoutRows();
}

void LazyColumn::rebuild(int index) {
    auto it = rows_.find(index);
    if (it == rows_.end()) return;
    if (it->second) {
        it->second->hide();
        it->second->deleteLater();
    }
    rows_.erase(it);
    layoutRows();
}

void LazyColumn::rebuildAll() {
    for (auto& [i, w] : rows_)
        if (w) {
            w->hide();
            w->deleteLater();
        }
    rows_.clear();
    layoutRows();
}

int LazyColumn::heightOf(int index) const {
    const int h = heights_[size_t(index)];
    return h < 0 ? estimate_ : h;
}

int LazyColumn::topOf(int index) const {
    int y = 8;
    for (int i = 0; i < index; ++i) y += heightOf(i) + spacing_;
    return y;
}

void LazyColumn::updateRange() {
    int total = 8;
    for (int i = 0; i < count_; ++i) total += heightOf(i) + spacing_;
    total += 8;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, total - viewport()->height()));
}

void LazyColumn::layoutRows() {
    if (laying_ || !build_) return;
    laying_ = true;
    const int width = std::max(0, viewport()->width() - left_ - right_);
    const int viewTop = verticalScrollBar()->value();
    const int viewBottom = viewTop + viewport()->height();
    const int keepAbove = viewTop - viewport()->height(), keepBelow = viewBottom + viewport()->height();
    bool measuredNew = false;
    int y = 8;
    for (int i = 0; i < count_; ++i) {
        int h = heightOf(i);
        const bool inView = y + h >= viewTop && y <= viewBottom;
        auto it = rows_.find(i);
        if (inView && (it == rows_.end() || !it->second)) {
            QWidget* w = build_(i, viewport());
            ++built_;
            rows_[i] = w;
            it = rows_.find(i);
        }
        if (it != rows_.end() && it->second) {
            QWidget* w = it->second;
            const int measured = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
            if (measured != heights_[size_t(i)]) {
                heights_[size_t(i)] = measured;
                measuredNew = true;
                h = measured;
            }
            if (y + h < keepAbove || y > keepBelow) {
                w->hide();
                w->deleteLater();
                rows_.erase(it);
            } else {
                w->setGeometry(left_, y - viewTop, width, h);
                w->show();
            }
        }
        y += h + spacing_;
    }
    laying_ = false;
    if (measuredNew) {
        const bool wasAtEnd = atEnd();
        updateRange();
        // Rows measured on the way to the end (taller than the estimate: a picture, a board) move
        // the end further down: the scroll goes on to the new end, and a list standing at its end
        // stays there, so the newest line is never left below the view.
        if (scroll_)
            scroll_->setEndValue(verticalScrollBar()->maximum());
        else if (wasAtEnd)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        layoutRows();
    }
}

bool LazyColumn::atEnd() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LazyColumn::scrollToEnd(int ms) {
    updateRange();
    QScrollBar* bar = verticalScrollBar();
    if (scroll_) scroll_->stop();
    if (ms <= 0 || !isVisible()) {
        bar->setValue(bar->maximum());
        layoutRows();
        // Rows measured on the way may have moved the end.
        bar->setValue(bar->maximum());
        return;
    }
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(bar->value());
    anim->setEndValue(bar->maximum());
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    scroll_ = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

std::vector<int> LazyColumn::builtRows() const {
    std::vector<int> out;
    for (const auto& [i, w] : rows_)
        if (w) out.push_back(i);
    return out;
}

QWidget* LazyColumn::rowAt(int index) const {
    auto it = rows_.find(index);
    return it == rows_.end() ? nullptr : it->second.data();
}

void LazyColumn::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    std::fill(heights_.begin(), heights_.end(), -1);
    updateRange();
    layoutRows();
}

void LazyColumn::scrollContentsBy(int, int) {
    layoutRows();
}

bool LazyColumn::viewportEvent(QEvent* event) {
    // A row that grew or shrank (an expanded bubble) asks its parent to lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        for (auto& [i, w] : rows_)
            if (w) heights_[size_t(i)] = -1;
        updateRange();
        layoutRows();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace quirn::chat
