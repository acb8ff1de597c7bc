#pragma once
// AppStateBrioEvents: everything the tutor service does reaches the app here. A 50 ms drain empties
// the native queue of tutor events and applies each in order: session flags, microphone capture,
// queued speech, board steps, chat lines and subtitles, and the service's control messages. It also
// holds what the tutor's views read: speaking and thinking, the subtitle, the prompt card's reveal,
// the whiteboard, tutor marks with their fade timers, and the chat lines of the live conversation.
// Neighbours in other areas (the live board, board recording, the avatar, the wake-word listener,
// the labs) are reached through the hooks below. UI thread only.
#include "bridge/records.h"
#include "tutor/brio_prompt.h"
#include "tutor/tutor_mark.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
class TimerHandle;

// One line of the live conversation.
struct ChatMessage {
    bool isUser = false;
    QString text;
    QDateTime at = QDateTime::currentDateTime();
    QStringList captionLines;
    std::optional<double> boardFromMs, boardToMs;
    int clipFrom = 0, clipTo = 0;
    std::optional<QString> inkFile;
    bool isAttachment = false;
    // The student's pick from a tutor's prompt (a choice), not a line they wrote.
    bool answersPrompt = false;

    bool hasBoardRange() const { return boardFromMs.has_value(); }
};

// Whether a tutor line adds anything: not blank, not said already in this turn, not a repeat of
// the last tutor message.
bool brioSaidIsNew(const std::vector<ChatMessage>& messages, const QString& line, const QStringList& turnLines);
// Folds the run of tutor messages at the end into its first one, whose caption lines then hold
// them all (a turn drawn on the chat board shows as one bubble).
void foldTurnIntoCaption(std::vector<ChatMessage>& messages);
// The turn's lines trimmed, blanks dropped, joined by line feeds.
QString brioTurnTranscript(const QStringList& lines);
// How long a line stays subtitled: three words a second, within 2 to 30 s.
qint64 brioReadingTimeMs(const QString& text);

class AppStateBrioEvents {
public:
    static constexpr qint64 kDrainMs = 50;
    static constexpr qint64 kMarkFadeMs = 20'000;
    static constexpr qint64 kSpeechSettleMs = 1'200;
    static constexpr qint64 kSubtitleExtraMs = 400;
    static constexpr qint64 kPromptRevealMs = 2'000;
    static constexpr qint64 kPromptRevealSpeakingMs = 32'000;
    static constexpr qint64 kPromptAfterSpeechMs = 700;
    static constexpr qint64 kTurnSettleTickMs = 250;
    static constexpr int kMaxStepVoiceovers = 64;

    explicit AppStateBrioEvents(AppState& state);
    ~AppStateBrioEvents();

    // --- the drain ----------------------------------------------------------------------------
    // Starts the never-stopped 50 ms drain.
    void startDrain();
    void drainBrioEvents();
    void handleBrioEvent(const native::BrioEventDto& event);
    // Where events come from: the native queue unless a test or bench says otherwise.
    std::function<std::optional<native::BrioEventDto>()> pollEvent;
    std::optional<QString> lastTransportError;
    // How many status lines the transport has given (a connect tells its own from older ones).
    quint64 transportStatuses = 0;

    // --- speaking and thinking ----------------------------------------------------------------
    bool agentSpeaking = false;
    bool clipPlaying = false;
    std::optional<qint64> speechChangedAt; // monotonic ms
    QString spokenLine;
    bool agentSpeakingSteady() const;
    bool brioThinking() const;
    // Installs the reactions to BrioAudio's callbacks.
    void installAudioCallbacks();

    // --- subtitle -----------------------------------------------------------------------------
    QString subtitleText;
    bool subtitleVisible = false;
    qint64 subtitleDurationMs = 4000;
    void showSubtitle(const QString& text, qint64 durationMs);
    void hideSubtitle();
    // A step's voiceover is subtitled when the board reaches the step, not when the step arrives
    // (a turn's steps come together, while the board still draws the first). The live board calls
    // this with its time at every frame.
    void boardReached(double ms);

    // --- prompt -------------------------------------------------------------------------------
    std::optional<BrioPrompt> brioPrompt;
    bool promptRevealed = false;
    void armPromptReveal();
    void promptSpeechStarted();
    void promptSpeechStopped();
    void revealPrompt();
    void clearPromptReveal();

    // --- whiteboard ---------------------------------------------------------------------------
    bool whiteboardRevealed = false;
    bool whiteboardCollapsed = false;
    double whiteboardWidthFrac = 0.5;
    bool liveBoardStarted = false;
    // Steps handed over are still waiting for the board to take them (the first one waits for the
    // packaged runtime; the rest wait behind it).
    bool boardStepsLoading() const { return boardChainRunning_; }
    void revealWhiteboard();
    void collapseWhiteboard();
    void hideWhiteboard();
    void setWhiteboardWidthFrac(double fraction);
    double brioPanelHeight = 0;
    void setBrioPanelHeight(double height);

