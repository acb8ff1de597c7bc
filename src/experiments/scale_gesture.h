// One recogniser for the drag, pinch and wheel input of the experiment canvases (the script
// experiments, the mesh viewer, and the labs and machines after them).
//
// Installed on a widget, it reads mouse drags (one pointer), touch points (one or more) and the
// wheel. A gesture starts when the first pointer goes down; each move reports the scale since
// the start (the spread of two or more touch points against their spread when the last one went
// down; 1 for one pointer), the focal point's movement since the previous update and the number
// of pointers. Wheel notches are passed on as their vertical scroll delta (below 0 for the wheel turned up).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>

#include <functional>
#include <map>

class QWidget;

namespace quirn::experiments {

struct ScaleUpdate {
    double scale = 1;
    QPointF focalDelta;
    int pointerCount = 1;
};

class ScaleGestureRecognizer : public QObject {
public:
    explicit ScaleGestureRecognizer(QWidget* target);

    std::function<void()> onStart;
    std::function<void(const ScaleUpdate&)> onUpdate;
    std::function<void()> onEnd;
    std::function<void(double deltaY)> onWheel;

    bool active() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin(const std::map<int, QPointF>& points);
    void move(const std::map<int, QPointF>& points);
    void finish();
    static QPointF focalOf(const std::map<int, QPointF>& points);
    static double spreadOf(const std::map<int, QPointF>& points, QPointF focal);

    bool active_ = false;
    size_t count_ = 0;
    QPointF lastFocal_;
    double startSpread_ = 0;
    double scaleBase_ = 1; // the scale reached when the pointer count last changed
    double lastScale_ = 1;
};

} // namespace quirn::experiments
