// Stroke outline geometry: dots, tapers, speed narrowing and the degenerate strokes.
#include "canvas/stroke_outline.h"
#include "support/snapshot.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

using namespace quirn;

namespace {

std::vector<SP> straight(int n, double r, double step = 10) {
    std::vector<SP> pts;
    for (int i = 0; i < n; ++i) pts.push_back(SP{i * step, 0, r});
    return pts;
}

// The box of a stroke's points.
QRectF boxOf(const std::vector<SP>& points) {
    QRectF box(points[0].x, points[0].y, 0, 0);
    for (const SP& p : points) box |= QRectF(p.x, p.y, 0.001, 0.001);
    return box;
}

// A path's elements and fill rule, to compare paths exactly.
std::pair<std::vector<std::tuple<int, double, double>>, Qt::FillRule> elements(const QPainterPath& path) {
    std::vector<std::tuple<int, double, double>> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.emplace_back(path.elementAt(i).type, path.elementAt(i).x, path.elementAt(i).y);
    return {out, path.fillRule()};
}

// Half of the outline's width at stroke point i.
double halfWidth(const InkOutline& o, int i) {
    const int n = static_cast<int>(o.outline.size()) / 2;
    QPointF a = o.outline[i], b = o.outline[2 * n - 1 - i];
    return std::hypot(a.x() - b.x(), a.y() - b.y()) / 2;
}

} // namespace

TEST(StrokeOutline, NoPointsAndOnePoint) {
    InkOutline none = buildInkStrokeOutline({}, 1);
    EXPECT_FALSE(none.dot);
    EXPECT_TRUE(none.outline.empty());
    EXPECT_TRUE(buildInkStrokePath({}, 1).isEmpty());

    struct Row {
        double r, scale, expected;
    };
    for (Row row : {Row{0.1, 1, 0.4}, Row{3, 2, 6}}) {
        SP p{5, 7, row.r};
        InkOutline dot = buildInkStrokeOutline(std::span(&p, 1), row.scale);
        ASSERT_TRUE(dot.dot);
        EXPECT_DOUBLE_EQ(dot.dot->radius, row.expected);
        EXPECT_EQ(dot.dot->centre, QPointF(5 * row.scale, 7 * row.scale));
        EXPECT_TRUE(dot.outline.empty());
        QRectF box = buildInkStrokePath(std::span(&p, 1), row.scale).boundingRect();
        EXPECT_NEAR(box.width(), 2 * row.expected, 1e-9);
    }
}

TEST(StrokeOutline, TwoPointsTaperBothEnds) {
    std::vector<SP> pts{{0, 0, 2}, {10, 0, 2}};
    InkOutline o = buildInkStrokeOutline(pts, 1);
    ASSERT_EQ(o.outline.size(), 4u);
    EXPECT_NEAR(halfWidth(o, 0), 0.7, 1e-9);
    EXPECT_NEAR(halfWidth(o, 1), 0.7, 1e-9);
    // First side above in screen terms (normal (-ty, tx) = (0, 1)), second side reversed.
    EXPECT_EQ(o.outline[0], QPointF(0, 0.7));
    EXPECT_EQ(o.outline[1], QPointF(10, 0.7));
    EXPECT_EQ(o.outline[2], QPointF(10, -0.7));
    EXPECT_EQ(o.outline[3], QPointF(0, -0.7));
    QPainterPath path = buildInkStrokePath(pts, 1);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.contains(QPointF(5, 0)));
}

TEST(StrokeOutline, TapsAndTinyStrokesAreRoundDotsAsWideAsTheInk) {
    // Coincident points once gave an outline of no area (the dot vanished), and a stroke that
    // barely moved tapered to a speck at both ends.
    struct Row {
        const char* what;
        std::vector<SP> points;
        double scale;
        QPointF centre;
        double minRadius, maxRadius;
    };
    const Row rows[] = {
        {"two samples at one place", {{4, 4, 2}, {4, 4, 2}}, 1, {4, 4}, 2, 2},
        {"a full stop with a wiggle", {{10, 10, 0.8}, {10.6, 10.3, 0.9}, {11, 10, 0.7}}, 2, {21, 20.3}, 1.8, 2.6},
        {"the dot of an i",
         {{50, 50, 0.8}, {50, 51, 0.8}, {50.2, 51.6, 0.8}, {50.1, 51.8, 0.8}},
         1.5,
         {75.15, 76.35},
         1.2,
         2.8},
    };
    for (const Row& row : rows) {
        const InkOutline o = buildInkStrokeOutline(row.points, row.scale);
        ASSERT_TRUE(o.dot) << row.what;
        EXPECT_TRUE(o.outline.empty()) << row.what;
        EXPECT_NEAR(o.dot->centre.x(), row.centre.x(), 1e-9) << row.what;
        EXPECT_NEAR(o.dot->centre.y(), row.centre.y(), 1e-9) << row.what;
        EXPECT_GE(o.dot->radius, row.minRadius) << row.what;
        EXPECT_LE(o.dot->radius, row.maxRadius) << row.what;
        EXPECT_NEAR(buildInkStrokePath(row.points, row.scale).boundingRect().width(), 2 * o.dot->radius, 1e-9);
    }
    // A short dash is a line, not a dot.
    const std::vector<SP> dash{{0, 0, 0.8}, {3, 0, 0.8}, {6, 0, 0.8}};
    EXPECT_FALSE(buildInkStrokeOutline(dash, 1).dot);
}

