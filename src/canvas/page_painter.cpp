#include "canvas/page_painter.h"

#include "canvas/brush_program.h"
#include "canvas/stroke_outline.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quirn {

namespace {

QColor withOpacity(Argb color, double opacity) {
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

bool sameSize(QSizeF a, QSizeF b) {
    return std::abs(a.width() - b.width()) < 1e-9 && std::abs(a.height() - b.height()) < 1e-9;
}

QRectF strokeScreenBounds(const CommittedStroke& s, double scale) {
    const auto& b = s.bounds();
    if (!b) return {};
    return QRectF(b->left * scale, b->top * scale, b->width() * scale, b->height() * scale).adjusted(-2, -2, 2, 2);
}

// Where a committed stroke may paint, generously: its painted box and more, so that the cheap
// test never skips ink the painter would have drawn.
QRectF reachOf(const CommittedStroke& s, double scale) {
    return strokeScreenBounds(s, scale).adjusted(-64, -64, 64, 64);
}

// Two device pixels, whatever the painter's scale, for the smoothed edge of a shape.
double edgeMargin(const QPainter& painter) {
    const double device = std::sqrt(std::abs(painter.worldTransform().determinant()));
    return 2.0 / std::max(device, 1e-6);
}

} // namespace

// --- InkRaster ---------------------------------------------------------------------------------

namespace {
bool samePaint(const StrokePtr& a, const StrokePtr& b) {
    return a == b || (a && b && a->sameInk(*b));
}
} // namespace

std::optional<std::vector<StrokePtr>> InkRaster::appendedSince(const std::vector<StrokePtr>& old,
                                                               const std::vector<StrokePtr>& next) {
    if (next.size() <= old.size()) return std::nullopt;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!samePaint(next[i], old[i])) return std::nullopt;
    return std::vector<StrokePtr>(next.begin() + static_cast<std::ptrdiff_t>(old.size()), next.end());
}

bool InkRaster::paintsAlike(const std::vector<StrokePtr>& a, const std::vector<StrokePtr>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!samePaint(a[i], b[i])) return false;
    return true;
}

QRectF InkRaster::inkArea(const CommittedStroke& stroke, double scale) {
    const auto& b = stroke.bounds();
    if (!b) return {};
    // The bounds hold every point's disc. A stroke short enough to be drawn as a round dot may
    // reach a little past them (its disc covers the way the pen moved), by less than half the
    // box's narrower side; two pixels more hold the anti-aliased edge.
    const double grow = std::min(b->width(), b->height()) * 0.5 * scale + 2;
    return QRectF(b->left * scale, b->top * scale, b->width() * scale, b->height() * scale)
        .adjusted(-grow, -grow, grow, grow);
}

QRegion InkRaster::inkRegion(const CommittedStroke& stroke, double scale) {
    const QRectF whole = inkArea(stroke, scale);
    const auto& pts = stroke.points();
    // A long stroke (a line across the page, a diagram) as boxes along its way: its box alone
    // would be most of the page.
    constexpr std::size_t kRun = 8;
    if (pts.size() <= kRun || whole.width() * whole.height() < 96.0 * 96.0) return QRegion(whole.toAlignedRect());
    QRegion region;
    for (std::size_t from = 0; from + 1 < pts.size(); from += kRun) {
        const std::size_t to = std::min(pts.size() - 1, from + kRun);
        double l = pts[from].x, t = pts[from].y, r = l, b = t, widest = 0;
        for (std::size_t i = from; i <= to; ++i) {
            l = std::min(l, pts[i].x);
            t = std::min(t, pts[i].y);
            r = std::max(r, pts[i].x);
            b = std::max(b, pts[i].y);
            widest = std::max(widest, pts[i].r);
        }
        // The outline's half-width never passes a point's radius; the marker's sweep is the mean.
        const double grow = widest * scale + 2;
        region += QRectF(l * scale, t * scale, (r - l) * scale, (b - t) * scale)
                      .adjusted(-grow, -grow, grow, grow)
                      .toAlignedRect();
    }
    return region;
}

