#pragma once
// The list of the student's conversations: a frosted rail at the left of a wide page, or a sheet
// from the bottom on a narrow one. Newest first, each row with its title, a preview line and its
// age; a tap opens the thread, its delete button (shown under the pointer) or a long press asks
// before deleting it, and a button starts a new one.
#include "theme/mock_palette.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QAbstractButton;

#include <functional>
#include <memory>

namespace quirn {
class NotebookOverlay;
class TimerHandle;
} // namespace quirn

namespace quirn::chat {

class ChatThreads;
struct ChatThread;
class LazyColumn;
class ElidedLabel;

// "now", "5m", "3h", "6d", else the day and month ("3/11").
QString ageText(const QDateTime& updatedAt, const QDateTime& now);

class ThreadRow : public QWidget {
public:
    static constexpr int kLongPressMs = 550;
    ThreadRow(PalettePtr palette, const ChatThread& thread, bool active, std::function<void()> onOpen,
              std::function<void()> onRemove, QWidget* parent = nullptr);
    ~ThreadRow() override;
    bool active() const { return active_; }
    QString titleText() const;
    QString previewText() const;
    QString ageShown() const;
    // The question the delete button or a long press asks; null while none is open.
    NotebookOverlay* confirmation() const;
    // The row's delete button, shown while the pointer is over the row (and on the active row).
    QAbstractButton* deleteButton() const { return delete_; }
    void askToRemove();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void showDelete(bool shown);

    PalettePtr palette_;
    bool active_;
    std::function<void()> onOpen_, onRemove_;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* preview_ = nullptr;
    ElidedLabel* age_ = nullptr;
    std::unique_ptr<TimerHandle> press_;
    bool longPressed_ = false;
    QAbstractButton* delete_ = nullptr;
    QPointer<NotebookOverlay> confirm_;
};

class ThreadRail : public QWidget {
public:
    ThreadRail(PalettePtr palette, ChatThreads& threads, std::function<void(QString)> onOpen,
               std::function<void()> onNew, std::function<void()> onHide, QWidget* parent = nullptr);
    void rebuild();
    LazyColumn* list() const { return list_; }
    QWidget* newButton() const { return new_; }
    QWidget* hideButton() const { return hide_; }
    ThreadRow* rowAt(int index) const;
    int contentHeight() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    PalettePtr palette_;
    QPointer<ChatThreads> threads_;
    std::function<void(QString)> onOpen_;
    std::vector<std::shared_ptr<ChatThread>> shown_;
    QWidget* heading_ = nullptr;
    QWidget* new_ = nullptr;
    QWidget* hide_ = nullptr;
    LazyColumn* list_ = nullptr;
};

// The thread sheet over `window`: a rail without a hide button, at most 70 % of its height.
class ThreadSheet : public QWidget {
public:
    ThreadSheet(PalettePtr palette, ChatThreads& threads, QWidget* window);
    ThreadRail* rail() const { return rail_; }
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    PalettePtr palette_;
    ThreadRail* rail_ = nullptr;
};

} // namespace quirn::chat
