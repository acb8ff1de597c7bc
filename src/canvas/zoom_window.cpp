/*
 * Turns pointer input on a magnified strip of the page into strokes in page units, and moves the
 * strip along with the writing. Mouse, tablet and touch events end in pointerDown, pointerMove and
 * pointerUp, where the InkTouches arbiter helps decide whether a pointer writes, pans or is
 * ignored. Samples gather in raw_ and points_ until commitStroke hands them to the model and works
 * out the advance. slice_ is where the strip is heading and from_ where a running glide began, so
 * code that needs the strip on screen must ask shown(), and must do so before stopGlide() clears
 * from_.
 */
#include "canvas/zoom_window.h"

#include "canvas/page_painter.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPointingDevice>
#include <QtGui/QTabletEvent>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QAbstractButton>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {
constexpr QRgb kAmberEdge = 0xCCE8A33D;
constexpr QRgb kZoomAmber = 0xFFE8A33D;
constexpr QRgb kMidMark = 0xFFDCD2BE;
// Share of the panel's width at which a stroke that earned its advance skips the pause: x = 340 in
// a panel 400 wide.
constexpr double kNowShare = 0.85;
constexpr int kChip = 28;
constexpr int kCorner = 16;
constexpr int kShadowReach = 22;

// Fast at first, then slowing: t = 0.5 gives 1 - 0.125 = 0.875. The clamp holds the result at 1
// when a frame comes after the glide's end, so the strip cannot run past its target.
double easeOutCubic(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1 - std::pow(1 - t, 3);
}

// A round chip in the panel's top-right corner: dark glass with a white icon.
class ZoomChip final : public QAbstractButton {
public:
    using Icon = std::function<void(QPainter&, QRectF)>;
    ZoomChip(const QString& text, Icon icon, QWidget* parent) : QAbstractButton(parent), icon_(std::move(icon)) {
        setToolTip(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        // A click on a chip leaves the keyboard focus where it is.
        setFocusPolicy(Qt::NoFocus);
        resize(kChip, kChip);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, isDown() ? 130 : 89));
        p.drawEllipse(QRectF(0, 0, kChip, kChip));
        p.setPen(QPen(QColor(255, 255, 255, 178), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The icon inherits the pen and the empty brush set above. Its 16-unit box is centred in
        // the chip: (28 - 16) / 2 = 6 on each side.
        icon_(p, QRectF(6, 6, 16, 16));
    }

private:
    Icon icon_;
};

// The panel's shadow, cast upwards over the page above it; it takes no input.
class ZoomShadow final : public QWidget {
public:
    explicit ZoomShadow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Runs from the bottom edge up, so stop 0, the darkest, lies against the panel and the
        // shadow fades out at the top.
        QLinearGradient g(0, height(), 0, 0);
        g.setColorAt(0, QColor(0, 0, 0, 0x40));
        g.setColorAt(0.25, QColor(0, 0, 0, 0x22));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect(), g);
    }
};

// Mouse events the window system made from a touch: the touch events themselves are handled.
bool zoomFromTouch(const QMouseEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}
} // namespace

ZoomWindow::ZoomWindow(CanvasInkModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("zoomWindow"));
    // Without this attribute Qt sends the widget no touch events, and fingers would do nothing,
    // since the mouse handlers skip mouse events made from a touch.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::CrossCursor);
    next_ = new ZoomChip(
        QStringLiteral("Next line"),
        [](QPainter& p, QRectF r) {
            // A return arrow: along, down and back to the start of the line below.
            QPainterPath path;
            path.moveTo(r.right() - 2, r.top() + 2);
            path.lineTo(r.right() - 2, r.center().y() + 2);
            path.lineTo(r.left() + 3, r.center().y() + 2);
            p.drawPath(path);
            p.drawLine(QPointF(r.left() + 3, r.center().y() + 2), QPointF(r.left() + 7, r.center().y() - 2));
            p.drawLine(QPointF(r.left() + 3, r.center().y() + 2), QPointF(r.left() + 7, r.center().y() + 6));
        },
        this);
    close_ = new ZoomChip(
        QStringLiteral("Close the zoom window"),
        [](QPainter& p, QRectF r) {
            const QRectF x = r.adjusted(3, 3, -3, -3);
            p.drawLine(x.topLeft(), x.bottomRight());
            p.drawLine(x.topRight(), x.bottomLeft());
        },
        this);
    // Counted from the strip on screen, so a click during a glide goes on from what is visible,
    // not from the glide's target.
    connect(next_, &QAbstractButton::clicked, this, [this] { applyAdvance(nextLineOf(shown())); });
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onClose) onClose();
    });
}

