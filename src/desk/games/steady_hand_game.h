#pragma once
// The steady-hand warm-up's views: the game (a square board to trace the figure on, its status
// and verdict, the traced share, Clear and Next) and the card's small preview picture.
//
// Scoring is costly (every resampled point against the whole figure), so while the pointer moves
// the trace is rescored at most once per 100 ms of wall time (no timer: judged at each move) and
// once more at every lift. The attempt ends at the first rescore that covers 92 % of the figure,
// also in the middle of a stroke; what the pointer does after that is ignored.
#include "desk/games/trace_score.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace quirn {

class HighlighterButton;

class SteadyHandGame : public QWidget {
public:
    explicit SteadyHandGame(PalettePtr palette, QWidget* parent = nullptr);

    // The pointer, in unit coordinates of the board (the board's painter calls these).
    void pointerDown(QPointF unit);
    void pointerMove(QPointF unit);
    void pointerUp();
    void clear();
    void next();

    int figureIndex() const { return figureIndex_; }
    const TraceFigure& figure() const { return traceFigures()[size_t(figureIndex_)]; }
    const std::vector<UnitPolyline>& strokes() const { return strokes_; }
    const TraceScore& score() const { return score_; }
    bool finished() const { return finished_; }
    int rescores() const { return rescores_; }
    QString statusText() const;
    QString progressText() const;
    bool clearShown() const;
    QWidget* boardView() const { return boardView_; }

    static constexpr qint64 kRescoreEveryMs = 100;

private:
    void rescoreNow();
    void refresh();

    PalettePtr palette_;
    int figureIndex_ = 0;
    std::vector<UnitPolyline> strokes_;
    TraceScore score_;
    bool finished_ = false;
    qint64 lastRescoreMs_ = 0; // wall time; the epoch at first
    int rescores_ = 0;
    QWidget* boardView_;
    QLabel* status_;
    QLabel* progress_;
    QWidget* clear_;
    HighlighterButton* next_;
};

// Paints a trace board into the square `box`: the band, the centre line, the start mark while
// nothing is drawn, and the strokes.
void paintTraceBoard(QPainter& painter, const QRectF& box, const MockPalette& palette, const UnitPolyline& figure,
                     const std::vector<UnitPolyline>& strokes, bool finished);
// The card's picture: the spiral with its first 260 points traced.
void paintSteadyHandPreview(QPainter& painter, const QRectF& box, const MockPalette& palette);

} // namespace quirn
