// The writing lab (the writingLab route): a developer page on which one writes a line on a blank
// surface and watches the on-device models read and continue it. The text reader reads all the ink
// 200 ms after each pen-up (the banner and a box round every word); the vision models, once
// fetched, tell the script and read the ink word by word (the status card); a language model
// continues the reading 600 ms later (the faint "ghost text" after it in the banner) and the
// handwriting generator writes the continuation's first word as faint ink right of the line
// ("ghost ink"), which Accept turns into real strokes.
//
// Nothing is stored. Both ghost models are optional folders in the support folder
// ("models/gemma-3-270m", "models/text2ink"); without them the page runs with that part off.
// Predictions carry a stamp (`generation`): a pen-down, a new prediction or an accept takes a new
// one, and a result under an older stamp is dropped. Timers run on the injectable Clock; the ink
// area repaints only when `repaintTick` counts up or the reading changes.
#pragma once

#include "lab/writing_lab_model.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace quirn {
class TimerHandle;
}
namespace quirn::recognition {
class ModelStore;
}

namespace quirn::lab {

// The model calls the page makes; by default the native core's. Tests wrap them to see what the
// models are sent.
struct WritingLabModels {
    using Points = QList<native::InkPoint>;
    using Counts = QList<quint32>;
    std::function<QCoro::Task<void>(QByteArray model, QString charset, QString charLm)> inkwriteLoad;
    std::function<QCoro::Task<native::Recognition>(Points, Counts)> inkwriteRecognize;
    std::function<QCoro::Task<void>(QString modelFile)> inkscriptLoad;
    std::function<QCoro::Task<native::ScriptGuess>(Points, Counts)> inkscriptClassify;
    std::function<QCoro::Task<void>(QString folder, native::InkScript)> inkvisionLoad;
    std::function<QCoro::Task<std::optional<QString>>()> inkvisionLoadedScript;
    std::function<QCoro::Task<native::InkVisionReading>(Points, Counts)> inkvisionRead;
    std::function<QCoro::Task<void>(QString folder)> gemmaLoad;
    std::function<QCoro::Task<QString>(QString prompt)> gemmaComplete;
    std::function<QCoro::Task<void>(QString folder)> geninkLoad;
    std::function<QCoro::Task<QList<native::GhostStroke>>(QString word)> geninkStrokes;

    static WritingLabModels onDevice();
};

inline constexpr qint64 kRecognizeDelayMs = 200;
inline constexpr qint64 kPredictDelayMs = 600;

class WritingLabPage : public QWidget {
public:
    // What the vision card says when a download failed because no model host answered.
    static constexpr const char* kNoModelHost =
        "Couldn't reach the download server — check your internet connection, then press Fetch again.";

    // `supportDir` empty: the application-support folder.
    explicit WritingLabPage(PalettePtr palette, QWidget* parent = nullptr,
                            WritingLabModels models = WritingLabModels::onDevice(), QString supportDir = {});
    ~WritingLabPage() override;

    // --- the ink area, in its own pixels --------------------------------------------------------
    void penDown(QPointF p);
    void penMove(QPointF p);
    void penUp();
    // The stopwatch's source of microseconds (a steady clock by default).
    void setStopwatchSource(std::function<qint64()> microsNow);

    // --- the pills ----------------------------------------------------------------------------------
    void clear();
    void acceptGhost();
    QCoro::Task<void> fetchVision();

