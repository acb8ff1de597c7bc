/*
 * Maps key presses and overlay flags to commands without touching any canvas state. A press goes
 * through canvasKeyCommand, whose setTool answer names a tool that toolShortcutChange can turn
 * into a new brush, a selection rule and a label. Escape is decided separately, from the overlay
 * flags alone.
 */
#include "canvas/canvas_keys.h"

namespace quirn {

std::optional<BrushTool> toolForKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_P:
        return BrushTool::pen;
    case Qt::Key_B:
        return BrushTool::pencil;
    case Qt::Key_E:
        return BrushTool::eraser;
    case Qt::Key_H:
        return BrushTool::highlighter;
    case Qt::Key_L:
        return BrushTool::select;
    case Qt::Key_V:
        return BrushTool::pan;
    default:
        return std::nullopt;
    }
}

BrushTool nextTool(BrushTool tool) {
    switch (tool) {
    case BrushTool::pen:
        return BrushTool::eraser;
    case BrushTool::eraser:
        return BrushTool::pan;
    // Pan lands here too, which closes the cycle.
    default:
        return BrushTool::pen;
    }
}

const char* toolFlashLabel(BrushTool tool) {
    switch (tool) {
    case BrushTool::pencil:
        return "Pencil";
    case BrushTool::pen:
        return "Pen";
    case BrushTool::highlighter:
        return "Marker";
    case BrushTool::eraser:
        return "Eraser";
    case BrushTool::select:
        return "Lasso";
    case BrushTool::pan:
        return "Pan";
    }
    return "";
}

CanvasKeyCommand canvasKeyCommand(const CanvasKeyInput& in, BrushTool current) {
    using K = CanvasKeyCommand::Kind;
    // Comes before all other tests, so a held key acts once and typed letters never switch tools.
    if (in.autoRepeat || in.typingInTextField) return {};
    const bool ctrl = in.modifiers.testFlag(Qt::ControlModifier);
    const bool meta = in.modifiers.testFlag(Qt::MetaModifier);
    const bool shift = in.modifiers.testFlag(Qt::ShiftModifier);
    if (ctrl && in.key == Qt::Key_Z) return {shift ? K::redo : K::undo};
    if (ctrl && in.key == Qt::Key_Y) return {K::redo};
    // Shift+Tab arrives as Backtab; Shift does not matter to the cycle.
    if ((in.key == Qt::Key_Tab || in.key == Qt::Key_Backtab) && !ctrl && !meta) return {K::setTool, nextTool(current)};
    // Ctrl and Meta combinations are kept from the tool letters, so Ctrl+P does not pick the pen;
    // Shift makes no difference.
    if (!ctrl && !meta) {
        if (auto tool = toolForKey(in.key)) return {K::setTool, *tool};
    }
    // Ctrl blocks the arrows but not the page keys: Ctrl+PageDown still turns the page, while
    // Ctrl+Down is ignored.
    if (in.key == Qt::Key_PageDown || (in.key == Qt::Key_Down && !ctrl)) return {K::nextPage};
    if (in.key == Qt::Key_PageUp || (in.key == Qt::Key_Up && !ctrl)) return {K::previousPage};
    return {};
}

std::optional<ToolShortcutChange> toolShortcutChange(const BrushConfig& current, BrushTool tool) {
    // Asking for the current tool therefore neither drops a selection nor flashes a label.
    if (current.tool == tool) return std::nullopt;
    return ToolShortcutChange{current.copyWith(tool), tool != BrushTool::select, toolFlashLabel(tool)};
}

CanvasEscapeAction canvasEscapeAction(const CanvasOverlays& o) {
    // The board outranks the panel and the selection. While expanded it is collapsed first, and a
    // press with it already collapsed dismisses it.
    if (o.boardShown)
        return o.boardCollapsed ? CanvasEscapeAction::dismissWhiteboard : CanvasEscapeAction::collapseWhiteboard;
    if (o.tutorPanelOpen) return CanvasEscapeAction::closeAiPanel;
    if (o.hasSelection) return CanvasEscapeAction::clearSelection;
    return CanvasEscapeAction::none;
}

} // namespace quirn
