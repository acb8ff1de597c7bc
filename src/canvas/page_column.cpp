/*
 * Shows a notebook's pages as one vertical column that scrolls, zooms and takes ink from mouse,
 * stylus and fingers. The input handlers reduce their events to pointerDown, pointerMove and
 * pointerUp, and pointerDown settles whether the contact selects, pans or draws until it lifts. A
 * stroke gathers in raw_ and live_ in page units and reaches the model when drawEnd runs.
 * layoutPages sets the page size from the width, while tx_, ty_ and zoom_ place the pages for
 * painting and hit tests alike. paintEvent and refresh share a snapshot of what is shown, so that
 * new ink can repaint just its own area.
 */
#include "canvas/page_column.h"

#include "canvas/snap_hint.h"
#include "ink/ink_dot.h"
#include "platform/clock.h"

#include <QtCore/QCoreApplication>

#include <QtGui/QFontMetrics>

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QPointingDevice>
#include <QtGui/QRegion>
#include <QtGui/QTabletEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {
constexpr QRgb kDeskColor = 0xFFE4DED2;
constexpr QRgb kShadowColor = 0x1A213148;
constexpr QRgb kVeilColor = 0x14203048;
constexpr QRgb kProgressColor = 0xFFB8791A;
// At one step every 16 ms, a scroll to a page takes about 20 steps.
constexpr qint64 kScrollToPageMs = 320;
constexpr qint64 kFrameMs = 16;
// Wheel: one notch (120) scrolls 60 screen units; Ctrl + one notch zooms by 10 %.
constexpr double kWheelStep = 0.5;
constexpr double kWheelZoom = 1.1;
} // namespace

PageColumn::PageColumn(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent)
    : QWidget(parent), model_(model), smooth_(std::move(smooth)) {
    // Handwriting needs every sample the window system delivers: Qt would otherwise merge the
    // motion queued while the loop was busy, and a stroke would keep only its corners. Whatever
    // host runs the canvas, writing on it turns the merging off.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    // Qt does not clear the background first, so paintEvent has to fill the whole dirty area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 200);
    // Called with a page index when the raster has something new for that page. The index is
    // checked because the notebook may have fewer pages by then, and the 8 units of margin take in
    // the page's shadow.
    raster_.setBackground(true, [this](int page) {
        if (page >= 0 && page < model_.pageCount()) update(pageRect(page).toAlignedRect().adjusted(-8, -8, 8, 8));
    });
    snapHintButton_ = new SnapHintButton(this);
    connect(snapHintButton_, &QAbstractButton::clicked, this, [this] {
        clearSnapHint();
        model_.revertSnap();
    });
}

PageColumn::~PageColumn() = default;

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
    // A notebook that was named before the pages had a height is placed now, once they have one.
    if (!notebookPlaced_ && !notebookKey_.isEmpty()) placeOnNotebook(notebookKey_);
    placeSnapHint();
    emit viewChanged();
}

void PageColumn::resizeEvent(QResizeEvent*) {
    layoutPages();
    update();
}

// Keeps the column within reach of the viewport. If two pages of 1000 with a gap of 50 stand in a
// height of 800 at zoom 1, the overflow is 1250 and ty_ stays between -1250 and 0. Content shorter
// than the widget sits at the top. Sideways, a column wider than the widget may move until its
// edge meets the widget's, and a narrower one is centred.
void PageColumn::clampTranslation() {
    const int n = std::max(1, model_.pageCount());
    const double content = (n * pageHeight_ + (n - 1) * pageGap_) * zoom_;
    const double overflow = content - height();
    ty_ = overflow > 0 ? std::clamp(ty_, -overflow, 0.0) : 0.0;
    const double wide = width() * zoom_ - width();
    tx_ = wide > 0 ? std::clamp(tx_, -wide, 0.0) : (width() - width() * zoom_) / 2;
}

// Gives the page under the middle of the viewport. With a pitch of 1000, ty of -1200, a viewport
// of 800 and scale 1, (400 + 1200) / 1000 is 1.6, so the answer is page 1. A gap counts as part of
// the page above it, and positions beyond either end give the first or last page.
int PageColumn::visiblePageAt(int count, double pitch, double ty, double viewport, double scale) {
    if (pitch <= 0 || count < 1) return 0;
    if (scale <= 0) scale = 1;
    const int page = static_cast<int>(std::floor((viewport / 2 - ty) / scale / pitch));
    return std::clamp(page, 0, count - 1);
}

void PageColumn::syncVisiblePage() {
    if (pageHeight_ <= 0 || height() <= 0 || model_.pageCount() < 1) return;
    const int v = visiblePageAt(model_.pageCount(), pageHeight_ + pageGap_, ty_, height(), zoom_);
    // The model hears of a page change only when there is one, not at every scroll step.
    if (v != model_.currentPage()) model_.showPage(v);
}

