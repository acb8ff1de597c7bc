#pragma once
// The number-slide warm-up's views: the game (a 3 x 3 board of painted tiles, a status line, the
// move counter and Shuffle / Play again) and the card's small fixed preview picture.
#include "desk/games/number_slide.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace quirn {

class HighlighterButton;

class NumberSlideGame : public QWidget {
public:
    explicit NumberSlideGame(PalettePtr palette, NumberSlideBoard::Random random = {}, QWidget* parent = nullptr);

    NumberSlideBoard& board() { return board_; }
    // Taps cell `cell` as the student would (for the board's painter and tests alike).
    void tapCell(int cell);
    void shuffle();
    QString statusText() const;
    QString movesText() const;
    QString buttonText() const;
    QWidget* boardView() const { return boardView_; }

private:
    void refresh();

    PalettePtr palette_;
    NumberSlideBoard board_;
    QWidget* boardView_;
    QLabel* status_;
    QLabel* moves_;
    HighlighterButton* button_;
};

// " move" for one, " moves" otherwise, after the count.
QString moveCountText(int moves);

// The card's 108 x 108 picture of a fixed board: 8 2 6 / 3 _ 7 / 5 1 4.
void paintNumberSlidePreview(QPainter& painter, const QRectF& box, const MockPalette& palette);

} // namespace quirn