ZoomWindow::~ZoomWindow() {
    // The shadow is a child of the parent widget, so Qt does not delete it along with this window.
    // If the parent deleted it first, the QPointer is null and this does nothing.
    delete shadow_;
}

QSize ZoomWindow::sizeHint() const {
    return QSize(400, static_cast<int>(kZoomPanelHeight));
}

// For a stroke that earned its advance, 340 of 400 units is 0.85 and gives now, while 339 is
// 0.8475 and gives afterPause. Without earned the reach does not count.
ZoomAdvanceWhen ZoomWindow::advanceFor(bool earned, double reach) {
    if (!earned) return ZoomAdvanceWhen::never;
    return reach >= kNowShare ? ZoomAdvanceWhen::now : ZoomAdvanceWhen::afterPause;
}

// The place comes from the clock, not from the number of frames drawn, so painting and input
// mapping agree between two timer ticks. After 110 of 220 ms t is 0.5, which eases to 0.875 of the
// way.
ZoomSlice ZoomWindow::shown() const {
    if (!from_) return slice_;
    const double t = double(Clock::instance().monotonicMs() - glideStart_) / kGlideMs;
    return ZoomSlice::lerp(*from_, slice_, easeOutCubic(t));
}

bool ZoomWindow::gliding() const {
    return from_.has_value();
}

// Does not call onSliceChanged: that callback reports moves the window starts itself, and here the
// caller already knows the strip.
void ZoomWindow::setSlice(const ZoomSlice& slice) {
    cancelWaitingAdvance();
    stopGlide();
    slice_ = slice;
    update();
}

void ZoomWindow::setDrawingPage(int page) {
    page_ = page;
    update();
}

void ZoomWindow::cancelWaitingAdvance() {
    wait_.reset();
}

// With from_ empty, shown() jumps to slice_. A caller that wants to keep the place on screen must
// read shown() first.
void ZoomWindow::stopGlide() {
    glide_.reset();
    from_.reset();
}

// --- layout and painting --------------------------------------------------------------------

void ZoomWindow::resizeEvent(QResizeEvent*) {
    // The chips are placed from the right edge: in a panel 400 wide, close sits at 400 - 4 - 28 =
    // 368 and next at 368 - 4 - 28 = 336.
    close_->move(width() - 4 - kChip, 4);
    next_->move(width() - 4 - kChip - 4 - kChip, 4);
    placeShadow();
}

void ZoomWindow::moveEvent(QMoveEvent*) {
    // The shadow is a sibling, not a child, so it does not move with the panel by itself.
    placeShadow();
}

void ZoomWindow::showEvent(QShowEvent*) {
    placeShadow();
}

void ZoomWindow::hideEvent(QHideEvent*) {
    // A pause that ends after the window closed moves nothing, and a stroke in progress is dropped.
    cancelWaitingAdvance();
    stopGlide();
    abandonStroke();
    pointer_.reset();
    // Forgets pointers still held down, as their releases may not reach a hidden window; otherwise
    // they would still count when it shows again.
    touches_ = InkTouches();
    if (shadow_) shadow_->hide();
}

void ZoomWindow::placeShadow() {
    if (!parentWidget()) return;
    if (!shadow_) shadow_ = new ZoomShadow(parentWidget());
    if (!isVisible()) {
        shadow_->hide();
        return;
    }
    // The shadow's bottom edge meets the panel's top edge, and it is stacked directly beneath the
    // panel so that it still lies over the page.
    shadow_->setGeometry(x(), y() - kShadowReach, width(), kShadowReach);
    shadow_->stackUnder(this);
    shadow_->show();
}

void ZoomWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The top corners are round; the page inside is clipped a little inside the edge.
    QPainterPath content;
    // The rectangle reaches past the bottom of the widget so that only the top corners look round:
    // at height 150 it ends at 167 and its lower rounding starts at 152, out of sight.
    content.addRoundedRect(QRectF(1, 1, width() - 2, height() + kCorner), kCorner - 1, kCorner - 1);
    p.setClipPath(content);

    const ZoomSlice at = shown();
    const double s = ZoomSlice::scaleFor(panel());
    PagePainter pp;
    pp.committed = model_.strokes(page_);
    pp.livePoints = points_;
    pp.scale = s;
    // Uses the tool fixed at pen-down, so the live stroke is drawn with the same brush that
    // commitStroke will use.
    pp.brush = model_.brush().copyWith(tool_);
    pp.paper = true;
    // The painter is shifted by the strip's offset below, so the repaint area must be shifted the
    // other way to name the same spot on the scaled page. With at.x = 100 and s = 2, panel x 0 is
    // page pixel 200.
    pp.clip = QRectF(event->rect()).translated(at.x * s, at.y * s);
    p.save();
    p.translate(-at.x * s, -at.y * s);
    pp.paint(p, QSizeF(kPageWidth * s, kPageHeight * s));
    p.restore();

    // Where a stroke earns an advance: the middle of the panel, marked on its edges.
    const double mid = std::floor(width() / 2.0);
    p.fillRect(QRectF(mid, 0, 1, 6), QColor::fromRgba(kMidMark));
    p.fillRect(QRectF(mid, height() - 6, 1, 6), QColor::fromRgba(kMidMark));

    // The badge: a pencil on amber.
    p.save();
    p.setOpacity(0.75);
    const QRectF badge(6, 6, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kZoomAmber));
    p.drawEllipse(badge);
    // The pencil is drawn lying along the x axis around the badge's centre with its tip at x =
    // 6.5; the turn makes it point up and to the right.
    p.translate(badge.center());
    p.rotate(-45);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-5, -1.8, 8, 3.6));
    QPainterPath tip;
    tip.moveTo(3, -1.8);
    tip.lineTo(6.5, 0);
    tip.lineTo(3, 1.8);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();

    // The border is centred on 0.75 and 1.5 wide, so it covers 0 to 1.5. The content clip begins
    // at 1 and would cut off its outer part.
    p.setClipping(false);
    p.setPen(QPen(QColor::fromRgba(kAmberEdge), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.75, 0.75, width() - 1.5, height() + kCorner), kCorner, kCorner);
}

// --- input --------------------------------------------------------------------------------------

void ZoomWindow::pointerDown(int pointer, QPointF local, bool isPen) {
    // A second finger drops the first finger's stroke; a pen going down while any stroke is in
    // progress starts its own, the earlier one dropped.
    if (touches_.down(pointer, local, isPen)) abandonStroke();
    // While fingers pan, no pointer owns a stroke, so their later moves leave no samples.
    if (touches_.gesture() == InkGesture::panning) {
        pointer_.reset();
        return;
    }
    if (!isPen && touches_.penDown()) return; // the hand resting while the pen writes
    if (pointer_ && *pointer_ != pointer) abandonStroke();
    // Both must come before the first sample: addSample maps through shown(), and a strip still
    // gliding would slide away under the pen and distort the stroke.
    cancelWaitingAdvance();
    freeze();
    pointer_ = pointer;
    raw_.clear();
    points_.clear();
    earned_ = false;
    reach_ = 0;
    tool_ = model_.brush().tool;
    // Selecting and panning leave no ink, so with those tools chosen the window writes with the
    // pen. The choice holds for the whole stroke, even if the brush changes meanwhile.
    if (tool_ == BrushTool::select || tool_ == BrushTool::pan) tool_ = BrushTool::pen;
    // Set before addSample, which stores sample times relative to it.
    t0_ = Clock::instance().monotonicMs();
    if (onReveal) onReveal();
    addSample(local);
}

void ZoomWindow::pointerMove(int pointer, QPointF local) {
    if (const auto delta = touches_.move(pointer, local)) {
        panBy(*delta);
        return;
    }
    // An empty raw_ means the pen went down outside the panel; such a stroke stays empty even if
    // the pointer moves in later.
    if (touches_.gesture() == InkGesture::panning || pointer_ != pointer || raw_.empty()) return;
    addSample(local);
    // How far the stroke went counts even where its samples left the panel.
    if (width() > 0) reach_ = std::max(reach_, local.x() / width());
    // Stays set for the rest of the stroke, so going back to dot a letter does not lose the
    // advance. A tap that does not move never gets here and earns nothing.
    if (!earned_ && ZoomSlice::overshoot(local, panel()) > 0) earned_ = true;
}

