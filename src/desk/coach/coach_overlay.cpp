/*
 * Runs guess-first practice on a ruled page, with ink, an answer bar, the tutor's panel and
 * whiteboard around one question at a time. Changes in the app state, the controller or the
 * window's size queue one refreshNow, which picks the status, practice or summary view and then
 * rebuilds the parts whose string key has changed. An answer goes from lockIn through the
 * controller and a grader back into the bar, while strokes and selections go through
 * scheduleContext to sendPage and on to the tutor. Coroutines check a weak reference to alive_
 * after waiting, as the overlay may be gone by then. leaveQuestion has to run before the
 * controller moves on, because the ink and the written answer belong to the overlay and not to a
 * question.
 */
#include "desk/coach/coach_overlay.h"

#include "canvas/canvas_toolkit.h"
#include "canvas/page_painter.h"
#include "canvas/state_whiteboard.h"
#include "canvas/whiteboard_overlay.h"
#include "capture/models/context_packets.h"
#include "desk/coach/answer_key.h"
#include "desk/coach/written_answer.h"
#include "desk/exam/exam_views.h"
#include "desk/exam/question_slip.h"
#include "desk/exam/question_text_view.h"
#include "desk/reading/inline_markup.h"
#include "desk/reading/inline_paragraph.h"
#include "ink/native_ink_store.h"
#include "log/log.h"
#include "notebook/notebook_dialogs.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "state/app_state_capture.h"
#include "state/app_state_filum.h"
#include "state/app_state_papers.h"
#include "state/app_state_strokes.h"
#include "theme/desk_type.h"
#include "tutor/views/ai_panel.h"
#include "ui/desk_components.h"
#include "ui/shared_views.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace quirn {

namespace {

// Room kept clear of the window's caption buttons in the top right corner.
constexpr int kCaptionRoom = 124;

// A chooser card's preview with its formulas typeset, as the question's slip sets them; laid out
// again only when the card's width or colour changes.
std::function<void(QPainter&, const QRectF&, const QColor&)> chooserPreviewPainter(const QString& questionText,
                                                                                   const MockPalette& palette) {
    // The last layout together with the width and colour it was made for. No real box is -1 wide,
    // so the first paint lays the paragraph out.
    struct Kept {
        qreal width = -1;
        QColor color;
        std::unique_ptr<reading::InlineParagraph> paragraph;
    };
    // Shared rather than held by value: a std::function must be copyable and Kept owns a
    // unique_ptr. Copies of the painter therefore share one layout.
    auto kept = std::make_shared<Kept>();
    // The markup is worked out once, here, and the palette is captured as a copy, so the painter
    // depends on neither argument after this function returns.
    return [markup = questionPreviewMarkup(reading::htmlToMd(questionText)), palette,
            kept](QPainter& p, const QRectF& box, const QColor& color) {
        if (kept->width != box.width() || kept->color != color) {
            reading::InlineStyle style;
            style.family = DeskType::small().font.family();
            style.size = DeskType::small().pixelSize();
            style.weight = DeskType::small().font.weight();
            style.lineHeight = 1.35;
            style.color = color;
            kept->paragraph = reading::elidedParagraph(markup, style, palette, box.width(), 2);
            kept->width = box.width();
            kept->color = color;
        }
        kept->paragraph->paint(p, box.topLeft());
    };
}

// The look is fixed when the chip is made: a new choice shows because the controls are built again
// with another `selected`. The chip has no parent yet and belongs to the layout that receives it.
Pill* chip(const MockPalette& pal, const QString& text, bool selected, std::function<void()> onTap) {
    Pill::Look look;
    look.radius = 20;
    look.pad = {14, 8, 14, 8};
    look.fontPx = 14;
    look.weight = selected ? 700 : 600;
    QColor fill = pal.accent;
    // A selected chip is tinted with the accent at 24 % on a dark palette and 16 % on a light one,
    // while its border keeps the accent at full strength.
    fill.setAlphaF(pal.dark ? 0.24 : 0.16);
    look.fill = selected ? fill : pal.faint;
    look.border = selected ? pal.accent : pal.hairline;
    look.borderWidth = selected ? 1.6 : 1;
    look.text = pal.ink;
    auto* p = new Pill(text, look, std::move(onTap));
    p->setObjectName(QStringLiteral("chip"));
    p->setCheckable(true);
    p->setChecked(selected);
    return p;
}

// The button carries no text, so the name doubles as its accessible name and as the object name to
// find it by. It has no parent until the caller adds it to a layout or calls setParent.
Pill* roundIcon(const MockPalette& pal, DeskIcon icon, const QString& name, std::function<void()> onTap) {
    Pill::Look look;
    look.circle = true;
    look.icon = icon;
    look.fill = pal.faint;
    look.text = pal.ink;
    look.pad = {};
    auto* b = new Pill(QString(), look, std::move(onTap));
    b->setObjectName(name);
    b->setAccessibleName(name);
    b->setFixedSize(44, 44);
    return b;
}

// The ruled page behind the question.
class PaperBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The scale makes the page's units fill the widget's width: with a page of 768 units, a widget
    // 1536 wide draws one unit as 2 pixels.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PagePainter::paintPaper(p, size(), width() / kPageWidth);
    }
};

// The lock-in row: the primary button and the ghost buttons side by side (gap 10) when the row is
// at least 380 wide, else the primary button on top at full width and the ghost buttons centred 8
// below it.
class LockRow : public QWidget {
public:
    // Takes the buttons over as children, so they are deleted with the row. Without the
    // height-for-width flag in the size policy a parent layout would not ask heightForWidth, and
    // the stacked form would not get its second line.
    LockRow(QWidget* primary, std::vector<QWidget*> ghosts) : primary_(primary), ghosts_(std::move(ghosts)) {
        setObjectName(QStringLiteral("lockRow"));
        primary_->setParent(this);
        for (QWidget* g : ghosts_) g->setParent(this);
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
    bool hasHeightForWidth() const override { return true; }
    // Has to agree with resizeEvent about the arrangement. With a primary button 48 high and
    // ghosts 40 high the row needs 48 side by side, or 48 + 8 + 40 = 96 when stacked.
    int heightForWidth(int width) const override {
        const int ph = primary_->sizeHint().height();
        return sideBySide(width) ? std::max(ph, ghostsHeight()) : ph + 8 + ghostsHeight();
    }
    // The width is that of a single row, but the height is asked at 380, so it is the stacked
    // height when the buttons together need more than 380.
    QSize sizeHint() const override {
        return {primary_->sizeHint().width() + 10 + ghostsWidth(), heightForWidth(kSideBySide)};
    }
    // A width of 0 forces the stacked form, so the minimum height is the taller of the two
    // arrangements and the minimum width is that of the ghosts.
    QSize minimumSizeHint() const override { return {ghostsWidth(), heightForWidth(0)}; }

    static constexpr int kSideBySide = 380;

protected:
    // In a row 500 wide with ghosts of 100 and 60, the ghosts take 170 with their gap, the primary
    // button gets 500 - 170 - 10 = 320 and the first ghost starts at 330.
    void resizeEvent(QResizeEvent*) override {
        const int ph = primary_->sizeHint().height(), gw = ghostsWidth(), gh = ghostsHeight();
        int x = 0, y = 0;
        if (sideBySide(width())) {
            primary_->setGeometry(0, (height() - ph) / 2, width() - gw - 10, ph);
            x = width() - gw;
            y = (height() - gh) / 2;
        } else {
            primary_->setGeometry(0, 0, width(), ph);
            // When the ghosts are wider than the row, centring would give a negative start; they
            // then begin at the left edge.
            x = std::max(0, (width() - gw) / 2);
            y = ph + 8;
        }
        // Ghosts of different heights are centred on one line within the tallest one's height.
        for (QWidget* g : ghosts_) {
            const QSize s = g->sizeHint();
            g->setGeometry(x, y + (gh - s.height()) / 2, s.width(), s.height());
            x += s.width() + 10;
        }
    }

private:
    // Side by side from 380 wide, and only where the primary button keeps its whole label.
    bool sideBySide(int width) const {
        // With a primary button of 260 and ghosts of 170 the row needs 440, so at 400 it stacks
        // although 400 is past the 380 limit.
        return width >= kSideBySide && width >= primary_->sizeHint().width() + 10 + ghostsWidth();
    }
    // The gap is added once there is a width before it, so 100 and 60 give 170 and an empty list
    // gives 0.
    int ghostsWidth() const {
        int w = 0;
        for (QWidget* g : ghosts_) w += g->sizeHint().width() + (w ? 10 : 0);
        return w;
    }
    int ghostsHeight() const {
        int h = 0;
        for (QWidget* g : ghosts_) h = std::max(h, g->sizeHint().height());
        return h;
    }
    QWidget* primary_;
    std::vector<QWidget*> ghosts_;
};

// What the tutor's panel keeps along its foot (its keyboard button, or the typing field once open).
constexpr const char* kPanelFoot[] = {"keyboard-button", "typing-bubble"};
// The least room kept right of the toolkit while the panel is open. bandInOneRow subtracts the
// same 190 as a literal, so the two have to change together.
constexpr int kToolkitShiftForPanel = 190;

// Runs `onChange` whenever the watched widget moves, resizes, shows or hides.
class OnGeometry : public QObject {
public:
    // A child of the widget it watches, so it goes when that widget goes and nobody has to keep a
    // pointer to it.
    OnGeometry(QWidget* watched, std::function<void()> onChange) : QObject(watched), onChange_(std::move(onChange)) {
        watched->installEventFilter(this);
    }
    // Qt has already stored the new geometry and visibility when it sends these events, so
    // onChange can measure the widget. Answering false lets the event continue to the widget
    // itself.
    bool eventFilter(QObject*, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::Resize || t == QEvent::Move || t == QEvent::Show || t == QEvent::Hide) onChange_();
        return false;
    }

private:
    std::function<void()> onChange_;
};

} // namespace

