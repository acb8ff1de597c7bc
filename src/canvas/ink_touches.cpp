/*
 * Sorts raw pointer events into writing, panning and quick multi-finger taps. InkTouches keeps the
 * fingers and pens that are down, and each down, move, up or cancel updates the gesture and the
 * centroid that pan deltas are measured from. MultiFingerTap runs independently on the same kind
 * of events and reports once, when the last finger lifts. Both need every down matched by an up or
 * a cancel, since a pointer left in their maps keeps the gesture from ending.
 */
#include "canvas/ink_touches.h"

#include <algorithm>
#include <cmath>

namespace quirn {

std::vector<QPointF> InkTouches::fingerPositions() const {
    std::vector<QPointF> out;
    for (int id : order_) out.push_back(touchPoints_.at(id));
    return out;
}

QPointF InkTouches::centroid() const {
    if (touchPoints_.empty()) return {};
    QPointF sum;
    for (const auto& [id, p] : touchPoints_) sum += p;
    return sum / double(touchPoints_.size());
}

void InkTouches::eraseFinger(int pointer) {
    touchPoints_.erase(pointer);
    order_.erase(std::remove(order_.begin(), order_.end(), pointer), order_.end());
}

bool InkTouches::down(int pointer, QPointF position, bool isPen) {
    if (isPen) {
        pens_.insert(pointer);
        gesture_ = InkGesture::writing;
        lastCentroid_.reset();
        return false;
    }
    // A repeated down for a known finger updates its position but keeps its place in order_, so
    // the map and the order list hold the same ids.
    if (touchPoints_.count(pointer) == 0) order_.push_back(pointer);
    touchPoints_[pointer] = position;
    if (penDown()) return false;
    if (touchPoints_.size() == 1) {
        gesture_ = InkGesture::writing;
        return false;
    }
    const bool wasWriting = gesture_ == InkGesture::writing;
    gesture_ = InkGesture::panning;
    // The centroid restarts with the new finger included, so its arrival does not make the page
    // jump.
    lastCentroid_ = centroid();
    return wasWriting;
}

std::optional<QPointF> InkTouches::move(int pointer, QPointF position) {
    if (pens_.count(pointer) != 0) return std::nullopt;
    auto it = touchPoints_.find(pointer);
    if (it == touchPoints_.end()) return std::nullopt;
    it->second = position;
    if (gesture_ != InkGesture::panning) return std::nullopt;
    const QPointF c = centroid();
    // The centroid moves by the average of the fingers: when one of two moves 10 units, the delta
    // is 5.
    const QPointF delta = lastCentroid_ ? c - *lastCentroid_ : QPointF();
    lastCentroid_ = c;
    return delta;
}

bool InkTouches::up(int pointer) {
    if (pens_.erase(pointer) != 0) {
        gesture_ = InkGesture::none;
        lastCentroid_.reset();
        return true;
    }
    if (touchPoints_.count(pointer) == 0) return false;
    eraseFinger(pointer);
    // While a pen is down, a lifting finger changes neither the gesture nor the result; the stroke
    // belongs to the pen.
    if (penDown()) return false;
    if (touchPoints_.empty()) {
        const bool wasWriting = gesture_ == InkGesture::writing;
        gesture_ = InkGesture::none;
        lastCentroid_.reset();
        return wasWriting;
    }
    // The remaining fingers have another centroid; without this the next move would report the
    // difference as a pan.
    if (gesture_ == InkGesture::panning) lastCentroid_ = centroid();
    return false;
}

void InkTouches::cancel(int pointer) {
    pens_.erase(pointer);
    eraseFinger(pointer);
    if (pens_.empty() && touchPoints_.empty()) {
        gesture_ = InkGesture::none;
        lastCentroid_.reset();
    } else if (gesture_ == InkGesture::panning) {
        lastCentroid_ = centroid();
    }
}

// --- MultiFingerTap ------------------------------------------------------------------------------

void MultiFingerTap::reset() {
    downs_.clear();
    active_ = 0;
    maximum_ = 0;
    invalid_ = false;
    start_.reset();
}

void MultiFingerTap::down(int pointer, QPointF globalPosition, bool isTouch, double timeMs) {
    if (active_ == 0) {
        reset();
        start_ = timeMs;
    }
    if (!isTouch) invalid_ = true;
    downs_[pointer] = globalPosition;
    ++active_;
    maximum_ = std::max(maximum_, active_);
    if (maximum_ > 3) invalid_ = true;
    // Runs as soon as the second finger lands, before it is known whether the tap will hold.
    if (active_ == 2 && !invalid_ && onSecondFinger_) onSecondFinger_();
}

void MultiFingerTap::move(int pointer, QPointF globalPosition) {
    auto it = downs_.find(pointer);
    if (it == downs_.end()) return;
    const QPointF d = globalPosition - it->second;
    if (std::hypot(d.x(), d.y()) > kMovementLimit) invalid_ = true;
}

void MultiFingerTap::up(int pointer, bool cancelled, double timeMs) {
    if (downs_.count(pointer) == 0) return;
    if (cancelled) invalid_ = true;
    downs_.erase(pointer);
    --active_;
    if (active_ > 0) return;
    const bool timedOut = !start_ || timeMs - *start_ > kWindowMs;
    const bool valid = !invalid_;
    const int fingers = maximum_;
    // The results are copied out first and the state reset before onTap_ runs, so the callback
    // finds the recogniser ready for a new tap.
    reset();
    if (valid && !timedOut && (fingers == 2 || fingers == 3) && onTap_) onTap_(fingers);
}

} // namespace quirn
