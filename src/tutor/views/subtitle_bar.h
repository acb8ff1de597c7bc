#pragma once
// SubtitleBar: the tutor's current line as a one-line caption pill. It fades in over 300 ms when the
// line shows or changes, slides a line too long for it sideways over the time the line is shown, and
// fades out when the line is hidden. Animations run on the injectable Clock through a FrameTicker,
// which stops whenever nothing moves.
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace quirn {

class FrameTicker;

// The pill's fill: the glass fill over the paper, then at alpha 0.85.
QColor subtitlePillFill(const MockPalette& palette);
// How far a line `textWidth` wide slides in a pill `pillWidth` wide (18 px inner space each side).
double subtitleOverflow(double textWidth, double pillWidth);
// The pill's width for a host's maximum on a screen `screenWidth` wide: at least 140, at most 0.85
// of the screen.
double subtitlePillWidth(double maxWidth, double screenWidth);

class SubtitleBar : public QWidget {
public:
    static constexpr qint64 kFadeMs = 300;
    static constexpr double kPillHeight = 38.125; // one 14.5 px line at 1.25 and 10 px above and below

    explicit SubtitleBar(QWidget* parent = nullptr);
    ~SubtitleBar() override;

    // The bar's inputs; a new visible line (or a line becoming visible) restarts the show, a change
    // of the duration or the width alone restarts nothing.
    void setInputs(const QString& text, bool visible, qint64 durationMs, double maxWidth);
    void setPalette(PalettePtr palette);

    const QString& text() const { return text_; }
    bool visible() const { return visible_; }
    // The pill's opacity now (the fade on an ease-in-out curve) and the scroll's progress 0..1.
    double opacity() const;
    double scrollProgress() const;
    double pillWidth() const;
    // Width of the line on one line in the subtitle style, and how far it slides in all.
    double textWidth() const;
    double overflow() const;
    // How far left the text stands now.
    double textShift() const { return overflow() * scrollProgress(); }
    bool animating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void startShow();
    double fadeValue() const; // the controller's linear value
    void tick();
    void ensureTicking();

    PalettePtr palette_;
    QString text_;
    bool visible_ = false;
    qint64 durationMs_ = 4000;
    double maxWidth_ = 300;
    mutable double textWidth_ = -1;

    // The fade controller: from `fadeFrom_` at `fadeAt_` towards `fadeTo_` at 1 per 300 ms.
    double fadeFrom_ = 0, fadeTo_ = 0;
    qint64 fadeAt_ = 0;
    // The scroll: running from `scrollAt_` over `scrollMs_`, or stopped at `scrollHeld_`.
    bool scrollRunning_ = false;
    qint64 scrollAt_ = 0, scrollMs_ = 1;
    double scrollHeld_ = 0;
    std::unique_ptr<FrameTicker> ticker_;
};

} // namespace quirn
