#pragma once
// The canvas page's keys: tool letters, Tab to cycle tools, undo and redo, the page keys, and the
// order in which Escape closes the canvas's overlays. Pure decisions; the page carries them out.
#include "ink/ink_types.h"

#include <QtCore/Qt>

#include <optional>

namespace quirn {

// The tool of a tool letter (P pen, B pencil, E eraser, H highlighter, L lasso, V pan).
std::optional<BrushTool> toolForKey(int qtKey);
// Tab's cycle: pen, eraser, pan, pen; tools outside the cycle go to the pen.
BrushTool nextTool(BrushTool tool);
// The name flashed on the canvas when a shortcut changes the tool.
const char* toolFlashLabel(BrushTool tool);

struct CanvasKeyCommand {
    enum class Kind { ignored, undo, redo, setTool, nextPage, previousPage };
    Kind kind = Kind::ignored;
    BrushTool tool = BrushTool::pen; // for setTool: the tool asked for
    bool handled() const { return kind != Kind::ignored; }
};

struct CanvasKeyInput {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    bool typingInTextField = false;
};

// What a key press does on the canvas. Repeats and presses while a text field has focus do
// nothing. Tab answers setTool with the next tool of `current`.
CanvasKeyCommand canvasKeyCommand(const CanvasKeyInput& input, BrushTool current);

// What a tool shortcut changes: nothing when the tool is already current; otherwise the new brush
// (size and colour kept), whether the lasso selection is dropped (every tool but the lasso), and
// the label to flash.
struct ToolShortcutChange {
    BrushConfig brush;
    bool clearSelection = false;
    const char* flash = "";
};
std::optional<ToolShortcutChange> toolShortcutChange(const BrushConfig& current, BrushTool tool);

enum class CanvasEscapeAction { collapseWhiteboard, dismissWhiteboard, closeAiPanel, clearSelection, none };

struct CanvasOverlays {
    bool boardShown = false;
    bool boardCollapsed = false;
    bool tutorPanelOpen = false;
    bool hasSelection = false;
};

// The innermost overlay Escape closes, or none when Escape belongs to the home shell.
CanvasEscapeAction canvasEscapeAction(const CanvasOverlays& overlays);

} // namespace quirn
