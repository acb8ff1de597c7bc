/*
 * Builds a page that replays pen strokes under different speed models so that they can be compared
 * by eye. Strokes come from two sources: a whiteboard chunk, loaded by a coroutine into
 * penStrokes_ for the two sentence boards, and the user's own writing on the pad, kept in strokes_
 * for the replay panes, speed chart and statistics. One replay clock serves boards and panes
 * alike, so starting either replay takes it over from the other. Changes of state such as a
 * finished stroke or a loaded sentence end in refresh(), while clock ticks only repaint.
 */
#include "lab/handwriting_lab.h"

#include "lab/handwriting_painters.h"
#include "lab/lab_widgets.h"
#include "log/log.h"
#include "platform/files.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"
#include "whiteboard/wbc_engine.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quirn::lab {

namespace {

// Paper of the two sentence boards only; the replay panes use the palette's paper. The leading FF
// is the alpha byte, so the colour is opaque.
constexpr QRgb kBoardPaper = 0xFFF1EBDD;

// The capture pad: every pointer that goes down on it is its own, so writing never scrolls the
// page.
class CapturePad : public LabPenSurface {
public:
    // The pad stores no strokes: it passes pen events to the page and paints through the function
    // it is given. The page is an ancestor widget, which is why a plain reference to it will do.
    CapturePad(HandwritingLabPage& page, PaintBox::Paint paint, QWidget* parent)
        : LabPenSurface(parent), page_(page), paint_(std::move(paint)) {
        setObjectName(QStringLiteral("capturePad"));
        setFixedHeight(200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Ink that runs into a corner is cut along the same 12 pixel rounding as the pad itself.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        paint_(p, QSizeF(size()));
    }
    void penDown(QPointF at) override { page_.penDown(at); }
    void penMove(QPointF at) override { page_.penMove(at); }
    void penUp(std::optional<QPointF> at) override {
        // The lift-off point ends the stroke where the pen left: a quick stem drawn in one move
        // has only its press and its release.
        if (at) page_.penMove(*at);
        // Without a lift-off point the stroke ends at the last point kept. A given point still
        // passes penMove's distance test, so a tap without movement remains a single point.
        page_.penUp();
    }
    // Asks the page instead of keeping a second flag, so pad and page cannot disagree about the
    // pen.
    bool penIsDown() const override { return page_.drawing(); }

private:
    HandwritingLabPage& page_;
    PaintBox::Paint paint_;
};

// "New hand": a die, in the ink colour while it can be pressed.
class DiceButton : public QAbstractButton {
public:
    DiceButton(PalettePtr palette, QWidget* parent) : QAbstractButton(parent), palette_(std::move(palette)) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = isEnabled() ? palette_->ink : palette_->muted;
        p.setPen(QPen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        // Centred in the 30 pixel button: 6 + 18 + 6. The middle pip sits at 15 and the others 4.5
        // to each side of it, at 10.5 and 19.5.
        const QRectF box(6, 6, 18, 18);
        p.drawRoundedRect(box, 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (QPointF pip :
             {QPointF(10.5, 10.5), QPointF(15, 15), QPointF(19.5, 19.5), QPointF(19.5, 10.5), QPointF(10.5, 19.5)})
            p.drawEllipse(pip, 1.6, 1.6);
    }

private:
    PalettePtr palette_;
};

} // namespace

HandwritingLabPage::HandwritingLabPage(PalettePtr palette, QWidget* parent, QString sentenceChunk)
    : QWidget(parent), palette_(std::move(palette)), engine_(std::make_shared<whiteboard::WbcEngine>()),
      replay_(std::make_unique<ReplayClock>([this] { onTick(); })), microsNow_(&steadyMicros) {
    setObjectName(QStringLiteral("handwritingLab"));
    // The parameter named palette hides QWidget::palette(), hence the explicit this. It has also
    // been moved from by now, so colours are read from palette_.
    QPalette bg = this->palette();
    bg.setColor(QPalette::Window, palette_->paper);
    setPalette(bg);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll_, *palette_);
    // Lets eventFilter see the viewport's wheel events and hold them back while the pen is down.
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_);

    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(20, 36, 20, 28);
    auto* columnHost = new QWidget(content);
    columnHost->setMaximumWidth(760);
    // The column has nearly all the stretch but stops at 760 pixels, and the two side stretches
    // share what is left. With 960 pixels between the margins, about 100 remain on each side; in a
    // narrow window the column takes almost the full width.
    centre->addStretch(1);
    centre->addWidget(columnHost, 100);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    scroll_->setWidget(content);

