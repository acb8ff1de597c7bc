// PagePainter and InkRaster: the cache's thresholds and reuse, the highlighter's multiply layer,
// the live eraser's preview, and a few small pictures against reference PNGs.
#include "canvas/page_painter.h"

#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace quirn {
namespace {

// A paint device that only records what was drawn on it.
class RecordingEngine final : public QPaintEngine {
public:
    int paths = 0;
    int images = 0;
    int multiplyImages = 0;
    int lines = 0;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;

    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyCompositionMode) mode = state.compositionMode();
    }
    void drawPath(const QPainterPath&) override { ++paths; }
    void drawLines(const QLineF*, int n) override { lines += n; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++paths; }
    void drawRects(const QRectF*, int) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++images; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        ++images;
        if (mode == QPainter::CompositionMode_Multiply) ++multiplyImages;
    }
    Type type() const override { return QPaintEngine::User; }
};

class RecordingDevice final : public QPaintDevice {
public:
    RecordingEngine engine;
    QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine); }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return 384;
        case PdmHeight:
            return 512;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 0;
        }
    }
};

StrokePtr line(double x0, double y0, double x1, double y1, BrushTool tool = BrushTool::pen,
               Argb color = kDefaultInkColor, double r = 2) {
    std::vector<SP> pts;
    for (int i = 0; i <= 10; ++i) pts.push_back(SP{x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10, r});
    return CommittedStroke::make(std::move(pts), color, tool, toolOpacity(tool));
}

std::vector<StrokePtr> strokes(int n) {
    std::vector<StrokePtr> out;
    for (int i = 0; i < n; ++i) out.push_back(line(80, 40 + i * 20, 600, 40 + i * 20));
    return out;
}

InkRaster::Render render = [](QPainter& p, QSizeF, double factor, const std::vector<StrokePtr>& list) {
    PagePainter::paintStrokes(p, list, 0.5 * factor);
};

TEST(InkRaster, CachesFromTwentyFourStrokesAndExtendsOnAppend) {
    InkRaster raster;
    const QSizeF size(384, 512);
    EXPECT_EQ(raster.imageFor(makeStrokeList(strokes(23)), render, 0, size, 1, 0.5), nullptr)
        << "23 are painted directly";
    EXPECT_FALSE(raster.holds(0));

    auto base = strokes(24);
    const StrokeList list24 = makeStrokeList(base);
    ASSERT_NE(raster.imageFor(list24, render, 0, size, 1, 0.5), nullptr);
    EXPECT_EQ(raster.counters().fullRenders, 1);
    raster.imageFor(list24, render, 0, size, 1, 0.5);
    EXPECT_EQ(raster.counters().hits, 1) << "the same list object is the same image";

    auto appended = base;
    appended.push_back(line(80, 700, 600, 700));
    const StrokeList list25 = makeStrokeList(appended);
    raster.imageFor(list25, render, 0, size, 1, 0.5);
    EXPECT_EQ(raster.counters().extensions, 1);
    EXPECT_EQ(raster.counters().fullRenders, 1);

    // The id patch after a save: same length, a new object of the same ink. Painting the whole
    // page again for it stalled the pen after every stroke.
    auto patched = appended;
    patched.back() = patched.back()->withId(7);
    raster.imageFor(makeStrokeList(patched), render, 0, size, 1, 0.5);
    EXPECT_EQ(raster.counters().fullRenders, 1) << "the same ink with an id is the same image";
    EXPECT_EQ(raster.counters().hits, 2);
    // An id patch and a new stroke at once still only extend.
    auto patchedAndAppended = appended;
    patchedAndAppended[3] = patchedAndAppended[3]->withId(8);
    patchedAndAppended.push_back(line(80, 720, 600, 720));
    raster.imageFor(makeStrokeList(patchedAndAppended), render, 0, size, 1, 0.5);
    EXPECT_EQ(raster.counters().extensions, 2);
    EXPECT_EQ(raster.counters().fullRenders, 1);
    // Other ink in the same place of the list (an erase, an undo) repaints only where it changed.
    auto replaced = patchedAndAppended;
    replaced[3] = line(80, 100, 300, 100);
    raster.imageFor(makeStrokeList(replaced), render, 0, size, 1, 0.5);
    EXPECT_EQ(raster.counters().repairs, 1);
    EXPECT_EQ(raster.counters().fullRenders, 1);

    const StrokeList patchedList = makeStrokeList(patched);
    raster.imageFor(patchedList, render, 0, size, 2.5, 0.5);
    raster.imageFor(patchedList, render, 0, size, 3, 0.5);
    EXPECT_EQ(raster.counters().fullRenders, 2) << "ratios 2.5 and 3 both clamp to 2 and share one image";
    raster.imageFor(patchedList, render, 0, size, 3, 0.75);
    EXPECT_EQ(raster.counters().fullRenders, 3) << "a new scale renders again";
}

