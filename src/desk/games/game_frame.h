#pragma once
// What the warm-up views share: the label colour setter, and the frame every game sits in (a glass
// panel at most 460 px wide, centred in the space it is given).
#include "ui/desk_components.h"

#include <QtWidgets/QLabel>

class QVBoxLayout;

namespace quirn {

void setLabelColor(QLabel* label, const QColor& color);

// Centres a glass panel of at most kMaxWidth; the game puts its rows into column().
class GameFrame : public QWidget {
public:
    explicit GameFrame(PalettePtr palette, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    GlassPane* pane() const { return pane_; }
    static constexpr int kMaxWidth = 460;

private:
    GlassPane* pane_;
    QVBoxLayout* column_;
};

} // namespace quirn
