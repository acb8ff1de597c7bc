#pragma once
// The tutor board's paper: a grid of squares (lecture mode) or a field of dots under the tutor's
// drawing, moving with the board's scroll; and the dotted seam down the left edge of the board when
// it stands beside the page as a side panel.
#include <QtCore/QSizeF>

class QPainter;

namespace quirn {

enum class BoardPaper { dots, squares };

struct BoardPaperPainter {
    double scrollOffset = 0; // between minus the board's scroll range and 0
    double spacing = 30;     // screen units; below 6 nothing is painted
    BoardPaper paper = BoardPaper::dots;

    static constexpr double kMinSpacing = 6;
    // Spacing for a board `boardWidth` wide: 30 board units of a 1024-unit board.
    static double spacingFor(double boardWidth) { return 30 * boardWidth / 1024; }
    // The first row's y: the scroll offset modulo the spacing, from 0 up to the spacing.
    double firstRow() const;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const BoardPaperPainter& old) const {
        return old.scrollOffset != scrollOffset || old.spacing != spacing || old.paper != paper;
    }
};

struct DottedSeamPainter {
    // Dashes 5 long every 10 along x = 0.5, the last cut at the height.
    void paint(QPainter& painter, QSizeF size) const;
};

} // namespace quirn
