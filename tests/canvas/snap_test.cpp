// Shape snap and the one-stroke recogniser on small synthetic strokes.
#include "canvas/stroke_outline.h"
#include "fake_ink_store.h"
#include "ink/shape_snap.h"
#include "ink/unistroke_recognizer.h"
#include "support/fake_clock.h"
#include "support/ink_table/ink_table.h"
#include "support/snapshot.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quirn;

namespace {

// Each side gives perSide points from its start and leaves its end to the next side; the last
// corner is then added exactly. Five corners at 12 a side give 4 * 12 + 1 = 49 points. The wobble,
// at most 0.6 units on each axis, takes its phase from the number of points so far, so every run
// draws the same stroke. Needs at least one corner.
std::vector<SP> polyline(std::vector<QPointF> corners, int perSide, double r = 1.5) {
    std::vector<SP> out;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i)
        for (int j = 0; j < perSide; ++j) {
            QPointF p = corners[i] + (corners[i + 1] - corners[i]) * (double(j) / perSide);
            // A steady hand is never quite steady.
            out.push_back(SP{p.x() + 0.6 * std::sin(out.size() * 1.7), p.y() + 0.6 * std::cos(out.size() * 2.3), r});
        }
    out.push_back(SP{corners.back().x(), corners.back().y(), r});
    return out;
}

// Makes n + 1 points, the last at the same angle as the first, so the loop closes up to the wobble
// of 2% of the radius (1.2 units at radius 60). Direction 1 runs clockwise on the page, where y
// grows downwards, and -1 the other way. The point radii cycle through 1.0, 1.2 and 1.4, unlike
// the even width of polyline.
std::vector<SP> circle(QPointF c, double radius, int n, double startAngle = 0.3, int direction = 1) {
    std::vector<SP> out;
    for (int i = 0; i <= n; ++i) {
        double a = startAngle + direction * 2 * std::numbers::pi * i / n;
        double wobble = 1 + 0.02 * std::sin(i * 0.9);
        out.push_back(
            SP{c.x() + radius * wobble * std::cos(a), c.y() + radius * wobble * std::sin(a), 1.0 + (i % 3) * 0.2});
    }
    return out;
}

// Each corner lies 144 degrees on from the last, starting at the top, so the sides cross. Five
// steps make two full turns and end on the first corner, giving 5 * 10 + 1 = 51 points.
std::vector<SP> star(QPointF c, double radius) {
    std::vector<QPointF> corners;
    for (int i = 0; i <= 5; ++i) {
        double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        corners.push_back(c + radius * QPointF(std::cos(a), std::sin(a)));
    }
    return polyline(corners, 10);
}

} // namespace

TEST(ShapeSnap, DeliberateShapeNeedsSizeAndPoints) {
    struct Row {
        const char* name;
        std::vector<SP> points;
        bool deliberate;
    };
    // The rows sit close to both limits: 77 by 41 is refused, while 78 wide with no height, or
    // 41.6 tall with no width, is enough by itself. The first row is 200 wide and fails on its
    // three points alone.
    const Row rows[] = {
        {"three points", {{0, 0, 1}, {100, 0, 1}, {200, 0, 1}}, false},
        {"small shape", {{0, 0, 1}, {77, 0, 1}, {77, 41, 1}, {0, 41, 1}}, false},
        {"wide enough", {{0, 0, 1}, {30, 0, 1}, {50, 0, 1}, {78, 0, 1}}, true},
        {"tall enough", {{0, 0, 1}, {0, 20, 1}, {0, 30, 1}, {0, 41.6, 1}}, true},
    };
    for (const Row& row : rows) EXPECT_EQ(looksDeliberateShape(row.points), row.deliberate) << row.name;
}

