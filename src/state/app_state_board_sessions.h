#pragma once
// AppStateBoardSessions: what Brio taught on a page, kept. While the tutor writes on the whiteboard
// beside a notebook page the board is recorded as a board session of that page in the notebook
// store (3 s after the last new command and once more when the board stops); each page's stored
// sessions are loaded once when the page is shown, listed for the canvas's "Taught" tab, shown
// again on the whiteboard (replayed in real time or whole), continued with the tutor, and deleted.
// It also remembers the tutor service's id of the running session, so a recording can be
// continued later.
//
// Store and service failures are debug lines and leave the state as it was. UI thread only.
#include "whiteboard/board_command_times.h"
#include "whiteboard/board_session.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
struct PageRenumbering;
namespace whiteboard {
class BoardRecorder;
} // namespace whiteboard

// One stored turn of a tutor session's history.
struct TutorHistoryTurn {
    QString role, text;
};

class AppStateBoardSessions {
public:
    static constexpr const char* kDeviceLabel = "quirn on Windows";

    explicit AppStateBoardSessions(AppState& state);
    ~AppStateBoardSessions();

    // --- recording -----------------------------------------------------------------------------
    // Starts recording `page` (refused while a recording runs or a stored session is shown).
    bool beginBoardRecording(int page, const QString& title);
    // The student's first line of the live chat, for a new recording's title (80 characters at most).
    QString openingStudentLine() const;
    // After every frame of the live board.
    void noteBoardFrame(double ms);
    // The final save of the page recording; the recording is over once it completed.
    QCoro::Task<void> endBoardRecording();
    void noteTutorSessionId(const QString& id);
    std::optional<int> recordingPage() const;
    std::optional<int64_t> recordingStoreId() const;
    double boardMs = 0;

    // --- what the whiteboard shows -------------------------------------------------------------
    whiteboard::BoardMode boardMode = whiteboard::BoardMode::practice;
    std::optional<int> boardPage; // the page the whiteboard's content belongs to
    std::optional<whiteboard::BoardSession> shownStoredSession;

    // --- stored sessions -----------------------------------------------------------------------
    // The open notebook's sessions of each page loaded so far, in store order. Entries are
    // replaced, never changed in place.
    std::map<int, std::vector<whiteboard::BoardSession>> boardSessionsByPage;
    QCoro::Task<void> loadPageSessions(int page);
    std::vector<whiteboard::BoardSession> sessionsOnPage(int page) const;
    std::vector<whiteboard::BoardSession> currentPageSessions() const;
    void openStoredSession(const whiteboard::BoardSession& session);
    void closeStoredSession();
    void restartStoredSession();
    // Shows the session and resumes its tutor session; true when the tutor connected.
    QCoro::Task<bool> continueStoredSession(whiteboard::BoardSession session);
    QCoro::Task<void> deleteStoredSession(whiteboard::BoardSession session);

    // The learning service's history of a tutor session (filled by the state from its client).
    std::function<QCoro::Task<std::vector<TutorHistoryTurn>>(QString sessionId)> tutorSessionHistory;
    // Fills an empty live chat from the tutor session's history.
    QCoro::Task<void> restoreTranscript(QString remoteId);

    whiteboard::BoardRecorder& recorder() { return *recorder_; }

    // --- the chat board --------------------------------------------------------------------------
    // In chat mode one board spans every turn of a conversation: it starts with the student's first
    // typed message and ends when the conversation's session ends. Its commands are stamped like a
    // page recording's (without a save timer: the chat store keeps it), its narration is kept as
    // clips, and each closed turn that drew something new becomes a board card line of the chat.
    // Refused like a page recording; a send while the chat board is recorded changes nothing.
    bool beginChatBoardRecording(const QString& title);
    void endChatBoardRecording();
    void noteChatNarration(const QByteArray& oggOpus, int durationMs);
    // The chat board as a session (commands JSON cannot hold are left out); none without a
    // recording or commands.
    std::optional<whiteboard::BoardSession> snapshotChatBoard() const;
    // `clipBase`: the clips the conversation's board held before this recording's (a board
    // continued from an earlier connection), so the card's clip range names the board's clips.
    void addChatBoardMessage(double fromMs, double toMs, int clipBase = 0);
    void addChatPictureMessage(const QString& file, const QString& text);
    // Stops every clip of tutor audio, as a paused board card does.
    void stopBoardClips();
    const std::vector<whiteboard::BoardClip>& boardClips() const { return boardClips_; }
    int cardedClips() const { return cardedClips_; }

private:
    void playSession(const whiteboard::BoardSession& session);
    void setShown(std::optional<whiteboard::BoardSession> session);
    void savedOnPage(int page, const whiteboard::BoardSession& saved);
    void renumber(const PageRenumbering& renumbering);

    AppState& state_;
    std::unique_ptr<whiteboard::BoardRecorder> recorder_;
    // The chat board's recording.
    std::vector<whiteboard::BoardClip> boardClips_;
    int cardedClips_ = 0;
    whiteboard::BoardCommandTimes chatTimes_;
    whiteboard::BoardInstant chatStartedAt_ = 0;
    QString chatTitle_;
    whiteboard::BoardMode chatMode_ = whiteboard::BoardMode::practice;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
