/*
 * Polls the tutor core for events on a timer and turns them into app state: connection and
 * microphone flags, chat lines, subtitles, board steps, prompts and marks. Control flows from the
 * drain through one dispatcher into handlers, and listeners are told once more at the end of a
 * tick that had events. Board chunks take a slower path, a queue loaded one at a time by a
 * coroutine, with captions held back until the board reaches their step. The lines of the current
 * turn are shared state: they decide which text counts as new and what is reported when the turn
 * ends. Audio callbacks feed the speaking state and the prompt timers, so they must be installed
 * before either can follow playback.
 */
#include "state/app_state_brio_events.h"

#include "bridge/api/brio_api.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_capture.h"
#include "state/app_state_library.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "tutor/brio_audio.h"
#include "tutor/brio_control.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quirn {
namespace {

using json = nlohmann::ordered_json;

QString eventWhat(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

ChatMessage tutorLine(const QString& text) {
    ChatMessage m;
    m.isUser = false;
    m.text = text;
    return m;
}

} // namespace

// --- chat line rules -----------------------------------------------------------------------------

bool brioSaidIsNew(const std::vector<ChatMessage>& messages, const QString& line, const QStringList& turnLines) {
    // Compares trimmed text with the lines of this turn, then with the last chat message if that
    // is the tutor's. A "Good." repeated within a turn is therefore dropped, but the same word
    // after a student message and startNewTurn counts as new.
    const QString t = line.trimmed();
    if (t.isEmpty()) return false;
    for (const QString& said : turnLines)
        if (said.trimmed() == t) return false;
    if (!messages.empty() && !messages.back().isUser) return messages.back().text.trimmed() != t;
    return true;
}

// Merges the unbroken run of tutor messages at the end of the chat into its first one; a message
// with a board range stops the run. With a student message followed by "A" and "B", one bubble
// remains after the student's, showing "B" with the caption lines "A" and "B".
void foldTurnIntoCaption(std::vector<ChatMessage>& messages) {
    std::size_t first = messages.size();
    while (first > 0 && !messages[first - 1].isUser && !messages[first - 1].hasBoardRange()) --first;
    // No tutor line at the end means nothing to fold. Past this point `lines` gets at least one
    // entry, which `lines.last()` below relies on.
    if (first == messages.size()) return;
    QStringList lines;
    for (std::size_t i = first; i < messages.size(); ++i) {
        if (!messages[i].captionLines.isEmpty())
            lines << messages[i].captionLines;
        else
            lines << messages[i].text;
    }
    // The texts were gathered before this because erasing destroys the messages that held them;
    // the first message of the run is kept as the merged bubble.
    messages.erase(messages.begin() + std::ptrdiff_t(first) + 1, messages.end());
    messages[first].captionLines = lines;
    messages[first].text = lines.last();
}

// Blank lines are dropped rather than joined, so a turn without words gives an empty string, not a
// row of line breaks.
QString brioTurnTranscript(const QStringList& lines) {
    QStringList kept;
    for (const QString& l : lines)
        if (const QString t = l.trimmed(); !t.isEmpty()) kept << t;
    return kept.join(QLatin1Char('\n'));
}

qint64 brioReadingTimeMs(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString t = text.trimmed();
    // The text is trimmed first so that the split yields no empty pieces at the ends. Blank text
    // counts as one piece.
    const qsizetype pieces = t.isEmpty() ? 1 : t.split(blanks).size();
    // Three words a second, held between 2 and 30 seconds: 12 words give 4000 ms, 3 words give
    // 1000 and are raised to 2000, and 120 words give 40000 and are cut to 30000.
    return std::clamp<qint64>(std::llround(double(pieces) / 3.0 * 1000.0), 2000, 30000);
}

// --- the drain -----------------------------------------------------------------------------------

AppStateBrioEvents::AppStateBrioEvents(AppState& state)
    : pollEvent([] { return native::brioPollEvent(); }), state_(state) {}

// The board coroutine holds its own reference to this flag and looks at it after a load, so it can
// tell that the object is gone without touching a member.
AppStateBrioEvents::~AppStateBrioEvents() {
    *alive_ = false;
}

void AppStateBrioEvents::startDrain() {
    drainTimer_ = Clock::instance().every(kDrainMs, [this] { drainBrioEvents(); });
}

void AppStateBrioEvents::drainBrioEvents() {
    bool any = false;
    try {
        while (std::optional<native::BrioEventDto> event = pollEvent()) {
            // Set before the event is handled, so that an event that throws halfway still leads to
            // the notification below.
            any = true;
            handleBrioEvent(*event);
        }
    } catch (const std::exception& e) {
        // The tick ends here; the next one goes on with the next event. Listeners still learn of
        // what was applied before the failure, or the views would show a state they never heard of.
        debugPrint(QStringLiteral("[Brio] event drain failed: ") + eventWhat(e));
    }
    if (any) state_.notifyListeners();
}

void AppStateBrioEvents::handleBrioEvent(const native::BrioEventDto& event) {
    AppStateBrio& brio = state_.brio();
    BrioAudio& audio = state_.brioAudio();
    const auto& v = event.value;
    if (std::get_if<native::BrioConnected>(&v)) {
        brio.brioConnected = true;
        // Index of the first message of this call: with 8 messages already in the chat, the call's
        // own lines start at 8.
        callFirstMessage = chatMessages.size();
        brio.sentAnchorBlocks.clear();
        liveBoardStarted = false;
        if (syncWakeListening) syncWakeListening();
        if (!brio.suppressGreeting && startAvatarGreeting) startAvatarGreeting();
        // The flag counts for one connection. It is read just above and then reset, so the next
        // connection greets again unless someone sets it anew.
        brio.suppressGreeting = false;
        // `brioConnected` is already true here, so code resumed by the waiter finds the session
        // state set.
        brio.completeConnectWaiter(true);
        brio.forwardCadraIdentity(); // runs on by itself; it sends when its token arrives
        sendConnectedBurst();
    } else if (std::get_if<native::BrioDisconnected>(&v)) {
        brio.brioConnected = false;
        brio.micOpen = false;
        if (syncWakeListening) syncWakeListening();
        liveBoardStarted = false;
        agentSpeaking = false;
        // Without a change time agentSpeakingSteady answers false at once, instead of holding on
        // for the settle window after the session has ended.
        speechChangedAt.reset();
        clipPlaying = false;
        speechSettleTimer_.reset();
        turnLines.clear();
        // This is an index into `turnLines`, so the two must be reset together.
        turnLinesReported = 0;
        audio.stopMic();
        audio.stopPlayback();
        clearSessionUi();
        // The state above is reset on any disconnect, but the waiter is failed only if this event
        // belongs to it. After a disconnect followed at once by a connect, the answer to the first
        // leaves the new wait pending.
        if (brio.takeDisconnected()) brio.completeConnectWaiter(false);
    } else if (const auto* tts = std::get_if<native::BrioTtsAudio>(&v)) {
        // The speech of the reply said last: while it plays, that is the line being spoken.
        audio.enqueueTts(tts->wav, lastSaid_);
    } else if (std::get_if<native::BrioMicStopped>(&v)) {
        brio.micOpen = false;
        audio.stopMic();
    } else if (std::get_if<native::BrioMicStarted>(&v)) {
        brio.micOpen = true;
        if (syncWakeListening) syncWakeListening();
        // Caught here so that a failing microphone does not reach the drain, which would end its
        // tick with events still queued.
        try {
            audio.startMic();
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("[BrioAudio] startMic error: ") + eventWhat(e));
        }
    } else if (const auto* transcript = std::get_if<native::BrioTranscript>(&v)) {
        // A turn that closed on silence leaves no line: an empty spoken bubble would show the
        // student as having said something, with the tutor thinking about it.
        if (!transcript->text.trimmed().isEmpty()) {
            ChatMessage m;
            m.isUser = true;
            m.text = QStringLiteral("🎤 ") + transcript->text;
            chatMessages.push_back(std::move(m));
        }
        // Runs for a blank transcript too: the student's turn has ended even if it left no line.
        startNewTurn();
        // Guarded by `micOpen` because the call is a toggle, not a plain close.
        if (brio.micOpen) brio.brioToggleMic();
    } else if (const auto* said = std::get_if<native::BrioTutorResponse>(&v)) {
        // Must be asked before noteBrioSaid, which may put this very line into the chat; asked
        // afterwards, the line would match the last message and never reach `turnLines`.
        const bool isNew = brioSaidIsNew(chatMessages, said->text, turnLines);
        lastSaid_ = said->text;
        noteBrioSaid(said->text);
        if (isNew) turnLines << said->text;
        showSubtitle(said->text, brioReadingTimeMs(said->text));
    } else if (const auto* step = std::get_if<native::BrioWbStep>(&v)) {
        handleWbStep(*step);
    } else if (const auto* clip = std::get_if<native::BrioWbAudio>(&v)) {
        // Duration and spoken line were stored under the step number when its board step arrived.
        // A step that is unknown or already dropped gives 0 ms and an empty line.
        const auto ms = stepDurations.find(clip->step);
        if (noteChatNarration) noteChatNarration(clip->oggOpus, ms == stepDurations.end() ? 0 : ms->second);
        const auto line = stepVoiceovers.find(clip->step);
        audio.enqueueWbAudio(clip->oggOpus, line == stepVoiceovers.end() ? QString() : line->second);
    } else if (const auto* control = std::get_if<native::BrioControl>(&v)) {
        handleControl(control->action);
    }
}