TEST(ShapeSnap, SnapsLinesCirclesAndRectangles) {
    struct Row {
        const char* name;
        std::vector<SP> points;
        std::size_t snappedCount; // 0: stays as drawn
    };
    // The last four are well over the size limits tested above (the L is 120 by 200), so it is
    // their form, not their size, that keeps them as drawn.
    const Row rows[] = {
        {"line", polyline({{100, 300}, {180, 305}}, 20), 17},
        {"steep line", polyline({{300, 100}, {320, 260}}, 30), 17},
        {"circle clockwise", circle({300, 400}, 60, 60), 49},
        {"circle anticlockwise", circle({300, 400}, 45, 40, 2.0, -1), 49},
        {"rectangle", polyline({{100, 100}, {260, 100}, {260, 200}, {100, 200}, {100, 100}}, 12), 33},
        {"tall rectangle from another corner",
         polyline({{200, 400}, {200, 200}, {300, 200}, {300, 400}, {200, 400}}, 12), 33},
        {"triangle", polyline({{200, 100}, {300, 270}, {100, 270}, {200, 100}}, 15), 0},
        {"star", star({400, 400}, 80), 0},
        {"big L", polyline({{100, 100}, {100, 300}, {220, 300}}, 15), 0},
        {"big Z", polyline({{100, 100}, {250, 100}, {100, 250}, {250, 250}}, 12), 0},
    };
    for (const Row& row : rows) {
        // The recogniser takes positions without radii. It must name a best match even for the
        // strokes that stay as drawn, so a count of 0 below means that a match was turned down,
        // not that there was none.
        auto match = UnistrokeRecognizer::defaults().recognize([&] {
            std::vector<QPointF> pts;
            for (const SP& p : row.points) pts.emplace_back(p.x, p.y);
            return pts;
        }());
        ASSERT_TRUE(match) << row.name;
        auto snapped = snapOnPage(row.points);
        // No snap counts as 0, so one comparison covers both outcomes.
        EXPECT_EQ(snapped ? snapped->size() : 0u, row.snappedCount)
            << row.name << ": best " << match->name << " " << match->score;
    }
}

TEST(ShapeSnap, CleanShapesTakeTheirSizeFromTheStroke) {
    auto line = snapOnPage(polyline({{100, 300}, {180, 300}}, 20, 1.5));
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->front().x, 100, 1) << "from the first resampled position";
    EXPECT_NEAR(line->back().x, 180, 1) << "to the last";
    // The stroke has the same radius throughout, so its median is 1.5 and each clean point must
    // carry exactly that.
    for (const SP& p : *line) EXPECT_DOUBLE_EQ(p.r, 1.5);

    auto round = snapOnPage(circle({300, 400}, 60, 60));
    ASSERT_TRUE(round);
    // The drawn circle starts at angle 0.3, near (357, 418), so the clean one does not take over
    // the pen's starting place.
    EXPECT_NEAR(round->front().x, 360, 3) << "starts at the rightmost point";
    EXPECT_NEAR(round->front().y, 400, 3);
    EXPECT_EQ(round->front(), round->back());
    // 48 steps make the full turn, so index 12 is a quarter of the way round, near (300, 460).
    EXPECT_GT((*round)[12].y, 400) << "runs clockwise on the page (y grows downwards)";

    auto box = snapOnPage(polyline({{100, 100}, {260, 100}, {260, 200}, {100, 200}, {100, 100}}, 12));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->front(), box->back());
    EXPECT_NEAR(box->front().x, 100, 1.5);
    EXPECT_NEAR(box->front().y, 100, 1.5);
    // 32 steps are shared by four sides, which puts the corners at indexes 0, 8, 16, 24 and 32.
    EXPECT_NEAR((*box)[8].x, 260, 1.5) << "second corner after eight points";
}

