// The exam's session against the fake learning service on a fake clock: the clock and its
// automatic submission, the answers of the whole paper through subject changes, autosaves that
// never land out of order, a result after which nothing is sent, and review restoring everything.
#include "desk/exam/exam_session.h"

#include "exam_fixture.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::ExamFixture;
using test::FakeCadra;
using test::waitTask;

// Runs ExamSession without a window, against the fake service and a clock the tests advance by
// hand. A session is started, synced with the loaded questions and driven through choices, skips
// and ink; autosaves PUT the whole paper, and submit sends a POST whose reply becomes the result.
// Replies take real time, so the tests pump the event loop until a condition holds and only then
// inspect the requests the fake received. After a subject change they pump and sync again before
// using the new list. With a result, or under review, no further PUT may go out.
TEST(ExamClock, ReadsHoursMinutesSecondsAndSubmitsTheTickAfterZero) {
    const std::pair<int, const char*> rows[] = {
        {10800, "3:00:00"}, {5400, "1:30:00"}, {427, "0:07:07"}, {0, "0:00:00"}, {36000, "10:00:00"}};
    // Minutes and seconds are padded to two digits, hours are not: 427 s is 7 min 7 s and reads
    // 0:07:07.
    for (const auto& [seconds, text] : rows) EXPECT_EQ(ExamSession::clockText(seconds), QLatin1String(text));

    ExamFixture f;
    const qint64 id = f.openMock();
    // Set before the session is made, so that its clock begins at 90 minutes.
    f.state.cadra().currentPaper->durationMins = 90;
    ExamSession s(f.state, f.clock.clock);
    s.start();
    s.sync();
    EXPECT_EQ(s.timerText(), QStringLiteral("1:30:00"));
    // 5,400,000 ms uses up the 5400 s exactly. The clock then shows zero but sends nothing until
    // one more second has passed.
    f.clock.clock.advance(90 * 60 * 1000);
    EXPECT_EQ(s.timerText(), QStringLiteral("0:00:00"));
    EXPECT_FALSE(s.submitting());
    EXPECT_EQ(f.fake.count("POST", f.attemptPath(id) + "/submit"), 0);
    f.clock.clock.advance(1000);
    EXPECT_TRUE(s.submitting());
    // The clock stops when the submission starts, not when its reply comes, so no later tick can
    // submit a second time while the first is under way.
    EXPECT_FALSE(s.clockRunning());
    ASSERT_TRUE(f.pumpUntil([&] { return s.result().has_value(); }));
    EXPECT_EQ(f.fake.count("POST", f.attemptPath(id) + "/submit"), 1);

    // Without a paper the clock starts at three hours; under review there is none.
    ExamFixture practice;
    ExamSession p(practice.state, practice.clock.clock);
    p.start();
    EXPECT_EQ(p.timerText(), QStringLiteral("3:00:00"));
    EXPECT_TRUE(p.clockRunning());
}

