/*
 * A widget over the question text that collects pen, mouse and finger strokes, paints them with
 * the tutor's and student's marks, and ties each finished stroke to the text. Input of all kinds
 * goes through pointerDown, pointerMove and pointerUp; samples_ holds the raw points and live_ the
 * smoothed stroke made from them. finish then refuses, erases or anchors the stroke and passes the
 * result to a callback, leaving settings_.annots itself alone. When the layout may have changed,
 * refreshAnchors updates the live positions inside the shared annotations. Geometry is kept in
 * page units and multiplied by pageScale for the screen.
 */
#include "desk/exam/question_ink_layer.h"

#include "canvas/page_painter.h"
#include "canvas/recognition/mark_rect.h"
#include "canvas/stroke_outline.h"
#include "desk/exam/question_text_view.h"
#include "ink/ink_dot.h"
#include "ink/native_ink_store.h"
#include "ink/partial_eraser.h"
#include "ink/shape_snap.h"
#include "platform/clock.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTabletEvent>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace quirn {

// An id put again keeps its place and just gets the new view. The order matters, because ties
// between blocks go to the earlier entry.
void BlockKeys::put(const QString& id, QWidget* view) {
    for (auto& [key, w] : entries_)
        if (key == id) {
            w = view;
            return;
        }
    entries_.emplace_back(id, view);
}

QWidget* BlockKeys::find(const QString& id) const {
    for (const auto& [key, w] : entries_)
        if (key == id) return w.data();
    return nullptr;
}

QuestionInkLayer::QuestionInkLayer(QWidget* parent) : QWidget(parent), smooth_(nativeStrokeSmoother()) {
    // Input passes through to the widgets below until setSettings enables the layer. Touch events
    // have to be asked for explicitly, or event() would not receive them.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setMouseTracking(false);
    scheduleRefresh(); // the end of the first frame
}

QuestionInkLayer::~QuestionInkLayer() {
    if (scrollConnection_) disconnect(scrollConnection_);
}

void QuestionInkLayer::attachScroll(QAbstractScrollArea* scroll) {
    if (scroll == scroll_) return;
    // Without this the former scroll bar would go on asking for refreshes.
    if (scrollConnection_) disconnect(scrollConnection_);
    scroll_ = scroll;
    if (scroll)
        scrollConnection_ =
            connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleRefresh(); });
}

void QuestionInkLayer::setSettings(Settings s) {
    // Has to be compared before settings_ is overwritten below.
    const bool newList = s.annots != settings_.annots;
    attachScroll(s.scroll);
    settings_ = std::move(s);
    // The cached strokes were made from the former settings; a paint in the middle of a stroke now
    // works them out afresh.
    strokeCache_ = nullptr;
    setAttribute(Qt::WA_TransparentForMouseEvents, !settings_.enabled);
    setCursor(settings_.enabled ? Qt::CrossCursor : Qt::ArrowCursor);
    if (newList) scheduleRefresh();
    update();
}

// Gathers any number of requests into one refresh on a later pass of the event loop. The flag is
// cleared before the refresh runs, so a request made during it schedules another. The timer is
// bound to this widget and does not fire once the widget is gone.
void QuestionInkLayer::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshScheduled_ = false;
        refreshAnchors();
    });
}

void QuestionInkLayer::resizeEvent(QResizeEvent*) {
    // The page is 768 units across the layer's width, so a new width changes the scale, while a
    // change of height alone does not.
    if (width() != lastWidth_) {
        lastWidth_ = width();
        scheduleRefresh();
    }
}

std::optional<InkRect> QuestionInkLayer::viewRect(QWidget* view) const {
    if (!view || !view->isVisible() || view->width() <= 0) return std::nullopt;
    // Mapping through global coordinates works wherever the view sits in the widget tree. At a
    // scale of 1.5, a view at x 30 and 300 pixels wide spans 20 to 220 in page units.
    const QPointF topLeft = mapFromGlobal(view->mapToGlobal(QPointF(0, 0)));
    const double s = pageScale();
    return InkRect{topLeft.x() / s, topLeft.y() / s, (topLeft.x() + view->width()) / s,
                   (topLeft.y() + view->height()) / s};
}