void PageColumn::showSnapHint(const SnapHint& hint) {
    snapHint_ = hint;
    // placeSnapHint leaves a button alone that is not on offer, so the offer comes first, at a
    // point outside the widget, and the real position follows.
    snapHintButton_->offer(QPointF(-1000, -1000));
    placeSnapHint();
}

void PageColumn::clearSnapHint() {
    snapHint_.reset();
    snapHintButton_->withdraw();
}

void PageColumn::placeSnapHint() {
    if (!snapHint_ || !snapHintButton_->offered()) return;
    if (snapHint_->page < 0 || snapHint_->page >= model_.pageCount() || pageHeight_ <= 0) {
        // The hint's page is gone or has no size yet: the button waits out of sight, and the hint
        // is kept so that a later call can place it again.
        snapHintButton_->place(QPointF(-1000, -1000));
        return;
    }
    const QRectF box = pageRect(snapHint_->page);
    snapHintButton_->place(box.topLeft() + snapHint_->anchor * unitScale());
}

// The common last step of scrolling, zooming and panning. It does not clamp, so callers that need
// limits apply them before calling. The hint button, cursor and current page then follow the new
// view before the repaint is asked for.
void PageColumn::viewMoved() {
    placeSnapHint();
    syncCursor();
    syncVisiblePage();
    emit viewChanged();
    update();
}

void PageColumn::scrollContentBy(double dy) {
    if (dy == 0) return;
    // A negative dy moves the content up, towards later pages, which counts as direction 1;
    // prefetchAround picks the page to render ahead from this.
    lastScrollDir_ = dy < 0 ? 1 : -1;
    ty_ += dy;
    clampTranslation();
    viewMoved();
}

// Takes the position as given, without clamping, which lets the scroll animation land on the page
// top it computed.
void PageColumn::setTranslationY(double ty) {
    lastScrollDir_ = ty < ty_ ? 1 : -1;
    ty_ = ty;
    viewMoved();
}

// Scrolls in a straight line from the present position until the page's top meets the widget's
// top. Page 2 with a pitch of 1000 at zoom 1.5 has its target at -3000.
void PageColumn::scrollToPage(int page) {
    if (pageHeight_ <= 0) return;
    animFrom_ = ty_;
    animTo_ = -page * (pageHeight_ + pageGap_) * zoom_;
    animStart_ = Clock::instance().monotonicMs();
    // A new scroll replaces one still running.
    animation_ = Clock::instance().every(kFrameMs, [this] {
        // Progress comes from the clock and not from a count of steps, so late frames do not
        // lengthen the scroll: 160 ms after the start it is halfway, however many steps ran.
        const double t =
            std::clamp(double(Clock::instance().monotonicMs() - animStart_) / double(kScrollToPageMs), 0.0, 1.0);
        setTranslationY(animFrom_ + (animTo_ - animFrom_) * t);
        if (t >= 1) animation_->cancel(); // the handle itself goes with the next scroll
    });
    if (page != model_.currentPage()) model_.showPage(page);
}

bool PageColumn::scrollAnimating() const {
    return animation_ && animation_->active();
}

// Puts the view on the current page once for each newly named notebook. Later calls with the same
// key leave the student's scroll position alone. A new key also empties the raster, because its
// images are kept by page index and would belong to the old notebook.
void PageColumn::placeOnNotebook(const QString& notebookKey) {
    if (notebookKey != notebookKey_) {
        notebookKey_ = notebookKey;
        notebookPlaced_ = false;
        raster_.clear();
    }
    // Without a page height there is no position to compute; notebookPlaced_ stays false and
    // layoutPages calls again.
    if (notebookPlaced_ || pageHeight_ <= 0) return;
    notebookPlaced_ = true;
    animation_.reset();
    ty_ = -model_.currentPage() * (pageHeight_ + pageGap_) * zoom_;
    emit viewChanged();
    update();
}

// Zooms about a widget point. Going from zoom 1 to 2 at y 300 with ty_ at -100, the content point
// is 400 and ty_ becomes 300 - 800 = -500. At the ends of the column the clamp that follows may
// shift the point after all.
void PageColumn::setZoom(double zoom, QPointF anchor) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return;
    // The content point under the anchor stays under it.
    const QPointF content((anchor.x() - tx_) / zoom_, (anchor.y() - ty_) / zoom_);
    zoom_ = zoom;
    tx_ = anchor.x() - content.x() * zoom_;
    ty_ = anchor.y() - content.y() * zoom_;
    clampTranslation();
    viewMoved();
}

// Sets, replaces or, with an empty painter, removes the drawing for one layer. paintEvent runs
// these painters for each page it draws, over the ink and below the veil, with the origin at the
// page's top left corner.
void PageColumn::setForegroundLayer(ForegroundLayer layer, ForegroundPainter painter) {
    if (painter)
        foreground_[layer] = std::move(painter);
    else
        foreground_.erase(layer);
    update();
}

