#pragma once
// WarmUpOverlay: the warm-up window. The selected warm-up's game fills the space above a row of
// pills, one per warm-up; tapping another pill starts that game afresh, tapping the selected one
// keeps the game as it is.
#include "desk/games/warm_ups.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <vector>

class QVBoxLayout;

namespace quirn {

// The game view of `warmUp`.
QWidget* makeWarmUpGame(const WarmUp& warmUp, PalettePtr palette);

class WarmUpOverlay : public QWidget {
public:
    // Without `initial` it starts on the warm-up of the day.
    WarmUpOverlay(PalettePtr palette, const WarmUp* initial, QWidget* parent = nullptr);

    const WarmUp& selected() const { return *selected_; }
    void select(const WarmUp& warmUp);
    QWidget* game() const { return game_; }
    QWidget* pillOf(const WarmUp& warmUp) const;
    // How far a pill shows the selected look (its fill, border and label blend over 120 ms).
    double pillShare(const WarmUp& warmUp) const;

private:
    PalettePtr palette_;
    const WarmUp* selected_;
    QWidget* game_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> pills_;
};

} // namespace quirn
