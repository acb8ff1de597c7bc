#pragma once
// SnapHintButton: the small round button that offers, for 4 s after a stroke was snapped to a clean
// line, circle or rectangle, to turn it back into the stroke as drawn. It stands just above and to
// the right of the shape's top-right corner, kept 6 inside its parent, and hides while that corner
// is scrolled more than 30 out of view (coming back if scrolled back within the 4 s).
#include <QtCore/QPointF>
#include <QtWidgets/QAbstractButton>

#include <functional>
#include <memory>
#include <optional>

namespace quirn {

class TimerHandle;

class SnapHintButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qint64 kShownMs = 4000;
    static constexpr int kSide = 30;

    explicit SnapHintButton(QWidget* parent);
    ~SnapHintButton() override;

    // Offers the revert at `anchor` (parent coordinates, updated by place()) for 4 s; a second
    // offer replaces the first and starts its 4 s again.
    void offer(QPointF anchor);
    // Withdraws the offer.
    void withdraw();
    bool offered() const { return offered_; }
    // Moves the button to a new anchor (the view scrolled or zoomed).
    void place(QPointF anchor);
    // Where the button stands for an anchor in a parent of this size; hidden when none.
    static std::optional<QPoint> positionFor(QPointF anchor, QSize parent);

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool offered_ = false;
    QPointF anchor_;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace quirn