TEST(ShapeSnap, ScoreThreshold) {
    // A sloppy circle: recognised, but not confidently enough for a page snap.
    std::vector<SP> wobbly;
    for (int i = 0; i <= 40; ++i) {
        double a = 2 * std::numbers::pi * i / 40;
        // Three lobes swing the radius between 39 and 81 around 60.
        double r = 60 * (1 + 0.35 * std::sin(3 * a));
        wobbly.push_back(SP{300 + r * std::cos(a), 300 + r * std::sin(a), 1});
    }
    std::vector<QPointF> pts;
    for (const SP& p : wobbly) pts.emplace_back(p.x, p.y);
    auto match = UnistrokeRecognizer::defaults().recognize(pts);
    // A match has to exist for the refusal below to be about its score.
    ASSERT_TRUE(match);
    EXPECT_FALSE(snapShape(wobbly, 0.99)) << match->name << " " << match->score;
    // With a threshold of 0 the score cannot be what refuses this stroke.
    EXPECT_FALSE(snapShape(std::vector<SP>{{0, 0, 1}, {50, 0, 1}, {100, 0, 1}}, 0.0)) << "fewer than 4 points";
}

TEST(ShapeSnap, ResampleAndMedian) {
    std::vector<QPointF> seventy, ten;
    for (int i = 0; i < 70; ++i) seventy.emplace_back(i, 0);
    for (int i = 0; i < 10; ++i) ten.emplace_back(i * 7.0, i % 2);
    // A stroke that already has more than 64 points comes back unchanged; the ten-point one is
    // filled up to 64, keeping its first position.
    EXPECT_EQ(resampleForSnap(seventy), seventy);
    std::vector<QPointF> resampled = resampleForSnap(ten);
    EXPECT_EQ(resampled.size(), 64u);
    EXPECT_EQ(resampled.front(), ten.front());
    EXPECT_NEAR(resampled.back().x(), ten.back().x(), 1e-6);
    std::vector<QPointF> still{{5, 5}, {5, 5}, {5, 5}};
    // Without length there is no step to walk by, so the points come back as they were.
    EXPECT_EQ(resampleForSnap(still), still) << "no path length";

    std::vector<SP> four{{0, 0, 1}, {0, 0, 4}, {0, 0, 2}, {0, 0, 3}};
    // With an even count the upper of the two middle values is taken: 1, 2, 3, 4 gives 3, not 2.5.
    EXPECT_DOUBLE_EQ(medianWidth(four), 3);
    EXPECT_EQ(snapAnchor(four), QPointF(0, 0));
    std::vector<SP> spread{{10, 50, 9}, {90, 20, 9}, {40, 70, 9}};
    // Counting the radius of 9 would have given (99, 11).
    EXPECT_EQ(snapAnchor(spread), QPointF(90, 20)) << "top-right of the positions, radii not counted";
    // An empty stroke gives the origin.
    EXPECT_EQ(snapAnchor({}), QPointF(0, 0));
}

TEST(ShapeSnap, CleanShapePointCounts) {
    EXPECT_EQ(linePoints({0, 0}, {16, 0}, 1).size(), 17u);
    auto c = circlePoints({0, 0}, 10, 1);
    ASSERT_EQ(c.size(), 49u);
    EXPECT_NEAR(c[0].x, 10, 1e-12);
    // Looser than the check on the first point because the angle has gone a full turn and carries
    // rounding.
    EXPECT_NEAR(c[48].x, 10, 1e-9);
    auto r = rectPoints(InkRect{0, 0, 80, 40}, 2);
    ASSERT_EQ(r.size(), 33u);
    // The corners run clockwise from the top left and are compared exactly. The parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(r[8], (SP{80, 0, 2}));
    EXPECT_EQ(r[16], (SP{80, 40, 2}));
    EXPECT_EQ(r[24], (SP{0, 40, 2}));
    EXPECT_EQ(r[32], (SP{0, 0, 2}));
}

