// AppStatePapers against the in-process fake: the list-load guards, the open-paper slot in each
// of its states, the exact bytes of what it sends, one autosave at a time with a delayed reply,
// and a history that follows the paper picked last.
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_papers.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::FakeCadra;
using test::waitTask;

// Runs the papers part of an AppState against a fake server in the same process and checks both
// the state it holds and the requests the server received. Each test builds a fixture, which
// points the state at the fake's endpoint, signs a user in and records log lines, control messages
// and change signals. A test then either runs a call to its end with waitTask or keeps the
// returned task in a local, so that it stays in flight while later calls start. Server behaviour
// is varied through setState for stored data and script for the reply to one route.
struct PapersFixture {
    test::ScopedFakeClock clock;
    FakeCadra fake;
    // `openService`: papers are served without a token too, as for a guest.
    explicit PapersFixture(bool openService = false)
        : fake(FakeCadra::Options{.fixturesDir = {},
                                  .samplesDir = {},
                                  .requireToken = !openService,
                                  .newStudent = false,
                                  .newStudentName = {}}) {
        // Runs in the constructor body, when the members declared further down are already
        // initialised, so it may use state, papers and lines.
        setUp();
    }
    // Declared before state, which is constructed from it and is destroyed first.
    test::FakeSecureStorage secure;
    AppState state{secure};
    AppStatePapers& papers = state.papers();
    QStringList lines;
    int notifications = 0;
    // Read by the brioConnected callback at each call, so a test can flip it halfway through.
    bool connected = true;
    QStringList controls;

