#pragma once
// The turn-closing countdown: the tutor service says how long the student's turn has left, and one
// tap asks for more time. TurnClosingPill ("Keep talking?") sits at the bottom centre of a surface
// through TurnClosingOverlay; MicClosingHudButton takes the microphone's place in the tutor panel.
// Both run the same ring, on the injectable Clock.
#include "theme/mock_palette.h"
#include "tutor/brio_audio.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace quirn {

class AppState;
class FrameTicker;

// The ring's clock: a new remaining time restarts it from full; the same time again does not.
class TurnCountdown {
public:
    // The countdown's length for an announcement: at least 1 ms, at most 60 s.
    static qint64 countdownMs(int remainingMs);

    void setRemaining(int remainingMs);
    qint64 durationMs() const { return durationMs_; }
    qint64 startedAt() const { return startedAt_; }
    // 0 when the announcement arrives, 1 when the time is up.
    double progress() const;
    // The ring's filled share: 1 - progress.
    double fractionLeft() const;
    bool running() const { return started_ && progress() < 1; }

private:
    bool started_ = false;
    int remainingMs_ = 0;
    qint64 durationMs_ = 1;
    qint64 startedAt_ = 0;
};

// The amber pill with its ring and "Keep talking?" (or, once extended, "Still listening — keep
// going").
class TurnClosingPill : public QAbstractButton {
public:
    static constexpr QRgb kAmber = 0xFFF59E0B;
    static constexpr QRgb kBrown = 0xFF3A2708;

    explicit TurnClosingPill(QWidget* parent = nullptr);
    ~TurnClosingPill() override;
    void setClosing(int remainingMs, bool extended);
    const TurnCountdown& countdown() const { return countdown_; }
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TurnCountdown countdown_;
    bool extended_ = false;
    std::unique_ptr<FrameTicker> ticker_;
};

// The panel's microphone slot while the turn is closing: an amber ring around an amber disc.
class MicClosingHudButton : public QAbstractButton {
public:
    explicit MicClosingHudButton(QWidget* parent = nullptr);
    ~MicClosingHudButton() override;
    void setRemaining(int remainingMs);
    const TurnCountdown& countdown() const { return countdown_; }
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TurnCountdown countdown_;
    std::unique_ptr<FrameTicker> ticker_;
};

// A layer over a whole surface that shows the pill 96 px above the bottom while the countdown is
// active; it takes no input outside the pill and nothing at all while inactive.
class TurnClosingOverlay : public QWidget {
public:
    TurnClosingOverlay(AppState& state, QWidget* parent = nullptr);
    // Re-reads the countdown (also run on every change of the app state).
    void refresh();
    TurnClosingPill* pill() const { return pill_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();

    AppState& state_;
    TurnClosingPill* pill_ = nullptr;
    TurnClosing shown_;
};

// Paints a countdown ring of `fractionLeft` in `color` (its track the same colour at alpha 0.22).
void paintCountdownRing(QPainter& painter, const QRectF& box, double fractionLeft, const QColor& color,
                        double stroke = 3);

} // namespace quirn