TEST(ExamAnswers, TheWholePaperTravelsThroughSubjectChanges) {
    ExamFixture f;
    const qint64 id = f.openMock();
    ExamSession s(f.state, f.clock.clock);
    s.start();
    s.sync();
    ASSERT_EQ(s.shown().size(), 5u);
    EXPECT_EQ(s.subjects(), (QStringList{"Physics", "Chemistry"}));
    s.select(1);
    s.go(2);
    s.select(0);
    s.go(1);
    s.skip(); // the second: skipped, no choice, moves on
    EXPECT_EQ(s.index(), 2);
    // An unanswered question goes out as -1 whether it was skipped, like 102, or never opened,
    // like 104. The map alone cannot tell the two apart.
    const CadraAnswers expected = {{101, 1}, {102, -1}, {103, 0}, {104, -1}, {105, -1}};
    EXPECT_EQ(s.answersMap(), expected);

    // Ink on the first question, then Chemistry only: the Physics answers and ink stay and every
    // save carries all five questions.
    s.go(0);
    s.commitInk(
        QuestionAnnot::make(CommittedStroke::make({{1, 2, 1}, {9, 2, 1}}, kDefaultInkColor, BrushTool::pen, 1)));
    s.setSubject(QStringLiteral("Chemistry"));
    f.pump();
    s.sync();
    ASSERT_EQ(s.shown().size(), 2u);
    EXPECT_EQ(s.index(), 0);
    // Positions count within the shown subject: index 0 is now question 104, so this choice must
    // be saved under 104 and not under 101.
    s.select(1);
    // The last body is read only when no save is under way; before that it could be one that lacks
    // the choice just made.
    ASSERT_TRUE(f.pumpUntil([&] { return !f.state.papers().autosaveInFlight(); }));
    const FakeCadra::Json body = f.lastBody("PUT", f.attemptPath(id));
    EXPECT_EQ(body["answers"].dump(),
              R"([{"questionId":101,"choice":1},{"questionId":102,"choice":-1},{"questionId":103,"choice":0},)"
              R"({"questionId":104,"choice":1},{"questionId":105,"choice":-1}])");
    EXPECT_EQ(body["annotations"]["underlines"].size(), 1u);
    EXPECT_TRUE(body["annotations"]["underlines"].contains("101"));
    // The annotations are kept between saves, but never past a change of ink: a mark and then a
    // choice save the mark.
    const reading::StudentMark mark{QStringLiteral("q104/prompt"), TutorMarkKind::highlight, QStringLiteral("salt")};
    s.toggleTextMark(mark);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.state.papers().autosaveInFlight(); }));
    s.select(2);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.state.papers().autosaveInFlight(); }));
    const FakeCadra::Json marked = f.lastBody("PUT", f.attemptPath(id));
    // Answers go out in paper order, so index 3 is question 104 whichever subject is shown.
    EXPECT_EQ(marked["answers"][3]["choice"], 2);
    EXPECT_EQ(marked["annotations"]["textMarks"]["104"][0]["phrase"], "salt");
    EXPECT_EQ(marked["annotations"]["underlines"], body["annotations"]["underlines"]);
    s.setSubject(std::nullopt);
    f.pump();
    s.sync();
    EXPECT_EQ(s.stateOf(101).choice, 1);
    // The session keeps the skipped status through both subject changes, although the saved answer
    // is only -1.
    EXPECT_EQ(s.stateOf(102).status, QStatus::skipped);
    EXPECT_EQ(s.stateOf(101).underlines.size(), 1u);
}

TEST(ExamAnswers, DelayedSavesLeaveTheServiceHoldingTheNewest) {
    ExamFixture f;
    const qint64 id = f.openMock();
    // With 150 ms for each reply, the later choices arrive while an earlier save can still be
    // under way.
    f.fake.script("PUT", f.attemptPath(id), {.status = 200, .body = std::nullopt, .delayMs = 150});
    ExamSession s(f.state, f.clock.clock);
    s.start();
    s.sync();
    for (int option : {0, 1, 2, 3}) s.select(option); // four saves started at once
    ASSERT_TRUE(f.pumpUntil([&] { return !f.state.papers().autosaveInFlight(); }));
    f.pump(10);
    // At most two requests for four choices: one under way and one more with whatever is newest
    // when it ends. Choices overtaken in the meantime need no request of their own.
    EXPECT_LE(f.fake.count("PUT", f.attemptPath(id)), 2);
    EXPECT_EQ(f.lastBody("PUT", f.attemptPath(id))["answers"][0]["choice"], 3);
    // The request log shows what was sent, not what the service kept, so its stored attempt is
    // checked as well.
    const auto attempts = f.fake.state()["attempts"];
    for (const auto& a : attempts)
        if (a["id"] == id) {
            EXPECT_EQ(a["answers"][0]["choice"], 3);
        }
}

TEST(ExamResult, NothingIsSavedOrSubmittedAfterAResultAndItSurvivesASubjectChange) {
    ExamFixture f;
    const qint64 id = f.openMock();
    {
        ExamSession s(f.state, f.clock.clock);
        std::vector<CadraQuestion> missed;
        s.onResult = [&](const CadraGradeResult&, const std::vector<CadraQuestion>& m) { missed = m; };
        s.start();
        s.sync();
        s.select(1); // 101 correct
        s.submit();
        s.submit(); // a second press while one runs changes nothing
        ASSERT_TRUE(f.pumpUntil([&] { return s.result().has_value(); }));
        EXPECT_EQ(f.fake.count("POST", f.attemptPath(id) + "/submit"), 1);
        // Unanswered questions count as missed: one right answer out of five leaves four.
        EXPECT_EQ(missed.size(), 4u);
        EXPECT_EQ(s.correctIndexOf(102), 2);
        // Counted after the result, so saves made while answering do not matter and any later one
        // breaks the equality at the end.
        const int puts = f.fake.count("PUT", f.attemptPath(id));
        s.go(1);
        s.select(0); // locked: ignored
        EXPECT_EQ(s.stateOf(102).choice, std::nullopt);
        s.commitInk(QuestionAnnot::make(CommittedStroke::make({{1, 2, 1}}, kDefaultInkColor, BrushTool::pen, 1)));
        s.submit();
        s.setSubject(QStringLiteral("Physics"));
        f.pump();
        s.sync();
        EXPECT_TRUE(s.result().has_value());
        // Closing could still send a save left waiting, so the counts are compared only after it
        // and a pump.
        s.close();
        f.pump();
        EXPECT_EQ(f.fake.count("PUT", f.attemptPath(id)), puts);
        EXPECT_EQ(f.fake.count("POST", f.attemptPath(id) + "/submit"), 1);
    }
}

