#include "canvas/page_column.h"

#include "platform/clock.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTabletEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {
constexpr QRgb kDeskColor = 0xFFE4DED2;
// Wheel: one notch (120) scrolls 60 screen units; Ctrl + one notch zooms by 10 %.
constexpr double kWheelStep = 0.5;
constexpr double kWheelZoom = 1.1;
} // namespace

PageColumn::PageColumn(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent)
    : QWidget(parent), model_(model), smooth_(std::move(smooth)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 200);
}

void PageColumn::layoutPages() {
    const double w = std::max(1, width());
    const double oldPitch = pageHeight_ + pageGap_;
    pageScale_ = w / kPageWidth;
    pageHeight_ = w * 4.0 / 3.0;
    pageGap_ = w * 0.078125;
    const double pitch = pageHeight_ + pageGap_;
    // Keep the same place in view when the width changes.
    if (oldPitch > 0 && std::abs(pitch - oldPitch) > 0.01) ty_ *= pitch / oldPitch;
    clampTranslation();
}

void PageColumn::resizeEvent(QResizeEvent*) {
    layoutPages();
    update();
}

void PageColumn::clampTranslation() {
    const int n = std::max(1, model_.pageCount());
    const double content = (n * pageHeight_ + (n - 1) * pageGap_) * zoom_;
    const double overflow = content - height();
    ty_ = overflow > 0 ? std::clamp(ty_, -overflow, 0.0) : 0.0;
    const double wide = width() * zoom_ - width();
    tx_ = wide > 0 ? std::clamp(tx_, -wide, 0.0) : (width() - width() * zoom_) / 2;
}

int PageColumn::visiblePageAt(int count, double pitch, double ty, double viewport, double scale) {
    if (pitch <= 0 || count < 1) return 0;
    if (scale <= 0) scale = 1;
    const int page = static_cast<int>(std::floor((viewport / 2 - ty) / scale / pitch));
    return std::clamp(page, 0, count - 1);
}

void PageColumn::syncVisiblePage() {
    if (pageHeight_ <= 0 || height() <= 0 || model_.pageCount() < 1) return;
    const int v = visiblePageAt(model_.pageCount(), pageHeight_ + pageGap_, ty_, height(), zoom_);
    if (v != model_.currentPage()) model_.showPage(v);
}

void PageColumn::scrollContentBy(double dy) {
    if (dy == 0) return;
    ty_ += dy;
    clampTranslation();
    syncVisiblePage();
    update();
}

void PageColumn::scrollToPage(int page) {
    if (pageHeight_ <= 0) return;
    ty_ = -page * (pageHeight_ + pageGap_) * zoom_;
    clampTranslation();
    model_.showPage(page);
    update();
}

void PageColumn::setZoom(double zoom, QPointF anchor) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return;
    // The content point under the anchor stays under it.
    const QPointF content((anchor.x() - tx_) / zoom_, (anchor.y() - ty_) / zoom_);
    zoom_ = zoom;
    tx_ = anchor.x() - content.x() * zoom_;
    ty_ = anchor.y() - content.y() * zoom_;
    clampTranslation();
    syncVisiblePage();
    update();
}

void PageColumn::refresh() {
    clampTranslation();
    update();
}

QRectF PageColumn::pageRect(int page) const {
    const double pitch = pageHeight_ + pageGap_;
    return QRectF(tx_, ty_ + page * pitch * zoom_, width() * zoom_, pageHeight_ * zoom_);
}

std::optional<std::pair<int, QPointF>> PageColumn::hitPage(QPointF p) const {
    const double pitch = pageHeight_ + pageGap_;
    if (pitch <= 0) return std::nullopt;
    const double cx = (p.x() - tx_) / zoom_;
    const double cy = (p.y() - ty_) / zoom_;
    const int page = static_cast<int>(std::floor(cy / pitch));
    if (page < 0 || page >= model_.pageCount()) return std::nullopt;
    const double y = cy - page * pitch;
    if (y < 0 || y > pageHeight_) return std::nullopt;
    const double ux = cx / pageScale_;
    if (ux < 0 || ux > kPageWidth) return std::nullopt;
    return std::make_pair(page, QPointF(ux, y / pageScale_));
}

