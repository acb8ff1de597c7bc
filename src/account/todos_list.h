#pragma once
// The todos window's list: section labels, study-plan task rows, checklist rows and goal rows, or
// a centred message when there is nothing to list. It is one painted widget: the rows are plain
// values laid out by arithmetic and only the rows inside the exposed area are drawn, so a list of
// hundreds of todos is shown again on every notification without making a widget per row.
//
// Clicks: a task or goal row opens on release over it; a checklist row's ring toggles it and its
// cross removes it, each on a press and release over the same glyph. Keys (the list takes the
// focus by Tab): Up and Down move the current row, Space or Enter toggles a todo or opens a task
// or goal, Delete or Backspace removes a todo.
#include "theme/mock_palette.h"
#include "ui/desk_icons.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>

namespace quirn {

class TodosList : public QWidget {
public:
    struct Row {
        enum class Kind { section, task, todo, goal };
        Kind kind = Kind::section;
        QString text;      // the section label (already upper case), title, todo or goal name
        QString detail;    // a task's subject, a goal's countdown; empty for none
        bool flag = false; // a todo done, a goal primary
        int index = -1;    // among the rows of its kind, for the callbacks
    };
    // The parts of a row a click or key acts on.
    enum class Part { none, task, todo, toggle, remove, goal };

    explicit TodosList(PalettePtr palette, QWidget* parent = nullptr);

    void showRows(QList<Row> rows);
    void showMessage(DeskIcon icon, const QString& line, const QString& second = {});

    // What a click or key asks for: the part and the index of its row among its kind.
    std::function<void(Part part, int index)> onActivate;

    // Texts in reading order: section labels, titles and details, or the message's lines.
    QStringList texts() const;
    // Where the `index`-th row of a kind (task, todo, goal) or a todo's toggle or remove glyph is
    // drawn, in the list's coordinates; empty when there is none.
    QRect partRect(Part part, int index) const;
    int currentRow() const { return current_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    struct Hit {
        Part part = Part::none;
        int row = -1;
        bool operator==(const Hit&) const = default;
    };
    // Lays the rows out for `width`: fills each row's rectangle when `place` and answers the height.
    int layOut(int width, bool place) const;
    int rowHeight(const Row& row, int width) const;
    int todoTextHeight(const QString& text, int width) const;
    Hit hitAt(const QPointF& pos) const;
    QRectF toggleRect(const QRectF& row) const;
    QRectF removeRect(const QRectF& row) const;
    void activate(const Hit& hit);
    void moveCurrent(int step);
    void paintRow(QPainter& p, int i) const;
    void paintMessage(QPainter& p) const;

    PalettePtr palette_;
    QList<Row> rows_;
    mutable QList<QRectF> rects_; // one per row, from the last layOut with `place`
    mutable int laidOutWidth_ = -1;
    DeskIcon messageIcon_ = DeskIcon::none;
    QString messageLine_, messageSecond_;
    Hit pressed_;
    int current_ = -1; // the keyboard's row, an index into rows_
    // Measured one-line widths of todo texts, and the wrapped heights of the long ones, kept
    // across refreshes since the same texts come back on every notification.
    mutable QHash<QString, qreal> widths_;
    mutable QHash<QString, QPair<int, int>> wrapped_; // text -> (width, height)
};

} // namespace quirn
