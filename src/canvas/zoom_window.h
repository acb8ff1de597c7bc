#pragma once
// ZoomWindow: the zoom writing window, a 150-high panel along the bottom of the canvas showing two
// rules of the drawing page magnified to its height. What is written in it is mapped back to page
// units and committed on the drawing page (the eraser erases there). The strip follows the
// writing: once a stroke carried the pen past the middle of the panel, the strip moves on when the
// pen lifts, at once from 85 % of the panel's width, otherwise after a 350 ms pause that a new
// pen-down cancels; near the end of the line it wraps to the next rule, and at the foot of the
// page it asks the canvas to turn the page.
#include "ink/canvas_model.h"
#include "ink/stroke_record.h"
#include "canvas/zoom_slice.h"
#include "platform/clock.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

class QToolButton;

namespace quirn {

class ZoomWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 350;

    explicit ZoomWindow(CanvasInkModel& model, QWidget* parent = nullptr);
    // Pen samples become stroke points through `smooth` (none: the samples as they are).
    void setSmoother(StrokeSmoother smooth) { smooth_ = std::move(smooth); }
    ~ZoomWindow() override;

    const ZoomSlice& slice() const { return slice_; }
    // The canvas moved the strip (opening, locator, page turn): shown at once, a waiting advance
    // is dropped.
    void setSlice(const ZoomSlice& slice);
    int drawingPage() const { return page_; }
    void setDrawingPage(int page);
    bool advanceWaiting() const { return pending_ != nullptr; }
    QToolButton* closeButton() const { return close_; }
    QSize sizeHint() const override;

    // The window moved its own strip.
    std::function<void(const ZoomSlice&)> onSliceChanged;
    // Asked at every pen-down: keep the strip in view above the panel.
    std::function<void()> onReveal;
    // No rule left below the strip.
    std::function<void()> onTurnPage;
    std::function<void()> onClose;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void advance(double penX);
    QSizeF panel() const { return QSizeF(width(), height()); }

    CanvasInkModel& model_;
    ZoomSlice slice_;
    int page_ = 0;
    QToolButton* close_ = nullptr;
    bool drawing_ = false;
    BrushTool tool_ = BrushTool::pen;
    std::vector<SP> live_;
    // The pen's samples in page units, smoothed as on the page itself so the stroke keeps its shape
    // when it is read back.
    std::vector<RawSample> raw_;
    qint64 strokeStart_ = 0;
    StrokeSmoother smooth_;
    QPointF lastLocal_;
    std::unique_ptr<TimerHandle> pending_;
};

} // namespace quirn