TEST(InkRaster, AnExtendedImageEqualsOneRenderedWhole) {
    // Appending paints over the cached image in place; the result must be what a fresh render of
    // the whole list gives.
    const QSizeF size(384, 512);
    auto base = strokes(24);
    InkRaster extended;
    extended.imageFor(makeStrokeList(base), render, 0, size, 2, 0.5);
    base.push_back(line(100, 30, 500, 500, BrushTool::pen, 0xFFD0342C, 4));
    const StrokeList all = makeStrokeList(base);
    const QImage grown = *extended.imageFor(all, render, 0, size, 2, 0.5);
    ASSERT_EQ(extended.counters().extensions, 1);
    InkRaster fresh;
    const QImage whole = *fresh.imageFor(all, render, 0, size, 2, 0.5);
    EXPECT_EQ(grown.devicePixelRatio(), 2);
    EXPECT_LT(test::differingFraction(grown, whole, 2), 0.0005);
}

// A pen line sampled as a hand draws it, a point every few units.
StrokePtr sampledLine(QPointF from, QPointF to, BrushTool tool, Argb color, double r) {
    const int n = std::max(2, int(std::hypot(to.x() - from.x(), to.y() - from.y()) / 4));
    std::vector<SP> pts;
    for (int i = 0; i <= n; ++i) {
        const QPointF p = from + (to - from) * (double(i) / n);
        pts.push_back(SP{p.x(), p.y() + std::sin(i * 0.3) * 3, r});
    }
    return CommittedStroke::make(std::move(pts), color, tool, toolOpacity(tool));
}

// A crowded page: long crossing pen lines in two colours, a few markers and a dot, so a change
// touches ink that lies over and under other ink.
std::vector<StrokePtr> crowdedPage() {
    std::vector<StrokePtr> out;
    for (int i = 0; i < 30; ++i) {
        const Argb color = i % 3 == 0 ? 0xFFD0342C : kDefaultInkColor;
        out.push_back(
            sampledLine(QPointF(60 + i * 20, 40), QPointF(700 - i * 15, 980), BrushTool::pen, color, 2 + i % 4));
        if (i % 7 == 0)
            out.push_back(sampledLine(QPointF(60, 60 + i * 30), QPointF(700, 90 + i * 30), BrushTool::highlighter,
                                      0xFFF2D13A, 9));
    }
    out.push_back(CommittedStroke::make({{400, 500, 6}}, kDefaultInkColor, BrushTool::pen, 1)); // a dot
    return out;
}