// Tells a freshly connected tutor the language, the voice and where the student is, and then
// either resumes a stored session or starts with a clean record of what was shared.
void AppStateBrioEvents::sendConnectedBurst() {
    AppStateBrio& brio = state_.brio();
    const NativeBrioTransport& transport = brio.transport();
    transport.sendControl(QString::fromStdString(
        json{{"type", "set_language"}, {"lang", state_.settings().brioLanguage.toStdString()}}.dump()));
    sendVoiceGenderPrefs();
    const auto& notebook = state_.library().currentNotebook;
    json where = {{"type", "where"},
                  {"notebook_id", notebook ? notebook->id.toStdString() : std::string()},
                  {"page_idx", state_.currentPage}};
    // The key is left out when no surface is set, while a missing notebook is sent as an empty id.
    if (brio.brioSurface) where["surface"] = brio.brioSurface->toStdString();
    transport.sendControl(QString::fromStdString(where.dump()));
    if (brio.resumeSessionId && !brio.resumeSessionId->isEmpty()) {
        transport.sendControl(QString::fromStdString(
            json{{"type", "resume"}, {"session_id", brio.resumeSessionId->toStdString()}}.dump()));
        // Used up once sent, so that a later connect does not resume the same session by accident.
        brio.resumeSessionId.reset();
    } else {
        // A new session has seen nothing of the notebook: what an earlier call was shown of its
        // pages and photos goes to this one again, or "check my working" after calling back finds
        // no working on a page full of it.
        strokesSharedWithTutor.clear();
        state_.capture().photoBaselines.clear();
    }
    // Ink written before the session still reaches the tutor.
    const int page = state_.currentPage;
    // Compares ink on the page with ink already shared: 8 strokes with 5 shared schedules a
    // capture, 8 with 8 does not. A resumed session keeps its earlier count, so there only newer
    // ink triggers one.
    const int sharedCount = strokesSharedOn(page);
    const StrokeList strokes = state_.strokes().strokes(page);
    const int count = strokes ? int(strokes->size()) : 0;
    if (sharedCount < count) state_.strokes().tutorContext().scheduleContextCapture(page);
}

