// Page recording on the fake clock with a fake store whose writes can be held open: stamping,
// the 3 s save, updates after the first insert, the remote id (each recording's own), and saves
// racing the first insert.
#include "whiteboard/board_recorder.h"
#include "whiteboard/live_board.h"

#include "support/fake_clock.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <coroutine>

namespace quirn::whiteboard {
namespace {

// Store writes wait here while it is shut. They await `pass()`, a small awaiter pointing at the gate,
// so no copy of the gate ever holds a waiting write.
struct Gate {
    bool open = true;
    std::vector<std::coroutine_handle<>> waiting;
    struct Pass {
        Gate* gate;
        bool await_ready() const { return gate->open; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
        void await_resume() const {}
    };
    Pass pass() { return Pass{this}; }
    void release() {
        open = true;
        for (auto h : std::exchange(waiting, {})) h.resume();
    }
};

struct FakeStore {
    Gate gate;
    int inserts = 0, updates = 0;
    std::vector<std::string> written;
    BoardStore store() {
        return {[this](int, std::string json, double) -> QCoro::Task<int64_t> {
                    co_await gate.pass();
                    ++inserts;
                    written.push_back(json);
                    co_return 41 + inserts;
                },
                [this](int64_t, std::string json, double) -> QCoro::Task<void> {
                    co_await gate.pass();
                    ++updates;
                    written.push_back(json);
                }};
    }
};

DrawCmdList cmds(size_t n) {
    return makeDrawCmdList(DrawCmds(n, DrawCmd_Circle{1, 2, 3, "#000000", true, 0}));
}

struct Recording {
    test::FakeClock clock;
    FakeStore fake;
    BoardRecorder rec{fake.store(), clock};
    std::vector<std::pair<int, BoardSession>> saved;
    Recording() {
        rec.onSaved = [this](int page, const BoardSession& s) { saved.emplace_back(page, s); };
    }
};

TEST(BoardRecorder, ABoardWithoutCommandsIsNeverStored) {
    Recording r;
    ASSERT_TRUE(r.rec.begin(3, QStringLiteral("What is momentum?"), BoardMode::lecture));
    EXPECT_FALSE(r.rec.begin(4, {}, BoardMode::practice)); // one recording at a time
    r.rec.noteFrame(100, cmds(0));
    r.clock.advance(5000);
    test::waitTask(r.rec.end());
    EXPECT_EQ(r.fake.inserts + r.fake.updates, 0);
    EXPECT_FALSE(r.rec.isRecording());
}

TEST(BoardRecorder, InsertsAfterThreeQuietSecondsThenUpdatesTheRow) {
    Recording r;
    r.rec.begin(3, QStringLiteral("Momentum"), BoardMode::lecture);
    r.rec.noteFrame(1234.5, cmds(5));
    EXPECT_EQ(r.rec.times().times(), std::vector<int64_t>(5, 1235));
    r.clock.advance(2000);
    r.rec.noteFrame(3000, cmds(6)); // a new command re-arms the save
    r.clock.advance(2999);
    EXPECT_EQ(r.fake.inserts, 0);
    r.clock.advance(1);
    EXPECT_EQ(r.fake.inserts, 1);
    EXPECT_EQ(r.rec.storeId(), 42);
    ASSERT_EQ(r.saved.size(), 1u);
    EXPECT_EQ(r.saved[0].first, 3);
    EXPECT_EQ(r.saved[0].second.id, 42);
    EXPECT_EQ(r.saved[0].second.cmds->back().t, 3000);

    r.rec.noteFrame(9000, cmds(6)); // nothing new: no save
    r.clock.advance(5000);
    EXPECT_EQ(r.fake.updates, 0);
    r.rec.noteFrame(9500, cmds(7));
    r.clock.advance(3000);
    EXPECT_EQ(r.fake.inserts, 1);
    EXPECT_EQ(r.fake.updates, 1);
    EXPECT_EQ(r.saved.back().second.id, 42);

    test::waitTask(r.rec.end()); // and once more at the end
    EXPECT_EQ(r.fake.updates, 2);
    const auto stored = BoardSession::decode(r.fake.written.back());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->cmds->size(), 7u);
    EXPECT_EQ(stored->title, QStringLiteral("Momentum"));
    EXPECT_EQ(stored->mode, BoardMode::lecture);
    EXPECT_TRUE(r.rec.begin(4, {}, BoardMode::practice)); // the next recording may start
}

TEST(BoardRecorder, TheTutorSessionIdIsSavedWithinThreeSeconds) {
    Recording r;
    r.rec.begin(0, {}, BoardMode::practice);
    r.rec.noteFrame(10, cmds(1));
    r.clock.advance(3000);
    r.rec.noteRemoteId(QStringLiteral("sess-7"));
    r.rec.noteRemoteId(QStringLiteral("sess-7"));
    r.clock.advance(3000);
    EXPECT_EQ(r.fake.updates, 1);
    EXPECT_TRUE(BoardSession::decode(r.fake.written.back())->canContinue());
}

TEST(BoardRecorder, TheTutorSessionIdBelongsToItsOwnRecording) {
    Recording r;
    r.rec.begin(0, {}, BoardMode::practice);
    r.rec.noteRemoteId(QStringLiteral("sess-7"));
    r.rec.noteFrame(10, cmds(1));
    test::waitTask(r.rec.end());
    EXPECT_EQ(BoardSession::decode(r.fake.written.back())->remoteId, QStringLiteral("sess-7"));
    // The next board, drawn in no known session, is not one to continue in the last one.
    r.rec.begin(1, {}, BoardMode::practice);
    r.rec.noteFrame(20, cmds(2));
    test::waitTask(r.rec.end());
    EXPECT_FALSE(BoardSession::decode(r.fake.written.back())->canContinue());
    // One begun in a session keeps that session's id to its final save, after the session ended.
    r.rec.begin(2, {}, BoardMode::practice, QStringLiteral("sess-9"));
    r.rec.noteFrame(30, cmds(1));
    test::waitTask(r.rec.end());
    EXPECT_EQ(BoardSession::decode(r.fake.written.back())->remoteId, QStringLiteral("sess-9"));
}

TEST(BoardRecorder, SavesRacingTheFirstInsertStoreTheBoardOnce) {
    Recording r;
    r.fake.gate.open = false;
    r.rec.begin(2, {}, BoardMode::practice);
    r.rec.noteFrame(10, cmds(1));
    r.clock.advance(3000); // the first insert is on its way
    r.rec.noteFrame(4000, cmds(2));
    r.clock.advance(3000); // a second save while the insert is pending
    auto ending = r.rec.end();
    EXPECT_TRUE(r.rec.isRecording()); // cleared only once the final save completed
    r.fake.gate.release();
    test::waitTask(std::move(ending));
    EXPECT_EQ(r.fake.inserts, 1);
    EXPECT_GE(r.fake.updates, 1);
    EXPECT_EQ(BoardSession::decode(r.fake.written.back())->cmds->size(), 2u);
    EXPECT_FALSE(r.rec.isRecording());
}

TEST(BoardRecorder, FollowsItsPageWhenPagesMoveAndStopsStoringWhenItGoes) {
    Recording r;
    std::vector<int> insertedOn;
    BoardRecorder rec({[&](int page, std::string, double) -> QCoro::Task<int64_t> {
                           co_await r.fake.gate.pass();
                           insertedOn.push_back(page);
                           co_return 7;
                       },
                       [&](int64_t, std::string json, double) -> QCoro::Task<void> {
                           ++r.fake.updates;
                           r.fake.written.push_back(json);
                           co_return;
                       }},
                      r.clock);
    rec.onSaved = [&](int page, const BoardSession& s) { r.saved.emplace_back(page, s); };
    rec.begin(2, {}, BoardMode::practice);
    rec.noteFrame(10, cmds(1));
    rec.renumberPage(4); // two pages put in front before the first save
    r.fake.gate.open = false;
    r.clock.advance(3000);
    rec.renumberPage(5); // and one more while that insert is on its way
    r.fake.gate.release();
    ASSERT_EQ(insertedOn, std::vector<int>{4});
    ASSERT_EQ(r.saved.size(), 1u);
    EXPECT_EQ(r.saved[0].first, 5) << "the saved session is listed on the page as it is numbered now";

    rec.renumberPage(std::nullopt); // the page was removed
    rec.noteFrame(4000, cmds(2));
    r.clock.advance(5000);
    test::waitTask(rec.end());
    EXPECT_EQ(r.fake.updates, 0) << "nothing more is written for a page that went";
    EXPECT_EQ(r.saved.size(), 1u);
    EXPECT_FALSE(rec.isRecording());
    EXPECT_TRUE(rec.begin(0, {}, BoardMode::practice));
    rec.noteFrame(0, cmds(1));
    r.clock.advance(3000);
    EXPECT_EQ(insertedOn.size(), 2u) << "the next recording stores again";
}

TEST(BoardRecorder, AFailedFirstSaveInsertsAgainNextTime) {
    test::FakeClock clock;
    int attempts = 0;
    std::vector<std::string> logs;
    BoardRecorder rec({[&](int, std::string, double) -> QCoro::Task<int64_t> {
                           if (++attempts == 1) throw std::runtime_error("disk full");
                           co_return 9;
                       },
                       [](int64_t, std::string, double) -> QCoro::Task<void> { co_return; }},
                      clock);
    rec.log = [&](const std::string& l) { logs.push_back(l); };
    rec.begin(1, {}, BoardMode::practice);
    rec.noteFrame(0, cmds(1));
    clock.advance(3000);
    EXPECT_FALSE(rec.storeId().has_value());
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0], "[board] could not save the session on page 1: disk full");
    test::waitTask(rec.end());
    EXPECT_EQ(attempts, 2);
}

TEST(LiveBoardPlayback, ALectureReplaysAndStopsFourHundredMillisecondsAfterItsLastCommand) {
    test::FakeClock clock;
    WbcEngine engine;
    LiveBoard board(engine, {}, clock);
    BoardSession lecture;
    lecture.mode = BoardMode::lecture;
    lecture.cmds = std::make_shared<const std::vector<TimedCmd>>(
        std::vector<TimedCmd>{{0, DrawCmd_Circle{}}, {500, DrawCmd_Rect{}}});
    board.playSession(lecture);
    clock.advance(16);
    EXPECT_EQ(board.commands()->size(), 1u);
    clock.advance(496);
    EXPECT_EQ(board.commands()->size(), 2u);
    EXPECT_TRUE(board.isRunning());
    clock.advance(400);
    EXPECT_FALSE(board.isRunning());

    BoardSession practice = lecture;
    practice.mode = BoardMode::practice;
    board.playSession(practice);
    EXPECT_EQ(board.commands()->size(), 2u); // shown whole at once
    EXPECT_FALSE(board.isRunning());
}

} // namespace
} // namespace quirn::whiteboard
