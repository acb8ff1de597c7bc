/*
 * Filters a widget's mouse, touch and wheel events into two parallel streams: a single pointer
 * with taps, and a drag or pinch gesture. Mouse and touch meet in the same calls: begin and
 * pointerDown, then pointerMove and move, then pointerUp or pointerCancel and finish. On moves the
 * pointer goes before the gesture, since move reads the tap state that pointerMove has just
 * settled. Mouse events still reach the widget, while touches stop here.
 */
#include "experiments/scale_gesture.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QWidget>

#include <cmath>

namespace quirn::experiments {

// The target is also the QObject parent, so it deletes the recogniser along with itself. Without
// the touch attribute Qt would not deliver touch events to the widget.
ScaleGestureRecognizer::ScaleGestureRecognizer(QWidget* target) : QObject(target), target_(target) {
    target->setAttribute(Qt::WA_AcceptTouchEvents);
    target->installEventFilter(this);
}

QPointF ScaleGestureRecognizer::focalOf(const std::map<int, QPointF>& points) {
    QPointF sum;
    for (const auto& [id, p] : points) sum += p;
    return points.empty() ? QPointF() : sum / static_cast<double>(points.size());
}

// The mean distance from the focal point: two fingers 100 px apart have a spread of 50. One
// pointer gives 0.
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
        // After a pinch to 1.5, a third finger makes 1.5 the base and the present spread the new
        // reference, so the next update goes on from 1.5. This event itself sends no update.
        scaleBase_ = lastScale_;
        startSpread_ = spreadOf(points, focal);
        return;
    }
    // A lone pointer that may still be a tap moves nothing yet (a finger's tap on a part must not
    // turn the view as well); once it leaves the tap's slop the first update carries the whole way.
    if (points.size() == 1 && pointerOn_ && mayTap_) return;
    ScaleUpdate u;
    u.pointerCount = static_cast<int>(points.size());
    const double spread = spreadOf(points, focal);
    // With a base of 1 and a spread grown from 50 to 75, the scale is 1.5. One pointer, or fingers
    // that began on one spot, keep the base, which also avoids dividing by zero.
    u.scale = points.size() >= 2 && startSpread_ > 0 ? scaleBase_ * spread / startSpread_ : scaleBase_;
    lastScale_ = u.scale;
    u.focalDelta = focal - lastFocal_;
    u.focal = focal;
    lastFocal_ = focal;
    if (onUpdate) onUpdate(u);
}

void ScaleGestureRecognizer::finish() {
    if (!active_) return;
    // Cleared before the callback, so active() is already false inside onEnd and a second call
    // does nothing.
    active_ = false;
    if (onEnd) onEnd();
}

void ScaleGestureRecognizer::pointerDown(QPointF pos, double slop) {
    pointerOn_ = true;
    pointerFrom_ = pointerAt_ = pos;
    tapSlop_ = slop;
    mayTap_ = true;
    if (onPointer) onPointer(PointerPhase::down, pos);
}

void ScaleGestureRecognizer::pointerMove(QPointF pos) {
    if (!pointerOn_) return;
    pointerAt_ = pos;
    // Leaving the slop is final: coming back to the start does not make it a tap again.
    if (std::hypot(pos.x() - pointerFrom_.x(), pos.y() - pointerFrom_.y()) >= tapSlop_) mayTap_ = false;
    if (onPointer) onPointer(PointerPhase::move, pos);
}

void ScaleGestureRecognizer::pointerUp(QPointF pos, qint64 timestamp) {
    if (!pointerOn_) return;
    pointerOn_ = false;
    pointerAt_ = pos;
    // The release may lie further out than the last move, so the distance is tested once more.
    if (std::hypot(pos.x() - pointerFrom_.x(), pos.y() - pointerFrom_.y()) >= tapSlop_) mayTap_ = false;
    if (onPointer) onPointer(PointerPhase::up, pos);
    if (!mayTap_) return;
    // Taps at 1000 and 1400 ms, 10 px apart, make a pair; at 1401 ms the second counts as a first
    // one.
    const bool second = lastTapAt_ && timestamp - *lastTapAt_ <= kDoubleTapMs &&
                        std::hypot(pos.x() - lastTapPos_.x(), pos.y() - lastTapPos_.y()) < kDoubleTapSlop;
    if (onTap) onTap(pos);
    if (second) {
        // Forgotten, so a third quick tap starts a new pair.
        lastTapAt_.reset();
        if (onDoubleTap) onDoubleTap(pos);
    } else {
        lastTapAt_ = timestamp;
        lastTapPos_ = pos;
    }
}

