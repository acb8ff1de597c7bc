/*
 * Both direct calls and queued ones end in recompute(), which compares the distance left to scroll
 * with the stored flag and acts only when the flag flips. A flip starts a fade, the fade writes
 * opacity_ for paintEvent() to use, and its end hides the widget if nothing more lies below.
 * scrollDown() animates the bar's own value, so the bar's valueChanged signal feeds back into
 * recompute() and the button can start fading while the scroll is still running.
 */
#include "desk/planning/scroll_hint.h"

#include <QtCore/QEvent>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace quirn {

ScrollHint::ScrollHint(PalettePtr palette, QScrollArea* area)
    : QWidget(area), palette_(std::move(palette)), area_(area) {
    setObjectName(QStringLiteral("scrollHint"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("More below"));
    setAccessibleName(QStringLiteral("Scroll down"));
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(kFadeMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toReal();
        update();
    });
    // The same animation serves both directions, so the flag tells whether the fade that ended was
    // the one going out.
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        if (!moreBelow_) hide();
    });
    QScrollBar* bar = area->verticalScrollBar();
    scroll_ = new QPropertyAnimation(bar, "value", this);
    scroll_->setDuration(kScrollMs);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(bar, &QScrollBar::valueChanged, this, [this] { recompute(); });
    // A change of the content's height or the area's size changes the range; the layout has
    // settled by the next turn.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { recomputeSoon(); });
    area->installEventFilter(this);
    hide();
    place();
    recomputeSoon();
}

void ScrollHint::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    recompute();
}

void ScrollHint::recomputeSoon() {
    // A burst of range changes and resizes shares one queued call. The flag is cleared before
    // recompute() runs, so a change made during it can queue another.
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        recompute();
    });
}

void ScrollHint::recompute() {
    if (!area_) return;
    const QScrollBar* bar = area_->verticalScrollBar();
    // With a maximum of 500, a value of 484 leaves 16 and does not count as more; 483 leaves 17
    // and does.
    const bool more = active_ && bar->maximum() - bar->value() > kSlack;
    if (more == moreBelow_) return; // only a change of the flag shows
    moreBelow_ = more;
    fade_->stop();
    // Starting from the opacity reached so far lets a fade turn round halfway without a jump.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(more ? 1.0 : 0.0);
    if (more) {
        place();
        show();
        raise();
    }
    // Hidden (or fading out), the button lets the pointer through to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !more);
    fade_->start();
}

int ScrollHint::scrollDown() {
    QScrollBar* bar = area_->verticalScrollBar();
    // A tap during a scroll counts from where that scroll is heading: at 100 on the way to 320,
    // the next target is 640, not 420.
    const int from = scroll_->state() == QAbstractAnimation::Running ? scroll_->endValue().toInt() : bar->value();
    const int to = std::min(bar->maximum(), from + kStep);
    scroll_->stop();
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(to);
    scroll_->start();
    return to;
}

void ScrollHint::finishAnimations() {
    for (QVariantAnimation* a : {static_cast<QVariantAnimation*>(scroll_), fade_})
        if (a->state() == QAbstractAnimation::Running) a->setCurrentTime(a->totalDuration());
}

void ScrollHint::place() {
    if (!area_) return;
    const QRect view = area_->viewport()->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A view 600 high
    // starting at 0 puts the button's top at 544.
    move(view.center().x() - kSize / 2, view.bottom() + 1 - kBottomGap - kSize);
}

bool ScrollHint::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) {
        place();
        recomputeSoon();
    }
    // Returning false lets the scroll area handle its own resize as well.
    return false;
}

void ScrollHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const MockPalette& pal = *palette_;
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(pal.hairline, 1));
    p.setBrush(pal.paper);
    p.drawEllipse(r);
    const QPointF c = r.center();
    QPainterPath arrow;
    arrow.moveTo(c.x(), c.y() - 8);
    arrow.lineTo(c.x(), c.y() + 7);
    arrow.moveTo(c.x() - 6, c.y() + 1);
    arrow.lineTo(c.x(), c.y() + 7);
    arrow.lineTo(c.x() + 6, c.y() + 1);
    p.setPen(QPen(pal.ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
}

void ScrollHint::mousePressEvent(QMouseEvent* e) {
    // Accepting the press keeps it from passing to the parent and makes the release come here.
    e->accept();
}

void ScrollHint::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && moreBelow_) scrollDown();
}

} // namespace quirn