    // --- voice --------------------------------------------------------------------------------
    QString voiceGender = QStringLiteral("female");
    void setVoiceGender(const QString& gender);
    void sendVoiceGenderPrefs();

    // --- turn settle --------------------------------------------------------------------------
    int settleTicks = 0;
    void afterTurnSettles(std::function<void()> action);
    void cancelTurnSettle();
    void noteBoardStep();
    bool turnSettling() const { return turnSettleTimer_ != nullptr; }

    void clearSessionUi();

    // --- marks --------------------------------------------------------------------------------
    std::vector<TutorMark> tutorMarks;
    void addTutorMark(const TutorMark& mark);
    void clearTutorMarks(const std::optional<QString>& anchor = std::nullopt);
    bool hasFadeTimer(const QString& anchor) const { return fadeTimers_.count(anchor) > 0; }

    // --- chat lines and turn bookkeeping ------------------------------------------------------
    std::vector<ChatMessage> chatMessages;
    // Where the running call's lines begin in chatMessages: the lines before it belong to an
    // earlier call or to the open chat thread.
    std::size_t callFirstMessage = 0;
    QStringList turnLines;
    int turnLinesReported = 0;
    int turnBoardSteps = 0;
    bool chatBoardTurn = false;
    bool chatBoardRecording = false;
    std::map<quint32, QString> stepVoiceovers;
    std::map<quint32, int> stepDurations;
    std::function<void()> onTurnOver;
    void noteBrioSaid(const QString& line);
    void onBrioTurnOver();
    void rememberStepVoiceover(quint32 step, const QString& voiceover, int durationMs);
    void startNewTurn();

    // --- the page context of ink written before a session ------------------------------------
    // Strokes of each page already shared with the tutor (kept by page capture).
    std::map<int, int> strokesSharedWithTutor;
    // How many of the page's strokes, counted from the start of its list, the tutor was sent.
    int strokesSharedOn(int page) const {
        const auto shared = strokesSharedWithTutor.find(page);
        return shared == strokesSharedWithTutor.end() ? 0 : shared->second;
    }

    // --- neighbours' hooks (unset: nothing happens) -------------------------------------------
    std::function<void()> syncWakeListening;
    std::function<void()> startAvatarGreeting;
    std::function<QCoro::Task<void>(QByteArray wbc, QString shaping)> loadFilumChunk;
    // The board time where the step loaded last begins, and the board's time now.
    std::function<double()> boardStepStartMs, boardNowMs;
    std::function<void()> stopFilum, pauseFilumTicker, resumeFilumTicker;
    std::function<void(const QByteArray& oggOpus, int ms)> noteChatNarration;
    std::function<void(const QString& id)> noteTutorSessionId;
    std::optional<QString> tutorSessionId;
    bool storedSessionShown = false;
    // The whiteboard lab while it records a tutor lesson.
    bool labRecording = false;
    std::function<void(const native::BrioWbStep& step)> labRecordStep;
    std::function<void()> labStudentAnswerPrompt;
    std::function<void(const QString& transcript)> labStudentReplyTo;

private:
    void handleControl(const QString& action);
    void handleWbStep(const native::BrioWbStep& step);
    void sendConnectedBurst();
    void restartSpeechSettle();
    void fadeTutorMarks(const QString& anchor);
    void chainBoardChunk(quint32 step, QByteArray wbc);
    QCoro::Task<void> runBoardChain();
    // The step's chunk loaded (or failed): its subtitle shows now or when the board gets there.
    void stepCaptionLoaded(quint32 step, bool loaded);
    void dropStepCaptions();

    AppState& state_;
    std::unique_ptr<TimerHandle> drainTimer_;
    std::unique_ptr<TimerHandle> speechSettleTimer_, subtitleTimer_, promptRevealTimer_, promptSpeechTimer_,
        turnSettleTimer_;
    std::map<QString, std::unique_ptr<TimerHandle>> fadeTimers_;
    std::deque<std::pair<quint32, QByteArray>> boardChunks_;
    QString lastSaid_; // the tutor's last reply line, which the next speech clip speaks
    struct StepCaption {
        double atMs = 0; // board time
        QString text;
        qint64 durationMs = 0;
    };
    std::map<quint32, StepCaption> loadingCaptions_; // steps whose chunk is still to load
    std::deque<StepCaption> dueCaptions_;            // loaded, waiting for the board, in order
    bool boardChainRunning_ = false;
    std::vector<quint32> voiceoverOrder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