void ScaleGestureRecognizer::pointerCancel() {
    if (!pointerOn_) return;
    pointerOn_ = false;
    mayTap_ = false;
    // A cancel brings no position of its own, so the last known one is reported.
    if (onPointer) onPointer(PointerPhase::cancel, pointerAt_);
}

bool ScaleGestureRecognizer::touchStartsOnChild(const QEvent* event) const {
    for (const auto& p : static_cast<const QTouchEvent*>(event)->points()) {
        const QWidget* child = target_->childAt(p.position().toPoint());
        if (child && !child->testAttribute(Qt::WA_TransparentForMouseEvents)) return true;
    }
    return false;
}

bool ScaleGestureRecognizer::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        begin({{0, e->position()}});
        pointerDown(e->position(), kMouseTapSlop);
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // button() names no button on a move, so the held ones are asked.
        if (!(e->buttons() & Qt::LeftButton)) return false;
        pointerMove(e->position());
        if (active_) move({{0, e->position()}});
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        pointerUp(e->position(), static_cast<qint64>(e->timestamp()));
        finish();
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        // The second press of a double click: the first press's tap already went out, and the
        // release that follows makes no second one (this press is not a pointer down).
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        lastTapAt_.reset();
        if (onDoubleTap) onDoubleTap(e->position());
        return false;
    }
    case QEvent::TouchBegin:
        if (touchStartsOnChild(event)) {
            // Returning true keeps the touch from the target's own handler, while ignore() leaves
            // it unaccepted for Qt to turn into mouse events.
            event->ignore();
            return true;
        }
        [[fallthrough]];
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* e = static_cast<QTouchEvent*>(event);
        std::map<int, QPointF> points;
        std::optional<QPointF> pointerNow;
        bool pointerReleased = false;
        for (const auto& p : e->points()) {
            // A lifted finger stays out of the map, but the pointer's last position is kept apart
            // because pointerUp needs it.
            if (p.state() != QEventPoint::Released) points[p.id()] = p.position();
            if (touchId_ && p.id() == *touchId_) {
                pointerNow = p.position();
                pointerReleased = p.state() == QEventPoint::Released;
            }
        }
        const qint64 time = static_cast<qint64>(e->timestamp());
        if (event->type() == QEvent::TouchBegin) {
            multiTouch_ = points.size() > 1;
            touchId_.reset();
            begin(points);
            if (!multiTouch_ && !points.empty()) {
                touchId_ = points.begin()->first;
                pointerDown(points.begin()->second, kTouchTapSlop);
            }
        } else if (event->type() == QEvent::TouchCancel) {
            pointerCancel();
            touchId_.reset();
            finish();
        } else {
            // Once set, multiTouch_ holds until the next TouchBegin, so lifting back to one finger
            // goes on as a drag without a new pointer or tap.
            if (points.size() > 1 && !multiTouch_) {
                // A second finger: the one-finger drag is over, the contact is a pinch now.
                multiTouch_ = true;
                pointerCancel();
                touchId_.reset();
            } else if (touchId_ && pointerNow) {
                if (pointerReleased) {
                    pointerUp(*pointerNow, time);
                    touchId_.reset();
                } else {
                    pointerMove(*pointerNow);
                }
            }
            if (points.empty())
                finish();
            else
                move(points);
        }
        event->accept();
        return true;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        // Without a handler the event goes on to the widget.
        if (!onWheel) return false;
        // A scroll delta as pages read it: below 0 when the wheel turns up (away from the student).
        onWheel(-e->angleDelta().y(), e->position());
        e->accept();
        return true;
    }
    default:
        return false;
    }
}

} // namespace quirn::experiments