void ZoomWindow::pointerUp(int pointer, QPointF local) {
    // A lift at a new place is the pen's last move.
    if (pointer_ == pointer && !raw_.empty()) {
        // raw_ holds page units, so the lift is mapped the same way before comparing; the
        // tolerance absorbs rounding.
        const QPointF last = shown().toPage(local, panel());
        if (std::abs(last.x() - raw_.back().x) > 1e-9 || std::abs(last.y() - raw_.back().y) > 1e-9)
            pointerMove(pointer, local);
    }
    // The arbiter hears of each lift, also of pointers that were not writing, to keep its own
    // record of what is down.
    const bool ended = touches_.up(pointer);
    if (!ended || (pointer_ && *pointer_ != pointer)) return;
    pointer_.reset();
    commitStroke();
}

void ZoomWindow::pointerCancel(int pointer) {
    touches_.cancel(pointer);
    if (pointer_ == pointer) abandonStroke();
}

void ZoomWindow::addSample(QPointF local) {
    // The edges themselves count as inside. After a trip outside, the next sample inside follows
    // directly on the last one kept.
    if (local.x() < 0 || local.y() < 0 || local.x() > width() || local.y() > height()) return;
    const QPointF at = shown().toPage(local, panel());
    raw_.push_back(RawSample{at.x(), at.y(), double(Clock::instance().monotonicMs() - t0_)});
    const BrushConfig brush = model_.brush().copyWith(tool_);
    // The eraser path is a constant disc along the pointer, as on the page.
    if (tool_ != BrushTool::eraser && smooth_)
        points_ = smooth_(raw_, brush.minR(), brush.maxR());
    else
        points_.push_back(SP{at.x(), at.y(), brush.preset().width});
    update();
}

void ZoomWindow::abandonStroke() {
    pointer_.reset();
    reach_ = 0;
    // With no samples there is nothing on screen to remove. earned_ needs no reset here, as
    // pointerMove returns before setting it while raw_ is empty.
    if (raw_.empty() && points_.empty()) return;
    raw_.clear();
    points_.clear();
    earned_ = false;
    update();
}