// What a page context is built from, taken when the send is scheduled.
struct CoachOverlay::ContextSnapshot {
    // A copy, as the controller may stand on another question when the timer fires.
    CadraQuestion question;
    AnnotList annots;
    QString selection;
    // The prompt's box in page coordinates, which sendPage uses to tell left, right and over
    // apart. It stays empty when there is no ink layer to ask.
    std::optional<InkRect> blockRect;
    // The words each underline covers, cut from the question as laid out when the send was
    // scheduled (the page may show the next question by the time it goes).
    QStringList underlined;
};

// Builds the first view directly through refreshNow at the end, so the overlay has content before
// the event loop turns. The brush change and the loading of questions wait for the loop.
CoachOverlay::CoachOverlay(PalettePtr palette, AppState& state, std::function<void()> onBack,
                           std::function<void()> onSignIn, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), light_(MockPalette::lightBase()), state_(state),
      onBack_(std::move(onBack)), onSignIn_(std::move(onSignIn)), smooth_(nativeStrokeSmoother()) {
    setObjectName(QStringLiteral("coachOverlay"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Read before the surface is replaced two lines on; the destructor hands this value back.
    previousSurface_ = state_.brio().brioSurface;
    const auto& paper = state_.cadra().currentPaper;
    state_.brio().setBrioSurfaceQuietly(paper ? QStringLiteral("pyq:%1").arg(paper->id) : QStringLiteral("pyq:quick"));
    // Made without a parent: rebuildControls places it in the bar when a written answer is wanted
    // and dropContent takes it out again. In between, the overlay itself has to delete it.
    written_ = new WrittenAnswer(palette_, state_);
    written_->setOnRead([this] {
        // A lock-in that waited for the ink goes on with what was read.
        if (!lockPending_) return;
        // Cleared before lockIn, which sets it again if the pad still reports that it is reading.
        lockPending_ = false;
        lockIn();
    });
    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
    QPointer<CoachOverlay> self(this);
    // Runs from the event loop, after construction, and the QPointer covers an overlay closed
    // before then. The brush goes to pan, so the first tap chooses an option instead of drawing.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        AppStateStrokes& strokes = self->state_.strokes();
        strokes.setBrush(strokes.brush().copyWith(BrushTool::pan));
        const auto& papers = self->state_.papers();
        const auto& paper = self->state_.cadra().currentPaper;
        if (!papers.coachSubject && (!paper || paper->questions.empty()) && papers.coachFocusQuestions.empty()) {
            // Loading starts when no subject was asked for and neither the paper nor the focus
            // list has questions. A QCoro task starts at once and runs on when its task object is
            // dropped, so nothing waits for it here.
            auto loading = self->state_.papers().loadCoachQuestions();
        }
    });
    refreshNow();
}

// A parented written answer is deleted with the content, so it is deleted here just when it stands
// alone. The surface is given back from the event loop with `state` as context, and the lambda
// holds copies because the overlay no longer exists by then.
CoachOverlay::~CoachOverlay() {
    // Stops a waiting context send first, since its callback uses this overlay.
    contextTimer_.reset();
    if (!written_->parent()) delete written_;
    AppState* state = &state_;
    const std::optional<QString> surface = previousSurface_;
    QTimer::singleShot(0, state, [state, surface] {
        state->brioEvents().hideWhiteboard();
        state->brio().setBrioSurface(surface);
    });
}

// Several changes in one turn of the event loop lead to one rebuild. The delay also keeps a tapped
// chip or button alive until its handler has returned, because the rebuild deletes it.
void CoachOverlay::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change made during it, such as a new band height, can
        // queue another one.
        refreshQueued_ = false;
        refreshNow();
    });
}

// A new width changes the practice mode key and builds the view again. A new height alone reaches
// the header and the band through refreshBoard.
void CoachOverlay::resizeEvent(QResizeEvent*) {
    // The question page is 768 units wide across the window, as the pad's ink is read.
    written_->setPixelsPerPageUnit(width() / kPageWidth);
    scheduleRefresh();
}

// With one of these tools the slip lets the pointer through and the ink layer takes it; with any
// other tool, such as pan, the options and the text can be used.
bool CoachOverlay::inkMode() const {
    const BrushTool t = state_.strokes().brush().tool;
    return t == BrushTool::pencil || t == BrushTool::pen || t == BrushTool::highlighter || t == BrushTool::eraser;
}

// Chooses the questions in a fixed order: the subject asked for, the open paper, the focus list,
// then the general list. Once a controller exists it is kept, so lists that arrive later do not
// disturb a running session. When nothing is ready it leaves controller_ empty and the status view
// shows.
void CoachOverlay::ensureController() {
    if (controller_) return;
    const auto& paper = state_.cadra().currentPaper;
    auto& papers = state_.papers();
    if (papers.coachSubject) {
        // Asked for one subject: its questions or nothing yet, never another paper's.
        if (!papers.coachQuestionsLoading && !papers.coachError && !papers.coachQuestions.empty())
            controller_ = std::make_unique<CoachController>(papers.coachQuestions);
    } else if (paper && !paper->questions.empty()) {
        // The attempt is stored in the papers state and shared with the controller, so answers
        // given here stay with the paper after the overlay closes. The other branches let the
        // controller make its own.
        if (!papers.paperAttempt) papers.paperAttempt = std::make_shared<PaperAttempt>();
        controller_ = std::make_unique<CoachController>(paper->questions, papers.paperAttempt);
    } else if (!papers.coachFocusQuestions.empty()) {
        controller_ = std::make_unique<CoachController>(papers.coachFocusQuestions);
    } else if (!papers.coachQuestionsLoading && !papers.coachError && !papers.coachQuestions.empty()) {
        controller_ = std::make_unique<CoachController>(papers.coachQuestions);
    }
    // The listener's id is dropped because the controller belongs to the overlay and goes with it.
    if (controller_) controller_->addListener([this] { scheduleRefresh(); });
}

// The order matters: the mode decides which widgets exist, rebuildPage makes the ink layer that
// placeInk fills, and refreshBoard comes last because it measures the controls just built.
void CoachOverlay::refreshNow() {
    ensureController();
    const QString mode =
        !controller_ ? QStringLiteral("status|%1|%2")
                           .arg(state_.papers().coachQuestionsLoading)
                           .arg(state_.papers().coachError.value_or(QString()))
        : finished_ ? QStringLiteral("summary")
                    : QStringLiteral("practice|%1x%2|%3").arg(width()).arg(tutorPanelOpen_).arg(bandInOneRow());
    if (mode != modeKey_) {
        // New content starts empty, so the page and control keys are cleared with it; an unchanged
        // key would otherwise make rebuildPage and rebuildControls return and leave the new view
        // blank.
        modeKey_ = mode;
        pageKey_.clear();
        controlsKey_.clear();
        if (!controller_)
            buildStatus();
        else if (finished_)
            buildSummary();
        else
            buildPractice();
    }
    // The status and the summary are complete once built and have no page, ink or band to bring up
    // to date.
    if (!controller_ || finished_) return;
    if (progress_) progress_->setText(controller_->progressLabel());
    rebuildPage();
    rebuildControls();
    placeInk();
    refreshBoard();
}