    void setUp() {
        state.cadra().baseUrl = QString::fromStdString(fake.endpoint());
        state.cadra().print = [this](const QString& l) { lines << l; };
        papers.print = [this](const QString& l) { lines << l; };
        papers.brioConnected = [this] { return connected; };
        papers.sendControl = [this](const QString& json) { controls << json; };
        // Yields the same token that is added to acceptedIdTokens below, so a sign-in exchange
        // would succeed if the code tried one; a test can then count that none was made.
        state.cadra().native.freshIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("idt-good"); };
        state.cadra().native.saveToken = [](const QString&) {};
        state.cadra().native.clearToken = [] {};
        fake.acceptedIdTokens.insert("idt-good");
        state.setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        state.setCadraToken(QString::fromStdString(fake.mintToken(1'700'000'000 + 3600)));
        // Connected after the user and token are set, so signals raised by those calls stay out of
        // the count and a test can compare exact numbers.
        QObject::connect(&state, &AppState::changed, [this] { ++notifications; });
    }
    // Call it before the request under test. It drops the token that setUp stored and makes the
    // way to a new one fail too, so no call can quietly sign in again.
    void beGuest() {
        state.setUser(native::UserInfoDto{QStringLiteral("g"), QStringLiteral("Guest"), QStringLiteral("anon")});
        state.setCadraToken(std::nullopt);
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of being delivered through
        // the task when awaited.
        state.cadra().native.freshIdToken = []() -> QCoro::Task<QString> {
            throw std::runtime_error("no Google user is signed in");
            co_return QString();
        };
    }
    // Pumps the event loop until `done`, for requests left running on purpose.
    template <typename Done> void pumpUntil(Done done) {
        // The pass limit ends the loop even if the condition never turns true, so the caller has
        // to check the condition again afterwards.
        for (int i = 0; i < 20000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

TEST(PapersLists, LoadOnlyWhenEmptyAndWithoutAHeldErrorUnlessForced) {
    PapersFixture f;
    waitTask(f.papers.loadPapers());
    ASSERT_EQ(f.papers.papers.size(), 2u);
    // The list already holds two papers, so this call sends nothing and the request count stays at
    // 1.
    waitTask(f.papers.loadPapers());
    EXPECT_EQ(f.fake.count("GET", "/papers"), 1);

    // An empty list from the server is a successful reply, yet it leaves a text in papersError,
    // the same field a failure fills.
    PapersFixture empty;
    empty.fake.setState("papers", FakeCadra::Json::array());
    waitTask(empty.papers.loadPapers());
    EXPECT_TRUE(empty.papers.papers.empty());
    EXPECT_EQ(empty.papers.papersError, QStringLiteral("No papers available yet."));
    EXPECT_FALSE(empty.papers.papersLoading);
    // An exact count: one load that finds no rows raises the change signal twice over its whole
    // run.
    EXPECT_EQ(empty.notifications, 2);

    PapersFixture failing;
    // Scripted for one reply only, so the forced reload further down gets the normal list.
    failing.fake.script("GET", "/papers", {.status = 500, .body = R"({"error":"boom"})", .times = 1});
    waitTask(failing.papers.loadPapers());
    EXPECT_EQ(failing.papers.papersError, QStringLiteral("boom"));
    EXPECT_EQ(failing.lines.back(), QStringLiteral("[Papers] list failed: CadraException(500: boom)"));
    // The list is still empty, but the held error blocks the load; the count stays at 1 until
    // reloadPapers ignores that guard.
    waitTask(failing.papers.loadPapers());
    EXPECT_EQ(failing.fake.count("GET", "/papers"), 1);
    waitTask(failing.papers.reloadPapers());
    EXPECT_EQ(failing.fake.count("GET", "/papers"), 2);
    EXPECT_FALSE(failing.papers.papersError);
    EXPECT_EQ(failing.papers.papers.size(), 2u);

    // The coach's list follows the same rules, with its own empty text and a limit of ten.
    PapersFixture coach;
    coach.fake.setState("questions", FakeCadra::Json::array());
    waitTask(coach.papers.loadCoachQuestions(false, QStringLiteral("Physics")));
    EXPECT_EQ(coach.papers.coachError, QStringLiteral("No questions available yet."));
    // Sends nothing, because the text from the first load is still held. The single recorded
    // request is therefore the first one, with its subject in the query.
    waitTask(coach.papers.loadCoachQuestions());
    EXPECT_EQ(coach.fake.count("GET", "/questions"), 1);
    EXPECT_EQ(coach.fake.received("GET", "/questions")[0].query, "page=1&limit=10&subject=Physics");
}

// Opening in mock mode also creates an attempt on the server, and its id becomes trackedAttemptId.
// The rows separate the cases where no creation is tried from the one where it is tried and fails.
TEST(PapersSlot, EachWayOfOpeningFillsTheSlotAsItShould) {
    struct Row {
        const char* what;
        QString mode;
        std::optional<qint64> resume;
        bool guest;
        bool createFails;
        // Whether trackedAttemptId is expected to hold a value once the paper is open.
        bool tracked;
        // The expected number of creation requests, counted whether or not they succeed.
        int creates;
        bool skippedLine;
    };
    // The last two rows both end untracked but differ on the wire: a guest sends no creation
    // request and logs nothing, while a failed creation sends one and logs one line. In both the
    // paper still opens with a local attempt.
    const Row rows[] = {
        {"learning", QStringLiteral("coach"), std::nullopt, false, false, false, 0, false},
        {"mock", QStringLiteral("mock"), std::nullopt, false, false, true, 1, false},
        {"mock as a guest", QStringLiteral("mock"), std::nullopt, true, false, false, 0, false},
        {"mock whose attempt fails", QStringLiteral("mock"), std::nullopt, false, true, false, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PapersFixture f(row.guest);
        if (row.guest) f.beGuest();
        if (row.createFails) f.fake.script("POST", "/papers/31/attempts", {.status = 503, .body = R"({"error":"x"})"});
        const std::optional<CadraPaper> paper = waitTask(f.papers.openPaper(31, row.mode, row.resume));
        ASSERT_TRUE(paper);
        EXPECT_EQ(f.papers.currentPaper()->id, 31);
        ASSERT_TRUE(f.papers.paperAttempt);
        // The local attempt exists in every mode, even untracked, and starts without answers.
        EXPECT_EQ(f.papers.paperAttempt->size(), 0);
        EXPECT_EQ(f.papers.trackedAttemptId.has_value(), row.tracked);
        EXPECT_FALSE(f.papers.reviewAttempt);
        EXPECT_FALSE(f.papers.resumedAttempt);
        EXPECT_FALSE(f.papers.papersLoading);
        EXPECT_EQ(f.fake.count("POST", "/papers/31/attempts"), row.creates);
        // The signed-in rows use the token from setUp, and a guest must not try an exchange at
        // all.
        EXPECT_EQ(f.fake.count("POST", "/auth/google"), 0);
        EXPECT_EQ(f.lines.filter(QStringLiteral("[Papers] tracked attempt begin skipped: ")).size(),
                  row.skippedLine ? 1 : 0);
    }
}

TEST(PapersSlot, AResumedMockRestoresChoicesAndVerdictsAndDontKnowStaysCommitted) {
    PapersFixture f;
    // Question 12 has a choice and a graded result; question 13 has choice -1 and no result.
    // Together they show that choices and verdicts are restored separately.
    f.fake.setState("attempts", FakeCadra::Json::parse(R"([{"id":80,"paperId":31,"status":"in_progress",
        "answers":[{"questionId":12,"choice":2},{"questionId":13,"choice":-1}],
        "results":[{"questionId":12,"correctIndex":2,"isCorrect":true}],"annotations":{}}])"));
    ASSERT_TRUE(waitTask(f.papers.openPaper(31, QStringLiteral("mock"), 80)));
    EXPECT_EQ(f.papers.trackedAttemptId, 80);
    ASSERT_TRUE(f.papers.resumedAttempt);
    const PaperAttempt& a = *f.papers.paperAttempt;
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a.existing(12)->choice, 2);
    EXPECT_EQ(a.existing(12)->correct, true);
    // Here -1 means "don't know". It counts as a committed answer and in dontKnowCount, and its
    // verdict stays unset rather than false because the server sent no result for it.
    EXPECT_EQ(a.existing(13)->choice, -1);
    EXPECT_EQ(a.existing(13)->correct, std::nullopt);
    EXPECT_TRUE(a.existing(13)->committed());
    EXPECT_EQ(a.dontKnowCount(), 1);
}

TEST(PapersSlot, AFailedOpenOrReviewLeavesTheSlotAsItWas) {
    PapersFixture f;
    ASSERT_TRUE(waitTask(f.papers.openPaper(31, QStringLiteral("mock"))));
    const std::optional<qint64> tracked = f.papers.trackedAttemptId;
    // Keeps the pointer, so the later comparison proves that the slot still holds the very same
    // object and not an equal copy.
    const std::shared_ptr<PaperAttempt> answers = f.papers.paperAttempt;

    EXPECT_FALSE(waitTask(f.papers.openPaper(99, QStringLiteral("mock"))));
    EXPECT_EQ(f.lines.back(), QStringLiteral("[Papers] open 99 failed: CadraException(404: no such paper)"));
    // Fails only the second of the two requests a review makes. The paper has arrived by then, so
    // this shows that the slot is not filled until both are there.
    f.fake.script("GET", "/paper-attempts/71", {.status = 500, .body = R"({"error":"down"})"});
    EXPECT_FALSE(waitTask(f.papers.openAttemptForReview(32, 71)));
    EXPECT_EQ(f.fake.count("GET", "/papers/32"), 1); // the paper came; the attempt did not
    EXPECT_EQ(f.papers.papersError, QStringLiteral("down"));
    EXPECT_EQ(f.lines.back(), QStringLiteral("[Papers] review 71 failed: CadraException(500: down)"));
    EXPECT_EQ(f.papers.currentPaper()->id, 31);
    EXPECT_EQ(f.papers.trackedAttemptId, tracked);
    EXPECT_EQ(f.papers.paperAttempt, answers);
    EXPECT_FALSE(f.papers.reviewAttempt);

    // Removes the scripted failure for attempt 71, so the review below can succeed.
    f.fake.clearScripts();
    ASSERT_TRUE(waitTask(f.papers.openAttemptForReview(31, 71)));
    // A review takes over the slot completely: the tracked id is now the reviewed attempt, no
    // longer the one the mock created.
    EXPECT_EQ(f.papers.trackedAttemptId, 71);
    ASSERT_TRUE(f.papers.reviewAttempt);
    EXPECT_EQ(f.papers.paperAttempt->existing(102)->correct, false);

    f.papers.endPaperAttempt();
    EXPECT_FALSE(f.papers.currentPaper());
    EXPECT_FALSE(f.papers.paperAttempt);
    EXPECT_FALSE(f.papers.trackedAttemptId);
    EXPECT_FALSE(f.papers.reviewAttempt);
}

TEST(PapersRequests, SendTheirBodiesInTheirOwnKeyOrder) {
    PapersFixture f;
    ASSERT_TRUE(waitTask(f.papers.openPaper(31, QStringLiteral("mock"))));
    const qint64 id = *f.papers.trackedAttemptId;
    // Neither the answers (103 before 101) nor the annotation keys (z before a) are in sorted
    // order, so sorting either of them would change the bytes and fail the comparison.
    waitTask(f.papers.saveAttemptProgress({{103, 2}, {101, -1}}, FakeCadra::Json::parse(R"({"z":1,"a":[]})")));
    const auto puts = f.fake.received("PUT", "/paper-attempts/" + std::to_string(id));
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, R"({"answers":[{"questionId":103,"choice":2},{"questionId":101,"choice":-1}],)"
                            R"("annotations":{"z":1,"a":[]}})");

    CadraQuestion q;
    q.id = 101;
    // Confidence is unset here and the verdict is unset in the next call. An unset value leaves
    // its key out of the body instead of being sent as null.
    waitTask(f.papers.recordCoachReview(q, QuestionOutcome::gotIt, std::nullopt, true));
    waitTask(f.papers.recordCoachReview(q, QuestionOutcome::shaky, AttemptConfidence::guessing, std::nullopt));
    // An outcome of none sends nothing, which is why three calls leave two requests.
    waitTask(f.papers.recordCoachReview(q, QuestionOutcome::none, AttemptConfidence::sure, true));
    const auto reviews = f.fake.received("POST", "/practice/review");
    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0].body, R"({"questionId":101,"outcome":"got_it","correct":true})");
    EXPECT_EQ(reviews[1].body, R"({"questionId":101,"outcome":"shaky","confidence":"guessing"})");

    // The lambda is called on the spot: it grades first and then returns what the server received.
    const auto grades = [&] {
        waitTask(f.papers.gradeCoachAnswer(104, -1));
        return f.fake.received("POST", "/questions/grade");
    }();
    ASSERT_EQ(grades.size(), 1u);
    EXPECT_EQ(grades[0].body, R"({"answers":[{"questionId":104,"choice":-1}]})");
}

TEST(PapersCoach, GradingFallsBackToTheFirstRowAndAnEmptyReplyGivesNone) {
    PapersFixture f;
    // The reply names question 5 although 101 was asked. With no matching row the first one is
    // returned, so the item's questionId can differ from the question graded.
    f.fake.script("POST", "/questions/grade",
                  {.body = R"({"results":[{"questionId":5,"correctIndex":1,"isCorrect":false}]})", .times = 1});
    const std::optional<CadraGradeItem> other = waitTask(f.papers.gradeCoachAnswer(101, 0));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->questionId, 5);
    f.fake.script("POST", "/questions/grade", {.body = R"({"results":[]})", .times = 1});
    EXPECT_FALSE(waitTask(f.papers.gradeCoachAnswer(101, 0)));
}

