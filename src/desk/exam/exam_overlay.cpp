/*
 * Shows an exam session over its parent: a question slip with an ink layer on top, an answer sheet
 * or rough page beside it, floating tools and modal cards. Taps go to session_, which holds the
 * answers and marks and reports back through callbacks. Those callbacks, AppState changes and
 * resizes queue one refresh, and refreshNow() compares string keys to rebuild only the parts whose
 * inputs changed. The frame comes first, then the slip, the ink and the tools, because each later
 * step uses widgets or state settled by the earlier ones.
 */
#include "desk/exam/exam_overlay.h"

#include "canvas/recognition/mark_rect.h"
#include "canvas/scratch_pad.h"
#include "desk/exam/exam_views.h"
#include "desk/exam/question_slip.h"
#include "desk/exam/question_text_view.h"
#include "ink/native_ink_store.h"
#include "log/log.h"
#include "notebook/notebook_dialogs.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_papers.h"
#include "state/app_state_strokes.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/shared_views.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quirn {

namespace {

// The name serves as object name, accessible name and tooltip alike, so rewording a button also
// changes the name it is found by. The button has no parent until the caller adds it to a layout.
Pill* roundButton(const MockPalette& pal, DeskIcon icon, const QString& name, int size, bool active,
                  std::function<void()> onTap) {
    Pill::Look look;
    look.circle = true;
    look.icon = icon;
    look.fill = active ? pal.accent : pal.faint;
    look.border = pal.hairline;
    look.text = active ? QColor::fromRgba(fixed_colors::kOnAccent) : pal.ink;
    look.pad = {0, 0, 0, 0};
    auto* b = new Pill(QString(), look, std::move(onTap));
    b->setObjectName(name);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setFixedSize(size, size);
    return b;
}

// Marks on the paper use this fixed brush, not the one held in AppStateStrokes, which the
// constructor switches to pan.
const BrushConfig kExamPen{BrushTool::pen, BrushSize::medium, kDefaultInkColor};

// The tool column: 48 px buttons, 24 px from the right and bottom edges.
constexpr int kToolSize = 48;
constexpr int kToolsRight = 24;

} // namespace

ExamOverlay::ExamOverlay(PalettePtr palette, AppState& state, Actions actions, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), actions_(std::move(actions)),
      session_(std::make_unique<ExamSession>(state)), smooth_(nativeStrokeSmoother()) {
    setObjectName(QStringLiteral("examOverlay"));
    // The session's changes are queued, never drawn inside its callback, as the callback may come
    // from a click on a widget that the refresh would replace.
    session_->onChanged = [this] { scheduleRefresh(); };
    session_->onNotice = [this](const QString& text) { showNotice(text); };
    session_->onResult = [this](const CadraGradeResult& r, const std::vector<CadraQuestion>& missed) {
        showResult(r, missed);
    };
    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
    session_->start();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->hide();
    QPointer<ExamOverlay> self(this);
    // The brush change and the question load wait for the next turn of the event loop, when
    // construction is over. The guard covers an overlay destroyed before then.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        AppStateStrokes& strokes = self->state_.strokes();
        strokes.setBrush(strokes.brush().copyWith(BrushTool::pan));
        // The load is started and not awaited; refreshNow() reads its progress and error from
        // AppState.
        auto loading = self->state_.cadra().loadExamQuestions();
    });
    // The first build is direct, so the overlay already has its content when the constructor
    // returns.
    refreshNow();
}

ExamOverlay::~ExamOverlay() {
    // The overlay lies over the whole window, not in this one: it goes with it.
    if (resultOverlay_) resultOverlay_->finish();
    // The callbacks are dropped before close(), so nothing the session does while closing can
    // reach an overlay that is being destroyed.
    session_->onChanged = nullptr;
    session_->onNotice = nullptr;
    session_->onResult = nullptr;
    session_->close();
}

// Any number of changes in one turn lead to a single refresh.
void ExamOverlay::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change raised while it runs queues another one instead
        // of being lost.
        refreshQueued_ = false;
        refreshNow();
    });
}

// The tools move at once to stay in their corner, while the costlier check for a changed layout is
// queued.
void ExamOverlay::resizeEvent(QResizeEvent*) {
    scheduleRefresh();
    placeTools();
}

