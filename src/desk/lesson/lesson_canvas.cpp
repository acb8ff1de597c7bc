/*
 * Shows a lesson as a scrolling page that the student can read, select, write on and have
 * narrated. Pointer samples from the ink layer go through penDown(), penMove() and penUp() into
 * commitStroke(), which ties a drawn stroke to a text span, a block or the text as a whole. Layout
 * events lead to refreshAnchors(), which measures those places again so that the ink follows the
 * words. Playback changes reach the highlights, the scroll position and the narration's board
 * through applyPlayback(). Strokes are kept in page units and widgets in pixels. Coroutines check
 * alive_ after a wait before they touch the canvas again.
 */
#include "desk/lesson/lesson_canvas.h"

#include "desk/lesson/lesson_board.h"
#include "log/log.h"

#include "canvas/canvas_toolkit.h"
#include "canvas/page_painter.h"
#include "canvas/state_whiteboard.h"
#include "desk/reading/editor_js_view.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/lesson_document.h"
#include "desk/reading/lesson_markdown_view.h"
#include "desk/reading/text_spans.h"
#include "ink/ink_dot.h"
#include "ink/native_ink_store.h"
#include "ink/partial_eraser.h"
#include "ink/shape_snap.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "state/app_state_lesson_marks.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "theme/quirn_theme.h"
#include "tutor/tutor_mark.h"
#include "tutor/views/turn_closing_overlay.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace quirn::lesson {

namespace {

// The width of the window's caption buttons at the top right (three of 34 px, 6 px in) and a margin.
constexpr int kCaptionRoom = 124;

// How long a stroke or a text selection has to rest, in milliseconds, before it counts as settled
// and is sent.
constexpr qint64 kSelectionDelayMs = 600;
// The top byte is the opacity: 0x66 is 102 of 255, or 40 percent, so the words show through a
// highlight, and 0xE6 is 230 of 255, about 90 percent, for pen marks.
constexpr Argb kStudentHighlight = 0x663FC4F6, kStudentPen = 0xE62A6BD4;
constexpr int kBodyMaxWidth = 760;

// The eraser counts as an ink tool because it needs the pointer too. With these tools the ink
// layer takes the presses; with the others they reach the text below.
bool isInkTool(BrushTool tool) {
    return tool == BrushTool::pencil || tool == BrushTool::pen || tool == BrushTool::highlighter ||
           tool == BrushTool::eraser;
}

QRectF unionRect(const std::vector<QRectF>& rects) {
    return reading::unionOfBoxes(rects).value_or(QRectF());
}

} // namespace

// Picks the first voice whose lower-cased name carries the language's marker. For "ta" and the
// voices "en_a" and "ta_b" that is "ta_b". For "hi" and the same two nothing fits and the first
// voice, "en_a", is used, so only an empty list gives no voice.
std::optional<QString> voiceForLanguage(const QStringList& voices, const QString& language) {
    if (voices.isEmpty()) return std::nullopt;
    const auto fits = [&language](const QString& voice) {
        const QString name = voice.toLower();
        if (language == QLatin1String("ta"))
            return name.contains(QLatin1String("ta_")) || name.contains(QLatin1String("tamil"));
        if (language == QLatin1String("hi"))
            return name.contains(QLatin1String("hi_")) || name.contains(QLatin1String("hindi"));
        // Languages other than "ta" and "hi" have no marker of their own here: a voice fits them
        // when its name has neither ta_ nor hi_.
        return !name.contains(QLatin1String("ta_")) && !name.contains(QLatin1String("hi_"));
    };
    for (const QString& voice : voices)
        if (fits(voice)) return voice;
    return voices.front();
}