void AppStateBrioEvents::handleWbStep(const native::BrioWbStep& step) {
    if (labRecording && labRecordStep) labRecordStep(step);
    const bool drawn = !step.wbc.isEmpty();
    if (!step.voiceover.isEmpty()) {
        // Stored first because the step's audio comes as a separate event and looks up its line
        // and duration by step number.
        rememberStepVoiceover(step.step, step.voiceover, step.durationMs);
        // Comes before the append to `turnLines`; the other way round, the line would be taken for
        // a repeat and never reach the chat.
        noteBrioSaid(step.voiceover);
        turnLines << step.voiceover;
        // A step without a usable duration falls back to the estimated reading time, so its
        // subtitle still stays up long enough.
        const qint64 ms = step.durationMs >= 1 ? step.durationMs : brioReadingTimeMs(step.voiceover);
        // Known before the chunk goes to the board, which may load it at once.
        if (drawn && loadFilumChunk)
            loadingCaptions_[step.step] = StepCaption{0, step.voiceover, ms};
        else
            showSubtitle(step.voiceover, ms);
    }
    if (drawn) {
        chainBoardChunk(step.step, step.wbc);
        revealWhiteboard();
        noteBoardStep();
        // The first drawn step of a recorded turn folds what was said so far into one captioned
        // bubble, this step's voiceover included. The flag keeps this from happening again and
        // makes noteBrioSaid add later lines to that bubble.
        if (chatBoardRecording && !chatBoardTurn) {
            chatBoardTurn = true;
            foldTurnIntoCaption(chatMessages);
        }
    } else {
        debugPrint(
            QStringLiteral("[Brio] wb step %1: no bytecode chunk — skipped (is the backend emitting WbMeta.wbc?)")
                .arg(step.step));
    }
}