// Both may run inside a tool's own click, so the rebuild waits for the turn to end.
void ExamOverlay::setUnderlineMode(bool on) {
    underlineMode_ = on;
    scheduleRefresh();
}

void ExamOverlay::setRoughOpen(bool open) {
    roughOpen_ = open;
    scheduleRefresh();
}

// A widget counts as invisible while its parent is not shown, so a running timer also marks the
// notice as current.
QString ExamOverlay::noticeText() const {
    return notice_->isVisible() || noticeTimer_ ? notice_->text() : QString();
}

void ExamOverlay::showNotice(const QString& text) {
    notice_->setText(text);
    notice_->setFont(DeskType::small().font);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setStyleSheet(
        QStringLiteral("QLabel{background:#E621314B;color:white;border-radius:12px;padding:8px 14px;}"));
    // The label takes its final size here, since the centring below uses its width: in a 1000 px
    // overlay a 200 px notice starts at x = 400.
    notice_->adjustSize();
    notice_->move((width() - notice_->width()) / 2, height() - notice_->height() - 28);
    notice_->show();
    notice_->raise();
    noticeTimer_ = Clock::instance().after(4000, [this] {
        notice_->hide();
        // Dropping the handle matters as much as hiding the label, because noticeText() goes on
        // returning the text while a timer is held.
        noticeTimer_.reset();
    });
}

// Brings the widgets in line with the session. It can run as often as needed, since each part is
// rebuilt only when its key differs from the last one.
void ExamOverlay::refreshNow() {
    // Runs first, because the question list, the subject and the texts read below all come from
    // the session.
    session_->sync();
    const bool empty = session_->shown().empty();
    // The key lists all that decides the frame. A wide landscape paper with no rough page and the
    // subjects A and B, with A chosen, gives "paper|1|0|A,B|A|1". A new input to buildStatus() or
    // buildPaper() must be added here, or its change will not show.
    const QString layout = empty ? QStringLiteral("status|%1|%2|%3")
                                       .arg(state_.cadra().examQuestionsLoading)
                                       .arg(state_.cadra().examQuestionsError.value_or(QStringLiteral("-")))
                                       .arg(session_->subject().value_or(QString()))
                                 : QStringLiteral("paper|%1|%2|%3|%4|%5")
                                       .arg(wide())
                                       .arg(roughOpen_)
                                       .arg(session_->subjects().join(u','))
                                       .arg(session_->subject().value_or(QString()))
                                       .arg(width() >= height());
    if (layout != layoutKey_) {
        layoutKey_ = layout;
        // The new frame destroys the old slip, side and tools' surroundings, so their keys are
        // emptied to force a rebuild even where the inputs are the same.
        slipKey_.clear();
        sideKey_.clear();
        toolsKey_.clear();
        if (empty)
            buildStatus();
        else
            buildPaper();
    }
    // The status page has no question, so there is nothing to fill in below.
    if (empty) return;
    if (timer_)
        timer_->setText(session_->reviewing() || session_->result() ? QStringLiteral("Reviewing")
                                                                    : session_->timerText());
    rebuildSlip();
    placeInk();
    placeTools();
}

