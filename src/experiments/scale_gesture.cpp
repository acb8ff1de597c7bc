#include "experiments/scale_gesture.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QWidget>

#include <cmath>

namespace quirn::experiments {

ScaleGestureRecognizer::ScaleGestureRecognizer(QWidget* target) : QObject(target) {
    target->setAttribute(Qt::WA_AcceptTouchEvents);
    target->installEventFilter(this);
}

QPointF ScaleGestureRecognizer::focalOf(const std::map<int, QPointF>& points) {
    QPointF sum;
    for (const auto& [id, p] : points) sum += p;
    return points.empty() ? QPointF() : sum / static_cast<double>(points.size());
}

double ScaleGestureRecognizer::spreadOf(const std::map<int, QPointF>& points, QPointF focal) {
    double sum = 0;
    for (const auto& [id, p] : points) sum += std::hypot(p.x() - focal.x(), p.y() - focal.y());
    return points.empty() ? 0 : sum / points.size();
}

void ScaleGestureRecognizer::begin(const std::map<int, QPointF>& points) {
    active_ = true;
    count_ = points.size();
    lastFocal_ = focalOf(points);
    startSpread_ = spreadOf(points, lastFocal_);
    scaleBase_ = lastScale_ = 1;
    if (onStart) onStart();
}

void ScaleGestureRecognizer::move(const std::map<int, QPointF>& points) {
    if (!active_) return;
    const QPointF focal = focalOf(points);
    if (points.size() != count_) {
        // A finger joined or left: carry the scale on from here without a jump of the focal point.
        count_ = points.size();
        lastFocal_ = focal;
        scaleBase_ = lastScale_;
        startSpread_ = spreadOf(points, focal);
        return;
    }
    ScaleUpdate u;
    u.pointerCount = static_cast<int>(points.size());
    const double spread = spreadOf(points, focal);
    u.scale = points.size() >= 2 && startSpread_ > 0 ? scaleBase_ * spread / startSpread_ : scaleBase_;
    lastScale_ = u.scale;
    u.focalDelta = focal - lastFocal_;
    lastFocal_ = focal;
    if (onUpdate) onUpdate(u);
}

void ScaleGestureRecognizer::finish() {
    if (!active_) return;
    active_ = false;
    if (onEnd) onEnd();
}

bool ScaleGestureRecognizer::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        begin({{0, e->position()}});
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (active_ && (e->buttons() & Qt::LeftButton)) move({{0, e->position()}});
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) finish();
        return false;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* e = static_cast<QTouchEvent*>(event);
        std::map<int, QPointF> points;
        for (const auto& p : e->points())
            if (p.state() != QEventPoint::Released) points[p.id()] = p.position();
        if (event->type() == QEvent::TouchBegin)
            begin(points);
        else if (points.empty() || event->type() == QEvent::TouchCancel)
            finish();
        else
            move(points);
        event->accept();
        return true;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        if (!onWheel) return false;
        // A scroll delta as pages read it: below 0 when the wheel turns up (away from the student).
        onWheel(-e->angleDelta().y());
        e->accept();
        return true;
    }
    default:
        return false;
    }
}

} // namespace quirn::experiments