// An edit of a cached page repaints only where ink went or came back; the image must then be what
// rendering the whole new list gives, whatever the edit was.
TEST(InkRaster, AnEditRepaintsOnlyWhatChangedAndMatchesAWholeRender) {
    const QSizeF size(384, 512);
    const auto base = crowdedPage();
    struct Case {
        const char* name;
        std::function<std::vector<StrokePtr>(std::vector<StrokePtr>)> edit;
        int repairs; // 0: the change renders the page whole
    };
    const std::vector<Case> cases = {
        {"an erase cuts a stroke in two",
         [](std::vector<StrokePtr> s) {
             const auto& p = s[10]->points();
             auto first = s[10]->withPoints({p.begin(), p.begin() + 4});
             auto second = s[10]->withPoints({p.begin() + 7, p.end()});
             s[10] = first;
             s.insert(s.begin() + 11, second);
             return s;
         },
         1},
        {"an undo takes the last stroke away",
         [](std::vector<StrokePtr> s) {
             s.pop_back();
             return s;
         },
         1},
        {"a marker under other ink goes",
         [](std::vector<StrokePtr> s) {
             s.erase(s.begin() + 1);
             return s;
         },
         1},
        {"a redo puts a stroke back without its id",
         [](std::vector<StrokePtr> s) {
             s[5] = s[5]->withoutId();
             s.erase(s.begin() + 20);
             return s;
         },
         1},
        {"strokes kept in another order",
         [](std::vector<StrokePtr> s) {
             std::swap(s[2], s[12]);
             return s;
         },
         0},
        {"a marker under everything covers the page",
         [](std::vector<StrokePtr> s) {
             std::vector<SP> zigzag;
             for (int row = 0; row < 52; ++row)
                 for (int k = 0; k <= 40; ++k)
                     zigzag.push_back(SP{row % 2 ? 768 - k * 19.2 : k * 19.2, row * 20.0, 12});
             s.insert(s.begin(), CommittedStroke::make(std::move(zigzag), 0xFFF2D13A, BrushTool::highlighter, 0.18));
             return s;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InkRaster raster;
        raster.imageFor(makeStrokeList(base), render, 0, size, 2, 0.5);
        const StrokeList edited = makeStrokeList(c.edit(base));
        const QImage repaired = *raster.imageFor(edited, render, 0, size, 2, 0.5);
        EXPECT_EQ(raster.counters().repairs, c.repairs);
        EXPECT_EQ(raster.counters().fullRenders, c.repairs == 0 ? 2 : 1);
        InkRaster fresh;
        const QImage whole = *fresh.imageFor(edited, render, 0, size, 2, 0.5);
        EXPECT_LT(test::differingFraction(repaired, whole, 2), 0.0005);
        if (c.repairs == 1 && std::string(c.name).starts_with("an erase"))
            test::saveArtifact(repaired, QStringLiteral("raster_repaired_after_erase"));
    }
}

TEST(InkRaster, FindsWhatAnEditChanged) {
    const auto base = crowdedPage();
    auto erased = base;
    erased.erase(erased.begin() + 3);
    const auto region = InkRaster::changedRegion(base, erased, 1.0);
    ASSERT_TRUE(region);
    const QRegion gone = InkRaster::inkRegion(*base[3], 1.0);
    EXPECT_EQ(region->intersected(gone), gone) << "all of the erased stroke's ink";
    double area = 0;
    for (const QRect& r : *region) area += double(r.width()) * r.height();
    EXPECT_LT(area, 768 * 1024 / 10.0) << "a line across the page is a band along it, not the page";
    // The store's id patch and an eraser stroke in the list change no ink.
    auto patched = base;
    patched[4] = patched[4]->withId(9);
    patched.push_back(CommittedStroke::make({{300, 300, 8}, {320, 300, 8}}, 0, BrushTool::eraser, 1));
    EXPECT_TRUE(InkRaster::changedRegion(base, patched, 1.0)->isEmpty());
    // Strokes kept in another order: no region will do.
    auto swapped = base;
    std::swap(swapped[0], swapped[5]);
    EXPECT_FALSE(InkRaster::changedRegion(base, swapped, 1.0));
    // A dot is drawn as a disc that may reach past its points' box.
    // Its disc of radius 3.5 and a pixel of soft edge around it.
    const auto dot = CommittedStroke::make({{100, 100, 2}, {100, 105, 2}}, kDefaultInkColor, BrushTool::pen, 1);
    EXPECT_TRUE(InkRaster::inkArea(*dot, 1.0).contains(QRectF(100 - 4.5, 102.5 - 4.5, 9, 9)));
}

TEST(InkRaster, KeepsThreePagesAndEvictsTheLeastRecentlyUsed) {
    InkRaster raster;
    const QSizeF size(384, 512);
    std::vector<StrokeList> lists;
    for (int p = 0; p < 4; ++p) lists.push_back(makeStrokeList(strokes(24)));
    for (int p = 0; p < 3; ++p) raster.imageFor(lists[p], render, p, size, 1, 0.5);
    raster.imageFor(lists[0], render, 0, size, 1, 0.5); // page 0 used again: page 1 is now the oldest
    raster.imageFor(lists[3], render, 3, size, 1, 0.5);
    EXPECT_EQ(raster.size(), 3u);
    EXPECT_TRUE(raster.holds(0));
    EXPECT_FALSE(raster.holds(1));
    EXPECT_TRUE(raster.holds(2));
    EXPECT_TRUE(raster.holds(3));
    EXPECT_EQ(raster.counters().evictions, 1);
}

TEST(PagePainter, PaintsDirectlyBelowTheThresholdAndFromTheCacheAbove) {
    struct Row {
        int strokes;
        bool useRaster;
        int wantPaths;
        int wantImages;
    };
    const Row rows[] = {{23, true, 23, 0}, {24, true, 0, 1}, {24, false, 24, 0}};
    for (const Row& r : rows) {
        RecordingDevice device;
        InkRaster raster;
        PagePainter pp;
        pp.committed = makeStrokeList(strokes(r.strokes));
        pp.scale = 0.5;
        pp.paper = false;
        pp.raster = r.useRaster ? &raster : nullptr;
        {
            QPainter p(&device);
            pp.paint(p, QSizeF(384, 512));
        }
        EXPECT_EQ(device.engine.paths, r.wantPaths) << r.strokes << " strokes, cache " << r.useRaster;
        EXPECT_EQ(device.engine.images, r.wantImages) << r.strokes << " strokes, cache " << r.useRaster;
    }
}

TEST(PagePainter, HighlighterIsAMultipliedLayerAndEraserStrokesPaintNothing) {
    RecordingDevice device;
    PagePainter pp;
    pp.committed = makeStrokeList({line(80, 100, 600, 100, BrushTool::highlighter, 0xFFF2D43C, 8),
                                   line(80, 200, 600, 200, BrushTool::eraser),
                                   CommittedStroke::make({}, kDefaultInkColor, BrushTool::pen, 1)});
    pp.scale = 0.5;
    pp.paper = false;
    {
        QPainter p(&device);
        pp.paint(p, QSizeF(384, 512));
    }
    EXPECT_EQ(device.engine.multiplyImages, 1);
    EXPECT_EQ(device.engine.paths, 0);
}

QImage paintToImage(const PagePainter& pp, QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    pp.paint(p, QSizeF(size));
    return img;
}

TEST(PagePainter, HighlighterMultipliesInkBelowAndDoesNotDarkenItsOwnOverlaps) {
    PagePainter pp;
    pp.scale = 0.25;
    // Black ink under a yellow highlighter that doubles back over itself.
    std::vector<SP> zig{{100, 400, 10}, {600, 400, 10}, {100, 404, 10}};
    pp.committed = makeStrokeList({line(300, 300, 300, 500, BrushTool::pen, kDefaultInkColor, 6),
                                   CommittedStroke::make(zig, 0xFFF2D43C, BrushTool::highlighter, 1.0)});
    const QImage img = paintToImage(pp, QSize(192, 256));
    test::saveArtifact(img, QStringLiteral("painter_highlighter"));
    const QColor ink = img.pixelColor(75, 100);    // pen ink under the highlighter
    const QColor single = img.pixelColor(140, 99); // highlighter, passes once... and twice (doubled back)
    const QColor onPaper = img.pixelColor(40, 100);
    EXPECT_LT(ink.lightness(), 40) << "multiply keeps dark ink dark";
    EXPECT_GT(onPaper.red(), 200);
    EXPECT_LT(onPaper.blue(), 120) << "highlighter tints the paper";
    EXPECT_NEAR(single.blue(), onPaper.blue(), 6) << "a stroke's own overlap does not darken";
}

// Kept marker layers paint exactly the pixels fresh ones do: whole, clipped to part of a marker,
// under another scale and offset, at twice the pixel ratio, and after a marker is replaced by
// another.
TEST(PagePainter, KeptHighlighterLayersPaintTheSamePixelsAsFreshOnes) {
    const std::vector<SP> zig{{100, 400, 10}, {600, 400, 10}, {100, 404, 10}};
    std::vector<StrokePtr> ink{line(300, 300, 300, 500, BrushTool::pen, kDefaultInkColor, 6),
                               CommittedStroke::make(zig, 0xFFF2D43C, BrushTool::highlighter, 1.0),
                               line(120, 200, 500, 260, BrushTool::highlighter, 0x663FC4F6, 14)};
    HighlighterLayers kept;
    const auto paint = [&](HighlighterLayers* layers, double scale, QPointF offset, std::optional<QRectF> clip,
                           qreal dpr) {
        QImage img(QSize(192, 256) * int(dpr), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::white);
        QPainter p(&img);
        p.translate(offset);
        if (clip) p.setClipRect(*clip);
        PagePainter::paintStrokes(p, ink, scale, clip, layers);
        return img;
    };
    const struct {
        double scale;
        QPointF offset;
        std::optional<QRectF> clip;
        qreal dpr;
    } cases[] = {
        {0.25, {0, 0}, std::nullopt, 1},
        {0.25, {0, 0}, QRectF(60, 90, 30, 14), 1},
        {0.25, {0, 0}, QRectF(10, 10, 80, 200), 1},
        {0.3, {0.5, 3.25}, std::nullopt, 1},
        {0.3, {0.5, 3.25}, QRectF(40.5, 50.25, 61, 70), 1},
        {0.25, {0, 0}, std::nullopt, 2},
        {0.25, {0, 0}, QRectF(60, 90, 30, 14), 2},
    };
    for (const auto& c : cases) {
        const QImage fresh = paint(nullptr, c.scale, c.offset, c.clip, c.dpr);
        EXPECT_EQ(paint(&kept, c.scale, c.offset, c.clip, c.dpr), fresh) << c.scale << " made";
        EXPECT_EQ(paint(&kept, c.scale, c.offset, c.clip, c.dpr), fresh) << c.scale << " kept";
    }
    EXPECT_EQ(kept.size(), 2u);
    ink[2] = line(140, 220, 520, 300, BrushTool::highlighter, 0x663FC4F6, 14);
    EXPECT_EQ(paint(&kept, 0.25, {0, 0}, std::nullopt, 2), paint(nullptr, 0.25, {0, 0}, std::nullopt, 2));
}

// Kept outlines paint exactly the pixels painting afresh does, as a pen's samples repaint small
// areas one after another over a crowded page (crossing lines, markers, a dot and an eraser
// stroke, under a live stroke), at another scale, and once the list has changed under them.
TEST(PagePainter, KeptOutlinesPaintTheSamePixelsAsFreshOnes) {
    std::vector<StrokePtr> page = crowdedPage();
    page.push_back(line(100, 100, 600, 900, BrushTool::eraser));
    StrokeOutlines kept;
    HighlighterLayers layers;
    std::vector<SP> live;
    for (int i = 0; i < 90; ++i) live.push_back(SP{80 + i * 7.0, 480 + 40 * std::sin(i / 6.0), 2.5});
    const auto paint = [&](StrokeOutlines* outlines, const StrokeList& list, double scale, const QRectF& area) {
        QImage img(QSize(384, 512), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setClipRect(area);
        PagePainter pp;
        pp.committed = list;
        pp.livePoints = live;
        pp.scale = scale;
        pp.paper = false;
        pp.clip = area;
        pp.highlighters = &layers;
        pp.outlines = outlines;
        pp.paint(p, QSizeF(img.size()));
        return img;
    };
    const auto walk = [&](const StrokeList& list, double scale, const char* name) {
        // Small areas along the live stroke, as its samples repaint them, and the whole page.
        for (int i = 0; i < 90; i += 3) {
            const QRectF area(live[size_t(i)].x * scale - 9, live[size_t(i)].y * scale - 9, 18, 18);
            ASSERT_EQ(paint(&kept, list, scale, area), paint(nullptr, list, scale, area)) << name << " sample " << i;
        }
        const QRectF whole(0, 0, 384, 512);
        EXPECT_EQ(paint(&kept, list, scale, whole), paint(nullptr, list, scale, whole)) << name << " whole";
    };
    const StrokeList first = makeStrokeList(page);
    walk(first, 0.5, "first");
    EXPECT_LT(kept.built(), first->size()) << "only the strokes painted are worked out";
    walk(first, 0.4, "rescaled");
    page.insert(page.begin() + 3, sampledLine(QPointF(90, 700), QPointF(690, 930), BrushTool::pen, 0xFFD0342C, 3));
    page.erase(page.begin() + 10);
    walk(makeStrokeList(page), 0.4, "changed list");
}

TEST(PagePainter, LiveEraserShowsThePaperAndBypassesTheCache) {
    InkRaster raster;
    PagePainter pp;
    pp.scale = 0.25;
    auto list = strokes(24);
    list.push_back(line(80, 600, 600, 600, BrushTool::pen, kDefaultInkColor, 8));
    pp.committed = makeStrokeList(list);
    pp.raster = &raster;
    pp.brush.tool = BrushTool::eraser;
    pp.livePoints = {{300, 560, 20}, {300, 640, 20}};
    const QImage img = paintToImage(pp, QSize(192, 256));
    test::saveArtifact(img, QStringLiteral("painter_live_eraser"));
    EXPECT_EQ(raster.counters().fullRenders, 0);
    EXPECT_EQ(img.pixel(75, 150), QColor::fromRgba(kPaperColor).rgb()) << "the ink under the eraser is cleared";
    EXPECT_LT(img.pixelColor(40, 150).lightness(), 80) << "the ink beside it stays";
}

// Dragging the eraser over a busy page takes its ink from the page's cached image instead of
// painting every stroke again on each sample, and shows the same preview.
TEST(PagePainter, LiveEraserOverACachedPageUsesItsImage) {
    InkRaster raster;
    PagePainter pp;
    pp.scale = 0.5;
    pp.committed = makeStrokeList(crowdedPage());
    pp.raster = &raster;
    paintToImage(pp, QSize(384, 512)); // caches the page
    ASSERT_EQ(raster.counters().fullRenders, 1);
    pp.brush.tool = BrushTool::eraser;
    pp.livePoints = {{300, 400, 20}, {420, 520, 20}};
    pp.clip = QRectF(100, 150, 150, 150);
    QImage cachedWay(384, 512, QImage::Format_ARGB32_Premultiplied);
    cachedWay.fill(Qt::white);
    {
        QPainter p(&cachedWay);
        p.setClipRect(*pp.clip);
        pp.paint(p, QSizeF(384, 512));
    }
    EXPECT_EQ(raster.counters().fullRenders, 1);
    EXPECT_EQ(raster.counters().hits, 0) << "looked at, not rendered or counted as a frame's image";
    PagePainter direct = pp;
    direct.raster = nullptr;
    QImage directWay(384, 512, QImage::Format_ARGB32_Premultiplied);
    directWay.fill(Qt::white);
    {
        QPainter p(&directWay);
        p.setClipRect(*pp.clip);
        direct.paint(p, QSizeF(384, 512));
    }
    test::saveArtifact(cachedWay, QStringLiteral("painter_live_eraser_cached"));
    EXPECT_LT(test::differingFraction(cachedWay, directWay, 3), 0.001);
    EXPECT_EQ(cachedWay.pixel(180, 230), QColor::fromRgba(kPaperColor).rgb()) << "the eraser's path shows the paper";
}

double distanceToPolyline(QPointF p, const std::vector<SP>& pts, double scale) {
    double best = 1e9;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const QPointF a(pts[i].x * scale, pts[i].y * scale), b(pts[i + 1].x * scale, pts[i + 1].y * scale);
        const QPointF ab = b - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
        const QPointF d = p - (a + ab * t);
        best = std::min(best, std::hypot(d.x(), d.y()));
    }
    return best;
}

// The marker on a curve, a sharp corner and a loop that crosses itself: one clean band of its
// width along the line. Every pixel well inside the band is covered at the same strength (no
// holes, no seams, no darker overlap) and nothing lies well outside it (no fans or spikes).
TEST(PagePainter, HighlighterIsOneCleanBandOnCurvesCornersAndOverlaps) {
    struct Shape {
        const char* name;
        std::vector<SP> points;
    };
    std::vector<SP> curve, corner, loop;
    for (int i = 0; i <= 60; ++i)
        curve.push_back(SP{120 + 260 * std::cos(i / 24.0), 560 - 260 * std::sin(i / 24.0), 9});
    for (int i = 0; i <= 30; ++i) corner.push_back(SP{100 + i * 10.0, 300 + i * 14.0, 9});
    for (int i = 1; i <= 30; ++i) corner.push_back(SP{400 + i * 10.0, 720 - i * 14.0, 9});
    for (int i = 0; i <= 90; ++i)
        loop.push_back(SP{380 + 170 * std::sin(i / 14.0) + i * 2.0, 500 - 170 * std::cos(i / 14.0) + 170, 9});
    const Shape shapes[] = {{"curve", curve}, {"corner", corner}, {"loop", loop}};
    const double scale = 0.5;
    for (const Shape& shape : shapes) {
        PagePainter pp;
        pp.scale = scale;
        pp.paper = false;
        pp.committed = makeStrokeList({CommittedStroke::make(shape.points, 0xFF3060F0, BrushTool::highlighter, 1.0)});
        const QImage img = paintToImage(pp, QSize(384, 512));
        test::saveArtifact(img, QStringLiteral("painter_highlighter_%1").arg(QLatin1String(shape.name)));
        const double r = 9 * scale;
        int holes = 0, spikes = 0, uneven = 0;
        const QRgb full = qRgb(0x30, 0x60, 0xF0);
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const double d = distanceToPolyline(QPointF(x + 0.5, y + 0.5), shape.points, scale);
                const QRgb px = img.pixel(x, y);
                if (d < r - 1.0) {
                    if (px == qRgb(255, 255, 255))
                        ++holes;
                    else if (std::abs(qRed(px) - qRed(full)) > 6 || std::abs(qBlue(px) - qBlue(full)) > 6)
                        ++uneven;
                } else if (d > r + 1.5 && px != qRgb(255, 255, 255)) {
                    ++spikes;
                }
            }
        }
        EXPECT_EQ(holes, 0) << shape.name;
        EXPECT_EQ(uneven, 0) << shape.name;
        EXPECT_EQ(spikes, 0) << shape.name;
    }
}