// Replaces the whole content with a loading, error or empty message.
void ExamOverlay::buildStatus() {
    // Deleting the content deletes its children too, so the plain pointers to them are cleared
    // straight after.
    delete content_;
    timer_ = nullptr;
    slip_ = nullptr;
    ink_ = nullptr;
    scroll_ = nullptr;
    rough_ = nullptr;
    const MockPalette& pal = *palette_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(40, 28, 40, 28);
    auto* head = new QHBoxLayout;
    head->addWidget(roundButton(pal, DeskIcon::arrowLeft, QStringLiteral("Exit exam"), 44, false, actions_.back));
    head->addSpacing(16);
    head->addWidget(deskTextLabel(headerTitle(), DeskType::display().withSize(24).withColor(pal.ink)), 1);
    column->addLayout(head);
    // With fewer than two subjects there is nothing to choose between, so the filter is left out.
    if (session_->subjects().size() >= 2) {
        column->addSpacing(14);
        column->addWidget(new SubjectFilter(palette_, session_->subjects(), session_->subject(),
                                            [this](std::optional<QString> s) { session_->setSubject(std::move(s)); }));
    }
    const auto& cadra = state_.cadra();
    const SurfaceStatusKind kind = examStatusKind(cadra.examQuestionsLoading, cadra.examQuestionsError);
    SurfaceStatus::Options options;
    // Only the empty state gets wording of its own here; the other kinds go to SurfaceStatus
    // without a title.
    if (kind == SurfaceStatusKind::empty) {
        options.title = session_->subject() ? QStringLiteral("No %1 questions yet.").arg(*session_->subject())
                                            : QStringLiteral("No questions yet.");
        options.icon = DeskIcon::factCheck;
    }
    options.onSignIn = actions_.signIn;
    // The retry closure holds AppState and not the overlay, so it does not depend on this widget.
    AppState* state = &state_;
    options.onRetry = [state] { auto reloading = state->cadra().reloadExamQuestions(); };
    auto* status = new SurfaceStatus(palette_, kind, options);
    status->setObjectName(QStringLiteral("examStatus"));
    column->addWidget(status, 1); // it centres its own column
    content_->show();
}

