#pragma once
// The recognition overlay: each stored reading of a page as a box with its text beneath it (teal
// for text, purple for maths, amber where nothing was read) and a footer naming the model that read
// the page. Painted in the page's screen units, under the lasso.
#include "ink/canvas_model.h"

#include <QtCore/QSizeF>

class QPainter;

namespace quirn {

class RecognitionDebugPainter {
public:
    static constexpr QRgb kTextColor = 0xFF0E8C86;
    static constexpr QRgb kMathColor = 0xFF7A4FD0;
    static constexpr QRgb kBlankColor = 0xFFC77A0A;

    RecognitionDebugPainter(std::vector<CanvasInkModel::RecognisedBox> rows, double scale, QString modelLabel);
    // `size` is the page box on screen.
    void paint(QPainter& painter, const QSizeF& size) const;

    // "(read nothing)" for blank text, else the text on one line.
    static QString labelOf(const CanvasInkModel::RecognisedBox& row);
    // "recognised by <label> · <n> segment(s)".
    static QString footerText(const QString& label, int rows);

private:
    std::vector<CanvasInkModel::RecognisedBox> rows_;
    double scale_;
    QString label_;
};

} // namespace quirn
