// The chat board of AppStateBoardSessions: one recorded board per conversation, its narration
// clips, and the board card and picture lines it adds to the live chat.
#include "log/log.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "tutor/brio_audio.h"
#include "whiteboard/board_recorder.h"

#include <cmath>

namespace quirn {

using whiteboard::BoardClip;
using whiteboard::BoardSession;
using whiteboard::TimedCmd;

// Raising chatBoardRecording is what makes beginBoardRecording() refuse, just as a running page
// recording is refused here. Clips, card count and command times are reset together, because the
// clip ranges of cards are counted from the start of the recording.
bool AppStateBoardSessions::beginChatBoardRecording(const QString& title) {
    AppStateBrioEvents& events = state_.brioEvents();
    if (recorder_->isRecording() || recorder_->isEnding() || events.chatBoardRecording || shownStoredSession)
        return false;
    events.chatBoardRecording = true;
    events.spokenLine.clear();
    events.stepVoiceovers.clear();
    boardClips_.clear();
    cardedClips_ = 0;
    chatTimes_.clear();
    chatStartedAt_ = whiteboard::boardInstantFromMs(Clock::instance().wallMs());
    chatTitle_ = title;
    // Kept apart from boardMode, which openStoredSession() overwrites; the snapshot uses this one
    // and so keeps the mode the conversation began with.
    chatMode_ = whiteboard::boardModeFromLearningChoice(state_.brio().learningStyle);
    boardMode = chatMode_;
    debugPrint(QStringLiteral("[chatboard] turn begins \u2014 clips reset, mode %1")
                   .arg(QString::fromLatin1(whiteboard::boardModeName(chatMode_))));
    return true;
}

// Take the last snapshot before calling this: afterwards the flag is down and snapshotChatBoard()
// returns none, and the clips are gone. Title, mode and start time stay until the next begin
// overwrites them.
void AppStateBoardSessions::endChatBoardRecording() {
    state_.brioEvents().chatBoardRecording = false;
    boardClips_.clear();
    cardedClips_ = 0;
    chatTimes_.clear();
}

// A clip is placed at the board time of the latest frame given to noteBoardFrame(), so narration
// and drawing share one clock. Sound that arrives outside a recording is dropped with a debug
// line, an empty packet silently.
void AppStateBoardSessions::noteChatNarration(const QByteArray& oggOpus, int durationMs) {
    if (!state_.brioEvents().chatBoardRecording) {
        debugPrint(QStringLiteral("[chatboard] narration dropped \u2014 not recording (%1b)").arg(oggOpus.size()));
        return;
    }
    if (oggOpus.isEmpty()) return;
    BoardClip clip;
    // A board clock that is not a number would make the whole board unsavable; such a clip starts
    // at the board's beginning instead.
    clip.atMs = std::isfinite(boardMs) ? boardMs : 0;
    clip.bytes = oggOpus;
    clip.durationMs = durationMs;
    boardClips_.push_back(std::move(clip));
    debugPrint(QStringLiteral("[chatboard] clip %1 at %2ms (%3b)")
                   .arg(boardClips_.size() - 1)
                   .arg(std::llround(boardClips_.back().atMs))
                   .arg(oggOpus.size()));
}

std::optional<BoardSession> AppStateBoardSessions::snapshotChatBoard() const {
    const whiteboard::DrawCmdList& commands = state_.filum().boardCommands();
    const bool recording = state_.brioEvents().chatBoardRecording;
    if (!recording || !commands || commands->empty()) {
        debugPrint(QStringLiteral("[chatboard] no snapshot \u2014 recording=%1 cmds=%2")
                       .arg(recording ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(commands ? commands->size() : 0));
        return std::nullopt;
    }
    BoardSession s;
    s.mode = chatMode_;
    // Zero counts as no start time; the present time then stands in for it.
    s.startedAt = chatStartedAt_ ? chatStartedAt_ : whiteboard::boardInstantFromMs(Clock::instance().wallMs());
    s.title = chatTitle_;
    // A command JSON cannot hold would fail every later save of the conversation's board: it is
    // left out of the snapshot (the live board never shows one either).
    std::vector<TimedCmd> timed = whiteboard::pairCommandsWithTimings(*commands, chatTimes_.times());
    // Dropped only after pairing, so each remaining command keeps its own time. Removing commands
    // first would shift the later ones against the list of times.
    std::erase_if(timed, [](const TimedCmd& t) { return !whiteboard::drawCmdIsFinite(t.c); });
    s.cmds = std::make_shared<const std::vector<TimedCmd>>(std::move(timed));
    // The clips are copied, so narration added later does not change a snapshot already handed
    // out.
    s.clips = std::make_shared<const std::vector<BoardClip>>(boardClips_);
    s.remoteId = state_.brioEvents().tutorSessionId;
    return s;
}

// The card covers the clips added since the previous card, end not included. With clipBase 4, 2
// clips already carded and 5 recorded, it names 6 to 9, which are clips 6, 7 and 8, and
// cardedClips_ becomes 5. A further card without new narration gets the empty range 9 to 9.
// clipBase is not added to cardedClips_, so pass the same base throughout a recording.
void AppStateBoardSessions::addChatBoardMessage(double fromMs, double toMs, int clipBase) {
    const int clipFrom = clipBase + cardedClips_;
    const int clipTo = clipBase + int(boardClips_.size());
    cardedClips_ = int(boardClips_.size());
    debugPrint(QStringLiteral("[chatboard] card: board %1\u2192%2ms, clips %3\u2192%4")
                   .arg(std::llround(fromMs))
                   .arg(std::llround(toMs))
                   .arg(clipFrom)
                   .arg(clipTo));
    ChatMessage m;
    m.isUser = false;
    m.text = QStringLiteral("Brio explained this");
    m.boardFromMs = fromMs;
    m.boardToMs = toMs;
    m.clipFrom = clipFrom;
    m.clipTo = clipTo;
    state_.brioEvents().chatMessages.push_back(std::move(m));
    state_.notifyListeners();
}

// The picture counts as a line of the student. Sent without text, it is passed over by
// openingStudentLine() when a board is named.
void AppStateBoardSessions::addChatPictureMessage(const QString& file, const QString& text) {
    ChatMessage m;
    m.isUser = true;
    m.text = text;
    m.inkFile = file;
    m.isAttachment = true;
    state_.brioEvents().chatMessages.push_back(std::move(m));
    state_.notifyListeners();
}

void AppStateBoardSessions::stopBoardClips() {
    state_.brioAudio().stopPlayback();
}

} // namespace quirn