void PageColumn::flash(const QString& text, qint64 ms) {
    flash_ = text;
    // Assigning the timer replaces that of an earlier message, so the new text gets its full time.
    flashTimer_ = Clock::instance().after(ms, [this] {
        flash_.clear();
        update();
    });
    update();
}

// Finds the pages that touch a band of the widget. With a pitch of 1000 and ty_ at -1200, the band
// from 0 to 800 gives floor(1192 / 1000) = 1 and floor(2008 / 1000) = 2, so pages 1 to 2.
std::pair<int, int> PageColumn::pagesAcross(int top, int bottom) const {
    // With a margin for the page shadows; an empty range (first > last) when there is nothing.
    const double pitch = (pageHeight_ + pageGap_) * zoom_;
    const int count = model_.pageCount();
    if (count < 1 || pitch <= 0) return {0, -1};
    const int first = std::max(0, static_cast<int>(std::floor((top - 8 - ty_) / pitch)));
    const int last = std::min(count - 1, static_cast<int>(std::floor((bottom + 8 - ty_) / pitch)));
    return {first, last};
}

PageColumn::InView PageColumn::inView() const {
    InView v;
    v.count = model_.pageCount();
    v.current = model_.currentPage();
    v.ty = ty_;
    const auto [first, last] = pagesAcross(rect().top(), rect().bottom());
    // Raw list pointers make the comparison in refresh one of identity, which costs little however
    // much ink there is. tx_ and zoom_ are not recorded, because panning and zooming repaint
    // through viewMoved.
    for (int page = first; page <= last; ++page) v.lists.push_back(model_.strokes(page).get());
    return v;
}

// Draws the ring into a pixmap with 2 units of room on each side for the 2.5 wide outline. A
// diameter of 20 gives a side of 24 and the hot spot at 12,12, the centre of the disc; at a pixel
// ratio of 2 the pixmap has 48 by 48 pixels.
QCursor PageColumn::eraserCursor(double diameter, double devicePixelRatio) {
    const double dpr = std::clamp(devicePixelRatio, 1.0, 3.0);
    const int side = static_cast<int>(std::ceil(diameter + 4));
    QPixmap ring(QSize(side, side) * dpr);
    ring.setDevicePixelRatio(dpr);
    ring.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the cursor.
        QPainter p(&ring);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(2, 2, diameter, diameter);
        // A dark ring inside a light one reads on paper, on ink and on a dark window alike.
        p.setBrush(QColor(255, 255, 255, 60));
        p.setPen(QPen(QColor(255, 255, 255, 220), 2.5));
        p.drawEllipse(disc);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(33, 49, 75, 230), 1));
        p.drawEllipse(disc);
    }
    return QCursor(ring, side / 2, side / 2);
}

void PageColumn::syncCursor() {
    // The eraser takes what lies under a disc of its width: the cursor shows that disc at the
    // page's zoom, so the student sees what a pass will take.
    const BrushConfig brush = model_.brush();
    // Zero stands for any tool but the eraser. For the eraser, a preset width of 12 at a page
    // scale of 0.8 and zoom 1 gives a ring of 19.2.
    double diameter = 0;
    if (brush.tool == BrushTool::eraser)
        diameter = std::clamp(2 * brush.preset().width * pageScale_ * zoom_, 6.0, 256.0);
    // Changes under half a unit are ignored, since this runs at every view change and a new cursor
    // means a new pixmap.
    if (std::abs(diameter - cursorDiameter_) < 0.5) return;
    cursorDiameter_ = diameter;
    if (diameter > 0)
        setCursor(eraserCursor(diameter, devicePixelRatioF()));
    else
        unsetCursor();
}

