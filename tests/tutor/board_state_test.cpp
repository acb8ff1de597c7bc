// The tutor's whiteboard inside AppState, against the simulated tutor and the real notebook store
// on the fake clock: a board the tutor draws is recorded beside the page and saved once, carries
// the tutor session's id, is saved before its notebook closes, and comes back in the page's list
// to be shown whole, replayed, continued or removed.
#include "tutor_fixture.h"

#include "bridge/api/storage_api.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_filum.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "whiteboard/board_recorder.h"
#include "whiteboard/live_board.h"

#include <QtCore/QDir>

namespace quirn {
namespace {

using test::Started;
using whiteboard::BoardMode;
using whiteboard::BoardSession;
using whiteboard::DrawCmd;

class BoardState : public test::TutorFixture {
protected:
    void TearDown() override {
        TutorFixture::TearDown();
        if (opened) native::storageClose();
    }
    void openBooks() {
        QDir().mkpath(temp.file("books"));
        test::waitTask(state->library().openLibrary(temp.file("books")));
        opened = true;
    }
    bool opened = false;
    // A connected session with a notebook open on its first page.
    void connect() {
        start();
        openBooks();
        ASSERT_TRUE(state->library().currentNotebook);
        Started connecting(brio().brioConnectAwait());
        ASSERT_TRUE(until([&] { return connecting.done(); }));
        ASSERT_TRUE(test::waitTask(std::move(connecting.task)));
        ASSERT_TRUE(until([&] { return events().tutorSessionId.has_value(); }));
    }
    // Asks for the board, waits until all three of its steps are loaded, then lets it draw a few
    // frames. The steps come over real sockets while board time is the fake clock's, so the wait
    // must not move the clock: under load the scene of the first steps would complete (the loop
    // pauses until the next step) and the 3 s save would run before the turn had arrived.
    void drawBoard() {
        brio().brioSendText(QStringLiteral("show me on the board please"));
        ASSERT_TRUE(until([&] { return events().turnBoardSteps == 3 && !events().boardStepsLoading(); }, 8000));
        ASSERT_TRUE(filum().liveBoard().isRunning());
        ASSERT_TRUE(until([&] {
            frames(4);
            return filum().boardCommands()->size() >= 3;
        }));
    }
    // Moves the fake clock on by `n` display frames.
    void frames(int n) {
        for (int i = 0; i < n; ++i) fake.clock.advance(16);
    }
    std::vector<BoardSession> storedOn(int page) {
        std::vector<BoardSession> out;
        const QList<native::BoardSessionDto> rows = test::waitTask(native::storageLoadBoardSessions(quint32(page)));
        for (const auto& row : rows)
            if (auto s = BoardSession::decode(row.json.toStdString(), row.id)) out.push_back(*s);
        return out;
    }
    AppStateFilum& filum() { return state->filum(); }
    AppStateBoardSessions& sessions() { return state->boardSessions(); }
};

TEST_F(BoardState, TheTutorsBoardIsRecordedBesideThePageAndSavedOnceWithItsSessionId) {
    connect();
    drawBoard();
    EXPECT_EQ(sessions().recordingPage(), 0);
    EXPECT_EQ(sessions().boardPage, 0);
    EXPECT_EQ(sessions().boardMode, BoardMode::practice);
    EXPECT_DOUBLE_EQ(events().whiteboardWidthFrac, 0.4);
    EXPECT_TRUE(events().whiteboardRevealed);
    EXPECT_TRUE(filum().boardHasContent());
    EXPECT_TRUE(storedOn(0).empty()); // nothing is written while commands keep coming

    // Let the board finish (every step is in, so a paused loop means a complete scene), then 3 s
    // without a new command: one insert.
    ASSERT_TRUE(until([&] {
        frames(30);
        return !filum().liveBoard().isRunning();
    }));
    fake.clock.advance(3000);
    ASSERT_TRUE(until([&] { return sessions().recordingStoreId().has_value(); }));
    const std::vector<BoardSession> listed = sessions().currentPageSessions();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, sessions().recordingStoreId());
    EXPECT_EQ(listed[0].remoteId, QStringLiteral("sim-1"));
    EXPECT_EQ(listed[0].title, QStringLiteral("show me on the board please"));
    EXPECT_EQ(listed[0].cmds->size(), filum().boardCommands()->size());

