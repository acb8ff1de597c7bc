// The lesson surface's tutor side: the tutor panel, the beat checks that pause the narration
// while the tutor asks and listens, the passage near the student's last stroke or selection sent
// as context, and the two asks (a passage, an exercise). Every step that completes later checks
// that the surface is still open, and the sends that the tutor is still connected.
#include "desk/lesson/lesson_canvas.h"

#include "canvas/canvas_toolkit.h"
#include "capture/models/context_packets.h"
#include "desk/reading/editor_js_view.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/lesson_document.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "state/app_state_capture.h"
#include "state/app_state_lesson_marks.h"
#include "tutor/views/ai_panel.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtWidgets/QPushButton>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace quirn::lesson {

namespace {

// Counted from the first notification that carries a result, and a hard limit: the check ends then
// even if the tutor is still speaking.
constexpr qint64 kCheckResultWaitMs = 8000;
constexpr qint64 kCheckIdleGraceMs = 12'000;
constexpr int kToolkitShiftForPanel = 190;
constexpr qint64 kExperimentDelayMs = 600;

StudentMarkKind contextKind(TutorMarkKind kind) {
    switch (kind) {
    case TutorMarkKind::highlight:
        return StudentMarkKind::highlight;
    case TutorMarkKind::strike:
        return StudentMarkKind::strike;
    case TutorMarkKind::circle:
        return StudentMarkKind::circle;
    default:
        return StudentMarkKind::underline;
    }
}

// What the tutor's panel keeps along its foot, which the tool panel keeps clear of.
constexpr const char* kPanelFoot[] = {"keyboard-button", "typing-bubble"};
// Half of it is added to the foot's centre, so a centre at y = 700 puts the tool panel's lower
// edge at 700 + 25 + 4 = 729.
constexpr int kToolkitPillHeight = 50; // the folded tool panel, centred on that foot

BrioBeatCheck beatCheckMessage(const CadraBeatCheck& c) {
    return {c.ask, c.accept, c.probe, c.misconception, c.conceptName, c.resume};
}

} // namespace

bool LessonCanvas::tutorConnected() const {
    return state_.brio().brioConnected;
}

void LessonCanvas::toggleTutorPanel() {
    setPanelOpen(!panelOpen_);
    if (!panelOpen_) return;
    if (player_) player_->pause();
    if (tutorConnected()) state_.capture().sendLessonText(narrationContext());
}

