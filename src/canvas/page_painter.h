#pragma once
// PagePainter paints one page of ink with QPainter: the paper and its ruling, the committed
// strokes, the eraser while it is dragged (a preview that clears the ink under its path) and the
// stroke being drawn. Pen and pencil ink is filled outlines; highlighter ink is a multiplied layer.
// InkRaster caches a page's committed ink as an image once the page holds 24 strokes; an appended
// stroke only paints itself over the old image, an erase, undo or redo repaints only the area of
// the strokes it took away or put back, and at most three page images are kept (least recently
// used goes first).
//
// With background rendering on (the page column turns it on), a page that has no image yet is
// rendered on a worker thread: until it is ready the painter shows the bare paper, or the page's
// image at its previous zoom stretched to the new one, and the ready callback asks for a repaint.
// Edits of a page already cached (erase, undo) still render at once, so ink never shows stale.
//
// Painters are cheap value objects built for each frame; the cache lives with the canvas page.
#include "canvas/stroke_outline.h"
#include "ink/ink_types.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtGui/QRegion>
#include <QtGui/QTransform>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QPainter;
class QThreadPool;

namespace quirn {

inline constexpr Argb kPaperColor = 0xFFF1EBDD;
inline constexpr Argb kRuleColor = 0xFFDCD2BE;
inline constexpr Argb kMarginColor = 0xFFCBA69C;
inline constexpr double kRuleWidth = 1.0;
inline constexpr double kMarginWidth = 1.5;

class InkRaster {
public:
    static constexpr std::size_t kMinStrokes = 24;
    static constexpr std::size_t kMaxPages = 3;

    // Paints `strokes` into `painter`, whose device is `pixelSize` big, at the painter's scale
    // times `factor`.
    using Render =
        std::function<void(QPainter& painter, QSizeF pixelSize, double factor, const std::vector<StrokePtr>& strokes)>;

    // The image of the page's committed ink, or none when the painter is to paint the strokes
    // itself (fewer than 24 strokes, or an empty size).
    const QImage* imageFor(const StrokeList& strokes, const Render& render, int page, QSizeF size, double pixelRatio,
                           double scale);
    // Starts rendering a page that is about to come into view (background mode only; nothing when
    // it is cached or already on its way).
    void prefetch(const StrokeList& strokes, const Render& render, int page, QSizeF size, double pixelRatio,
                  double scale);

    InkRaster();
    ~InkRaster();
    InkRaster(const InkRaster&) = delete;
    InkRaster& operator=(const InkRaster&) = delete;

    // Background rendering of pages not cached yet; `ready` runs on this thread when a page's
    // image has arrived.
    void setBackground(bool on, std::function<void(int page)> ready = {});
    // How many page images are kept (three unless more pages are in view at once: a cache smaller
    // than the view would render the same pages over and over).
    void setCapacity(std::size_t pages) { capacity_ = std::max(kMaxPages, pages); }
    std::size_t capacity() const { return capacity_; }
    bool background() const { return pool_ != nullptr; }
    // Whether the page's image is being rendered (the painter shows the placeholder meanwhile).
    bool pending(int page) const { return jobs_.count(page) != 0; }
    // Waits for every background render and installs the images (tests and benchmarks).
    void waitForBackground();
    // The strokes `next` adds after the end of `old`, or none when `next` is not `old` extended.
    static std::optional<std::vector<StrokePtr>> appendedSince(const std::vector<StrokePtr>& old,
                                                               const std::vector<StrokePtr>& next);
    // Whether two lists paint the same ink (same length, each stroke the same or of the same ink).
    static bool paintsAlike(const std::vector<StrokePtr>& a, const std::vector<StrokePtr>& b);
    // The region (in units of `scale`) that changes when `old` becomes `next`: the ink of the
    // strokes one has and the other has not. None when the strokes both keep were reordered, so
    // that only painting everything again is right.
    static std::optional<QRegion> changedRegion(const std::vector<StrokePtr>& old, const std::vector<StrokePtr>& next,
                                                double scale);
    // Where a stroke's ink can reach (units of `scale`), a little generous for anti-aliasing and
    // the round dot a short stroke becomes: its box, and for a long stroke boxes along its way.
    static QRectF inkArea(const CommittedStroke& stroke, double scale);
    static QRegion inkRegion(const CommittedStroke& stroke, double scale);
    // The page's image when it is cached for exactly these strokes (or the same ink), else none;
    // never renders.
    const QImage* cachedImage(const StrokeList& strokes, int page, QSizeF size, double pixelRatio, double scale) const;
    void clear();

