// Lesson ink: its stored form (block ink keeps its block and top), the highlighter band and where
// span and block ink show after their text moved.
#include "desk/lesson/lesson_ink.h"

#include <gtest/gtest.h>

namespace quirn::lesson {
namespace {

using json = nlohmann::json;

StrokePtr line(double y) {
    return CommittedStroke::make({{10, y, 2}, {30, y, 2}}, 0xFF0D0D0D, BrushTool::pen, 1);
}

TEST(LessonInk, StoredFormKeepsSpanAndBlockInkAnchored) {
    AnchoredStroke span;
    span.stroke = line(100);
    span.blockId = "p1";
    span.charStart = 4;
    span.charEnd = 9;
    span.anchorSpan = span.currentSpan = QRectF(QPointF(10, 90), QPointF(60, 110));
    AnchoredStroke block;
    block.stroke = line(300);
    block.blockId = "p2";
    block.anchorTop = 280.5;
    AnchoredStroke free;
    free.stroke = line(500);

    EXPECT_EQ(
        block.toInk().toJson().dump(),
        R"({"c":4279045389,"t":1,"o":1.0,"p":[10.0,300.0,2.0,30.0,300.0,2.0],"b":"p2","cs":0,"ce":0,"bt":280.5})");
    const std::vector<AnchoredInk> inks{span.toInk(), block.toInk(), free.toInk()};
    const auto back = anchoredInkListFromJson(anchoredInkListToJson(inks));
    ASSERT_EQ(back.size(), 3u);
    const AnchoredStroke s = AnchoredStroke::fromInk(back[0]), b = AnchoredStroke::fromInk(back[1]),
                         f = AnchoredStroke::fromInk(back[2]);
    EXPECT_EQ(s.blockId, QString("p1"));
    EXPECT_EQ(s.anchorSpan, span.anchorSpan);
    EXPECT_EQ(s.currentSpan, span.anchorSpan);
    EXPECT_EQ(b.blockId, QString("p2"));
    EXPECT_EQ(b.anchorTop, 280.5);
    EXPECT_FALSE(f.blockId);
    EXPECT_TRUE(f.needsAnchor());

    // Records written before the block's top was kept: a block without a span is anchored again.
    const auto old = anchoredInkFromJson(json::parse(R"({"p":[1,2,3],"b":"x","cs":0,"ce":0})"));
    EXPECT_FALSE(old.ink->blockTop);
    EXPECT_TRUE(AnchoredStroke::fromInk(*old.ink).needsAnchor());
    EXPECT_TRUE(anchoredInkFromJson(json::parse(R"({"p":[1,2,3],"b":"x","bt":"4"})")).malformed);
}

TEST(LessonInk, HighlightBandOnTheSpansCentreLine) {
    const auto band = highlightBand(QRectF(QPointF(100, 40), QPointF(200, 60)));
    ASSERT_EQ(band.size(), 21u);
    EXPECT_DOUBLE_EQ(band.front().x, 100);
    EXPECT_DOUBLE_EQ(band.back().x, 200);
    for (const SP& p : band) {
        EXPECT_DOUBLE_EQ(p.y, 50);
        EXPECT_DOUBLE_EQ(p.r, 14);
    }
    EXPECT_DOUBLE_EQ(highlightBand(QRectF(0, 0, 10, 2)).front().r, 4);
    EXPECT_DOUBLE_EQ(highlightBand(QRectF(0, 0, 10, 200)).front().r, 64);
}

TEST(LessonInk, DisplayFollowsTheSpanAndTheBlock) {
    AnchoredStroke s;
    s.stroke = line(100);
    s.blockId = "p1";
    s.anchorSpan = QRectF(QPointF(10, 90), QPointF(50, 110));
    struct Row {
        const char* name;
        QRectF to;
        double x0, y0, r0;
    } rows[] = {
        {"same place", QRectF(QPointF(10, 90), QPointF(50, 110)), 10, 100, 2},
        {"moved, same width", QRectF(QPointF(20, 190), QPointF(60, 210)), 20, 200, 2},
        {"half as wide", QRectF(QPointF(10, 90), QPointF(30, 100)), 10, 95, 1},
        {"scale clamped to 2", QRectF(QPointF(0, 0), QPointF(400, 40)), 0, 20, 4},
    };
    for (const auto& row : rows) {
        s.currentSpan = row.to;
        const StrokePtr shown = displayStroke(s, InkPlaces{});
        EXPECT_DOUBLE_EQ(shown->points()[0].x, row.x0) << row.name;
        EXPECT_DOUBLE_EQ(shown->points()[0].y, row.y0) << row.name;
        EXPECT_DOUBLE_EQ(shown->points()[0].r, row.r0) << row.name;
    }
    // A stored span narrower than 8 units moves without scaling.
    EXPECT_DOUBLE_EQ(transformSpan(line(100), QRectF(10, 90, 6, 20), QRectF(40, 90, 30, 20))->points()[1].x, 60);
    // Block ink of older records (only its top known) moves by exactly the distance its block
    // moved; free ink without a corner never moves.
    AnchoredStroke b;
    b.stroke = line(300);
    b.blockId = "p2";
    b.anchorTop = 280;
    EXPECT_DOUBLE_EQ(displayStroke(b, InkPlaces{{{"p2", QPointF(40, 310)}}, {}, 800})->points()[0].y, 330);
    EXPECT_EQ(displayStroke(b, InkPlaces{}), b.stroke);
    AnchoredStroke f;
    f.stroke = line(500);
    EXPECT_EQ(displayStroke(f, InkPlaces{{{"p2", QPointF(40, 310)}}, QPointF(40, 60), 800}), f.stroke);
}

// Ink beside a block keeps its distance from the block's corner and its size on screen: on a
// page half as wide in pixels every length takes twice the units.
TEST(LessonInk, InkBesideACornerKeepsItsPlaceAndSizeOnScreen) {
    AnchoredStroke b;
    b.stroke = line(300); // (10, 300) to (30, 300), radius 2
    b.blockId = "p2";
    b.anchorTop = 280;
    b.origin = QPointF(40, 280);
    b.pageWidth = 1600;
    struct Row {
        const char* name;
        QPointF corner;
        double width;
        double x0, y0, x1, r;
    } rows[] = {
        {"the same page", QPointF(40, 280), 1600, 10, 300, 30, 2},
        {"the block moved", QPointF(100, 400), 1600, 70, 420, 90, 2},
        {"half as wide", QPointF(120, 500), 800, 60, 540, 100, 4},
        {"twice as wide", QPointF(20, 140), 3200, 5, 150, 15, 1},
    };
    for (const auto& row : rows) {
        const StrokePtr shown = displayStroke(b, InkPlaces{{{"p2", row.corner}}, {}, row.width});
        EXPECT_DOUBLE_EQ(shown->points()[0].x, row.x0) << row.name;
        EXPECT_DOUBLE_EQ(shown->points()[0].y, row.y0) << row.name;
        EXPECT_DOUBLE_EQ(shown->points()[1].x, row.x1) << row.name;
        EXPECT_DOUBLE_EQ(shown->points()[0].r, row.r) << row.name;
    }
    // Its block not laid out: where it was drawn.
    EXPECT_EQ(displayStroke(b, InkPlaces{{}, QPointF(0, 0), 800}), b.stroke);
    // Free ink with a corner follows the text's corner alike.
    AnchoredStroke f;
    f.stroke = line(500);
    f.origin = QPointF(0, 100);
    f.pageWidth = 1000;
    EXPECT_DOUBLE_EQ(displayStroke(f, InkPlaces{{}, QPointF(50, 100), 1000})->points()[0].x, 60);
    // Stored and read back, the corner and the width come with it.
    const auto back = anchoredInkListFromJson(anchoredInkListToJson(std::vector<AnchoredInk>{b.toInk(), f.toInk()}));
    ASSERT_EQ(back.size(), 2u);
    const AnchoredStroke rb = AnchoredStroke::fromInk(back[0]), rf = AnchoredStroke::fromInk(back[1]);
    EXPECT_EQ(rb.blockId, QString("p2"));
    EXPECT_EQ(rb.origin, b.origin);
    EXPECT_EQ(rb.pageWidth, 1600);
    EXPECT_FALSE(rf.blockId);
    EXPECT_EQ(rf.origin, f.origin);
    EXPECT_FALSE(rf.needsAnchor());
    // A corner without a page width, or a width that is no width, is not read.
    EXPECT_FALSE(anchoredInkFromJson(json::parse(R"({"p":[1,2,3],"ox":1,"oy":2})")).ink->origin);
    EXPECT_FALSE(anchoredInkFromJson(json::parse(R"({"p":[1,2,3],"ox":1,"oy":2,"pw":0})")).ink->origin);
}

} // namespace
} // namespace quirn::lesson
