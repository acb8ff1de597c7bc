#pragma once
// One round caption button of WindowButtons: 30 x 30 with 4 px of space on its left, its fill
// fading over 120 ms between the resting and the hover colour.
#include "platform/clock.h"

#include <QtWidgets/QAbstractButton>

#include <memory>
#include <optional>

namespace quirn {

class WindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Glyph { minus, square, overlappingSquares, cross };

    struct Style {
        Glyph glyph = Glyph::minus;
        int iconSize = 16;
        std::optional<QColor> hoverFill; // none: the palette's base fill
        std::optional<QColor> hoverIcon; // none: the ink colour at 85 %
    };

    WindowButton(const QString& label, Style style, QWidget* parent = nullptr);

    QString label() const { return accessibleName(); }
    void setLabel(const QString& label);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return style_.glyph; }
    bool hovered() const { return hovered_; }
    // Sets the hover state as the mouse would (enter and leave call it).
    void setHovered(bool hovered);

    // The fill and icon colours at this moment of the fade.
    QColor currentFill() const;
    QColor currentIcon() const;

    QSize sizeHint() const override { return {kSpacing + kDiameter, kDiameter}; }

    static constexpr int kDiameter = 30;
    static constexpr int kSpacing = 4;
    static constexpr int kFadeMs = 120;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double hoverProgress() const;

    Style style_;
    bool hovered_ = false;
    double fadeFrom_ = 0; // hover progress when the current fade began
    qint64 fadeStartMs_ = 0;
    std::unique_ptr<TimerHandle> fadeTicker_;
};

} // namespace quirn
