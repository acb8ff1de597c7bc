#pragma once
// AppStateCanvas: the canvas page's view of AppState (CanvasInkModel): pages and ink from
// AppStateStrokes and AppStatePages, the touch setting from AppStateSettings, the notebook's name
// and the saving state. Page loads it starts run on their own; a failed load is logged.
#include "ink/canvas_model.h"

#include <map>

namespace quirn {

class AppState;

class AppStateCanvas final : public CanvasInkModel {
public:
    explicit AppStateCanvas(AppState& state);

    int pageCount() const override;
    int currentPage() const override;
    StrokeList strokes(int page) const override;
    BrushConfig brush() const override;
    void setBrush(const BrushConfig& brush) override;
    bool drawWithTouch() const override { return drawWithTouch_; }
    void setDrawWithTouch(bool on) override;
    void commitStroke(int page, StrokePtr stroke) override;
    void eraseWith(int page, std::span<const SP> eraserPath) override;
    std::optional<SnapHint> takeSnapHint() override;
    void revertSnap() override;
    void showPage(int page) override;
    void undo() override;
    void redo() override;
    bool canUndo() const override;
    bool canRedo() const override;
    QString notebookName() const override;
    QString notebookId() const override;
    SaveState saveState() const override;
    QString saveFailure() const override;
    bool tutorConnected() const override;
    std::optional<RecognitionOverlay> recognitionOverlay(int page) const override;
    StrokeList tutorMarkStrokes(int page) const override;
    quint64 tutorMarksSerial() const override;
    void addStrokes(int page, std::vector<StrokePtr> strokes) override;
    void removeStrokesAt(int page, std::span<const int> indices) override;
    void moveStrokesAt(int page, std::span<const int> indices, double dx, double dy) override;
    void addPage() override;
    void duplicatePage(int page) override;
    void deletePage(int page) override;
    void reorderPage(int from, int to) override;
    std::vector<PageFlag> currentPageFlags() const override;
    void addPageFlag(PageFlag flag) override;
    void removePageFlag(int index) override;

private:
    AppState& state_;
    // The toolkit's toggle; starts from the "Draw with touch by default" setting.
    bool drawWithTouch_ = false;
    // The marks' strokes of each page, kept while the marks and the page's rows stay the same.
    struct MarkStrokes {
        QString key;
        StrokeList strokes;
    };
    mutable std::map<int, MarkStrokes> markStrokes_;
    // The marks each page's rows were last read for: a new mark reads them again, so a sum
    // recognised after the last read is found.
    mutable std::map<int, QString> rowsReadFor_;
};

} // namespace quirn