void PageColumn::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, QColor::fromRgba(kDeskColor));
    const int n = model_.pageCount();
    const double pitch = (pageHeight_ + pageGap_) * zoom_;
    if (pitch <= 0) return;
    const int first = std::max(0, static_cast<int>(std::floor((dirty.top() - ty_) / pitch)));
    const int last = std::min(n - 1, static_cast<int>(std::floor((dirty.bottom() - ty_) / pitch)));
    BrushConfig brush = model_.brush();
    brush.tool = strokeTool_;
    for (int page = first; page <= last; ++page) {
        const QRectF box = pageRect(page);
        if (!box.intersects(dirty)) continue;
        PagePainter pp;
        pp.committed = model_.strokes(page);
        if (drawing_ && page == drawingPage_) pp.livePoints = live_;
        pp.scale = pageScale_ * zoom_;
        pp.brush = brush;
        pp.raster = &raster_;
        pp.pageIndex = page;
        pp.devicePixelRatio = devicePixelRatioF();
        pp.clip = QRectF(dirty).translated(-box.topLeft());
        painter.save();
        painter.translate(box.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), box.size()).intersected(*pp.clip));
        pp.paint(painter, box.size());
        painter.restore();
    }
}

// --- the live stroke -----------------------------------------------------------------------------

void PageColumn::drawStart(QPointF widgetPoint, BrushTool tool) {
    const auto hit = hitPage(widgetPoint);
    if (!hit) return;
    drawing_ = true;
    drawingPage_ = hit->first;
    strokeTool_ = tool;
    strokeStart_ = Clock::instance().monotonicMs();
    raw_.clear();
    live_.clear();
    addRaw(widgetPoint);
}

QRect PageColumn::screenRectOf(std::size_t from) const {
    if (from >= live_.size()) return {};
    const QRectF box = pageRect(drawingPage_);
    const double s = pageScale_ * zoom_;
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (std::size_t i = from; i < live_.size(); ++i) {
        const SP& p = live_[i];
        l = std::min(l, p.x - p.r);
        t = std::min(t, p.y - p.r);
        r = std::max(r, p.x + p.r);
        b = std::max(b, p.y + p.r);
    }
    return QRectF(box.left() + l * s, box.top() + t * s, (r - l) * s, (b - t) * s)
        .toAlignedRect()
        .adjusted(-3, -3, 3, 3);
}

void PageColumn::addRaw(QPointF widgetPoint) {
    if (!drawing_) return;
    const QRectF box = pageRect(drawingPage_);
    const double s = pageScale_ * zoom_;
    const QPointF u((widgetPoint.x() - box.left()) / s, (widgetPoint.y() - box.top()) / s);
    raw_.push_back(RawSample{u.x(), u.y(), double(Clock::instance().monotonicMs() - strokeStart_)});
    const std::size_t before = live_.size();
    BrushConfig brush = model_.brush();
    brush.tool = strokeTool_;
    if (strokeTool_ == BrushTool::eraser) {
        // The eraser path is not smoothed: a constant disc along the pointer.
        const double r = brush.preset().width;
        live_.push_back(SP{u.x(), u.y(), r});
    } else if (smooth_) {
        live_ = smooth_(raw_, brush.minR(), brush.maxR());
    } else {
        live_.push_back(SP{u.x(), u.y(), brush.preset().width});
    }
    // Only the newest samples' rectangle: the tail that smoothing may have moved and the new ink.
    const std::size_t from = before > 3 ? before - 3 : 0;
    QRect dirty = screenRectOf(from);
    if (strokeTool_ == BrushTool::eraser) dirty = dirty.adjusted(-2, -2, 2, 2);
    lastDirty_ = dirty;
    update(dirty);
}

void PageColumn::drawEnd() {
    if (!drawing_) return;
    drawing_ = false;
    const QRect all = screenRectOf(0);
    std::vector<SP> points = std::move(live_);
    live_.clear();
    raw_.clear();
    if (!points.empty()) {
        if (strokeTool_ == BrushTool::eraser) {
            model_.eraseWith(drawingPage_, points);
        } else {
            const BrushConfig brush = model_.brush().copyWith(strokeTool_);
            model_.commitStroke(drawingPage_, CommittedStroke::make(std::move(points), brush.color, strokeTool_,
                                                                    brush.preset().opacity));
        }
    }
    update(all);
}

void PageColumn::cancelStroke() {
    const QRect all = screenRectOf(0);
    drawing_ = false;
    live_.clear();
    raw_.clear();
    update(all);
}