TEST(ShapeSnap, PaintsDrawnStrokesAndTheirCleanShapes) {
    const double scale = 0.75;
    QImage image(int(kPageWidth * scale), int(kPageHeight * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xFFFBF8F1));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xFFD8E1EC), 1));
    for (double y = kFirstRuleY; y < kPageHeight; y += kRuleSpacing)
        painter.drawLine(QPointF(0, y * scale), QPointF(image.width(), y * scale));
    painter.setPen(QPen(QColor(0xFFE8A0A0), 1));
    painter.drawLine(QPointF(kMarginX * scale, 0), QPointF(kMarginX * scale, image.height()));

    // The line, circle and rectangle should snap, while the triangle and star stay as drawn; that
    // is the count of 3 checked at the end.
    const std::vector<std::vector<SP>> drawn{
        polyline({{100, 120}, {420, 150}}, 30, 1.6),
        circle({250, 330}, 90, 70),
        polyline({{120, 520}, {460, 520}, {460, 700}, {120, 700}, {120, 520}}, 14, 1.4),
        polyline({{560, 500}, {690, 720}, {430, 720}, {560, 500}}, 15),
        star({560, 880}, 110),
    };
    int snappedCount = 0;
    for (const auto& points : drawn) {
        // The points stay in page units and the path builder applies the scale. The drawn stroke
        // is half transparent and goes down first, so the clean shape shows on top of it.
        painter.fillPath(buildInkStrokePath(points, scale), QColor(0x80808080));
        if (auto clean = snapOnPage(points)) {
            ++snappedCount;
            painter.fillPath(buildInkStrokePath(*clean, scale), QColor(0xFF1F4FB0));
        }
    }
    // The painter must let go of the image before it is saved.
    painter.end();
    test::saveArtifact(image, "canvas_shape_snap");
    EXPECT_EQ(snappedCount, 3);
}

namespace {

// The table holds positions only, so each point gets the same radius.
std::vector<SP> asPoints(const test::TableStroke& row, double r = 1.6) {
    std::vector<SP> out;
    for (QPointF p : row.samples) out.push_back(SP{p.x(), p.y(), r});
    return out;
}

// The name of the clean shape a snap made, by its point count.
std::string shapeOf(std::size_t count) {
    // This goes by the count alone: a stroke kept as drawn that happened to have 17 points would
    // also be called a line. The tests therefore check separately whether a snap took place.
    return count == 17 ? "line" : count == 49 ? "circle" : count == 33 ? "rectangle" : "?";
}

// The engine is built from the other three members, so it has to stay declared after them. The
// store then gets a pointer back to this engine, which ties the object to its place: do not copy
// or move it.
struct PagePath {
    test::FakeInkStore store;
    InkEventSink events;
    test::FakeClock clock;
    InkEditEngine engine{store, events, clock};
    PagePath() {
        store.engine = &engine;
        store.answerAtOnce = true;
        // Page 0 is installed empty before the tests add strokes to it.
        engine.installLoadedPage(0, {});
    }
};

} // namespace

// The shared table through a pen-up on the page: what the engine commits and stores. Handwriting
// stays exactly as written (no snap hint either); every rough shape becomes its clean shape.
TEST(ShapeSnap, TheTableOnThePage) {
    // Guards against a table that came out empty or cut short, with which the loop below would
    // pass without testing much.
    ASSERT_GE(test::handwritingThatNeverSnaps().size(), 60u) << "sources: " << test::sources().size();
    PagePath page;
    for (const test::TableStroke& row : test::handwritingThatNeverSnaps()) {
        const std::vector<SP> drawn = asPoints(row);
        const auto result =
            page.engine.addCommittedStroke(0, CommittedStroke::make(drawn, 0xFF0D0D0D, BrushTool::pen, 1));
        EXPECT_FALSE(result.snapped) << row.name << " became a " << shapeOf(result.stroke->points().size());
        // Comparing with both end iterators also catches a change in the number of points.
        EXPECT_TRUE(
            std::equal(drawn.begin(), drawn.end(), result.stroke->points().begin(), result.stroke->points().end()))
            << row.name << " was not kept as written";
        // Asked after each row, so that a wrong hint is reported under the name of the stroke that
        // was just added.
        EXPECT_FALSE(page.engine.takeSnapHint()) << row.name;
    }
    for (const test::TableStroke& row : test::shapesThatSnap()) {
        const auto result =
            page.engine.addCommittedStroke(0, CommittedStroke::make(asPoints(row), 0xFF0D0D0D, BrushTool::pen, 1));
        EXPECT_TRUE(result.snapped) << row.name;
        EXPECT_EQ(shapeOf(result.stroke->points().size()), test::expectedShape(row)) << row.name;
        EXPECT_TRUE(page.engine.takeSnapHint()) << row.name;
    }
}

