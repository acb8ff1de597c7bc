// Small pieces the developer labs share: labels, a card frame, a canvas painted by a function,
// a filled button, an on/off switch, a busy mark, a pen surface and a coloured header dot.
#pragma once

#include "theme/mock_palette.h"
#include "ui/desk_glyphs.h"
#include "ui/desk_icons.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace quirn::lab {

// Microseconds on a steady clock from the first call: the labs' pen timing.
qint64 steadyMicros();

QLabel* textLabel(const QString& text, const QColor& color, int px, bool bold, QWidget* parent);
// A card's caption: small, bold, muted.
QLabel* sectionLabel(const PalettePtr& palette, const QString& text, QWidget* parent);
// A small dot in `dot` and a bold label.
QWidget* paneHeader(const QString& label, const QColor& dot, const QColor& text, QWidget* parent);

// A full-width card: rounded, `fill` (the glass fill unless given) and a hairline border.
class LabCard : public QWidget {
public:
    LabCard(PalettePtr palette, QWidget* parent, std::optional<QColor> fill = std::nullopt);
    QVBoxLayout* column() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    QColor fill_;
};

// A canvas with rounded corners painted by a function; `aspect` (width / height) when it is not
// of a fixed height.
class PaintBox : public QWidget {
public:
    using Paint = std::function<void(QPainter&, QSizeF)>;
    PaintBox(Paint paint, double aspect, QWidget* parent, double radius = 10);
    bool hasHeightForWidth() const override { return aspect_ > 0; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Paint paint_;
    double aspect_;
    double radius_;
};

// A filled rounded button with an icon and a bold label.
class LabButton : public QAbstractButton {
public:
    using Icon = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    LabButton(const QString& label, DeskIcon icon, QColor fill, QColor foreground, QWidget* parent);
    LabButton(const QString& label, DeskGlyph icon, QColor fill, QColor foreground, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LabButton(const QString& label, Icon icon, QColor fill, QColor foreground, QWidget* parent);

    Icon icon_;
    QColor fill_, foreground_;
};

// An on/off switch: the track in the secondary colour when on.
class LabSwitch : public QAbstractButton {
public:
    LabSwitch(PalettePtr palette, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
};

// A surface that takes every pointer going down on it as a pen (mouse, stylus or touch), so no
// scrolling or gesture around it can take the stroke; a cancelled touch ends it like a pen-up.
class LabPenSurface : public QWidget {
public:
    explicit LabPenSurface(QWidget* parent);

protected:
    virtual void penDown(QPointF at) = 0;
    virtual void penMove(QPointF at) = 0;
    // `at`: where the pen left the surface, none for a cancelled touch.
    virtual void penUp(std::optional<QPointF> at) = 0;
    virtual bool penIsDown() const = 0;

    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void tabletEvent(QTabletEvent* e) override;
    bool event(QEvent* e) override;
};

// A still busy mark: three quarters of a 14 px ring, in a box of 18.
class LabSpinner : public QWidget {
public:
    LabSpinner(QColor color, QWidget* parent, qreal stroke = 2.2);
    void setColor(const QColor& color);
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
    qreal stroke_;
};

} // namespace quirn::lab
