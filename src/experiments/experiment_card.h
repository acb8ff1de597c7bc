// The common frame of every interactive experiment: a header with the "Reset" pill, the title
// and subtitle, the owner's canvas, an optional status line and the control rows, on a
// GlassPane.
//
// Where the card sits decides how its canvas is sized. In a scrolling list the card's height is
// unbounded: the canvas gets exactly its preferred height and the rows lie at full length. Given
// a bounded height (a pane, a dialog), the canvas takes at most 62 % of it, never less than 210,
// and the rows scroll inside the card.
#pragma once

#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quirn {
class GlassPane;
}

namespace quirn::experiments {

enum class CardPlacement { inScrollingList, bounded };

class ExperimentCard : public QWidget {
public:
    static constexpr double kMinCanvasHeight = 210;

    // The canvas height for a card offered `offeredHeight` (none: unbounded).
    static double canvasHeightFor(std::optional<double> offeredHeight, double canvasHeight);

    ExperimentCard(PalettePtr palette, const QString& title, const QString& subtitle, QWidget* canvas,
                   double canvasHeight, CardPlacement placement, QWidget* parent = nullptr);

    // Replaces the rows (the card takes ownership); an empty list leaves nothing below.
    void setControls(const std::vector<QWidget*>& rows);
    // An empty action removes the "Reset" pill.
    void setResetAction(std::function<void()> reset);
    // Replaces the status line; null removes it.
    void setStatusLine(QWidget* status);

    QWidget* canvas() const { return canvas_; }
    QWidget* resetButton() const { return resetButton_; }
    QWidget* statusLine() const { return status_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    const std::vector<QWidget*>& controls() const { return rows_; }
    CardPlacement placement() const { return placement_; }
    double preferredCanvasHeight() const { return canvasHeight_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitCanvas();

    PalettePtr palette_;
    GlassPane* pane_;
    QWidget* canvas_;
    QWidget* canvasFrame_;
    QLabel* subtitle_;
    QWidget* resetButton_;
    QVBoxLayout* statusBox_;
    QWidget* status_ = nullptr;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    QScrollArea* rowsScroll_ = nullptr;
    std::vector<QWidget*> rows_;
    std::function<void()> reset_;
    double canvasHeight_;
    CardPlacement placement_;
};

} // namespace quirn::experiments
