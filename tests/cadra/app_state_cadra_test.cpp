// AppStateCadra against the in-process fake: the gate (expiry margin, tokens that are no JWT,
// back-off, one shared exchange, dead credentials), course resolution and notes mode, plan
// bodies, exam questions from a paper, lesson loading and its setters, and notifications.
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_settings.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::FakeCadra;
using test::waitTask;

// Holds one signed-in student with a private fake service. The order of the members matters: the
// clock is made first and destroyed last, so the service and the state live entirely under the
// fake time, and secure must exist before the state that is built on it.
struct StateFixture {
    test::ScopedFakeClock clock; // wall time 1'700'000'000'000
    FakeCadra fake;
    test::FakeSecureStorage secure;
    AppState state{secure};
    AppStateCadra& cadra = state.cadra();
    // Counts the requests for a Google token, including those that then fail, so a test can tell a
    // refused attempt from one that the back-off held back.
    int idTokensAsked = 0;
    // Set to false, it makes the token request below throw, as for a student without a Google
    // account.
    bool googleUser = true;
    std::vector<QString> saved;
    int cleared = 0;
    QStringList lines;

    StateFixture() {
        cadra.baseUrl = QString::fromStdString(fake.endpoint());
        // Must be the same text that freshIdToken returns below, or the exchange would not be
        // accepted.
        fake.acceptedIdTokens.insert("idt-good");
        // This is a coroutine, so the exception reaches the gate through the awaited task. The
        // closure captures this, which ties it to the fixture's lifetime.
        cadra.native.freshIdToken = [this]() -> QCoro::Task<QString> {
            ++idTokensAsked;
            if (!googleUser) throw std::runtime_error("no Google user is signed in");
            co_return QStringLiteral("idt-good");
        };
        cadra.native.saveToken = [this](const QString& t) { saved.push_back(t); };
        cadra.native.clearToken = [this] { ++cleared; };
        cadra.print = [this](const QString& l) { lines << l; };
        // Tests start with a signed-in user but without a service token. The guest tests take the
        // user away again and also clear googleUser.
        state.setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        // Token expiry is in seconds while the clock runs in milliseconds: 1'700'000'000 is the
        // same moment as the clock's start, so newly exchanged tokens last one hour.
        fake.tokenExp = [] { return int64_t(1'700'000'000 + 3600); };
    }
    // Takes the absolute expiry time, not the time left.
    QString token(int64_t expSeconds) { return QString::fromStdString(fake.mintToken(expSeconds)); }
    // An hour is far beyond the gate's two-minute margin, so tests that call this begin without an
    // exchange.
    void signInToService() { state.setCadraToken(token(1'700'000'000 + 3600)); }
};

TEST(CadraGate, ExchangesOnlyWithinTwoMinutesOfExpiry) {
    // One second on either side of the 120-second margin: with 119 seconds left the token is
    // exchanged, with 121 it is used as it is.
    for (const auto& [secondsLeft, exchanges] : {std::pair{119, 1}, std::pair{121, 0}}) {
        StateFixture f;
        f.state.setCadraToken(f.token(1'700'000'000 + secondsLeft));
        EXPECT_TRUE(waitTask(f.cadra.ensureCadraAuth()));
        EXPECT_EQ(f.fake.count("POST", "/auth/google"), exchanges) << secondsLeft;
        // A token obtained by an exchange is also handed to saveToken, once per exchange.
        EXPECT_EQ(f.saved.size(), size_t(exchanges));
    }
}

TEST(CadraGate, ATokenThatIsNoJwtPassesUntilTheServiceRejectsIt) {
    StateFixture f;
    f.state.setCadraToken(QStringLiteral("not-a-jwt"));
    EXPECT_TRUE(waitTask(f.cadra.ensureCadraAuth()));
    // Without a readable expiry the gate cannot see that the token is bad, so it lets the call
    // through and asks for nothing.
    EXPECT_EQ(f.fake.count("POST", "/auth/google"), 0);
    // Its first 401 costs one exchange and one re-send.
    waitTask(f.cadra.loadCatalog());
    EXPECT_EQ(f.fake.count("POST", "/auth/google"), 1);
    // Two requests: the one answered with 401 and its repeat after the exchange. The catalogue
    // comes from the second.
    EXPECT_EQ(f.fake.count("GET", "/encyclopedia/courses"), 2);
    EXPECT_EQ(f.cadra.catalog.size(), f.fake.state()["library"].size());
    EXPECT_FALSE(f.cadra.catalogError);
}

TEST(CadraGate, BacksOffFromTwoSecondsToFiveMinutes) {
    StateFixture f;
    f.googleUser = false;
    EXPECT_FALSE(waitTask(f.cadra.ensureCadraAuth()));
    EXPECT_EQ(f.state.cadraBackoffMs(), 2000);
    EXPECT_FALSE(waitTask(f.cadra.ensureCadraAuth())); // inside the back-off: nothing asked
    EXPECT_EQ(f.idTokensAsked, 1);
    // Passing true skips the back-off, so the token is asked for again at once. The attempt fails
    // too, which doubles the wait from 2 to 4 seconds.
    EXPECT_FALSE(waitTask(f.cadra.ensureCadraAuth(true)));
    EXPECT_EQ(f.idTokensAsked, 2);
    EXPECT_EQ(f.state.cadraBackoffMs(), 4000);
    // The waits go on as 8, 16, 32, 64, 128 and 256 seconds. The next doubling would give 512, so
    // the limit of 300 seconds applies to the last two attempts.
    for (int i = 0; i < 8; ++i) waitTask(f.cadra.ensureCadraAuth(true));
    EXPECT_EQ(f.state.cadraBackoffMs(), 300'000);
    EXPECT_TRUE(f.lines.back().startsWith(QStringLiteral("[Cadra] auth skipped (anonymous): ")));
    EXPECT_TRUE(f.lines.back().endsWith(QStringLiteral("(retry in 300s)"))) << f.lines.back().toStdString();
    // Moves the clock by exactly the current wait. The call below does not force its way through,
    // so it shows that the back-off has run out.
    f.clock.clock.advance(300'000);
    f.googleUser = true;
    EXPECT_TRUE(waitTask(f.cadra.ensureCadraAuth()));
    // One success sets the wait back to 0, so a later failure does not continue from 300 seconds.
    EXPECT_EQ(f.state.cadraBackoffMs(), 0);
}

TEST(CadraGate, TenGatedCallsShareOneExchange) {
    StateFixture f;
    // Expired ten seconds ago, so the calls below need an exchange before they can pass.
    f.state.setCadraToken(f.token(1'700'000'000 - 10));
    std::vector<bool> results;
    std::vector<QCoro::Task<void>> tasks;
    // The lambda captures nothing and gets what it needs as parameters. The closure is a temporary
    // that is gone after the statement, so a capture would be invalid once the coroutine resumed.
    for (int i = 0; i < 10; ++i)
        tasks.push_back([](AppStateCadra& c, std::vector<bool>& out) -> QCoro::Task<void> {
            out.push_back(co_await c.ensureCadraAuth());
        }(f.cadra, results));
    while (results.size() < 10) QCoreApplication::processEvents();
    EXPECT_EQ(f.fake.count("POST", "/auth/google"), 1);
    // The calls that waited must get the result of the shared exchange, not a refusal because one
    // was already running.
    EXPECT_EQ(std::count(results.begin(), results.end(), true), 10);
    EXPECT_FALSE(f.cadra.exchangeInFlight());
}

// Loads that reach the gate while its one exchange is out all wait for it and go on when it ends,
// with or without a course (a student who has just signed in, whose goals are not in yet, is in
// notes mode). Awaiting the gate straight inside an if condition crashed here once it had to wait.
TEST(CadraGate, LoadsThatWaitForTheExchangeAllGoOnWhenItEnds) {
    StateFixture f;
    f.state.setCadraToken(f.token(1'700'000'000 - 10));
    // The fake still gives its usual answer, just 150 ms later, which leaves the exchange open
    // long enough for the five loads to reach the gate.
    f.fake.script("POST", "/auth/google", {.status = 200, .body = std::nullopt, .delayMs = 150});
    std::vector<QCoro::Task<void>> loads;
    loads.push_back(f.cadra.loadNotifications(true));
    loads.push_back(f.cadra.loadLesson(501, true));
    loads.push_back(f.cadra.loadLessonTrack(501));
    loads.push_back(f.cadra.loadStudyDashboard(true));
    loads.push_back(f.cadra.loadGoals(true));
    // The loads began running when they were created. If the exchange were already over here, the
    // test would not be covering the wait at all.
    ASSERT_TRUE(f.cadra.exchangeInFlight());
    for (auto& load : loads) waitTask(std::move(load));
    EXPECT_FALSE(f.cadra.exchangeInFlight());
    EXPECT_EQ(f.fake.count("POST", "/auth/google"), 1);
    EXPECT_TRUE(f.cadra.goalsLoaded);
    EXPECT_TRUE(f.cadra.notificationsLoaded);
    // This load also got past the gate: it ends for lack of a course, with an error and its
    // loading flag cleared, instead of staying suspended.
    EXPECT_EQ(f.cadra.lessonError, QStringLiteral("Exception: no course available"));
    EXPECT_FALSE(f.cadra.lessonLoading);
}

TEST(CadraGate, A403SignsTheStudentOutButA500OnlyBacksOff) {
    for (const int status : {403, 500}) {
        StateFixture f;
        f.fake.script("POST", "/auth/google", {.status = status, .body = R"({"error":"nope"})"});
        EXPECT_FALSE(waitTask(f.cadra.ensureCadraAuth()));
        // A 403 means that the credentials are no longer accepted, so the user is removed and the
        // stored token cleared. A 500 says nothing about them, so the student stays signed in.
        EXPECT_EQ(f.state.isGuest(), status == 403) << status;
        EXPECT_EQ(f.cleared, status == 403 ? 1 : 0) << status;
        // Both outcomes count as a failed attempt and start the same 2-second wait.
        EXPECT_EQ(f.state.cadraBackoffMs(), 2000);
    }
}

TEST(CadraGoals, ResolveTheCourseInUpperCaseAndKeepNotesModeOffTheService) {
    {
        StateFixture f;
        f.signInToService();
        // Without goals on the service, the exam named in the local settings decides which course
        // is looked for.
        f.fake.setState("goals", FakeCadra::Json::array());
        // The service spells the exam in lower case and the settings in upper case; they must
        // still match and give course 11.
        f.fake.setState("courses", FakeCadra::Json::parse(R"([{"id":11,"examType":"neet"}])"));
        f.state.settings().profileGoal = QStringLiteral("NEET");
        EXPECT_EQ(waitTask(f.cadra.resolveCourseId()), 11);
    }
    {
        StateFixture f;
        f.signInToService();
        f.fake.setState("goals", FakeCadra::Json::array());
        f.state.settings().profileGoal = QStringLiteral("JEE");
        // The only course is for another exam. That is reported as missing content for JEE and
        // must not fall back to the NEET course.
        f.fake.setState("courses", FakeCadra::Json::parse(R"([{"id":11,"examType":"NEET"}])"));
        waitTask(f.cadra.loadStudyDashboard());
        EXPECT_EQ(f.cadra.studyDashboardError, QStringLiteral("Exception: No JEE content available yet."));
        EXPECT_TRUE(f.cadra.noCourseForGoal);
    }
    {
        StateFixture f;
        f.signInToService();
        f.state.settings().profileGoal = QStringLiteral("General notes");
        EXPECT_TRUE(f.cadra.isNotesMode());
        // Notes mode gives no course and no error, and the check below makes sure that the course
        // list is not even requested.
        EXPECT_EQ(waitTask(f.cadra.resolveCourseId()), std::nullopt);
        EXPECT_EQ(f.fake.count("GET", "/courses"), 0);
    }
}

TEST(CadraGoals, LoadKeepsNotesGoalsOffTheDeskAndFollowsThePrimary) {
    StateFixture f;
    f.signInToService();
    // Deliberately not the primary goal of the account, so the check for NEET below shows that
    // loading the goals has overwritten it.
    f.state.settings().profileGoal = QStringLiteral("JEE");
    waitTask(f.cadra.loadGoals());
    ASSERT_EQ(f.cadra.goals.size(), 2u); // "General notes" stays off the desk
    EXPECT_EQ(f.fake.count("DELETE", "/goals/3"), 0) << "nothing the student did not remove is deleted";
    // The third goal is hidden on the desk but still exists on the service.
    EXPECT_EQ(f.fake.state()["goals"].size(), 3u);
    EXPECT_EQ(f.state.settings().profileGoal, QStringLiteral("NEET"));
    waitTask(f.cadra.loadGoalDashboards());
    const auto tasks = f.cadra.todayAcrossGoals();
    // Both goals' tasks of today, in goal order, as their dashboards list them.
    ASSERT_EQ(tasks.size(), f.cadra.goalDashboards.at(1).today.size() + f.cadra.goalDashboards.at(2).today.size());
    ASSERT_FALSE(tasks.empty());
    // The tasks are grouped by goal: those of goal 1 come first and those of goal 2 last.
    EXPECT_EQ(tasks.front().goalId, 1);
    EXPECT_EQ(tasks.back().goalId, 2);
    // The second call finds the dashboards already loaded, so the request count for course 11 must
    // stay at 1.
    waitTask(f.cadra.loadGoalDashboards());
    EXPECT_EQ(f.fake.count("GET", "/courses/11/dashboard"), 1) << "loaded once until goals change";
}

TEST(CadraGoals, TheExamChosenInOnboardingLeadsFromThen) {
    StateFixture f;
    f.signInToService();
    f.state.settings().profileGoal = QStringLiteral("JEE");
    // Has to run before the goal changes: it makes the state resolve a course for the old goal,
    // which must not survive the switch.
    waitTask(f.cadra.loadStudyDashboard()); // a desk already built on the old primary goal
    waitTask(f.cadra.followOnboardingGoal(QStringLiteral("JEE")));
    // Stops the test before the pointer is used if there is no primary goal.
    ASSERT_NE(f.cadra.primaryGoal(), nullptr);
    EXPECT_EQ(f.cadra.primaryGoal()->goal, QStringLiteral("JEE"));
    EXPECT_EQ(f.state.settings().profileGoal, QStringLiteral("JEE"));
    EXPECT_EQ(waitTask(f.cadra.resolveCourseId()), 12) << "the placement check and the desk follow JEE";
    EXPECT_EQ(f.fake.count("POST", "/goals"), 0) << "the goal JEE existed already";
    // An exam without a goal yet gets one, made primary.
    waitTask(f.cadra.followOnboardingGoal(QStringLiteral("UPSC")));
    // One POST over the whole test, the one for UPSC, since choosing JEE reused a goal that was
    // there.
    EXPECT_EQ(f.fake.count("POST", "/goals"), 1);
    EXPECT_EQ(f.cadra.primaryGoal()->goal, QStringLiteral("UPSC"));
    // A notes-mode choice leaves the goals alone.
    const int patches = int(f.fake.received().size());
    waitTask(f.cadra.followOnboardingGoal(QStringLiteral("General notes")));
    // The number compared covers requests of any kind, so neither a read nor a change may go out
    // for a notes-mode choice.
    EXPECT_EQ(int(f.fake.received().size()), patches);
}

TEST(CadraGoals, TheAccountProfileIsReadOnlyAfterTheServiceSignIn) {
    StateFixture f; // no service token yet, as right after a Google sign-in
    // The first thing the test does, so the adoption itself has to bring about the exchange that
    // gives it a service token.
    const bool adopted = waitTask(f.state.settings().adoptRemoteProfile());
    EXPECT_TRUE(adopted) << "the seed's account has a goal and a stage";
    const auto requests = f.fake.received();
    // Guards the two indexed reads below, which need at least two requests.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/auth/google") << "the exchange comes before any other call";
    EXPECT_EQ(requests[1].path, "/users/me");
    EXPECT_EQ(f.fake.count("GET", "/users/me"), 1) << "no 401 and retry";
}

TEST(CadraGoals, AGuestIsRefusedWithTheSignInText) {
    StateFixture f;
    f.state.setUser(std::nullopt);
    // With no user and no Google token to be had, the gate has no way to an exchange, so the
    // refusal is the result under test.
    f.googleUser = false;
    waitTask(f.cadra.loadGoals());
    EXPECT_EQ(f.cadra.goalsError, QStringLiteral("Exception: sign in to manage goals"));
    // Adding a goal reports through its own field and with its own wording, without the
    // "Exception: " prefix that a failed load has.
    EXPECT_FALSE(waitTask(f.cadra.addGoal(QStringLiteral("NEET"), std::nullopt)));
    EXPECT_EQ(f.cadra.goalAddError, QStringLiteral("Sign in with Google to save goals."));
}

TEST(CadraPlans, SendTheirBodiesAndClearOrKeepOnFailure) {
    StateFixture f;
    f.signInToService();
    waitTask(f.cadra.previewPlan(1, {}));
    // A declared value of 0 has to be sent like any other; the body below contains "5":0. The
    // empty case before it still sends the declared object.
    waitTask(f.cadra.previewPlan(1, {{12, 2}, {5, 0}}));
    const auto previews = f.fake.received("POST", "/goals/1/plan/preview");
    EXPECT_EQ(previews[0].body, R"({"declared":{}})");
    EXPECT_EQ(previews[1].body, R"({"declared":{"12":2,"5":0}})");
    waitTask(f.cadra.loadToday(1, 45));
    EXPECT_EQ(f.fake.received("GET", "/goals/1/plan/today").back().query, "budgetMins=45");
    EXPECT_EQ(f.cadra.today->totalMins(), 45); // composed within the budget, the close of the day included
    // The arguments are the goal, the effort, what slipped and what was stuck. The body lists them
    // in another order, so the short texts "s" and "g" show that they are not swapped.
    EXPECT_TRUE(waitTask(f.cadra.closeDay(1, 3, QStringLiteral("s"), QStringLiteral("g"))));
    EXPECT_EQ(f.fake.received("POST", "/goals/1/plan/close").back().body, R"({"stuck":"g","slipped":"s","effort":3})");
    waitTask(f.cadra.loadPace(1));
    waitTask(f.cadra.loadPace(2));
    // Goal 2 already has a pace when this failure comes. Its entry must go, while that of goal 1
    // stays.
    f.fake.script("GET", "/goals/2/pace", {.status = 500, .body = R"({"error":"down"})"});
    waitTask(f.cadra.loadPace(2));
    EXPECT_TRUE(f.cadra.paceByGoal.count(1));
    EXPECT_FALSE(f.cadra.paceByGoal.count(2));
    // The text comes from the error field of the body. Where the body has none, as in the 503
    // reply further down, the status is shown instead: "HTTP 503".
    EXPECT_EQ(f.cadra.paceError, QStringLiteral("down"));
    waitTask(f.cadra.loadMastery(1));
    const size_t mastered = f.cadra.masteryByTopic.size();
    EXPECT_GT(mastered, 0u);
    // The status is 200, but a body with an error field still counts as a failure.
    f.fake.script("GET", "/goals/1/mastery", {.status = 200, .body = R"({"error":"x"})"});
    waitTask(f.cadra.loadMastery(1));
    EXPECT_EQ(f.cadra.masteryByTopic.size(), mastered) << "kept on failure";
    f.fake.script("GET", "/goals/1/plan/today", {.status = 503, .body = "{}"});
    waitTask(f.cadra.loadToday(1));
    // Unlike the mastery data, today's plan is cleared when loading it fails.
    EXPECT_FALSE(f.cadra.today);
    EXPECT_EQ(f.cadra.todayError, QStringLiteral("HTTP 503"));
    // Nothing has been proposed yet, so there is nothing to apply. Once a proposal is there the
    // same call succeeds, and it then removes the proposal.
    EXPECT_FALSE(waitTask(f.cadra.applyRevision(1)));
    waitTask(f.cadra.proposeRevision(1, QStringLiteral("more biology")));
    ASSERT_TRUE(f.cadra.revision);
    EXPECT_TRUE(waitTask(f.cadra.applyRevision(1)));
    EXPECT_FALSE(f.cadra.revision);
}

TEST(CadraQuestions, AnOpenPaperSuppliesTheExamAndWinsOverAPracticeLoad) {
    StateFixture f;
    f.signInToService();
    // The delay makes the practice load finish after the paper has been opened, which is the order
    // this test is about.
    f.fake.script("GET", "/questions", {.status = 200, .body = std::nullopt, .delayMs = 200});
    auto practice = f.cadra.loadExamQuestions(true);
    CadraPaper paper = waitTask(f.cadra.client().getPaper(31));
    // Setting the paper while the practice request is still out changes where the next loads take
    // their questions from.
    f.cadra.currentPaper = paper;
    // The paper has no such section, so the list is empty and an error says so; the questions of
    // other sections are not shown in its place.
    waitTask(f.cadra.loadExamQuestions(false, QStringLiteral("Biology")));
    EXPECT_TRUE(f.cadra.examQuestions.empty());
    EXPECT_EQ(f.cadra.examQuestionsError, QStringLiteral("No questions in this section."));
    waitTask(f.cadra.loadExamQuestions(false, QStringLiteral("Physics")));
    EXPECT_EQ(f.cadra.examQuestions.size(), 3u);
    // Waits for the delayed reply to be handled, since the check after it would prove nothing
    // before that.
    waitTask(std::move(practice));
    EXPECT_EQ(f.cadra.examQuestions.size(), 3u) << "the practice reply came late and was dropped";
    // The paper's questions came from the paper itself, so the last request here is the practice
    // load, asking for the first page of 30.
    EXPECT_EQ(f.fake.received("GET", "/questions").back().query, "page=1&limit=30");
}

TEST(CadraLessons, LoadStoresTheLessonWholeAndSettersClearIt) {
    StateFixture f;
    f.signInToService();
    int marksLoaded = 0;
    // Counts how often the marks are asked for. The load below has to do it once, along with the
    // lesson.
    f.cadra.loadLessonMarks = [&](qint64) { ++marksLoaded; };
    waitTask(f.cadra.loadGoals()); // the primary goal names the course
    f.cadra.setLessonTarget(501);
    waitTask(f.cadra.reloadLesson());
    ASSERT_TRUE(f.cadra.lessonMarkdown) << f.cadra.lessonError.value_or(QString()).toStdString();
    // The formula must come through the conversion unchanged, with its "<" neither escaped nor
    // taken for markup.
    EXPECT_TRUE(f.cadra.lessonMarkdown->contains(QStringLiteral("$a<b$")));
    EXPECT_EQ(f.cadra.lessonItemId, 501);
    EXPECT_EQ(marksLoaded, 1);
    // A document that does not convert leaves the earlier lesson whole.
    auto bad = FakeCadra::Json::parse(R"({"id":9,"title":"Broken","content":{"blocks":[7]}})");
    f.fake.script("GET", "/courses/11/items/9", {.status = 200, .body = bad.dump()});
    f.cadra.setLessonTarget(9);
    // Choosing another lesson clears the shown text at once, before anything is loaded.
    EXPECT_FALSE(f.cadra.lessonMarkdown);
    EXPECT_FALSE(f.cadra.lessonContent);
    waitTask(f.cadra.reloadLesson());
    // The target is 9, but the load failed, so id and title still belong to lesson 501. They are
    // replaced only by a lesson that converted.
    EXPECT_EQ(f.cadra.lessonItemId, 501);
    EXPECT_EQ(f.cadra.lessonTitle, QStringLiteral("Motion in a straight line"));
    EXPECT_TRUE(f.cadra.lessonError->startsWith(QStringLiteral("FormatException: ")));
    // Track, board and edition.
    f.cadra.setLessonTarget(501);
    // Loads 501 again, because the track, board and edition calls below work on the current
    // lesson.
    waitTask(f.cadra.reloadLesson());
    waitTask(f.cadra.loadLessonTrack());
    ASSERT_TRUE(f.cadra.lessonTrack);
    EXPECT_EQ(f.cadra.lessonTrack->voices, (QStringList{QStringLiteral("asha"), QStringLiteral("ravi")}));
    const auto board = waitTask(f.cadra.fetchLessonBoard(std::nullopt, QString()));
    ASSERT_TRUE(board);
    // With no value for either argument the request carries no query at all, not empty parameters.
    EXPECT_EQ(f.fake.received("GET", "/courses/11/items/501/board").back().query, "");
    EXPECT_FALSE(board->isEmpty());
    // An edition that cannot be opened returns false and leaves the current lesson as it was.
    EXPECT_FALSE(waitTask(f.cadra.openLessonEdition(QStringLiteral("fr"))));
    EXPECT_EQ(f.cadra.lessonItemId, 501);
}

TEST(CadraLessons, AGuestGetsTheSignInRefusal) {
    StateFixture f;
    f.state.setUser(std::nullopt);
    f.googleUser = false;
    // A goal with a matching course is set up, so the missing sign-in is what stands between the
    // guest and the lesson.
    f.state.settings().profileGoal = QStringLiteral("NEET");
    f.fake.setState("goals", FakeCadra::Json::array());
    f.fake.setState("courses", FakeCadra::Json::parse(R"([{"id":11,"examType":"NEET"}])"));
    FakeCadra::Options o;
    f.cadra.setLessonTarget(501);
    waitTask(f.cadra.reloadLesson());
    // The course list itself needs a token on this fake, so the course does not resolve either:
    // the missing sign-in is the reason given, and the window offers it.
    EXPECT_EQ(f.cadra.lessonError, QStringLiteral("Exception: Sign in with Google to open lessons."));
    waitTask(f.cadra.loadLessonTrack(501));
    EXPECT_FALSE(f.cadra.lessonTrack);
    // The refusal comes before the request: neither the lesson nor its track made the service look
    // up the item.
    EXPECT_EQ(f.fake.count("GET", "/courses/11/items/501"), 0);
}

TEST(CadraNotifications, NudgeCountsDismissalsPersistAndTheBadgeStopsAt99) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    // Lives outside the loop, while each run builds a new state. A dismissal can therefore pass
    // from one run to the next only through this store.
    PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
    // The order matters: the run with 1 dismisses a notification, and the run with 2 checks that
    // it is still gone.
    for (const int undone : {1, 2, 0}) {
        StateFixture f;
        f.signInToService();
        // The source has to be set before init() and returns a pointer to the shared store, which
        // outlives the fixture.
        f.state.setPreferenceSource([&] { return &prefs; });
        waitTask(f.state.init(temp.file("data")));
        // Token and user are set again after init(), so the run does not depend on what init()
        // leaves in the state.
        f.signInToService();
        f.state.setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        f.cadra.undoneTodoCount = [undone] { return undone; };
        waitTask(f.cadra.loadNotifications());
        const auto& list = f.cadra.notifications;
        if (undone == 0) {
            EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const auto& n) { return n.id == "todos"; }));
        } else if (undone == 1) {
            ASSERT_FALSE(list.empty());
            // One open item uses the singular "thing" and two use "things"; with none the reminder
            // is left out altogether.
            EXPECT_EQ(list[0].body, QStringLiteral("1 thing still on your checklist."));
            f.cadra.dismissNotification(QStringLiteral("n-plan"));
        } else {
            EXPECT_EQ(list[0].body, QStringLiteral("2 things still on your checklist."));
            EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const auto& n) { return n.id == "n-plan"; }))
                << "a dismissal of an earlier run holds";
        }
    }
    StateFixture f;
    f.cadra.notifications.resize(150);
    // Unread notifications are told apart by id, so the 150 entries get different ones.
    for (size_t i = 0; i < 150; ++i) f.cadra.notifications[i].id = QString::number(i);
    EXPECT_EQ(f.cadra.unreadNotifications(), 99);
    f.cadra.markNotificationsSeen();
    // Marking covers the whole list and not just the 99 that were counted; otherwise 51 would
    // remain unread.
    EXPECT_EQ(f.cadra.unreadNotifications(), 0);
}

TEST(CadraNotifications, AGuestSeesNothingButTheSignInText) {
    StateFixture f;
    f.state.setUser(std::nullopt);
    f.googleUser = false;
    // Three open items would give a signed-in student a reminder. For a guest even this local one
    // is left out.
    f.cadra.undoneTodoCount = [] { return 3; };
    waitTask(f.cadra.loadNotifications(true));
    EXPECT_TRUE(f.cadra.notifications.empty());
    EXPECT_EQ(f.cadra.notificationsError, QStringLiteral("sign in for reminders"));
}

} // namespace
} // namespace quirn