// The layer over the lesson text that paints the ink and, while an ink tool is picked, takes the
// pointer (otherwise the text below gets it: selection, links, buttons).
class LessonInkLayer : public QWidget {
public:
    // Lets the pointer through at first, in line with the pan tool the page opens with.
    // syncToolkit() switches this attribute whenever the tool changes between ink and the rest.
    LessonInkLayer(LessonCanvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("lessonInk"));
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        PagePainter painter;
        // A pen sample repaints only around the stroke's new tail; the strokes are drawn only
        // where they meet the area asked for.
        painter.committed = canvas_.paintedList();
        painter.clip = QRectF(e->rect());
        painter.livePoints = canvas_.live_;
        // Strokes are stored in page units. This factor turns them into pixels at the present
        // width, so the same stroke grows and shrinks with the page.
        painter.scale = canvas_.pageWidth() / kPageUnits;
        painter.brush = canvas_.state_.strokes().brush();
        painter.paper = false;
        painter.highlighters = &highlighters_; // the marks paint again on every change of the state
        painter.outlines = &outlines_;         // and every pen sample repaints the ink around the pen
        painter.liveOutline = &live_;
        painter.paint(p, size());
    }
    void mousePressEvent(QMouseEvent* e) override {
        // mapToParent() gives the position in the content widget, which is the space penDown() and
        // toPage() count in.
        if (e->button() == Qt::LeftButton) canvas_.penDown(mapToParent(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) canvas_.penMove(mapToParent(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) canvas_.penUp();
    }

private:
    LessonCanvas& canvas_;
    HighlighterLayers highlighters_;
    StrokeOutlines outlines_;
    GrowingStrokeOutline live_;
};

// The options parameter is moved away in the initialiser list, so clock_ and lessonId_ read the
// member options_, which has to be declared before them. A sample gets no lesson id, and with that
// no mark-done button, no play button, no narration board and no saved ink.
LessonCanvas::LessonCanvas(AppState& state, QString markdown, std::optional<QString> title,
                           std::function<void()> onClose, std::function<void()> onDesk, LessonCanvasOptions options,
                           QWidget* parent)
    : QWidget(parent), state_(state), options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : Clock::instance()), onClose_(std::move(onClose)),
      onDesk_(std::move(onDesk)), lessonId_(options_.sample ? std::nullopt : state.cadra().lessonItemId) {
    if (!options_.smooth) options_.smooth = nativeStrokeSmoother();
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kPaperColor));
    setPalette(pal);

    // The page opens scrollable and selectable; the student picks a pen to write.
    savedTool_ = state_.strokes().brush().tool;
    // The tool has to be saved before this line replaces it; restoreTool() puts it back when the
    // canvas goes.
    state_.strokes().setBrush(state_.strokes().brush().copyWith(BrushTool::pan));
    // The tutor's session belongs to this chapter while it is open.
    savedSurface_ = state_.brio().brioSurface;
    // Lesson 42 gives "chapter:42"; without an id the name is "chapter:?".
    state_.brio().setBrioSurfaceQuietly(QStringLiteral("chapter:") +
                                        (lessonId_ ? QString::number(*lessonId_) : QStringLiteral("?")));

    page_ = new QScrollArea(this);
    page_->setObjectName(QStringLiteral("lessonPage"));
    page_->setFrameShape(QFrame::NoFrame);
    page_->setWidgetResizable(true);
    page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page fills the surface, which fills its window: laid out at that size from the start, not
    // first at a widget's default size (every paragraph is laid out again for each width it gets).
    if (parentWidget()) resize(parentWidget()->size());
    page_->setGeometry(rect());
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("lessonContent"));
    content_->setAutoFillBackground(true);
    content_->setPalette(pal);
    auto* column = new QVBoxLayout(content_);
    column_ = column;
    column->setContentsMargins(32, 68, 32, 120);
    // The body takes the width up to 760 px and stays centred: the stretches share what is left.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    column->addLayout(centred);
    if (!options_.sample && state_.cadra().lessonContent) {
        reading::EditorJsInputs in;
        in.document = *state_.cadra().lessonContent;
        in.assetBase = options_.assetBase;
        in.splitSections = true;
        in.onAskPassage = [this](const QString& id, const QString& text) { askPassage(id, text); };
        in.onAskExercise = [this](const QString& text) { askExercise(text); };
        in.onSelectImage = [this](const QString& id, const QString& caption) {
            // The selection runs from the event loop, after the view's own handler has returned.
            // With this as the context, the call is dropped if the canvas is destroyed first.
            QTimer::singleShot(0, this, [this, id, caption] { selectFigure(id, caption); });
        };
        in.onSelectExperiment = [this](const QString& id) {
            QTimer::singleShot(0, this, [this, id] { selectExperiment(id); });
        };
        in.onExperimentChanged = [this](const QString& id) { experimentChanged(id); };
        in.experimentView = options_.experiments.view;
        document_ = new reading::EditorJsView(std::move(in));
        document_->setMaximumWidth(kBodyMaxWidth);
        // The body's stretch of 1000 against 1 on either side gives it nearly the whole width
        // until the maximum stops it. A content width of 1200 less margins of 64 leaves 1136: the
        // body takes 760 and each side gets 188.
        centred->addWidget(document_, 1000);
        connect(document_, &reading::EditorJsView::blocksChanged, this, [this] {
            // The new blocks have no final place until the layout has run, so measuring waits one
            // turn of the event loop. repaintInk() is needed as well, because refreshAnchors()
            // repaints only when the place of some ink changed, while the marks have to be found
            // again in the new views.
            QTimer::singleShot(0, this, [this] {
                repaintInk();
                refreshAnchors();
            });
        });
    } else {
        const std::optional<qint64> id = lessonId_;
        markdownView_ = new reading::LessonMarkdownView(markdown, [this, id] {
            state_.cadra().logJournal(QStringLiteral("video_play"), QStringLiteral("curriculum_item"), id);
        });
        markdownView_->setMaximumWidth(kBodyMaxWidth);
        centred->addWidget(markdownView_, 1000);
    }
    centred->addStretch(1);
    column->addStretch(1);
    page_->setWidget(content_);
    // The filter goes on after setWidget(), which may resize the content: its resize branch uses
    // ink_, and that is only created on the next line.
    content_->installEventFilter(this);
    // The ink layer is a child of the scrolled content, not of the canvas, so it moves with the
    // text and needs no correction for the scroll position.
    ink_ = new LessonInkLayer(*this, content_);
    ink_->raise();

    // Header: back, the title, and the mark-done control for a loaded lesson.
    auto* header = header_ = new QWidget(this);
    header->setObjectName(QStringLiteral("lessonHeader"));
    auto* row = new QHBoxLayout(header);
    // Room at the right for the window's caption buttons, which the window lays over this corner.
    row->setContentsMargins(16, 8, kCaptionRoom, 0);
    auto* back = new QPushButton(QStringLiteral("←"), header);
    back->setObjectName(QStringLiteral("lessonBack"));
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("QPushButton { border-radius: 20px; background: #ffffff; font-size: 18px; }"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    row->addWidget(back);
    auto* chip = new QLabel(title && !title->isEmpty() ? *title : QStringLiteral("Lesson"), header);
    chip->setObjectName(QStringLiteral("lessonTitle"));
    chip->setStyleSheet(QStringLiteral("QLabel { background: #ffffff; border-radius: 14px; padding: 6px 12px;"
                                       " color: #21314B; font-weight: 600; }"));
    row->addWidget(chip);
    row->addStretch(1);
    if (lessonId_) {
        markDone_ = new QPushButton(header);
        markDone_->setObjectName(QStringLiteral("markDone"));
        connect(markDone_, &QPushButton::clicked, this, [this] {
            if (state_.cadra().lessonCompleted) return;
            std::weak_ptr<bool> alive = alive_;
            // The lambda captures nothing and takes what it needs as parameters. Parameters are
            // copied into the coroutine's frame, while captures would live in a temporary that is
            // gone once the coroutine is suspended. The weak pointer does not keep the canvas
            // alive; it only tells whether self may still be used after the wait.
            [](LessonCanvas* self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
                auto marking = self->state_.cadra().markLessonComplete();
                const bool ok = co_await marking;
                if (alive.expired()) co_return;
                if (!ok)
                    self->showNotice(
                        QStringLiteral("Couldn't mark this as done — check you're signed in and try again."), 4000);
                self->updateHeader();
            }(this, alive);
        });
        row->addWidget(markDone_);
    }
    placeHeader();

    if (document_ && lessonId_) {
        play_ = new QPushButton(QStringLiteral("▶  Play"), this);
        play_->setObjectName(QStringLiteral("lessonPlay"));
        play_->setCursor(Qt::PointingHandCursor);
        play_->setStyleSheet(
            QStringLiteral("QPushButton { background: #F2A93B; color: #3A2708; border: none; border-radius: 20px;"
                           " padding: 10px 18px; font-weight: 700; }"));
        connect(play_, &QPushButton::clicked, this, &LessonCanvas::togglePlay);
    }

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("lessonNotice"));
    notice_->setStyleSheet(
        QStringLiteral("QLabel { background: #21314B; color: white; border-radius: 10px; padding: 8px 14px; }"));
    notice_->hide();

    toolkit_ = new CanvasToolkit(this);
    CanvasToolkit::Actions actions;
    actions.onBrush = [this](const BrushConfig& brush) {
        state_.strokes().setBrush(brush);
        syncToolkit();
    };
    actions.onUndo = [this] { undoInk(); };
    actions.onRedo = [this] { redoInk(); };
    actions.onDesk = [this] {
        if (onDesk_) onDesk_();
    };
    actions.onTutor = [this] { toggleTutorPanel(); };
    actions.onCycleTool = [this] {
        state_.strokes().setBrush(
            state_.strokes().brush().copyWith(CanvasToolkit::nextTool(state_.strokes().brush().tool)));
        syncToolkit();
    };
    toolkit_->setActions(std::move(actions));
    toolkit_->installEventFilter(this);

    // The tutor's board, the same board the canvas shows: over the page, or beside it taking its
    // width from the page's right; and the "Keep talking?" pill over everything.
    whiteboard_ = std::make_unique<StateWhiteboard>(state_, this, QStringLiteral("lessonWhiteboard"));
    closing_ = new TurnClosingOverlay(state_, this);

    // This runs for every change of the state, whether or not it concerns the lesson. The
    // functions called here therefore compare with what is already shown before they restyle or
    // lay out, and paintedStrokes() reuses marks whose place is the same.
    stateConnection_ = connect(&state_, &AppState::changed, this, [this] {
        updateHeader();
        syncToolkit();
        refreshBoard();
        repaintInk(); // the marks may have changed
    });
    // The first pass is made by hand, since the connection above reports only changes that come
    // later.
    updateHeader();
    syncToolkit();
    refreshBoard();

    if (lessonId_) {
        for (const AnchoredInk& ink : state_.settings().loadLessonInk(*lessonId_))
            strokes_.push_back(AnchoredStroke::fromInk(ink));
        // Stored strokes can be tied to the text only when the blocks have their places, so this
        // waits for the event loop. Anchors are filled in first, then the present places are
        // measured, and the last call repaints even if no place changed.
        if (!strokes_.empty())
            QTimer::singleShot(0, this, [this] {
                anchorPending();
                refreshAnchors();
                repaintInk();
            });
    }
}

// Dropping alive_ comes first, so a coroutine that resumes later finds its weak pointer expired
// and returns. The connections and timers follow, because their callbacks use this canvas.
LessonCanvas::~LessonCanvas() {
    *alive_ = false;
    alive_.reset();
    disconnect(stateConnection_);
    disconnect(checkConnection_);
    selectionTimer_.reset();
    noticeTimer_.reset();
    checkTimer_.reset();
    experimentTimer_.reset();
    if (scroll_) scroll_->stop();
    // Comes after the state connection is cut: it writes to the state, and a notification of that
    // must not reach a canvas that is being taken down.
    restoreTool();
}

// Acts once. A second call, such as the destructor's after an earlier one, would otherwise put the
// old tool and surface over whatever was set in between.
void LessonCanvas::restoreTool() {
    if (toolRestored_) return;
    toolRestored_ = true;
    state_.strokes().setBrush(state_.strokes().brush().copyWith(savedTool_));
    state_.brio().setBrioSurface(savedSurface_);
}

QWidget* LessonCanvas::inkLayer() const {
    return ink_;
}

bool LessonCanvas::inkTool() const {
    return isInkTool(state_.strokes().brush().tool);
}

void LessonCanvas::syncToolkit() {
    // Starting from the state the toolkit already has leaves the fields not set here as they are,
    // so the comparison below finds only real differences.
    CanvasToolkit::State s = toolkit_->state();
    s.brush = state_.strokes().brush();
    s.canUndo = canUndo();
    s.canRedo = canRedo();
    s.touchDraw = true;
    s.tutorConnected = state_.brio().brioConnected;
    // Every change of the state comes here, and restyling the toolkit's buttons is costly: only
    // when what it shows or the palette it shows it in changed.
    const PalettePtr palette = QuirnTheme::of(toolkit_);
    if (s != toolkit_->state() || palette != toolkitPalette_) {
        toolkitPalette_ = palette;
        toolkit_->setState(s);
    }
    // Stands outside the test above, because the layer has to follow the tool even when the
    // toolkit needs no restyling.
    ink_->setAttribute(Qt::WA_TransparentForMouseEvents, !inkTool());
}