void LessonCanvas::setPanelOpen(bool open) {
    // The asks and a beat check call this whether or not the panel is open; without this return a
    // second AiPanel would replace the first in panel_ and leave it showing.
    if (open == panelOpen_) return;
    panelOpen_ = open;
    if (open) {
        panel_ = new AiPanel(
            state_, [this] { setPanelOpen(false); }, false, this);
        panel_->setObjectName(QStringLiteral("lessonTutorPanel"));
        panel_->installEventFilter(this);
        for (const char* name : kPanelFoot)
            if (QWidget* foot = panel_->findChild<QWidget*>(QString::fromLatin1(name))) foot->installEventFilter(this);
        panel_->show();
    } else if (panel_) {
        // The panel's own close callback leads here, possibly from inside one of its event
        // handlers, so it is hidden now and destroyed later from the event loop. Clearing panel_
        // at once lets the placement below treat it as gone.
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    placeTutorPanel();
}

// The panel gets its size and place first, because placeToolkit reads where its foot widgets
// stand.
void LessonCanvas::placeTutorPanel() {
    if (play_) play_->setVisible(!panelOpen_);
    if (panel_) {
        panel_->adjustSize();
        panel_->setGeometry(static_cast<AiPanel*>(panel_)->placeIn(rect()));
        panel_->raise();
    }
    placeToolkit();
}

void LessonCanvas::placeToolkit() {
    // Left of the board when it stands beside the page.
    int right = width() - 24 - boardInset_;
    int bottom = height() - 30;
    // The tool panel steps 190 px aside while the tutor's panel is open, and further only to clear
    // what that panel keeps along its foot (the keyboard button, or the "Type to Brio" field once
    // it is open), standing level with it. What the tutor says grows above that row, so the tool
    // panel stays put as she talks instead of jumping out over the text.
    if (panel_) {
        right -= kToolkitShiftForPanel;
        for (const char* name : kPanelFoot)
            if (const QWidget* foot = panel_->findChild<QWidget*>(QString::fromLatin1(name));
                foot && foot->isVisible()) {
                const QRect at(foot->mapTo(this, QPoint(0, 0)), foot->size());
                // In a surface 1200 wide without a board, right starts at 1176 and drops to 986
                // with the panel open; a foot widget starting at x = 900 pulls it on to 888.
                right = std::min(right, at.left() - 12);
                bottom = std::min(height() - 8, at.center().y() + kToolkitPillHeight / 2 + 4);
            }
    }
    toolkit_->move(right - toolkit_->width(), bottom - toolkit_->height());
}

QString LessonCanvas::narrationContext() const {
    if (!player_ || !state_.cadra().lessonTrack) return {};
    const LessonPlayback now = player_->state();
    if (!now.beatId) return {};
    const std::vector<CadraBeat> beats = state_.cadra().lessonTrack->beats();
    const auto current =
        std::find_if(beats.begin(), beats.end(), [&](const CadraBeat& b) { return b.beatId == now.beatId; });
    if (current == beats.end()) return {};
    QString text = QStringLiteral("[Live Textbook — currently narrating]");
    if (current->focus)
        if (const CadraAnchor* a = state_.cadra().lessonTrack->anchors[*current->focus];
            a && !a->sectionTitle.trimmed().isEmpty())
            text += QStringLiteral("\nSection: ") + a->sectionTitle.trimmed();
    // Counting from 0, beat 5 writes beats 3 and 4 indented and 5 with the arrow; at beat 1 the
    // step back is min(2, 1) = 1, so the iterator never moves before the first beat.
    for (auto it = current - std::min<std::ptrdiff_t>(2, current - beats.begin()); it <= current; ++it)
        text += (it == current ? QStringLiteral("\n→ ") : QStringLiteral("\n  ")) + it->say;
    if (current->conceptName) text += QStringLiteral("\n(concept: %1)").arg(*current->conceptName);
    return text;
}

// --- beat checks -------------------------------------------------------------------------------

void LessonCanvas::startCheck(const CadraBeatCheck& check) {
    checking_ = true; // before the pause, whose notification must not start another
    checkResume_ = check.resume;
    resultWhileSpeaking_ = false;
    if (player_) player_->pause();
    setPanelOpen(true);
    // The coroutine may resume after the canvas is destroyed; this weak pointer to the canvas's
    // own token tells it so before it touches self.
    std::weak_ptr<bool> alive = alive_;
    // Everything the coroutine needs comes in as parameters, which are copied into its frame.
    // Captures would live in the temporary lambda, gone once this statement ends while the
    // coroutine may still be waiting.
    [](LessonCanvas* self, std::weak_ptr<bool> alive, BrioBeatCheck message) -> QCoro::Task<void> {
        AppStateBrio& brio = self->state_.brio();
        auto connecting = brio.brioConnectAwait(false);
        const bool connected = co_await connecting;
        // Expiry is tested first, since reading checking_ through a dead self would be undefined.
        // A cleared checking_ means the check was ended during the wait.
        if (alive.expired() || !self->checking_) co_return;
        if (!connected) {
            self->finishCheck(std::nullopt);
            co_return;
        }
        // Connected before the question is sent, so a result cannot arrive unheard; finishCheck
        // disconnects it.
        self->checkConnection_ = connect(&self->state_, &AppState::changed, self, [self] { self->onCheckResult(); });
        brio.brioSendBeatCheck(message);
        auto idle = brio.awaitAgentIdle(kCheckIdleGraceMs);
        co_await idle;
        // The microphone call is a toggle, so one that is already open must be left alone or this
        // would close it.
        if (alive.expired() || !self->checking_ || !brio.brioConnected || brio.micOpen) co_return;
        brio.brioToggleMic();
    }(this, alive, beatCheckMessage(check));
}

void LessonCanvas::onCheckResult() {
    if (!checking_) return;
    const std::optional<BrioCheckResult>& result = state_.brio().lastCheckResult;
    if (!result) return;
    const std::optional<QString> resume = result->resume ? result->resume : checkResume_;
    // Started once per check, so later notifications neither restart the wait nor change the beat
    // it captured.
    if (!checkTimer_) checkTimer_ = clock_.after(kCheckResultWaitMs, [this, resume] { finishCheck(resume); });
    // Speech seen after the result and then silence ends the check early. If the result comes at 0
    // s, speech is noticed at 1 s and silence at 4 s, the check ends at 4 s; with no speech at all
    // the timer ends it at 8 s.
    if (state_.brioEvents().agentSpeaking) {
        resultWhileSpeaking_ = true;
    } else if (resultWhileSpeaking_) {
        finishCheck(resume);
    }
}

void LessonCanvas::finishCheck(const std::optional<QString>& resume) {
    if (!checking_) return;
    // Cleared before the calls below, because a state change they cause must find no check
    // running.
    checking_ = false;
    // Copied before the timer is dropped, since resume may refer to the value held in that timer's
    // callback.
    const std::optional<QString> at = resume ? resume : checkResume_;
    checkTimer_.reset();
    disconnect(checkConnection_);
    AppStateBrio& brio = state_.brio();
    // A result left here would be taken as the answer to the next check at its first notification.
    brio.lastCheckResult.reset();
    if (brio.micOpen) brio.brioToggleMic();
    setPanelOpen(false);
    if (player_) player_->resumeAtBeat(at);
    checkResume_.reset();
    resultWhileSpeaking_ = false;
}

// --- what the tutor is told --------------------------------------------------------------------

QString LessonCanvas::paragraphText(const QString& blockId) const {
    const reading::InlineTextView* p = paragraphOf(blockId);
    return p ? p->laidOut().readableText().trimmed() : QString();
}

void LessonCanvas::publishAnchor(const QString& blockId) {
    if (!tutorConnected() || blockId.isEmpty()) return;
    const QString text = paragraphText(blockId);
    if (!text.isEmpty()) state_.brio().brioSendAnchors({{blockId, text}});
}

void LessonCanvas::sendSelection() {
    // Returning before the key is stored means a passage settled on while disconnected is not
    // counted as sent and can still go out later.
    if (!tutorConnected() || !document_ || !state_.cadra().lessonContent) return;
    const QString selection = selectedText_.trimmed();
    const std::optional<QString> block =
        !selection.isEmpty() ? reading::blockIdContaining(*state_.cadra().lessonContent, selection) : lastDrawnAnchor();
    if (!block) return;
    const QString paragraph = paragraphText(*block);
    if (paragraph.isEmpty()) return;
    // The stroke count is part of the key, so one more stroke beside the same words, say
    // b3|force|4 becoming b3|force|5, sends the passage again, while settling twice on the same
    // state does not.
    const QString key = QStringList{*block, selection, QString::number(strokes_.size())}.join(QLatin1Char('|'));
    if (key == lastSelectionKey_) return;
    lastSelectionKey_ = key;
    state_.brio().brioSendAnchors({{*block, paragraph}});

    // The ink beside the block, read as handwriting by side.
    std::map<QString, std::vector<StrokePtr>> bySide;
    if (const auto rect = blockPageRect(*block))
        for (const AnchoredStroke& s : strokes_) {
            if (s.blockId != *block || s.stroke->tool() == BrushTool::eraser) continue;
            const auto box = s.stroke->bounds();
            if (!box) continue;
            // The horizontal centre picks the side: beside a block from 100 to 600, a stroke from
            // 40 to 120 has its centre at 80 and counts as left, and a centre exactly on an edge
            // counts as over.
            const double cx = (box->left + box->right) / 2;
            const QString side = cx < rect->left()    ? QStringLiteral("left")
                                 : cx > rect->right() ? QStringLiteral("right")
                                                      : QStringLiteral("over");
            bySide[side].push_back(s.stroke);
        }
    std::vector<StudentMark> marks;
    for (const reading::StudentMark& m : state_.lessonMarks().lessonMarks())
        if (m.anchor == *block) marks.push_back({contextKind(m.mark), m.phrase});
    // The paragraph view is present here, because paragraphText returned non-empty text for this
    // block.
    for (const reading::StudentMark& m : drawnMarks(*block, paragraphOf(*block)->laidOut().plainText()))
        marks.push_back({contextKind(m.mark), m.phrase});
    std::weak_ptr<bool> alive = alive_;
    [](LessonCanvas* self, std::weak_ptr<bool> alive, QString block, std::map<QString, std::vector<StrokePtr>> bySide,
       std::vector<StudentMark> marks, QString paragraph, QString selection) -> QCoro::Task<void> {
        std::vector<MarginNote> notes;
        for (const char* side : {"left", "over", "right"}) {
            auto it = bySide.find(QString::fromLatin1(side));
            if (it == bySide.end()) continue;
            QString text;
            try {
                auto reading = self->state_.capture().readInkText(it->second);
                text = (co_await reading).trimmed();
            } catch (const std::exception&) {
                // Ink that cannot be read is left out; the passage still goes.
            }
            // Tested after each wait, because the next round reaches through self again. The
            // connection is tested just before the send, as it may have dropped during the
            // reading.
            if (alive.expired()) co_return;
            if (!text.isEmpty()) notes.push_back({QString::fromLatin1(side), text});
        }
        if (alive.expired() || !self->tutorConnected()) co_return;
        self->state_.capture().sendPassageContext(block, notes, marks, paragraph, selection);
    }(this, alive, *block, std::move(bySide), std::move(marks), paragraph, selection);
}

void LessonCanvas::selectBlock(const QString& blockId) {
    selectedBlock_ = blockId.isEmpty() ? std::nullopt : std::optional(blockId);
    if (!document_) return;
    reading::EditorJsInputs in = document_->inputs();
    in.selectedBlock = selectedBlock_;
    document_->rebuild(std::move(in));
}

void LessonCanvas::selectExperiment(const QString& blockId) {
    // Drops a delayed send still waiting for the block picked before, so the tutor does not hear
    // of it after the new choice.
    experimentTimer_.reset();
    selectBlock(blockId);
    if (!blockId.isEmpty()) sendExperiment(blockId);
}

void LessonCanvas::experimentChanged(const QString& blockId) {
    if (selectedBlock_ != blockId) return;
    // Each change replaces the timer: changes at 0, 200 and 400 ms lead to one send at 1000 ms,
    // with the settings read at that time.
    experimentTimer_ = clock_.after(kExperimentDelayMs, [this, blockId] { sendExperiment(blockId); });
}

void LessonCanvas::sendExperiment(const QString& blockId) {
    if (!tutorConnected() || !options_.experiments.snapshot || !document_) return;
    QWidget* view = document_->experimentOf(blockId);
    const std::optional<ExperimentSnapshot> snapshot = view ? options_.experiments.snapshot(view) : std::nullopt;
    if (!snapshot) return;
    publishAnchor(blockId);
    state_.capture().sendExperimentContext(blockId, *snapshot);
}

void LessonCanvas::selectFigure(const QString& blockId, const QString& caption) {
    selectBlock(blockId);
    if (blockId.isEmpty() || !tutorConnected()) return;
    publishAnchor(blockId);
    if (!caption.trimmed().isEmpty()) {
        state_.capture().sendFigureContext(blockId, caption);
        return;
    }
    // Without a caption the tutor sees the figure itself.
    std::optional<QByteArray> png;
    // png stays empty when there is no figure view or the encoding fails; the context is still
    // sent, without a picture.
    if (QWidget* figure = document_ ? document_->figureOf(blockId) : nullptr) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (buffer.open(QIODevice::WriteOnly) && figure->grab().toImage().save(&buffer, "PNG")) png = bytes;
    }
    state_.capture().sendFigureContext(blockId, caption, png);
}