std::optional<QRegion> InkRaster::changedRegion(const std::vector<StrokePtr>& old, const std::vector<StrokePtr>& next,
                                                double scale) {
    // Strokes of the same ink share their points, so the points' address finds a stroke of `old`
    // in `next` also after the store's id patch or an undo's put-back.
    std::unordered_map<const void*, std::size_t> at;
    at.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i)
        if (old[i] && !at.emplace(&old[i]->points(), i).second) return std::nullopt;
    std::vector<char> kept(old.size(), 0);
    QRegion region;
    const auto add = [&](const CommittedStroke& s) {
        if (s.tool() == BrushTool::eraser || s.points().empty()) return;
        region += inkRegion(s, scale);
    };
    std::size_t lastKept = 0;
    bool any = false;
    for (const StrokePtr& s : next) {
        if (!s) continue;
        const auto it = at.find(&s->points());
        if (it != at.end() && !kept[it->second] && old[it->second]->sameInk(*s)) {
            // What both keep must keep its order, or overlapping ink would stack differently.
            if (any && it->second < lastKept) return std::nullopt;
            lastKept = it->second;
            any = true;
            kept[it->second] = 1;
            continue;
        }
        add(*s);
    }
    for (std::size_t i = 0; i < old.size(); ++i)
        if (old[i] && !kept[i]) add(*old[i]);
    return region;
}

void InkRaster::repairImage(QImage& image, const Render& render, double ratio, double pixelScale,
                            const std::vector<StrokePtr>& strokes, const QRegion& pixels) {
    if (pixels.isEmpty()) return;
    // Only the strokes whose ink reaches the region, in page order, over the cleared region: the
    // pixels come out as a render of the whole page would give them.
    std::vector<StrokePtr> touching;
    for (const StrokePtr& s : strokes)
        if (s && s->tool() != BrushTool::eraser && pixels.intersects(inkArea(*s, pixelScale).toAlignedRect()))
            touching.push_back(s);
    image.setDevicePixelRatio(1);
    {
        QPainter p(&image);
        p.setClipRegion(pixels);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : pixels) p.fillRect(r, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        render(p, QSizeF(image.size()), ratio, touching);
    }
    image.setDevicePixelRatio(ratio);
}

const QImage* InkRaster::cachedImage(const StrokeList& strokes, int page, QSizeF size, double pixelRatio,
                                     double scale) const {
    if (!strokes) return nullptr;
    const auto it = entries_.find(page);
    if (it == entries_.end() || !sameParams(it->second, size, scale, std::clamp(pixelRatio, 1.0, 2.0))) return nullptr;
    const Entry& e = it->second;
    return e.strokes == strokes || paintsAlike(*e.strokes, *strokes) ? &e.image : nullptr;
}

InkRaster::InkRaster() = default;

InkRaster::~InkRaster() {
    // The pool goes first and waits for running renders; their answers then find no context.
    pool_.reset();
    context_.reset();
}

QImage InkRaster::renderImageWith(const QImage* start, const Render& render, QSizeF size, double ratio,
                                  const std::vector<StrokePtr>& strokes) {
    const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (start != nullptr && start->size() == pixels) {
        image = start->copy();
    } else {
        image.fill(Qt::transparent);
    }
    {
        QPainter p(&image);
        render(p, QSizeF(pixels), ratio, strokes);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

void InkRaster::extendImage(QImage& image, const Render& render, double ratio, const std::vector<StrokePtr>& strokes) {
    image.setDevicePixelRatio(1);
    {
        QPainter p(&image);
        render(p, QSizeF(image.size()), ratio, strokes);
    }
    image.setDevicePixelRatio(ratio);
}

bool InkRaster::sameParams(const Entry& e, QSizeF size, double scale, double ratio) {
    return sameSize(e.size, size) && e.scale == scale && e.ratio == ratio;
}

void InkRaster::setBackground(bool on, std::function<void(int)> ready) {
    ready_ = std::move(ready);
    if (on && !pool_) {
        context_ = std::make_unique<QObject>();
        pool_ = std::make_unique<QThreadPool>();
        // One page at a time is enough to stay ahead of scrolling and leaves the other cores free.
        pool_->setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount() - 1)));
    } else if (!on && pool_) {
        pool_.reset();
        context_.reset();
        jobs_.clear();
    }
}

