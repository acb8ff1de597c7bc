#pragma once
// Typesets a TeX formula for the views: parse, lay out with the math font, then paint with
// QPainter or render to an image. A formula that does not parse (or needs a glyph the font lacks)
// is not ok() and carries a message; callers show the TeX itself as plain text then.
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <memory>

class QPainter;

namespace quirn::texmath {

struct Box;

// Display style is the large one of display formulas ($$...$$); inline is TeX's text style.
enum class TexMode { Inline, Display };

class TexFormula {
public:
    TexFormula() = default;

    // `pixelSize` is the font size in pixels (the em); `color` paints glyphs and rules alike.
    static TexFormula typeset(const QString& tex, qreal pixelSize, const QColor& color = Qt::black,
                              TexMode mode = TexMode::Inline);

    bool ok() const { return error_.isEmpty() && box_ != nullptr; }
    const QString& error() const { return error_; }

    qreal width() const { return width_; }
    qreal ascent() const { return ascent_; } // baseline distance from the top
    qreal descent() const { return descent_; }
    qreal height() const { return ascent_ + descent_; }
    QSizeF size() const { return {width_, height()}; }
    qreal pixelSize() const { return pixelSize_; }
    QColor color() const { return color_; }
    void setColor(const QColor& color) { color_ = color; }

    // Paints with the left end of the baseline at `baseline`; `scale` shrinks or grows the whole.
    void paint(QPainter& painter, QPointF baseline, qreal scale = 1.0) const;
    // Paints with the top-left corner of the formula's box at `topLeft`.
    void paintAt(QPainter& painter, QPointF topLeft, qreal scale = 1.0) const {
        paint(painter, topLeft + QPointF(0, ascent_ * scale), scale);
    }
    // The formula on a transparent image (empty when not ok() or over 16384 pixels a side).
    QImage toImage(qreal devicePixelRatio = 1.0, const QColor& background = Qt::transparent) const;

private:
    std::shared_ptr<const Box> box_;
    QString error_;
    qreal pixelSize_ = 0;
    qreal unitsPerEm_ = 1000;
    qreal width_ = 0, ascent_ = 0, descent_ = 0;
    QColor color_;
};

} // namespace quirn::texmath