    // Stopping the board saves it once more into the same row and ends the recording.
    events().hideWhiteboard();
    ASSERT_TRUE(until([&] { return !sessions().recordingPage().has_value(); }));
    const std::vector<BoardSession> stored = storedOn(0);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, listed[0].id);
    EXPECT_EQ(sessions().currentPageSessions().size(), 1u);
    EXPECT_TRUE(filum().boardCommands()->empty());
}

TEST_F(BoardState, ALessonTheLabRecordsIsNotTaughtOnThePage) {
    connect();
    events().labRecording = true;
    drawBoard();
    EXPECT_FALSE(sessions().recordingPage().has_value());
    ASSERT_TRUE(until([&] {
        frames(30);
        return !filum().liveBoard().isRunning();
    }));
    fake.clock.advance(3000);
    events().hideWhiteboard();
    settle();
    EXPECT_TRUE(storedOn(0).empty());
    EXPECT_TRUE(sessions().currentPageSessions().empty());
    events().labRecording = false;
}

TEST_F(BoardState, ANotebookSwitchSavesTheBoardIntoTheNotebookItWasDrawnBeside) {
    connect();
    drawBoard();
    const QString first = state->library().currentNotebook->id;
    ASSERT_FALSE(sessions().recordingStoreId().has_value()); // not saved yet
    // A second notebook, opened while the tutor is still writing on the first one's page.
    test::waitTask(state->library().createNotebook(0xFF3366AA, QStringLiteral("Physics"), QString()));
    ASSERT_NE(state->library().currentNotebook->id, first);
    EXPECT_FALSE(sessions().recordingPage().has_value());
    EXPECT_TRUE(sessions().boardSessionsByPage.count(0) == 0 || sessions().currentPageSessions().empty());
    EXPECT_TRUE(storedOn(0).empty()); // the new notebook has none

    for (const auto& nb : state->library().notebooks)
        if (nb.id == first) test::waitTask(state->library().openNotebook(nb));
    ASSERT_EQ(state->library().currentNotebook->id, first);
    ASSERT_EQ(storedOn(0).size(), 1u);
    EXPECT_GE(storedOn(0)[0].cmds->size(), 3u);
}

// A stored session made by hand: three commands at 0, 500 and 1500 ms.
BoardSession handMade(BoardMode mode, std::optional<QString> remote = std::nullopt) {
    BoardSession s;
    s.mode = mode;
    s.startedAt = whiteboard::boardInstantFromMs(1'700'000'000'000);
    s.title = QStringLiteral("fractions");
    std::vector<whiteboard::TimedCmd> cmds;
    for (int i = 0; i < 3; ++i) {
        whiteboard::DrawCmd_Circle circle;
        circle.x = 100.0 + 50 * i;
        circle.y = circle.r = 100;
        circle.color = "#ff0000";
        cmds.push_back({i == 0 ? 0 : i == 1 ? 500 : 1500, DrawCmd{circle}});
    }
    s.cmds = std::make_shared<const std::vector<whiteboard::TimedCmd>>(std::move(cmds));
    s.remoteId = std::move(remote);
    return s;
}

