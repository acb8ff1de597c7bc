#pragma once
// Typesets a TeX formula for the views: parse, lay out with the math font, then paint with
// QPainter or render to an image. A formula that does not parse (or needs a glyph the font lacks)
// is not ok() and carries a message; callers show the TeX itself as plain text then.
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <vector>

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

    // An inline formula in the runs a line may break between (after a relation or a binary
    // operator of its outer list, as TeX breaks them), each a formula of its own that shares this
    // one's layout and the whole's ascent and descent; set side by side on one baseline they read
    // as the whole. Just this one when it cannot break.
    std::vector<TexFormula> pieces() const;

private:
    struct Range {
        std::size_t glyphBegin = 0, glyphEnd = SIZE_MAX;
        std::size_t ruleBegin = 0, ruleEnd = SIZE_MAX;
        std::size_t lineBegin = 0, lineEnd = SIZE_MAX;
        qreal x0 = 0;       // font units: where this piece starts in the whole
        bool piece = false; // one of the pieces() of a whole
    };
    Range range_;
    std::shared_ptr<const Box> box_;
    QString error_;
    qreal pixelSize_ = 0;
    qreal unitsPerEm_ = 1000;
    qreal width_ = 0, ascent_ = 0, descent_ = 0;
    QColor color_;
};

} // namespace quirn::texmath
