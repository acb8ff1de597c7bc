/*
 * Keeps two series of timings in fixed rings and paints each against its own time budget. Frame
 * intervals come from an event filter on the top-level window, which is installed when the strip
 * is shown and removed when it is hidden; refresh costs are pushed in by the caller. Painting only
 * reads the rings.
 */
#include "app/perf_strip.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace quirn {

void PerfStrip::Ring::add(double value) {
    ms[next] = value;
    // After the 91st sample next is 1 and count stays 90, so once the ring is full next also
    // points at the oldest sample.
    next = (next + 1) % kSamples;
    count = std::min(count + 1, kSamples);
}

double PerfStrip::Ring::average() const {
    if (count == 0) return 0;
    double sum = 0;
    // A part-filled ring occupies slots 0 to count - 1 and a full one occupies them all, so order
    // does not matter here.
    for (int i = 0; i < count; ++i) sum += ms[i];
    return sum / count;
}

double PerfStrip::Ring::worst() const {
    double w = 0;
    for (int i = 0; i < count; ++i) w = std::max(w, ms[i]);
    return w;
}

PerfStrip::PerfStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(kHeight);
    setAccessibleName(QStringLiteral("Performance"));
}

void PerfStrip::noteRefresh(qint64 micros) {
    if (!isVisible()) return;
    refreshes_.add(double(micros) / 1000.0);
}

void PerfStrip::showEvent(QShowEvent*) {
    // Repaints of the whole window are what a student perceives as frames.
    QWidget* top = window();
    if (top && top != watched_) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = top;
        top->installEventFilter(this);
    }
    // The time spent hidden must not count as a frame: the first repaint after a show only starts
    // the timer.
    sinceFrame_.invalidate();
}

void PerfStrip::hideEvent(QHideEvent*) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = nullptr;
}

bool PerfStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::UpdateRequest) {
        if (sinceFrame_.isValid()) frames_.add(double(sinceFrame_.nsecsElapsed()) / 1e6);
        sinceFrame_.start();
    }
    // The event is only observed; returning true would stop the window from repainting.
    return false;
}

void PerfStrip::paintSeries(QPainter& p, const QRect& area, const Ring& ring, const QString& title, double budgetMs) {
    p.setPen(QColor(0xEE, 0xEE, 0xEE));
    const QString numbers = QStringLiteral("%1  avg %2 ms  max %3 ms")
                                .arg(title)
                                .arg(ring.average(), 0, 'f', 1)
                                .arg(ring.worst(), 0, 'f', 1);
    p.drawText(area.adjusted(8, 4, -8, 0), Qt::AlignLeft | Qt::AlignTop, numbers);
    const QRect graph = area.adjusted(8, 24, -8, -6);
    if (graph.width() <= 0 || graph.height() <= 0) return;
    // The budget line sits at half the graph's height; bars above it are over budget.
    const double scale = graph.height() / (2 * budgetMs);
    p.setPen(QColor(0x66, 0xCC, 0x66));
    // With a 4 ms budget and a graph 50 high, the scale is 6.25 per ms: the line stands 25 up, and
    // 8 ms or more fills the graph.
    p.drawLine(graph.left(), graph.bottom() - int(budgetMs * scale), graph.right(),
               graph.bottom() - int(budgetMs * scale));
    const double barWidth = double(graph.width()) / kSamples;
    // With 3 samples and next at 3, the slots run 0, 1, 2; with a full ring and next at 1, they
    // run from 1 round to 0. Adding kSamples keeps the remainder from going negative.
    for (int i = 0; i < ring.count; ++i) {
        // Oldest first, newest at the right.
        const int slot = (ring.next - ring.count + i + kSamples) % kSamples;
        const double value = ring.ms[slot];
        const int h = std::min(graph.height(), int(value * scale));
        p.fillRect(QRectF(graph.left() + i * barWidth, graph.bottom() - h, std::max(1.0, barWidth - 1), h),
                   value > budgetMs ? QColor(0xE0, 0x55, 0x55) : QColor(0x6C, 0x8E, 0xF5));
    }
}

void PerfStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0xB0));
    QFont f = font();
    f.setPixelSize(11);
    p.setFont(f);
    const QRect left(0, 0, width() / 2, height());
    const QRect right(width() / 2, 0, width() - width() / 2, height());
    paintSeries(p, left, frames_, QStringLiteral("UI"), 1000.0 / 60);
    paintSeries(p, right, refreshes_, QStringLiteral("refresh"), 4.0);
}

} // namespace quirn