// Measures the paragraph inside the view, not the view itself as viewRect does, so that padding
// around the text does not draw strokes to the block.
std::optional<InkRect> QuestionInkLayer::pageRectOf(const QString& blockId) const {
    if (!settings_.blockKeys) return std::nullopt;
    QWidget* view = settings_.blockKeys->find(blockId);
    auto* text = dynamic_cast<TextLayoutQuery*>(view);
    if (!view || !text || !view->isVisible()) return std::nullopt;
    const QRectF para = text->paragraphRect();
    if (para.isEmpty() && para.width() <= 0) return std::nullopt;
    const QPointF tl = mapFromGlobal(view->mapToGlobal(para.topLeft()));
    const double s = pageScale();
    return InkRect{tl.x() / s, tl.y() / s, (tl.x() + para.width()) / s, (tl.y() + para.height()) / s};
}

// One rectangle around all boxes of the range. A range that wraps, with boxes 100..300 on one line
// and 0..80 on the next, gives a span from 0 to 300 across both lines.
std::optional<InkRect> QuestionInkLayer::spanRect(QWidget* view, int a, int b) const {
    auto* text = dynamic_cast<TextLayoutQuery*>(view);
    if (!text) return std::nullopt;
    const std::vector<QRectF> boxes = text->selectionBoxes(a, b);
    if (boxes.empty()) return std::nullopt;
    QRectF u = boxes[0];
    for (const QRectF& r : boxes) u = u.united(r);
    const QPointF tl = mapFromGlobal(view->mapToGlobal(u.topLeft()));
    const double s = pageScale();
    return InkRect{tl.x() / s, tl.y() / s, (tl.x() + u.width()) / s, (tl.y() + u.height()) / s};
}

std::vector<InkRegion> QuestionInkLayer::regions() const {
    std::vector<InkRegion> out;
    // Views that refuse ink are listed too, so a stroke below one can be pinned to it. Blocks come
    // first and therefore win ties in regionAbove.
    for (const BlockKeys* keys : {settings_.blockKeys, settings_.refuseKeys}) {
        if (!keys) continue;
        for (const auto& [id, view] : keys->entries())
            if (auto r = viewRect(view)) out.push_back({id, *r});
    }
    return out;
}

std::vector<InkRegion> QuestionInkLayer::refusalRegions() const {
    std::vector<InkRegion> out;
    if (!settings_.refuseKeys) return out;
    for (const auto& [id, view] : settings_.refuseKeys->entries())
        if (auto r = viewRect(view)) out.push_back({id, *r});
    return out;
}

// Writes liveSpan and liveTop in place, in the annotations shared with the owner of the list; the
// base values stay as they were. An annotation whose view is hidden or unknown keeps its last live
// position.
void QuestionInkLayer::refreshAnchors() {
    ++refreshes_;
    if (!isVisible() || width() <= 1 || !settings_.blockKeys) return;
    bool moved = false;
    // Built at most once per refresh, and not at all when there are only spans and free strokes,
    // since it measures the views of both key lists.
    std::optional<std::map<QString, InkRect>> byId;
    for (const AnnotPtr& a : settings_.annots) {
        if (!a->blockId) continue;
        if (a->isSpan()) {
            QWidget* view = settings_.blockKeys->find(*a->blockId);
            if (!view || !view->isVisible()) continue;
            if (auto now = spanRect(view, a->charStart, a->charEnd); now && now != a->liveSpan) {
                a->liveSpan = now;
                moved = true;
            }
        } else {
            if (!byId) {
                byId.emplace();
                for (const InkRegion& r : regions()) (*byId)[r.id] = r.rect;
            }
            if (auto it = byId->find(*a->blockId); it != byId->end() && a->liveTop != it->second.top) {
                a->liveTop = it->second.top;
                moved = true;
            }
        }
    }
    if (moved) {
        // A cache exists just while a stroke is being drawn; it is rebuilt here so that the older
        // ink follows the text even then.
        if (strokeCache_) strokeCache_ = makeStrokeList(paintedStrokes());
        update();
    }
}