// Builds the frame only: header, filter, scroll area and an empty side. rebuildSlip() then puts in
// the question, the navigation and the answer sheet or rough pad, so it must run after this.
void ExamOverlay::buildPaper() {
    delete content_;
    slip_ = nullptr;
    ink_ = nullptr;
    rough_ = nullptr;
    const MockPalette& pal = *palette_;
    const bool isWide = wide();
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    // The left margin follows the width, but the right one comes to 24 + 48 + 16 = 88 px in both
    // cases, as that exceeds 40 and 16 alike.
    const int side = isWide ? 40 : 16;
    // The tool column keeps a lane of its own along the right edge, so it never covers the answer
    // sheet's submit button or the navigation's Next.
    column->setContentsMargins(side, 28, std::max(side, kToolsRight + kToolSize + 16), 28);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->addWidget(roundButton(pal, DeskIcon::arrowLeft, QStringLiteral("Exit exam"), 44, false, actions_.back), 0,
                    Qt::AlignBottom);
    head->addSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->addWidget(new Eyebrow(headerEyebrow(), palette_));
    auto* title =
        deskTextLabel(headerTitle(), DeskType::display().withSize(24).withColor(pal.ink), QStringLiteral("examTitle"));
    // An explicit minimum lets a long title shrink; otherwise the label's full text width would
    // hold the header open.
    title->setMinimumWidth(60);
    titles->addWidget(title);
    head->addLayout(titles, 1);
    head->addSpacing(12);
    // A narrow frame has no side column, so the answer sheet is reached through this button. With
    // the rough page open the button is left out.
    if (!isWide && !roughOpen_) {
        Pill::Look look;
        look.fill = pal.faint;
        look.border = pal.hairline;
        look.text = pal.ink;
        look.radius = 20;
        look.pad = {14, 14, 14, 14};
        look.icon = DeskIcon::grid;
        auto* sheet = new Pill(QString(), look, [this] {
            // The answer sheet as a sheet over the window; picking a cell closes it.
            auto* veil = new QWidget(this);
            veil->setObjectName(QStringLiteral("answerSheetModal"));
            veil->setGeometry(rect());
            veil->setStyleSheet(QStringLiteral("#answerSheetModal{background:rgba(0,0,0,60);}"));
            auto* box = new QVBoxLayout(veil);
            box->setContentsMargins(12, 12, 12, 12);
            box->addStretch(1);
            QPointer<QWidget> guard(veil);
            box->addWidget(new AnswerSheet(
                palette_, session_->statuses(), session_->index(),
                [this, guard](int i) {
                    session_->go(i);
                    // The tap comes from a cell inside the veil, so deletion waits until that
                    // click has returned.
                    if (guard) guard->deleteLater();
                },
                [this] { requestSubmit(); }, session_->submitting(), session_->result().has_value(), false,
                session_->grades()));
            veil->show();
            veil->raise();
        });
        sheet->setObjectName(QStringLiteral("sheetButton"));
        head->addWidget(sheet, 0, Qt::AlignBottom);
        head->addSpacing(10);
    }
    timer_ =
        deskTextLabel(session_->reviewing() || session_->result() ? QStringLiteral("Reviewing") : session_->timerText(),
                      DeskType::figure().withSize(19).withColor(pal.ink), QStringLiteral("examClock"));
    timer_->setStyleSheet(QStringLiteral("QLabel{border:1px solid %1;border-radius:20px;padding:9px 16px;}")
                              .arg(pal.hairline.name(QColor::HexArgb)));
    head->addWidget(timer_, 0, Qt::AlignBottom);
    column->addLayout(head);

    if (session_->subjects().size() >= 2) {
        column->addSpacing(14);
        column->addWidget(new SubjectFilter(palette_, session_->subjects(), session_->subject(),
                                            [this](std::optional<QString> s) { session_->setSubject(std::move(s)); }));
    }
    column->addSpacing(20);

    auto* bodyHost = new QWidget;
    // The rough page stacks under the question only when the overlay is taller than wide: 1200 by
    // 800 stays side by side, 800 by 1200 stacks. That is why the layout key holds this
    // comparison.
    const bool sideBySide = !roughOpen_ || width() >= height();
    QBoxLayout* body = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(bodyHost))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(bodyHost));
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(roughOpen_ ? (sideBySide ? 20 : 14) : 24);
    body_ = nullptr;

    auto* questionHost = new QWidget;
    questionColumn_ = new QVBoxLayout(questionHost);
    questionColumn_->setContentsMargins(0, 0, 0, 0);
    questionColumn_->setSpacing(0);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("slipScroll"));
    styleDeskScrollArea(scroll_, pal);
    scroll_->setWidgetResizable(true);
    questionColumn_->addWidget(scroll_, 1);
    questionColumn_->addSpacing(12);
    questionColumn_->addWidget(
        deskTextLabel(QString::fromUtf8("\u270E  Underline the paper with \u270E, or open a Rough page to work it out"),
                      DeskType::small().withColor(pal.muted), QStringLiteral("hint")));
    questionColumn_->addSpacing(10);
    // The old navigation went with the old content. rebuildSlip() adds a new one at the end of
    // this column, below the hint.
    nav_ = nullptr;
    // With the rough page both halves have stretch 1 and share the space equally. Otherwise the
    // side has a fixed width and the question takes the rest.
    body->addWidget(questionHost, roughOpen_ ? 1 : 5);
    side_ = nullptr;
    if (roughOpen_) {
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("roughPanel"));
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        auto* top = new QHBoxLayout;
        top->addWidget(deskTextLabel(QStringLiteral("Rough page"), DeskType::title().withColor(pal.ink)), 1);
        top->addWidget(roundButton(pal, DeskIcon::close, QStringLiteral("Close rough page"), 32, false,
                                   [this] { setRoughOpen(false); }));
        v->addLayout(top);
        side_ = panel;
        body->addWidget(panel, 1);
    } else if (isWide) {
        side_ = new QWidget;
        side_->setFixedWidth(300);
        auto* v = new QVBoxLayout(side_);
        v->setContentsMargins(0, 0, 0, 0);
        body->addWidget(side_);
    }
    column->addWidget(bodyHost, 1);
    content_->show();
    // New content is created above its older siblings, so the tools have to be raised over it
    // again.
    if (tools_) tools_->raise();
}

