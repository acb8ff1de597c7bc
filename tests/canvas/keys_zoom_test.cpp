// Canvas keys, the Escape chain and the zoom slice geometry.
#include "canvas/canvas_keys.h"
#include "canvas/zoom_slice.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

using K = CanvasKeyCommand::Kind;

// Checks which command a key gives, what Escape closes next, and where the zoom strip lies on the
// page. The key tests call canvasKeyCommand, nextTool and toolShortcutChange with plain values,
// and canvasEscapeAction is asked again after each overlay is closed. The zoom tests derive scale
// and width from the panel size, then check how positions snap to steps of 26 and stay inside the
// page limits. Nothing is shared between tests.
struct KeyRow {
    int key;
    Qt::KeyboardModifiers mods;
    K expected;
    BrushTool tool = BrushTool::pen;
};

TEST(CanvasKeys, TableOfKeys) {
    const Qt::KeyboardModifiers none;
    const auto ctrl = Qt::ControlModifier;
    const auto meta = Qt::MetaModifier;
    const auto shift = Qt::ShiftModifier;
    // Ctrl turns the tool letters off, while Shift leaves them working. The arrows differ from the
    // letters: Meta with Down still turns the page, but Ctrl with Down does nothing.
    const std::vector<KeyRow> rows = {
        {Qt::Key_Z, ctrl, K::undo},
        {Qt::Key_Z, ctrl | shift, K::redo},
        {Qt::Key_Y, ctrl, K::redo},
        {Qt::Key_Y, ctrl | shift, K::redo},
        {Qt::Key_Z, none, K::ignored},
        {Qt::Key_P, none, K::setTool, BrushTool::pen},
        {Qt::Key_B, shift, K::setTool, BrushTool::pencil},
        {Qt::Key_E, none, K::setTool, BrushTool::eraser},
        {Qt::Key_H, none, K::setTool, BrushTool::highlighter},
        {Qt::Key_L, none, K::setTool, BrushTool::select},
        {Qt::Key_V, none, K::setTool, BrushTool::pan},
        {Qt::Key_P, ctrl, K::ignored},
        {Qt::Key_P, meta, K::ignored},
        {Qt::Key_Tab, none, K::setTool, BrushTool::eraser}, // current tool is the pen
        {Qt::Key_Backtab, shift, K::setTool, BrushTool::eraser},
        {Qt::Key_Tab, ctrl, K::ignored},
        {Qt::Key_PageDown, ctrl, K::nextPage},
        {Qt::Key_Down, none, K::nextPage},
        {Qt::Key_Down, meta, K::nextPage},
        {Qt::Key_Down, ctrl, K::ignored},
        {Qt::Key_PageUp, ctrl | shift, K::previousPage},
        {Qt::Key_Up, none, K::previousPage},
        {Qt::Key_Up, ctrl, K::ignored},
        {Qt::Key_Q, none, K::ignored},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "key " << row.key << " mods " << row.mods.toInt());
        // The two trailing flags are off here, because either of them alone makes a bound key
        // ignored. The pen as current tool matters for the Tab rows, whose result depends on it.
        const auto c = canvasKeyCommand({row.key, row.mods, false, false}, BrushTool::pen);
        EXPECT_EQ(c.kind, row.expected);
        // The tool is compared for setTool rows only; in the others the row's pen is just a
        // default.
        if (row.expected == K::setTool) {
            EXPECT_EQ(c.tool, row.tool);
        }
    }
}

TEST(CanvasKeys, RepeatsAndTextFieldsAreIgnored) {
    EXPECT_FALSE(canvasKeyCommand({Qt::Key_Down, {}, true, false}, BrushTool::pen).handled());
    EXPECT_FALSE(canvasKeyCommand({Qt::Key_P, {}, false, true}, BrushTool::pen).handled());
}

TEST(CanvasKeys, TabCycleAndShortcutChanges) {
    EXPECT_EQ(nextTool(BrushTool::pen), BrushTool::eraser);
    EXPECT_EQ(nextTool(BrushTool::eraser), BrushTool::pan);
    EXPECT_EQ(nextTool(BrushTool::pan), BrushTool::pen);
    // Tools outside the three-step cycle enter it at the pen.
    for (auto t : {BrushTool::highlighter, BrushTool::pencil, BrushTool::select})
        EXPECT_EQ(nextTool(t), BrushTool::pen);

    BrushConfig brush{BrushTool::pen, BrushSize::large, 0xFF112233};
    // An absent result means the tool is already active, so callers must test it before use.
    EXPECT_FALSE(toolShortcutChange(brush, BrushTool::pen)); // no change, no flash
    auto lasso = toolShortcutChange(brush, BrushTool::select);
    ASSERT_TRUE(lasso);
    EXPECT_FALSE(lasso->clearSelection); // taking the lasso keeps a selection
    EXPECT_STREQ(lasso->flash, "Lasso");
    // Only the tool changes; size and colour carry over from the brush passed in.
    EXPECT_EQ(lasso->brush.size, BrushSize::large);
    EXPECT_EQ(lasso->brush.color, 0xFF112233u);
    auto marker = toolShortcutChange(brush, BrushTool::highlighter);
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->clearSelection);
    EXPECT_STREQ(marker->flash, "Marker");
}

TEST(CanvasKeys, EscapeClosesInnermostFirst) {
    // Everything is open at the start, with the whiteboard shown and not yet collapsed. Each step
    // below changes one state, so the next action in the order shows up.
    CanvasOverlays o{true, false, true, true};
    EXPECT_EQ(canvasEscapeAction(o), CanvasEscapeAction::collapseWhiteboard);
    o.boardCollapsed = true;
    EXPECT_EQ(canvasEscapeAction(o), CanvasEscapeAction::dismissWhiteboard);
    // boardCollapsed stays true from here on, and must have no effect once the board is hidden.
    o.boardShown = false;
    EXPECT_EQ(canvasEscapeAction(o), CanvasEscapeAction::closeAiPanel);
    o.tutorPanelOpen = false;
    EXPECT_EQ(canvasEscapeAction(o), CanvasEscapeAction::clearSelection);
    o.hasSelection = false;
    EXPECT_EQ(canvasEscapeAction(o), CanvasEscapeAction::none);
}