void InkRaster::startJob(int page, const Want& want, const Render& render) {
    jobs_[page] = want;
    ++counters_.backgroundRenders;
    QPointer<QObject> context = context_.get();
    pool_->start([this, context, page, want, render] {
        QImage image = renderImageWith(nullptr, render, want.size, want.ratio, *want.strokes);
        if (!context) return;
        // The cache is only touched on its own thread; a cache already gone drops the answer.
        QMetaObject::invokeMethod(
            context.data(),
            [this, page, want, image = std::move(image)]() mutable { jobDone(page, want, std::move(image)); },
            Qt::QueuedConnection);
    });
}

void InkRaster::jobDone(int page, const Want& want, QImage image) {
    jobs_.erase(page);
    auto it = entries_.find(page);
    // A render done at once in the meantime (an edit) is newer than this one.
    if (it != entries_.end() && sameParams(it->second, want.size, want.scale, want.ratio)) return;
    entries_[page] = Entry{std::move(image), want.strokes, want.size, want.scale, want.ratio};
    markUsed(page);
    evict();
    if (ready_) ready_(page);
}

void InkRaster::prefetch(const StrokeList& strokes, const Render& render, int page, QSizeF size, double pixelRatio,
                         double scale) {
    if (!pool_ || !strokes || strokes->size() < kMinStrokes || size.width() <= 0 || size.height() <= 0) return;
    const double ratio = std::clamp(pixelRatio, 1.0, 2.0);
    if (jobs_.count(page) != 0) return;
    auto it = entries_.find(page);
    if (it != entries_.end() && sameParams(it->second, size, scale, ratio) &&
        (it->second.strokes == strokes || paintsAlike(*it->second.strokes, *strokes)))
        return;
    startJob(page, Want{strokes, size, scale, ratio}, render);
}

void InkRaster::waitForBackground() {
    if (!pool_) return;
    while (!jobs_.empty()) {
        pool_->waitForDone();
        QCoreApplication::sendPostedEvents(context_.get());
        if (!jobs_.empty() && pool_->activeThreadCount() == 0) {
            // Answers still queued elsewhere: let the event loop hand them over.
            QCoreApplication::processEvents();
        }
    }
}