// Works in two stages with a key each. The slip follows the question and its answer, while the
// navigation and side also follow the other questions' states, so one can be rebuilt without the
// other.
void ExamOverlay::rebuildSlip() {
    const CadraQuestion* q = session_->currentQuestion();
    if (!q || !scroll_) return;
    const ExamQuestionState& s = session_->stateOf(q->id);
    const bool revealed = session_->result().has_value();
    const int correct = session_->correctIndexOf(q->id);
    // Ink and text marks are left out on purpose of the key's job: placeInk() hands them to the
    // ink layer on each refresh, so a new stroke does not rebuild the slip. -9 stands for no
    // choice.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(q->id)
                            .arg(s.choice.value_or(-9))
                            .arg(s.status == QStatus::skipped)
                            .arg(revealed)
                            .arg(correct)
                            .arg(session_->index());
    // Must be worked out before slipKey_ is replaced. The separator is part of the prefix, so
    // question 12 is not taken for 123.
    const bool newQuestion = !slip_ || !slipKey_.startsWith(QString::number(q->id) + u'|');
    if (key != slipKey_) {
        slipKey_ = key;
        QuestionSlip::Params params;
        params.question = questionVM(*q, session_->index() + 1);
        params.questionId = q->id;
        params.blockKeys = &blockKeys_;
        params.chosen = s.choice;
        params.skipped = s.status == QStatus::skipped;
        params.onSelect = [this](int i) { session_->select(i); };
        params.revealed = revealed;
        params.correctIndex = correct;
        // Read before the old slip is replaced. The same question gets it back further down, so
        // choosing an answer does not make the paper jump; a new question starts at the top.
        const int offset = scroll_->verticalScrollBar()->value();
        auto* host = new QWidget;
        auto* v = new QVBoxLayout(host);
        v->setContentsMargins(0, 0, 8, 0);
        slip_ = new QuestionSlip(palette_, params);
        v->addWidget(slip_);
        v->addStretch(1);
        slip_->prompt()->setOnSelection([this](const QString& text) { selectedText_ = text; });
        // Mark actions are offered only when a single block holds the whole selection; otherwise
        // the menu is left as it was.
        slip_->prompt()->setMenuBuilder([this](QMenu& menu, const QString& selected) {
            const QString phrase = selected.trimmed();
            const std::optional<QString> anchor = anchorContaining(phrase);
            if (!anchor) return;
            for (TutorMarkKind kind : {TutorMarkKind::highlight, TutorMarkKind::underline}) {
                QAction* item = menu.addAction(markLabel(kind, *anchor, phrase));
                // The action keeps its own copy of the mark, so it still works after the selection
                // is cleared.
                const reading::StudentMark mark{*anchor, kind, phrase};
                connect(item, &QAction::triggered, this, [this, mark] {
                    if (slip_) slip_->prompt()->clearSelection();
                    session_->toggleTextMark(mark);
                });
            }
        });
        // The scroll area deletes its previous widget here, and the old slip with it.
        scroll_->setWidget(host);
        if (!newQuestion) scroll_->verticalScrollBar()->setValue(offset);
        // The layer belongs to the viewport and not to the slip's host, so it outlives a rebuild
        // for the same question. Another question gets a fresh layer.
        if (newQuestion || !ink_) {
            delete ink_;
            ink_ = new QuestionInkLayer(scroll_->viewport());
            ink_->setObjectName(QStringLiteral("questionInk"));
            ink_->setSmoother(smooth_);
            keepCovering(ink_, scroll_->viewport());
            ink_->show();
        }
        // The new host was put into the same viewport, so the layer has to come back on top of it.
        ink_->raise();
    }
    // The side and the navigation follow the answers, the position and the submission.
    const QString sideKey = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(session_->index())
                                .arg(session_->answeredCount())
                                .arg(session_->submitting())
                                .arg(revealed)
                                .arg(int(session_->shown().size())) +
                            [&] {
                                QString st;
                                // One character per question, so any status change alters the key
                                // even when the number of answers stays the same.
                                for (QStatus x : session_->statuses()) st += QChar(u'0' + int(x));
                                return st;
                            }() +
                            (roughOpen_ ? QStringLiteral("|r%1").arg(q->id) : QString());
    if (sideKey == sideKey_) return;
    sideKey_ = sideKey;
    // One of its own buttons may have started this change, so it is deleted later and not on the
    // spot.
    if (nav_) nav_->deleteLater();
    const int index = session_->index();
    const int count = int(session_->shown().size());
    // A direction that leads nowhere gets an empty callback: of 5 questions, index 0 has no
    // previous and index 4 no next. In review the submit callback is empty as well.
    nav_ = new ExamNav(
        palette_, [this] { session_->skip(); },
        index >= 1 ? std::function<void()>([this, index] { session_->go(index - 1); }) : std::function<void()>{},
        index < count - 1 ? std::function<void()>([this, index] { session_->go(index + 1); }) : std::function<void()>{},
        index + 1 == count,
        session_->reviewing() ? std::function<void()>{} : std::function<void()>([this] { requestSubmit(); }),
        session_->result().has_value());
    questionColumn_->addWidget(nav_);
    // The narrow frame has no side, so the navigation is the last thing to rebuild.
    if (!side_) return;
    auto* sideLayout = static_cast<QVBoxLayout*>(side_->layout());
    if (roughOpen_) {
        // The pad is also recreated when an answer changes the key. The drawing survives because
        // each pad passes its strokes to the session and the next one starts from what the session
        // holds.
        delete rough_;
        rough_ =
            new ScratchPad(palette_, state_, visibleQuestionText(q->questionText), true, session_->stateOf(q->id).rough,
                           [this](std::vector<StrokePtr> strokes) { session_->setRough(std::move(strokes)); });
        rough_->setObjectName(QStringLiteral("rough_%1").arg(index));
        rough_->setSmoother(smooth_);
        sideLayout->addWidget(rough_, 1);
        return;
    }
    // The layout is emptied first, so the new sheet takes the old one's place and does not line up
    // below it.
    while (QLayoutItem* item = sideLayout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater(); // a cell's tap may be what brought us here
        delete item;
    }
    auto* sheet = new AnswerSheet(
        palette_, session_->statuses(), index, [this](int i) { session_->go(i); }, [this] { requestSubmit(); },
        session_->submitting(), revealed, true, session_->grades());
    sideLayout->addWidget(sheet);
    if (revealed && !scoredSheetLogged_) {
        // Once per window: what the scored sheet shows, in counts.
        scoredSheetLogged_ = true;
        int right = 0, wrong = 0;
        const std::vector<QStatus> statuses = session_->statuses();
        const std::vector<std::optional<bool>> grades = session_->grades();
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            // Only answered questions are counted, and one without a grade goes to wrong. Two
            // answered, graded true and none, with one skipped, give right 1 and wrong 1.
            if (statuses[i] != QStatus::answered) continue;
            (i < grades.size() && grades[i].value_or(false) ? right : wrong) += 1;
        }
        Log::i(QStringLiteral("Exam"), QStringLiteral("scored sheet shown"),
               nlohmann::ordered_json{{"right", right},
                                      {"wrong", wrong},
                                      {"submitLive", sheet->submitButton()->isEnabled()},
                                      {"reviewing", session_->reviewing()}});
    }
}