    // --- what it holds and shows --------------------------------------------------------------
    const std::vector<CapStroke>& strokes() const { return strokes_; }
    bool drawing() const { return current_.has_value(); }
    const std::optional<native::Recognition>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }
    bool loadingRecognizer() const { return loadingRecognizer_; }
    bool recognizing() const { return recognizing_; }
    bool gemmaReady() const { return gemmaReady_; }
    bool generatorReady() const { return generatorReady_; }
    bool predicting() const { return predicting_; }
    bool ghostBusy() const { return ghostBusy_; }
    const QString& ghostText() const { return ghostText_; }
    const GhostInk& ghostInk() const { return ghostInk_; }
    quint64 generation() const { return generation_; }
    int repaintTick() const { return repaintTick_; }
    const VisionStatus& vision() const { return vision_; }
    const QString& visionScript() const { return visionScript_; }
    bool routerLoaded() const { return routerLoaded_; }
    bool reading() const { return reading_; }
    // All three loads of the start have ended, however they ended.
    bool started() const { return startLoads_ == 0; }

    QString bannerLine() const;
    QString statusLine() const { return visionStatusText(vision_); }
    bool bannerSpinning() const;
    QWidget* inkArea() const { return inkArea_; }
    QWidget* banner() const { return banner_; }
    QWidget* statusCard() const { return card_; }
    QAbstractButton* acceptButton() const { return accept_; }
    QAbstractButton* clearButton() const { return clear_; }
    QAbstractButton* fetchButton() const { return fetch_; }

    // Paints the ink area as it stands (strokes, ghost ink, word boxes).
    void paintInk(QPainter& painter) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class InkArea;
    class TwoLineText;

    QCoro::Task<void> loadModel();
    QCoro::Task<void> loadGemma();
    QCoro::Task<void> loadGenink();
    void scheduleRecognize();
    QCoro::Task<void> recognize();
    QCoro::Task<void> readWithVision();
    // Makes sure the core's one vision slot holds this page's model (page recognition may have
    // loaded another meanwhile); call under the slot's lock.
    QCoro::Task<void> holdVisionSlot();
    void schedulePredict();
    QCoro::Task<void> predict(QString text);
    QCoro::Task<void> renderGhostInk(QString completion, quint64 stamp);
    void clearGhostInk(quint64 stamp);
    // A new stamp: whatever prediction was in flight is superseded, and its busy marks go with it.
    quint64 newGeneration();
    double stopwatchMs();
    void startStopwatch();
    void bumpRepaint();
    void refresh();
    void layoutOverlays();
    void startLoadDone();

    PalettePtr palette_;
    WritingLabModels models_;
    QString supportDir_;
    std::function<qint64()> microsNow_;

    std::vector<CapStroke> strokes_;
    std::optional<size_t> current_;
    // The stopwatch: running since `startedUs_`, with `elapsedUs_` from before the last start.
    bool clockRunning_ = false;
    qint64 startedUs_ = 0;
    qint64 elapsedUs_ = 0;
    std::unique_ptr<TimerHandle> recognizeTimer_;
    int repaintTick_ = 0;
    bool loadingRecognizer_ = true;
    std::optional<QString> error_;
    bool recognizing_ = false;
    std::optional<native::Recognition> result_;
    bool gemmaReady_ = false;
    bool predicting_ = false;
    QString ghostText_;
    bool generatorReady_ = false;
    bool ghostBusy_ = false;
    GhostInk ghostInk_;
    std::unique_ptr<TimerHandle> predictTimer_;
    quint64 generation_ = 0;
    std::unique_ptr<recognition::ModelStore> routerStore_;
    bool routerLoaded_ = false;
    std::unique_ptr<recognition::ModelStore> visionStore_;
    QString visionScript_ = QStringLiteral("latin");
    bool reading_ = false;
    VisionStatus vision_;
    int startLoads_ = 3;

    QWidget* inkArea_ = nullptr;
    QWidget* banner_ = nullptr;
    TwoLineText* bannerText_ = nullptr;
    QWidget* bannerSpinner_ = nullptr;
    QWidget* card_ = nullptr;
    TwoLineText* cardText_ = nullptr;
    QWidget* cardSpinner_ = nullptr;
    QAbstractButton* fetch_ = nullptr;
    QWidget* pills_ = nullptr;
    QAbstractButton* accept_ = nullptr;
    QAbstractButton* clear_ = nullptr;
};

} // namespace quirn::lab