// Marks are worked out from the present text layout on each call and not stored as points, so they
// need no anchor refresh.
std::vector<StrokePtr> QuestionInkLayer::markStrokes() const {
    std::vector<StrokePtr> out;
    if (!settings_.blockKeys || width() <= 1) return out;
    const auto draw = [&](const QString& anchor, TutorMarkKind kind, const QString& phrase, Argb highlight, Argb pen) {
        QWidget* view = settings_.blockKeys->find(anchor);
        auto* text = dynamic_cast<TextLayoutQuery*>(view);
        // The cast of a null view gives null as well, so this one test also guards the view's use
        // after it.
        if (!text || !view->isVisible()) return;
        const QString plain = text->layoutText();
        CharRange range{0, int(plain.size())};
        // An empty phrase marks the whole text of the block. A phrase that is not found draws
        // nothing, rather than marking the wrong words.
        if (!phrase.isEmpty()) {
            auto found = rangeOfPhrase(plain, phrase);
            if (!found) return;
            range = *found;
        }
        if (range.start >= range.end) return;
        const auto rect = spanRect(view, range.start, range.end);
        if (!rect) return;
        // Both the colour and the brush depend on this; opacity is passed as 1, and the student
        // colours bring their own alpha, 0x66 for the highlight and 0xE6 for the pen.
        const bool highlighter = kind == TutorMarkKind::highlight;
        for (auto& points :
             strokesForMark(kind, QRectF(QPointF(rect->left, rect->top), QPointF(rect->right, rect->bottom))))
            out.push_back(CommittedStroke::make(std::move(points), highlighter ? highlight : pen,
                                                highlighter ? BrushTool::highlighter : BrushTool::pen, 1));
    };
    for (const TutorMark& m : settings_.tutorMarks)
        draw(m.anchor, m.mark, m.phrase, kTutorHighlightColor, kTutorPenColor);
    for (const reading::StudentMark& m : settings_.studentMarks)
        draw(m.anchor, m.mark, m.phrase, kStudentHighlightColor, kStudentPenColor);
    return out;
}

std::vector<StrokePtr> QuestionInkLayer::paintedStrokes() const {
    std::vector<StrokePtr> out = markStrokes();
    for (const AnnotPtr& a : settings_.annots) {
        if (!a->stroke) continue;
        // Gives the painter a stroke at its present place while the annotation keeps the points as
        // stored.
        out.push_back(a->stroke->withPoints(a->displayedPoints()));
    }
    return out;
}

void QuestionInkLayer::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    PagePainter painter;
    // While a stroke is drawn the ink under it stays as it was at pen down; working the marks out
    // again for every sample would cost more than the sample itself.
    painter.committed = strokeCache_ ? strokeCache_ : makeStrokeList(paintedStrokes());
    painter.scale = pageScale();
    painter.brush = settings_.brush;
    painter.paper = false;
    if (e->rect() != rect()) {
        painter.clip = QRectF(e->rect());
        p.setClipRect(e->rect());
        // Outlining a long stroke costs more than filling it: a small repaint near its end takes
        // the points from the first one that reaches into it, with enough before it that the
        // outline there is the whole stroke's (its start taper and joins lie outside the repaint).
        const double s = pageScale();
        const QRectF area(e->rect().left() / s, e->rect().top() / s, e->rect().width() / s, e->rect().height() / s);
        // Stays at the number of points when none reaches the area; the steps below then fall back
        // to the last 24.
        std::size_t first = live_.size();
        for (std::size_t i = 0; i < live_.size(); ++i) {
            const SP& pt = live_[i];
            // The point's radius plus four screen pixels, expressed in page units.
            const double reach = pt.r + 4 / s;
            if (pt.x + reach >= area.left() && pt.x - reach <= area.right() && pt.y + reach >= area.top() &&
                pt.y - reach <= area.bottom()) {
                first = i;
                break;
            }
        }
        // With 100 points and the first hit at 60, drawing starts at 52. With the first hit at 90
        // it would start at 82 and leave 18 points, so it goes back to 76 to have 24. A stroke of
        // 24 points or fewer is drawn whole.
        constexpr std::size_t kLead = 8, kLeast = 24;
        std::size_t from = first > kLead ? first - kLead : 0;
        if (live_.size() - std::min(from, live_.size()) < kLeast)
            from = live_.size() > kLeast ? live_.size() - kLeast : 0;
        if (from > 0) {
            std::vector<SP> tail(live_.begin() + std::ptrdiff_t(from), live_.end());
            // A tail that reads as a dot would be drawn as one: then the whole stroke is drawn.
            if (!inkDotOf(tail)) painter.livePoints = std::move(tail);
        }
        // Still empty when no lead could be cut off or when the tail reads as a dot.
        if (painter.livePoints.empty()) painter.livePoints = live_;
    } else {
        painter.livePoints = live_;
    }
    painter.paint(p, size());
}