void LessonCanvas::updateHeader() {
    // The button exists only for a lesson with an id.
    if (!markDone_) return;
    const bool done = state_.cadra().lessonCompleted;
    markDone_->setText(done ? QStringLiteral("✔ Completed") : QStringLiteral("✓ Mark as done"));
    markDone_->setCursor(done ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setStyleSheetIfChanged(
        markDone_, done ? QStringLiteral("QPushButton { color: #2A9D8F; background: #E3F3F1; border-radius: 14px;"
                                         " padding: 6px 12px; font-weight: 600; }")
                        : QStringLiteral("QPushButton { color: white; background: #21314B; border-radius: 14px;"
                                         " padding: 6px 12px; font-weight: 600; }"));
}

void LessonCanvas::placeHeader() {
    // Clear of the board beside the page; without one, clear of the window's caption buttons,
    // which the window lays over this corner.
    header_->layout()->setContentsMargins(16, 8, boardInset_ > 0 ? 16 : kCaptionRoom, 0);
    // With a canvas 1200 wide and an inset of 400 the header is 800 wide. The floor of 0 covers an
    // inset larger than the canvas.
    header_->setGeometry(0, 0, std::max(0, width() - boardInset_), 56);
    header_->raise();
}

WhiteboardOverlay* LessonCanvas::whiteboard() const {
    return whiteboard_ ? whiteboard_->overlay() : nullptr;
}

void LessonCanvas::refreshBoard() {
    if (!whiteboard_) return;
    // A window no wider than high never gives the board a side: it covers the page instead.
    const int inset = whiteboard_->inset(size());
    // Only a changed inset lays the page out again. With an inset of 400 the text's right margin
    // goes from 32 to 432, the whole text is wrapped anew, and the ink has to be measured
    // afterwards. boardInset_ is set first because placeHeader() reads it.
    if (inset != boardInset_) {
        boardInset_ = inset;
        // The text keeps clear of the board, and the ink follows its words once they are laid out.
        column_->setContentsMargins(32, 68, 32 + inset, 120);
        placeHeader();
        placeToolkit();
        QTimer::singleShot(0, this, [this] { refreshAnchors(); });
    }
    const bool shown = whiteboard_->refresh(panel_ ? panel_->height() : 0);
    // Logged on a change only, since this function runs with every change of the state.
    if (shown != boardShown_) {
        boardShown_ = shown;
        Log::i(QStringLiteral("Lesson"),
               shown ? QStringLiteral("tutor board shown") : QStringLiteral("tutor board hidden"),
               nlohmann::ordered_json{{"inset", inset}});
    }
    // Bottom first: the page, the header, the tool panel, the play button, the board, the tutor
    // panel, the edition question and the pill.
    if (shown) whiteboard_->overlay()->raise();
    if (panel_) panel_->raise();
    if (editionSheet_) editionSheet_->raise();
    closing_->setGeometry(rect());
    closing_->raise();
}

// refreshBoard() runs last: the board's inset is worked out from the new size, and a changed inset
// places the header and the toolkit once more.
void LessonCanvas::resizeEvent(QResizeEvent*) {
    page_->setGeometry(rect());
    placeHeader();
    toolkit_->setWindowWidth(width());
    toolkit_->adjustSize();
    toolkit_->raise();
    notice_->adjustSize();
    // Centred, with its lower edge 90 px above the canvas's. On a canvas of 1000 x 800 a notice of
    // 300 x 36 goes to x 350 and y 674.
    notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 90);
    if (play_) {
        play_->adjustSize();
        play_->move(24, height() - play_->height() - 30);
        play_->raise();
    }
    if (editionSheet_) editionSheet_->setGeometry(rect());
    placeTutorPanel();
    refreshBoard();
}

// With a player the press toggles it. Without one, a track already in the state starts at once,
// and otherwise the track is loaded first. If the load brings no track, nothing starts and the
// next press tries again.
void LessonCanvas::togglePlay() {
    if (player_) {
        player_->toggle();
        return;
    }
    if (state_.cadra().lessonTrack) {
        beginNarration();
        return;
    }
    // The track loads on the first play; the surface may be gone by the time it arrives.
    std::weak_ptr<bool> alive = alive_;
    [](LessonCanvas* self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        auto loading = self->state_.cadra().loadLessonTrack(self->lessonId_);
        co_await loading;
        // The order of the two tests matters: self may be read only once alive is known not to
        // have expired.
        if (alive.expired() || !self->state_.cadra().lessonTrack) co_return;
        self->beginNarration();
    }(this, alive);
}

// The name as it appears in the edition question and its notice. A code that is not listed, such
// as "fr", is shown as it is.
QString languageName(const QString& code) {
    if (code == QLatin1String("en")) return QStringLiteral("English");
    if (code == QLatin1String("ta")) return QStringLiteral("Tamil");
    if (code == QLatin1String("hi")) return QStringLiteral("Hindi");
    return code;
}

