#pragma once
// Views the desk's windows share: the status panel shown in place of a window's content
// (SurfaceStatus, with classifySurfaceError picking its kind from an error text), the coach's
// question list (QuestionChooser), sideways wheel scrolling for horizontal strips
// (WheelScrollsSideways), a TeX formula shrunk to fit (ScaledMath), the top-inset holder
// (OverlayInsets) and a row layout that wraps (WrapLayout).
#include "ui/desk_components.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QPainter;
class QScrollArea;

namespace quirn {

class TimerHandle;

// Lays its widgets out left to right, wrapping onto new lines, each line centred (or from the
// left); a widget that expands takes a line of its own at full width. A layout, not a widget, so
// that the buttons' shadows are clipped by the padded column and not by a row just as high as the
// buttons.
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(int gap, bool centred = true);
    ~WrapLayout() override;
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
    QLayoutItem* takeAt(int i) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    static bool full(QLayoutItem* item);
    int place(const QRect& rect, bool apply) const;
    int gap_;
    bool centred_;
    std::vector<QLayoutItem*> items_;
};

enum class SurfaceStatusKind { loading, signIn, offline, empty, error };

// The panel kind for a window's error text; without a text, `empty` when `empty` is true, else
// `loading`. Keywords are looked for in the lower-cased text, sign-in first.
SurfaceStatusKind classifySurfaceError(const std::optional<QString>& message, bool empty = false);

// What a kind shows unless the caller overrides it.
struct SurfaceStatusSpec {
    DeskIcon icon;
    QString title;
    std::optional<QString> message;
    bool retry;
};
SurfaceStatusSpec surfaceStatusSpec(SurfaceStatusKind kind);

// A circular progress ring in the deep accent that turns while shown.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(PalettePtr palette, int diameter = 36, QWidget* parent = nullptr);
    ~ProgressRing() override;
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    PalettePtr palette_;
    int diameter_;
    qreal angle_ = 0;
    std::unique_ptr<TimerHandle> spin_;
};

class SurfaceStatus : public QWidget {
public:
    struct Options {
        std::optional<QString> title;
        std::optional<QString> message;
        std::optional<DeskIcon> icon;
        std::function<void()> onSignIn;
        std::function<void()> onRetry;
        std::optional<QString> actionLabel;
        std::function<void()> onAction;
    };
    SurfaceStatus(PalettePtr palette, SurfaceStatusKind kind, Options options = {}, QWidget* parent = nullptr);

    SurfaceStatusKind kind() const { return kind_; }
    // What the panel shows (empty for loading).
    QString shownTitle() const { return title_; }
    std::optional<QString> shownMessage() const { return message_; }
    // The labels of its buttons, in order.
    QStringList buttonLabels() const;

private:
    SurfaceStatusKind kind_;
    QString title_;
    std::optional<QString> message_;
};

// The coach's question list with read, not read and skipped states.
enum class CoachQuestionState { unread, read, skipped };
struct ChooserQuestion {
    QString topic;
    QString preview; // the question's preview text; may be empty
    // Draws the preview in the box (at most two lines) in the colour given, typesetting its
    // formulas; without it the card writes `preview` as plain text.
    std::function<void(QPainter& painter, const QRectF& box, const QColor& color)> paintPreview;
};

class QuestionChooser : public QWidget {
public:
    QuestionChooser(PalettePtr palette, QList<ChooserQuestion> questions, int currentIndex,
                    std::function<CoachQuestionState(int index)> stateOf, std::function<void(int)> onPick,
                    std::function<void()> onClose, QWidget* parent = nullptr);

    // Where the list opens so the current question shows near the top.
    static int initialOffset(int currentIndex) { return std::max(0, 92 * currentIndex - 80); }
    QScrollArea* list() const { return list_; }
    // "3 of 12 read".
    QString readLine() const;

protected:
    void showEvent(QShowEvent*) override;

private:
    QList<ChooserQuestion> questions_;
    int currentIndex_;
    std::function<CoachQuestionState(int)> stateOf_;
    QScrollArea* list_ = nullptr;
    bool scrolled_ = false;
};

// The accessibility name of a question card.
QString questionCardName(int number, CoachQuestionState state, bool current, const QString& preview);

// Turns vertical wheel steps over a horizontal scroll view into sideways scrolling.
class WheelScrollsSideways : public QObject {
public:
    // Watches `view` (its viewport); the event is left to other listeners as well.
    explicit WheelScrollsSideways(QAbstractScrollArea* view);

    // The offset a wheel step (dx, dy) moves a strip to, or none when it does not move it.
    static std::optional<int> targetFor(int current, int minimum, int maximum, int dx, int dy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractScrollArea> view_;
};

// A TeX formula typeset in `style`, scaled down (never up) to fit and placed at the left centre;
// the TeX itself as plain text when it does not parse.
class ScaledMath : public QWidget {
public:
    ScaledMath(const QString& tex, const DeskTextStyle& style, QWidget* parent = nullptr);
    ~ScaledMath() override;
    bool typeset() const;
    // The scale the content is drawn at in the current size (at most 1).
    qreal currentScale() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds `child` below the system's top safe-area inset (none on the desktop).
class OverlayInsets : public QWidget {
public:
    explicit OverlayInsets(QWidget* child, int topInset = 0, QWidget* parent = nullptr);
};

} // namespace quirn