    column->addWidget(new Eyebrow(QStringLiteral("Handwriting-Parity Lab · developer only"), palette_, columnHost));
    column->addWidget(textLabel(QStringLiteral("Human-like stroke writing"), palette_->ink, 24, true, columnHost));
    auto* intro = textLabel(
        QStringLiteral("Play Filum writing a sentence and compare velocity models — Linear vs Curvature (v ∝ R^⅓) — "
                       "with optional per-stroke humanization. Set the pace with the slider; no writing needed. Or "
                       "capture your own hand below to compare against."),
        palette_->muted, 13, false, columnHost);
    intro->setWordWrap(true);
    column->addWidget(intro);

    // The sentence card.
    auto* sentence = new LabCard(palette_, columnHost);
    sentence->setObjectName(QStringLiteral("sentenceCard"));
    sentence->column()->addWidget(
        sectionLabel(palette_, QStringLiteral("Filum writes — Linear vs Curvature (v∝R^⅓)"), sentence));
    auto* note = textLabel(
        QStringLiteral("“Guava is the new Apple.” drawn through Filum's stroke font. Both boards share the same "
                       "strokes + pen-up dwells; they differ ONLY in within-stroke velocity — Linear (constant) vs "
                       "Curvature (slows in curves). Humanize adds per-stroke wobble + start/end overshoot for a "
                       "hand-drawn feel. Set the pace and press Play."),
        palette_->muted, 12, false, sentence);
    note->setWordWrap(true);
    sentence->column()->addWidget(note);
    boardStatus_ = textLabel(QStringLiteral("loading board…"), palette_->muted, 13, false, sentence);
    boardStatus_->setAlignment(Qt::AlignCenter);
    boardStatus_->setFixedHeight(120);
    boardStatus_->setWordWrap(true);
    sentence->column()->addWidget(boardStatus_);
    // Takes turns with boardStatus_: refresh() shows this body once the sentence has loaded and
    // the status text until then.
    sentenceBody_ = new QWidget(sentence);
    auto* body = new QVBoxLayout(sentenceBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    auto* controls = new QWidget(sentenceBody_);
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(10);
    playButton_ = new LabButton(QStringLiteral("Play"), DeskIcon::play, palette_->accent, Qt::white, controls);
    QObject::connect(playButton_, &QAbstractButton::clicked, this, [this] { playSentence(); });
    controlRow->addWidget(playButton_);
    paceText_ = textLabel(QStringLiteral("4.0s"), palette_->ink, 13, true, controls);
    // Kept for the value labels of the statistics card further down.
    const QFont figures = paceText_->font();
    // Reserves room so that the slider moves less when the text grows from "4.0s" to "12.0s".
    paceText_->setMinimumWidth(38);
    controlRow->addWidget(paceText_);
    paceSlider_ = new QSlider(Qt::Horizontal, controls);
    paceSlider_->setRange(0, 44);
    // Slider steps are quarter seconds from 1 s: 0 is 1 s, 12 is 1 + 12 × 0.25 = 4 s, as the label
    // says, and 44 is 12 s. The value is set before the signal is connected, because setPace()
    // calls refresh(), which needs widgets that do not exist yet.
    paceSlider_->setValue(12);
    {
        QPalette sp = paceSlider_->palette();
        sp.setColor(QPalette::Highlight, palette_->accent);
        paceSlider_->setPalette(sp);
    }
    QObject::connect(paceSlider_, &QSlider::valueChanged, this, [this](int v) { setPace(1 + v * 0.25); });
    controlRow->addWidget(paceSlider_, 1);
    controlRow->addWidget(textLabel(QStringLiteral("Humanize"), palette_->muted, 12, false, controls));
    humanizeSwitch_ = new LabSwitch(palette_, controls);
    QObject::connect(humanizeSwitch_, &QAbstractButton::toggled, this, [this](bool on) { setHumanize(on); });
    controlRow->addWidget(humanizeSwitch_);
    diceButton_ = new DiceButton(palette_, controls);
    diceButton_->setToolTip(QStringLiteral("New hand"));
    diceButton_->setEnabled(false);
    QObject::connect(diceButton_, &QAbstractButton::clicked, this, [this] { newHand(); });
    controlRow->addWidget(diceButton_);
    body->addWidget(controls);
    struct BoardSpec {
        QString label;
        TimingModel model;
        QColor dot;
    };
    for (const BoardSpec& b :
         {BoardSpec{QStringLiteral("Linear"), TimingModel::uniform, palette_->muted},
          BoardSpec{QStringLiteral("Curvature · v∝R^⅓"), TimingModel::power, palette_->accentDeep}}) {
        body->addWidget(paneHeader(b.label, b.dot, palette_->ink, sentenceBody_));
        // The paint function runs long after this loop and its list are gone, so it must capture a
        // copy of the model, not a reference to b.
        const TimingModel model = b.model;
        auto* board = new PaintBox(
            [this, model](QPainter& p, QSizeF size) {
                // Timeline and playhead are fetched at each paint, so a plain update() is enough
                // to show a new pace, hand or moment.
                paintReplay(p, size, sentenceTimeline(), model, boardPlayheadMs(), QColor::fromRgba(kBoardPaper),
                            palette_->ink);
            },
            4.4, sentenceBody_);
        board->setObjectName(model == TimingModel::uniform ? QStringLiteral("boardLinear")
                                                           : QStringLiteral("boardCurvature"));
        boards_.push_back(board);
        body->addWidget(board);
    }
    sentenceBody_->hide();
    sentence->column()->addWidget(sentenceBody_);
    column->addWidget(sentence);

    // The capture card.
    auto* capture = new LabCard(palette_, columnHost);
    capture->column()->addWidget(
        sectionLabel(palette_, QStringLiteral("Capture — write here (multiple strokes ok)"), capture));
    pad_ = new CapturePad(
        *this,
        [this](QPainter& p, QSizeF size) {
            // Finished strokes and the one still being drawn are passed separately; the latter
            // joins strokes_ only in penUp().
            paintCapture(p, size, strokes_, points_, palette_->faint, palette_->ink, palette_->hairline);
        },
        capture);
    capture->column()->addWidget(pad_);
    column->addWidget(capture);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    replayButton_ = new LabButton(QStringLiteral("Replay"), DeskIcon::play, palette_->accent, Qt::white, columnHost);
    clearButton_ = new LabButton(QStringLiteral("Clear"), DeskIcon::bin, palette_->faint, palette_->ink, columnHost);
    QObject::connect(replayButton_, &QAbstractButton::clicked, this, [this] { play(); });
    QObject::connect(clearButton_, &QAbstractButton::clicked, this, [this] { clear(); });
    buttons->addWidget(replayButton_);
    buttons->addWidget(clearButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The replay card: the same geometry under three timings.
    auto* replayCard = new LabCard(palette_, columnHost);
    replayCard_ = replayCard;
    replayCard->column()->addWidget(
        sectionLabel(palette_, QStringLiteral("Replay — same geometry, same duration, three easings"), replayCard));
    auto* paneRow = new QHBoxLayout();
    paneRow->setSpacing(10);
    struct PaneSpec {
        QString label;
        TimingModel model;
        QColor color;
    };
    for (const PaneSpec& s : {PaneSpec{QStringLiteral("Human"), TimingModel::human, palette_->secondary},
                              PaneSpec{QStringLiteral("Uniform"), TimingModel::uniform, palette_->muted},
                              PaneSpec{QStringLiteral("Power-law"), TimingModel::power, palette_->accentDeep}}) {
        auto* holder = new QWidget(replayCard);
        auto* stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        stack->addWidget(paneHeader(s.label, s.color, palette_->ink, holder));
        const TimingModel model = s.model;
        const QColor ink = s.color;
        auto* pane = new PaintBox(
            [this, model, ink](QPainter& p, QSizeF size) {
                // The panes follow playheadMs(), which is 0 before any replay, whereas the
                // sentence boards use boardPlayheadMs() and rest on the finished sentence.
                paintReplay(p, size, timeline(), model, playheadMs(), palette_->paper, ink);
            },
            1.0, holder);
        // The object name is built from the visible label, as in "paneHuman" or "panePower-law",
        // so rewording a label renames its pane for anything that looks it up.
        pane->setObjectName(QStringLiteral("pane") + s.label);
        panes_.push_back(pane);
        stack->addWidget(pane);
        paneRow->addWidget(holder, 1);
    }
    replayCard->column()->addLayout(paneRow);
    column->addWidget(replayCard);

    // The speed card.
    auto* velocity = new LabCard(palette_, columnHost);
    velocityCard_ = velocity;
    velocity->column()->addWidget(
        sectionLabel(palette_, QStringLiteral("Speed profile of the last stroke (normalized)"), velocity));
    auto* vnote = textLabel(QStringLiteral("x = distance along the stroke · y = speed. Uniform is flat; the human dips "
                                           "in curves; power-law reproduces that dip."),
                            palette_->muted, 12, false, velocity);
    vnote->setWordWrap(true);
    velocity->column()->addWidget(vnote);
    velocityChart_ = new PaintBox(
        [this](QPainter& p, QSizeF size) {
            // back() on an empty vector is undefined, so the chart does not rely on its card being
            // hidden while there are no strokes.
            if (strokes_.empty()) return;
            paintVelocity(
                p, size, strokes_.back(),
                {palette_->secondary, palette_->muted, palette_->accentDeep, palette_->accent, palette_->hairline});
        },
        0, velocity);
    velocityChart_->setFixedHeight(150);
    velocity->column()->addWidget(velocityChart_);
    auto* legend = new QHBoxLayout();
    legend->setSpacing(14);
    for (const auto& [label, color] :
         std::vector<std::pair<QString, QColor>>{{QStringLiteral("Human"), palette_->secondary},
                                                 {QStringLiteral("Uniform (Filum)"), palette_->muted},
                                                 {QStringLiteral("Power-law v∝R^⅓"), palette_->accentDeep},
                                                 {QStringLiteral("curvature"), palette_->accent}}) {
        // The colour is copied into the lambda, since the list it comes from ends with the loop
        // while the bar goes on painting.
        auto* bar =
            new PaintBox([c = color](QPainter& p, QSizeF s) { p.fillRect(QRectF(QPointF(), s), c); }, 0, velocity, 0);
        bar->setFixedSize(16, 3);
        legend->addWidget(bar);
        legend->addWidget(textLabel(label, palette_->muted, 11, false, velocity));
    }
    legend->addStretch(1);
    velocity->column()->addLayout(legend);
    column->addWidget(velocity);

    // The statistics card.
    auto* stats = new LabCard(palette_, columnHost);
    statsCard_ = stats;
    stats->column()->addWidget(sectionLabel(palette_, QStringLiteral("Last stroke"), stats));
    statsGrid_ = new QGridLayout();
    statsGrid_->setHorizontalSpacing(8);
    statsGrid_->setVerticalSpacing(4);
    statsGrid_->setColumnMinimumWidth(0, 110);
    statsGrid_->setColumnStretch(1, 1);
    // An empty stroke supplies the row names and their starting values. The rows are made once
    // here; refresh() later replaces only the value texts, matching them by position.
    const std::vector<StatRow> rows = strokeStatistics({});
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* name = textLabel(rows[i].label, palette_->muted, 12, false, stats);
        name->setFixedWidth(110);
        auto* value = textLabel(rows[i].value, palette_->ink, 12, false, stats);
        value->setFont(figures);
        statsGrid_->addWidget(name, int(i), 0);
        statsGrid_->addWidget(value, int(i), 1);
        statsLabels_.push_back(value);
    }
    stats->column()->addLayout(statsGrid_);
    column->addWidget(stats);
    column->addStretch(1);

    // Has to come after all the cards are built, because refresh() uses the pad, chart and labels
    // without null checks. It also hides the three cards that need a captured stroke.
    refresh();
    const QString path = sentenceChunk.isEmpty()
                             ? whiteboard::whiteboardAssetsDir() + QStringLiteral("/wbc/samples/sentence.wbk")
                             : sentenceChunk;
    // The load begins inside this call and may reach the status label before the constructor
    // returns, so it stays last. Dropping the handle does not stop it; loadSentence() checks for
    // itself whether the page still exists.
    auto loading = loadSentence(path);
}

// The clock's callback captures this, so it is stopped before any member goes. A load still under
// way holds its own pointer to the engine, so unloading here does not free the object under it.
HandwritingLabPage::~HandwritingLabPage() {
    replay_->stop();
    engine_->unload();
}

// The source must count in microseconds. Change it between strokes: penDown() takes the start time
// from the current source, and later points are measured against that start.
void HandwritingLabPage::setStopwatchSource(std::function<qint64()> microsNow) {
    microsNow_ = std::move(microsNow);
}

void HandwritingLabPage::penDown(QPointF p) {
    replay_->stop();
    drawing_ = true;
    // points_ and times_ stay the same length, one time per point, and the first point of a stroke
    // is at 0 ms.
    points_ = {{p.x(), p.y()}};
    times_ = {0.0};
    stopwatchStartUs_ = microsNow_();
    // Stops the page from being scrolled by its bar during a stroke; penUp() must switch it on
    // again.
    scroll_->verticalScrollBar()->setEnabled(false);
    refresh();
}

void HandwritingLabPage::penMove(QPointF p) {
    // No points means no stroke has begun, so a stray move is ignored.
    if (points_.empty()) return;
    const KPoint& last = points_.back();
    // Measured from the last point kept, not the last event, so slow writing is thinned but not
    // lost: with moves of 0.5 pixels the first two are dropped and the third, 1.5 away, is kept.
    if (std::hypot(p.x() - last.x, p.y() - last.y) < 1.2) return;
    points_.push_back({p.x(), p.y()});
    // Microseconds to milliseconds since the pen went down: 2500 becomes 2.5.
    times_.push_back(double(microsNow_() - stopwatchStartUs_) / 1000.0);
    pad_->update();
}

void HandwritingLabPage::penUp() {
    drawing_ = false;
    scroll_->verticalScrollBar()->setEnabled(true);
    // Every mark is kept, down to the single point of a dot.
    if (!points_.empty()) strokes_.push_back({points_, times_});
    // With both lists empty, a second penUp() adds no stroke and a late penMove() does nothing.
    points_.clear();
    times_.clear();
    refresh();
}

void HandwritingLabPage::play() {
    if (strokes_.empty()) return;
    // The length comes from the captured strokes' own timeline; the pace slider affects only the
    // sentence.
    replay_->run(replayDurationMs(timeline()));
}

void HandwritingLabPage::clear() {
    // Stopped first, since the strokes being replayed are about to go. The loaded sentence and its
    // humanized copy are left as they are.
    replay_->stop();
    strokes_.clear();
    points_.clear();
    times_.clear();
    refresh();
}

void HandwritingLabPage::playSentence() {
    // Nothing to play until loadSentence() has delivered its strokes.
    if (penStrokes_.empty()) return;
    replay_->run(std::round(pace_ * 1000));
}

void HandwritingLabPage::setPace(double seconds) {
    pace_ = seconds;
    // The inverse of the slider's mapping: 4 s gives (4 - 1) / 0.25 = 12. Moving the slider calls
    // this function again through valueChanged; the comparison below ends that loop, because by
    // then the slider already has the step.
    const int step = int(std::round((seconds - 1) / 0.25));
    if (paceSlider_->value() != step) paceSlider_->setValue(step);
    paceText_->setText(QString::number(pace_, 'f', 1) + QStringLiteral("s"));
    refresh();
}

void HandwritingLabPage::setHumanize(bool on) {
    humanize_ = on;
    // Keeps the switch in line when the call comes from code. Its toggled signal leads back here,
    // where the states now agree and the echo stops.
    if (humanizeSwitch_->isChecked() != on) humanizeSwitch_->setChecked(on);
    refresh();
}

void HandwritingLabPage::newHand() {
    // Without humanizing the boards draw the plain strokes, so a new roll would change nothing
    // visible.
    if (!humanize_) return;
    ++roll_;
    rollHumanize();
    refresh();
}

void HandwritingLabPage::rollHumanize() {
    humanized_.clear();
    // Each stroke gets its own seed, so the same roll gives the same hand again. Roll 1 seeds its
    // strokes with 131, 132, 133 and so on, and roll 2 starts at 262, so neighbouring rolls share
    // no seed up to 131 strokes.
    for (size_t i = 0; i < penStrokes_.size(); ++i)
        humanized_.push_back(humanizeStroke(penStrokes_[i], seededUnitRandom(std::uint64_t(131 * roll_) + i)));
}

// Returns a reference to one of the two members, valid only until the strokes are loaded or rolled
// again.
const std::vector<Stroke>& HandwritingLabPage::activeStrokes() const {
    return humanize_ && !humanized_.empty() ? humanized_ : penStrokes_;
}

// The clock's value scales its duration: 0.5 of 3000 ms is 1500 ms. With no duration set the
// playhead is at the start.
double HandwritingLabPage::playheadMs() const {
    const std::optional<double> d = replay_->durationMs();
    return d ? replay_->value() * *d : 0.0;
}

double HandwritingLabPage::boardDurationMs() const {
    // The clock's own duration wins over the slider, so moving the slider during a run does not
    // make the playhead jump.
    return replay_->durationMs().value_or(pace_ * 1000);
}

double HandwritingLabPage::boardPlayheadMs() const {
    // Infinity lies past the end of any timeline, so a board that is not playing stands at the end
    // of the sentence.
    return replay_->isRunning() ? replay_->value() * boardDurationMs() : std::numeric_limits<double>::infinity();
}

QStringList HandwritingLabPage::statsValues() const {
    QStringList out;
    for (QLabel* l : statsLabels_) out << l->text();
    return out;
}

QCoro::Task<void> HandwritingLabPage::loadSentence(QString path) {
    // Turns null when the page is destroyed, which can happen during either wait below.
    QPointer<HandwritingLabPage> self(this);
    // A pointer of its own keeps the engine object alive across the waits even if the page goes.
    std::shared_ptr<whiteboard::WbcEngine> engine = engine_;
    QString failure;
    std::vector<Stroke> strokes;
    try {
        auto loadingRuntime = engine->loadFromAssets();
        co_await loadingRuntime;
        auto reading = readFileBytes(path);
        const std::optional<QByteArray> chunk = co_await reading;
        if (!chunk) throw std::runtime_error("cannot read " + path.toStdString());
        engine->loadChunkBytes({reinterpret_cast<const uint8_t*>(chunk->constData()), size_t(chunk->size())});
        strokes = extractPenStrokes(engine->frame(3'600'000));
        // An empty result throws nothing, so it is made a failure here and reaches the status text
        // the same way as an exception.
        if (strokes.empty()) failure = QStringLiteral("the sentence's board has no lines or curves");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Up to this point only locals have been used; from here on members are touched, so the page
    // must still exist.
    if (!self) co_return;
    if (!failure.isEmpty()) {
        // The card would otherwise say "loading board…" for ever.
        Log::w(QStringLiteral("Lab"), QStringLiteral("the handwriting lab's sentence did not load"), failure);
        loadFailure_ = failure;
        boardStatus_->setText(QStringLiteral("Could not load the sentence: ") + failure);
        co_return;
    }
    penStrokes_ = std::move(strokes);
    // Rolled as soon as the strokes are in, even with humanizing off, so that the switch has a
    // matching set to show at once.
    rollHumanize();
    boardReady_ = true;
    refresh();
}

void HandwritingLabPage::refresh() {
    const bool ready = boardReady_ && !penStrokes_.empty();
    boardStatus_->setVisible(!ready);
    sentenceBody_->setVisible(ready);
    diceButton_->setEnabled(humanize_);
    const bool any = !strokes_.empty();
    replayCard_->setVisible(any);
    velocityCard_->setVisible(any);
    statsCard_->setVisible(any);
    if (any) {
        const std::vector<StatRow> rows = strokeStatistics(strokes_.back());
        // Bounded by both lists, so a differing number of rows cannot run past the labels made in
        // the constructor.
        for (size_t i = 0; i < rows.size() && i < statsLabels_.size(); ++i) statsLabels_[i]->setText(rows[i].value);
    }
    pad_->update();
    velocityChart_->update();
    onTick();
}

// Only asks for repaints; the paint functions work out the playhead themselves. While the
// constructor is still filling the lists, this does nothing harmful on empty ones.
void HandwritingLabPage::onTick() {
    for (QWidget* w : panes_) w->update();
    for (QWidget* w : boards_) w->update();
}

bool HandwritingLabPage::eventFilter(QObject* watched, QEvent* event) {
    // While the pen is down nothing scrolls the page under it.
    if (watched == scroll_->viewport() && drawing_ && event->type() == QEvent::Wheel) return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace quirn::lab