// The screen rectangle around the live points from index `from` on, radii included, rounded
// outward and widened by three pixels. An index past the end gives an empty rectangle, so nothing
// is repainted.
QRect QuestionInkLayer::liveRectFrom(std::size_t from) const {
    if (from >= live_.size()) return {};
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (std::size_t i = from; i < live_.size(); ++i) {
        const SP& pt = live_[i];
        l = std::min(l, pt.x - pt.r);
        t = std::min(t, pt.y - pt.r);
        r = std::max(r, pt.x + pt.r);
        b = std::max(b, pt.y + pt.r);
    }
    const double s = pageScale();
    return QRectF(l * s, t * s, (r - l) * s, (b - t) * s).toAlignedRect().adjusted(-3, -3, 3, 3);
}

// --- input ---------------------------------------------------------------------------------------

void QuestionInkLayer::pointerDown(int pointer, QPointF local, bool isPen) {
    if (!settings_.enabled) return;
    // An answer of true ends the stroke under way, before this pointer may start its own.
    if (touches_.down(pointer, local, isPen)) abandon();
    if (touches_.gesture() == InkGesture::panning) return;
    // While the pen is down, a finger does not write.
    if (!isPen && touches_.penDown()) return;
    writingPointer_ = pointer;
    live_.clear();
    samples_.clear();
    const QPointF page = toPage(local);
    // A refused stroke still owns writingPointer_ but gets no sample, so its moves draw nothing;
    // finish resets the flag when the pointer lifts.
    refused_ = !inkAllowedAt(page, refusalRegions());
    if (!refused_) {
        strokeCache_ = makeStrokeList(paintedStrokes());
        // Set before the first sample, because sample times are counted from it.
        strokeStart_ = Clock::instance().monotonicMs();
        addSample(local);
    }
}

void QuestionInkLayer::pointerMove(int pointer, QPointF local) {
    if (!settings_.enabled) return;
    if (auto pan = touches_.move(pointer, local)) {
        if (!scroll_) return;
        QScrollBar* bar = scroll_->verticalScrollBar();
        // The content follows the finger: a pan of 30 down moves a bar at 200 to 170, held between
        // 0 and the bar's maximum.
        const int target = std::clamp(int(std::lround(bar->value() - pan->y())), 0, bar->maximum());
        if (target != bar->value()) bar->setValue(target);
        return;
    }
    // Empty samples mean that no accepted pointerDown came before, so a stray move cannot begin a
    // stroke.
    if (touches_.gesture() == InkGesture::panning || refused_ || writingPointer_ != pointer || samples_.empty()) return;
    addSample(local);
}

void QuestionInkLayer::pointerUp(int pointer) {
    // touches_ is told about every lifted pointer, also one that is not writing, so that its count
    // stays right; only then are other pointers turned away.
    const bool ended = touches_.up(pointer);
    if (writingPointer_ && *writingPointer_ != pointer) return;
    if (ended)
        finish();
    else if (touches_.gesture() != InkGesture::panning)
        abandon();
}

// A cancelled pointer commits nothing: the stroke under way is thrown away, not finished.
void QuestionInkLayer::pointerCancel(int pointer) {
    touches_.cancel(pointer);
    abandon();
}