// Decides when a step's caption appears, once its chunk has loaded or failed. If the step starts
// at 5000 ms and the board is at 3200, the caption is queued for boardReached; a failed load gets
// time 0 and does not wait for the board.
void AppStateBrioEvents::stepCaptionLoaded(quint32 step, bool loaded) {
    const auto it = loadingCaptions_.find(step);
    // Steps without a voiceover have no entry, nor do those whose captions were dropped while the
    // chunk was still loading.
    if (it == loadingCaptions_.end()) return;
    StepCaption caption = std::move(it->second);
    loadingCaptions_.erase(it);
    caption.atMs = loaded && boardStepStartMs ? boardStepStartMs() : 0;
    const bool reached = !loaded || !boardNowMs || boardNowMs() >= caption.atMs;
    // A caption that is already due still queues behind waiting ones, so captions keep the order
    // of their steps.
    if (reached && dueCaptions_.empty())
        showSubtitle(caption.text, caption.durationMs);
    else
        dueCaptions_.push_back(std::move(caption));
}

// Takes off the captions whose time has come and shows just the last of them. With captions at
// 1000, 2000 and 4000 and the board at 2500, the first is skipped, the second shown and the third
// stays queued.
void AppStateBrioEvents::boardReached(double ms) {
    std::optional<StepCaption> latest;
    while (!dueCaptions_.empty() && ms >= dueCaptions_.front().atMs) {
        latest = std::move(dueCaptions_.front());
        dueCaptions_.pop_front();
    }
    if (latest) showSubtitle(latest->text, latest->durationMs);
}

void AppStateBrioEvents::dropStepCaptions() {
    loadingCaptions_.clear();
    dueCaptions_.clear();
}

void AppStateBrioEvents::chainBoardChunk(quint32 step, QByteArray wbc) {
    boardChunks_.emplace_back(step, std::move(wbc));
    // At most one chain runs at a time. While it is suspended in a load, new chunks are just
    // queued, and its loop finds them afterwards.
    if (!boardChainRunning_) runBoardChain();
}

// Loads queued chunks strictly one after another, since a later step may not overtake an earlier
// one. A chunk that fails is logged and the chain goes on with the next.
QCoro::Task<void> AppStateBrioEvents::runBoardChain() {
    // A copy of the shared flag lives in the coroutine, because `this` may be destroyed while a
    // load is suspended.
    std::shared_ptr<bool> alive = alive_;
    boardChainRunning_ = true;
    while (!boardChunks_.empty()) {
        // Moved out of the queue so that the bytes belong to the coroutine and outlast the
        // suspended load.
        auto [step, wbc] = std::move(boardChunks_.front());
        boardChunks_.pop_front();
        bool loaded = false;
        try {
            // The shaping text is taken from the core only now, when this step's turn has come.
            const QString shaping = native::brioTakeShaping(step);
            if (loadFilumChunk) {
                auto loading = loadFilumChunk(wbc, shaping);
                co_await loading;
                loaded = true;
            }
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("[Brio] wb chunk failed: ") + eventWhat(e));
        }
        // Has to come before any member is used again, including the queue in the loop condition.
        if (!*alive) co_return;
        // Called after a failed load as well, so the spoken text still appears when the drawing
        // does not.
        stepCaptionLoaded(step, loaded);
    }
    boardChainRunning_ = false;
}