// Runs on each refresh without a key, so new strokes, text marks and the underline mode reach the
// layer while the slip stays as it is.
void ExamOverlay::placeInk() {
    const CadraQuestion* q = session_->currentQuestion();
    if (!ink_ || !q) return;
    const ExamQuestionState& s = session_->stateOf(q->id);
    QuestionInkLayer::Settings settings;
    settings.annots = s.underlines;
    settings.studentMarks = s.textMarks;
    settings.blockKeys = &blockKeys_;
    // Outside underline mode the layer is given its marks but is not enabled for drawing.
    settings.enabled = underlineMode_;
    settings.onStroke = [this](AnnotPtr a) { session_->commitInk(std::move(a)); };
    settings.brush = kExamPen;
    settings.scroll = scroll_;
    settings.underlineOnly = false;
    ink_->setSettings(std::move(settings));
}

// Rebuilds the buttons only when their key changes, but moves the column on each call, since a
// resize changes the corner and not the key.
void ExamOverlay::placeTools() {
    const MockPalette& pal = *palette_;
    const CadraQuestion* q = session_->currentQuestion();
    const bool hasInk = q && !session_->stateOf(q->id).underlines.empty();
    const QString key =
        !q ? QString()
           : QStringLiteral("%1|%2|%3|%4").arg(underlineMode_).arg(roughOpen_).arg(hasInk).arg(session_->reviewing());
    if (key != toolsKey_) {
        toolsKey_ = key;
        // The click that switched a mode may still be running inside this column, so its deletion
        // is put off.
        if (tools_) tools_->deleteLater();
        tools_ = nullptr;
        if (!q) return;
        tools_ = new QWidget(this);
        tools_->setObjectName(QStringLiteral("examTools"));
        auto* v = new QVBoxLayout(tools_);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(10);
        if (session_->reviewing())
            v->addWidget(roundButton(pal, DeskIcon::sparkle, QStringLiteral("Discuss with Brio"), kToolSize, true,
                                     [this] { discuss(); }));
        // Undo needs both the mode and some ink, so it appears with the first stroke; hasInk is
        // part of the key for this reason.
        if (underlineMode_ && hasInk)
            v->addWidget(roundButton(pal, DeskIcon::arrowLeft, QStringLiteral("Undo"), kToolSize, false,
                                     [this] { session_->undoInk(); }));
        v->addWidget(roundButton(pal, DeskIcon::pencil,
                                 underlineMode_ ? QStringLiteral("Done marking") : QStringLiteral("Underline"),
                                 kToolSize, underlineMode_, [this] { setUnderlineMode(!underlineMode_); }));
        v->addWidget(roundButton(pal, DeskIcon::notebook,
                                 roughOpen_ ? QStringLiteral("Hide rough") : QStringLiteral("Rough page"), kToolSize,
                                 roughOpen_, [this] { setRoughOpen(!roughOpen_); }));
        tools_->adjustSize();
        tools_->show();
    }
    if (tools_) {
        // The position counts back from the far corner. In a 1000 by 700 overlay, two buttons make
        // a column of 48 by 106 px, placed at x = 1000 - 24 - 48 = 928 and y = 700 - 24 - 106 =
        // 570.
        tools_->move(width() - kToolsRight - tools_->width(), height() - kToolsRight - tools_->height());
        tools_->raise();
    }
}

