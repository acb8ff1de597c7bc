// Lasso selection: the even-odd rule, what a loop catches, grabbing, copying and moving.
#include "canvas/lasso.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

StrokePtr stroke(std::vector<SP> points, BrushTool tool = BrushTool::pen) {
    return CommittedStroke::make(std::move(points), kDefaultInkColor, tool, toolOpacity(tool), 7);
}

const std::vector<QPointF> kSquare = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};

TEST(Lasso, PointInPolygonEvenOdd) {
    struct Row {
        QPointF p;
        bool inside;
    };
    // A square with a square hole drawn as one loop (outer, bridge, inner reversed): even-odd
    // leaves the hole outside.
    const std::vector<QPointF> ring = {{0, 0},     {300, 0},   {300, 300}, {0, 300},   {0, 100},
                                       {100, 100}, {100, 200}, {200, 200}, {200, 100}, {0, 100}};
    for (const Row& r :
         std::vector<Row>{{{150, 150}, false}, {{50, 50}, true}, {{250, 250}, true}, {{400, 50}, false}}) {
        SCOPED_TRACE(testing::Message() << r.p.x() << "," << r.p.y());
        EXPECT_EQ(pointInPolygon(r.p, ring), r.inside);
    }
    EXPECT_TRUE(pointInPolygon({150, 150}, kSquare));
    EXPECT_FALSE(pointInPolygon({250, 150}, kSquare));
    // A point exactly on the crossing of the right edge does not flip; on the left edge it does.
    EXPECT_FALSE(pointInPolygon({200, 150}, kSquare));
    EXPECT_TRUE(pointInPolygon({100, 150}, kSquare));
}

TEST(Lasso, WhatALoopCatches) {
    auto list = makeStrokeList({
        stroke({{150, 150, 2}, {400, 400, 2}}),                           // one point inside
        stroke({{50, 50, 2}, {250, 50, 2}, {250, 250, 2}, {50, 250, 2}}), // encircles the loop
        stroke({{120, 120, 8}}, BrushTool::highlighter),                  // tools are not filtered
        stroke({{205, 150, 10}}),                                         // radius reaches in: not caught
    });
    EXPECT_EQ(strokesInLasso(list, kSquare), (std::vector<int>{0, 2}));
    const std::vector<QPointF> two = {{100, 100}, {200, 200}};
    EXPECT_TRUE(strokesInLasso(list, two).empty());
    EXPECT_TRUE(strokesInLasso(nullptr, kSquare).empty());
}

TEST(Lasso, LoopLifecycle) {
    auto list = makeStrokeList({stroke({{150, 150, 2}, {160, 160, 2}}), stroke({{500, 500, 2}})});
    LassoState lasso;
    // Too short a loop leaves nothing.
    lasso.start(1, {100, 100}, list);
    lasso.update(1, {200, 100});
    EXPECT_FALSE(lasso.end(list));
    EXPECT_TRUE(lasso.points.empty());
    EXPECT_FALSE(lasso.hasSelection());

    lasso.start(1, kSquare[0], list);
    for (int i = 1; i < 4; ++i) lasso.update(1, kSquare[i]);
    lasso.update(2, {900, 900}); // another page: ignored
    EXPECT_FALSE(lasso.end(list));
    EXPECT_TRUE(lasso.closed);
    EXPECT_EQ(lasso.selection, std::vector<int>{0});
    EXPECT_EQ(lasso.points.size(), 4u);

    // A contact away from the selection drops it and starts a new loop there.
    lasso.start(1, {160 + 25, 160 + 25}, list); // 35.4 from the nearest selected point
    EXPECT_FALSE(lasso.dragging);
    EXPECT_FALSE(lasso.hasSelection());
    EXPECT_FALSE(lasso.closed);
    EXPECT_EQ(lasso.points.size(), 1u);
}

TEST(Lasso, GrabDistanceAndDrag) {
    auto list = makeStrokeList({stroke({{100, 100, 2}}), stroke({{150, 150, 2}, {160, 160, 2}})});
    LassoState lasso;
    lasso.page = 0;
    lasso.selection = {1};
    lasso.points = kSquare;
    lasso.closed = true;

    lasso.start(0, {150 + 29.9, 150}, list);
    ASSERT_TRUE(lasso.dragging);
    EXPECT_FALSE(lasso.end(list)); // no movement: nothing to move
    EXPECT_EQ(lasso.selection, std::vector<int>{1});

    lasso.start(0, {150, 150}, list);
    lasso.update(0, {170, 180});
    lasso.update(3, {900, 900}); // another page: ignored
    auto offset = lasso.end(list);
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, QPointF(20, 30));
    lasso.movedTo(2, *offset);
    EXPECT_EQ(lasso.selection, std::vector<int>{1});
    EXPECT_EQ(lasso.points.front(), QPointF(120, 130));

    // Exactly 30 units away: the selection goes and a new loop starts.
    lasso.start(0, {160 + 30, 160}, list);
    EXPECT_FALSE(lasso.dragging);
    EXPECT_FALSE(lasso.hasSelection());
    EXPECT_EQ(lasso.points.size(), 1u);

    // A contact on another page than the selection's never grabs it.
    lasso.selection = {1};
    lasso.start(2, {150, 150}, list);
    EXPECT_FALSE(lasso.dragging);
    EXPECT_EQ(lasso.page, 2);
    EXPECT_FALSE(lasso.hasSelection());
}

TEST(Lasso, CopiesSkipStaleIndices) {
    auto list = makeStrokeList({stroke({{10, 10, 3}}), stroke({{20, 30, 4}, {25, 35, 4}}, BrushTool::highlighter)});
    const std::vector<int> selection = {1, 5, 0};
    auto copies = copiesOfSelection(list, selection);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]->points()[0], (SP{40, 50, 4}));
    EXPECT_EQ(copies[0]->tool(), BrushTool::highlighter);
    EXPECT_DOUBLE_EQ(copies[0]->opacity(), toolOpacity(BrushTool::highlighter));
    EXPECT_FALSE(copies[0]->id());
    EXPECT_EQ(copies[1]->points()[0], (SP{30, 30, 3}));
    LassoState lasso;
    lasso.selection = selection;
    lasso.copiedTo(2, 2);
    EXPECT_EQ(lasso.selection, (std::vector<int>{2, 3}));
}

// The loop goes round what is selected: after a copy that is the copies, 20 right and 20 down, so
// the old selection's loop is not left drawn round strokes no longer selected.
TEST(Lasso, AfterACopyTheLoopGoesRoundTheCopies) {
    auto list = makeStrokeList({stroke({{10, 10, 3}, {25, 15, 3}})});
    LassoState lasso;
    lasso.start(0, {0, 0}, list);
    lasso.update(0, {50, 0});
    lasso.update(0, {50, 40});
    lasso.update(0, {0, 40});
    lasso.end(list);
    ASSERT_EQ(lasso.selection, (std::vector<int>{0}));
    const std::vector<QPointF> loop = lasso.points;
    ASSERT_FALSE(loop.empty());
    lasso.copiedTo(1, 1);
    ASSERT_EQ(lasso.points.size(), loop.size());
    for (std::size_t i = 0; i < loop.size(); ++i)
        EXPECT_EQ(lasso.points[i], loop[i] + QPointF(kLassoCopyOffset, kLassoCopyOffset)) << i;
    auto withCopy = makeStrokeList({list->at(0), copiesOfSelection(list, std::vector<int>{0})[0]});
    EXPECT_EQ(strokesInLasso(withCopy, lasso.points), (std::vector<int>{1})) << "the loop holds the copy alone";
}

} // namespace
} // namespace quirn