// The photo strokes' bulk append snaps by the same rule.
TEST(ShapeSnap, TheTableInPhotoStrokes) {
    PagePath page;
    std::vector<StrokePtr> strokes;
    for (const test::TableStroke& row : test::handwritingThatNeverSnaps())
        strokes.push_back(CommittedStroke::make(asPoints(row), 0xFF0D0D0D, BrushTool::pen, 1));
    // Handwriting fills the indexes below this one and the rough shapes the rest, so the position
    // alone tells what to expect.
    const std::size_t words = strokes.size();
    for (const test::TableStroke& row : test::shapesThatSnap())
        strokes.push_back(CommittedStroke::make(asPoints(row), 0xFF0D0D0D, BrushTool::pen, 1));
    const std::vector<StrokePtr> kept = page.engine.addCommittedStrokes(0, strokes);
    // The loop indexes both lists together, so they must be equally long.
    ASSERT_EQ(kept.size(), strokes.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // This compares pointers, not points: a stroke left alone must come back as the same
        // object, and a snapped one as a different object.
        const bool snapped = kept[i] != strokes[i];
        EXPECT_EQ(snapped, i >= words) << (i < words ? test::handwritingThatNeverSnaps()[i].name
                                                     : test::shapesThatSnap()[i - words].name);
    }
}

// The table as it looks: each stroke of handwriting as kept, each rough shape drawn faint with its
// clean shape over it.
TEST(ShapeSnap, PaintsTheTable) {
    auto sheet = [](const std::vector<test::TableStroke>& rows, const char* name, bool withShapes) {
        const int columns = 6, cell = 260;
        // Rounds up so that a part-filled last row gets its space: 61 strokes in 6 columns need 11
        // rows.
        const int lines = int(rows.size() + columns - 1) / columns;
        QImage image(columns * cell, lines * cell, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xFFF1EBDD));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<SP> drawn = asPoints(rows[i], 1.2);
            const auto box = *positionBounds(drawn);
            // Leaves 12 pixels free on each side and only ever shrinks: a stroke 472 units wide is
            // drawn at half size, a small one at its own size.
            const double fit = std::min(1.0, (cell - 24) / std::max(box.width(), box.height()));
            p.save();
            // The transforms reach a point in reverse order: it is moved so that the stroke's box
            // starts at the origin, then scaled, then placed in its cell. Save and restore keep
            // one cell's transform out of the next.
            p.translate(int(i % columns) * cell + 12, int(i / columns) * cell + 12);
            p.scale(fit, fit);
            p.translate(-box.left, -box.top);
            p.fillPath(buildInkStrokePath(drawn, 1.0), withShapes ? QColor(0x60606060) : QColor(0xFF0D0D0D));
            if (withShapes)
                if (auto clean = snapOnPage(drawn)) p.fillPath(buildInkStrokePath(*clean, 1.0), QColor(0xFF1F4FB0));
            p.restore();
        }
        p.end();
        test::saveArtifact(image, name);
    };
    sheet(test::handwritingThatNeverSnaps(), "ink_table_handwriting", false);
    sheet(test::shapesThatSnap(), "ink_table_shapes", true);
}