TEST_F(BoardState, AStoredSessionShowsWholeOrReplaysAndIsRemovedFromItsPage) {
    start();
    openBooks();
    for (BoardMode mode : {BoardMode::practice, BoardMode::lecture}) {
        const std::string json = handMade(mode).encode();
        test::waitTask(native::storageSaveBoardSession(0, QString::fromStdString(json), 1.0, "test"));
    }
    test::waitTask(native::storageSaveBoardSession(0, QStringLiteral("{not a board"), 1.0, "test"));
    test::waitTask(sessions().loadPageSessions(0));
    const std::vector<BoardSession> listed = sessions().currentPageSessions();
    ASSERT_EQ(listed.size(), 2u); // the unreadable row is left out

    sessions().openStoredSession(listed[0]); // practice: all at once
    EXPECT_EQ(filum().boardCommands()->size(), 3u);
    EXPECT_TRUE(events().whiteboardRevealed);
    EXPECT_TRUE(events().storedSessionShown);
    EXPECT_TRUE(filum().boardHasContent());
    sessions().restartStoredSession();
    EXPECT_EQ(filum().boardCommands()->size(), 3u);
    EXPECT_TRUE(sessions().shownStoredSession.has_value());

    sessions().openStoredSession(listed[1]); // lecture: replayed as it was written
    EXPECT_EQ(sessions().boardMode, BoardMode::lecture);
    frames(1);
    EXPECT_EQ(filum().boardCommands()->size(), 1u);
    fake.clock.advance(600);
    EXPECT_EQ(filum().boardCommands()->size(), 2u);
    fake.clock.advance(1000);
    EXPECT_EQ(filum().boardCommands()->size(), 3u);
    EXPECT_TRUE(filum().liveBoard().isRunning());
    fake.clock.advance(400); // 400 ms after the last command the loop stops
    EXPECT_FALSE(filum().liveBoard().isRunning());

    // Removing the shown session closes it; the list and the store lose it.
    test::waitTask(sessions().deleteStoredSession(listed[1]));
    EXPECT_FALSE(sessions().shownStoredSession.has_value());
    EXPECT_FALSE(events().whiteboardRevealed);
    EXPECT_EQ(sessions().currentPageSessions().size(), 1u);
    EXPECT_EQ(storedOn(0).size(), 1u);
    BoardSession unsaved = handMade(BoardMode::practice);
    test::waitTask(sessions().deleteStoredSession(unsaved)); // no store id: nothing happens
    EXPECT_EQ(sessions().currentPageSessions().size(), 1u);
}

TEST_F(BoardState, ContinuingNeedsARemoteIdAndRestoresTheTranscriptIntoAnEmptyChatOnly) {
    start();
    openBooks();
    settle(); // what an earlier session left in the native queue is drained first
    EXPECT_FALSE(test::waitTask(sessions().continueStoredSession(handMade(BoardMode::practice))));
    EXPECT_FALSE(brio().brioConnected);
    EXPECT_EQ(tutor->sessionsOpened(), 0);

    sessions().tutorSessionHistory = [](QString id) -> QCoro::Task<std::vector<TutorHistoryTurn>> {
        EXPECT_EQ(id, QStringLiteral("sim-old"));
        co_return std::vector<TutorHistoryTurn>{
            {"user", "what is a half of a half?"}, {"assistant", "   "}, {"assistant", " A quarter. "}};
    };
    Started continuing(sessions().continueStoredSession(handMade(BoardMode::practice, QStringLiteral("sim-old"))));
    ASSERT_TRUE(until([&] { return continuing.done(); }));
    EXPECT_TRUE(test::waitTask(std::move(continuing.task)));
    ASSERT_TRUE(until([&] { return !tutor->received("control").empty() && tutor->received("control").size() >= 3; }));
    bool resumed = false;
    for (const auto& c : tutor->received("control"))
        resumed |= c["message"] == R"({"type":"resume","session_id":"sim-old"})";
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(sessions().shownStoredSession.has_value()); // it became the live board
    EXPECT_EQ(filum().boardCommands()->size(), 3u);
    // The history: blank turns skipped, texts as received. The greeting may already be in the
    // chat, in which case nothing is mixed in.
    const auto& chat = events().chatMessages;
    if (chat.size() == 2) {
        EXPECT_TRUE(chat[0].isUser);
        EXPECT_EQ(chat[1].text, QStringLiteral(" A quarter. "));
    } else {
        for (const auto& m : chat) EXPECT_NE(m.text, QStringLiteral(" A quarter. "));
    }
}