TEST(ZoomSlice, GeometryOfAWidePanel) {
    const QSizeF panel(1000, 150);
    // The strip is 52 page units high and fills the panel's height: 150 / 52 = 2.8846. The width
    // follows from it, 1000 / 2.8846 = 346.667.
    EXPECT_NEAR(ZoomSlice::scaleFor(panel), 2.8846, 1e-4);
    EXPECT_NEAR(ZoomSlice::widthFor(panel), 346.667, 1e-3);
    // A panel without height falls back to scale 1.
    EXPECT_EQ(ZoomSlice::scaleFor(QSizeF(100, 0)), 1.0);
    const ZoomSlice moved = ZoomSlice::movedTo({500, 100}, panel);
    // A left edge at 500 would run past the right limit of 744, so it is pulled back to 744 -
    // 346.667 = 397.333. For y, 100 / 26 = 3.85 rounds to 4 steps, which is 104.
    EXPECT_NEAR(moved.x, 397.333, 1e-3);
    EXPECT_EQ(moved.y, 104);
    const ZoomSlice focused = ZoomSlice::focusedOn({300, 60}, panel);
    // The point ends up a quarter of the strip's width from its left edge: 300 - 346.667 / 4 =
    // 213.333.
    EXPECT_NEAR(focused.x, 213.333, 1e-3);
    EXPECT_EQ(focused.y, 52);
    const InkRect r = focused.rectFor(panel);
    EXPECT_NEAR(r.right - r.left, 346.667, 1e-3);
    EXPECT_EQ(r.bottom - r.top, 52);
    // Rounding snaps halves away from zero and stays on the page.
    EXPECT_EQ(ZoomSlice::movedTo({0, 13}, panel).y, 26);
    // The lower limit of 972 is not a multiple of 26, so limiting has to come after snapping.
    EXPECT_EQ(ZoomSlice::movedTo({0, 2000}, panel).y, 972);
    EXPECT_EQ(ZoomSlice::movedTo({0, -40}, panel).y, 0);
    EXPECT_EQ(ZoomSlice::movedTo({0, 0}, panel).x, 58);
}

TEST(ZoomSlice, VeryWidePanelKeepsTheMargin) {
    // 1978.85 x 52 / 150 is just over 686, the distance from 58 to 744. The right limit for x then
    // falls slightly below the left one, and the left margin must win. At 4000 the two limits are
    // far apart in the wrong order.
    const QSizeF panel(1978.85, 150);
    EXPECT_GE(ZoomSlice::widthFor(panel), 686 - 1e-3);
    EXPECT_EQ(ZoomSlice::movedTo({300, 0}, panel).x, 58);
    EXPECT_EQ(ZoomSlice::movedTo({300, 0}, QSizeF(4000, 150)).x, 58);
}

TEST(ZoomSlice, NearestAndOpening) {
    EXPECT_EQ(ZoomSlice::nearest(990).y, 972);
    EXPECT_EQ(ZoomSlice::nearest(-5).y, 0);
    // Gives the step that contains the point and not the closest one: 51.9 lies between 26 and 52,
    // so the answer is 26.
    EXPECT_EQ(ZoomSlice::nearest(51.9).y, 26);
    EXPECT_EQ(ZoomSlice::openingFor(nullptr).y, 0);
    EXPECT_EQ(ZoomSlice::openingFor(makeStrokeList({})).y, 0);
    // The lowest ink belongs to the first stroke, at 400, although the last stroke ends at 300.
    // The strip opens on the next step below the lowest ink, 16 x 26 = 416.
    auto strokes =
        makeStrokeList({CommittedStroke::make({{100, 120, 2}, {110, 400, 2}}, kDefaultInkColor, BrushTool::pen, 1),
                        CommittedStroke::make({{100, 300, 2}}, kDefaultInkColor, BrushTool::pen, 1)});
    const ZoomSlice open = ZoomSlice::openingFor(strokes);
    EXPECT_EQ(open.y, 416);
    EXPECT_EQ(open.x, 58);
}

TEST(ZoomSlice, RevealShiftComparesColumnCoordinates) {
    // Panel top at 600 in column coordinates: the strip must end 12 above it.
    EXPECT_EQ(zoomRevealShift(100, 152, 600), 0);
    // The strip's bottom is measured against 600 - 12 = 588, and 612 - 588 = 24.
    EXPECT_DOUBLE_EQ(zoomRevealShift(560, 612, 600), 24);    // moves up by 24
    EXPECT_DOUBLE_EQ(zoomRevealShift(-40, 12, 600), -52);    // moves down to 12 below the top
    EXPECT_EQ(zoomRevealShift(11.7, 63.7, 600), 0);          // under half a unit: left alone
    EXPECT_DOUBLE_EQ(zoomRevealShift(1000, 1052, 600), 464); // bottom first, even when far below
}

TEST(ZoomSlice, PanelSize) {
    // Both insets come off the width, 1000 - 20 - 30 = 950, and the height is fixed. In the next
    // case 10 - 50 is negative, so the width stops at 1.
    EXPECT_EQ(zoomPanelSize(1000, 20, 30), QSizeF(950, 150));
    EXPECT_EQ(zoomPanelSize(10, 20, 30), QSizeF(1, 150));
}

} // namespace
} // namespace quirn
