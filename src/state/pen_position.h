#pragma once
// The pen's position on the page while it is down (x / 768 and y / 1024, each clamped to 0..1), or
// none between strokes. Its own notifier: the canvas sets it on every pen sample, and only the
// views that follow the pen (the tutor's face) listen, so writing never rebuilds whole panels.
#include <QtCore/QObject>
#include <QtCore/QPointF>

#include <optional>

namespace quirn {

class PenPosition : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QPointF>& value() const { return value_; }
    // From a page position in page units; none clears it (pen-up).
    void setFromPage(std::optional<QPointF> pagePoint);
    void set(std::optional<QPointF> value);

signals:
    void changed();

private:
    std::optional<QPointF> value_;
};

} // namespace quirn
