// One recogniser for the pointer, drag, pinch and wheel input of the experiment canvases (the
// script experiments, the mesh viewer, the machines and the render lab's boards).
//
// Installed on a widget, it reads mouse drags (one pointer), touch points (one or more) and the
// wheel, and reports them two ways:
// - the single pointer: the left mouse button, or one finger alone on the widget, as down, move
//   and up (cancel when a second finger joins, which turns the contact into a pinch), with taps
//   and double taps recognised from it. Views route this to what they drive (a sim's drag, a
//   machine part's tap) instead of reading mouse events themselves, so a finger does what the
//   mouse does;
// - the gesture: it starts when the first pointer goes down (a lone pointer's moves are held back
//   while it may still be a tap); each move reports the scale since
//   the start (the spread of two or more touch points against their spread when the last one went
//   down; 1 for one pointer), the focal point and its movement since the previous update, and the
//   number of pointers.
// Wheel notches are passed on as their vertical scroll delta (below 0 for the wheel turned up).
//
// Touch that begins on a child widget (a camera button, a close button) is left to that child:
// Qt then turns it into the mouse clicks the child understands.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>

#include <functional>
#include <map>
#include <optional>

class QWidget;

namespace quirn::experiments {

struct ScaleUpdate {
    double scale = 1;
    QPointF focalDelta;
    int pointerCount = 1;
    QPointF focal; // the focal point now, in the widget's coordinates
};

enum class PointerPhase { down, move, up, cancel };

class ScaleGestureRecognizer : public QObject {
public:
    // How far a pointer may travel between down and up and still count as a tap: a finger rolls
    // further than a mouse.
    static constexpr double kMouseTapSlop = 4, kTouchTapSlop = 10;
    // Two taps this close (in ms and px) make a double tap.
    static constexpr qint64 kDoubleTapMs = 400;
    static constexpr double kDoubleTapSlop = 24;

    explicit ScaleGestureRecognizer(QWidget* target);

    std::function<void()> onStart;
    std::function<void(const ScaleUpdate&)> onUpdate;
    std::function<void()> onEnd;
    std::function<void(double deltaY, QPointF at)> onWheel;
    std::function<void(PointerPhase, QPointF)> onPointer;
    std::function<void(QPointF)> onTap;
    std::function<void(QPointF)> onDoubleTap;

    bool active() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin(const std::map<int, QPointF>& points);
    void move(const std::map<int, QPointF>& points);
    void finish();
    void pointerDown(QPointF pos, double slop);
    void pointerMove(QPointF pos);
    void pointerUp(QPointF pos, qint64 timestamp);
    void pointerCancel();
    bool touchStartsOnChild(const QEvent* event) const;
    static QPointF focalOf(const std::map<int, QPointF>& points);
    static double spreadOf(const std::map<int, QPointF>& points, QPointF focal);

    QWidget* target_;
    bool active_ = false;
    size_t count_ = 0;
    QPointF lastFocal_;
    double startSpread_ = 0;
    double scaleBase_ = 1; // the scale reached when the pointer count last changed
    double lastScale_ = 1;

    // The single pointer: where it went down, where it is, whether it still may be a tap.
    bool pointerOn_ = false;
    QPointF pointerFrom_, pointerAt_;
    double tapSlop_ = kMouseTapSlop;
    bool mayTap_ = false;
    std::optional<int> touchId_;      // the finger that is the pointer
    bool multiTouch_ = false;         // a second finger joined this contact
    std::optional<qint64> lastTapAt_; // the event time of the last tap, for double taps
    QPointF lastTapPos_;
};

} // namespace quirn::experiments