TEST(PagePainter, LiveHighlighterLooksAsItWillOnceCommitted) {
    std::vector<SP> pts;
    for (int i = 0; i <= 40; ++i) pts.push_back(SP{100 + i * 12.0, 400 + 60 * std::sin(i / 5.0), 9});
    PagePainter live;
    live.scale = 0.5;
    live.brush = BrushConfig{BrushTool::highlighter, BrushSize::medium, 0xFFF2D43C};
    live.livePoints = pts;
    PagePainter committed;
    committed.scale = 0.5;
    committed.committed =
        makeStrokeList({CommittedStroke::make(pts, 0xFFF2D43C, BrushTool::highlighter, live.brush.preset().opacity)});
    const QImage a = paintToImage(live, QSize(384, 512)), b = paintToImage(committed, QSize(384, 512));
    test::saveArtifact(a, QStringLiteral("painter_highlighter_live"));
    EXPECT_LT(test::differingFraction(a, b, 2), 0.0005);
}

// The dot of an i beside a pen line: a tap (two samples at one place) and a tiny wiggle both leave
// a round dot at least as wide as the pen's line.
TEST(PagePainter, DotsAreRoundAndAtLeastAsWideAsThePensLine) {
    const double r = 0.8; // the medium pen
    std::vector<SP> stem;
    for (int i = 0; i <= 20; ++i) stem.push_back(SP{200, 300 + i * 2.5, r});
    const std::vector<SP> tap{{200, 280, r}, {200, 280, r}};
    const std::vector<SP> wiggle{{260, 280, r}, {260.6, 280.4, r}, {261, 280.1, r}};
    std::vector<SP> stem2 = stem;
    for (SP& p : stem2) p.x += 60;
    PagePainter pp;
    pp.scale = 4;
    pp.committed = makeStrokeList({CommittedStroke::make(stem, kDefaultInkColor, BrushTool::pen, 1),
                                   CommittedStroke::make(tap, kDefaultInkColor, BrushTool::pen, 1),
                                   CommittedStroke::make(stem2, kDefaultInkColor, BrushTool::pen, 1),
                                   CommittedStroke::make(wiggle, kDefaultInkColor, BrushTool::pen, 1)});
    QImage img(QSize(400, 360), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.translate(-180 * 4 + 20, -260 * 4 + 20);
        pp.paint(p, QSizeF(768 * 4, 1024 * 4));
    }
    test::saveArtifact(img, QStringLiteral("painter_dotted_i"));
    // Page (x, 280) lands at ((x - 180) * 4 + 20, 20 * 4 + 20). The line is 2 r * 4 = 6.4 px wide.
    auto inkAcross = [&](int cx, int cy) {
        int n = 0;
        for (int x = cx - 12; x <= cx + 12; ++x) n += qGray(img.pixel(x, cy)) < 128 ? 1 : 0;
        return n;
    };
    EXPECT_GE(inkAcross((200 - 180) * 4 + 20, 100), 6) << "the tap's dot";
    EXPECT_GE(inkAcross(int((260.5 - 180) * 4 + 20), 100), 6) << "the wiggle's dot";
    EXPECT_GE(inkAcross((200 - 180) * 4 + 20, (330 - 260) * 4 + 20), 6) << "the stem at full width";
}