void QuestionInkLayer::addSample(QPointF local) {
    const QPointF page = toPage(local);
    samples_.push_back({page.x(), page.y(), double(Clock::instance().monotonicMs() - strokeStart_)});
    // The former length tells where the repaint starts: with 10 points before, the box covers
    // point 7 onward; with 3 or fewer, the whole stroke.
    const std::size_t before = live_.size();
    // The whole stroke is smoothed again from its raw samples each time, so live_ is replaced
    // rather than extended and indices into it do not keep their meaning from one sample to the
    // next.
    live_ = smooth_(samples_, settings_.brush.minR(), settings_.brush.maxR());
    // Smoothing moves only the last few points: repaint their box and the new ink, not the layer.
    // The first sample repaints all, which also clears whatever an abandoned stroke left.
    lastDirty_ = before == 0 ? rect() : liveRectFrom(before > 3 ? before - 3 : 0);
    update(lastDirty_);
}

void QuestionInkLayer::abandon() {
    samples_.clear();
    strokeCache_ = nullptr;
    refused_ = false;
    writingPointer_.reset();
    if (!live_.empty()) {
        live_.clear();
        update();
    }
}

// Runs the checks from cheapest to last: refused at the start, nothing drawn, box over a refusing
// view, eraser, and finally a stroke to anchor. Each way out leaves the layer ready for the next
// pointer.
void QuestionInkLayer::finish() {
    writingPointer_.reset();
    // Dropped so that the next paint works out the committed ink anew, with whatever the callback
    // changed.
    strokeCache_ = nullptr;
    const auto clear = [this] {
        live_.clear();
        samples_.clear();
        update();
    };
    if (refused_) {
        refused_ = false;
        clear();
        return;
    }
    if (live_.empty()) {
        samples_.clear();
        return;
    }
    const InkRect bounds = strokeBounds(live_);
    // The check at pen down saw the first point alone; this one catches a stroke that began on
    // free ground and ran over a refusing view.
    if (!strokeAllowed(bounds, refusalRegions())) {
        clear();
        return;
    }
    if (settings_.brush.tool == BrushTool::eraser && settings_.onErase) {
        // Has to come before clear, since the eraser's path is live_ itself.
        erase();
        clear();
        return;
    }
    const StrokePtr stroke =
        CommittedStroke::make(keptAsDot(live_, settings_.brush.preset().width), settings_.brush.color,
                              settings_.brush.tool, settings_.brush.preset().opacity);
    AnnotPtr annot = anchor(stroke, bounds);
    // The layer is already reset when onStroke runs, so the handler can hand in new settings
    // without meeting a half-finished stroke.
    clear();
    if (settings_.onStroke) settings_.onStroke(std::move(annot));
}

void QuestionInkLayer::erase() {
    AnnotList next;
    bool touched = false;
    for (const AnnotPtr& a : settings_.annots) {
        // Erasing works on the ink where it shows now, which after a reflow is not where it is
        // stored.
        const StrokePtr shown = a->stroke ? a->stroke->withPoints(a->displayedPoints()) : nullptr;
        if (!shown) {
            next.push_back(a);
            continue;
        }
        const std::vector<StrokePtr> pieces = eraseFromStroke(shown, live_);
        // The same pointer coming back means the eraser missed: the annotation is kept as it is,
        // with its anchor.
        if (pieces.size() == 1 && pieces[0] == shown) {
            next.push_back(a);
            continue;
        }
        touched = true;
        // The pieces carry the displayed points and become free strokes, so they no longer follow
        // the text. A stroke erased completely yields no pieces and disappears from the list.
        for (const StrokePtr& piece : pieces) next.push_back(QuestionAnnot::make(piece));
    }
    if (touched && settings_.onErase) settings_.onErase(std::move(next));
}

