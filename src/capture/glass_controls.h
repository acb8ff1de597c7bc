#pragma once
// The round controls of the capture pages: GlassCircle (a glass disc with a light glyph, or the
// accent with a dark glyph while active; a progress ring in place of the glyph while busy) and
// the Shutter (a large white disc with an accent ring; ignores taps while busy).
#include "theme/mock_palette.h"

#include <QtWidgets/QAbstractButton>

namespace quirn {

class GlassCircle : public QAbstractButton {
public:
    static constexpr int kSize = 44;
    GlassCircle(PalettePtr palette, QString glyph, QWidget* parent = nullptr);
    void setActive(bool active);
    void setBusy(bool busy);
    bool active() const { return active_; }
    bool busy() const { return busy_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    QString glyph_;
    bool active_ = false;
    bool busy_ = false;
};

class Shutter : public QAbstractButton {
public:
    static constexpr int kSize = 76;
    Shutter(PalettePtr palette, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PalettePtr palette_;
    bool busy_ = false;
};

// A ring of three quarters, the pages' progress sign.
void paintProgressRing(QPainter& p, const QRectF& box, const QColor& color);

} // namespace quirn