const QImage* InkRaster::imageFor(const StrokeList& strokes, const Render& render, int page, QSizeF size,
                                  double pixelRatio, double scale) {
    if (!strokes || strokes->size() < kMinStrokes || size.width() <= 0 || size.height() <= 0) return nullptr;
    const double ratio = std::clamp(pixelRatio, 1.0, 2.0);
    auto it = entries_.find(page);
    if (it != entries_.end() && sameParams(it->second, size, scale, ratio)) {
        Entry& e = it->second;
        // The store's id patch after every save installs a list of the same ink: a hit too, or the
        // whole page would be painted again on the UI thread while the next stroke is written.
        if (e.strokes == strokes || paintsAlike(*e.strokes, *strokes)) {
            e.strokes = strokes;
            ++counters_.hits;
            markUsed(page);
            return &e.image;
        }
        if (auto added = appendedSince(*e.strokes, *strokes)) {
            // Painted over the cached image in place: a copy of a full page image costs more than
            // the stroke itself.
            extendImage(e.image, render, ratio, *added);
            e.strokes = strokes;
            ++counters_.extensions;
            markUsed(page);
            return &e.image;
        }
        // An erase, an undo or a redo: repaint only where ink went or came back. Painting all of
        // a busy page again stalled the pen for a tenth of a second after every erase.
        if (auto region = changedRegion(*e.strokes, *strokes, scale * ratio)) {
            *region &= e.image.rect();
            double area = 0;
            for (const QRect& r : *region) area += double(r.width()) * r.height();
            if (area < 0.5 * e.image.width() * e.image.height()) {
                repairImage(e.image, render, ratio, scale * ratio, *strokes, *region);
                e.strokes = strokes;
                ++counters_.repairs;
                markUsed(page);
                return &e.image;
            }
        }
    } else if (pool_) {
        // Not cached at this size: render off this thread. Meanwhile the same ink at another
        // zoom, stretched, or else the bare paper.
        auto pending = jobs_.find(page);
        if (pending == jobs_.end()) startJob(page, Want{strokes, size, scale, ratio}, render);
        ++counters_.placeholders;
        if (it != entries_.end() && it->second.strokes == strokes) {
            markUsed(page);
            return &it->second.image;
        }
        return nullptr;
    }
    QImage image = renderImageWith(nullptr, render, size, ratio, *strokes);
    entries_[page] = Entry{std::move(image), strokes, size, scale, ratio};
    ++counters_.fullRenders;
    markUsed(page);
    evict();
    auto found = entries_.find(page);
    return found == entries_.end() ? nullptr : &found->second.image;
}

void InkRaster::markUsed(int page) {
    recency_.remove(page);
    recency_.push_back(page);
}

void InkRaster::evict() {
    while (recency_.size() > capacity_) {
        entries_.erase(recency_.front());
        recency_.pop_front();
        ++counters_.evictions;
    }
}

void InkRaster::clear() {
    entries_.clear();
    recency_.clear();
    // Renders in flight still answer; their pages are simply cached again.
}

// --- PagePainter -------------------------------------------------------------------------------

void PagePainter::paintPaper(QPainter& painter, QSizeF size, double scale) {
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(kPaperColor));
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen rule(QColor::fromRgba(kRuleColor), kRuleWidth);
    rule.setCosmetic(true);
    painter.setPen(rule);
    const double step = kRuleSpacing * scale;
    if (step > 0)
        for (double y = kFirstRuleY * scale; y < size.height(); y += step)
            painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    QPen margin(QColor::fromRgba(kMarginColor), kMarginWidth);
    margin.setCosmetic(true);
    painter.setPen(margin);
    painter.drawLine(QPointF(kMarginX * scale, 0), QPointF(kMarginX * scale, size.height()));
    painter.setPen(Qt::NoPen);
}

void PagePainter::paintOutline(QPainter& painter, const std::vector<SP>& points, Argb color, double opacity,
                               double scale, const std::optional<QRectF>& area) {
    if (points.empty()) return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!area) return painter.fillPath(buildInkStrokePath(points, scale), withOpacity(color, opacity));
    const QPainterPath shape = buildInkStrokePath(points, scale, *area, edgeMargin(painter));
    if (!shape.isEmpty()) painter.fillPath(shape, withOpacity(color, opacity));
}

void PagePainter::paintOutline(QPainter& painter, const QPainterPath& shape, Argb color, double opacity) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!shape.isEmpty()) painter.fillPath(shape, withOpacity(color, opacity));
}

QRectF PagePainter::highlighterBounds(const std::vector<SP>& points, double scale) {
    if (points.empty()) return {};
    double l = points[0].x, t = points[0].y, r = l, b = t;
    for (const SP& p : points) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
    const double grow = std::clamp(points[0].r * scale * 2, 4.0, 64.0);
    return QRectF(QPointF(l * scale, t * scale), QPointF(r * scale, b * scale)).adjusted(-grow, -grow, grow, grow);
}

