#pragma once
// CanvasTools: the canvas page's lasso, keys and side chrome, plugged into a CanvasPage through its
// hooks. It owns
// - the lasso (LassoInput): with the select tool it takes the column's pointer, paints the loop
//   and a box around each selected stroke over the page, and moves the selection by drag;
// - the selection bar (SelectionBar): "N selected", Copy, Delete and a dismiss control;
// - the side rails (CanvasSideRails, canvas_rails.h) with the pages and the page's links;
// - the zoom writing window (zoom_window.h) and the locator box of its strip on the page;
// - the tool's name flashed on the column after a shortcut changes it;
// - the canvas keys (canvas_keys.h) and the canvas's Escape handler.
//
// A selection belongs to the page it was drawn on and is dropped when the current page changes or
// another tool than the lasso is taken, so copy and delete never act on a page out of sight.
// Every edit goes through the model: one undo step each, saved to the store.
#include "canvas/canvas_keys.h"
#include "canvas/lasso.h"
#include "canvas/page_column.h"
#include "canvas/zoom_slice.h"
#include "ink/canvas_model.h"
#include "platform/clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QKeyEvent;
class QPainter;

namespace quirn {

class CanvasPage;
class CanvasSideRails;
class ZoomWindow;

// The lasso's pointer input on the column (the select tool) and what it paints over the pages.
class LassoInput final : public ColumnToolInput {
public:
    LassoInput(PageColumn& column, CanvasInkModel& model, LassoState& lasso, std::function<void()> changed);
    bool press(int page, QPointF point) override;
    void move(int page, QPointF point) override;
    void release(int page, QPointF point) override;
    void cancel() override;
    // Paints the loop and the selected strokes' boxes over page `page` (painter at the page's
    // top-left, `scale` screen units per page unit).
    void paint(QPainter& painter, int page, double scale) const;
    // Page point to column point.
    QPointF toWidget(int page, QPointF p) const;

private:
    PageColumn& column_;
    CanvasInkModel& model_;
    LassoState& lasso_;
    std::function<void()> changed_;
    bool contact_ = false;
};

class SelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit SelectionBar(QWidget* parent = nullptr);
    void setCount(int count);
    QString countText() const;
    QToolButton* copyButton() const { return copy_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* dismissButton() const { return dismiss_; }
    QSize sizeHint() const override;

signals:
    void copyClicked();
    void deleteClicked();
    void dismissClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* count_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* dismiss_ = nullptr;
};

class CanvasTools : public QObject {
    Q_OBJECT
public:
    CanvasTools(CanvasPage& page, CanvasInkModel& model);
    ~CanvasTools() override;

    // Call after every model change (the page's refresh does).
    void refresh();

    // The canvas's part of the Escape order; true when it closed something.
    bool handleEscape();
    // A key on the canvas; true when it was used.
    bool handleKey(const QKeyEvent& event);
    // A tool change by shortcut, the toolkit's next-tool action or the stylus: drops the selection
    // for every tool but the lasso and flashes the tool's name. Nothing for the current tool.
    void setToolByShortcut(BrushTool tool);

    void copySelected();
    void deleteSelected();
    void clearSelection();

    const LassoState& lasso() const { return lasso_; }
    LassoInput& lassoInput() { return *input_; }
    SelectionBar& selectionBar() { return *bar_; }
    CanvasSideRails& rails() { return *rails_; }
    ZoomWindow& zoomWindow() { return *zoom_; }
    // Keeps the zoom window's strip in view between the column's top and the panel.
    void revealZoomSlice();
    // The locator box over the column (hidden while the window is closed or the strip out of view).
    QWidget* zoomLocator() const { return locator_; }

    // Overlays that come before the selection in the Escape order (the tutor board and panel).
    std::function<CanvasOverlays()> otherOverlays;
    // Carries out the escape actions that are not the canvas's own (collapse the board, ...).
    std::function<void(CanvasEscapeAction)> escapeOther;
    // Opens the tutor panel (a chat flag of the page opens it; an open panel stays open).
    std::function<void()> openTutorPanel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A control of the page that a click gave the keyboard to; it goes back to the pages once
    // the click is released (a button that lost the focus mid-click would drop the click).
    QPointer<QWidget> focusToReturn_;
    void selectionChanged();
    void openZoom();
    void placeLocator();
    void turnZoomPage(int next);
    void placeZoomStripAt(int page, QPointF unit);

    CanvasPage& page_;
    CanvasInkModel& model_;
    LassoState lasso_;
    QPointer<PageColumn> column_;
    std::unique_ptr<LassoInput> input_;
    SelectionBar* bar_ = nullptr;
    CanvasSideRails* rails_ = nullptr;
    ZoomWindow* zoom_ = nullptr;
    QWidget* locator_ = nullptr;
    // The locator box glides to a strip the window moved to: from where it was, over 220 ms.
    std::optional<ZoomSlice> locatorSlice_;
    int locatorPage_ = -1;
    std::optional<InkRect> locatorFrom_;
    qint64 locatorStart_ = 0;
    std::unique_ptr<TimerHandle> locatorTick_;
    bool turnPending_ = false;
    int shownPage_ = -1;
    int shownCount_ = -1;
    bool followCurrent_ = false;
};

// Puts the lasso, the selection bar, the side rails, the keys and the flash on a canvas page; the
// tools live as long as the page.
CanvasTools* attachCanvasTools(CanvasPage& page, CanvasInkModel& model);

} // namespace quirn
