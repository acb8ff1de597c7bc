#pragma once
// ZoomWindow: the zoom writing window, a 150-high panel along the bottom of the canvas showing two
// rules of the drawing page magnified to its height. What is written in it is mapped back to page
// units and committed on the drawing page (the eraser erases there). The strip follows the
// writing: once a stroke has carried the pen past the middle of the panel (the marks on its top
// and bottom edges), the strip moves on when the pen lifts, at once when the pen reached 85 % of
// the panel's width, otherwise after a 350 ms pause that a new pen-down cancels; from x 724 on it
// wraps to the next rule, and at the foot of the page it asks the canvas to turn the page. Moves
// glide over 220 ms. "Next line" wraps at once; "Close the zoom window" closes it.
//
// Input goes through InkTouches: the mouse and a stylus always write, one finger writes, two or
// more fingers pan the strip (a second finger drops the first one's stroke); a finger laid down
// while the pen writes is ignored. Samples outside the panel are left out of the stroke.
#include "canvas/ink_touches.h"
#include "canvas/zoom_slice.h"
#include "ink/canvas_model.h"
#include "ink/stroke_record.h"
#include "platform/clock.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;

namespace quirn {

enum class ZoomAdvanceWhen { never, now, afterPause };

class ZoomWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 350;
    static constexpr int kGlideMs = 220;
    // The pointers that are pens to the arbiter; touch points keep their own ids (0 and up).
    static constexpr int kMousePointer = -2;
    static constexpr int kStylusPointer = -3;

    explicit ZoomWindow(CanvasInkModel& model, QWidget* parent = nullptr);
    ~ZoomWindow() override;
    // Pen samples become stroke points through `smooth` (none: the samples as they are).
    void setSmoother(StrokeSmoother smooth) { smooth_ = std::move(smooth); }

    // The strip the canvas holds (where a glide is heading).
    const ZoomSlice& slice() const { return slice_; }
    // The strip on screen: the glide's place while one runs, else slice().
    ZoomSlice shown() const;
    bool gliding() const;
    // The canvas moved the strip (opening, locator, tap, page turn): shown at once, a waiting
    // advance and a glide are dropped.
    void setSlice(const ZoomSlice& slice);
    int drawingPage() const { return page_; }
    void setDrawingPage(int page);
    bool advanceWaiting() const { return wait_ != nullptr; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* nextLineButton() const { return next_; }
    QSize sizeHint() const override;

    // What a finished stroke asks of the strip: from whether it crossed the middle and how far
    // along the panel (a share of its width) it reached.
    static ZoomAdvanceWhen advanceFor(bool earned, double reach);

    // Pointer input in panel coordinates (the event handlers call these). `isPen`: every pointer
    // but a finger.
    void pointerDown(int pointer, QPointF local, bool isPen);
    void pointerMove(int pointer, QPointF local);
    void pointerUp(int pointer, QPointF local);
    void pointerCancel(int pointer);

    // The window moved its own strip (the canvas stores it and keeps it in view).
    std::function<void(const ZoomSlice&)> onSliceChanged;
    // Asked at every pen-down: keep the strip in view above the panel.
    std::function<void()> onReveal;
    // No rule left below the strip.
    std::function<void()> onTurnPage;
    std::function<void()> onClose;
    // A stroke written here was snapped to a clean shape: the canvas offers to undo it.
    std::function<void(const SnapHint&)> onSnapHint;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSizeF panel() const { return QSizeF(width(), height()); }
    void addSample(QPointF local);
    void abandonStroke();
    void commitStroke();
    void applyAdvance(const ZoomAdvance& advance);
    void goTo(const ZoomSlice& target);
    void freeze();
    void panBy(QPointF delta);
    void cancelWaitingAdvance();
    void stopGlide();
    void placeShadow();

    CanvasInkModel& model_;
    ZoomSlice slice_;
    int page_ = 0;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QPointer<QWidget> shadow_; // a sibling: the parent may delete it first
    StrokeSmoother smooth_;

    // The stroke in progress.
    std::optional<int> pointer_;
    BrushTool tool_ = BrushTool::pen;
    std::vector<RawSample> raw_; // page units, t in ms since pen-down
    std::vector<SP> points_;
    qint64 t0_ = 0;
    bool earned_ = false;
    double reach_ = 0;
    InkTouches touches_;

    // The advance waiting for a pause, and the glide.
    std::unique_ptr<TimerHandle> wait_;
    std::optional<ZoomSlice> from_;
    qint64 glideStart_ = 0;
    std::unique_ptr<TimerHandle> glide_;
};

} // namespace quirn