bool CoachOverlay::bandInOneRow() const {
    // The controls and the toolkit side by side when there is room for both, else the toolkit
    // above the controls, which then take the band's whole width. (The board coming or going
    // can change which, and the band is then built again.)
    const int margin = int(width() / kPageWidth * kMarginX + 20);
    // With a margin of 80, a window 700 wide and no board, 700 - 80 - 24 - 280 - 24 leaves 292,
    // enough for one row. Opening the panel takes 190 more and leaves 102, so the toolkit moves
    // above the controls.
    const int free = width() - margin - 24 - boardInset() - (tutorPanelOpen_ ? 190 : 0) - 280 - 24;
    return free >= 260;
}

// The pixels the board takes from the right edge. The header, the band, the page's margin and the
// choice of arrangement all subtract this value, which keeps them ending at the same place.
int CoachOverlay::boardInset() const {
    // A window no wider than high never gives width to the board.
    const bool portrait = width() <= height();
    return int(std::lround(state_.filum().whiteboardInset(portrait, width())));
}

// Runs at the end of each practice refresh, so it also places the header and the band when the
// board is hidden.
void CoachOverlay::refreshBoard() {
    if (!board_) return;
    const AppStateBrioEvents& events = state_.brioEvents();
    board_->setInput(whiteboardInputFrom(state_, panel_ ? panel_->height() : 0));
    board_->setGeometry(content_->rect());
    // The header and the bottom band end where the board begins; the page follows in rebuildPage.
    // (Moved rather than rebuilt, so that dragging the board's edge keeps its drag.)
    placeHeaderAndBand();
    // The state must have revealed the board and the overlay must have a layout to show it in;
    // either one missing hides it.
    const bool shown = events.whiteboardRevealed && board_->layout() != WhiteboardOverlay::Layout::None;
    // Beside the page (or folded to its tab) the board takes only its own part, so the page, the
    // controls and the toolkit to its left keep their pointers.
    if (shown) maskWhiteboardToBoard(*board_);
    board_->setVisible(shown);
    // boardShown_ serves to log a change once instead of at each refresh.
    if (shown != boardShown_) {
        boardShown_ = shown;
        Log::i(QStringLiteral("Coach"),
               shown ? QStringLiteral("tutor board shown") : QStringLiteral("tutor board hidden"),
               nlohmann::ordered_json{{"inset", boardInset()}});
    }
    if (shown) {
        // Above the page and its controls, below the undo button, the tutor panel, the icons and
        // the chooser.
        board_->raise();
        // Each raise puts a widget above the ones before it, so the order of this list is the
        // stacking order. Entries are null while there is no undo button, open panel or chooser.
        for (QWidget* above : {undo_, panel_, back_, list_, chooser_})
            if (above) above->raise();
    }
}