void PageColumn::refresh() {
    syncCursor();
    // Clamping comes before the snapshot: when pages were removed, ty_ may move here, and the
    // comparison must see the new value.
    clampTranslation();
    InView now = inView();
    if (now == shownInView_) return;
    std::vector<StrokeList> lists = visibleLists();
    // The same pages in the same place with new ink lists: repaint only what the ink changed. A
    // committed stroke repaints its own box, and the store's id patch that follows every save
    // repaints nothing; a full repaint of the window after each pen-up is time the next stroke's
    // samples wait for.
    QRegion dirty;
    // A change of page count, current page or position affects more than ink, so it repaints
    // everything. Equal list counts are also what lets the loop below index both vectors by page -
    // first.
    bool whole = now.count != shownInView_.count || now.current != shownInView_.current || now.ty != shownInView_.ty ||
                 lists.size() != shownLists_.size();
    if (!whole) {
        const auto [first, last] = pagesAcross(rect().top(), rect().bottom());
        const double s = pageScale_ * zoom_;
        for (int page = first; page <= last && !whole; ++page) {
            const StrokeList& before = shownLists_[std::size_t(page - first)];
            const StrokeList& after = lists[std::size_t(page - first)];
            if (before == after) continue;
            // One side has no list at all, so there is nothing to compare stroke by stroke.
            if (!before || !after) {
                whole = true;
            } else if (InkRaster::paintsAlike(*before, *after)) {
                continue;
            } else if (const auto added = InkRaster::appendedSince(*before, *after)) {
                const QRectF box = pageRect(page);
                for (const StrokePtr& stroke : *added) {
                    const auto& b = stroke->bounds();
                    if (!b) continue;
                    // The highlighter's layer reaches past its points by up to twice its radius.
                    const double grow = stroke->tool() == BrushTool::highlighter ? 66 : 4;
                    // Page units become widget units here: with s at 0.8 and the page at 0, bounds
                    // from 100 to 150 become 80 to 120, then 76 to 124 with the margin of 4.
                    dirty += QRectF(box.left() + b->left * s, box.top() + b->top * s, b->width() * s, b->height() * s)
                                 .adjusted(-grow, -grow, grow, grow)
                                 .toAlignedRect();
                }
            } else if (const auto changed = InkRaster::changedRegion(*before, *after, s)) {
                // An erase or an undo: only where ink went or came back.
                const QPoint origin = pageRect(page).topLeft().toPoint();
                for (const QRect& r : *changed) dirty += r.translated(origin).adjusted(-2, -2, 2, 2);
            } else {
                // The raster could not tell which parts differ, so the page is repainted whole,
                // shadow included.
                dirty += pageRect(page).toAlignedRect().adjusted(-8, -8, 8, 8);
            }
        }
    }
    // Stored even when nothing is repainted, so that the next refresh compares with these lists
    // and not with older ones.
    shownInView_ = std::move(now);
    shownLists_ = std::move(lists);
    if (whole)
        update();
    else if (!dirty.isEmpty())
        update(dirty);
}

// Walks the same range as inView, so entry i of both describes the same page.
std::vector<StrokeList> PageColumn::visibleLists() const {
    std::vector<StrokeList> lists;
    const auto [first, last] = pagesAcross(rect().top(), rect().bottom());
    for (int page = first; page <= last; ++page) lists.push_back(model_.strokes(page));
    return lists;
}

// Gives the page's box in widget coordinates, without its gap or shadow. Page 2 with a pitch of
// 1000, zoom 1.5 and ty_ at -2500 has its top at 500.
QRectF PageColumn::pageRect(int page) const {
    const double pitch = pageHeight_ + pageGap_;
    return QRectF(tx_, ty_ + page * pitch * zoom_, width() * zoom_, pageHeight_ * zoom_);
}

// Undoes pageRect: gives the page under a widget point and the point in that page's units. Gaps,
// margins and places beyond the last page give nothing. At a width of 800, zoom 1 and ty_ 0, y
// 1100 falls on page 0's pitch but below its height of 1066.67, so it is in the gap.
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
    if (n < 1) {
        // No notebook open yet, or one without a page: paper with a progress ring in the middle.
        painter.fillRect(dirty, QColor::fromRgba(kPaperColor));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor::fromRgba(kProgressColor), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree: this one starts at the top and runs three
        // quarters of a circle clockwise.
        painter.drawArc(QRectF(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28), 90 * 16, -270 * 16);
        return;
    }
    const double pitch = (pageHeight_ + pageGap_) * zoom_;
    if (pitch <= 0) return;
    const auto [first, last] = pagesAcross(dirty.top(), dirty.bottom());
    BrushConfig brush = model_.brush();
    // The live stroke is drawn with the tool it began with, even when the model's tool has changed
    // since.
    brush.tool = strokeTool_;
    const int current = model_.currentPage();
    for (int page = first; page <= last; ++page) {
        const QRectF box = pageRect(page);
        // The soft shadow: a few widening, fading rounds below the page (offset 3, blur 6, spread -2).
        const QRectF halo = box.adjusted(-6, -6, 6, 9);
        if (!halo.intersects(dirty)) continue;
        painter.setPen(Qt::NoPen);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The widest round comes first and is the faintest: i = 3 reaches 1 unit past the page's
        // sides with a sixth of the shadow's alpha, and i = 1 lies 1 unit inside with half of it.
        for (int i = 3; i >= 1; --i) {
            QColor c = QColor::fromRgba(kShadowColor);
            c.setAlphaF(c.alphaF() * (4 - i) / 6.0f);
            painter.fillRect(box.adjusted(2 - i, 3 + 2 - i, -2 + i, 3 - 2 + i), c);
        }
        // When just the shadow needs repainting, the costlier page itself is skipped.
        if (!box.intersects(dirty)) continue;
        PagePainter pp;
        pp.committed = model_.strokes(page);
        if (drawing_ && page == drawingPage_) pp.livePoints = live_;
        pp.scale = pageScale_ * zoom_;
        pp.brush = brush;
        pp.raster = &raster_;
        pp.pageIndex = page;
        pp.devicePixelRatio = devicePixelRatioF();
        // The painter is about to move its origin to the page's corner, so the dirty area is given
        // in those coordinates too.
        pp.clip = QRectF(dirty).translated(-box.topLeft());
        painter.save();
        painter.translate(box.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), box.size()).intersected(*pp.clip));
        pp.paint(painter, box.size());
        for (const auto& [layer, paintLayer] : foreground_) paintLayer(painter, page, pp.scale);
        // The veil goes on last, so it dims paper, ink and foreground layers of the pages that are
        // not current.
        if (page != current) painter.fillRect(QRectF(QPointF(0, 0), box.size()), QColor::fromRgba(kVeilColor));
        painter.restore();
    }
    if (!flash_.isEmpty()) {
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::DemiBold);
        painter.setFont(f);
        const QRect text = QFontMetrics(f).boundingRect(flash_).adjusted(-14, -7, 14, 7);
        const QRect pill(QPoint((width() - text.width()) / 2, 16), text.size());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(33, 49, 75, 220));
        painter.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, flash_);
    }
    // Runs after painting, so rendering ahead never comes before the pages that are needed now.
    prefetchAround(first, last);
    // What is on screen now (when all of it was painted), so a refresh that changes none of it
    // skips the repaint.
    if (dirty.contains(rect())) {
        shownInView_ = inView();
        shownLists_ = visibleLists();
    }
}