void ZoomWindow::commitStroke() {
    std::vector<SP> points = std::move(points_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    points_.clear();
    // Where the pen lifted, if it wrote at all (a plain pair rather than an optional, which gcc
    // takes for uninitialised at -O2).
    const bool lifted = !raw_.empty();
    const double x = lifted ? raw_.back().x : 0.0;
    raw_.clear();
    if (!points.empty()) {
        const BrushConfig brush = model_.brush().copyWith(tool_);
        if (tool_ == BrushTool::eraser) {
            model_.eraseWith(page_, points);
        } else {
            model_.commitStroke(page_,
                                CommittedStroke::make(std::move(points), brush.color, tool_, brush.preset().opacity));
            // Fetched right after the commit it belongs to, whether or not onSnapHint is set.
            if (auto hint = model_.takeSnapHint(); hint && onSnapHint) onSnapHint(*hint);
        }
    }
    update();
    // Read before both fields are cleared for the next stroke. The tool plays no part, so an
    // eraser stroke past the middle moves the strip too.
    const ZoomAdvanceWhen when = advanceFor(earned_, reach_);
    earned_ = false;
    reach_ = 0;
    if (!lifted || when == ZoomAdvanceWhen::never) return;
    if (when == ZoomAdvanceWhen::now) {
        applyAdvance(advancedFor(shown(), panel(), x));
        return;
    }
    // The lift's x is copied because raw_ is already empty when the pause ends, while the strip
    // and the panel size are read afresh then.
    wait_ = Clock::instance().after(kPauseMs, [this, x] {
        wait_.reset();
        if (isVisible()) applyAdvance(advancedFor(shown(), panel(), x));
    });
}

void ZoomWindow::applyAdvance(const ZoomAdvance& advance) {
    cancelWaitingAdvance();
    // The strip stays where it is here; moving to another page is left to the callback.
    if (advance.atBottom) {
        if (onTurnPage) onTurnPage();
        return;
    }
    const ZoomSlice now = shown();
    if (advance.slice.x == now.x && advance.slice.y == now.y) return;
    goTo(advance.slice);
}

void ZoomWindow::goTo(const ZoomSlice& target) {
    // Read before slice_ changes, since shown() uses slice_ as the glide's end. A new glide
    // started during another thus continues from the place on screen without a jump.
    from_ = shown();
    slice_ = target;
    glideStart_ = Clock::instance().monotonicMs();
    // The timer only asks for repaints, so a late tick costs a frame, not time. On exact ticks the
    // glide ends at the 14th, 224 ms in; the repaint asked for there then finds from_ empty and
    // draws slice_ itself.
    glide_ = Clock::instance().every(16, [this] {
        update();
        if (Clock::instance().monotonicMs() - glideStart_ >= kGlideMs) stopGlide();
    });
    update();
    // Reported at the start with the target, so the receiver learns the new strip before the glide
    // arrives.
    if (onSliceChanged) onSliceChanged(slice_);
}

void ZoomWindow::freeze() {
    // A glide stops where the student sees it, and that becomes the strip.
    if (!from_) return;
    // Taken before stopGlide(), after which shown() would give the target instead of the visible
    // place.
    const ZoomSlice here = shown();
    stopGlide();
    slice_ = here;
    update();
    if (onSliceChanged) onSliceChanged(slice_);
}

void ZoomWindow::panBy(QPointF delta) {
    cancelWaitingAdvance();
    const ZoomSlice now = shown();
    const double s = ZoomSlice::scaleFor(panel());
    // A panel without a usable scale would make the divisions below meaningless.
    if (s <= 0) return;
    // The page follows the fingers: across continuously, down the page rule by rule.
    const ZoomSlice to = ZoomSlice::movedTo(QPointF(now.x - delta.x() / s, now.y - delta.y() / s), panel());
    if (to.x == now.x && to.y == now.y) return;
    // The new strip was worked out from shown() above, so a glide can be dropped now without the
    // page jumping to its target.
    stopGlide();
    slice_ = to;
    update();
    if (onSliceChanged) onSliceChanged(slice_);
}

void ZoomWindow::mousePressEvent(QMouseEvent* event) {
    // A touch also arrives through event(); handling its mouse copy as well would write it twice,
    // the second time as a pen.
    if (zoomFromTouch(event) || event->button() != Qt::LeftButton) return;
    pointerDown(kMousePointer, event->position(), true);
}

void ZoomWindow::mouseMoveEvent(QMouseEvent* event) {
    if (zoomFromTouch(event)) return;
    pointerMove(kMousePointer, event->position());
}

void ZoomWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (zoomFromTouch(event) || event->button() != Qt::LeftButton) return;
    pointerUp(kMousePointer, event->position());
}

void ZoomWindow::tabletEvent(QTabletEvent* event) {
    // Qt turns tablet events that are not accepted into mouse events, which would write the same
    // stroke again under kMousePointer.
    event->accept();
    switch (event->type()) {
    case QEvent::TabletPress:
        pointerDown(kStylusPointer, event->position(), true);
        break;
    case QEvent::TabletMove:
        pointerMove(kStylusPointer, event->position());
        break;
    case QEvent::TabletRelease:
        pointerUp(kStylusPointer, event->position());
        break;
    default:
        break;
    }
}

bool ZoomWindow::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // One touch event carries several points in different states, so each point is handled by
        // its own state; a resting finger needs nothing.
        for (const QEventPoint& p : static_cast<QTouchEvent*>(e)->points()) {
            switch (p.state()) {
            case QEventPoint::Pressed:
                pointerDown(p.id(), p.position(), false);
                break;
            case QEventPoint::Updated:
                pointerMove(p.id(), p.position());
                break;
            case QEventPoint::Released:
                pointerUp(p.id(), p.position());
                break;
            default:
                break;
            }
        }
        // Qt stops sending a touch sequence whose TouchBegin was not accepted, so returning true
        // here keeps the updates and the release coming.
        return true;
    }
    case QEvent::TouchCancel:
        for (const QEventPoint& p : static_cast<QTouchEvent*>(e)->points()) pointerCancel(p.id());
        return true;
    default:
        // Mouse, tablet and the other events take this way, and QWidget hands them to the handlers
        // above.
        return QWidget::event(e);
    }
}

} // namespace quirn