void LessonCanvas::askPassage(const QString& blockId, const QString& text) {
    const QString passage = text.trimmed();
    if (passage.isEmpty()) return;
    setPanelOpen(true);
    std::weak_ptr<bool> alive = alive_;
    [](LessonCanvas* self, std::weak_ptr<bool> alive, QString block, QString passage) -> QCoro::Task<void> {
        auto connecting = self->state_.brio().brioConnectAwait(false);
        const bool connected = co_await connecting;
        if (alive.expired() || !connected) co_return;
        // The block and its text go out ahead of the question, because the question tells the
        // tutor to anchor marks to this id. Earlier tutor marks are cleared before it too, so they
        // do not mix with the new ones.
        self->publishAnchor(block);
        self->state_.brioEvents().clearTutorMarks();
        self->state_.brio().brioMarkPassageAsk();
        // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside the passage
        // stays as text; chained calls could substitute into it.
        self->state_.brio().brioSendText(
            QStringLiteral("The student is asking about this passage from what they are reading. Its block id is "
                           "\"%1\" — use that as the anchor when you mark it. Explain it, and mark the words you are "
                           "talking about as you go.\n\n%2")
                .arg(block, passage));
    }(this, alive, blockId, passage);
}

void LessonCanvas::askExercise(const QString& text) {
    const QString exercise = text.trimmed();
    if (exercise.isEmpty()) return;
    if (player_) player_->pause();
    setPanelOpen(true);
    std::weak_ptr<bool> alive = alive_;
    [](LessonCanvas* self, std::weak_ptr<bool> alive, QString exercise) -> QCoro::Task<void> {
        auto connecting = self->state_.brio().brioConnectAwait(false);
        const bool connected = co_await connecting;
        // Nothing is sent if the canvas closed or the connection failed; in the latter case the
        // narration stays paused and the panel open.
        if (alive.expired() || !connected) co_return;
        self->state_.brio().brioSendText(QStringLiteral("Let's work through this exercise question together. Ask me "
                                                        "what I think first — do not just give me the answer.\n\n") +
                                         exercise);
    }(this, alive, exercise);
}

} // namespace quirn::lesson