// Small fixtures against reference PNGs (tests/canvas/reference). A missing reference is written
// into the artifacts folder for review instead.
TEST(PagePainter, MatchesReferencePictures) {
    struct Fixture {
        const char* name;
        std::vector<StrokePtr> ink;
    };
    std::vector<SP> curve;
    for (int i = 0; i <= 40; ++i)
        curve.push_back(SP{100 + i * 14.0, 300 + 80 * std::sin(i / 6.0), 1.5 + (i % 10) * 0.3});
    const Fixture fixtures[] = {
        {"paper_only", {}},
        {"pen_curve", {CommittedStroke::make(curve, kDefaultInkColor, BrushTool::pen, 1)}},
        {"highlighted_line",
         {line(80, 500, 700, 500, BrushTool::pen, 0xFFD0342C, 3),
          line(60, 500, 720, 500, BrushTool::highlighter, 0xFFF2D43C, 12)}},
    };
    const QString refDir = qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/tests/canvas/reference/");
    for (const Fixture& f : fixtures) {
        PagePainter pp;
        pp.scale = 0.25;
        pp.committed = makeStrokeList(f.ink);
        const QImage img = paintToImage(pp, QSize(192, 256)).convertToFormat(QImage::Format_ARGB32);
        const QString name = QStringLiteral("painter_%1").arg(QLatin1String(f.name));
        test::saveArtifact(img, name);
        QImage ref(refDir + name + QStringLiteral(".png"));
        if (ref.isNull()) {
            ADD_FAILURE() << "no reference " << qPrintable(refDir + name) << "; review the artifact and copy it there";
            continue;
        }
        EXPECT_LT(test::differingFraction(img, ref.convertToFormat(QImage::Format_ARGB32)), 0.005) << f.name;
    }
}

} // namespace
} // namespace quirn