TEST(ExamResult, AFailedSubmissionKeepsTheClockAndTellsTheStudent) {
    ExamFixture f;
    const qint64 id = f.openMock();
    // Only the first submission fails; the second one below gets the fake's ordinary reply and
    // brings the result.
    f.fake.script("POST", f.attemptPath(id) + "/submit", {.status = 500, .body = R"({"error":"down"})", .times = 1});
    ExamSession s(f.state, f.clock.clock);
    QString notice;
    s.onNotice = [&](const QString& n) { notice = n; };
    s.start();
    s.sync();
    s.submit();
    ASSERT_TRUE(f.pumpUntil([&] { return !s.submitting(); }));
    EXPECT_EQ(notice, ExamSession::kScoreFailed);
    EXPECT_FALSE(s.result());
    // The clock stops while a submission runs, so after a failure it has to be started again or
    // the paper would stay open without a time limit.
    EXPECT_TRUE(s.clockRunning());
    s.submit();
    ASSERT_TRUE(f.pumpUntil([&] { return s.result().has_value(); }));
}

TEST(ExamReview, RestoresChoicesInkRoughPagesAndMarksAndNeverSaves) {
    ExamFixture f;
    const qint64 id = f.openMock();
    {
        // This session ends with its block, so the review session below cannot take anything from
        // it.
        ExamSession s(f.state, f.clock.clock);
        s.start();
        s.sync();
        s.select(1);
        // The underline is tied to characters 2 to 6 of the prompt. Finding charEnd at 6 after the
        // reload shows that this tie was stored along with the stroke.
        s.commitInk(
            QuestionAnnot::make(CommittedStroke::make({{1, 2, 1}, {90, 2, 1}}, kDefaultInkColor, BrushTool::pen, 1),
                                QStringLiteral("q101/prompt"), 2, 6, InkRect{10, 20, 40, 30}));
        s.setRough({CommittedStroke::make({{5, 5, 1}, {6, 6, 1}}, kDefaultInkColor, BrushTool::pen, 1)});
        s.toggleTextMark({QStringLiteral("q101/prompt"), TutorMarkKind::highlight, QStringLiteral("ball")});
        s.submit();
        ASSERT_TRUE(f.pumpUntil([&] { return s.result().has_value(); }));
    }
    // The attempt is opened and the questions reloaded before the review session is made, so that
    // its sync finds both in the state.
    ASSERT_TRUE(test::waitTask(f.state.papers().openAttemptForReview(31, id)));
    waitTask(f.state.cadra().reloadExamQuestions());
    const int puts = f.fake.count("PUT", f.attemptPath(id));
    ExamSession r(f.state, f.clock.clock);
    r.start();
    r.sync();
    EXPECT_TRUE(r.reviewing());
    EXPECT_FALSE(r.clockRunning());
    // This session submitted nothing: its result comes with the reopened attempt.
    ASSERT_TRUE(r.result().has_value());
    const ExamQuestionState& q = r.stateOf(101);
    EXPECT_EQ(q.choice, 1);
    EXPECT_EQ(q.status, QStatus::answered);
    ASSERT_EQ(q.underlines.size(), 1u);
    EXPECT_EQ(q.underlines[0]->charEnd, 6);
    EXPECT_EQ(q.rough.size(), 1u);
    ASSERT_EQ(q.textMarks.size(), 1u);
    EXPECT_EQ(q.textMarks[0].phrase, QStringLiteral("ball"));
    EXPECT_EQ(r.stateOf(102).status, QStatus::notTried); // -1 comes back as not tried
    // On a paper still being answered skip would change the question's status; here neither it nor
    // close may add a PUT.
    r.skip();
    r.close();
    f.pump();
    EXPECT_EQ(f.fake.count("PUT", f.attemptPath(id)), puts);

    // The seed's attempt carries annotations of another form: the window still opens with its answers.
    ASSERT_TRUE(test::waitTask(f.state.papers().openAttemptForReview(31, 71)));
    waitTask(f.state.cadra().reloadExamQuestions());
    ExamSession old(f.state, f.clock.clock);
    // There is no start here: sync alone brings the stored answers back.
    old.sync();
    EXPECT_EQ(old.stateOf(102).choice, 0);
    EXPECT_TRUE(old.stateOf(101).underlines.empty());
}

} // namespace
} // namespace quirn
