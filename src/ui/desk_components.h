#pragma once
// The desk's small kit of widgets. Each takes the current palette (`palette`) and colours itself
// only by its roles, the fixed on-accent colours and the DeskType styles; none holds application
// state. Buttons are QAbstractButtons, so clicked() is the completed tap and the accessibility
// tree sees one button named by the label.
#include "theme/colour.h"
#include "theme/desk_type.h"
#include "theme/mock_palette.h"
#include "ui/desk_icons.h"

#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quirn {

// Paints `text` in `style` inside `rect`, one line, cut with an ellipsis.
void paintDeskText(QPainter& painter, const QRectF& rect, const QString& text, const DeskTextStyle& style,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// Width of one line of `text` in `style`.
qreal deskTextWidth(const QString& text, const DeskTextStyle& style);
// A label in `style` (its font and colour), word-wrapped when asked; `name` is its object name,
// by which the tests find it (none leaves it unnamed).
QLabel* deskTextLabel(const QString& text, const DeskTextStyle& style, const QString& name = {}, bool wrap = false,
                      QWidget* parent = nullptr);

// A one-line upper-case label in the muted colour.
class Eyebrow : public QWidget {
public:
    Eyebrow(const QString& text, PalettePtr palette, QWidget* parent = nullptr);
    void setText(const QString& text);
    // The text as shown: upper case.
    QString shownText() const { return text_.toUpper(); }
    void setPalette(PalettePtr palette);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    PalettePtr palette_;
};

// A frosted rounded panel: what lies behind it blurred (sigma 26), the glass fill and a hairline
// border over it, a soft shadow under it, and the content inset by `padding`.
//
// The blurred backdrop is cached; it is taken again when the pane moves or resizes, or after
// invalidateBackdrop() (call it when what lies behind changed).
class GlassPane : public QWidget {
public:
    GlassPane(PalettePtr palette, qreal radius = 16, QMargins padding = {}, QWidget* parent = nullptr);
    ~GlassPane() override;

    // Puts `child` inside, inset by the padding (the pane takes ownership).
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    // A fixed width; otherwise the parent sizes the pane.
    void setPaneWidth(std::optional<int> width);
    void setPalette(PalettePtr palette);
    const PalettePtr& palette() const { return palette_; }
    qreal radius() const { return radius_; }

    void invalidateBackdrop() {
        backdropValid_ = false;
        update();
    }
    // How many times the backdrop was captured and blurred (the cache's misses).
    int backdropCaptures() const { return captures_; }

    static constexpr qreal kBlurSigma = 26;

protected:
    void paintEvent(QPaintEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void captureBackdrop();

    QPointer<QWidget> shadow_; // the shadow sibling below the pane

    PalettePtr palette_;
    qreal radius_;
    QWidget* child_ = nullptr;
    QImage backdrop_;
    bool backdropValid_ = false;
    int captures_ = 0;
};

// Gaussian-like blur (three box passes) of `image`, done at reduced scale for large sigmas; the
// answer has the size of `image`.
QImage blurredImage(const QImage& image, qreal sigma);

// Lays `items` out left to right, wrapping onto more rows within `width`; rows are `rowGap` apart
// (`gap` when negative). A word-wrapping label breaks only once its row is full.
QWidget* wrapRow(const std::vector<QWidget*>& items, int width, int gap, int rowGap = -1);

// A scroll view drawn over desk surfaces: transparent, no frame, a thin muted scroll handle.
void styleDeskScrollArea(QAbstractScrollArea* area, const MockPalette& palette);

// A desk window's page: a desk scroll view (`scroll`, a child of the window, which sets its
// geometry) holding one column (`column`, laid out by `layout`) centred across it, within
// `margins` of the scrolled page (by default 56 px below the top and 40 above the end).
struct DeskColumnPage {
    QScrollArea* scroll = nullptr;
    QWidget* column = nullptr;
    QVBoxLayout* layout = nullptr;
};
DeskColumnPage deskColumnPage(QWidget* window, const MockPalette& palette, QMargins margins = {0, 56, 0, 40});

// A piece that paints itself with one function and runs `onTap` on a completed click (no tap:
// the ordinary pointer and clicks pass through).
class PaintedPiece : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;
    PaintedPiece(const QString& name, QSize size, Paint paint, std::function<void()> onTap = {},
                 QWidget* parent = nullptr);
    void tap();
    void setOnTap(std::function<void()> onTap);
    bool tappable() const { return bool(onTap_); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Paint paint_;
    std::function<void()> onTap_;
};

// A painted row `height` tall that taps as one (with no tap, presses and the pointer are those of
// what it sits on), named `name` for the tests and for the accessibility tree.
PaintedPiece* paintedRow(const QString& name, int height, PaintedPiece::Paint paint, std::function<void()> onTap);

// Keeps `follower` over the whole of `target` from now on (the target's rect, in the follower's
// parent, which is the target or shares its origin), as the target is resized. The watch ends
// with the follower.
void keepCovering(QWidget* follower, QWidget* target);

// A pill-shaped outline button in the muted colour.
class GhostButton : public QAbstractButton {
public:
    GhostButton(const QString& label, PalettePtr palette, bool centred = false, QWidget* parent = nullptr);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    void setPalette(PalettePtr palette);

    bool hovered() const { return hovered_; }
    // Fill and border as drawn now.
    QColor currentFill() const;
    QColor currentBorder() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    PalettePtr palette_;
    bool centred_;
    bool hovered_ = false;
    std::function<void()> onTap_;
};

// The primary accent button, dimmed to 45 % when disabled.
class HighlighterButton : public QAbstractButton {
public:
    struct Options {
        DeskIcon icon = DeskIcon::none; // shown after the label
        bool expand = false;
        bool enabled = true;
        std::optional<QColor> fill;
        std::optional<QColor> textColor;
    };
    HighlighterButton(const QString& label, PalettePtr palette, Options options, QWidget* parent = nullptr);
    HighlighterButton(const QString& label, PalettePtr palette, QWidget* parent = nullptr)
        : HighlighterButton(label, std::move(palette), Options{}, parent) {}
    void setOnPressed(std::function<void()> onPressed) { onPressed_ = std::move(onPressed); }
    void setPalette(PalettePtr palette);
    void setButtonEnabled(bool enabled);

    QColor currentFill() const;
    bool hasShadow() const;
    qreal drawOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void updateEffect();

    PalettePtr palette_;
    Options options_;
    std::function<void()> onPressed_;
    bool lastShadow_ = false;
    bool effectKnown_ = false;
    bool effectDisabled_ = false;
};

// A compact rounded action chip, accent-filled when primary.
class DeskAction : public QAbstractButton {
public:
    DeskAction(PalettePtr palette, const QString& label, DeskIcon icon, bool primary, QWidget* parent = nullptr);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    DeskIcon icon_;
    bool primary_;
    std::function<void()> onTap_;
};

// A rounded one-line text input with a leading icon and a decorative microphone chip.
class InkField : public QWidget {
public:
    InkField(const QString& hint, DeskIcon icon, PalettePtr palette, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return edit_; }
    void setPalette(PalettePtr palette);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyPalette();

    PalettePtr palette_;
    DeskIcon icon_;
    QLineEdit* edit_;
};

// The ruled-paper backdrop of windows: paper fill, rules every 26 px, an optional margin line.
// It fills its parent and follows the parent's size; keep it lowest in the stacking order.
class NotebookPaper : public QWidget {
public:
    NotebookPaper(PalettePtr palette, qreal marginX, QWidget* parent = nullptr);
    void setPalette(PalettePtr palette);
    void setMarginX(qreal marginX);

    // Where the rules and the margin line go for a paper of `size`.
    static QList<qreal> ruleYs(qreal height);
    static bool drawsMargin(qreal marginX, qreal width) { return marginX > 0 && marginX < width; }
    // Paints the paper into `rect` (used by the widget and by views that draw their own backdrop).
    static void paintPaper(QPainter& painter, const QRectF& rect, const MockPalette& palette, qreal marginX);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PalettePtr palette_;
    qreal marginX_;
};

// One side tab of a step list; display only.
class IndexTab : public QWidget {
public:
    IndexTab(const QString& label, DeskIcon icon, bool selected, bool done, PalettePtr palette,
             QWidget* parent = nullptr);
    void setSelected(bool selected);
    void setDone(bool done);
    // The glyph shown: a check mark when done and not selected, else the tab's own icon.
    DeskIcon shownIcon() const;
    QColor foreground() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    DeskIcon icon_;
    bool selected_;
    bool done_;
    PalettePtr palette_;
};

} // namespace quirn