namespace {

// Where a marker's layer stands on the device: the shape and a pixel round it for its smoothed
// edge (every pixel of the layer is multiplied onto the page, so no more than that).
QRectF highlighterDeviceBounds(const QPainterPath& shape, const QTransform& world) {
    return world.mapRect(shape.controlPointRect().adjusted(-1, -1, 1, 1));
}

// The marker's one shape filled opaque into a layer over `bounds` (aligned device units).
QImage highlighterLayer(const QPainterPath& shape, Argb color, const QTransform& world, const QRectF& bounds,
                        qreal dpr) {
    const QSize px(std::max(1, int(std::ceil(bounds.width() * dpr))),
                   std::max(1, int(std::ceil(bounds.height() * dpr))));
    QImage layer(px, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing, true);
        lp.scale(dpr, dpr);
        lp.translate(-bounds.topLeft());
        lp.setTransform(world, true);
        lp.fillPath(shape, QColor::fromRgba(color));
    }
    layer.setDevicePixelRatio(dpr);
    return layer;
}

// Lays the layer over the page once, multiplied at the stroke's opacity: the ink below keeps its
// darkness and the stroke's own overlaps do not darken.
void multiplyLayer(QPainter& painter, QPointF at, const QImage& layer, double opacity) {
    painter.save();
    painter.resetTransform();
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(at, layer);
    painter.restore();
}

// The device area of the painter's clip (all of it without one).
QRectF clippedTo(const QPainter& painter, QRectF bounds) {
    if (painter.hasClipping()) bounds &= painter.worldTransform().mapRect(painter.clipBoundingRect());
    return bounds;
}

} // namespace

void PagePainter::paintHighlighter(QPainter& painter, const CommittedStroke& stroke, double scale) {
    paintHighlighter(painter, stroke.points(), stroke.color(), stroke.opacity(), scale);
}

void PagePainter::paintHighlighter(QPainter& painter, const std::vector<SP>& points, Argb color, double opacity,
                                   double scale) {
    if (points.empty()) return;
    const QTransform& world = painter.worldTransform();
    const QPainterPath shape = buildHighlighterPath(points, scale);
    // Only what is to be painted: a live stroke repaints a small rectangle on every sample.
    QRectF deviceBounds = clippedTo(painter, highlighterDeviceBounds(shape, world));
    if (deviceBounds.isEmpty()) return;
    deviceBounds = deviceBounds.toAlignedRect();
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    multiplyLayer(painter, deviceBounds.topLeft(), highlighterLayer(shape, color, world, deviceBounds, dpr), opacity);
}