    // What the cache did, for tests and benchmarks.
    struct Counters {
        int fullRenders = 0;
        int extensions = 0;
        int hits = 0;
        int evictions = 0;
        int backgroundRenders = 0;
        int placeholders = 0;
        int repairs = 0; // an edit repainted only the area it changed
    };
    const Counters& counters() const { return counters_; }
    bool holds(int page) const { return entries_.count(page) != 0; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        QImage image;
        StrokeList strokes;
        QSizeF size;
        double scale = 0;
        double ratio = 1;
    };
    struct Want {
        StrokeList strokes;
        QSizeF size;
        double scale = 0;
        double ratio = 1;
    };
    static bool sameParams(const Entry& e, QSizeF size, double scale, double ratio);
    static QImage renderImageWith(const QImage* start, const Render& render, QSizeF size, double ratio,
                                  const std::vector<StrokePtr>& strokes);
    static void extendImage(QImage& image, const Render& render, double ratio, const std::vector<StrokePtr>& strokes);
    static void repairImage(QImage& image, const Render& render, double ratio, double pixelScale,
                            const std::vector<StrokePtr>& strokes, const QRegion& pixels);
    void startJob(int page, const Want& want, const Render& render);
    void jobDone(int page, const Want& want, QImage image);
    void markUsed(int page);
    void evict();

    std::map<int, Entry> entries_;
    std::list<int> recency_; // least recently used first
    Counters counters_;
    std::map<int, Want> jobs_; // background renders in flight, by page
    std::size_t capacity_ = kMaxPages;
    std::function<void(int)> ready_;
    std::unique_ptr<QObject> context_;  // receives the finished renders; gone with the cache
    std::unique_ptr<QThreadPool> pool_; // destroyed first: waits for running renders
};

// The layers of committed highlighter strokes, kept from one frame to the next for a surface that
// paints the same markers again and again (the lesson's marks repaint on every change of the
// state): filling a marker's shape is much of its cost, and Qt hands each fill of a shape that
// size to its worker threads. A layer is kept for the stroke object it was made from, at one
// scale, transform and pixel ratio; layers of strokes that are gone are dropped as others come.
class HighlighterLayers {
public:
    static constexpr std::size_t kMaxLayers = 256;
    static constexpr qint64 kMaxPixels = 256 * 256;    // larger layers are made for each frame
    static constexpr qint64 kBudgetPixels = 2'000'000; // of all layers kept (8 MB)

    struct Layer {
        QImage image; // the shape filled opaque, at the pixel ratio
        QRect bounds; // where it stands, in the painter's device units before the pixel ratio
    };
    // The layer of `stroke` under `world` at `scale` and `dpr`; null when it is too large to keep.
    const Layer* layerFor(const StrokePtr& stroke, double scale, const QTransform& world, qreal dpr);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const CommittedStroke> stroke;
        double scale = 0;
        QTransform world;
        qreal dpr = 1;
        Layer layer;
        std::uint64_t used = 0;
    };
    using Entries = std::map<const CommittedStroke*, Entry>;
    Entries::iterator drop(Entries::iterator it);
    void makeRoom(qint64 pixels);
    Entries entries_;
    qint64 pixels_ = 0;
    std::uint64_t frame_ = 0;
};

