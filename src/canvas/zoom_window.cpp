#include "canvas/zoom_window.h"

#include "canvas/stroke_outline.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace quirn {

namespace {
constexpr QRgb kPaper = 0xFFF1EBDD;
constexpr QRgb kRule = 0xFFDCD2BE;
constexpr QRgb kMargin = 0xFFCBA69C;
constexpr QRgb kEdge = 0xFF6A7286;
constexpr double kNowShare = 0.85;
} // namespace

ZoomWindow::ZoomWindow(CanvasInkModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("zoomWindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    close_ = new QToolButton(this);
    close_->setText(QStringLiteral("\u2715"));
    close_->setAccessibleName(QStringLiteral("Close the zoom window"));
    close_->setToolTip(close_->accessibleName());
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFocusPolicy(Qt::NoFocus);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });
}

ZoomWindow::~ZoomWindow() = default;

QSize ZoomWindow::sizeHint() const {
    return QSize(400, static_cast<int>(kZoomPanelHeight));
}

void ZoomWindow::setSlice(const ZoomSlice& slice) {
    pending_.reset();
    slice_ = slice;
    update();
}

void ZoomWindow::setDrawingPage(int page) {
    page_ = page;
    update();
}

void ZoomWindow::resizeEvent(QResizeEvent*) {
    close_->move(width() - close_->sizeHint().width() - 6, 6);
}

void ZoomWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(kPaper));
    const double s = ZoomSlice::scaleFor(panel());
    const InkRect strip = slice_.rectFor(panel());
    p.save();
    p.scale(s, s);
    p.translate(-slice_.x, -slice_.y);
    // Rules and the margin line, one screen unit wide.
    p.setPen(QPen(QColor::fromRgba(kRule), 1.0 / s));
    for (double y = kFirstRuleY; y < kPageHeight; y += kRuleSpacing)
        if (y >= strip.top - 1 && y <= strip.bottom + 1) p.drawLine(QPointF(strip.left, y), QPointF(strip.right, y));
    if (kMarginX >= strip.left && kMarginX <= strip.right) {
        p.setPen(QPen(QColor::fromRgba(kMargin), 1.5 / s));
        p.drawLine(QPointF(kMarginX, strip.top), QPointF(kMarginX, strip.bottom));
    }
    p.setPen(Qt::NoPen);
    const StrokeList strokes = model_.strokes(page_);
    if (strokes) {
        for (const auto& stroke : *strokes) {
            const auto& b = stroke->bounds();
            if (!b || stroke->tool() == BrushTool::eraser || b->right < strip.left || b->left > strip.right ||
                b->bottom < strip.top || b->top > strip.bottom)
                continue;
            QColor c = QColor::fromRgba(stroke->color());
            c.setAlphaF(std::clamp(stroke->opacity(), 0.0, 1.0));
            p.fillPath(buildInkStrokePath(stroke->points(), 1.0), c);
        }
    }
    if (drawing_ && !live_.empty() && tool_ != BrushTool::eraser) {
        const BrushConfig brush = model_.brush();
        QColor c = QColor::fromRgba(brush.color);
        c.setAlphaF(toolOpacity(tool_));
        p.fillPath(buildInkStrokePath(live_, 1.0), c);
    }
    p.restore();
    p.setPen(QPen(QColor::fromRgba(kEdge), 1));
    p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

void ZoomWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pending_.reset(); // a new pen-down cancels the waiting advance
    if (onReveal) onReveal();
    tool_ = model_.brush().tool;
    if (tool_ == BrushTool::select || tool_ == BrushTool::pan) tool_ = BrushTool::pen;
    drawing_ = true;
    live_.clear();
    raw_.clear();
    strokeStart_ = Clock::instance().monotonicMs();
    mouseMoveEvent(event);
}

void ZoomWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!drawing_) return;
    lastLocal_ = event->position();
    const QPointF at = slice_.toPage(lastLocal_, panel());
    const BrushConfig brush = model_.brush().copyWith(tool_);
    raw_.push_back(RawSample{at.x(), at.y(), double(Clock::instance().monotonicMs() - strokeStart_)});
    // The eraser path is a constant disc along the pointer, as on the page.
    if (tool_ != BrushTool::eraser && smooth_)
        live_ = smooth_(raw_, brush.minR(), brush.maxR());
    else
        live_.push_back(SP{at.x(), at.y(), brush.preset().width});
    update();
}

void ZoomWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!drawing_ || event->button() != Qt::LeftButton) return;
    if (event->position() != lastLocal_) mouseMoveEvent(event);
    drawing_ = false;
    std::vector<SP> points = std::move(live_);
    live_.clear();
    raw_.clear();
    if (!points.empty()) {
        if (tool_ == BrushTool::eraser) {
            model_.eraseWith(page_, points);
        } else {
            const BrushConfig brush = model_.brush().copyWith(tool_);
            model_.commitStroke(page_,
                                CommittedStroke::make(std::move(points), brush.color, tool_, brush.preset().opacity));
        }
    }
    update();
    if (tool_ == BrushTool::eraser || ZoomSlice::overshoot(lastLocal_, panel()) <= 0) return;
    const double penX = slice_.toPage(lastLocal_, panel()).x();
    if (lastLocal_.x() >= width() * kNowShare) {
        advance(penX);
    } else {
        pending_ = Clock::instance().after(kPauseMs, [this, penX] {
            pending_.reset();
            advance(penX);
        });
    }
}

void ZoomWindow::advance(double penX) {
    const ZoomAdvance next = advancedFor(slice_, panel(), penX);
    if (next.atBottom) {
        if (onTurnPage) onTurnPage();
        return;
    }
    if (next.slice == slice_) return;
    slice_ = next.slice;
    update();
    if (onSliceChanged) onSliceChanged(slice_);
}

} // namespace quirn
