#pragma once
// PageColumn: the vertical column of a notebook's pages seen through a pan and zoom view (zoom 0.5
// to 4), with pen, stylus and touch input. Pages are paper of 768 x 1024 units scaled to the
// widget's width; each paints with a PagePainter and the column's InkRaster.
//
// Input: the tool in force at pen-down decides what the stroke is (a stylus eraser end or barrel
// button 2 gives the eraser, barrel button 4 the select tool). A live stroke repaints only the
// rectangle its newest samples touched. Mouse wheel scrolls, Ctrl + wheel zooms about the pointer.
// One finger writes when "draw with touch" is on and pans otherwise; two fingers pan and pinch.
// The page under the middle of the view becomes the current page.
#include "canvas/canvas_model.h"
#include "canvas/page_painter.h"
#include "canvas/stroke_record.h"

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

namespace quirn {

class PageColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 4.0;

    // `smooth` turns pen samples into stroke points (the native core's processStroke in the app).
    PageColumn(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent = nullptr);

    // Geometry at zoom 1 (screen units).
    double pageScale() const { return pageScale_; }
    double pageHeight() const { return pageHeight_; }
    double pageGap() const { return pageGap_; }
    double zoom() const { return zoom_; }
    double translationY() const { return ty_; }

    void setZoom(double zoom, QPointF anchor);
    void scrollContentBy(double dy);
    // Puts the top of the page at the top of the view and makes it current.
    void scrollToPage(int page);
    // The page under the middle of the view.
    static int visiblePageAt(int count, double pitch, double ty, double viewport, double scale);
    // Page and page-unit point under a widget point, if any.
    std::optional<std::pair<int, QPointF>> hitPage(QPointF widgetPoint) const;

    // Repaint after the model changed.
    void refresh();

    InkRaster& raster() { return raster_; }
    const std::vector<SP>& livePoints() const { return live_; }
    // The rectangle the last live sample asked to repaint (widget coordinates).
    QRect lastDirtyRect() const { return lastDirty_; }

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
    QRectF pageRect(int page) const; // widget coordinates
    void drawStart(QPointF widgetPoint, BrushTool tool);
    void addRaw(QPointF widgetPoint);
    void drawEnd();
    void cancelStroke();
    QRect screenRectOf(std::size_t fromPoint) const;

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
    double pinchStartZoom_ = 1;
    double pinchStartDistance_ = 0;
};

} // namespace quirn
