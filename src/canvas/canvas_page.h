#pragma once
// CanvasPage: the screen the student writes on. The title strip (notebook name and save
// indicator) across the top, the page column, and the toolkit (pencil, pen, highlighter, eraser,
// select, pan; three sizes; ink colours; the touch toggle; undo and redo) along the bottom.
//
// The save indicator reads "Saving…" while the saving flag is up, "Saved" at rest, and "Couldn't
// save" while a store write is failing (it never claims "Saved" then).
#include "canvas/canvas_model.h"
#include "canvas/page_column.h"

#include <QtWidgets/QWidget>

class QLabel;
class QToolButton;

namespace quirn {

class CanvasPage : public QWidget {
    Q_OBJECT
public:
    CanvasPage(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent = nullptr);

    PageColumn& column() { return *column_; }
    // The save indicator's text.
    QString saveText() const;
    QToolButton* toolButton(BrushTool tool) const;
    QToolButton* touchToggle() const { return touch_; }

public slots:
    // Call whenever the model changed.
    void refresh();

private:
    CanvasInkModel& model_;
    PageColumn* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* save_ = nullptr;
    std::vector<QToolButton*> tools_;
    std::vector<QToolButton*> sizes_;
    std::vector<QToolButton*> colours_;
    QToolButton* touch_ = nullptr;
};

} // namespace quirn