void PagePainter::paintHighlighter(QPainter& painter, const StrokePtr& stroke, double scale,
                                   HighlighterLayers& highlighters) {
    if (!stroke || stroke->points().empty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const HighlighterLayers::Layer* layer = highlighters.layerFor(stroke, scale, painter.worldTransform(), dpr);
    if (!layer) return paintHighlighter(painter, *stroke, scale);
    // The part of the kept layer inside the clip: the same pixels a layer made for the clip holds.
    QRectF shown = clippedTo(painter, QRectF(layer->bounds));
    if (shown.isEmpty()) return;
    const QRect target = shown.toAlignedRect() & layer->bounds;
    if (target.isEmpty()) return;
    if (target == layer->bounds) return multiplyLayer(painter, target.topLeft(), layer->image, stroke->opacity());
    const QPoint from = (target.topLeft() - layer->bounds.topLeft()) * int(dpr);
    QImage part = layer->image.copy(QRect(from, target.size() * int(dpr)));
    part.setDevicePixelRatio(dpr);
    multiplyLayer(painter, target.topLeft(), part, stroke->opacity());
}

const HighlighterLayers::Layer* HighlighterLayers::layerFor(const StrokePtr& stroke, double scale,
                                                            const QTransform& world, qreal dpr) {
    // Kept layers line up with fresh ones pixel for pixel only where whole device pixels map to
    // whole layer pixels.
    if (dpr != std::round(dpr) || dpr < 1) return nullptr;
    ++frame_;
    if (const auto it = entries_.find(stroke.get()); it != entries_.end()) {
        Entry& e = it->second;
        if (e.stroke.lock() == stroke && e.scale == scale && e.world == world && e.dpr == dpr) {
            e.used = frame_;
            return &e.layer;
        }
        drop(it);
    }
    const QPainterPath shape = buildHighlighterPath(stroke->points(), scale);
    const QRect bounds = highlighterDeviceBounds(shape, world).toAlignedRect();
    const qint64 pixels = qint64(bounds.width()) * bounds.height() * qint64(dpr * dpr);
    if (bounds.isEmpty() || pixels > kMaxPixels) return nullptr;
    makeRoom(pixels);
    Entry e{stroke, scale, world, dpr, {highlighterLayer(shape, stroke->color(), world, bounds, dpr), bounds}, frame_};
    pixels_ += pixels;
    return &entries_.emplace(stroke.get(), std::move(e)).first->second.layer;
}

HighlighterLayers::Entries::iterator HighlighterLayers::drop(Entries::iterator it) {
    const QImage& image = it->second.layer.image;
    pixels_ -= qint64(image.width()) * image.height();
    return entries_.erase(it);
}

void HighlighterLayers::makeRoom(qint64 pixels) {
    const auto full = [&] { return entries_.size() >= kMaxLayers || pixels_ + pixels > kBudgetPixels; };
    if (!full()) return;
    for (auto it = entries_.begin(); it != entries_.end();) it = it->second.stroke.expired() ? drop(it) : std::next(it);
    // Still full of strokes in use: the least recently painted half goes.
    if (!full() || entries_.empty()) return;
    std::vector<std::uint64_t> used;
    for (const auto& [key, e] : entries_) used.push_back(e.used);
    std::nth_element(used.begin(), used.begin() + std::ptrdiff_t(used.size() / 2), used.end());
    const std::uint64_t cut = used[used.size() / 2];
    for (auto it = entries_.begin(); it != entries_.end();) it = it->second.used <= cut ? drop(it) : std::next(it);
}

void PagePainter::paintEraser(QPainter& painter, const std::vector<SP>& points, double scale) {
    if (points.empty()) return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(points[0].x * scale, points[0].y * scale), points[0].r * scale,
                            points[0].r * scale);
    } else {
        for (std::size_t i = 1; i < points.size(); ++i) {
            painter.setPen(
                QPen(Qt::black, (points[i - 1].r + points[i].r) * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(QPointF(points[i - 1].x * scale, points[i - 1].y * scale),
                             QPointF(points[i].x * scale, points[i].y * scale));
        }
    }
    painter.restore();
}

// --- StrokeOutlines ------------------------------------------------------------------------------

void StrokeOutlines::follow(const StrokeList& strokes, double scale) {
    if (strokes == strokes_ && scale == scale_) return;
    strokes_ = strokes;
    scale_ = scale;
    boxes_.clear();
    outlines_.clear();
    built_ = 0;
    if (!strokes) return;
    boxes_.reserve(strokes->size());
    for (const StrokePtr& s : *strokes) boxes_.push_back(s ? reachOf(*s, scale) : QRectF());
    outlines_.resize(strokes->size());
}

const KeptStrokeOutline& StrokeOutlines::outline(std::size_t index) {
    std::optional<KeptStrokeOutline>& kept = outlines_[index];
    if (!kept) {
        kept.emplace((*strokes_)[index]->points(), scale_);
        ++built_;
    }
    return *kept;
}

void PagePainter::paintStrokes(QPainter& painter, const std::vector<StrokePtr>& strokes, double scale,
                               const std::optional<QRectF>& clip, HighlighterLayers* highlighters,
                               StrokeOutlines* outlines) {
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const StrokePtr& s = strokes[i];
        if (!s || s->tool() == BrushTool::eraser || s->points().empty()) continue;
        if (clip && !boxesOverlap(*clip, outlines ? outlines->box(i) : reachOf(*s, scale))) continue;
        if (s->tool() == BrushTool::highlighter && highlighters)
            paintHighlighter(painter, s, scale, *highlighters);
        else if (s->tool() == BrushTool::highlighter)
            paintHighlighter(painter, *s, scale);
        else if (BrushProgram::enabled())
            BrushProgram::paint(painter, s->points(), s->color(), s->opacity(), scale, s->tool() == BrushTool::pencil,
                                clip);
        else if (outlines && clip)
            paintOutline(painter, outlines->outline(i).reaching(*clip, edgeMargin(painter)), s->color(), s->opacity());
        else
            paintOutline(painter, s->points(), s->color(), s->opacity(), scale, clip);
    }
}