#include "canvas/brush_program.h"
#include "canvas/stroke_outline.h"

#include <QtGui/QPicture>

#include <optional>

namespace quirn {
namespace {

// The brush path on or off for one test.
struct BrushPath {
    bool was = BrushProgram::enabled();
    explicit BrushPath(bool on) { BrushProgram::setEnabled(on); }
    ~BrushPath() { BrushProgram::setEnabled(was); }
};

// A handwritten loop of a word, the same for every tool.
std::vector<SP> wordLoop(double x0, double y0, double r) {
    std::vector<SP> pts;
    for (int i = 0; i <= 90; ++i) {
        const double t = i * 0.12;
        pts.push_back(
            SP{x0 + i * 1.4 + 6 * std::cos(t * 2.2), y0 + 9 * std::sin(t * 2.2), r * (0.85 + 0.3 * std::sin(t))});
    }
    return pts;
}

// Pen, pencil and highlighter through the brush at 1x, 2x and 4x device pixels: the pen lays solid
// ink, the pencil grainy graphite of the same shape, the highlighter its flat band. The pictures
// are saved for looking at.
TEST(BrushProgram, PenPencilAndHighlighterAtOneTwoAndFourTimes) {
    BrushPath brush(true);
    for (int dpr : {1, 2, 4}) {
        SCOPED_TRACE(dpr);
        PagePainter pp;
        pp.scale = 1.5;
        pp.paper = true;
        pp.committed = makeStrokeList({
            CommittedStroke::make(wordLoop(40, 40, 1.3), kDefaultInkColor, BrushTool::pen, 1),
            CommittedStroke::make(wordLoop(40, 90, 1.3), kDefaultInkColor, BrushTool::pencil, 1),
            CommittedStroke::make(wordLoop(40, 140, 2.4), kDefaultInkColor, BrushTool::pencil, 1),
            CommittedStroke::make(wordLoop(40, 190, 9), 0xFFFFD000, BrushTool::highlighter, 0.18),
        });
        auto paintAt = [&](bool brushOn) {
            BrushPath path(brushOn);
            QImage img(QSize(300 * dpr, 330 * dpr), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::white);
            QPainter p(&img);
            pp.paint(p, QSizeF(768 * 1.5, 1024 * 1.5));
            return img;
        };
        const QImage img = paintAt(true), solid = paintAt(false);
        test::saveArtifact(img, QStringLiteral("brush_pen_pencil_highlighter_%1x").arg(dpr));

        // The pixels well inside a row's ink (dark in the filled outline): how dark the brush laid
        // them and how evenly.
        auto row = [&](double top) {
            struct Stats {
                int inked = 0;
                double mean = 0, spread = 0;
            } s;
            std::vector<int> grey;
            for (int y = int(top * 1.5 * dpr); y < int((top + 30) * 1.5 * dpr); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(solid.pixel(x, y)) < 40) grey.push_back(qGray(img.pixel(x, y)));
            s.inked = int(grey.size());
            for (int g : grey) s.mean += g;
            if (!grey.empty()) s.mean /= double(grey.size());
            for (int g : grey) s.spread += (g - s.mean) * (g - s.mean);
            if (!grey.empty()) s.spread = std::sqrt(s.spread / double(grey.size()));
            return s;
        };
        const auto pen = row(25), pencil = row(125);
        ASSERT_GT(pen.inked, 0);
        ASSERT_GT(pencil.inked, 0);
        EXPECT_LT(pen.mean, 40) << "the pen lays dark, solid ink";
        EXPECT_LT(pen.spread, 12);
        EXPECT_GT(pencil.mean, pen.mean + 25) << "the pencil is lighter graphite";
        EXPECT_GT(pencil.spread, 2 * pen.spread) << "with the paper's grain in it";
        EXPECT_GT(pencil.spread, pen.spread + 8) << "with the paper's grain in it";
    }
}

// The brush and the outline path paint the same shape: they cover the same pixels but for the
// soft edge, on a whole page and through a clipped repaint alike.
TEST(BrushProgram, CoversWhatTheOutlinePathCovers) {
    std::vector<StrokePtr> strokes;
    for (int i = 0; i < 12; ++i)
        strokes.push_back(CommittedStroke::make(wordLoop(30 + (i % 3) * 180, 40 + (i / 3) * 60, 1.0 + 0.3 * (i % 3)),
                                                kDefaultInkColor, BrushTool::pen, 1));
    auto painted = [&](bool brushOn, std::optional<QRectF> clip) {
        BrushPath brush(brushOn);
        QImage img(QSize(1200, 600), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (clip) p.setClipRect(*clip);
        PagePainter::paintStrokes(p, strokes, 2.0, clip);
        return img;
    };
    const QImage outline = painted(false, std::nullopt), brushed = painted(true, std::nullopt);
    int inOutline = 0, inBoth = 0, inBrush = 0;
    for (int y = 0; y < outline.height(); ++y)
        for (int x = 0; x < outline.width(); ++x) {
            const bool a = qGray(outline.pixel(x, y)) < 128, b = qGray(brushed.pixel(x, y)) < 128;
            inOutline += a;
            inBrush += b;
            inBoth += a && b;
        }
    ASSERT_GT(inOutline, 1000);
    EXPECT_GT(double(inBoth) / inOutline, 0.95);
    EXPECT_GT(double(inBoth) / inBrush, 0.95);
    // A repaint of a small area paints what the whole page has there.
    const QRectF area(300, 100, 150, 90);
    const QImage part = painted(true, area);
    EXPECT_EQ(part.copy(area.toRect()), brushed.copy(area.toRect()));
}

// A vector device (a PDF, a picture) is given the outline path.
TEST(BrushProgram, AVectorDeviceGetsTheOutline) {
    BrushPath brush(true);
    const std::vector<SP> pts = wordLoop(20, 30, 1.3);
    QPicture withBrush, withOutline;
    {
        QPainter p(&withBrush);
        BrushProgram::paint(p, pts, kDefaultInkColor, 1, 2.0, true);
    }
    {
        QPainter p(&withOutline);
        p.fillPath(buildInkStrokePath(pts, 2.0), QColor::fromRgba(kDefaultInkColor));
    }
    EXPECT_EQ(withBrush.size(), withOutline.size());
}

} // namespace
} // namespace quirn

#include <QtGui/QPaintEvent>
#include <QtWidgets/QWidget>

namespace quirn {
namespace {

// A widget that paints one pen stroke, for the brush inside a window.
class InkWidget final : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<StrokePtr> strokes;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(10, 5); // as the column places a page
        PagePainter::paintStrokes(p, strokes, 1.5, QRectF(e->rect()).translated(-10, -5));
    }
};

// A widget away from its window's corner (the page column below the title strip) gets the brush's
// ink where its strokes are, as the outline path paints them.
TEST(BrushProgram, PaintsInPlaceInAWidgetAwayFromTheWindowsCorner) {
    QWidget window;
    window.resize(520, 420);
    auto* inner = new InkWidget(&window);
    inner->setGeometry(120, 90, 360, 300);
    for (int i = 0; i < 3; ++i)
        inner->strokes.push_back(
            CommittedStroke::make(wordLoop(20, 30 + i * 60, 1.3), kDefaultInkColor, BrushTool::pen, 1));
    auto grabbed = [&](bool brushOn) {
        BrushPath brush(brushOn);
        return window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage outline = grabbed(false), brushed = grabbed(true);
    test::saveArtifact(brushed, QStringLiteral("brush_in_an_inner_widget"));
    int inOutline = 0, inBoth = 0, inBrush = 0;
    for (int y = 0; y < outline.height(); ++y)
        for (int x = 0; x < outline.width(); ++x) {
            const bool a = qGray(outline.pixel(x, y)) < 128, b = qGray(brushed.pixel(x, y)) < 128;
            inOutline += a;
            inBrush += b;
            inBoth += a && b;
        }
    ASSERT_GT(inOutline, 500);
    EXPECT_GT(double(inBoth) / inOutline, 0.95);
    EXPECT_GT(double(inBoth) / std::max(1, inBrush), 0.95);
}

} // namespace
} // namespace quirn