void AppStateBrioEvents::handleControl(const QString& action) {
    using K = BrioControl::Kind;
    const BrioControl c = BrioControl::classify(action);
    AppStateBrio& brio = state_.brio();
    // The status is recorded on the side; the action is still dispatched by its kind below.
    if (c.transportStatus) {
        lastTransportError = action;
        ++transportStatuses;
        debugPrint(QStringLiteral("[Brio] transport: ") + action);
    }
    switch (c.kind) {
    case K::dictation:
        try {
            if (brio.onDictation) brio.onDictation(c.text);
            if (brio.micOpen) brio.brioToggleMic();
            return;
        } catch (const std::exception&) {
            // Falls through to the next rule, which no dictation message matches.
        }
        return;
    case K::interruptSpeech:
        agentSpeaking = false;
        return;
    case K::whiteboardHide:
        collapseWhiteboard();
        return;
    case K::whiteboardShow:
        revealWhiteboard();
        return;
    case K::turnOver:
        onBrioTurnOver();
        return;
    case K::checkResult:
        brio.lastCheckResult = BrioCheckResult{c.correct, c.resume};
        state_.notifyListeners();
        return;
    case K::session:
        if (!c.text.isEmpty()) tutorSessionId = c.text;
        if (noteTutorSessionId) noteTutorSessionId(c.text);
        return;
    case K::clearMarks:
        clearTutorMarks(c.text);
        return;
    case K::mark:
        addTutorMark(c.mark);
        return;
    case K::turnClosing:
        state_.brioAudio().applyServerClosing(c.remainingMs);
        return;
    case K::turnClosingCancel:
        state_.brioAudio().clearServerClosing();
        return;
    case K::prompt:
        brioPrompt = c.prompt;
        // Replacing the prompt also hides it again, even if the previous one had been revealed,
        // until one of the reveal timers fires.
        armPromptReveal();
        if (labRecording && labStudentAnswerPrompt) labStudentAnswerPrompt();
        return;
    case K::ignored:
        return;
    }
}

// --- speaking ------------------------------------------------------------------------------------

void AppStateBrioEvents::installAudioCallbacks() {
    BrioAudio& audio = state_.brioAudio();
    audio.onSpeechStart = [this] {
        agentSpeaking = true;
        speechChangedAt = Clock::instance().monotonicMs();
        // The notification pending from an earlier pause is no longer wanted now that sound has
        // started again.
        speechSettleTimer_.reset();
        promptSpeechStarted();
        state_.notifyListeners();
    };
    audio.onSpeechEnd = [this] {
        agentSpeaking = false;
        restartSpeechSettle();
        state_.notifyListeners();
    };
    // Board clips count towards the steady speaking state like speech does, but they leave the
    // prompt timers alone.
    audio.onClipStart = [this] {
        clipPlaying = true;
        speechChangedAt = Clock::instance().monotonicMs();
        speechSettleTimer_.reset();
        state_.notifyListeners();
    };
    audio.onClipEnd = [this] {
        clipPlaying = false;
        restartSpeechSettle();
        state_.notifyListeners();
    };
    audio.onLine = [this](const QString& line) {
        // Blank lines are ignored, so a clip without a known text leaves the previous line
        // standing.
        if (line.trimmed().isEmpty()) return;
        spokenLine = line;
        state_.notifyListeners();
    };
    // The prompt countdown hangs on this callback, not on onSpeechEnd, which only begins the
    // settle window.
    audio.onSpeechDone = [this] { promptSpeechStopped(); };
    audio.onDrained = [] {};
    // Only asks for the close; `micOpen` is cleared when the microphone-stopped event arrives.
    audio.onMicAutoStop = [this] { state_.brio().transport().closeMic(); };
    audio.onDeafMic = [this] {
        state_.brio().transport().closeMic();
        state_.brio().micDeaf = true;
        state_.notifyListeners();
    };
    audio.onClosingChanged = [this] { state_.notifyListeners(); };
}