void PagePainter::paint(QPainter& painter, QSizeF size) const {
    if (paper) paintPaper(painter, size, scale);
    const std::vector<StrokePtr> none;
    const std::vector<StrokePtr>& strokes = committed ? *committed : none;
    if (liveErasing()) {
        // The committed ink in a layer of its own, with the eraser's path cleared out of it: the
        // paper shows through where the eraser will take ink.
        // Only the area being repainted gets a layer (a drag repaints a small rectangle per
        // sample), and a busy page's cached image stands in for painting its strokes again.
        const qreal dpr = std::clamp(devicePixelRatio, 1.0, 2.0);
        QRectF area(QPointF(0, 0), size);
        if (clip) area &= *clip;
        area = area.toAlignedRect();
        if (area.isEmpty()) return;
        QImage layer(QSize(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        layer.setDevicePixelRatio(dpr);
        {
            QPainter lp(&layer);
            lp.translate(-area.topLeft());
            const QImage* cached =
                raster ? raster->cachedImage(committed, pageIndex, size, devicePixelRatio, scale) : nullptr;
            if (cached != nullptr)
                lp.drawImage(QRectF(QPointF(0, 0), size), *cached);
            else
                paintStrokes(lp, strokes, scale, area);
            paintEraser(lp, livePoints, scale);
        }
        painter.drawImage(area.topLeft(), layer);
        return;
    }
    const QImage* image = nullptr;
    if (raster != nullptr) {
        const double s = scale;
        InkRaster::Render render = [s](QPainter& p, QSizeF, double factor, const std::vector<StrokePtr>& list) {
            paintStrokes(p, list, s * factor);
        };
        image = raster->imageFor(committed, render, pageIndex, size, devicePixelRatio, scale);
    }
    if (image != nullptr) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(QPointF(0, 0), size), *image);
        painter.restore();
    } else if (raster == nullptr || strokes.size() < InkRaster::kMinStrokes || !raster->pending(pageIndex)) {
        if (outlines != nullptr && committed) outlines->follow(committed, scale);
        paintStrokes(painter, strokes, scale, clip, highlighters, committed ? outlines : nullptr);
    }
    if (livePoints.empty() || brush.tool == BrushTool::eraser) return;
    // The live marker looks as it will once committed: the same shape in the same layer.
    if (brush.tool == BrushTool::highlighter)
        paintHighlighter(painter, livePoints, brush.color, brush.preset().opacity, scale);
    else if (BrushProgram::enabled())
        BrushProgram::paint(painter, livePoints, brush.color, brush.preset().opacity, scale,
                            brush.tool == BrushTool::pencil, clip);
    else if (liveOutline && clip)
        paintOutline(painter, liveOutline->reaching(livePoints, scale, *clip, edgeMargin(painter)), brush.color,
                     brush.preset().opacity);
    else
        paintOutline(painter, livePoints, brush.color, brush.preset().opacity, scale, clip);
}

} // namespace quirn
