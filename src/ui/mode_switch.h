#pragma once
// The App/Chat switch: a two-segment pill on the paper track, the chosen mode filled with the
// accent. The desk header and the conversations page both show it; a tap on the other segment
// calls back with that mode.
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace quirn {

enum class AppMode { app, chat };

class ModeSwitch : public QWidget {
public:
    ModeSwitch(PalettePtr palette, AppMode mode, std::function<void(AppMode)> onChanged, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {128, 40}; }
    AppMode mode() const { return mode_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PalettePtr palette_;
    AppMode mode_;
    std::function<void(AppMode)> onChanged_;
};

} // namespace quirn