// Gives the id of the first visible block whose laid-out text holds the phrase. A phrase that runs
// across two blocks matches neither and gives none, as do an empty phrase and a paper in review.
std::optional<QString> ExamOverlay::anchorContaining(const QString& phrase) const {
    if (phrase.isEmpty() || session_->reviewing()) return std::nullopt;
    for (const auto& [id, view] : blockKeys_.entries()) {
        // The cast gives null both for a view that is gone and for one without laid-out text, so
        // this has to be tested before visibility.
        auto* text = dynamic_cast<TextLayoutQuery*>(view.data());
        if (!text || !view->isVisible()) continue;
        if (rangeOfPhrase(text->layoutText(), phrase)) return id;
    }
    return std::nullopt;
}

// The lookup uses the same anchor, kind and phrase that the menu action toggles, so the label
// agrees with what a tap will do: "Highlight" for a new mark, "Remove highlight" for one already
// there.
QString ExamOverlay::markLabel(TutorMarkKind kind, const QString& anchor, const QString& phrase) const {
    const QString word = kind == TutorMarkKind::highlight ? QStringLiteral("highlight") : QStringLiteral("underline");
    if (session_->hasTextMark({anchor, kind, phrase})) return QStringLiteral("Remove ") + word;
    return word.left(1).toUpper() + word.mid(1);
}

void ExamOverlay::showResult(const CadraGradeResult& result, const std::vector<CadraQuestion>& missed) {
    // The coach closure takes the state pointer, the missed questions and the opener as its own
    // copies, so it does not reach through the overlay.
    AppState* state = &state_;
    auto open = actions_.openCoach;
    // Modal over the window: a tap beside the card, Escape or either button closes it.
    auto* overlay = new NotebookOverlay(this, NotebookOverlay::Placement::centre, 380, true);
    overlay->setObjectName(QStringLiteral("resultOverlay"));
    overlay->content()->setContentsMargins(0, 0, 0, 0);
    // The card can be closed in other ways before the callback runs, so the callback checks a
    // guarded pointer.
    QPointer<NotebookOverlay> shown(overlay);
    auto* dialog = new ResultDialog(
        palette_, result, int(missed.size()),
        [state, missed, open] {
            state->papers().startCoachFromMock(missed);
            if (open) open();
        },
        [shown] {
            if (shown) shown->finish();
        });
    overlay->content()->addWidget(dialog);
    overlay->present();
    // The first button has the focus, so Space or Enter takes it.
    if (auto* first = dialog->findChild<QWidget*>(QStringLiteral("studyWithBrio")))
        first->setFocus(Qt::OtherFocusReason);
    else if (auto* review = dialog->findChild<QWidget*>(QStringLiteral("reviewAnswers")))
        review->setFocus(Qt::OtherFocusReason);
    dialog_ = dialog;
    // Kept so that the destructor can close a card that is still open.
    resultOverlay_ = overlay;
}