void AppStateBrioEvents::restartSpeechSettle() {
    speechChangedAt = Clock::instance().monotonicMs();
    // agentSpeakingSteady turns false by the passing of time alone, with no event to announce it,
    // so this timer tells the listeners when the window is over.
    speechSettleTimer_ = Clock::instance().after(kSpeechSettleMs, [this] { state_.notifyListeners(); });
}

// Bridges the short gaps between pieces of audio: for the settle time after a sound ends the tutor
// still counts as speaking, which keeps views from flickering.
bool AppStateBrioEvents::agentSpeakingSteady() const {
    if (agentSpeaking || clipPlaying) return true;
    return speechChangedAt && Clock::instance().monotonicMs() - *speechChangedAt < kSpeechSettleMs;
}

// Worked out on demand rather than stored: the last chat message is the student's, is not an
// attachment, and the tutor has answered neither by voice nor on the board.
bool AppStateBrioEvents::brioThinking() const {
    if (!state_.brio().brioConnected || chatMessages.empty()) return false;
    const ChatMessage& last = chatMessages.back();
    return last.isUser && !last.isAttachment && !agentSpeakingSteady() && !chatBoardTurn;
}

// --- subtitle ------------------------------------------------------------------------------------

void AppStateBrioEvents::showSubtitle(const QString& text, qint64 durationMs) {
    // Drops the hide timer of the previous subtitle, which would otherwise take the new text down
    // too early.
    subtitleTimer_.reset();
    subtitleText = text;
    subtitleDurationMs = durationMs;
    subtitleVisible = true;
    state_.notifyListeners();
    subtitleTimer_ = Clock::instance().after(durationMs + kSubtitleExtraMs, [this] {
        subtitleVisible = false;
        state_.notifyListeners();
    });
}

// Clears the visibility alone; the text and its duration stay as they were.
void AppStateBrioEvents::hideSubtitle() {
    subtitleTimer_.reset();
    subtitleVisible = false;
    state_.notifyListeners();
}

// --- prompt reveal -------------------------------------------------------------------------------

void AppStateBrioEvents::armPromptReveal() {
    promptRevealTimer_.reset();
    promptRevealed = false;
    // The delay depends on whether the tutor is speaking at this moment; speech that starts later
    // replaces this timer through promptSpeechStarted.
    promptRevealTimer_ =
        Clock::instance().after(agentSpeaking ? kPromptRevealSpeakingMs : kPromptRevealMs, [this] { revealPrompt(); });
}

// Speech that resumes cancels the countdown begun at the last stop and restarts the longer-lived
// fallback, so the prompt still appears if no end of speech is ever reported.
void AppStateBrioEvents::promptSpeechStarted() {
    promptSpeechTimer_.reset();
    if (brioPrompt && !promptRevealed)
        promptRevealTimer_ = Clock::instance().after(kPromptRevealSpeakingMs, [this] { revealPrompt(); });
}

void AppStateBrioEvents::promptSpeechStopped() {
    if (brioPrompt && !promptRevealed)
        promptSpeechTimer_ = Clock::instance().after(kPromptAfterSpeechMs, [this] { revealPrompt(); });
}

// Both timers lead here, and whichever fires first cancels the other, so a prompt is announced
// once.
void AppStateBrioEvents::revealPrompt() {
    promptRevealTimer_.reset();
    promptSpeechTimer_.reset();
    if (brioPrompt && !promptRevealed) {
        promptRevealed = true;
        state_.notifyListeners();
    }
}

void AppStateBrioEvents::clearPromptReveal() {
    promptRevealTimer_.reset();
    promptSpeechTimer_.reset();
    promptRevealed = false;
}

// --- whiteboard ----------------------------------------------------------------------------------

