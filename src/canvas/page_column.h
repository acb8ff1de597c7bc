#pragma once
// PageColumn: the vertical column of a notebook's pages seen through a pan and zoom view (zoom 0.5
// to 4), with pen, stylus and touch input. Pages are paper of 768 x 1024 units scaled to the
// widget's width; each paints with a PagePainter and the column's InkRaster.
//
// Input: the tool in force at pen-down decides what the contact does until it lifts. A stylus's
// first barrel button switches the brush to the eraser while held, the second to the lasso (it
// wins), and the tool comes back when they are released; the switch flashes the tool's name. A
// live stroke repaints only the rectangle its newest samples touched. Mouse wheel scrolls, Ctrl +
// wheel zooms about the pointer. Every pointer goes through InkTouches: the mouse and the stylus are
// pens and always win, so a palm or finger laid on the screen while the pen writes is ignored, and
// a pen coming down drops a finger's stroke; one finger writes when "draw with touch" is on and
// pans otherwise, two or more pan (and two pinch); a quick two-finger tap undoes, three redo.
// The page under the middle of the view becomes the current page. Each page has a soft shadow;
// pages other than the current one lie under a faint veil. Page caches render off the GUI thread:
// a page scrolling into view shows its paper until its ink image is ready (see InkRaster).
//
// Hooks for other canvas views: viewChanged() after every pan, zoom or resize; pageRect() maps a
// page to widget coordinates and hitPage() back; setSelectInput() takes the pointer while the select
// tool (or the stylus's second barrel button) is in force; foreground layers paint over each page's
// ink in the page's screen units, bottom to top: the recognition overlay, then the lasso.
#include "canvas/ink_touches.h"
#include "canvas/page_painter.h"
#include "ink/canvas_model.h"
#include "ink/stroke_record.h"

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class TimerHandle;
class SnapHintButton;

// Pointer input of a tool drawn by another view (the lasso). Points are in page units of `page`
// (the page hit at the press; later points may lie outside it).
class ColumnToolInput {
public:
    virtual ~ColumnToolInput() = default;
    // Return false to let the column pan instead.
    virtual bool press(int page, QPointF point) = 0;
    virtual void move(int page, QPointF point) = 0;
    virtual void release(int page, QPointF point) = 0;
    virtual void cancel() = 0;
};

class PageColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 4.0;
    // A pan contact that moved less than this (screen units) before it lifted was a tap.
    static constexpr double kTapSlop = 6.0;

    // `smooth` turns pen samples into stroke points (the native core's processStroke in the app).
    PageColumn(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent = nullptr);
    ~PageColumn() override;

    // Geometry at zoom 1 (screen units).
    double pageScale() const { return pageScale_; }
    double pageHeight() const { return pageHeight_; }
    double pageGap() const { return pageGap_; }
    double zoom() const { return zoom_; }
    double translationX() const { return tx_; }
    double translationY() const { return ty_; }

    void setZoom(double zoom, QPointF anchor);
    void scrollContentBy(double dy);
    // Scrolls (320 ms, linear) so the top of the page comes to the top of the view, and makes it
    // current at once. The target is not clamped: the last page's top also reaches the top.
    void scrollToPage(int page);
    bool scrollAnimating() const;
    // Places the column on the current page at once when `notebookKey` differs from the last one.
    void placeOnNotebook(const QString& notebookKey);
    // The page under the middle of the view.
    static int visiblePageAt(int count, double pitch, double ty, double viewport, double scale);
    // Page and page-unit point under a widget point, if any.
    std::optional<std::pair<int, QPointF>> hitPage(QPointF widgetPoint) const;

    // Repaint after the model changed; a change that touches nothing in view (the same page count,
    // current page and stroke lists of the visible pages) repaints nothing.
    void refresh();

    QRectF pageRect(int page) const; // widget coordinates
    // Screen units per page unit at the current zoom.
    double unitScale() const { return pageScale_ * zoom_; }
    void setSelectInput(ColumnToolInput* input) { selectInput_ = input; }
    // Told the pen's page position (page units) on every sample of a stroke, and none at its end.
    // A tap that writes nothing (a finger or the pan tool lifting where it came down), with the
    // page it landed on and the point there in page units.
    void setPanTapListener(std::function<void(int page, QPointF unit)> listener) { panTap_ = std::move(listener); }
    void setPenPositionListener(std::function<void(std::optional<QPointF>)> listener) {
        penListener_ = std::move(listener);
    }
    using ForegroundPainter = std::function<void(QPainter& painter, int page, double scale)>;
    // The foreground layers, painted in this order; one painter each, null removes it: the tutor's
    // marks on the writing, the recognition overlay, the tutor board's drawing left on its page,
    // the lasso.
    enum class ForegroundLayer { marks = 5, recognition = 10, board = 20, selection = 30 };
    void setForegroundLayer(ForegroundLayer layer, ForegroundPainter painter);
    // The selection layer (the lasso and its locator).
    void setForegroundPainter(ForegroundPainter painter) {
        setForegroundLayer(ForegroundLayer::selection, std::move(painter));
    }
    // The tool shown for a moment over the column ("Eraser" when a barrel button switched to it).
    QString flashText() const { return flash_; }
    // Shows `text` over the top of the column for `ms` (a tool's name for a moment by default).
    void flash(const QString& text, qint64 ms = 900);
    static QString toolName(BrushTool tool);

    // The "Undo the shape snap" button over a stroke that was just snapped (4 s; a new stroke, a
    // tap on it or another offer withdraws it). The column offers it after its own pen-ups; other
    // writing surfaces of the page (the zoom window) offer theirs through showSnapHint.
    void showSnapHint(const SnapHint& hint);
    void clearSnapHint();
    SnapHintButton* snapHintButton() const { return snapHintButton_; }

    InkRaster& raster() { return raster_; }
    // What turns pen samples into stroke points here; other writing surfaces of the page use it too.
    const StrokeSmoother& smoother() const { return smooth_; }
    const std::vector<SP>& livePoints() const { return live_; }
    // An eraser is being dragged over `page` (the tutor's marks step aside meanwhile).
    bool liveErasing(int page) const {
        return drawing_ && page == drawingPage_ && strokeTool_ == BrushTool::eraser && !live_.empty();
    }
    // The rectangle the last live sample asked to repaint (widget coordinates).
    QRect lastDirtyRect() const { return lastDirty_; }
    // The width of the eraser's ring cursor on screen (pixels), or 0 while another tool shows the
    // ordinary cursor.
    double eraserCursorDiameter() const { return cursorDiameter_; }
    // The eraser's ring cursor for a ring `diameter` screen units wide.
    static QCursor eraserCursor(double diameter, double devicePixelRatio);

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutPages();
    void clampTranslation();
    void syncVisiblePage();
    void viewMoved();
    void setTranslationY(double ty);
    void prefetchAround(int first, int last);
    void syncBarrel(Qt::MouseButtons buttons);
    void setToolByShortcut(BrushTool tool);
    QPointF unitOn(int page, QPointF widgetPoint) const;
    void penDown(int pointer, QPointF widgetPoint, bool forcePan);
    void penUp(int pointer, QPointF widgetPoint);
    bool pointerDown(QPointF widgetPoint, bool forcePan);
    void pointerMove(QPointF widgetPoint);
    void pointerUp(QPointF widgetPoint);
    void pointerCancel();
    void undoByGesture();
    void redoByGesture();
    void drawStart(QPointF widgetPoint, BrushTool tool);
    void addRaw(QPointF widgetPoint);
    void drawEnd();
    void cancelStroke();
    QRect screenRectOf(std::size_t fromPoint) const;
    void syncCursor();
    void placeSnapHint();

    CanvasInkModel& model_;
    StrokeSmoother smooth_;
    InkRaster raster_;

    double pageScale_ = 1;
    double pageHeight_ = 0;
    double pageGap_ = 0;
    double zoom_ = 1;
    double tx_ = 0;
    double ty_ = 0;

    // The live stroke.
    bool drawing_ = false;
    int drawingPage_ = 0;
    BrushTool strokeTool_ = BrushTool::pen;
    qint64 strokeStart_ = 0;
    std::vector<RawSample> raw_;
    std::vector<SP> live_;
    QRect lastDirty_;

    // Panning (pan tool, touch).
    bool panning_ = false;
    QPointF panLast_;
    double panTravel_ = 0; // screen units the pan moved since its contact came down
    double pinchStartZoom_ = 1;
    double pinchStartDistance_ = 0;

    // The scroll to a page.
    std::unique_ptr<TimerHandle> animation_;
    double animFrom_ = 0;
    double animTo_ = 0;
    qint64 animStart_ = 0;
    QString notebookKey_;
    bool notebookPlaced_ = false;
    // What the last refresh saw in view, to tell a change that needs a repaint.
    struct InView {
        int count = -1;
        int current = -1;
        double ty = 0;
        std::vector<const void*> lists;
        bool operator==(const InView&) const = default;
    };
    InView inView() const;
    // The pages a band of widget rows from `top` to `bottom` touches, shadows included.
    std::pair<int, int> pagesAcross(int top, int bottom) const;
    InView shownInView_;
    // The visible pages' lists when shownInView_ was taken: a refresh repaints what changed.
    std::vector<StrokeList> shownLists_;
    std::vector<StrokeList> visibleLists() const;
    double lastScrollDir_ = 1;

    // The select tool's input, the stylus barrel and the flash.
    ColumnToolInput* selectInput_ = nullptr;
    std::function<void(std::optional<QPointF>)> penListener_;
    std::function<void(int, QPointF)> panTap_;
    bool selecting_ = false;
    int selectPage_ = 0;
    std::optional<BrushTool> barrelTool_; // the tool in force before a barrel button switched it
    std::map<ForegroundLayer, ForegroundPainter> foreground_;
    InkTouches touches_;
    std::unique_ptr<MultiFingerTap> taps_;
    int touchWriter_ = -1; // the finger writing or panning alone
    QString flash_;
    std::unique_ptr<TimerHandle> flashTimer_;
    double cursorDiameter_ = 0; // the eraser ring the cursor shows; 0 for the ordinary cursor
    SnapHintButton* snapHintButton_ = nullptr;
    std::optional<SnapHint> snapHint_;
};

} // namespace quirn
