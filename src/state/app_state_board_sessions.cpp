/*
 * Records the live whiteboard as sessions of notebook pages, keeps them in the native store, and
 * plays them back or hands them to the tutor to go on. A recording starts in
 * beginBoardRecording(), is fed by noteBoardFrame() and closed by endBoardRecording(); the
 * recorder saves through nativeBoardStore() and reports to savedOnPage(), which updates
 * boardSessionsByPage. Showing a page fills the same map through loadPageSessions(). Store and
 * network work suspends, so the code checks alive_ afterwards and, where a page's list is changed,
 * also the notebook and the page's present number.
 */
#include "state/app_state_board_sessions.h"

#include "bridge/api/storage_api.h"
#include "ink/page_remap.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "whiteboard/board_recorder.h"
#include "whiteboard/live_board.h"

#include <QtCore/QDateTime>

#include <algorithm>

namespace quirn {

using whiteboard::BoardMode;
using whiteboard::BoardSession;

namespace {

QString device() {
    return QString::fromLatin1(AppStateBoardSessions::kDeviceLabel);
}

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The lambdas capture nothing: a coroutine lambda keeps its parameters in its own frame, but
// captures stay in the lambda object and would dangle if that went away during a save. The json is
// taken by value for the same reason.
whiteboard::BoardStore nativeBoardStore() {
    whiteboard::BoardStore store;
    store.insert = [](int page, std::string json, double nowMs) -> QCoro::Task<int64_t> {
        auto saving = native::storageSaveBoardSession(quint32(page), QString::fromStdString(json), nowMs, device());
        const qint32 id = co_await saving;
        co_return int64_t(id);
    };
    store.update = [](int64_t id, std::string json, double nowMs) -> QCoro::Task<void> {
        auto updating = native::storageUpdateBoardSession(quint32(id), QString::fromStdString(json), nowMs, device());
        co_await updating;
    };
    return store;
}

} // namespace

AppStateBoardSessions::AppStateBoardSessions(AppState& state)
    : state_(state), recorder_(std::make_unique<whiteboard::BoardRecorder>(nativeBoardStore())) {
    recorder_->onSaved = [this](int page, const BoardSession& saved) { savedOnPage(page, saved); };
    recorder_->log = [](const std::string& line) { debugPrint(QString::fromStdString(line)); };
    // Another notebook's pages load their own sessions.
    state_.library().addSwitchReset([this] { boardSessionsByPage.clear(); });
    state_.pages().addPageRenumbering([this](const PageRenumbering& r) { renumber(r); });
    // An entry counts as loaded even when its list is empty, so a page without sessions is not
    // asked for again. A failed load leaves no entry, and the next showing tries once more.
    state_.pages().addPageShown([this](int page) {
        if (!boardSessionsByPage.count(page)) loadPageSessions(page);
    });
}

// Suspended coroutines hold their own copy of the alive_ pointer, so the flag outlives this object
// and tells them not to touch its members when they resume.
AppStateBoardSessions::~AppStateBoardSessions() {
    *alive_ = false;
}

// --- recording -----------------------------------------------------------------------------------

std::optional<int> AppStateBoardSessions::recordingPage() const {
    return recorder_->page();
}

std::optional<int64_t> AppStateBoardSessions::recordingStoreId() const {
    return recorder_->storeId();
}

bool AppStateBoardSessions::beginBoardRecording(int page, const QString& title) {
    // The whiteboard lab keeps its lessons in its own recordings: they never become what Brio
    // taught on the student's page.
    if (recorder_->isRecording() || recorder_->isEnding() || state_.brioEvents().chatBoardRecording ||
        shownStoredSession || state_.brioEvents().labRecording)
        return false;
    const BoardMode mode = whiteboard::boardModeFromLearningChoice(state_.brio().learningStyle);
    // The recorder may still refuse. The board's mode, page and width are set only after it
    // accepted, so a refused start leaves them as they were.
    if (!recorder_->begin(page, title, mode, state_.brioEvents().tutorSessionId)) return false;
    boardMode = mode;
    boardPage = page;
    // A practice board takes its narrower place beside the page (set quietly: the step notifies).
    if (mode == BoardMode::practice) state_.brioEvents().whiteboardWidthFrac = 0.4;
    QString line = QStringLiteral("[board] recording page %1 as %2").arg(page).arg(whiteboard::boardModeName(mode));
    if (!title.isEmpty()) line += QStringLiteral(" \u2014 \"%1\"").arg(title);
    debugPrint(line);
    return true;
}

QString AppStateBoardSessions::openingStudentLine() const {
    // What the student asked for when the board began: their latest line of this call. The first
    // line of the chat would name the board after an earlier request ("quiz") or after the open
    // chat thread; a pick from a prompt ("Just show me") says how, not what.
    const std::vector<ChatMessage>& chat = state_.brioEvents().chatMessages;
    const std::size_t first = std::min(state_.brioEvents().callFirstMessage, chat.size());
    // Walks from the newest line back to the call's first: with 5 lines and first = 3 it looks at
    // 4, then 3. The min() above keeps the start inside the chat if the list is now shorter than
    // callFirstMessage, and the loop then does nothing.
    for (std::size_t i = chat.size(); i-- > first;) {
        const ChatMessage& m = chat[i];
        if (!m.isUser || m.answersPrompt) continue;
        QString text = m.text;
        // Spoken lines can carry a microphone mark. It is cut out before trimming, so a line
        // holding nothing but the mark counts as empty and an older one is tried.
        const int mic = text.indexOf(QStringLiteral("🎤 "));
        if (mic >= 0) text.remove(mic, QStringLiteral("🎤 ").size());
        text = text.trimmed();
        if (text.isEmpty()) continue;
        // A text of 81 or more UTF-16 units is cut to 80 and gets an ellipsis, so the result can
        // be 81 long; one of exactly 80 stays whole.
        if (text.size() > 80) text = text.left(80) + QChar(0x2026);
        return text;
    }
    return {};
}

// boardMs is kept for noteChatNarration(), which stamps clips with it. During a chat recording the
// command list is dereferenced, so it must exist by then; the times noted here are what
// snapshotChatBoard() pairs with the commands.
void AppStateBoardSessions::noteBoardFrame(double ms) {
    boardMs = ms;
    recorder_->noteFrame(ms, state_.filum().boardCommands());
    if (state_.brioEvents().chatBoardRecording) chatTimes_.note(ms, state_.filum().boardCommands()->size());
}

// While the recorder still reports that it is ending, both begin methods refuse, so a new board
// cannot start in the middle of the final save.
QCoro::Task<void> AppStateBoardSessions::endBoardRecording() {
    auto ending = recorder_->end();
    co_await ending;
}

void AppStateBoardSessions::noteTutorSessionId(const QString& id) {
    if (id.isEmpty()) return;
    // A recording on screen carries the id within 3 s.
    recorder_->noteRemoteId(id);
    state_.notifyListeners();
}

// Called by the recorder after a save. The first save of a session appends it, and later ones with
// the same id replace it at its place, so repeated saves of one recording give one list entry. The
// list is changed as a copy and then put back whole.
void AppStateBoardSessions::savedOnPage(int page, const BoardSession& saved) {
    state_.markDocumentChanged();
    auto it = boardSessionsByPage.find(page);
    std::vector<BoardSession> list = it == boardSessionsByPage.end() ? std::vector<BoardSession>{} : it->second;
    const auto same = std::find_if(list.begin(), list.end(), [&](const BoardSession& s) { return s.id == saved.id; });
    if (same != list.end())
        *same = saved;
    else
        list.push_back(saved);
    boardSessionsByPage[page] = std::move(list);
    state_.notifyListeners();
}

// --- stored sessions -----------------------------------------------------------------------------

QCoro::Task<void> AppStateBoardSessions::loadPageSessions(int page) {
    // The cast to quint32 below would turn -1 into page 4294967295.
    if (page < 0) co_return;
    auto alive = alive_;
    // Both marks are taken before the wait. They show afterwards whether another notebook was
    // opened, in which case the rows are dropped, and whether pages moved in the meantime.
    const quint64 generation = state_.library().switchGeneration();
    const std::size_t layout = state_.pages().layoutMark();
    QList<native::BoardSessionDto> rows;
    try {
        auto loading = native::storageLoadBoardSessions(quint32(page));
        rows = co_await loading;
    } catch (const std::exception& e) {
        if (*alive)
            debugPrint(QStringLiteral("[board] could not load sessions for page %1: %2").arg(page).arg(what(e)));
        co_return;
    }
    if (!*alive || state_.library().switchGeneration() != generation) co_return;
    // The rows belong to the page as it was numbered when the load began. If page 4 has become
    // page 5 during the wait, the list is filed under 5; if the page is gone, it is dropped.
    const std::optional<int> now = state_.pages().pageNow(page, layout);
    if (!now) co_return;
    std::vector<BoardSession> sessions;
    for (const native::BoardSessionDto& row : rows) {
        // A row that does not read is left out; the others still show.
        if (auto s = BoardSession::decode(row.json.toStdString(), int64_t(row.id))) sessions.push_back(std::move(*s));
    }
    boardSessionsByPage[*now] = std::move(sessions);
    state_.notifyListeners();
}

// Hands out a copy, so a caller's list stays valid when a save or delete replaces the entry. A
// page that is not loaded looks the same as one without sessions.
std::vector<BoardSession> AppStateBoardSessions::sessionsOnPage(int page) const {
    const auto it = boardSessionsByPage.find(page);
    return it == boardSessionsByPage.end() ? std::vector<BoardSession>{} : it->second;
}

std::vector<BoardSession> AppStateBoardSessions::currentPageSessions() const {
    return sessionsOnPage(state_.currentPage);
}

// The only setter used here for the shown session: it keeps the storedSessionShown flag of the
// events in step with it. Assigning shownStoredSession directly would leave that flag stale.
void AppStateBoardSessions::setShown(std::optional<BoardSession> session) {
    shownStoredSession = std::move(session);
    state_.brioEvents().storedSessionShown = shownStoredSession.has_value();
}

void AppStateBoardSessions::playSession(const BoardSession& session) {
    state_.filum().liveBoard().playSession(session);
}

// The stop has to come first, because it also forgets the shown session; setting that earlier
// would lose it again. The page is the current one, not one read from the session.
void AppStateBoardSessions::openStoredSession(const BoardSession& session) {
    // Stopping ends (and saves) a recording first.
    state_.filum().stopFilum();
    AppStateBrioEvents& events = state_.brioEvents();
    boardMode = session.mode;
    setShown(session);
    boardPage = state_.currentPage;
    events.whiteboardRevealed = true;
    events.whiteboardCollapsed = false;
    playSession(session);
    state_.notifyListeners();
}

void AppStateBoardSessions::closeStoredSession() {
    // Without this check a call with nothing shown would go on to stop a live board.
    if (!shownStoredSession) return;
    setShown(std::nullopt);
    state_.filum().stopFilum();
    state_.brioEvents().whiteboardRevealed = false;
    state_.notifyListeners();
}

void AppStateBoardSessions::restartStoredSession() {
    if (!shownStoredSession || shownStoredSession->isEmpty()) return;
    // A copy is needed because stopFilum() clears shownStoredSession, which would leave a
    // reference to it with nothing to play.
    const BoardSession session = *shownStoredSession;
    state_.filum().stopFilum();
    setShown(session); // the stop forgot it; it stays under review
    boardPage = state_.currentPage;
    playSession(session);
    state_.notifyListeners();
}

// The session is taken by value because the coroutine suspends. canContinue() has to guarantee a
// remoteId, which is dereferenced right after it.
QCoro::Task<bool> AppStateBoardSessions::continueStoredSession(BoardSession session) {
    if (!session.canContinue()) co_return false;
    const QString remote = *session.remoteId;
    auto alive = alive_;
    openStoredSession(session);
    // Set before connecting, so the id is in place for the new session, and taken back when the
    // connect fails so that a later ordinary connect does not resume this session. After a failure
    // the stored session stays on screen.
    state_.brio().resumeSessionId = remote;
    auto connecting = state_.brio().brioConnectAwait();
    const bool connected = co_await connecting;
    if (!*alive) co_return false;
    if (!connected) {
        state_.brio().resumeSessionId.reset();
        debugPrint(QStringLiteral("[board] could not connect to continue session %1").arg(remote));
        co_return false;
    }
    // The session's drawing stays up and becomes the live board.
    setShown(std::nullopt);
    state_.notifyListeners();
    // Started but not awaited: the result is true as soon as the tutor is connected, and the old
    // lines turn up in the chat later or, if fetching fails, not at all.
    restoreTranscript(remote);
    co_return true;
}

QCoro::Task<void> AppStateBoardSessions::restoreTranscript(QString remoteId) {
    if (!tutorSessionHistory) co_return;
    auto alive = alive_;
    std::vector<TutorHistoryTurn> turns;
    try {
        auto fetching = tutorSessionHistory(remoteId);
        turns = co_await fetching;
    } catch (const std::exception& e) {
        if (*alive) debugPrint(QStringLiteral("[board] could not restore the transcript: ") + what(e));
        co_return;
    }
    if (!*alive) co_return;
    auto& chat = state_.brioEvents().chatMessages;
    // A restored history is never mixed into a conversation already under way.
    if (turns.empty() || !chat.empty()) co_return;
    for (const TutorHistoryTurn& turn : turns) {
        // Blank turns are skipped. The others are stamped with the present time, since a history
        // turn carries only a role and a text.
        if (turn.text.trimmed().isEmpty()) continue;
        ChatMessage m;
        m.isUser = turn.role == QLatin1String("user");
        m.text = turn.text;
        m.at = QDateTime::currentDateTime();
        chat.push_back(std::move(m));
    }
    state_.notifyListeners();
}

// The store goes first and the list follows only after it succeeded, so a failed delete leaves the
// session visible. A session without an id was never stored and is ignored.
QCoro::Task<void> AppStateBoardSessions::deleteStoredSession(BoardSession session) {
    if (!session.id) co_return;
    const int64_t id = *session.id;
    // Read before the wait, as the student may turn to another page while the store works.
    const int page = state_.currentPage;
    auto alive = alive_;
    const quint64 generation = state_.library().switchGeneration();
    const std::size_t layout = state_.pages().layoutMark();
    try {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        auto deleting = native::storageDeleteBoardSession(quint32(id), now, device());
        co_await deleting;
    } catch (const std::exception& e) {
        if (*alive) debugPrint(QStringLiteral("[board] could not delete session %1: %2").arg(id).arg(what(e)));
        co_return;
    }
    if (!*alive || state_.library().switchGeneration() != generation) co_return;
    if (const std::optional<int> now = state_.pages().pageNow(page, layout)) {
        std::vector<BoardSession> list = sessionsOnPage(*now);
        std::erase_if(list, [id](const BoardSession& s) { return s.id == id; });
        // Only an existing entry is replaced. Creating an empty one for a page not loaded yet
        // would make the page-shown callback skip its load.
        if (boardSessionsByPage.count(*now)) boardSessionsByPage[*now] = std::move(list);
    }
    if (shownStoredSession && shownStoredSession->id == id) closeStoredSession();
    state_.markDocumentChanged();
    state_.notifyListeners();
}

// Keeps what is keyed by page number in line after pages moved or went: the session lists, the
// running recording and the board's page. For a page that no longer exists the renumbering gives
// none; the recorder is handed that as it is, and boardPage is cleared.
void AppStateBoardSessions::renumber(const PageRenumbering& renumbering) {
    renumberPages(boardSessionsByPage, renumbering);
    if (const std::optional<int> recorded = recorder_->page()) recorder_->renumberPage(renumbering(*recorded));
    if (boardPage) {
        if (const std::optional<int> k = renumbering(*boardPage))
            boardPage = *k;
        else
            boardPage.reset();
    }
}

} // namespace quirn