TEST(PapersCoach, TheContextGoesOnlyToAConnectedTutorInItsKeyOrder) {
    PapersFixture f;
    CadraQuestion q;
    q.id = 7;
    q.subject = QStringLiteral("Physics");
    q.questionText = QStringLiteral("g?");
    q.latexContent = QStringLiteral("g");
    q.options = {{QStringLiteral("A"), QStringLiteral("9.8"), true}};
    QuestionAttempt dontKnow;
    dontKnow.choice = -1;
    dontKnow.confidence = AttemptConfidence::unsure;
    // A context offered while disconnected is dropped, not queued: after reconnecting, two further
    // calls give exactly two messages.
    f.connected = false;
    f.papers.forwardCoachContext(q, dontKnow);
    EXPECT_TRUE(f.controls.isEmpty());
    f.connected = true;
    f.papers.forwardCoachContext(q, dontKnow);
    f.papers.forwardCoachContext(q, QuestionAttempt{});
    ASSERT_EQ(f.controls.size(), 2);
    // The topic was never set but its key is still sent, as an empty text. A "don't know" goes out
    // as choice -1 with dontKnow true and a null verdict.
    EXPECT_EQ(f.controls[0], QStringLiteral(R"({"type":"coach","questionId":7,"subject":"Physics","topic":"",)"
                                            R"("questionText":"g?","latex":"g","options":[{"label":"A","text":"9.8",)"
                                            R"("isCorrect":true}],"studentChoice":-1,"correct":null,"dontKnow":true,)"
                                            R"("confidence":"unsure"})"));
    // An untouched attempt has a null choice and dontKnow false, which keeps "not answered" apart
    // from the -1 of "don't know".
    EXPECT_TRUE(f.controls[1].contains(QStringLiteral(R"("studentChoice":null,"correct":null,"dontKnow":false})")));
}