TEST(StrokeOutline, TaperLengthFollowsPointCount) {
    struct Row {
        int n;
        int taper;
    };
    for (Row row : {Row{8, 2}, Row{24, 6}, Row{40, 6}, Row{4, 1}}) {
        InkOutline o = buildInkStrokeOutline(straight(row.n, 2), 1);
        // Evenly spaced: every speed factor is 1, so only the ends taper.
        for (int i = 0; i < row.n; ++i) {
            double e = 1.0;
            if (i < row.taper) e = 0.35 + 0.65 * double(i) / row.taper;
            if (i >= row.n - row.taper) e = std::min(e, 0.35 + 0.65 * double(row.n - i - 1) / row.taper);
            EXPECT_NEAR(halfWidth(o, i), std::max(2 * e, 0.35), 1e-9) << "n=" << row.n << " i=" << i;
        }
    }
}

TEST(StrokeOutline, FastSegmentsNarrowAndThinInkKeepsAMinimum) {
    // The long jump in the middle is three times the mean or more: its points narrow.
    std::vector<SP> pts;
    for (int i = 0; i < 12; ++i) pts.push_back(SP{i < 6 ? i * 1.0 : 100.0 + i, 0, 2});
    InkOutline o = buildInkStrokeOutline(pts, 1);
    EXPECT_LT(halfWidth(o, 6), halfWidth(o, 4));

    InkOutline thin = buildInkStrokeOutline(straight(10, 0.01), 0.5);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(halfWidth(thin, i), 0.35, 1e-9);
}

TEST(StrokeOutline, DoublingBackKeepsTheIncomingDirection) {
    std::vector<SP> pts{{0, 0, 2}, {10, 0, 2}, {0, 0, 2}};
    InkOutline o = buildInkStrokeOutline(pts, 1);
    // At the turn the tangent stays (1, 0), so the side points lie straight above and below.
    EXPECT_NEAR(o.outline[1].x(), 10, 1e-9);
    EXPECT_NEAR(o.outline[4].x(), 10, 1e-9);
    EXPECT_GT(o.outline[1].y(), 0);
}

TEST(StrokeOutline, PaintsASmoothTaperedStroke) {
    std::vector<SP> wave;
    for (int i = 0; i < 60; ++i)
        wave.push_back(SP{20 + i * 6.0, 60 + 30 * std::sin(i / 6.0), 1.2 + 0.6 * std::sin(i / 9.0)});
    QImage image(400, 130, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(buildInkStrokePath(wave, 1.0), QColor(0xFF0D0D0D));
    SP dot{380, 110, 3};
    painter.fillPath(buildInkStrokePath(std::span(&dot, 1), 1.0), QColor(0xFF2050C0));
    painter.end();
    test::saveArtifact(image, "canvas_outline_wave");
    // Ink along the middle of the wave, paper well away from it.
    int darkest = 255;
    const int cx = 20 + 30 * 6, cy = int(std::lround(60 + 30 * std::sin(5.0)));
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) darkest = std::min(darkest, qGray(image.pixel(cx + dx, cy + dy)));
    EXPECT_LT(darkest, 100);
    EXPECT_EQ(image.pixel(200, 5), qRgb(255, 255, 255));
}

namespace {

// Strokes whose outline runs are told apart: a long wave, a loop that comes back through itself
// and a resting pen (every point three times).
struct RunStrokes {
    std::vector<SP> wave, loop, resting;
};
RunStrokes runStrokes() {
    RunStrokes s;
    for (int i = 0; i < 240; ++i)
        s.wave.push_back(SP{10 + i * 1.6, 70 + 40 * std::sin(i / 9.0), 1.2 + 0.6 * std::sin(i / 13.0)});
    for (int i = 0; i <= 200; ++i) {
        const double a = i * 0.05;
        s.loop.push_back(SP{200 + 90 * std::cos(a) + i * 0.4, 70 + 45 * std::sin(a), 1.6});
    }
    for (int i = 0; i < 120; ++i) s.resting.push_back(SP{40 + (i / 3) * 3.0, 90 - (i / 3) * 1.0, 2.0});
    return s;
}

} // namespace