void PageColumn::prefetchAround(int first, int last) {
    // The pages in view and the one ahead all keep their images.
    raster_.setCapacity(static_cast<std::size_t>(std::max(0, last - first + 1)) + 1);
    // The page the scroll is heading to renders ahead, so it is usually ready when it comes in.
    const int next = lastScrollDir_ > 0 ? last + 1 : first - 1;
    // At either end of the notebook there is no page to prepare.
    if (next < 0 || next >= model_.pageCount()) return;
    const double s = pageScale_ * zoom_;
    // The scale is captured by value because the render may run after this method has returned.
    InkRaster::Render render = [s](QPainter& p, QSizeF, double factor, const std::vector<StrokePtr>& list) {
        PagePainter::paintStrokes(p, list, s * factor);
    };
    raster_.prefetch(model_.strokes(next), render, next, pageRect(next).size(), devicePixelRatioF(), s);
}

// --- the live stroke -----------------------------------------------------------------------------

void PageColumn::drawStart(QPointF widgetPoint, BrushTool tool) {
    // A press in a gap or margin starts nothing: drawing_ is left as it was, and pointerDown
    // returns it to its caller.
    const auto hit = hitPage(widgetPoint);
    if (!hit) return;
    clearSnapHint();
    drawing_ = true;
    drawingPage_ = hit->first;
    strokeTool_ = tool;
    strokeStart_ = Clock::instance().monotonicMs();
    raw_.clear();
    live_.clear();
    // The press itself is the first sample, so a tap without any movement still has a point to
    // keep.
    addRaw(widgetPoint);
}

// Gives the widget area covered by the live points from index `from` on, with their radii and 3
// units to spare for antialiased edges. It is empty when there are no such points.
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
    // Samples are measured on the page where the stroke began, wherever the pointer goes, so a
    // stroke that runs over the edge stays in that page's coordinates and does not jump to its
    // neighbour.
    const QPointF u((widgetPoint.x() - box.left()) / s, (widgetPoint.y() - box.top()) / s);
    raw_.push_back(RawSample{u.x(), u.y(), double(Clock::instance().monotonicMs() - strokeStart_)});
    if (penListener_) penListener_(u);
    const std::size_t before = live_.size();
    BrushConfig brush = model_.brush();
    brush.tool = strokeTool_;
    if (strokeTool_ == BrushTool::eraser) {
        // The eraser path is not smoothed: a constant disc along the pointer.
        const double r = brush.preset().width;
        live_.push_back(SP{u.x(), u.y(), r});
    } else if (smooth_) {
        // Smoothing starts again from all raw samples, and the result replaces the whole live
        // stroke, so the latest points may shift as new ones arrive.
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
    // Cleared before the model is told, so a repaint from here on does not draw the live points
    // over the committed stroke.
    drawing_ = false;
    if (penListener_) penListener_(std::nullopt);
    // The area must be taken while live_ still holds the points; after the move it would come out
    // empty.
    const QRect all = screenRectOf(0);
    std::vector<SP> points = std::move(live_);
    live_.clear();
    raw_.clear();
    if (!points.empty()) {
        if (strokeTool_ == BrushTool::eraser) {
            model_.eraseWith(drawingPage_, points);
        } else {
            const BrushConfig brush = model_.brush().copyWith(strokeTool_);
            // A tap is a round dot at least as wide as the pen's line, shown and stored alike.
            points = keptAsDot(std::move(points), brush.preset().width);
            // Colour and opacity are read from the model's brush at pen-up, while the tool is the
            // one fixed at pen-down.
            model_.commitStroke(drawingPage_, CommittedStroke::make(std::move(points), brush.color, strokeTool_,
                                                                    brush.preset().opacity));
            if (const auto hint = model_.takeSnapHint()) showSnapHint(*hint);
        }
    }
    // The finished stroke may look different from the live one anywhere along its length, so all
    // of its area is repainted.
    update(all);
}

