#pragma once
// InkTouches decides, pointer by pointer, whether input on an ink surface writes or pans: a pen
// always wins over fingers, a single finger writes, and two or more fingers pan by the movement of
// their centroid. It tells its caller when a finger's stroke must be dropped (a second finger came)
// and when the writing stroke ended. Positions are in the caller's coordinates.
//
// MultiFingerTap recognises a quick tap of two or three fingers (each stays within 24 units and
// all lift within 400 ms of the first contact); any other pointer taking part spoils the tap.
#include <QtCore/QPointF>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quirn {

enum class InkGesture { none, writing, panning };

class InkTouches {
public:
    // True when the caller must abandon a stroke a finger was writing.
    bool down(int pointer, QPointF position, bool isPen);
    // The pan delta of this event, if it pans.
    std::optional<QPointF> move(int pointer, QPointF position);
    // True when this pointer ended the writing stroke.
    bool up(int pointer);
    void cancel(int pointer);

    bool penDown() const { return !pens_.empty(); }
    InkGesture gesture() const { return gesture_; }
    int fingers() const { return static_cast<int>(order_.size()); }
    // Positions of the fingers down, in the order they came.
    std::vector<QPointF> fingerPositions() const;

private:
    QPointF centroid() const;
    void eraseFinger(int pointer);

    std::map<int, QPointF> touchPoints_;
    std::vector<int> order_; // insertion order of touchPoints_
    std::set<int> pens_;
    InkGesture gesture_ = InkGesture::none;
    std::optional<QPointF> lastCentroid_;
};

class MultiFingerTap {
public:
    static constexpr double kMovementLimit = 24;
    static constexpr double kWindowMs = 400;

    MultiFingerTap(std::function<void(int fingers)> onTap, std::function<void()> onSecondFinger = {})
        : onTap_(std::move(onTap)), onSecondFinger_(std::move(onSecondFinger)) {}

    void down(int pointer, QPointF globalPosition, bool isTouch, double timeMs);
    void move(int pointer, QPointF globalPosition);
    void up(int pointer, bool cancelled, double timeMs);

private:
    void reset();

    std::function<void(int)> onTap_;
    std::function<void()> onSecondFinger_;
    std::map<int, QPointF> downs_;
    int active_ = 0;
    int maximum_ = 0;
    bool invalid_ = false;
    std::optional<double> start_;
};

} // namespace quirn
