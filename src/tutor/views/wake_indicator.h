#pragma once
// WakeIndicator: the small pill that tells the student the wake-word listener is listening: a pulsing
// microphone and "Listening for “Hey Brio”", its tooltip giving the listener's counts. It takes no
// space and no taps while the listener is not listening. Its host puts it in a lower-left corner and
// gives it the tap action (the shell opens the preferences window, where the switch is).
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace quirn {

class AppState;
class FrameTicker;

class WakeIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kPulseMs = 1600; // there and back
    static constexpr int kMargin = 12;       // from its host's left and bottom edges

    WakeIndicator(AppState& state, PalettePtr palette, std::function<void()> onTap, QWidget* parent = nullptr);
    ~WakeIndicator() override;

    void setPalette(PalettePtr palette);
    // Puts itself kMargin from its parent's lower left corner.
    void place();
    // The microphone's opacity now: 0.35 at the pulse's ends, 1.0 at its middle.
    double micOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    AppState& state_;
    PalettePtr palette_;
    std::function<void()> onTap_;
    qint64 pulseStart_ = 0;
    std::unique_ptr<FrameTicker> pulse_; // runs while shown
};

} // namespace quirn