// Drops the live stroke without touching the model, so there is nothing to undo. The area is
// measured before the points are cleared, as in drawEnd.
void PageColumn::cancelStroke() {
    const QRect all = screenRectOf(0);
    drawing_ = false;
    if (penListener_) penListener_(std::nullopt);
    live_.clear();
    raw_.clear();
    update(all);
}

// --- input ---------------------------------------------------------------------------------------

QPointF PageColumn::unitOn(int page, QPointF widgetPoint) const {
    // Unlike hitPage this accepts points off the page, so a lasso can be drawn or dragged past the
    // edge and still be measured on its own page.
    const QRectF box = pageRect(page);
    const double s = pageScale_ * zoom_;
    return QPointF((widgetPoint.x() - box.left()) / s, (widgetPoint.y() - box.top()) / s);
}

void PageColumn::setToolByShortcut(BrushTool tool) {
    // When the tool is already in force, neither the model nor the flash is bothered; syncBarrel
    // relies on this, as it runs at every stylus move.
    if (model_.brush().tool == tool) return;
    model_.setBrush(model_.brush().copyWith(tool));
    flash(toolName(tool));
}

QString PageColumn::toolName(BrushTool tool) {
    switch (tool) {
    case BrushTool::pencil:
        return QStringLiteral("Pencil");
    case BrushTool::pen:
        return QStringLiteral("Pen");
    case BrushTool::highlighter:
        return QStringLiteral("Marker");
    case BrushTool::eraser:
        return QStringLiteral("Eraser");
    case BrushTool::select:
        return QStringLiteral("Lasso");
    case BrushTool::pan:
        return QStringLiteral("Pan");
    }
    return {};
}

void PageColumn::syncBarrel(Qt::MouseButtons buttons) {
    // The second barrel button gives the lasso, the first the eraser; the lasso wins.
    std::optional<BrushTool> wanted;
    if (buttons & Qt::MiddleButton)
        wanted = BrushTool::select;
    else if (buttons & Qt::RightButton)
        wanted = BrushTool::eraser;
    if (wanted) {
        // The student's own tool is remembered once, at the first barrel button. Going from pen to
        // eraser to lasso while buttons are held therefore still returns to the pen.
        if (!barrelTool_) barrelTool_ = model_.brush().tool;
        setToolByShortcut(*wanted);
    } else if (barrelTool_) {
        const BrushTool back = *barrelTool_;
        barrelTool_.reset();
        setToolByShortcut(back);
    }
}

// Tries selecting, then panning, then drawing, and returns whether the contact was taken. With the
// lasso tool, a press off the pages, or one that selectInput_ declines, pans instead.
bool PageColumn::pointerDown(QPointF p, bool forcePan) {
    // The tool in force at pen-down decides what this contact does until it lifts.
    const BrushTool tool = model_.brush().tool;
    if (!forcePan && tool == BrushTool::select && selectInput_ != nullptr) {
        if (const auto hit = hitPage(p)) {
            if (selectInput_->press(hit->first, hit->second)) {
                selecting_ = true;
                selectPage_ = hit->first;
                return true;
            }
        }
    }
    if (forcePan || tool == BrushTool::pan || tool == BrushTool::select) {
        // A scroll still running would keep setting ty_ and work against the hand.
        animation_.reset();
        panning_ = true;
        panLast_ = p;
        panTravel_ = 0;
        return true;
    }
    drawStart(p, tool);
    return drawing_;
}

void PageColumn::pointerMove(QPointF p) {
    if (selecting_) {
        selectInput_->move(selectPage_, unitOn(selectPage_, p));
    } else if (panning_) {
        const QPointF d = p - panLast_;
        panLast_ = p;
        panTravel_ += std::hypot(d.x(), d.y());
        tx_ += d.x();
        scrollContentBy(d.y());
        // scrollContentBy returns at once when dy is 0, so a purely sideways move has to clamp and
        // refresh the view here.
        if (d.y() == 0 && d.x() != 0) {
            clampTranslation();
            viewMoved();
        }
    } else {
        // Does nothing unless a stroke is being drawn, so moves that belong to no gesture are
        // harmless.
        addRaw(p);
    }
}