// Tries three anchors in turn: characters of the nearest text block, then the region above, then
// none. The first replaces the drawn stroke with a straight band under the text; the other two
// keep the student's own line, possibly snapped to a shape.
AnnotPtr QuestionInkLayer::anchor(const StrokePtr& stroke, const InkRect& bounds) {
    const bool laidOut = isVisible() && width() > 1;
    const bool candidate = !settings_.underlineOnly || looksLikeUnderline(bounds);
    if (laidOut && candidate && settings_.blockKeys) {
        std::vector<InkRegion> blocks;
        std::vector<QWidget*> views;
        for (const auto& [id, view] : settings_.blockKeys->entries()) {
            if (!dynamic_cast<TextLayoutQuery*>(view.data())) continue;
            if (auto r = pageRectOf(id)) {
                // blocks and views grow together, so the index from nearestBlock serves both.
                blocks.push_back({id, *r});
                views.push_back(view);
            }
        }
        const QPointF centre((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
        if (auto winner = nearestBlock(centre, blocks)) {
            QWidget* view = views[*winner];
            auto* text = dynamic_cast<TextLayoutQuery*>(view);
            const QRectF para = text->paragraphRect();
            const double s = pageScale();
            const auto local = [&](double pageX, double pageY) {
                return view->mapFromGlobal(mapToGlobal(QPointF(pageX * s, pageY * s)));
            };
            const double probePage = (bounds.top + bounds.bottom) / 2;
            double probe = local(0, probePage).y() - para.top();
            // Moves the probe into the paragraph, so a line drawn just below the text still finds
            // its last line: 46 in a paragraph 40 high becomes 39. The inner max keeps the upper
            // limit from falling below the lower one when the paragraph is less than 2 high.
            probe = std::clamp(probe, 1.0, std::max(1.0, para.height() - 1)) + para.top();
            int a = text->charAt(QPointF(local(bounds.left, probePage).x(), probe));
            int b = text->charAt(QPointF(local(bounds.right, probePage).x(), probe));
            // The range must ascend whatever order the two hits come in, and a stroke within one
            // character still takes that character.
            if (a > b) std::swap(a, b);
            if (a == b) b = a + 1;
            const std::optional<InkRect> span = spanRect(view, a, b);
            // When the span is not believable, for instance because the stroke is far wider than
            // the text it hit, control falls through to the block above.
            if (spanIsPlausible(span, bounds.width()))
                return QuestionAnnot::make(
                    CommittedStroke::make(underlineBand(*span), kUnderlineBandColor, stroke->tool(), stroke->opacity()),
                    blocks[*winner].id, a, b, span, 0);
        }
    }
    std::optional<InkRegion> above;
    if (laidOut) above = regionAbove(bounds, regions());
    StrokePtr kept = stroke;
    if (!settings_.underlineOnly)
        if (auto snapped = snapOnPage(stroke->points())) kept = stroke->withPoints(std::move(*snapped));
    // The region's present top becomes both base and live top, so the stroke starts out unmoved.
    // The region was chosen by the box as drawn, before any snapping.
    if (above) return QuestionAnnot::make(kept, above->id, 0, 0, std::nullopt, above->rect.top);
    return QuestionAnnot::make(kept);
}

void QuestionInkLayer::mousePressEvent(QMouseEvent* e) {
    // The mouse counts as a pen, under pointer 0; the tablet uses 1 and fingers start at 100, so
    // the ids do not collide.
    if (e->button() == Qt::LeftButton) pointerDown(0, e->position(), true);
}

void QuestionInkLayer::mouseMoveEvent(QMouseEvent* e) {
    pointerMove(0, e->position());
}

void QuestionInkLayer::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pointerUp(0);
}

void QuestionInkLayer::tabletEvent(QTabletEvent* e) {
    switch (e->type()) {
    case QEvent::TabletPress:
        pointerDown(1, e->position(), true);
        break;
    case QEvent::TabletMove:
        pointerMove(1, e->position());
        break;
    case QEvent::TabletRelease:
        pointerUp(1);
        break;
    default:
        break;
    }
    // Qt turns a tablet event that is not accepted into a mouse event, which would bring the same
    // stroke in again as pointer 0.
    e->accept();
}

bool QuestionInkLayer::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(e);
        // One touch event lists all fingers, each with its own state; a finger that is resting
        // matches no branch and is passed over.
        for (const QEventPoint& p : touch->points()) {
            const int id = 100 + p.id();
            if (e->type() == QEvent::TouchCancel)
                pointerCancel(id);
            else if (p.state() == QEventPoint::Pressed)
                pointerDown(id, p.position(), false);
            else if (p.state() == QEventPoint::Released)
                pointerUp(id);
            else if (p.state() == QEventPoint::Updated)
                pointerMove(id, p.position());
        }
        // Qt sends the later updates and the end of a touch to the widget that accepted its begin.
        e->accept();
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

} // namespace quirn