void AppStateBrioEvents::revealWhiteboard() {
    whiteboardRevealed = true;
    if (whiteboardCollapsed) {
        whiteboardCollapsed = false;
        if (resumeFilumTicker) resumeFilumTicker();
        state_.notifyListeners();
    }
}

// Collapsing pauses the board and keeps it, captions included, so that revealWhiteboard can resume
// it; hideWhiteboard stops it and drops the captions.
void AppStateBrioEvents::collapseWhiteboard() {
    if (whiteboardCollapsed) return;
    whiteboardCollapsed = true;
    if (pauseFilumTicker) pauseFilumTicker();
    state_.notifyListeners();
}

void AppStateBrioEvents::hideWhiteboard() {
    whiteboardRevealed = false;
    dropStepCaptions();
    whiteboardCollapsed = false;
    if (stopFilum) stopFilum();
    state_.notifyListeners();
}

void AppStateBrioEvents::setWhiteboardWidthFrac(double fraction) {
    // The comparison uses the clamped value, so dragging past the edge, say from 0.7 to 0.9,
    // causes no further notifications.
    const double f = std::clamp(fraction, 0.3, 0.7);
    if (f == whiteboardWidthFrac) return;
    whiteboardWidthFrac = f;
    state_.notifyListeners();
}

void AppStateBrioEvents::setBrioPanelHeight(double height) {
    // Rounded before comparing: going from 240 to 240.4 changes nothing and redraws nothing.
    const double h = std::round(height);
    if (h == brioPanelHeight) return;
    brioPanelHeight = h;
    state_.notifyListeners();
}

// --- voice ---------------------------------------------------------------------------------------

void AppStateBrioEvents::setVoiceGender(const QString& gender) {
    const bool connected = state_.brio().brioConnected;
    debugPrint(QStringLiteral("[Brio] setVoiceGender ") + voiceGender + QStringLiteral(" → ") + gender +
               QStringLiteral(" (connected=") + (connected ? QStringLiteral("true") : QStringLiteral("false")) +
               QLatin1Char(')'));
    voiceGender = gender;
    if (PreferenceStore* prefs = state_.prefs()) prefs->setString(QStringLiteral("pref_voice_gender"), gender);
    // Without a connection nothing is lost, as sendConnectedBurst sends the current choice at the
    // next connect.
    if (connected) sendVoiceGenderPrefs();
    state_.notifyListeners();
}

void AppStateBrioEvents::sendVoiceGenderPrefs() {
    state_.brio().transport().sendContext(voicePrefsPacket(voiceGender));
}

// --- turn settle ---------------------------------------------------------------------------------

void AppStateBrioEvents::afterTurnSettles(std::function<void()> action) {
    turnSettleTimer_.reset();
    settleTicks = 0;
    turnSettleTimer_ = Clock::instance().every(kTurnSettleTickMs, [this, action = std::move(action)] {
        if (state_.brioAudio().playing()) {
            settleTicks = 0;
            return;
        }
        if (++settleTicks < 6) return;
        const auto run = action; // the timer owning this callback goes next
        // Reset before the action runs, so that an action which calls afterTurnSettles again does
        // not have its new timer cancelled here.
        turnSettleTimer_.reset();
        run();
    });
}

void AppStateBrioEvents::cancelTurnSettle() {
    turnSettleTimer_.reset();
}

void AppStateBrioEvents::noteBoardStep() {
    settleTicks = 0;
    ++turnBoardSteps;
}

void AppStateBrioEvents::clearSessionUi() {
    hideSubtitle();
    dropStepCaptions();
    // Fade timers may still be running; when they fire they find no marks and notify nobody.
    tutorMarks.clear();
    tutorSessionId.reset();
    brioPrompt.reset();
    clearPromptReveal();
    // A stored session on show owns the board then, so the end of a live one must not stop it.
    if (!storedSessionShown && stopFilum) stopFilum();
    whiteboardRevealed = false;
    whiteboardCollapsed = false;
    state_.notifyListeners();
}

// --- marks ---------------------------------------------------------------------------------------