// --- input ---------------------------------------------------------------------------------------

void PageColumn::mousePressEvent(QMouseEvent* event) {
    const BrushTool tool = model_.brush().tool;
    if (event->button() == Qt::MiddleButton || tool == BrushTool::pan || tool == BrushTool::select) {
        panning_ = true;
        panLast_ = event->position();
        return;
    }
    if (event->button() == Qt::LeftButton) drawStart(event->position(), tool);
}

void PageColumn::mouseMoveEvent(QMouseEvent* event) {
    if (panning_) {
        const QPointF d = event->position() - panLast_;
        panLast_ = event->position();
        tx_ += d.x();
        scrollContentBy(d.y());
        return;
    }
    addRaw(event->position());
}

void PageColumn::mouseReleaseEvent(QMouseEvent* event) {
    if (panning_) {
        panning_ = false;
        return;
    }
    addRaw(event->position());
    drawEnd();
}

void PageColumn::tabletEvent(QTabletEvent* event) {
    event->accept();
    switch (event->type()) {
    case QEvent::TabletPress: {
        // The tool in force at pen-down decides what this stroke is.
        BrushTool tool = model_.brush().tool;
        if (event->pointerType() == QPointingDevice::PointerType::Eraser || (event->buttons() & Qt::RightButton))
            tool = BrushTool::eraser;
        else if (event->buttons() & Qt::MiddleButton)
            tool = BrushTool::select;
        if (tool == BrushTool::pan || tool == BrushTool::select) {
            panning_ = true;
            panLast_ = event->position();
        } else {
            drawStart(event->position(), tool);
        }
        break;
    }
    case QEvent::TabletMove:
        if (panning_) {
            const QPointF d = event->position() - panLast_;
            panLast_ = event->position();
            scrollContentBy(d.y());
        } else {
            addRaw(event->position());
        }
        break;
    case QEvent::TabletRelease:
        if (panning_) {
            panning_ = false;
        } else {
            addRaw(event->position());
            drawEnd();
        }
        break;
    default:
        break;
    }
}

void PageColumn::wheelEvent(QWheelEvent* event) {
    const double dy = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        setZoom(zoom_ * std::pow(kWheelZoom, dy / 120.0), event->position());
    } else {
        scrollContentBy(dy * kWheelStep);
    }
    event->accept();
}

bool PageColumn::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(e);
        const auto& points = touch->points();
        if (e->type() == QEvent::TouchCancel) {
            cancelStroke();
            panning_ = false;
            return true;
        }
        if (points.size() >= 2) {
            // Two fingers: pan and pinch; a stroke begun by the first finger is dropped.
            if (drawing_) cancelStroke();
            const QPointF a = points[0].position(), b = points[1].position();
            const QPointF mid = (a + b) / 2;
            const double dist = std::hypot(a.x() - b.x(), a.y() - b.y());
            if (!panning_ || pinchStartDistance_ <= 0) {
                panning_ = true;
                panLast_ = mid;
                pinchStartDistance_ = dist;
                pinchStartZoom_ = zoom_;
            } else {
                const QPointF d = mid - panLast_;
                panLast_ = mid;
                tx_ += d.x();
                scrollContentBy(d.y());
                if (pinchStartDistance_ > 0) setZoom(pinchStartZoom_ * dist / pinchStartDistance_, mid);
            }
            if (e->type() == QEvent::TouchEnd) {
                panning_ = false;
                pinchStartDistance_ = 0;
            }
            return true;
        }
        if (points.isEmpty()) return true;
        const QEventPoint& p = points[0];
        const bool writes =
            model_.drawWithTouch() && model_.brush().tool != BrushTool::pan && model_.brush().tool != BrushTool::select;
        if (e->type() == QEvent::TouchBegin) {
            pinchStartDistance_ = 0;
            if (writes) {
                drawStart(p.position(), model_.brush().tool);
            } else {
                panning_ = true;
                panLast_ = p.position();
            }
        } else if (e->type() == QEvent::TouchUpdate) {
            if (panning_) {
                const QPointF d = p.position() - panLast_;
                panLast_ = p.position();
                scrollContentBy(d.y());
            } else {
                addRaw(p.position());
            }
        } else {
            if (panning_) {
                panning_ = false;
            } else {
                addRaw(p.position());
                drawEnd();
            }
        }
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

} // namespace quirn