void PageColumn::pointerUp(QPointF p) {
    if (selecting_) {
        selecting_ = false;
        selectInput_->release(selectPage_, unitOn(selectPage_, p));
    } else if (panning_) {
        panning_ = false;
        panTravel_ += std::hypot(p.x() - panLast_.x(), p.y() - panLast_.y());
        // A pan that hardly moved counts as a tap. panTravel_ is the length of the path, not the
        // distance from the start: 5 units right and 5 back count as 10.
        if (panTap_ && panTravel_ < kTapSlop)
            if (const auto hit = hitPage(p)) panTap_(hit->first, hit->second);
    } else if (drawing_) {
        // The lift point is the last sample, so the stroke reaches where the pointer left.
        addRaw(p);
        drawEnd();
    }
}

// Ends whatever the contact was doing without its result: no selection release, no tap and no
// committed stroke.
void PageColumn::pointerCancel() {
    if (selecting_) {
        selecting_ = false;
        selectInput_->cancel();
    }
    panning_ = false;
    if (drawing_) cancelStroke();
}

namespace {
// The pointers that are pens to the arbiter (touch points have ids of their own, from 0 up).
constexpr int kMousePointer = -2;
// The ids skip -1, which touchWriter_ uses to say that no finger has the pointer.
constexpr int kStylusPointer = -3;

// Mouse events the window system made from a touch: the touch events themselves are handled.
bool fromTouch(const QMouseEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}
} // namespace

void PageColumn::penDown(int pointer, QPointF p, bool forcePan) {
    // A pen always wins: a finger writing or panning gives way, its stroke dropped, and fingers
    // that touch down while the pen is down (the hand resting on the screen) are ignored.
    touches_.down(pointer, p, true);
    // A pen reported as a non-touch pointer spoils a tap in progress, so a resting hand does not
    // undo anything. taps_ exists only after the first touch event.
    if (taps_) taps_->down(pointer, mapToGlobal(p), false, double(Clock::instance().monotonicMs()));
    // The finger's action is cancelled before pointerDown begins the pen's, because both use the
    // same selecting, panning and drawing flags.
    if (touchWriter_ != -1) {
        touchWriter_ = -1;
        pointerCancel();
    }
    pointerDown(p, forcePan);
}

void PageColumn::penUp(int pointer, QPointF p) {
    touches_.up(pointer);
    if (taps_) taps_->up(pointer, false, double(Clock::instance().monotonicMs()));
    pointerUp(p);
}

void PageColumn::mousePressEvent(QMouseEvent* event) {
    if (fromTouch(event)) return;
    if (event->button() == Qt::MiddleButton) {
        // The middle mouse button pans whatever tool is chosen.
        penDown(kMousePointer, event->position(), true);
    } else if (event->button() == Qt::LeftButton) {
        penDown(kMousePointer, event->position(), false);
    }
}

void PageColumn::mouseMoveEvent(QMouseEvent* event) {
    if (fromTouch(event)) return;
    pointerMove(event->position());
}

void PageColumn::mouseReleaseEvent(QMouseEvent* event) {
    if (fromTouch(event)) return;
    penUp(kMousePointer, event->position());
}

void PageColumn::tabletEvent(QTabletEvent* event) {
    // An accepted tablet event is not sent again as a mouse event, which would write the stroke
    // twice.
    event->accept();
    switch (event->type()) {
    case QEvent::TabletPress:
        // A barrel switch made at pen-down is in force for this stroke.
        syncBarrel(event->buttons());
        penDown(kStylusPointer, event->position(), false);
        break;
    case QEvent::TabletMove:
        // A barrel button pressed in mid-stroke changes the model's tool for what comes next; the
        // stroke keeps strokeTool_.
        syncBarrel(event->buttons());
        pointerMove(event->position());
        break;
    case QEvent::TabletRelease:
        // The stroke ends as what it began as, even when the barrel button came up first.
        penUp(kStylusPointer, event->position());
        syncBarrel(event->buttons());
        break;
    default:
        break;
    }
}

void PageColumn::wheelEvent(QWheelEvent* event) {
    const double dy = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        // The power makes part notches add up evenly: 60 zooms by about 1.049, two such steps by
        // 1.1, and -120 undoes them.
        setZoom(zoom_ * std::pow(kWheelZoom, dy / 120.0), event->position());
    } else if (event->pixelDelta().y() != 0 && event->angleDelta().y() == 0) {
        scrollContentBy(event->pixelDelta().y());
    } else {
        scrollContentBy(dy * kWheelStep);
    }
    event->accept();
}

