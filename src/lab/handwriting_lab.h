// The handwriting-parity lab (the handwritingLab route): a developer page that shows how a hand
// moves in time and how well two synthetic timings imitate it. On top the sentence card plays
// "Guava is the new Apple." from a packaged whiteboard chunk on two boards, constant speed beside
// the power law, with an optional hand-drawn wobble. Below, the student writes on a pad; the
// strokes replay side by side under the hand's own timing, constant speed and the power law, with
// the speed profile and statistics of the last stroke.
//
// One replay clock serves both cards: Replay and Play each set its duration and run it, a pen
// going down or Clear stops it. While it is still the boards show the whole sentence.
#pragma once

#include "lab/handwriting_timeline.h"
#include "lab/replay_clock.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QSlider;
class QGridLayout;

namespace quirn::whiteboard {
class WbcEngine;
}

namespace quirn::lab {

class HandwritingLabPage : public QWidget {
public:
    // `sentenceChunk`: the chunk the sentence card plays; by default the packaged sample.
    explicit HandwritingLabPage(PalettePtr palette, QWidget* parent = nullptr, QString sentenceChunk = {});
    ~HandwritingLabPage() override;

    // --- the capture pad, in its own pixels --------------------------------------------------
    void penDown(QPointF p);
    void penMove(QPointF p);
    void penUp();
    // The stopwatch's source of microseconds (a steady clock by default).
    void setStopwatchSource(std::function<qint64()> microsNow);

    // --- what the buttons do ------------------------------------------------------------------
    void play();
    void clear();
    void playSentence();
    void setPace(double seconds);
    void setHumanize(bool on);
    void newHand();

    // --- what it shows ------------------------------------------------------------------------
    const std::vector<LabStroke>& strokes() const { return strokes_; }
    bool drawing() const { return drawing_; }
    Timeline timeline() const { return captureTimeline(strokes_); }
    // Playhead of the capture replay panes: the clock's value times its duration, 0 before any run.
    double playheadMs() const;
    bool boardReady() const { return boardReady_; }
    std::optional<QString> loadFailure() const { return loadFailure_; }
    const std::vector<Stroke>& penStrokes() const { return penStrokes_; }
    const std::vector<Stroke>& activeStrokes() const;
    double pace() const { return pace_; }
    int roll() const { return roll_; }
    bool humanize() const { return humanize_; }
    // The boards' play duration and playhead (+infinity while the clock is still).
    double boardDurationMs() const;
    double boardPlayheadMs() const;
    Timeline sentenceTimeline() const { return filumTimeline(activeStrokes(), boardDurationMs()); }
    const ReplayClock& replayClock() const { return *replay_; }

    QWidget* pad() const { return pad_; }
    QScrollArea* scroller() const { return scroll_; }
    QAbstractButton* replayButton() const { return replayButton_; }
    QAbstractButton* clearButton() const { return clearButton_; }
    QAbstractButton* playButton() const { return playButton_; }
    QAbstractButton* humanizeSwitch() const { return humanizeSwitch_; }
    QAbstractButton* newHandButton() const { return diceButton_; }
    QSlider* paceSlider() const { return paceSlider_; }
    QLabel* paceText() const { return paceText_; }
    QLabel* boardStatus() const { return boardStatus_; }
    QWidget* sentenceControls() const { return sentenceBody_; }
    QWidget* replayCard() const { return replayCard_; }
    QWidget* velocityCard() const { return velocityCard_; }
    QWidget* statsCard() const { return statsCard_; }
    QStringList statsValues() const;

private:
    QCoro::Task<void> loadSentence(QString path);
    void rollHumanize();
    void refresh();
    void onTick();
    bool eventFilter(QObject* watched, QEvent* event) override;

    PalettePtr palette_;
    std::shared_ptr<whiteboard::WbcEngine> engine_;
    std::unique_ptr<ReplayClock> replay_;
    std::function<qint64()> microsNow_;

    std::vector<LabStroke> strokes_;
    Stroke points_;
    Timing times_;
    qint64 stopwatchStartUs_ = 0;
    bool drawing_ = false;

    bool boardReady_ = false;
    std::optional<QString> loadFailure_;
    std::vector<Stroke> penStrokes_;
    std::vector<Stroke> humanized_;
    bool humanize_ = false;
    int roll_ = 1;
    double pace_ = 4.0;

    QScrollArea* scroll_ = nullptr;
    QWidget* pad_ = nullptr;
    QAbstractButton* replayButton_ = nullptr;
    QAbstractButton* clearButton_ = nullptr;
    QAbstractButton* playButton_ = nullptr;
    QAbstractButton* humanizeSwitch_ = nullptr;
    QAbstractButton* diceButton_ = nullptr;
    QSlider* paceSlider_ = nullptr;
    QLabel* paceText_ = nullptr;
    QLabel* boardStatus_ = nullptr;
    QWidget* sentenceBody_ = nullptr;
    std::vector<QWidget*> boards_;
    std::vector<QWidget*> panes_;
    QWidget* replayCard_ = nullptr;
    QWidget* velocityCard_ = nullptr;
    QWidget* velocityChart_ = nullptr;
    QWidget* statsCard_ = nullptr;
    QGridLayout* statsGrid_ = nullptr;
    std::vector<QLabel*> statsLabels_;
};

} // namespace quirn::lab