// Called from refreshBoard and from the watchers on the panel's foot. dropContent clears header_
// and band_ before deleting anything, so a call during the teardown returns here.
void CoachOverlay::placeHeaderAndBand() {
    if (!header_ || !band_) return;
    const int margin = int(width() / kPageWidth * kMarginX + 20), inset = boardInset();
    // On a narrow window the margin line runs under the back and list icons: the header starts
    // clear of them. It ends where the board begins, and without a board clear of the window's
    // caption buttons in the top right corner.
    const int left = std::max(margin, 12 + 44 + 10 + 44 + 12);
    // Without a board this is 124, the caption room; with a board of 300 it is 320, which already
    // clears the captions.
    const int right = std::max(inset + 20, kCaptionRoom);
    header_->setGeometry(left, 16, std::max(100, width() - left - right), 28);
    if (brand_)
        brand_->setText(header_->width() >= 420 ? QString::fromUtf8("Learning mode \u00B7 Brio")
                                                : QStringLiteral("Brio"));
    // The band is as tall as its controls need at its width; the page keeps that much clear.
    // Controls built a moment ago have not told the band's layout yet (that waits for the event
    // loop), which would measure them as they were before: a reveal would keep the lock-in's
    // height and squeeze its button and chips.
    const int bandWidth = std::max(200, width() - margin - 24 - inset);
    if (controls_) controls_->updateGeometry();
    QLayout* l = band_->layout();
    if (panelRoom_ && panel_) {
        // Right of the toolkit: 190 px, or more to stand clear of the panel's foot.
        int room = kToolkitShiftForPanel;
        // The room reaches from the band's right edge to 12 left of the foot. With a margin of 100
        // and a band of 1000 that edge is 1100, so a foot at 850 needs 1100 - 838 = 262 rather
        // than 190. Hidden foot widgets take no room.
        for (const char* name : kPanelFoot)
            if (const QWidget* foot = panel_->findChild<QWidget*>(QString::fromLatin1(name)); foot && foot->isVisible())
                room = std::max(room, margin + bandWidth - (foot->mapTo(content_, QPoint(0, 0)).x() - 12));
        if (room != panelRoom_->sizeHint().width())
            panelRoom_->changeSize(room, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    }
    // Drops the layout's remembered sizes. A spacer changed with changeSize does not announce
    // itself, and the measurement below would use its old width.
    l->invalidate();
    // Wrapped chips and labels make the height depend on the width, so it is asked for exactly the
    // width the band is about to get.
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(bandWidth) : l->totalSizeHint().height();
    band_->setGeometry(margin, height() - 20 - h, bandWidth, h);
    // The band's height is part of the page key, so the queued refresh rebuilds the page with a
    // matching bottom margin. An unchanged height queues nothing, which lets the refreshes come to
    // rest.
    if (h != bandHeight_) {
        bandHeight_ = h;
        scheduleRefresh();
    }
    // The band's top is at 20 + its height from the bottom; the button, 48 high, ends 12 above
    // that.
    if (undo_) undo_->move(20, height() - bandHeight_ - 32 - 48);
}

// Reached from refreshNow through the build functions, outside the handlers of the widgets it
// deletes, so it can delete at once. The chooser is a child of the overlay, not of the content,
// and stays open through it.
void CoachOverlay::dropContent() {
    // The written answer outlives the controls it sits in, so it leaves before they go.
    if (written_->parent()) written_->setParent(nullptr);
    // Nothing points into the content while it goes (its widgets report their hiding as they go).
    QWidget* doomed = std::exchange(content_, nullptr);
    page_ = nullptr;
    slip_ = nullptr;
    ink_ = nullptr;
    controls_ = nullptr;
    bar_ = nullptr;
    header_ = nullptr;
    progress_ = nullptr;
    brand_ = nullptr;
    undo_ = nullptr;
    panel_ = nullptr;
    toolkit_ = nullptr;
    board_ = nullptr;
    band_ = nullptr;
    panelRoom_ = nullptr;
    back_ = nullptr;
    list_ = nullptr;
    delete doomed;
}

// Shown while there is no controller. The loading flag and the error text are part of the mode
// key, so a change in either builds this view again, and the first usable question list replaces
// it.
void CoachOverlay::buildStatus() {
    dropContent();
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(20, 76, 20, 24);
    v->addWidget(roundIcon(*palette_, DeskIcon::arrowLeft, QStringLiteral("Back"), onBack_), 0, Qt::AlignLeft);
    const auto& papers = state_.papers();
    const SurfaceStatusKind kind =
        papers.coachQuestionsLoading ? SurfaceStatusKind::loading : classifySurfaceError(papers.coachError, true);
    SurfaceStatus::Options o;
    o.title = QStringLiteral("Practise PYQ with Brio");
    o.message = QString::fromUtf8("Guess first \u2014 then Brio explains, starting from your answer.");
    o.onSignIn = onSignIn_;
    AppState* state = &state_;
    o.onRetry = [state] { auto reloading = state->papers().reloadCoachQuestions(); };
    auto* status = new SurfaceStatus(palette_, kind, o);
    status->setObjectName(QStringLiteral("coachStatus"));
    v->addWidget(status, 1); // it centres its own column
    content_->show();
}

// Counts come from the attempt as it stands when the view is built; the view is not refreshed
// afterwards.
void CoachOverlay::buildSummary() {
    dropContent();
    const MockPalette& pal = *palette_;
    const PaperAttempt& a = controller_->attempt();
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(20, 76, 20, 24);
    v->addWidget(roundIcon(pal, DeskIcon::arrowLeft, QStringLiteral("Back"), onBack_), 0, Qt::AlignLeft);
    auto* card = new QWidget;
    card->setMaximumWidth(560);
    auto* c = new QVBoxLayout(card);
    // Any skipped question turns the heading into "Session ended" and adds a line about what is
    // still waiting; with 0 the session counts as complete.
    const int skipped = a.skippedCount();
    Log::i(
        QStringLiteral("Coach"), QStringLiteral("session finished"),
        nlohmann::ordered_json{
            {"records", a.size()}, {"right", a.correctCount()}, {"unsure", a.dontKnowCount()}, {"skipped", skipped}});
    c->addWidget(new Eyebrow(skipped ? QStringLiteral("Session ended") : QStringLiteral("Session complete"), palette_));
    c->addWidget(deskTextLabel(QStringLiteral("Nice work."), DeskType::display().withSize(26).withColor(pal.ink)));
    // With 3 right, 1 unsure and 2 skipped in 7 records the line reads "3 right · 1 you flagged as
    // unsure · 2 skipped, out of 7." The total counts the attempt's records, not the question
    // list.
    QStringList parts{QStringLiteral("%1 right").arg(a.correctCount()),
                      QStringLiteral("%1 you flagged as unsure").arg(a.dontKnowCount())};
    if (skipped) parts << QStringLiteral("%1 skipped").arg(skipped);
    auto* line = deskTextLabel(parts.join(QString::fromUtf8(" \u00B7 ")) + QStringLiteral(", out of %1.").arg(a.size()),
                               DeskType::body().withColor(pal.ink), QStringLiteral("summaryLine"));
    line->setWordWrap(true);
    c->addWidget(line);
    if (skipped)
        c->addWidget(deskTextLabel(
            skipped == 1 ? QStringLiteral("The one you skipped is still waiting in this topic.")
                         : QStringLiteral("The %1 you skipped are still waiting in this topic.").arg(skipped),
            DeskType::body().withColor(pal.muted)));
    HighlighterButton::Options doneLook;
    doneLook.icon = DeskIcon::check;
    doneLook.expand = true;
    auto* done = new HighlighterButton(QStringLiteral("Done"), palette_, doneLook);
    done->setObjectName(QStringLiteral("done"));
    done->setOnPressed(onBack_);
    c->addWidget(done);
    // Centred between two stretches rather than by alignment: an aligned card is asked its height
    // for the whole row's width, and at its own narrower width its wrapped line needs more.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(card, 1000); // as wide as it may be; what is left goes to the stretches
    centred->addStretch(1);
    v->addLayout(centred);
    v->addStretch(1);
    content_->show();
}

// Builds the frame of the practice view and leaves the page and the bar empty; rebuildPage and
// rebuildControls fill them in the same refresh. The arrangement follows the width, the panel and
// bandInOneRow, all of which are in the mode key.
void CoachOverlay::buildPractice() {
    dropContent();
    const MockPalette& pal = *palette_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    // The layout would size the content later, from the event loop, but the page and the board
    // take their geometry from it straight away.
    content_->setGeometry(rect());
    page_ = new QScrollArea(content_);
    page_->setObjectName(QStringLiteral("coachPage"));
    page_->setFrameShape(QFrame::NoFrame);
    page_->setWidgetResizable(true);
    page_->setGeometry(content_->rect());
    keepCovering(page_, content_);
    header_ = new QWidget(content_);
    // The header lies over the page, so it lets clicks and drags through to what is beneath.
    header_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The header fades as the page scrolls under it; a scroll of the student's own ends the
    // keeping of a revealed solution in view.
    auto* fade = new QGraphicsOpacityEffect(header_);
    header_->setGraphicsEffect(fade);
    // At an offset of 14 the header is half visible and from 28 on it is gone. The effect is the
    // connection's context, so the connection ends with it.
    connect(page_->verticalScrollBar(), &QScrollBar::valueChanged, fade,
            [fade](int offset) { fade->setOpacity(std::clamp(1.0 - offset / 28.0, 0.0, 1.0)); });
    // QScrollBar sends actionTriggered for the student's scrolling but not for setValue, so the
    // scrolling done by rebuildPage does not end the keeping itself.
    connect(page_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { solutionInView_.reset(); });
    auto* h = new QHBoxLayout(header_);
    progress_ = new Eyebrow(controller_->progressLabel(), light_);
    h->addWidget(progress_, 1);
    brand_ = deskTextLabel(QStringLiteral("Brio"), DeskType::small().withColor(light_->muted), QStringLiteral("brand"));
    h->addWidget(brand_);
    auto* band = band_ = new QWidget(content_);
    band->setObjectName(QStringLiteral("bottomBand"));
    controls_ = new QWidget;
    controls_->setObjectName(QStringLiteral("coachControls"));
    // The page scrolls beneath the bar, so the bar paints its own background, with the glass
    // colour already blended over the paper.
    controls_->setAutoFillBackground(true);
    QPalette bg = controls_->palette();
    bg.setColor(QPalette::Window, blendOver(pal.glass, pal.paper));
    controls_->setPalette(bg);
    bar_ = new QVBoxLayout(controls_);
    bar_->setContentsMargins(16, 14, 16, 14);
    toolkit_ = new CanvasToolkit;
    AppState* state = &state_;
    CanvasToolkit::Actions actions;
    actions.onBrush = [state](const BrushConfig& b) { state->strokes().setBrush(b); };
    // The panel's state is in the mode key, so the refresh builds the whole view again, this
    // toolkit included. Queuing it lets the toolkit finish its own handler first.
    actions.onTutor = [this] {
        tutorPanelOpen_ = !tutorPanelOpen_;
        scheduleRefresh();
    };
    toolkit_->setActions(actions);
    toolkit_->setState({state_.strokes().brush(), false, false, true, false, state_.brio().brioConnected});
    if (bandInOneRow()) {
        controls_->setMaximumWidth(720);
        auto* row = new QHBoxLayout(band);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The bar takes up to its 720 from the left; what is left stands between it and the dock.
        row->addWidget(controls_, 1000, Qt::AlignBottom);
        row->addStretch(1);
        row->addSpacing(24);
        row->addWidget(toolkit_, 0, Qt::AlignBottom);
        if (tutorPanelOpen_) {
            // The layout owns the spacer and panelRoom_ is for resizing it later. It exists in the
            // one-row arrangement alone; above the controls, the toolkit needs no such shift.
            panelRoom_ = new QSpacerItem(kToolkitShiftForPanel, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            row->addItem(panelRoom_);
        }
    } else {
        auto* column = new QVBoxLayout(band);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(toolkit_, 0, Qt::AlignRight);
        column->addWidget(controls_);
    }
    // The tutor's whiteboard: over the page, or beside it taking the inset from its right.
    board_ = new WhiteboardOverlay(whiteboardActionsFor(state_), content_);
    board_->setObjectName(QStringLiteral("coachWhiteboard"));
    board_->setGeometry(content_->rect());
    board_->hide();
    // The icons stand on the page, which is always light paper.
    auto* back = roundIcon(*light_, DeskIcon::arrowLeft, QStringLiteral("Back"), onBack_);
    back->setParent(content_);
    back->move(12, 16);
    back_ = back;
    auto* list = roundIcon(*light_, DeskIcon::grid, QStringLiteral("Questions"), [this] { setChooserOpen(true); });
    list->setParent(content_);
    list->move(66, 16);
    list_ = list;
    if (tutorPanelOpen_) {
        panel_ = new AiPanel(
            state_,
            [this] {
                tutorPanelOpen_ = false;
                scheduleRefresh();
            },
            false, content_);
        // The panel is placed by its bottom right corner, so its size has to be settled before the
        // move.
        panel_->adjustSize();
        panel_->move(width() - 22 - panel_->width(), height() - 22 - panel_->height());
        // The toolkit keeps clear of what the panel keeps along its foot, which widens when the
        // student opens the typing field.
        for (const char* name : kPanelFoot)
            if (QWidget* foot = panel_->findChild<QWidget*>(QString::fromLatin1(name)))
                new OnGeometry(foot, [this, alive = std::weak_ptr<int>(alive_)] {
                    // A foot can still report hiding while the overlay's child widgets are being
                    // deleted. The overlay's own members are gone by then, and the expired
                    // reference keeps this from touching them.
                    if (!alive.expired()) placeHeaderAndBand();
                });
        panel_->show();
    }
    content_->show();
}

// Replaces the page as a whole when something in its key changes, and returns at once otherwise.
// For the same question the scroll position and the ink layer are carried over.
void CoachOverlay::rebuildPage() {
    CoachController& c = *controller_;
    const CadraQuestion& q = c.question();
    const bool revealed = c.phase() == CoachPhase::revealed;
    // Once revealed, the choice comes from the record that was committed; before that, from the
    // controller's open pick.
    const std::optional<int> chosen = revealed ? c.current().choice : c.picked();
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(q.id)
                            .arg(revealed)
                            .arg(chosen.value_or(-9))
                            .arg(c.correctIndex().value_or(-1))
                            .arg(inkMode())
                            .arg(width())
                            .arg(boardInset()) +
                        QStringLiteral("|%1").arg(bandHeight_);
    if (key == pageKey_ || !page_) return;
    // The bar after the id matters: without it, question 12 would also match a key that starts
    // with 123.
    const bool sameQuestion = pageKey_.startsWith(QString::number(q.id) + u'|');
    const QString previousKey = pageKey_;
    pageKey_ = key;
    // Read before setWidget, which deletes the old page and changes the scroll range.
    const int offset = page_->verticalScrollBar()->value();
    auto* paper = new PaperBackground;
    // At least one and a half windows high, so the ruled paper can be scrolled under a short
    // question too.
    paper->setMinimumHeight(int(height() * 1.5));
    auto* v = new QVBoxLayout(paper);
    const int left = int(width() / kPageWidth * kMarginX + 20);
    // The bottom margin lets the last line scroll clear of the band, and the right margin grows by
    // the board's width so that text does not run beneath it.
    v->setContentsMargins(left, 56, 32 + boardInset(), bandHeight_ + 40);
    // The new slip is given this same list, and the ink layer reads it as refuseKeys, so the
    // entries of the old slip go first.
    optionKeys_.clear();
    QuestionSlip::Params params;
    params.question = questionVM(q, c.index() + 1);
    params.questionId = q.id;
    params.blockKeys = &blockKeys_;
    params.chosen = chosen;
    // The phase is checked at the time of the tap: after a lock-in the old slip stays on screen
    // until the queued refresh.
    params.onSelect = [this](int i) {
        if (controller_ && controller_->phase() == CoachPhase::committing) controller_->pick(i);
    };
    params.revealed = revealed;
    params.correctIndex = c.correctIndex().value_or(-1);
    params.optionKeys = &optionKeys_;
    params.plain = true;
    slip_ = new QuestionSlip(light_, params);
    slip_->setMaximumWidth(720);
    slip_->setAttribute(Qt::WA_TransparentForMouseEvents, inkMode());
    slip_->prompt()->setOnSelection([this](const QString& text) {
        selectedText_ = text;
        scheduleContext();
    });
    v->addWidget(slip_);
    // Revealed, the page gives the reason: the question's worked solution.
    QWidget* solution = nullptr;
    if (revealed) {
        solution = new QWidget;
        solution->setObjectName(QStringLiteral("workedSolution"));
        solution->setMaximumWidth(720);
        auto* w = new QVBoxLayout(solution);
        w->setContentsMargins(28, 8, 28, 0); // in line with the question's text
        w->setSpacing(8);
        w->addWidget(new Eyebrow(QStringLiteral("Worked solution"), light_));
        // A solution made of nothing but spaces counts as missing.
        if (q.solution && !q.solution->trimmed().isEmpty()) {
            auto* text = new QuestionTextView(*q.solution, 17, *light_);
            text->setObjectName(QStringLiteral("solutionText"));
            w->addWidget(text);
        } else {
            auto* none = deskTextLabel(QStringLiteral("This question has no worked solution yet."),
                                       DeskType::body().withColor(light_->muted), QStringLiteral("solutionText"));
            none->setWordWrap(true);
            w->addWidget(none);
        }
        v->addWidget(solution);
    }
    v->addStretch(1);
    page_->setWidget(paper);
    // The second field of the old key is the revealed flag: "42|0|2|…" gives "0", so the same
    // question has just gone from guessing to revealed.
    const bool justRevealed = revealed && sameQuestion && previousKey.section(u'|', 1, 1) == QLatin1String("0");
    if (sameQuestion) page_->verticalScrollBar()->setValue(offset);
    if (justRevealed && solution) solutionInView_ = q.id;
    if (revealed && solution && solutionInView_ == q.id) {
        // The solution comes into view above the bottom band when the answer is revealed, and
        // again while the band grows with what the reveal adds to it, until the student scrolls.
        QPointer<QWidget> shown(solution);
        QPointer<QScrollArea> page(page_);
        // The new page has no final positions until its layout has run, so the measuring waits for
        // the event loop. By then the student may have scrolled or moved on, which the test below
        // catches.
        QTimer::singleShot(0, this, [this, shown, page, id = q.id] {
            if (!shown || !page || solutionInView_ != id) return;
            QScrollBar* bar = page->verticalScrollBar();
            const int top = shown->mapTo(page->widget(), QPoint(0, 0)).y();
            const int visibleBottom = bar->value() + page->viewport()->height() - bandHeight_ - 40;
            // Scrolls when fewer than 80 of the solution's pixels would show. With a viewport of
            // 800, a band of 200 and no scrolling, the visible part ends at 560: a solution at 400
            // stays put, while one at 520 scrolls the page to 460.
            if (top + 80 > visibleBottom) bar->setValue(std::max(0, top - 60));
        });
    }
    // A new question, or content that was rebuilt, gets a fresh layer. The strokes themselves live
    // in annots_, so a new layer for the same question shows them again.
    if (!sameQuestion || !ink_) {
        delete ink_;
        ink_ = new QuestionInkLayer(page_->viewport());
        ink_->setObjectName(QStringLiteral("q%1").arg(q.id));
        ink_->setSmoother(smooth_);
        keepCovering(ink_, page_->viewport());
        ink_->show();
    }
    // The new page was added to the viewport after the layer and lies above it, so the layer is
    // raised over it again.
    ink_->raise();
}

// Runs at each practice refresh, not just with a new page, since the brush, the tutor's marks and
// the strokes can change while the page stays the same.
void CoachOverlay::placeInk() {
    if (!ink_ || !controller_) return;
    const CadraQuestion& q = controller_->question();
    QuestionInkLayer::Settings s;
    s.annots = annots_;
    // The tutor's marks may belong to several questions; those whose anchor starts with this
    // question's prefix are shown.
    const QString prefix = questionBlockPrefix(q.id);
    for (const TutorMark& m : state_.brioEvents().tutorMarks)
        if (m.anchor.startsWith(prefix)) s.tutorMarks.push_back(m);
    s.blockKeys = &blockKeys_;
    s.enabled = inkMode();
    s.onStroke = [this](AnnotPtr a) {
        annots_.push_back(std::move(a));
        scheduleContext();
        scheduleRefresh();
    };
    s.brush = state_.strokes().brush();
    s.refuseKeys = &optionKeys_;
    // Erasing hands back the whole list that remains, so it replaces annots_ instead of removing
    // one entry.
    s.onErase = [this](AnnotList list) {
        annots_ = std::move(list);
        scheduleContext();
        scheduleRefresh();
    };
    s.scroll = page_;
    s.underlineOnly = true;
    ink_->setSettings(std::move(s));
    // The undo button follows the annotations.
    if (!annots_.empty() && !undo_) {
        auto* b = roundIcon(*light_, DeskIcon::arrowLeft, QStringLiteral("Undo"), [this] {
            if (annots_.empty()) return;
            annots_.pop_back();
            scheduleRefresh();
        });
        b->setFixedSize(48, 48);
        b->setParent(content_);
        b->move(20, height() - bandHeight_ - 32 - 48);
        b->show();
        undo_ = b;
    } else if (annots_.empty() && undo_) {
        undo_->deleteLater();
        undo_ = nullptr;
    }
}

// The banner is also the signal for the bar's colour and for the log, so its wording is matched in
// rebuildControls. It is empty until the answer is revealed.
QString CoachOverlay::bannerText() const {
    if (!controller_ || controller_->phase() != CoachPhase::revealed) return {};
    const CadraQuestion& q = controller_->question();
    // Comes first because a choice that is still being graded has no verdict, and would otherwise
    // read as "Not quite".
    if (checking_) return QString::fromUtf8("Checking\u2026");
    const QuestionAttempt* r = controller_->attempt().existing(q.id);
    if (!q.isMcq()) {
        // A written answer judged against its answer key; without a key, or with no answer, the
        // solution is all there is to show.
        if (r && r->correct)
            return *r->correct ? QStringLiteral("Correct!") : QString::fromUtf8("Not quite \u2014 here's why.");
        return QStringLiteral("Here's the worked solution.");
    }
    if (r && r->choice == -1) return QStringLiteral("Let's work it out.");
    if (r && r->correct.value_or(false)) return QStringLiteral("Correct!");
    return QString::fromUtf8("Not quite \u2014 here's why.");
}

void CoachOverlay::rebuildControls() {
    if (!controls_ || !controller_) return;
    CoachController& c = *controller_;
    const CadraQuestion& q = c.question();
    const QuestionAttempt* record = c.attempt().existing(q.id);
    // The verdict is not listed by itself but shows through the banner, so a grade that arrives
    // rebuilds the bar.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                            .arg(q.id)
                            .arg(int(c.phase()))
                            .arg(checking_)
                            .arg(connecting_)
                            .arg(record && record->discussed)
                            .arg(int(c.confidence()))
                            .arg(c.picked().value_or(-9))
                            .arg(bannerText())
                            .arg(lockPending_);
    if (key == controlsKey_) return;
    controlsKey_ = key;
    // Logs a banner once however often the bar is rebuilt. The empty banner of the next question
    // is stored too, so an equal verdict there is logged again.
    if (const QString banner = bannerText(); banner != shownBanner_) {
        shownBanner_ = banner;
        if (!banner.isEmpty())
            Log::i(QStringLiteral("Coach"), QStringLiteral("answer revealed"),
                   nlohmann::ordered_json{{"question", q.id}, {"banner", banner.toStdString()}});
    }
    // The written answer stays in the controls (its text, its ink and its focus with it); the rest
    // is built again.
    while (QLayoutItem* item = bar_->takeAt(0)) {
        // takeAt gives up ownership, so for a nested layout both the items and their widgets have
        // to be deleted by hand.
        if (QLayout* l = item->layout())
            while (QLayoutItem* inner = l->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        // Deletes the item in either case but spares the written answer's widget, which stays a
        // hidden or shown child of the controls.
        if (item->widget() != written_) delete item->widget();
        delete item;
    }
    const bool writing = c.phase() == CoachPhase::committing && !q.isMcq();
    if (!writing) written_->hide();
    const MockPalette& pal = *palette_;
    // A row of chips that wraps onto more lines when the bar is narrow.
    const auto row = [&]() {
        auto* w = new QWidget;
        auto* h = new WrapLayout(8, false);
        w->setLayout(h);
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes the bar ask for the height at its real width; otherwise a second line of chips
        // would get no room.
        p.setHeightForWidth(true);
        w->setSizePolicy(p);
        bar_->addWidget(w);
        return h;
    };
    if (c.phase() == CoachPhase::committing) {
        if (writing) {
            bar_->addWidget(written_);
            written_->show();
        }
        bar_->addWidget(deskTextLabel(QStringLiteral("HOW SURE?"), DeskType::eyebrow().withColor(pal.muted)));
        QLayout* sure = row();
        const std::pair<const char*, AttemptConfidence> levels[] = {{"Sure", AttemptConfidence::sure},
                                                                    {"Unsure", AttemptConfidence::unsure},
                                                                    {"Guessing", AttemptConfidence::guessing}};
        for (const auto& [name, level] : levels) {
            // The tap comes after this loop and its array are gone, so the chip keeps a copy.
            const AttemptConfidence l = level;
            sure->addWidget(
                chip(pal, QString::fromUtf8(name), c.confidence() == l, [this, l] { controller_->setConfidence(l); }));
        }
        // An option question needs a pick, while a written one can be locked in empty. A lock-in
        // that waits for handwriting disables the button, so it cannot be pressed twice.
        const bool enabled = (!q.isMcq() || c.picked().has_value()) && !lockPending_;
        HighlighterButton::Options lockLook;
        lockLook.expand = true;
        lockLook.enabled = enabled;
        auto* lock = new HighlighterButton(lockPending_ ? QString::fromUtf8("Reading your answer\u2026")
                                                        : QStringLiteral("Lock in my answer"),
                                           palette_, lockLook);
        lock->setObjectName(QStringLiteral("lockIn"));
        lock->setOnPressed([this] { lockIn(); });
        auto* dontKnow = new GhostButton(QStringLiteral("I don't know"), palette_);
        dontKnow->setObjectName(QStringLiteral("dontKnow"));
        dontKnow->setOnTap([this] { lockIn(true); });
        auto* skipButton = new GhostButton(QStringLiteral("Skip"), palette_);
        skipButton->setObjectName(QStringLiteral("skip"));
        skipButton->setOnTap([this] { skip(); });
        bar_->addWidget(new LockRow(lock, {dontKnow, skipButton}));
        return;
    }
    // The colour is chosen by the banner's text, so a changed wording in bannerText has to be
    // followed here.
    const QString banner = bannerText();
    QColor color = pal.accentDeep;
    if (checking_)
        color = pal.muted;
    else if (banner == QLatin1String("Correct!"))
        color = pal.secondary;
    else if (banner.startsWith(QLatin1String("Not quite")))
        color = QColor::fromRgba(0xFFC2536A);
    auto* bannerLabel = deskTextLabel(banner, DeskType::title().withColor(color), QStringLiteral("banner"));
    bannerLabel->setWordWrap(true);
    bar_->addWidget(bannerLabel);
    if (!checking_ && record && record->text && !record->text->isEmpty()) {
        auto* yours = deskTextLabel(QStringLiteral("Your answer: %1").arg(*record->text),
                                    DeskType::small().withColor(pal.muted), QStringLiteral("yourAnswer"));
        yours->setWordWrap(true);
        bar_->addWidget(yours);
    }
    if (const QString reason = reasonText(); !reason.isEmpty()) {
        auto* why = new QuestionTextView(reason, 15, pal);
        why->setObjectName(QStringLiteral("reason"));
        bar_->addWidget(why);
    }
    // Once a discussion has started, shortcut chips take the place of the button that starts one.
    if (record && record->discussed) {
        bar_->addWidget(deskTextLabel(QStringLiteral("Talk to Brio below, or tap a shortcut:"),
                                      DeskType::small().withColor(pal.muted)));
        QLayout* chips = row();
        std::pair<QString, QString> first{QStringLiteral("Explain this one"),
                                          QStringLiteral("Talk me through this question.")};
        if (record->choice == -1)
            first = {QStringLiteral("Where do I start?"),
                     QStringLiteral("I did not know how to start this one. Walk me in.")};
        else if (record->correct == true)
            first = {QStringLiteral("Why does that work?"),
                     QStringLiteral("I got it right \u2014 explain why that answer works, so I know it was not luck.")};
        else if (record->correct == false)
            first = {QStringLiteral("Why is mine wrong?"), QStringLiteral("Why is my answer wrong?")};
        const std::pair<QString, QString> all[] = {
            first,
            {QStringLiteral("Another method"), QStringLiteral("Show me another way to solve it.")},
            {QStringLiteral("A similar one"), QStringLiteral("Give me a similar question to try.")}};
        for (const auto& [label, message] : all) {
            const QString m = message;
            chips->addWidget(chip(pal, label, false, [this, m] { ask(m); }));
        }
    } else {
        HighlighterButton::Options look;
        look.expand = true;
        // Disabled while connecting, so a second press does not start a second connection.
        look.enabled = !connecting_;
        look.fill = pal.secondary;
        look.textColor = QColor(Qt::white);
        auto* discussButton = new HighlighterButton(
            connecting_ ? QString::fromUtf8("Connecting\u2026") : QStringLiteral("Discuss with Brio"), palette_, look);
        discussButton->setObjectName(QStringLiteral("discuss"));
        discussButton->setOnPressed([this] { discuss(); });
        bar_->addWidget(discussButton);
    }
    bar_->addWidget(deskTextLabel(QStringLiteral("HOW DID THAT GO?"), DeskType::eyebrow().withColor(pal.muted)));
    QLayout* outcomes = row();
    const std::pair<const char*, QuestionOutcome> rows[] = {
        {"Got it", QuestionOutcome::gotIt}, {"Shaky", QuestionOutcome::shaky}, {"Revisit", QuestionOutcome::revisit}};
    for (const auto& [name, outcome] : rows) {
        const QuestionOutcome o = outcome;
        // These chips are made unselected because a tap records the outcome and leaves the
        // question at once.
        outcomes->addWidget(chip(pal, QString::fromUtf8(name), false, [this, o] { closeOut(o); }));
    }
}

namespace {
// A free function whose arguments are copied into the coroutine's frame, so it can finish after
// the overlay is gone.
QCoro::Task<void> gradeThen(std::weak_ptr<int> alive, CoachOverlay* overlay, AppState* state, qint64 questionId,
                            qint64 choice, std::function<void(std::optional<CadraGradeItem>)> done) {
    auto grading = state->papers().gradeCoachAnswer(questionId, choice);
    std::optional<CadraGradeItem> item = co_await grading;
    // The callback captures the overlay, so this test has to stand between the wait and the call.
    if (alive.expired()) co_return;
    (void)overlay;
    done(item);
}
} // namespace

void CoachOverlay::lockIn(bool dontKnow) {
    if (!controller_) return;
    CoachController& c = *controller_;
    // A copy, since the commit calls listeners and the question is still needed afterwards.
    const CadraQuestion q = c.question();
    if (q.isMcq() || dontKnow) {
        const int choice = dontKnow ? -1 : c.picked().value_or(-1);
        if (dontKnow)
            c.commitDontKnow();
        else
            c.commit(false);
        if (!q.isMcq()) return;
        checking_ = true;
        scheduleRefresh();
        // The id is captured with the callback because the student may have moved to another
        // question when the reply comes.
        gradeThen(alive_, this, &state_, q.id, choice, [this, id = q.id](std::optional<CadraGradeItem> item) {
            checking_ = false;
            // A reply for a question the student has left lands on that question's record only.
            if (item && controller_) controller_->applyGradeTo(id, item->isCorrect, int(item->correctIndex));
            scheduleRefresh();
        });
        return;
    }
    // A written answer: the ink on the pad is read first when it has not been yet.
    if (written_->reading()) {
        // Set before readNow, so a reading that answers at once already finds the lock-in waiting.
        // The pad's callback then calls lockIn again with the text complete.
        lockPending_ = true;
        written_->readNow();
        scheduleRefresh();
        return;
    }
    const QString text = written_->text().trimmed();
    // Committed even when empty: that still reveals the solution, and the next line stops before
    // any judging.
    c.commit(false, text);
    if (text.isEmpty()) return;
    const std::optional<bool> verdict = writtenAnswerVerdict(q, text);
    Log::i(QStringLiteral("Coach"), QStringLiteral("written answer judged"),
           nlohmann::ordered_json{{"question", q.id},
                                  {"verdict", !verdict   ? "no answer key"
                                              : *verdict ? "right"
                                                         : "wrong"}});
    // Without an answer key there is no verdict and the record stays open. The -1 stands for no
    // option, as a written answer has none to point at.
    if (verdict) c.applyGrade(*verdict, -1);
}

// Gives the right answer when the student did not have it, and an empty text while guessing, while
// checking or after a correct answer.
QString CoachOverlay::reasonText() const {
    if (!controller_ || controller_->phase() != CoachPhase::revealed || checking_) return {};
    const CadraQuestion& q = controller_->question();
    const QuestionAttempt* r = controller_->attempt().existing(q.id);
    if (r && r->correct.value_or(false)) return {};
    if (q.isMcq()) {
        const std::optional<int> right = controller_->correctIndex();
        // The index can come from a grader's reply, so it is checked against this question's
        // options before use.
        if (!right || *right < 0 || *right >= int(q.options.size())) return {};
        const CadraOption& o = q.options[std::size_t(*right)];
        // An option without a label is lettered by its place: index 2 becomes "C".
        const QString letter = o.label.trimmed().isEmpty() ? QString(QChar(u'A' + *right)) : o.label.trimmed();
        // Both values go into one arg call, which fills them in a single pass, so a "%1" inside an
        // option's text is left as it is.
        return QString::fromUtf8("The answer is <b>%1</b> \u2014 %2").arg(letter.toHtmlEscaped(), o.text);
    }
    // A phrase in the key is preferred to a number, and the first phrase is the one shown.
    const AnswerKey key = answerKeyOf(q.solution);
    if (!key.phrases.isEmpty()) return QStringLiteral("The answer is <b>%1</b>.").arg(key.phrases.first());
    // Twelve significant digits hide binary rounding: 0.1 + 0.2 is shown as 0.3.
    if (key.number) return QStringLiteral("The answer is <b>%1</b>.").arg(QString::number(*key.number, 'g', 12));
    return {};
}

void CoachOverlay::setSmoother(StrokeSmoother smooth) {
    // The pad gets its copy first, because the next line moves the function away.
    written_->setSmoother(smooth);
    smooth_ = std::move(smooth);
}

QLineEdit* CoachOverlay::answerField() const {
    return written_->field();
}

namespace {
// Reports failure as false whether the connection was refused or threw, so the callback runs in
// both cases while the overlay lives.
QCoro::Task<void> connectThen(std::weak_ptr<int> alive, AppState* state, std::function<void(bool)> done) {
    bool ok = false;
    try {
        auto connecting = state->brio().brioConnectAwait(false);
        ok = co_await connecting;
    } catch (const std::exception& e) {
        // A connection that could not even start (no sign-in, no core) is one that failed: left
        // uncaught, the window would say "Connecting…" for good.
        Log::w(QStringLiteral("Coach"), QStringLiteral("connecting to Brio failed"), e);
    }
    if (alive.expired()) co_return;
    done(ok);
}
} // namespace

// Connects first, then sends the question with its record, then marks it discussed, so the
// shortcut chips appear once the tutor has the context.
void CoachOverlay::discuss() {
    if (!controller_) return;
    connecting_ = true;
    scheduleRefresh();
    // Copied because the student may go on to another question while the connection is being made;
    // the context and the mark still go to this one.
    const CadraQuestion q = controller_->question();
    connectThen(alive_, &state_, [this, q](bool connected) {
        connecting_ = false;
        if (connected) {
            const QuestionAttempt* record = controller_->attempt().existing(q.id);
            state_.papers().forwardCoachContext(q, record ? *record : QuestionAttempt{});
            controller_->markDiscussedFor(q.id);
            // The panel opens just when the student is still on the question that was to be
            // discussed.
            if (controller_->question().id == q.id) tutorPanelOpen_ = true;
        } else {
            NoticeBar* bar = NoticeBar::of(this);
            if (!bar) bar = new NoticeBar(this);
            bar->show(QString::fromUtf8("Couldn't reach Brio \u2014 check your connection and try again."), 4000);
        }
        scheduleRefresh();
    });
}

void CoachOverlay::ask(const QString& text) {
    state_.brio().brioSendText(text);
}

// The outcome, the log and the review all read the current record, so they come before next, which
// changes what "current" means.
void CoachOverlay::closeOut(QuestionOutcome outcome) {
    if (!controller_) return;
    CoachController& c = *controller_;
    c.markOutcome(outcome);
    const CadraQuestion q = c.question();
    state_.papers().logCoachOutcome(q, outcome);
    const QuestionAttempt& r = c.current();
    auto recording = state_.papers().recordCoachReview(q, outcome, r.confidence, r.correct);
    leaveQuestion();
    advance(c.next());
}

// The page is cleared first and the controller then records the skip; its answer tells whether
// there was another question.
void CoachOverlay::skip() {
    if (!controller_) return;
    leaveQuestion();
    advance(controller_->skip());
}

// False means there was no further question, which turns the next refresh into the summary.
void CoachOverlay::advance(bool moved) {
    if (!moved) finished_ = true;
    scheduleRefresh();
}

// Closes the chooser and clears the page before moving, in the same order as closing out or
// skipping.
void CoachOverlay::jumpTo(int index) {
    if (!controller_) return;
    chooserOpen_ = false;
    if (chooser_) chooser_->deleteLater(); // the pick came from inside it
    chooser_ = nullptr;
    leaveQuestion();
    controller_->goTo(index);
    scheduleRefresh();
}

// Clears what belongs to the question being left: its written answer, strokes, option keys and
// scroll position.
void CoachOverlay::leaveQuestion() {
    written_->clear();
    // A reading that finishes later finds this false and does nothing, so it cannot lock in the
    // next question.
    lockPending_ = false;
    // The board drawn for this question goes with it.
    state_.brioEvents().hideWhiteboard();
    // An open panel goes along to the next question while the tutor is connected and closes
    // otherwise.
    if (!state_.brio().brioConnected) tutorPanelOpen_ = false;
    annots_.clear();
    optionKeys_.clear();
    solutionInView_.reset();
    if (page_) page_->verticalScrollBar()->setValue(0);
}

// The chooser is built anew at each opening, so its previews and the states of its cards match the
// controller at that moment.
void CoachOverlay::setChooserOpen(bool open) {
    chooserOpen_ = open;
    if (chooser_) chooser_->deleteLater(); // a close may come from inside it
    chooser_ = nullptr;
    if (!open || !controller_) return;
    // A child of the overlay covering all of it, so a rebuild of the content beneath leaves the
    // chooser standing.
    auto* dim = new QWidget(this);
    dim->setObjectName(QStringLiteral("chooserDim"));
    dim->setStyleSheet(QStringLiteral("#chooserDim{background:rgba(0,0,0,89);}"));
    dim->setAttribute(Qt::WA_StyledBackground);
    dim->setGeometry(rect());
    QList<ChooserQuestion> list;
    for (const CadraQuestion& q : controller_->questions())
        list.append({q.topic, questionPreview(q.questionText), chooserPreviewPainter(q.questionText, *light_)});
    // A plain pointer is enough: once made, the controller stays until the overlay goes, and the
    // chooser is the overlay's child.
    CoachController* c = controller_.get();
    auto* chooser = new QuestionChooser(
        light_, list, c->index(), [c](int i) { return c->stateOf(c->questions()[std::size_t(i)]); },
        [this](int i) { jumpTo(i); }, [this] { setChooserOpen(false); }, dim);
    chooser->setObjectName(QStringLiteral("chooser"));
    // A window 900 wide gives the full 560, starting at 170; one 500 wide gives 468, with 16 on
    // either side.
    const int w = std::min(560, width() - 32);
    chooser->setGeometry((width() - w) / 2, 16, w, height() - 32);
    dim->show();
    // Keeps the dimmed backdrop, which owns the chooser, so deleting it removes both.
    chooser_ = dim;
}

// Takes the page as it is now and sends it after a delay. Each call puts a new timer with a new
// snapshot in place of the one held before.
void CoachOverlay::scheduleContext() {
    if (!controller_) return;
    auto snapshot = std::make_shared<ContextSnapshot>();
    snapshot->question = controller_->question();
    snapshot->annots = annots_;
    snapshot->selection = selectedText_;
    if (ink_) snapshot->blockRect = ink_->pageRectOf(promptBlockId(snapshot->question.id));
    // An underline is a mark tied to a block, with a base span and at least one character. Other
    // strokes are left for sendPage to read as handwriting.
    if (slip_)
        for (const AnnotPtr& a : annots_)
            if (a->blockId && a->baseSpan && a->charStart < a->charEnd)
                snapshot->underlined << reading::phraseOfSpan(slip_->prompt()->paragraph(), a->charStart, a->charEnd);
    // The snapshot is shared because the timer's callback has to be copyable, and the coroutine
    // then keeps its own reference.
    contextTimer_ = Clock::instance().after(kContextDelayMs, [this, snapshot] { auto sending = sendPage(snapshot); });
}

// True while a send is waiting; false before the first one is scheduled.
bool CoachOverlay::contextPending() const {
    return contextTimer_ && contextTimer_->active();
}

// Sends the question's anchor if needed, reads the margin handwriting side by side, and passes on
// notes, underlines and selection unless they equal the last ones sent. The snapshot is taken by
// value so that it outlives the waits.
QCoro::Task<void> CoachOverlay::sendPage(std::shared_ptr<ContextSnapshot> s) {
    std::weak_ptr<int> alive = alive_;
    if (!state_.brio().brioConnected) co_return;
    const QString selection = s->selection.trimmed();
    const QString block = promptBlockId(s->question.id);
    const QString text = visibleQuestionText(s->question.questionText);
    // The question's text is sent as an anchor while its block is not yet among the sent ones. A
    // failure is logged and the context still follows.
    if (!state_.brio().sentAnchorBlocks.contains(block)) {
        try {
            state_.brio().brioSendAnchors({{block, text}});
        } catch (const std::exception& e) {
            Log::w(QStringLiteral("Coach"), QStringLiteral("anchors not sent"), e);
        }
    }
    // Margin notes: the free and pinned strokes by side of the question, read as handwriting.
    std::map<QString, std::vector<StrokePtr>> bySide;
    for (const AnnotPtr& a : s->annots) {
        if (!a->stroke || a->stroke->tool() == BrushTool::eraser) continue;
        // A mark with a character span is an underline and its words are already in the snapshot,
        // so it is not read as handwriting too.
        if (a->charStart < a->charEnd) continue;
        // Strokes pinned to another block are left out, while those pinned to none still count.
        if (a->blockId && *a->blockId != block) continue;
        const auto box = a->stroke->bounds();
        if (!box) continue;
        // The answer when the prompt's box is not known and no side can be told.
        QString side = QStringLiteral("beside");
        if (s->blockRect) {
            // The middle of the stroke decides. For a prompt from 100 to 600, a stroke from 620 to
            // 700 has its middle at 660 and is "right"; one from 550 to 640 has it at 595 and is
            // "over".
            const double cx = (box->left + box->right) / 2;
            side = cx < s->blockRect->left    ? QStringLiteral("left")
                   : cx > s->blockRect->right ? QStringLiteral("right")
                                              : QStringLiteral("over");
        }
        bySide[side].push_back(a->stroke->withPoints(a->displayedPoints()));
    }
    std::vector<MarginNote> notes;
    // A fixed order rather than the map's alphabetical one. The notes enter the comparison key in
    // this order, so equal pages give equal keys.
    for (const char* side : {"left", "over", "right", "beside"}) {
        auto it = bySide.find(QString::fromLatin1(side));
        if (it == bySide.end()) continue;
        auto reading = state_.capture().readInkText(it->second);
        const QString read = (co_await reading).trimmed();
        // The next round uses state_ through this overlay, so the check follows each wait.
        if (alive.expired()) co_return;
        if (!read.isEmpty()) notes.push_back({QString::fromLatin1(side), read});
    }
    // Reading takes time and the connection may have dropped meanwhile, so it is asked again
    // before sending.
    if (alive.expired() || !state_.brio().brioConnected) co_return;
    std::vector<StudentMark> marks;
    QStringList phrases;
    for (const QString& phrase : s->underlined) {
        if (phrase.isEmpty()) continue;
        marks.push_back({StudentMarkKind::underline, phrase});
        phrases << phrase;
    }
    QStringList noteParts;
    for (const MarginNote& n : notes) noteParts << n.side + u':' + n.text;
    // Joins block, selection, underlines and notes, for example "…||force;mass|left:2x" with
    // nothing selected. Any difference in one of them makes a new message.
    const QString key = QStringList{block, selection, phrases.join(u';'), noteParts.join(u';')}.join(u'|');
    if (key == lastContext_) co_return;
    // Stored before the send, so a later call with the same content stops at the test above.
    lastContext_ = key;
    state_.capture().sendPassageContext(block, notes, marks, text, selection);
}

// The cast serves the lookup alone; the overlay is not changed. Without a notice bar the text is
// empty.
QString CoachOverlay::noticeText() const {
    const NoticeBar* bar = NoticeBar::of(const_cast<CoachOverlay*>(this));
    return bar ? bar->text() : QString();
}

// Lists labels first and then buttons, hidden ones included, from the content alone, so an open
// chooser's texts are left out. Icon buttons without text are skipped, while empty labels are
// kept.
QStringList CoachOverlay::shownTexts() const {
    QStringList out;
    if (!content_) return out;
    for (QLabel* l : content_->findChildren<QLabel*>()) out << l->text();
    for (QAbstractButton* b : content_->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) out << b->text();
    return out;
}

} // namespace quirn