TEST(PapersAutosave, OneSaveAtATimeTheNewestNextAndTheSubmitLast) {
    PapersFixture f;
    ASSERT_TRUE(waitTask(f.papers.openPaper(31, QStringLiteral("mock"))));
    const std::string path = "/paper-attempts/" + std::to_string(*f.papers.trackedAttemptId);
    // The delay keeps the first save in flight while the two later saves and the submission are
    // made; it applies to one PUT only.
    f.fake.script("PUT", path,
                  {.status = 200, .body = std::nullopt, .delayMs = 300, .hang = false, .drop = false, .times = 1});
    const FakeCadra::Json notes = FakeCadra::Json::object();
    int done = 0;
    // The captures live in the lambda object and not in the coroutine frame, so save has to
    // outlive the tasks it starts; as a local of the test it does. The choice is a parameter and
    // is copied into each frame.
    auto save = [&](qint64 choice) -> QCoro::Task<void> {
        CadraAnswers answers{{101, choice}};
        auto saving = f.papers.saveAttemptProgress(std::move(answers), notes);
        co_await saving;
        ++done;
    };
    // The tasks start running when called. Choice 0 goes out at once, while 1 and 2 find a save in
    // flight and have to wait.
    auto first = save(0);
    auto second = save(1);
    auto third = save(2);
    EXPECT_TRUE(f.papers.autosaveInFlight());
    // Made while choice 0 is still unanswered. The submission waits for that save and makes the
    // two waiting ones pointless, so the server sees PUT with 0 and then POST with 3, never 1 or
    // 2.
    const std::optional<CadraAttempt> graded = waitTask(f.papers.submitTrackedAttempt({{101, 3}, {102, 2}}, notes));
    // Saves that were overtaken must still complete, or their callers would wait forever; all
    // three have to count.
    f.pumpUntil([&] { return done == 3; });
    EXPECT_EQ(done, 3);
    ASSERT_TRUE(graded);
    EXPECT_TRUE(graded->isSubmitted());

    // The first save, then nothing older than the submission; the submission lands last.
    std::vector<std::string> order;
    for (const FakeCadra::Request& r : f.fake.received())
        if (r.path.rfind("/paper-attempts/", 0) == 0) order.push_back(r.method + " " + r.body);
    ASSERT_EQ(order.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the annotations out of the comparison.
    EXPECT_EQ(order[0].rfind(R"(PUT {"answers":[{"questionId":101,"choice":0}])", 0), 0u) << order[0];
    EXPECT_EQ(order[1].rfind(R"(POST {"answers":[{"questionId":101,"choice":3})", 0), 0u) << order[1];
    // Being overtaken by a submission is not a failure and must not be logged as a skipped save.
    EXPECT_TRUE(f.lines.filter(QStringLiteral("autosave skipped")).isEmpty()) << f.lines.join('\n').toStdString();
    // The history of the paper was reloaded before the submission completed; the id stays.
    EXPECT_EQ(f.papers.paperAttemptsPaperId, 31);
    EXPECT_EQ(f.papers.attemptsOf(31).size(), 2u);
    EXPECT_TRUE(f.papers.trackedAttemptId);
    // The submitted answers are also written to the local attempt, which held no choice 3 before.
    EXPECT_EQ(f.papers.paperAttempt->existing(101)->choice, 3);
}

TEST(PapersAutosave, SavesLaterWhileOneIsInFlightCoalesceToTheNewest) {
    PapersFixture f;
    ASSERT_TRUE(waitTask(f.papers.openPaper(31, QStringLiteral("mock"))));
    const std::string path = "/paper-attempts/" + std::to_string(*f.papers.trackedAttemptId);
    f.fake.script("PUT", path,
                  {.status = 200, .body = std::nullopt, .delayMs = 300, .hang = false, .drop = false, .times = 1});
    const FakeCadra::Json notes = FakeCadra::Json::object();
    auto first = f.papers.saveAttemptProgress({{101, 0}}, notes);
    auto second = f.papers.saveAttemptProgress({{101, 1}}, notes);
    // Replaces choice 1, which was still waiting behind the delayed save of choice 0. Waiting for
    // this last call covers both requests: 0 first, then 2.
    waitTask(f.papers.saveAttemptProgress({{101, 2}}, notes));
    const auto puts = f.fake.received("PUT", path);
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[1].body.rfind(R"({"answers":[{"questionId":101,"choice":2}])", 0), 0u) << puts[1].body;
    // What a resumed mock now restores is the newest save.
    ASSERT_TRUE(waitTask(f.papers.openPaper(31, QStringLiteral("mock"), *f.papers.trackedAttemptId)));
    EXPECT_EQ(f.papers.paperAttempt->existing(101)->choice, 2);

    // Without a tracked attempt nothing is sent and a submission gives none.
    f.papers.endPaperAttempt();
    // Empties the record, so the check at the end covers just the two calls made without a tracked
    // attempt.
    f.fake.clearReceived();
    waitTask(f.papers.saveAttemptProgress({{101, 1}}, notes));
    EXPECT_FALSE(waitTask(f.papers.submitTrackedAttempt({{101, 1}}, notes)));
    EXPECT_TRUE(f.fake.received().empty());
}

