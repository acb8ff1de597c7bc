// PagePainter and InkRaster: the cache's thresholds and reuse, the highlighter's multiply layer,
// the live eraser's preview, and a few small pictures against reference PNGs.
#include "canvas/page_painter.h"

#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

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

    auto patched = appended;
    patched.back() = patched.back()->withId(7); // the id patch after a save: same length, new object
    raster.imageFor(makeStrokeList(patched), render, 0, size, 1, 0.5);
    EXPECT_EQ(raster.counters().fullRenders, 2);

    const StrokeList patchedList = makeStrokeList(patched);
    raster.imageFor(patchedList, render, 0, size, 2.5, 0.5);
    raster.imageFor(patchedList, render, 0, size, 3, 0.5);
    EXPECT_EQ(raster.counters().fullRenders, 3) << "ratios 2.5 and 3 both clamp to 2 and share one image";
    raster.imageFor(patchedList, render, 0, size, 3, 0.75);
    EXPECT_EQ(raster.counters().fullRenders, 4) << "a new scale renders again";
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