// A repaint of part of a stroke builds only the run that reaches it, and inside the repainted area
// that run covers exactly the pixels the whole stroke does: at the start, the middle and the end of
// a long wave, where a loop comes back through the area, over a run with repeated points, and
// under a painter that scales.
TEST(StrokeOutline, TheRunNearAnAreaPaintsItsPixelsAsTheWholeStrokeDoes) {
    const auto [wave, loop, resting] = runStrokes();
    const struct {
        const char* name;
        const std::vector<SP>& points;
        double scale, zoom;
        QRect area;
    } rows[] = {
        {"wave start", wave, 1.0, 1.0, {0, 20, 40, 60}},      {"wave middle", wave, 1.0, 1.0, {180, 40, 24, 20}},
        {"wave end", wave, 1.0, 1.0, {370, 20, 30, 100}},     {"loop crossing", loop, 1.0, 1.0, {270, 50, 40, 40}},
        {"resting pen", resting, 1.0, 1.0, {60, 60, 30, 30}}, {"scaled", wave, 0.8, 1.5, {120, 60, 30, 40}},
        {"nothing near", wave, 1.0, 1.0, {10, 125, 20, 4}},
    };
    for (const auto& row : rows) {
        const auto paint = [&](const QPainterPath& path) {
            QImage image(400, 140, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(row.area);
            painter.scale(row.zoom, row.zoom);
            painter.fillPath(path, QColor(0xFF0D0D0D));
            return image;
        };
        const QRectF area = QTransform::fromScale(1 / row.zoom, 1 / row.zoom).mapRect(QRectF(row.area));
        const QPainterPath run = buildInkStrokePath(row.points, row.scale, area, 2 / row.zoom);
        EXPECT_EQ(paint(run), paint(buildInkStrokePath(row.points, row.scale))) << row.name;
        EXPECT_LT(run.elementCount(), buildInkStrokePath(row.points, row.scale).elementCount() / 2) << row.name;
    }
}

// A stroke's kept outline builds, for any area, exactly the path the stroke itself builds there:
// over a wave, a loop, a resting pen, a dot, a single point and two points, at two scales, for
// areas scattered over and around the ink (and none near it).
TEST(StrokeOutline, AKeptOutlineBuildsTheSameRunAsTheStroke) {
    const auto [wave, loop, resting] = runStrokes();
    const std::vector<SP> dot{{50, 50, 2}, {50.5, 50.2, 2.2}}, single{{30, 30, 1.5}}, two{{10, 10, 1}, {90, 40, 1}};
    const std::pair<const char*, const std::vector<SP>*> strokes[] = {
        {"wave", &wave}, {"loop", &loop}, {"resting", &resting}, {"dot", &dot}, {"single", &single}, {"two", &two},
    };
    std::mt19937 rng(34);
    std::uniform_real_distribution<double> unit(0, 1), side(1, 40);
    for (const auto& [name, points] : strokes)
        for (const double scale : {1.0, 1.37}) {
            const KeptStrokeOutline kept(*points, scale);
            // Areas over the stroke's box and up to 50 units around it.
            QRectF box = QTransform::fromScale(scale, scale).mapRect(boxOf(*points)).adjusted(-50, -50, 10, 10);
            int empty = 0;
            for (int i = 0; i < 200; ++i) {
                const QRectF area(box.left() + unit(rng) * box.width(), box.top() + unit(rng) * box.height(), side(rng),
                                  side(rng));
                const QPainterPath fresh = buildInkStrokePath(*points, scale, area, 2);
                empty += fresh.isEmpty();
                ASSERT_EQ(elements(kept.reaching(area, 2)), elements(fresh))
                    << name << " at " << scale << " area " << i;
            }
            EXPECT_GT(empty, 0) << name << ": some areas miss the ink";
            EXPECT_LT(empty, 200) << name << ": some areas meet it";
        }
}

// The stroke being drawn builds, sample after sample, exactly the path the whole stroke builds
// for the area the sample repaints and for areas elsewhere along it: while it grows a point or a
// few at a time with its last points moving (as smoothing moves them), while it is still a dot,
// after a jump to another stroke and at another scale.
TEST(StrokeOutline, AGrowingStrokeBuildsTheSameRunAsTheWholeStroke) {
    std::mt19937 rng(34);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto stroke = [&](int n, double phase) {
        std::vector<SP> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back(SP{20 + i * 1.3 + (i > 150 ? (i - 150) * -2.6 : 0), 80 + 30 * std::sin(i / 11.0 + phase),
                             1.2 + 0.5 * std::sin(i / 7.0)});
        return pts;
    };
    GrowingStrokeOutline growing;
    for (const auto& [phase, scale] : {std::pair(0.0, 1.0), std::pair(1.5, 1.0), std::pair(1.5, 1.37)}) {
        const std::vector<SP> whole = stroke(260, phase);
        std::vector<SP> drawn;
        for (std::size_t n = 1; n <= whole.size(); n += 1 + rng() % 3) {
            drawn.assign(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            // The last points as smoothing leaves them for now.
            for (std::size_t k = n > 3 ? n - 3 : 0; k < n; ++k) drawn[k].y += 0.3 * double(n - k);
            const SP& end = drawn.back();
            const QRectF tail(end.x * scale - 12, end.y * scale - 12, 24, 24);
            const QRectF elsewhere(unit(rng) * 400 - 20, unit(rng) * 160, 30, 30);
            for (const QRectF& area : {tail, elsewhere})
                ASSERT_EQ(elements(growing.reaching(drawn, scale, area, 2)),
                          elements(buildInkStrokePath(drawn, scale, area, 2)))
                    << "phase " << phase << " scale " << scale << " at " << n;
        }
    }
}