// The service keeps the history of signed-in students only: continuing a guest's session asks
// for none (the request would only be refused), so nothing fails and nothing is mixed in.
TEST_F(BoardState, AGuestsSessionAsksForNoHistory) {
    // Were a request made, it would go where nothing answers.
    qputenv("QUIRN_CADRA_API", "http://127.0.0.1:9");
    start();
    ASSERT_TRUE(state->isGuest());
    ASSERT_TRUE(sessions().tutorSessionHistory);
    std::vector<TutorHistoryTurn> turns{{"user", "left from before"}};
    EXPECT_NO_THROW(turns = test::waitTask(sessions().tutorSessionHistory(QStringLiteral("sim-old"))));
    EXPECT_TRUE(turns.empty());
    qunsetenv("QUIRN_CADRA_API");
}

TEST_F(BoardState, TheOpeningLineAndTheBoardsWidthBesideThePage) {
    start();
    // Who wrote each line: Brio, the student, or the student's pick from a prompt.
    enum class By { brio, student, pick };
    struct Row {
        std::vector<std::pair<By, QString>> chat;
        std::size_t callFirst; // where this call's lines begin
        QString title;
    };
    const QString long90 = QString(90, QLatin1Char('x'));
    const Row rows[] = {
        {{}, 0, {}},
        {{{By::brio, "Hi, I'm Brio!"}, {By::student, "🎤   "}, {By::student, "🎤 what is 2 + 3?"}}, 0, "what is 2 + 3?"},
        {{{By::student, long90}}, 0, QString(80, QLatin1Char('x')) + QChar(0x2026)},
        // The board is named after what was asked last, not after the call's first request.
        {{{By::student, "quiz"}, {By::brio, "Which is bigger?"}, {By::student, "explain photosynthesis"}},
         0,
         "explain photosynthesis"},
        // A pick says how to teach, not what.
        {{{By::student, "show me fractions"}, {By::pick, "Just show me"}}, 0, "show me fractions"},
        // The chat thread's lines, and an earlier call's, are not this call's.
        {{{By::student, "a line of the chat thread"}, {By::brio, "Hi again!"}}, 1, {}},
        {{{By::student, "from the last call"}, {By::student, "draw a cell"}}, 1, "draw a cell"},
    };
    for (const Row& row : rows) {
        events().chatMessages.clear();
        for (const auto& [by, text] : row.chat) {
            ChatMessage m;
            m.isUser = by != By::brio;
            m.answersPrompt = by == By::pick;
            m.text = text;
            events().chatMessages.push_back(m);
        }
        events().callFirstMessage = row.callFirst;
        EXPECT_EQ(sessions().openingStudentLine(), row.title) << row.title.toStdString();
    }
    events().callFirstMessage = 0;

    struct Inset {
        bool revealed, collapsed, portrait;
        BoardMode mode;
        int boardPage;
        double inset;
    };
    const Inset insets[] = {
        {true, false, false, BoardMode::practice, 0, 400}, {true, false, true, BoardMode::practice, 0, 0},
        {true, true, false, BoardMode::practice, 0, 0},    {true, false, false, BoardMode::lecture, 0, 0},
        {true, false, false, BoardMode::practice, 1, 0},   {false, false, false, BoardMode::practice, 0, 0},
    };
    sessions().openStoredSession(handMade(BoardMode::practice));
    events().whiteboardWidthFrac = 0.4;
    for (const Inset& c : insets) {
        events().whiteboardRevealed = c.revealed;
        events().whiteboardCollapsed = c.collapsed;
        sessions().boardMode = c.mode;
        sessions().boardPage = c.boardPage;
        EXPECT_DOUBLE_EQ(filum().whiteboardInset(c.portrait, 1000), c.inset)
            << c.revealed << c.collapsed << c.portrait << int(c.mode) << c.boardPage;
    }
}

} // namespace
} // namespace quirn