// The outlines of a list's pen and pencil strokes at one scale, kept from one frame to the next by a
// surface that repaints small areas of the same ink again and again (each of the lesson's pen
// samples repaints a few pixels around the pen, over all of the lesson's ink): working out a
// stroke's outline is most of painting a piece of it. Each stroke's is worked out the first time
// it is painted; all are dropped when the list or the scale changes.
class StrokeOutlines {
public:
    // Follows `strokes` at `scale`: drops what was kept for another list or scale.
    void follow(const StrokeList& strokes, double scale);
    // Where the stroke at `index` of the followed list can show (screen units, generous): the test
    // a clipped painter makes before working on the stroke at all.
    const QRectF& box(std::size_t index) const { return boxes_[index]; }
    std::size_t size() const { return boxes_.size(); }
    // The outline of the stroke at `index` (worked out now when it is not yet).
    const KeptStrokeOutline& outline(std::size_t index);
    std::size_t built() const { return built_; }

private:
    StrokeList strokes_;
    double scale_ = 0;
    std::vector<QRectF> boxes_;
    std::vector<std::optional<KeptStrokeOutline>> outlines_;
    std::size_t built_ = 0;
};

struct PagePainter {
    StrokeList committed;                      // the page's strokes in paint order (may be null)
    std::vector<SP> livePoints;                // the stroke being drawn or the eraser path being dragged
    double scale = 1;                          // screen units per page unit
    BrushConfig brush;                         // the live stroke's brush
    bool paper = true;                         // paint the paper and ruling
    InkRaster* raster = nullptr;               // the cache of committed ink, if the surface has one
    int pageIndex = 0;                         // the page's key in the cache
    double devicePixelRatio = 1;               // physical pixels per screen unit
    std::optional<QRectF> clip;                // screen area to paint, when only part of the page changed
    HighlighterLayers* highlighters = nullptr; // layers of committed markers kept between frames
    StrokeOutlines* outlines = nullptr;        // outlines of committed strokes kept between frames
    // The live stroke's outline, kept from one sample to the next.
    GrowingStrokeOutline* liveOutline = nullptr;

    void paint(QPainter& painter, QSizeF size) const;
    bool liveErasing() const { return !livePoints.empty() && brush.tool == BrushTool::eraser; }

    // The pieces, for other surfaces (zoom window, PDF export) and tests.
    static void paintPaper(QPainter& painter, QSizeF size, double scale);
    // Paints strokes in order: eraser strokes skipped, highlighters as multiplied layers, the
    // rest as filled outlines.
    // With `outlines` (following `strokes` at `scale`), the kept boxes and outlines stand in for
    // working them out again.
    static void paintStrokes(QPainter& painter, const std::vector<StrokePtr>& strokes, double scale,
                             const std::optional<QRectF>& clip = std::nullopt,
                             HighlighterLayers* highlighters = nullptr, StrokeOutlines* outlines = nullptr);
    // With `area`, only the run of the stroke that reaches it is built (the painter paints no more).
    static void paintOutline(QPainter& painter, const std::vector<SP>& points, Argb color, double opacity, double scale,
                             const std::optional<QRectF>& area = std::nullopt);
    // The same from a shape already built (a kept outline's run).
    static void paintOutline(QPainter& painter, const QPainterPath& shape, Argb color, double opacity);
    static void paintHighlighter(QPainter& painter, const CommittedStroke& stroke, double scale);
    // The same from a kept layer (made and kept when it is not yet).
    static void paintHighlighter(QPainter& painter, const StrokePtr& stroke, double scale,
                                 HighlighterLayers& highlighters);
    static void paintHighlighter(QPainter& painter, const std::vector<SP>& points, Argb color, double opacity,
                                 double scale);
    static void paintEraser(QPainter& painter, const std::vector<SP>& points, double scale);
    // Screen area of a highlighter stroke's layer.
    static QRectF highlighterBounds(const std::vector<SP>& points, double scale);
};

} // namespace quirn