// Joins what the paper provides: exam "Finals" and year 2021 give "Finals 2021 · past paper". A
// blank exam or a year of 0 is left out, and with neither only the last word remains.
QString ExamOverlay::headerEyebrow() const {
    const auto& paper = state_.cadra().currentPaper;
    if (!paper) return QString::fromUtf8("Practice paper \u00B7 PYQ bank");
    QStringList parts;
    if (!paper->exam.trimmed().isEmpty()) parts << paper->exam.trimmed();
    if (paper->year > 0) parts << QString::number(paper->year);
    const QString what = session_->reviewing() ? QStringLiteral("review") : QStringLiteral("past paper");
    return parts.isEmpty() ? what : parts.join(u' ') + QString::fromUtf8(" \u00B7 ") + what;
}

// Prefers the subject, then the exam, then a fixed text; names made only of spaces count as
// missing.
QString ExamOverlay::headerTitle() const {
    const auto& paper = state_.cadra().currentPaper;
    if (paper && !paper->subject.trimmed().isEmpty()) return paper->subject.trimmed();
    if (paper && !paper->exam.trimmed().isEmpty()) return paper->exam.trimmed();
    return QStringLiteral("Question paper");
}

// The way to submit for the sheets and the navigation alike. It does nothing while a submission
// runs, once a result exists, or in review.
void ExamOverlay::requestSubmit() {
    if (session_->submitting() || session_->result() || session_->reviewing()) return;
    const int total = int(session_->shown().size());
    // With 20 questions shown and 17 answered, 3 remain and the warning opens. At 0 the paper is
    // submitted straight away.
    const int unanswered = total - session_->answeredCount();
    if (unanswered <= 0) {
        session_->submit();
        return;
    }
    // Asking again while the warning is up does not stack a second one.
    if (warningOverlay_) return;
    // Modal over the window: a tap beside the card, Escape or "Keep answering" closes it.
    auto* overlay = new NotebookOverlay(this, NotebookOverlay::Placement::centre, 380, true);
    overlay->setObjectName(QStringLiteral("submitWarningOverlay"));
    overlay->content()->setContentsMargins(0, 0, 0, 0);
    QPointer<NotebookOverlay> shown(overlay);
    // Both the card's overlay and this one may be gone by the time a button is pressed, so each
    // has a guard of its own.
    QPointer<ExamOverlay> self(this);
    auto* card = new SubmitWarning(
        palette_, unanswered, total,
        [self, shown] {
            // The card is closed before submitting, so it is not left over whatever the submission
            // shows.
            if (shown) shown->finish();
            if (!self) return;
            self->warning_ = nullptr;
            self->session_->submit();
        },
        [self, shown] {
            if (shown) shown->finish();
            if (self) self->warning_ = nullptr;
        });
    overlay->content()->addWidget(card);
    overlay->present();
    // The focus starts on the button that keeps the paper open, so a stray Space or Enter does not
    // submit it.
    if (auto* keep = card->findChild<QWidget*>(QStringLiteral("keepAnswering"))) keep->setFocus(Qt::OtherFocusReason);
    Log::i(QStringLiteral("Exam"), QStringLiteral("submit asked with questions unanswered"),
           nlohmann::ordered_json{{"unanswered", unanswered}, {"total", total}});
    warning_ = card;
    warningOverlay_ = overlay;
}

// The static cast holds because showResult() stores a ResultDialog there; anything else put in
// dialog_ would break it.
ResultDialog* ExamOverlay::resultDialog() const {
    return static_cast<ResultDialog*>(dialog_.data());
}

// Needs a result. It passes on the missed questions, or the whole paper when none were missed, so
// the coach does not start from an empty list.
void ExamOverlay::discuss() {
    if (!session_->result()) return;
    std::vector<CadraQuestion> list = session_->missedQuestions();
    if (list.empty()) list = session_->paperQuestions();
    state_.papers().startCoachFromMock(std::move(list));
    if (actions_.openCoach) actions_.openCoach();
}

} // namespace quirn
