#pragma once
// The notebook switcher: the popup under the notebook's name in the canvas title strip. It lists
// the recent notebooks, finds any by name or subject as the student types, switches to the one
// tapped, and offers the actions on the open notebook and the way to all notebooks.
#include "desk/notebook_library_view.h"
#include "theme/mock_palette.h"

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLineEdit;
class QLabel;
class QVBoxLayout;

namespace quirn {

class GlassPane;

struct NotebookMenuActions {
    std::function<void()> create, rename, changeCover, duplicate, exportPdf, remove, allNotebooks;
};

// The rows for `query`: with a blank query the first five notebooks, else every notebook whose
// name or subject contains it (ignoring case), in library order.
QList<native::NotebookMetaDto> switcherRows(const QList<native::NotebookMetaDto>& notebooks, const QString& query);
// "Recent · 12" for an empty query, else "1 match", "3 matches".
QString switcherLabel(const QString& query, int rows, int libraryCount);

// The popup with its transparent barrier; it covers `window` and closes (deletes itself) on a
// tap outside the panel, on a row or on an action.
class NotebookMenu : public QWidget {
public:
    NotebookMenu(QWidget* window, PalettePtr palette, NotebookLibraryView library, QRect anchor, bool manage,
                 NotebookMenuActions actions);

    // The panel's place in a window of `size` under `anchor`.
    static QRect panelGeometry(QSize window, QRect anchor, int contentHeight);

    QLineEdit* searchField() const { return search_; }
    GlassPane* panel() const { return panel_; }
    QString labelText() const;
    // Names of the rows shown, in order.
    QStringList rowNames() const;
    // Per row, the mark of a notebook that could not be opened ("File damaged · kept as it was"),
    // else empty.
    QStringList rowMarks() const;
    // Labels of the actions offered, in order.
    QStringList actionLabels() const;
    bool showsEmptyView() const;
    // Runs a tap on the row of `index` or on the action labelled `label` (as a click would).
    void tapRow(int index);
    void tapAction(const QString& label);
    void close();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildRows();
    void place();

    PalettePtr palette_;
    NotebookLibraryView library_;
    QList<native::NotebookMetaDto> notebooks_;
    QString currentId_;
    QRect anchor_;
    bool manage_;
    NotebookMenuActions actions_;
    QString query_;
    QList<native::NotebookMetaDto> rows_;

    GlassPane* panel_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* label_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* actionsHost_ = nullptr;
    bool closing_ = false;
};

// Opens the switcher over `window`; completes when it closes.
QCoro::Task<void> showNotebookMenu(QWidget* window, NotebookLibraryView library, QRect anchor, bool manage,
                                   NotebookMenuActions actions);

} // namespace quirn