void AppStateBrioEvents::addTutorMark(const TutorMark& mark) {
    tutorMarks.push_back(mark);
    const QString anchor = mark.anchor;
    // Timers are kept per anchor, so a second mark on the same anchor replaces the first timer and
    // both marks fade together, counted from the later one.
    fadeTimers_[anchor] = Clock::instance().after(kMarkFadeMs, [this, anchor] { fadeTutorMarks(anchor); });
    state_.notifyListeners();
}

void AppStateBrioEvents::fadeTutorMarks(const QString& anchor) {
    fadeTimers_.erase(anchor);
    const std::size_t before = tutorMarks.size();
    std::erase_if(tutorMarks, [&](const TutorMark& m) { return m.anchor == anchor; });
    if (tutorMarks.size() != before) state_.notifyListeners();
}

void AppStateBrioEvents::clearTutorMarks(const std::optional<QString>& anchor) {
    if (!anchor)
        fadeTimers_.clear();
    else
        fadeTimers_.erase(*anchor);
    if (tutorMarks.empty()) return;
    if (!anchor)
        tutorMarks.clear();
    else
        std::erase_if(tutorMarks, [&](const TutorMark& m) { return m.anchor == *anchor; });
    state_.notifyListeners();
}

// --- chat lines ----------------------------------------------------------------------------------

void AppStateBrioEvents::startNewTurn() {
    // The line spoken last belongs to the turn before: the new turn's bubble does not show it.
    spokenLine.clear();
    // Otherwise speech audio arriving before the next reply would be labelled with a line of the
    // turn before.
    lastSaid_.clear();
    turnLines.clear();
    turnLinesReported = 0;
    turnBoardSteps = 0;
}

// Adds a line to the chat unless it is a repeat. In a board turn it joins the caption of the last
// tutor bubble, so "A" then "B" shows "B" with both kept; a bubble with a board range is left
// alone.
void AppStateBrioEvents::noteBrioSaid(const QString& line) {
    if (!brioSaidIsNew(chatMessages, line, turnLines)) return;
    const QString t = line.trimmed();
    if (chatBoardTurn && !chatMessages.empty()) {
        ChatMessage& last = chatMessages.back();
        if (!last.isUser && !last.hasBoardRange() && !last.captionLines.isEmpty()) {
            last.captionLines << t;
            last.text = t;
            return;
        }
    }
    ChatMessage m = tutorLine(t);
    // Starting the caption list here lets the next line of the same board turn join this bubble
    // instead of opening another.
    if (chatBoardTurn) m.captionLines = {t};
    chatMessages.push_back(std::move(m));
}

void AppStateBrioEvents::onBrioTurnOver() {
    QStringList fresh;
    // Reports only what came since the last report, as a turn can be declared over more than once:
    // after 3 reported lines and 2 new ones, mid(3) yields just those 2.
    if (turnLinesReported < turnLines.size()) fresh = turnLines.mid(turnLinesReported);
    turnLinesReported = int(turnLines.size());
    const QString transcript = brioTurnTranscript(fresh);
    if (labRecording && labStudentReplyTo) labStudentReplyTo(transcript);
    if (onTurnOver) onTurnOver();
}

void AppStateBrioEvents::rememberStepVoiceover(quint32 step, const QString& voiceover, int durationMs) {
    if (durationMs > 0) stepDurations[step] = durationMs;
    if (voiceover.trimmed().isEmpty()) return;
    // A repeated step keeps its first place in the order and is not listed twice, since a second
    // entry would later evict it wrongly.
    if (!stepVoiceovers.count(step)) voiceoverOrder_.push_back(step);
    stepVoiceovers[step] = voiceover;
    // Evicts the oldest steps beyond the limit, text and duration together; audio arriving later
    // for such a step finds neither.
    while (stepVoiceovers.size() > std::size_t(kMaxStepVoiceovers) && !voiceoverOrder_.empty()) {
        const quint32 oldest = voiceoverOrder_.front();
        voiceoverOrder_.erase(voiceoverOrder_.begin());
        stepVoiceovers.erase(oldest);
        stepDurations.erase(oldest);
    }
}

} // namespace quirn