// The track must be in the state, as it is read here without a test. The player starts directly
// when the question was already asked, when the lesson names no language or when it is the
// student's own; otherwise the start waits for the answer.
void LessonCanvas::beginNarration() {
    const QString lessonLanguage = state_.cadra().lessonTrack->lang;
    const QString student = state_.settings().brioLanguage;
    if (languageAsked_ || lessonLanguage.isEmpty() || lessonLanguage == student) {
        startPlayer();
        return;
    }
    // A lesson in another language than the student's: once per surface, offer their edition.
    languageAsked_ = true;
    const QString lessonName = languageName(lessonLanguage), studentName = languageName(student);
    askEdition(lessonName, studentName, [this, student, lessonName, studentName](bool view) {
        // Staying starts the lesson as it is. The track is tested again because the state may have
        // changed while the question stood open.
        if (!view) {
            if (state_.cadra().lessonTrack) startPlayer();
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        // The strings are taken by value: references to the callback's own copies would dangle
        // once the coroutine is suspended and the callback has gone.
        [](LessonCanvas* self, std::weak_ptr<bool> alive, QString student,
           QString message) -> QCoro::Task<void> {
            auto opening = self->state_.cadra().openLessonEdition(student);
            const bool opened = co_await opening;
            // Opened: the window shows the other edition on a surface of its own.
            if (alive.expired() || opened) co_return;
            self->showNotice(message, 3000);
            if (self->state_.cadra().lessonTrack) self->startPlayer();
        }(this, alive, student,
                            QStringLiteral("No %1 edition available — continuing in %2.").arg(studentName, lessonName));
    });
}

// Returns at once and gives the answer later through the callback. Both buttons and a press beside
// the card end in the same function, finish, which answers a single time.
void LessonCanvas::askEdition(const QString& lessonName, const QString& studentName,
                              std::function<void(bool view)> answer) {
    // A sheet over the page; a press beside the card dismisses it, which answers no.
    auto* sheet = new QWidget(this);
    sheet->setObjectName(QStringLiteral("lessonEdition"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#lessonEdition { background: rgba(33, 49, 75, 90); }"));
    auto* card = new QFrame(sheet);
    card->setObjectName(QStringLiteral("lessonEditionCard"));
    card->setStyleSheet(QStringLiteral("#lessonEditionCard { background: #ffffff; border-radius: 16px; }"));
    card->setMaximumWidth(420);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("View in %1?").arg(studentName), card);
    title->setObjectName(QStringLiteral("editionTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("QLabel { color: #21314B; font-size: 18px; font-weight: 700; }"));
    // One arg() call fills both places of %1 and both of %2 in a single pass, so text that comes
    // in with a name is not itself searched for markers.
    auto* text = new QLabel(QStringLiteral("This textbook is in %1, so the lesson — including the narration — plays in "
                                           "%1. You've set your language to %2. Open the %2 edition of this book "
                                           "instead?")
                                .arg(lessonName, studentName),
                            card);
    text->setObjectName(QStringLiteral("editionText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("QLabel { color: #21314B; font-size: 14px; }"));
    column->addWidget(title);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* stay = new QPushButton(QStringLiteral("Continue in %1").arg(lessonName), card);
    stay->setObjectName(QStringLiteral("editionContinue"));
    stay->setStyleSheet(QStringLiteral("QPushButton { color: #21314B; background: transparent; border: none;"
                                       " padding: 8px 12px; font-weight: 600; }"));
    auto* view = new QPushButton(QStringLiteral("View %1").arg(studentName), card);
    view->setObjectName(QStringLiteral("editionView"));
    view->setStyleSheet(QStringLiteral("QPushButton { background: #F2A93B; color: #3A2708; border-radius: 12px;"
                                       " padding: 8px 16px; font-weight: 700; }"));
    buttons->addWidget(stay);
    buttons->addWidget(view);
    column->addLayout(buttons);
    // Centred between stretches, so the wrapped text is given its height at the card's own width.
    auto* rows = new QVBoxLayout(sheet);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(card, 1000);
    centred->addStretch(1);
    rows->addStretch(1);
    rows->addLayout(centred);
    rows->addStretch(1);
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
    // The reply is taken out of the shared holder before it is called, so a second press, or a
    // dismissal after a button, finds it empty and does nothing. editionSheet_ is cleared first
    // too, because the reply can lead to refreshBoard(), which raises the sheet while it is set.
    const auto finish = [this, sheet, once](bool yes) {
        if (!*once) return;
        const auto reply = std::exchange(*once, nullptr);
        editionSheet_ = nullptr;
        sheet->hide();
        // Deleted later, not here: this code runs inside a click handler of one of the sheet's own
        // buttons, or while an event for the sheet is being filtered.
        sheet->deleteLater();
        reply(yes);
    };
    connect(stay, &QPushButton::clicked, sheet, [finish] { finish(false); });
    connect(view, &QPushButton::clicked, sheet, [finish] { finish(true); });
    // The filter sends presses on the sheet through eventFilter(), which tells those beside the
    // card from those on it.
    sheet->installEventFilter(this);
    dismissEdition_ = [finish] { finish(false); };
    sheet->setGeometry(rect());
    sheet->show();
    sheet->raise();
    editionSheet_ = sheet;
}

// The label is sized and centred again for every text, since its width depends on the words. The
// new timer takes the place of the previous notice's, so an older one does not cut this one short.
void LessonCanvas::showNotice(const QString& text, qint64 ms) {
    notice_->setText(text);
    notice_->adjustSize();
    notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 90);
    notice_->show();
    notice_->raise();
    noticeTimer_ = clock_.after(ms, [this] { notice_->hide(); });
}

// Needs a track in the state. The voice is chosen first, because both the player and the fetch of
// the board use it. The board loads alongside the narration, which does not wait for it.
void LessonCanvas::startPlayer() {
    AppStateCadra& cadra = state_.cadra();
    // A copy, because the clip addresses are rewritten below for this player while the state keeps
    // the track as it came.
    CadraLesson track = *cadra.lessonTrack;
    cadra.lessonVoice = voiceForLanguage(track.voices, state_.settings().brioLanguage);
    // Clips named by path are the learning service's, beside its pictures.
    if (options_.assetBase)
        for (CadraLessonSection& section : track.sections)
            for (CadraBeat& beat : section.beats)
                for (auto& [voice, timing] : beat.timings)
                    if (timing.url && timing.url->startsWith(QLatin1Char('/')))
                        timing.url = reading::resolveAssetUrl(*timing.url, options_.assetBase);
    NarrationMediaFactory media = options_.media ? options_.media : NarrationMediaFactory(&hostNarrationMedia);
    player_ = std::make_unique<LessonPlayer>(std::move(track), cadra.lessonVoice, std::move(media), clock_);
    // Connected before play(), so the change that the start itself brings already reaches the
    // page.
    connect(player_.get(), &LessonPlayer::changed, this, &LessonCanvas::applyPlayback);
    loadBoard();
    player_->play();
}

// Fetches and loads the board once a surface, in the background. A lesson without a board, or one
// whose runtime fails to load, is narrated without it: board_ stays null, and applyPlayback()
// allows for that.
void LessonCanvas::loadBoard() {
    if (board_ || !lessonId_) return;
    std::weak_ptr<bool> alive = alive_;
    [](LessonCanvas* self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        AppStateCadra& cadra = self->state_.cadra();
        auto fetching = cadra.fetchLessonBoard(self->lessonId_, cadra.lessonVoice);
        const std::optional<CadraLessonBoard> board = co_await fetching;
        if (alive.expired() || !board || board->isEmpty()) co_return;
        // The controller belongs to this load until the surface takes it, so a surface closed
        // meanwhile never sees it.
        auto controller = std::make_unique<LessonBoardController>();
        try {
            auto loading = controller->load(board->steps);
            co_await loading;
        } catch (const std::exception& error) {
            debugPrint(QStringLiteral("[LessonBoard] runtime: ") + QString::fromUtf8(error.what()));
            co_return;
        }
        if (alive.expired()) {
            controller->dispose();
            co_return;
        }
        // The surface takes the controller only now that its chunks are loaded, so applyPlayback()
        // never asks a half-loaded one for a frame.
        self->board_ = std::move(controller);
        auto frame = std::make_unique<QFrame>();
        frame->setObjectName(QStringLiteral("lessonBoardFrame"));
        frame->setStyleSheet(QStringLiteral("#lessonBoardFrame { border: 1px solid rgba(255, 255, 255, 102);"
                                            " border-radius: 12px; background: transparent; }"));
        auto* inside = new QVBoxLayout(frame.get());
        inside->setContentsMargins(1, 1, 1, 1);
        // The view holds a plain pointer to the controller, so board_ has to be there for as long
        // as the view is used.
        inside->addWidget(new LessonBoardView(self->board_.get(), frame.get()));
        self->boardFrame_ = std::move(frame);
        Log::i(QStringLiteral("Lesson"), QStringLiteral("board loaded"),
               nlohmann::ordered_json{{"steps", board->steps.size()}});
        // Shows the board at the present position straight away. While the narration is paused
        // there may be no further change of the player to bring it up.
        self->applyPlayback();
    }(this, alive);
}

// Runs on every change of the player. It handles a check that is due, then the button, then works
// out what the page should show, and rebuilds the document only if that differs from what it shows
// now.
void LessonCanvas::applyPlayback() {
    if (!player_ || !document_) return;
    const LessonPlayback playback = player_->state();
    // Leaving a beat with a check that has not run on this surface pauses for it.
    if (!checking_ && playback.beatId != lastBeat_) {
        // Stores the new beat and hands back the one just left. Going from "b1" to "b2" gives
        // "b1": if that has a check with words to ask and was not asked before, it is noted and
        // started, and the rest is skipped. The next call finds lastBeat_ at "b2" and goes on
        // normally. A change to no beat counts as leaving too.
        const std::optional<QString> left = std::exchange(lastBeat_, playback.beatId);
        if (playback.beatId)
            Log::i(QStringLiteral("Lesson"), QStringLiteral("narrating"),
                   nlohmann::ordered_json{{"beat", playback.beatId->toStdString()}, {"audio", player_->onAudio()}});
        if (left && !askedBeats_.count(*left))
            if (const auto check = player_->checkForBeat(*left); check && !check->ask.trimmed().isEmpty()) {
                askedBeats_.insert(*left);
                startCheck(*check);
                return;
            }
    }
    play_->setText(playback.playing ? QStringLiteral("❚❚  Pause") : QStringLiteral("▶  Play"));
    play_->adjustSize(); // "Pause" is wider than "Play"
    // Kept as a set, so that the comparison below does not depend on the order in which the player
    // lists the blocks.
    std::set<QString> lit(playback.highlighted.begin(), playback.highlighted.end());
    std::map<QString, QString> sentences;
    const CadraLesson& track = *state_.cadra().lessonTrack;
    // A sentence whose anchor or text is not in the track is left out, so no highlight is asked
    // for it.
    for (const auto& [anchor, n] : playback.sentences)
        if (const CadraAnchor* a = track.anchors[anchor])
            if (const auto text = a->sentenceText(n)) sentences[anchor] = *text;
    // Acts only on a new focus. During a stretch without one, lastFocus_ and boardAnchor_ keep the
    // last block, so the page does not jump and the board stays where it was.
    const bool focusMoved = playback.focus && playback.focus != lastFocus_;
    if (focusMoved) {
        lastFocus_ = playback.focus;
        boardAnchor_ = playback.focus;
        scrollToBlock(*playback.focus);
    }
    // Has to come before the anchor is worked out, which depends on whether this frame draws
    // anything.
    if (board_) board_->renderAt(double(playback.positionMs));
    // The board stands after the focused block once it draws something.
    const std::optional<QString> anchor =
        board_ && board_->ready() && !board_->drawList()->empty() ? boardAnchor_ : std::nullopt;
    // Most of what the page shows stays the same between two positions, and rebuilding lays out
    // text again. When the lit blocks, the sentences and the board's place are all as before, the
    // work ends here; the board has already been given its new frame above.
    if (lit == lit_ && sentences == litSentences_ && anchor == shownBoardAnchor_) return;
    lit_ = std::move(lit);
    litSentences_ = std::move(sentences);
    if (anchor && anchor != shownBoardAnchor_)
        Log::i(QStringLiteral("Lesson"), QStringLiteral("board shown"),
               nlohmann::ordered_json{{"after", anchor->toStdString()}});
    shownBoardAnchor_ = anchor;
    // Only the document view is rebuilt; the ink follows once it is laid out again.
    reading::EditorJsInputs in = document_->inputs();
    in.highlighted = lit_;
    in.sentences = litSentences_;
    // The frame is passed only together with an anchor. Without one the board leaves the page, and
    // blockPageRect() then reports no place for ink drawn on it.
    in.board = anchor ? boardFrame_.get() : nullptr;
    in.boardAnchor = anchor;
    document_->rebuild(std::move(in));
    QTimer::singleShot(0, this, [this] { refreshAnchors(); });
}

// The block's top is measured in the content widget, which is what the scroll bar's value counts
// in. A block that is not in the document is ignored.
void LessonCanvas::scrollToBlock(const QString& blockId) {
    QWidget* block = document_ ? document_->blockWidget(blockId) : nullptr;
    if (!block) return;
    // Over 400 ms, easing out, to where the block's top stands a fifth of the way down.
    QScrollBar* bar = page_->verticalScrollBar();
    const int top = block->mapTo(content_, QPoint(0, 0)).y();
    // In a viewport 700 high a block at 1000 gives 1000 - 140 = 860. One at 68 would give -72,
    // which is held at the bar's minimum.
    const int target = std::clamp(top - int(0.2 * page_->viewport()->height()), bar->minimum(), bar->maximum());
    // An earlier scroll is stopped even when the bar already stands at the target, or it would
    // carry the page away again. It was started with DeleteWhenStopped, and scroll_ then turns
    // null by itself.
    if (scroll_) scroll_->stop();
    if (target == bar->value()) return;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(400);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    scroll_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QAbstractAnimation* LessonCanvas::scrollAnimation() const {
    return scroll_.data();
}

// Watches the edition sheet, the toolkit, the tutor panel and the content. A return of true keeps
// the event from its widget; size and layout events are only observed and go on as usual.
bool LessonCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editionSheet_ && event->type() == QEvent::MouseButtonPress && dismissEdition_) {
        // Beside the card (presses on it come up here too).
        const QWidget* card = editionSheet_->findChild<QWidget*>(QStringLiteral("lessonEditionCard"));
        // Both the position and the card's geometry are in the sheet's coordinates: a press passed
        // up from the card is mapped to its parent on the way.
        if (!card || !card->geometry().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            // Emptied before it is called, so the dismissal cannot be run again from here.
            std::exchange(dismissEdition_, nullptr)();
            return true;
        }
    }
    // The tool panel keeps its bottom right corner where it stands as it grows (the ribbon) or shrinks.
    if (watched == toolkit_ && event->type() == QEvent::Resize) placeTutorPanel();
    // The tutor's panel grows about its own corner as what it says comes in; the tool panel keeps
    // clear of its foot, whose place is known once the panel's own layout has run.
    if (auto* w = qobject_cast<QWidget*>(watched); panel_ && w && (w == panel_ || panel_->isAncestorOf(w))) {
        const QEvent::Type t = event->type();
        if (t == QEvent::Resize || t == QEvent::Move || t == QEvent::Show || t == QEvent::Hide) placeToolkit();
    }
    if (watched == content_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // The layer is not part of the content's layout, so its size has to be set by hand. It is
        // raised again because blocks added by a rebuild may lie above it.
        ink_->setGeometry(content_->rect());
        ink_->raise();
        repaintInk(); // the text moved, and the marks with it
        // The ink follows once the layout is done: a new width, the board coming or going, a
        // picture that arrived or the answers unfolded all move the blocks.
        if (!strokes_.empty() && !anchorsQueued_) {
            // A single rebuild can bring several of these events. The flag lets the first one
            // queue the measurement and the rest join it; it is cleared before the measurement
            // runs, so that a change during it can queue another.
            anchorsQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                anchorsQueued_ = false;
                refreshAnchors();
            });
        }
    }
    if (watched == content_ && event->type() == QEvent::Wheel && inkTool()) return false;
    // Presses, drags and menus the text below did not take (everything but links and buttons)
    // come up to the page: with the pan or select tool they select text across paragraphs.
    if (watched == content_ && !inkTool()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            // The end is kept as a paragraph index and a character position, not as pixels. Drag
            // and release combine this fixed end with the one under the pointer.
            selectionAnchor_ = selectionEndAt(e->position());
            selecting_ = true;
            // With both ends equal no paragraph gets a range, so a press clears the old selection.
            selectAcross(selectionAnchor_, selectionAnchor_);
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!selecting_ || !(e->buttons() & Qt::LeftButton)) break;
            selectAcross(selectionAnchor_, selectionEndAt(e->position()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!selecting_ || e->button() != Qt::LeftButton) break;
            selecting_ = false;
            selectAcross(selectionAnchor_, selectionEndAt(e->position()));
            // Also called after a plain click, with empty text, so that a cleared selection is
            // taken over in the same way as a new one.
            setSelectedText(selectionText());
            return true;
        }
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            if (selectedText_.trimmed().isEmpty()) break;
            QMenu* menu = selectionMenu(selectedText_, this);
            // popup() returns while the menu is still open, so the menu cannot be deleted here; it
            // frees itself on closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(e->globalPos());
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// findChildren() follows the widget tree, which need not match the page. The views are sorted by
// their top and then by their left edge: of two at y 200, the one at x 40 comes before the one at
// x 300. The indices in a SelectionEnd refer to this order.
std::vector<reading::InlineTextView*> LessonCanvas::readingOrder() const {
    std::vector<reading::InlineTextView*> views;
    for (auto* v : content_->findChildren<reading::InlineTextView*>())
        if (v->isVisibleTo(content_) && v->width() > 0) views.push_back(v);
    const auto at = [this](QWidget* w) { return w->mapTo(content_, QPoint(0, 0)); };
    std::stable_sort(views.begin(), views.end(), [&](QWidget* a, QWidget* b) {
        const QPoint pa = at(a), pb = at(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return views;
}

// Only the height decides which paragraph is meant. With paragraphs at 100 to 140 and 160 to 200,
// a point at y 150 lies above the second and gives {1, 0}, while one at y 500 gives the last
// character position of the second. No paragraphs give index -1.
LessonCanvas::SelectionEnd LessonCanvas::selectionEndAt(QPointF contentPixels) const {
    // The paragraph the point is in, else the first one below it (from its start), else the end
    // of the last one above it.
    const auto views = readingOrder();
    for (size_t i = 0; i < views.size(); ++i) {
        const QPointF local = contentPixels - QPointF(views[i]->mapTo(content_, QPoint(0, 0)));
        if (local.y() < 0) return {int(i), 0};
        if (local.y() <= views[i]->height()) return {int(i), views[i]->laidOut().positionAt(local)};
    }
    if (views.empty()) return {-1, 0};
    return {int(views.size()) - 1, int(views.back()->laidOut().plainText().size())};
}

// Takes the ends in either order. From {2, 5} to {0, 3} it swaps them: paragraph 0 is selected
// from 3 to its end, paragraph 1 as a whole and paragraph 2 up to 5. Paragraphs outside the range
// are cleared, so nothing is left of an earlier drag.
void LessonCanvas::selectAcross(SelectionEnd a, SelectionEnd b) {
    if (b.view < a.view || (b.view == a.view && b.pos < a.pos)) std::swap(a, b);
    const auto views = readingOrder();
    for (int i = 0; i < int(views.size()); ++i) {
        if (a.view < 0 || i < a.view || i > b.view) {
            views[i]->setSelection(std::nullopt);
            continue;
        }
        const int length = int(views[i]->laidOut().plainText().size());
        const int from = i == a.view ? a.pos : 0, to = i == b.view ? b.pos : length;
        // An empty range is passed as no selection, which is what lets two equal ends clear the
        // page.
        views[i]->setSelection(from < to ? std::optional(std::pair(from, to)) : std::nullopt);
    }
}

// Reads the selection back from the paragraphs, one line for each that has a range, in reading
// order.
QString LessonCanvas::selectionText() const {
    QStringList parts;
    for (const auto* v : readingOrder())
        if (const auto range = v->selection()) parts << v->laidOut().readableText(range->first, range->second);
    return parts.join(QLatin1Char('\n'));
}

// The width of the content in pixels, at least 1 because toPage() divides by it.
double LessonCanvas::pageWidth() const {
    return std::max(1, content_->width());
}

// The page is kPageUnits wide at any window size, so the middle of the content is always
// kPageUnits / 2. The same factor applies to y; a place in the text therefore has another y in
// page units once the text is wrapped to a new width, which is why strokes are anchored.
QPointF LessonCanvas::toPage(QPointF px) const {
    return px * (kPageUnits / pageWidth());
}

QPointF LessonCanvas::fromPage(QPointF units) const {
    return units * (pageWidth() / kPageUnits);
}

// A block may hold several paragraphs; the first that is visible and has a width stands for it.
// The character positions of spans and marks count in that one.
reading::InlineTextView* LessonCanvas::paragraphOf(const QString& blockId) const {
    if (!document_) return nullptr;
    const auto paragraphs = document_->paragraphsOf(blockId);
    for (auto* p : paragraphs)
        if (p->isVisible() && p->width() > 0) return p;
    return nullptr;
}

// The place of a block in page units, or nothing while it is hidden or has no width. The
// narration's board goes by an id of its own and has a place only while it is shown in the text,
// so callers can treat its ink much like that of a block.
std::optional<QRectF> LessonCanvas::blockPageRect(const QString& blockId) const {
    QWidget* frame = blockId == kBoardInkId ? (shownBoardAnchor_ ? boardFrame_.get() : nullptr)
                     : document_            ? document_->blockWidget(blockId)
                                            : nullptr;
    if (!frame || !frame->isVisible() || frame->width() <= 0) return std::nullopt;
    const QPointF topLeft = frame->mapTo(content_, QPoint(0, 0));
    return QRectF(toPage(topLeft), toPage(topLeft + QPointF(frame->width(), frame->height())));
}

std::optional<double> LessonCanvas::blockContentTop(const QString& blockId) const {
    const auto rect = blockPageRect(blockId);
    if (!rect) return std::nullopt;
    return rect->top();
}

// Goes by height alone, both edges included, and returns the first block in document order that
// fits. The blocks of the answer note take part only once it is revealed, since hidden ones have
// no place to compare.
std::optional<QString> LessonCanvas::blockAtPageY(double y) const {
    if (!document_) return std::nullopt;
    std::vector<QString> ids = document_->blockIds();
    if (auto* note = document_->answerNote(); note && note->revealed())
        for (const auto& id : note->answers()->blockIds()) ids.push_back(id);
    for (const QString& id : ids) {
        const auto rect = blockPageRect(id);
        if (!rect || rect->height() <= 0) continue;
        if (rect->top() <= y && y <= rect->bottom()) return id;
    }
    return std::nullopt;
}

// One box around the whole range. For a range that wraps over two lines it covers both;
// spanLineRects() gives two boxes instead.
std::optional<QRectF> LessonCanvas::spanRect(const QString& blockId, int start, int end) const {
    reading::InlineTextView* paragraph = paragraphOf(blockId);
    if (!paragraph) return std::nullopt;
    const auto box = reading::selectionBoxUnion(paragraph->laidOut(), start, end);
    if (!box) return std::nullopt;
    const QPointF offset = paragraph->mapTo(content_, QPoint(0, 0));
    return QRectF(toPage(box->topLeft() + offset), toPage(box->bottomRight() + offset));
}

std::vector<QRectF> LessonCanvas::spanLineRects(const QString& blockId, int start, int end) const {
    std::vector<QRectF> out;
    reading::InlineTextView* paragraph = paragraphOf(blockId);
    if (!paragraph) return out;
    const QPointF offset = paragraph->mapTo(content_, QPoint(0, 0));
    for (const QRectF& r : reading::selectionLineBoxes(paragraph->laidOut(), start, end))
        out.emplace_back(toPage(r.topLeft() + offset), toPage(r.bottomRight() + offset));
    return out;
}

// Finds the characters a stroke was drawn over, from the middle height and the left and right
// edges of its bounds. A stroke from x 100 to 220 and y 300 to 310 looks up the characters at
// (100, 305) and (220, 305). It returns nothing where the stroke is better treated as ink of a
// block.
std::optional<LessonCanvas::SpanHit> LessonCanvas::resolveSpan(const std::vector<SP>& points) const {
    if (points.empty()) return std::nullopt;
    const QRectF box = reading::strokeBounds(points);
    const auto block = blockAtPageY(box.center().y());
    if (!block) return std::nullopt;
    reading::InlineTextView* paragraph = paragraphOf(*block);
    if (!paragraph) return std::nullopt;
    const QPointF offset = paragraph->mapTo(content_, QPoint(0, 0));
    const QPointF left = fromPage(QPointF(box.left(), box.center().y())) - offset;
    const QPointF right = fromPage(QPointF(box.right(), box.center().y())) - offset;
    const auto& laidOut = paragraph->laidOut();
    int start = laidOut.positionAt(left), end = laidOut.positionAt(right);
    if (start > end) std::swap(start, end);
    // A short stroke can meet the same position at both edges. Position 12 twice then becomes the
    // range 12 to 13, so one character is still marked.
    if (start == end) end = start + 1;
    const auto rect = spanRect(*block, start, end);
    // The box may be missing here. The lines below read it without a test of their own, so this
    // check has to turn an empty one down as well.
    if (!reading::spanIsPlausible(rect, box.width())) return std::nullopt;
    // Beside the text (in the margin) the nearest characters are not what the stroke is on: that
    // is ink of the block, not of a span.
    if (rect->right() <= box.left() || rect->left() >= box.right()) return std::nullopt;
    return SpanHit{*block, start, end, *rect};
}

// Looks for the block at this height first and falls back to the closest one, so that ink in a gap
// still belongs to some text.
std::optional<QString> LessonCanvas::blockNearPageY(double y) const {
    if (const auto inside = blockAtPageY(y)) return inside;
    if (!document_) return std::nullopt;
    std::vector<QString> ids = document_->blockIds();
    if (auto* note = document_->answerNote(); note && note->revealed())
        for (const auto& id : note->answers()->blockIds()) ids.push_back(id);
    std::optional<QString> nearest;
    double best = 0;
    for (const QString& id : ids) {
        const auto rect = blockPageRect(id);
        if (!rect || rect->height() <= 0) continue;
        // No block contains y at this point, so it lies either above the top or below the bottom.
        // Between a block ending at 200 and one starting at 260, y 220 gives 20 and 40, and the
        // upper one wins. On a tie the earlier block is kept.
        const double distance = y < rect->top() ? rect->top() - y : y - rect->bottom();
        if (!nearest || distance < best) {
            nearest = id;
            best = distance;
        }
    }
    return nearest;
}

std::optional<QPointF> LessonCanvas::textCorner() const {
    QWidget* text = document_ ? static_cast<QWidget*>(document_) : markdownView_;
    if (!text || text->width() <= 0) return std::nullopt;
    return toPage(text->mapTo(content_, QPoint(0, 0)));
}

// Ties a stroke to the most exact thing it can find: a range of characters, else the board or the
// block at its height, else the text as a whole. It records where that thing stands now, so that
// later differences can be applied to the stroke. The stroke must have points.
void LessonCanvas::anchorStroke(AnchoredStroke& s) {
    if (const auto hit = resolveSpan(s.stroke->points())) {
        s.blockId = hit->blockId;
        s.charStart = hit->start;
        s.charEnd = hit->end;
        // anchorSpan keeps where the words stood for the stroke's points and currentSpan where
        // they stand now. They are equal at first, and refreshAnchors() moves only the second.
        s.anchorSpan = s.currentSpan = hit->rect;
        return;
    }
    double top = s.stroke->points().front().y, bottom = top;
    for (const SP& p : s.stroke->points()) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Over the narration's board: with the board. Otherwise beside the block it is level with, or
    // the nearest one: ink between blocks stays with the text beside it when the window changes.
    const double middle = (top + bottom) / 2;
    std::optional<QString> block;
    if (const auto board = blockPageRect(kBoardInkId); board && board->top() <= middle && middle <= board->bottom())
        block = kBoardInkId;
    else
        block = blockNearPageY(middle);
    if (block)
        if (const auto rect = blockPageRect(*block)) {
            s.blockId = *block;
            s.anchorTop = rect->top();
            s.origin = rect->topLeft();
            s.pageWidth = pageWidth();
            // The present place is entered along with the anchor. With a missing or older entry
            // the new stroke would be shown off from where it was just drawn until the next
            // measurement.
            places_.blocks[*block] = rect->topLeft();
            places_.pageWidth = pageWidth();
            return;
        }
    // No blocks (a Markdown lesson): beside the text as a whole.
    if (const auto corner = textCorner()) {
        s.origin = *corner;
        s.pageWidth = pageWidth();
        places_.text = *corner;
        places_.pageWidth = pageWidth();
    }
}

// Meant for stored ink that came without a usable anchor; strokes that have one keep it.
void LessonCanvas::anchorPending() {
    for (auto& s : strokes_)
        if (s.needsAnchor()) anchorStroke(s);
}

// Measures where the anchors stand now, without changing what a stroke is tied to, and repaints
// only if something moved. Ink on a block shares one entry in places_, while ink on characters
// keeps its own span.
void LessonCanvas::refreshAnchors() {
    if (strokes_.empty()) return;
    bool changed = false;
    if (places_.pageWidth != pageWidth()) {
        places_.pageWidth = pageWidth();
        changed = true;
    }
    if (const auto corner = textCorner(); corner && corner != places_.text) {
        places_.text = corner;
        changed = true;
    }
    for (auto& s : strokes_) {
        // Ink without a block belongs to the text as a whole, whose corner was measured above.
        if (!s.blockId) continue;
        if (!s.anchorSpan) {
            const auto rect = blockPageRect(*s.blockId);
            if (!rect) {
                // The board gone (a pause past its blocks, or a lesson opened again): its ink goes too.
                if (*s.blockId == kBoardInkId && places_.blocks.erase(*s.blockId)) changed = true;
                // For a text block that is hidden for now, the last known place stays.
                continue;
            }
            const auto it = places_.blocks.find(*s.blockId);
            if (it == places_.blocks.end() || it->second != rect->topLeft()) {
                places_.blocks[*s.blockId] = rect->topLeft();
                changed = true;
            }
        } else if (const auto rect = spanRect(*s.blockId, s.charStart, s.charEnd); rect && rect != s.currentSpan) {
            // A span that cannot be measured now keeps its last place; it is replaced only by a
            // new, different one.
            s.currentSpan = rect;
            changed = true;
        }
    }
    if (changed) repaintInk();
}

// Builds the strokes of one mark from the text as it is laid out now. An empty phrase means the
// whole paragraph, and a phrase that is not found gives no strokes. A circle, tick or cross is
// drawn once around all the lines; other kinds are drawn line by line, so an underline over two
// lines has two parts.
std::vector<StrokePtr> LessonCanvas::markStrokes(const QString& blockId, TutorMarkKind kind, const QString& phrase,
                                                 Argb highlight, Argb pen) const {
    std::vector<StrokePtr> out;
    reading::InlineTextView* paragraph = paragraphOf(blockId);
    if (!paragraph) return out;
    const QString& text = paragraph->laidOut().plainText();
    std::optional<reading::CharRange> range = phrase.isEmpty() ? std::optional(reading::CharRange{0, int(text.size())})
                                                               : reading::rangeOfPhrase(text, phrase);
    if (!range || range->length() <= 0) return out;
    const auto lines = spanLineRects(blockId, range->start, range->end);
    if (lines.empty()) return out;
    std::vector<QRectF> targets = lines;
    if (kind == TutorMarkKind::circle || kind == TutorMarkKind::tick || kind == TutorMarkKind::cross)
        targets = {unionRect(lines)};
    const bool isHighlight = kind == TutorMarkKind::highlight;
    for (const QRectF& r : targets)
        for (auto& points : strokesForMark(kind, r))
            out.push_back(CommittedStroke::make(std::move(points), isHighlight ? highlight : pen,
                                                isHighlight ? BrushTool::highlighter : BrushTool::pen, 1.0));
    return out;
}

// Collects everything the layer shows: the tutor's marks, the student's marks and then the ink.
// Finding a mark means searching and measuring text, so its strokes are kept in foundMarks_ from
// one pass to the next.
std::vector<StrokePtr> LessonCanvas::paintedStrokes() const {
    std::vector<StrokePtr> out;
    std::map<MarkKey, FoundMark> found;
    const auto addMark = [&](const QString& blockId, TutorMarkKind kind, const QString& phrase, Argb highlight,
                             Argb pen) {
        MarkKey key{blockId, kind, phrase, highlight, pen};
        reading::InlineTextView* paragraph = paragraphOf(blockId);
        FoundMark now{paragraph,
                      paragraph ? paragraph->mapTo(content_, QPoint(0, 0)) : QPoint(),
                      paragraph ? paragraph->width() : 0,
                      pageWidth(),
                      {}};
        // Kept strokes are reused only if the paragraph is the same widget at the same offset and
        // width, on a page of the same width. Any difference means the words may stand elsewhere,
        // and the mark is found again.
        const auto kept = foundMarks_.find(key);
        if (paragraph && kept != foundMarks_.end() && kept->second.view == paragraph &&
            kept->second.offset == now.offset && kept->second.width == now.width &&
            kept->second.pageWidth == now.pageWidth)
            now.strokes = kept->second.strokes;
        else
            now.strokes = markStrokes(blockId, kind, phrase, highlight, pen);
        out.insert(out.end(), now.strokes.begin(), now.strokes.end());
        found.insert_or_assign(std::move(key), std::move(now));
    };
    for (const TutorMark& m : state_.brioEvents().tutorMarks)
        addMark(m.anchor, m.mark, m.phrase, kTutorHighlightColor, kTutorPenColor);
    for (const reading::StudentMark& m : state_.lessonMarks().lessonMarks())
        addMark(m.anchor, m.mark, m.phrase, kStudentHighlight, kStudentPen);
    // Replaces the store by the marks of this pass, so that marks which were removed do not stay
    // in it.
    foundMarks_ = std::move(found);
    // Ink that has no place to be shown gives no stroke and is left out; it remains in strokes_.
    for (const auto& s : strokes_)
        if (StrokePtr shown = displayStroke(s, places_)) out.push_back(std::move(shown));
    return out;
}

// Empties what an earlier stroke may have left and then passes the same point on as the first
// sample, so a tap without movement still has one.
void LessonCanvas::penDown(QPointF px) {
    if (!inkTool()) return;
    raw_.clear();
    live_.clear();
    strokeStartMs_ = clock_.wallMs();
    penMove(px);
}

void LessonCanvas::penMove(QPointF px) {
    if (!inkTool() || (raw_.empty() && !live_.empty())) return;
    const QPointF p = toPage(px);
    // The time is counted from the start of the stroke, in milliseconds.
    raw_.push_back({p.x(), p.y(), double(clock_.wallMs() - strokeStartMs_)});
    const BrushConfig brush = state_.strokes().brush();
    const std::size_t before = live_.size();
    // All samples are smoothed again each time, so the newest points may still shift when the next
    // one arrives. That is why the repaint below starts a little before the new end.
    live_ = options_.smooth(raw_, brush.minR(), brush.maxR());
    // Only the newest samples' rectangle: the tail that smoothing may have moved and the new ink.
    const std::vector<SP> tail(live_.begin() + std::ptrdiff_t(std::min(live_.size(), before > 3 ? before - 3 : 0)),
                               live_.end());
    // The points are only the middle line of the stroke. The area is widened by the largest radius
    // in the tail, or the edges of a thick stroke would not be repainted. If there were 10 points
    // before, the tail starts at index 7.
    double radius = 0;
    for (const SP& p : tail) radius = std::max(radius, p.r);
    const QRectF box = reading::strokeBounds(tail).adjusted(-radius, -radius, radius, radius);
    const double s = pageWidth() / kPageUnits;
    // The first sample has nothing before it to go by, so the whole layer is repainted. Later
    // areas are turned into pixels, rounded outwards and given 3 px more on each side for the soft
    // edges.
    lastDirty_ = before == 0 || tail.empty()
                     ? ink_->rect()
                     : QRectF(box.topLeft() * s, box.bottomRight() * s).toAlignedRect().adjusted(-3, -3, 3, 3);
    ink_->update(lastDirty_);
}

// Drops the collected strokes, so the next paint gathers them anew. penMove() only calls update()
// and keeps the list, because a growing stroke does not change the ones already there.
void LessonCanvas::repaintInk() {
    painted_.reset();
    ink_->update();
}

// Built on the first request after repaintInk() and then shared by the paints that follow.
StrokeList LessonCanvas::paintedList() const {
    if (!painted_) painted_ = makeStrokeList(paintedStrokes());
    return painted_;
}

// A stroke is dropped when the tool was changed to one without ink before the pen was lifted.
void LessonCanvas::penUp() {
    if (!inkTool() || live_.empty()) {
        raw_.clear();
        live_.clear();
        return;
    }
    commitStroke();
}

// Has to be called before strokes_ is changed, as it stores the whole list as it stands. A new
// change also ends the line of undone ones, so redo_ is emptied.
void LessonCanvas::pushUndo() {
    undo_.push_back(strokes_);
    redo_.clear();
}

void LessonCanvas::eraseWith(const std::vector<SP>& eraser) {
    // Erase what the student sees: each stroke is cut at its display position, and its pieces are
    // anchored where they stand now.
    std::vector<AnchoredStroke> next;
    bool changed = false;
    for (const auto& s : strokes_) {
        const StrokePtr shown = displayStroke(s, places_);
        if (!shown) { // not shown now, so not under the eraser
            next.push_back(s);
            continue;
        }
        const auto pieces = eraseFromStroke(shown, eraser);
        // A single piece that is the very stroke passed in means the eraser missed it. The
        // original is kept with its old anchor. No pieces at all mean it was erased completely.
        if (pieces.size() == 1 && pieces.front() == shown) {
            next.push_back(s);
            continue;
        }
        changed = true;
        for (const auto& piece : pieces) {
            // The piece is where it shows now: anchored to its span's, block's or text's place now.
            AnchoredStroke cut = s;
            cut.stroke = piece;
            // The piece's points already include the shift of the words since the stroke was
            // drawn, so the present place becomes its starting one. With the old one the shift
            // would be applied twice: words that had moved down by 60 would push the piece down by
            // another 60.
            if (cut.anchorSpan && cut.currentSpan) cut.anchorSpan = cut.currentSpan;
            if (!cut.anchorSpan) {
                const std::optional<QPointF> corner =
                    cut.blockId ? (places_.blocks.count(*cut.blockId) ? std::optional(places_.blocks[*cut.blockId])
                                                                      : std::nullopt)
                                : places_.text;
                if (corner) {
                    // The same for ink without a span: the place of its block or of the text now
                    // becomes the point it is measured from. The origin and page width are renewed
                    // only where the stroke had an origin.
                    cut.anchorTop = corner->y();
                    if (cut.origin) {
                        cut.origin = *corner;
                        cut.pageWidth = places_.pageWidth;
                    }
                }
            }
            next.push_back(std::move(cut));
        }
    }
    if (!changed) return;
    // An eraser that touched nothing has returned above, so it leaves no empty undo step.
    pushUndo();
    strokes_ = std::move(next);
}

// Turns the live stroke into a lasting change. The eraser cuts what is there; a highlighter over
// text becomes an even band on the words; other strokes may be replaced by a recognised shape.
// Repainting, saving and the wait for a settled selection then follow for all of them.
void LessonCanvas::commitStroke() {
    const BrushConfig brush = state_.strokes().brush();
    // Copied before live_ is cleared, since the rest of the function works on these points.
    std::vector<SP> points = live_;
    raw_.clear();
    live_.clear();
    if (brush.tool == BrushTool::eraser) {
        eraseWith(points);
    } else {
        AnchoredStroke s;
        const Argb color = brush.color;
        if (brush.tool != BrushTool::highlighter) points = keptAsDot(std::move(points), brush.preset().width);
        s.stroke = CommittedStroke::make(points, color, brush.tool, brush.preset().opacity);
        bool anchored = false;
        if (brush.tool == BrushTool::highlighter) {
            if (const auto hit = resolveSpan(points)) {
                // The hand-drawn path gives way to a band over the box of the characters, anchored
                // to exactly those. A highlighter that is not over text keeps its own path and is
                // anchored below like a pen stroke.
                s.stroke = CommittedStroke::make(highlightBand(hit->rect), color, brush.tool, brush.preset().opacity);
                s.blockId = hit->blockId;
                s.charStart = hit->start;
                s.charEnd = hit->end;
                s.anchorSpan = s.currentSpan = hit->rect;
                anchored = true;
            }
        } else if (auto snapped = snapOnPage(points)) {
            s.stroke = CommittedStroke::make(std::move(*snapped), color, brush.tool, brush.preset().opacity);
        }
        // Works on the final points, after a dot or shape has been settled, so the anchor fits
        // what is shown.
        if (!anchored) anchorStroke(s);
        // The list is stored without the new stroke, which is what undo has to return to.
        pushUndo();
        strokes_.push_back(std::move(s));
    }
    repaintInk();
    persist();
    syncToolkit();
    scheduleSelection();
}

// Moves whole lists between the two stacks. If A was there and B was drawn, undo_ holds {A}:
// undoing puts {A, B} on redo_ and makes {A} current. The result is saved too, so a lesson opened
// again shows the ink as it was left.
void LessonCanvas::undoInk() {
    if (undo_.empty()) return;
    redo_.push_back(strokes_);
    strokes_ = std::move(undo_.back());
    undo_.pop_back();
    repaintInk();
    persist();
    syncToolkit();
}

// Stores the current list itself instead of calling pushUndo(), which would empty redo_ and lose
// the remaining steps.
void LessonCanvas::redoInk() {
    if (redo_.empty()) return;
    undo_.push_back(strokes_);
    strokes_ = std::move(redo_.back());
    redo_.pop_back();
    repaintInk();
    persist();
    syncToolkit();
    QTimer::singleShot(0, this, [this] { refreshAnchors(); });
}

// Writes the full list each time, including an empty one, so that erasing the last stroke also
// clears what was stored. A lesson without an id has nowhere to save to.
void LessonCanvas::persist() {
    if (!lessonId_) return;
    std::vector<AnchoredInk> items;
    items.reserve(strokes_.size());
    for (const auto& s : strokes_) items.push_back(s.toInk());
    state_.settings().saveLessonInk(*lessonId_, items);
}

// A new stroke or selection replaces the timer that is waiting. With strokes ending at 0 and 400
// ms, the selection is sent once, at 1000 ms.
void LessonCanvas::scheduleSelection() {
    selectionTimer_ = clock_.after(kSelectionDelayMs, [this] {
        emit selectionSettled();
        sendSelection();
    });
}

// Typed through here even when the text is empty, so the settling timer runs for a cleared
// selection as well.
void LessonCanvas::setSelectedText(const QString& text) {
    selectedText_ = text;
    scheduleSelection();
}

// Searches from the newest stroke back. Ink tied to the text as a whole has no block and ink on
// the narration's board is not about a passage, so both are passed over.
std::optional<QString> LessonCanvas::lastDrawnAnchor() const {
    for (auto it = strokes_.rbegin(); it != strokes_.rend(); ++it)
        if (it->blockId && !it->blockId->isEmpty() && *it->blockId != kBoardInkId) return it->blockId;
    return std::nullopt;
}

// Translates the ink on a block into marks with words. The ink's tool plays no part: each stroke
// with a range of characters is reported as an underline.
std::vector<reading::StudentMark> LessonCanvas::drawnMarks(const QString& blockId, const QString& paragraphText) const {
    std::vector<reading::StudentMark> marks;
    const reading::InlineTextView* p = paragraphOf(blockId);
    for (const auto& s : strokes_) {
        // Ink beside the text has no range of characters, so there are no words to report for it.
        if (s.blockId != blockId || s.charStart >= s.charEnd) continue;
        // Ink ranges count positions of the laid-out paragraph, where a formula or a link is one
        // character: its words are cut from that text, not from another form of it.
        QString phrase;
        if (p && p->laidOut().plainText() == paragraphText) {
            phrase = reading::phraseOfSpan(p->laidOut(), s.charStart, s.charEnd);
        } else {
            // The given text is not the one laid out, so the range is widened to whole words in it
            // instead. The trimming removes spaces at the ends, and an empty result is dropped
            // below.
            const auto range = reading::snapSpanToWords(paragraphText, s.charStart, s.charEnd);
            phrase = paragraphText.mid(range.start, range.length()).trimmed();
        }
        if (!phrase.isEmpty()) marks.push_back({blockId, TutorMarkKind::underline, phrase});
    }
    return marks;
}

// Builds the menu for a selection. Blank text gets only Copy; text that is in no known block also
// gets the question; marks are offered only with a block, since a mark is stored by block and
// phrase. The caller shows the menu and sees to its deletion.
QMenu* LessonCanvas::selectionMenu(const QString& selectedText, QWidget* parent) {
    auto* menu = new QMenu(parent ? parent : this);
    const QString trimmed = selectedText.trimmed();
    QAction* copy = menu->addAction(QStringLiteral("Copy"));
    connect(copy, &QAction::triggered, this, [selectedText] { QGuiApplication::clipboard()->setText(selectedText); });
    if (trimmed.isEmpty()) return menu;
    const std::optional<QString> block = document_ && state_.cadra().lessonContent
                                             ? reading::blockIdContaining(*state_.cadra().lessonContent, trimmed)
                                             : std::nullopt;
    QAction* ask = menu->addAction(QStringLiteral("Ask about this"));
    // The block may be unknown, for a Markdown lesson or a selection across blocks; the passage is
    // then asked about with an empty id.
    connect(ask, &QAction::triggered, this, [this, block, trimmed] { askPassage(block.value_or(QString()), trimmed); });
    if (!block) return menu;
    for (const auto& [kind, word] : {std::pair{TutorMarkKind::highlight, QStringLiteral("highlight")},
                                     std::pair{TutorMarkKind::underline, QStringLiteral("underline")}}) {
        const reading::StudentMark mark{*block, kind, trimmed};
        const auto& marks = state_.lessonMarks().lessonMarks();
        // An equal mark, with the same block, kind and phrase, turns the entry into its removal.
        // Choosing it toggles in both cases, so the label has to be worked out from the marks now.
        const bool has = std::find(marks.begin(), marks.end(), mark) != marks.end();
        const QString label = has ? QStringLiteral("Remove ") + word : word.left(1).toUpper() + word.mid(1);
        QAction* action = menu->addAction(label);
        // The mark is captured by value, because the menu is used after this function has
        // returned. The text selection is cleared first, so that its colour does not cover the new
        // mark.
        connect(action, &QAction::triggered, this, [this, mark] {
            selectedText_.clear();
            selectAcross({}, {});
            state_.lessonMarks().toggleLessonMark(mark);
        });
    }
    return menu;
}

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, and Ctrl+C copies the page's own selection. Other
// keys, and Ctrl+C with nothing selected, go to QWidget, which leaves them for the parent.
void LessonCanvas::keyPressEvent(QKeyEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::keyPressEvent(event);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->key() == Qt::Key_C && !selectedText_.isEmpty()) {
        QGuiApplication::clipboard()->setText(selectedText_);
    } else if (event->key() == Qt::Key_Z && !shift) {
        undoInk();
    } else if ((event->key() == Qt::Key_Z && shift) || event->key() == Qt::Key_Y) {
        redoInk();
    } else {
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

} // namespace quirn::lesson