TEST(PapersHistory, TwoPapersPickedQuicklyShowOnlyTheLastOnesRows) {
    PapersFixture f;
    f.fake.setState("attempts", FakeCadra::Json::parse(R"([
        {"id":71,"paperId":31,"status":"submitted","answers":[],"results":[]},
        {"id":72,"paperId":32,"status":"in_progress","answers":[],"results":[]}])"));
    // Slows the reply for paper 31, so its request is still open when paper 32 is picked.
    f.fake.script("GET", "/papers/31/attempts",
                  {.status = 200, .body = std::nullopt, .delayMs = 200, .hang = false, .drop = false, .times = 1});
    auto first = f.papers.loadPaperAttempts(31);
    EXPECT_TRUE(f.papers.attemptsOf(31).empty()); // loading
    waitTask(f.papers.loadPaperAttempts(32));
    EXPECT_EQ(f.fake.count("GET", "/papers/31/attempts"), 1);
    EXPECT_EQ(f.fake.count("GET", "/papers/32/attempts"), 1);
    // The history holds one paper at a time, marked by this id; attemptsOf gives an empty list for
    // another paper, even one that was just asked for.
    EXPECT_EQ(f.papers.paperAttemptsPaperId, 32);
    EXPECT_TRUE(f.papers.attemptsOf(31).empty());
    const auto rows = f.papers.attemptsOf(32);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 72);
    EXPECT_FALSE(f.papers.paperAttemptsLoading);

    // Deleting the tracked attempt takes its row away and forgets the id; a failure changes nothing.
    f.papers.trackedAttemptId = 72;
    // Fails once, so the same call can be repeated: the row and the id survive the first try and
    // go only after the server has confirmed the second.
    f.fake.script("DELETE", "/paper-attempts/72", {.status = 500, .body = R"({"error":"no"})", .times = 1});
    EXPECT_FALSE(waitTask(f.papers.deletePaperAttempt(72)));
    EXPECT_EQ(f.papers.attemptsOf(32).size(), 1u);
    EXPECT_EQ(f.papers.trackedAttemptId, 72);
    EXPECT_TRUE(waitTask(f.papers.deletePaperAttempt(72)));
    EXPECT_TRUE(f.papers.attemptsOf(32).empty());
    EXPECT_FALSE(f.papers.trackedAttemptId);
}

TEST(PapersReviews, AGuestGetsNoReviewsAndStartingOnNoneChangesNothing) {
    PapersFixture f;
    waitTask(f.papers.loadDueReviews());
    ASSERT_EQ(f.papers.dueReviews.size(), 2u);
    // Hands both due questions over as the coach's focus questions, without another load.
    f.papers.startCoachFromReviews();
    EXPECT_EQ(f.papers.coachFocusQuestions.size(), 2u);

    PapersFixture guest;
    guest.beGuest();
    waitTask(guest.papers.loadDueReviews());
    EXPECT_TRUE(guest.papers.dueReviews.empty());
    // The guest case is decided before any request, not by a refusal from the server.
    EXPECT_EQ(guest.fake.count("GET", "/practice/due"), 0);
    // Taken after the load, so signals from loading do not count and only the start itself is
    // measured.
    const int before = guest.notifications;
    guest.papers.startCoachFromReviews();
    EXPECT_EQ(guest.notifications, before);
    EXPECT_TRUE(guest.lines.filter(QStringLiteral("[Coach]")).isEmpty());
}

} // namespace
} // namespace quirn