void PageColumn::undoByGesture() {
    // Asked before the undo, since afterwards the answer would be about the step before it.
    const bool had = model_.canUndo();
    model_.undo();
    flash(had ? QStringLiteral("Undo") : QStringLiteral("Nothing to undo"));
}

void PageColumn::redoByGesture() {
    const bool had = model_.canRedo();
    model_.redo();
    flash(had ? QStringLiteral("Redo") : QStringLiteral("Nothing to redo"));
}

bool PageColumn::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(e);
        const double now = double(Clock::instance().monotonicMs());
        if (!taps_)
            taps_ = std::make_unique<MultiFingerTap>([this](int fingers) {
                if (fingers == 2)
                    undoByGesture();
                else if (fingers == 3)
                    redoByGesture();
            });
        if (e->type() == QEvent::TouchCancel) {
            // Only the fingers are cancelled: a pen writing meanwhile goes on.
            for (const QEventPoint& p : touch->points()) {
                touches_.cancel(p.id());
                taps_->up(p.id(), true, now);
            }
            // Without a writing finger, a pan is ended here only if no pen is down, because the
            // pan might be the pen's.
            if (touchWriter_ != -1 || (!touches_.penDown() && panning_)) {
                touchWriter_ = -1;
                pointerCancel();
            }
            return true;
        }
        for (const QEventPoint& p : touch->points()) {
            const QPointF pos = p.position();
            switch (p.state()) {
            case QEventPoint::Pressed: {
                taps_->down(p.id(), p.globalPosition(), true, now);
                // True when this finger interrupts a single finger's writing; InkTouches says
                // writing for any lone finger, even one that pans, so the flags below decide what
                // has to be dropped.
                if (touches_.down(p.id(), pos, false)) {
                    // A second finger: the first finger's stroke is dropped and the fingers pan.
                    if (drawing_) cancelStroke();
                    if (selecting_) pointerCancel();
                    touchWriter_ = -1;
                }
                if (touches_.gesture() == InkGesture::panning) {
                    // A one-finger pan gives way to the centroid pan, or both would move the page.
                    panning_ = false;
                    const auto fingers = touches_.fingerPositions();
                    if (fingers.size() >= 2) {
                        const QPointF d = fingers[0] - fingers[1];
                        // Each finger that joins sets the pinch baseline again, so the zoom
                        // carries on from its present value.
                        pinchStartDistance_ = std::hypot(d.x(), d.y());
                        pinchStartZoom_ = zoom_;
                    }
                } else if (touches_.fingers() == 1 && !touches_.penDown()) {
                    // One finger writes only while "draw with touch" is on; otherwise it pans.
                    const BrushTool tool = model_.brush().tool;
                    const bool writes = model_.drawWithTouch() && tool != BrushTool::pan;
                    touchWriter_ = p.id();
                    // With touch drawing off, even the lasso tool pans under a finger, because
                    // forcePan is tested first.
                    pointerDown(pos, !writes);
                }
                break;
            }
            case QEventPoint::Updated: {
                taps_->move(p.id(), p.globalPosition());
                if (const auto delta = touches_.move(p.id(), pos)) {
                    tx_ += delta->x();
                    ty_ += delta->y();
                    clampTranslation();
                    const auto fingers = touches_.fingerPositions();
                    if (fingers.size() >= 2 && pinchStartDistance_ > 0) {
                        const QPointF d = fingers[0] - fingers[1];
                        const QPointF mid = (fingers[0] + fingers[1]) / 2;
                        const double dist = std::hypot(d.x(), d.y());
                        // Zoom follows the ratio of the distances: fingers 100 apart at zoom 1
                        // that spread to 150 give 1.5.
                        const double z = std::clamp(pinchStartZoom_ * dist / pinchStartDistance_, kMinZoom, kMaxZoom);
                        if (std::abs(z - zoom_) > 1e-6) {
                            // The centroid's movement is already applied, so this zooms about the
                            // fingers' new midpoint; setZoom calls viewMoved itself, hence the
                            // break.
                            setZoom(z, mid);
                            break;
                        }
                    }
                    viewMoved();
                } else if (p.id() == touchWriter_) {
                    pointerMove(pos);
                }
                break;
            }
            case QEventPoint::Released: {
                taps_->up(p.id(), false, now);
                // Read before touchWriter_ is reset, so that the lift reaches pointerUp for the
                // finger that owned the contact and for no other.
                const bool wasWriter = p.id() == touchWriter_;
                touches_.up(p.id());
                if (wasWriter) {
                    touchWriter_ = -1;
                    pointerUp(pos);
                }
                // A pinch needs two fingers; zero switches zooming off, while the finger that is
                // left goes on panning.
                if (touches_.fingers() < 2) pinchStartDistance_ = 0;
                break;
            }
            default:
                break;
            }
        }
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

} // namespace quirn
