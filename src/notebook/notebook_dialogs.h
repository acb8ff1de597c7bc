#pragma once
// The widgets behind the notebook actions: a modal overlay (a dimming barrier over the whole
// window with a panel in its middle, or a bottom sheet), the cover swatches, the PDF-kind choice
// and the notice bar. They are built by notebook_actions.cpp; tests reach them through the window
// (findChild) and drive them with events.
#include "platform/clock.h"
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <coroutine>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace quirn {

struct DeskTextStyle;

// The dimming barrier over the context's window with one panel on it. A press on the barrier
// outside the panel, Escape, or (for a sheet) a downward swipe on the panel dismisses it when it
// is dismissible. finished() fires exactly once: when an answer closes it, when it is dismissed,
// or when it is destroyed with the window.
class NotebookOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { centre, bottomSheet };
    NotebookOverlay(QWidget* context, Placement placement, int maxPanelWidth, bool dismissible);
    ~NotebookOverlay() override;

    QWidget* panel() const { return panel_; }
    QVBoxLayout* content() const { return content_; }
    const PalettePtr& palette() const { return palette_; }
    Placement placement() const { return placement_; }
    bool dismissible() const { return dismissible_; }

    // Lays the filled-in panel out and places it; call once the content is built.
    void present();
    // Closes the overlay (the answer, if any, was recorded by the caller first).
    void finish();
    bool finishedAlready() const { return finished_; }

    // co_await overlay->closed(): resumes once the overlay has finished.
    struct Closed {
        NotebookOverlay* overlay;
        bool await_ready() const noexcept { return overlay->finished_; }
        void await_suspend(std::coroutine_handle<> waiter) { overlay->waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Closed closed() { return Closed{this}; }

    // How far a swipe down on a sheet must travel to close it.
    static constexpr int kSwipeCloseDistance = 80;

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    // close() from outside (the shell's Escape) dismisses a dismissible overlay and is refused
    // by one that is not.
    void closeEvent(QCloseEvent* event) override;

private:
    void place();
    void resumeWaiters();

    PalettePtr palette_;
    Placement placement_;
    std::vector<std::coroutine_handle<>> waiters_;
    int maxPanelWidth_;
    bool dismissible_;
    bool finished_ = false;
    QWidget* panel_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    int swipeStartY_ = -1;
};

// The eight cover swatches, 34 px circles wrapped left to right with 10 px between swatches and
// rows; the selected colour has a 3 px dark ring. A tap calls onPick with the swatch's colour.
class ColorRow : public QWidget {
    Q_OBJECT
public:
    ColorRow(std::span<const quint32> colours, quint32 selected, QWidget* parent = nullptr);

    void setOnPick(std::function<void(quint32)> onPick) { onPick_ = std::move(onPick); }
    void setSelected(quint32 colour);
    quint32 selected() const { return selected_; }
    // Where the swatch of `index` is drawn at the current width.
    QRect swatchRect(int index) const;
    int swatchCount() const { return int(colours_.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kSwatch = 34;
    static constexpr int kGap = 10;
    static constexpr int kRingWidth = 3;
    static constexpr QRgb kRing = 0xFF1F1F2A;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int columnsFor(int width) const;

    std::vector<quint32> colours_;
    quint32 selected_;
    std::function<void(quint32)> onPick_;
};

// One choice of the PDF-kind dialog: an icon, the label and, when selected, a check mark. Its
// description shows as a tooltip once the pointer has rested on it for 400 ms.
class ExportChoice : public QWidget {
    Q_OBJECT
public:
    enum class Icon { book, gesture };
    ExportChoice(PalettePtr palette, QString label, Icon icon, QString description, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    const QString& label() const { return label_; }
    const QString& description() const { return description_; }
    // Whether the description tooltip was shown since the pointer came in.
    bool tooltipShown() const { return tooltipShown_; }

    QSize sizeHint() const override;
    static constexpr int kTooltipDelayMs = 400;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent*) override;

private:
    PalettePtr palette_;
    QString label_;
    Icon icon_;
    QString description_;
    bool selected_ = false;
    bool tooltipShown_ = false;
    std::function<void()> onTap_;
    std::unique_ptr<TimerHandle> tooltipTimer_;
};

// The pieces every notebook dialog is built from: a wrapping label in a desk text style, the
// dialog's title ("dialogTitle"), and the right-aligned row its actions go in.
QLabel* textLabel(const QString& text, const DeskTextStyle& style, QWidget* parent);
QLabel* titleLabel(const QString& text, const MockPalette& palette, QWidget* parent);
QHBoxLayout* actionsRow(QVBoxLayout* content);

// A dialog action: a text button in the deep accent colour, or a filled one.
class DialogButton : public QPushButton {
    Q_OBJECT
public:
    DialogButton(const QString& label, const MockPalette& palette, QWidget* parent = nullptr);
    DialogButton(const QString& label, QColor fill, QColor text, QWidget* parent = nullptr);
    bool filled() const { return filled_; }
    QColor fillColour() const { return fill_; }

private:
    bool filled_ = false;
    QColor fill_;
};

// The notice at the bottom of a window; one per window, a new text replaces the old one and
// restarts its time. It keeps clear of widgets whose property "quirnNoticeKeepsClear" is true
// (the canvas's toolkit): it stands beside them, or above them where the room beside is narrow.
inline constexpr char kNoticeKeepsClear[] = "quirnNoticeKeepsClear";

class NoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBar(QWidget* window);
    void show(const QString& text, qint64 ms);
    QString text() const;

    // The bar of `window`, if one is showing.
    static NoticeBar* of(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();

    QLabel* label_ = nullptr;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace quirn
