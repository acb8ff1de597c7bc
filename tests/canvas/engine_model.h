/*
 * Passes a view's calls for strokes, erasing, snapping and undo straight to a real InkEditEngine,
 * whose writes go to a fake store set to answer at once, so a test need not release answers
 * itself. The engine reports back through pageChanged, which counts the change and then runs the
 * optional callback. Brush, touch and current page are plain public fields that a test may set
 * directly or through the overrides.
 */
#pragma once
// A CanvasInkModel over the real edit engine and an in-memory store, for views whose behaviour
// depends on what the engine does with a stroke (the shape snap and its revert, undo).
#include "fake_ink_store.h"
#include "ink/canvas_model.h"
#include "ink/ink_edit_engine.h"

namespace quirn::test {

class EngineModel final : public CanvasInkModel, public InkEventSink {
public:
    FakeInkStore store;
    // Must stay declared after store: members are built in order of declaration, and the engine is
    // handed the store while it is constructed.
    InkEditEngine engine{store, *this};
    BrushConfig brushConfig;
    int pages = 2;
    int current = 0;
    bool touchDraws = true;
    int changes = 0;
    std::function<void()> changed;

    EngineModel() {
        store.engine = &engine;
        store.answerAtOnce = true;
        for (int p = 0; p < pages; ++p) engine.installLoadedPage(p, {});
    }
    int pageCount() const override { return pages; }
    int currentPage() const override { return current; }
    StrokeList strokes(int page) const override { return engine.page(page); }
    BrushConfig brush() const override { return brushConfig; }
    void setBrush(const BrushConfig& b) override { brushConfig = b; }
    bool drawWithTouch() const override { return touchDraws; }
    void setDrawWithTouch(bool on) override { touchDraws = on; }
    void commitStroke(int page, StrokePtr stroke) override { engine.addCommittedStroke(page, std::move(stroke)); }
    void eraseWith(int page, std::span<const SP> path) override { engine.eraseWith(page, path); }
    std::optional<SnapHint> takeSnapHint() override { return engine.takeSnapHint(); }
    void revertSnap() override { engine.revertSnap(); }
    void showPage(int page) override { current = page; }
    void undo() override { engine.undo(); }
    void redo() override { engine.redo(); }
    bool canUndo() const override { return engine.canUndo(); }
    bool canRedo() const override { return engine.canRedo(); }
    QString notebookName() const override { return QStringLiteral("Shapes"); }
    SaveState saveState() const override { return SaveState::saved; }
    void pageChanged(int, InkChange) override {
        ++changes;
        // The callback may be left empty, and calling an empty std::function would throw.
        if (changed) changed();
    }
};

} // namespace quirn::test
