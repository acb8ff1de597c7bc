// The fake learning service as a course: every exam the onboarding offers has a school-sized
// course with a question bank and lessons, and the windows' replies come from one model of the
// student, read here through the real client, so they agree with each other and follow what the
// student does (a lesson finished, a day closed, less time, a revision asked for).
#include "cadra/cadra_client.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/wait_task.h"

#include <QtCore/QDate>

#include <gtest/gtest.h>

#include <set>

namespace quirn {
namespace {

using test::FakeCadra;
using test::waitTask;

// Options shared by the tests here: no token is demanded, so a client whose token hook returns
// nothing is still answered, and the student starts with only a name. The exact counts below (1
// lesson done, 0 active days) depend on this blank start.
FakeCadra::Options newStudent() {
    FakeCadra::Options o;
    o.requireToken = false;
    o.newStudent = true;
    o.newStudentName = "Ada Lovelace";
    return o;
}

// One fake service and one real client for it. The fake is declared first because the client's
// initialiser reads its endpoint, and members are built in declaration order and destroyed in
// reverse, so the client goes before the service it talks to. Tests build their own Course so that
// a finished lesson or closed day does not leak from one into another.
struct Course {
    FakeCadra fake{newStudent()};
    CadraClient client{CadraClient::Hooks{[] { return std::optional<QString>(); }, {}, {}, {}},
                       QString::fromStdString(fake.endpoint())};

    // A goal for `exam`, with an exam date `days` away and every day's time set.
    CadraGoal goal(const QString& exam, int days = 150, qint64 minutes = 60) {
        // The exam date is counted from the current date, so the goal stays `days` ahead whenever
        // the tests run.
        CadraGoal g = waitTask(client.addGoal(exam, QDate::currentDate().addDays(days).toString(Qt::ISODate)));
        CadraGoalPatch time;
        time.weekdayMins = minutes;
        time.weekendMins = minutes;
        waitTask(client.updateGoal(g.id, time));
        // This is the reply to addGoal, from before the minutes were patched. Use it for the id,
        // the course id and the primary flag; ask the client again for anything that depends on
        // the daily time.
        return g;
    }
    // Sums the estimated minutes of all blocks, whatever their kind and whether or not they are
    // done.
    static qint64 total(const CadraToday& t) {
        qint64 n = 0;
        for (const CadraPlanBlock& b : t.blocks) n += b.estMins;
        return n;
    }
    // The result points into the caller's vector, so the reply that owns the blocks must be kept
    // in a local variable for as long as the pointer is used. Null means there is no new lesson
    // among the blocks.
    static const CadraPlanBlock* firstNew(const std::vector<CadraPlanBlock>& blocks) {
        for (const CadraPlanBlock& b : blocks)
            if (b.kind == QLatin1String("new")) return &b;
        return nullptr;
    }
    // Asks for the syllabus anew at each call, so it counts completions as the service sees them
    // at that moment.
    int syllabusDone(qint64 courseId) {
        int done = 0;
        for (const CadraSubject& s : waitTask(client.getSyllabus(courseId)).subjects)
            for (const CadraTopic& t : s.topics) done += t.completed ? 1 : 0;
        return done;
    }
};

TEST(FakeLearningService, EveryExamOfTheOnboardingHasASchoolSizedCourse) {
    FakeCadra fake(newStudent());
    // One copy of the raw state serves all four exams, since the client calls inside the loop only
    // read.
    const FakeCadra::Json state = fake.state();
    for (const char* exam : {"NEET", "JEE", "UPSC", "K–12 subjects"}) {
        SCOPED_TRACE(exam);
        // Zero stands for "no such course", and the assertion after the search ends the test
        // there, as all the later lookups rest on this id.
        int64_t courseId = 0;
        for (const auto& c : state["courses"])
            if (c["examType"] == exam) courseId = c["id"].get<int64_t>();
        ASSERT_NE(courseId, 0);
        std::set<int64_t> topics;
        // Counted over the whole bank, not just this course. A topic without questions reads as 0
        // through operator[], so the minimum of ten below reports it.
        std::map<int64_t, int> questions;
        for (const auto& q : state["questions"])
            if (q.contains("topicId")) {
                const int64_t id = q["id"].get<int64_t>();
                ++questions[q["topicId"].get<int64_t>()];
                // Each question has its key and its working, and its options are distinct.
                ASSERT_TRUE(state["answerKeys"].contains(std::to_string(id)));
                // Keys are stored under the question id as text, because JSON object keys are
                // strings. The value is the index of the right option, which must agree with that
                // option's own isCorrect flag.
                const int64_t key = state["answerKeys"][std::to_string(id)].get<int64_t>();
                EXPECT_TRUE(q["options"][size_t(key)]["isCorrect"].get<bool>()) << id;
                EXPECT_FALSE(q["solution"].get<std::string>().empty()) << id;
                std::set<std::string> texts;
                for (const auto& o : q["options"]) texts.insert(o["text"].get<std::string>());
                // The set drops repeated texts, so equal sizes mean that no two options read the
                // same.
                EXPECT_EQ(texts.size(), q["options"].size()) << q["questionText"];
            }
        int lessonsWithNarration = 0;
        CadraClient client(CadraClient::Hooks{[] { return std::optional<QString>(); }, {}, {}, {}},
                           QString::fromStdString(fake.endpoint()));
        for (const CadraSubject& s : waitTask(client.getSyllabus(courseId)).subjects)
            for (const CadraTopic& t : s.topics) {
                // Topic ids come through the client while the question counts come from the raw
                // state, so this loop also checks that the two views use the same ids.
                topics.insert(t.id);
                EXPECT_GE(questions[t.id], 10) << t.title.toStdString();
                const auto& lesson = state["lessons"][std::to_string(t.id)];
                ASSERT_TRUE(lesson.is_object()) << "every topic has a lesson: " << t.title.toStdString();
                if (lesson.contains("track")) ++lessonsWithNarration;
            }
        // With at least 30 topics and at least 10 questions in each, a course carries no fewer
        // than 300 questions.
        EXPECT_GE(topics.size(), 30u);
        EXPECT_GE(lessonsWithNarration, 12);
        // On the library's shelf the same course stands subject by subject, chapter by chapter:
        // each public course is one of its subjects, so the subject filter offers one a chip.
        size_t chapters = 0, shelved = 0;
        std::set<QString> subjects;
        for (const CadraPublicCourse& c : waitTask(client.listPublicCourses())) {
            // The shelf lists the courses of all exams together, so the others are passed over.
            // The name goes through fromUtf8 because the dash in "K–12 subjects" is not ASCII.
            if (c.examType != QString::fromUtf8(exam)) continue;
            EXPECT_FALSE(c.subject.contains(QStringLiteral(", "))) << c.subject.toStdString();
            // insert reports false for a subject seen before, which would mean two courses claim
            // it.
            EXPECT_TRUE(subjects.insert(c.subject).second) << "one course a subject: " << c.subject.toStdString();
            const CadraPublicCourseDetail shelf = waitTask(client.getPublicCourse(c.id));
            chapters += shelf.chapters.size();
            for (const CadraPublicChapter& ch : shelf.chapters) shelved += ch.topics.size();
        }
        EXPECT_GE(subjects.size(), 3u);
        EXPECT_GE(chapters, 8u);
        // `shelved` counts listings while `topics` holds distinct ids, so a topic put in two
        // chapters shows up here: 30 topics with one listed twice would give 31 against 30.
        EXPECT_EQ(shelved, topics.size());
        const auto dashboard = waitTask(client.getStudyDashboard(courseId));
        EXPECT_EQ(dashboard.total, qint64(topics.size()));
    }
}

TEST(FakeLearningService, ANewStudentHasANameAndNothingElse) {
    Course c;
    const CadraMe me = waitTask(c.client.me());
    EXPECT_EQ(me.name, QStringLiteral("Ada Lovelace"));
    EXPECT_FALSE(me.isOnboarded());
    EXPECT_TRUE(waitTask(c.client.getGoals()).empty());
    // Adding the goal must come after the empty-goals check above, as it is the first change made
    // to this student.
    const CadraGoal g = c.goal(QStringLiteral("JEE"));
    EXPECT_TRUE(g.isPrimary) << "the first goal with a course leads";
    // courseId is optional and is dereferenced in the calls below, so the test has to stop here if
    // it is unset.
    ASSERT_TRUE(g.courseId);
    EXPECT_EQ(waitTask(c.client.getStudyDashboard(*g.courseId)).completed, 0);
    const CadraWeekReview week = waitTask(c.client.getWeekReview(g.id, std::nullopt));
    EXPECT_EQ(week.doneTopics, 0);
    EXPECT_EQ(week.activeDays, 0);
    // Other kinds of notification may be present; just the "lesson" kind is ruled out.
    for (const CadraNotification& n : waitTask(c.client.getNotifications(*g.courseId)))
        EXPECT_NE(n.kind, QStringLiteral("lesson")) << "no lesson was done yet";
}

TEST(FakeLearningService, AFinishedLessonShowsAsDoneInEveryReply) {
    Course c;
    const CadraGoal g = c.goal(QStringLiteral("NEET"));
    const qint64 course = *g.courseId;
    // Kept in a local because `lesson` points into its blocks and is read further down.
    const CadraToday before = waitTask(c.client.getToday(g.id, std::nullopt));
    const CadraPlanBlock* lesson = Course::firstNew(before.blocks);
    ASSERT_NE(lesson, nullptr);
    EXPECT_FALSE(lesson->done);
    const CadraPace paceBefore = waitTask(c.client.getPace(g.id));
    const qint64 topicId = lesson->topicId;

    // The one change between the two rounds of replies. Everything after it is fetched again, so a
    // reply still built from an older picture of the student fails its check.
    waitTask(c.client.completeItem(course, topicId));

    const CadraToday after = waitTask(c.client.getToday(g.id, std::nullopt));
    bool stillThereDone = false;
    // Matches topic and done flag on the same block, so neither another finished block nor this
    // lesson still open would satisfy it.
    for (const CadraPlanBlock& b : after.blocks) stillThereDone = stillThereDone || (b.topicId == topicId && b.done);
    EXPECT_TRUE(stillThereDone) << "today keeps the lesson, marked done";
    const CadraStudyDashboard dash = waitTask(c.client.getStudyDashboard(course));
    EXPECT_EQ(dash.completed, 1);
    bool onDesk = false;
    for (const CadraDashTask& t : dash.today) onDesk = onDesk || (t.itemId == topicId && t.done);
    EXPECT_TRUE(onDesk);
    EXPECT_EQ(c.syllabusDone(course), 1);
    const CadraPace pace = waitTask(c.client.getPace(g.id));
    EXPECT_EQ(pace.remainingTopics, paceBefore.remainingTopics - 1);
    // Ties two separate replies together: what pace calls remaining must be the dashboard's total
    // less its completed count.
    EXPECT_EQ(pace.remainingTopics, dash.total - dash.completed);
    EXPECT_EQ(pace.daysLeft, *dash.daysToExam) << "one count of days everywhere";
    EXPECT_EQ(waitTask(c.client.getWeekReview(g.id, std::nullopt)).doneTopics, 1);
    bool told = false;
    for (const CadraNotification& n : waitTask(c.client.getNotifications(course)))
        told = told || (n.kind == QLatin1String("lesson") && n.itemId == topicId);
    EXPECT_TRUE(told) << "the event shows in the notifications";
}

TEST(FakeLearningService, LessTimeComposesTodayWithinIt) {
    Course c;
    const CadraGoal g = c.goal(QStringLiteral("JEE"), 150, 90);
    const CadraToday full = waitTask(c.client.getToday(g.id, std::nullopt));
    EXPECT_LE(Course::total(full), 90);
    // The 30 applies to this request only, and the goal keeps its 90 minutes. The reply therefore
    // carries both numbers, today's budget and the plan's.
    const CadraToday less = waitTask(c.client.getToday(g.id, 30));
    EXPECT_EQ(less.budgetMins, 30);
    EXPECT_EQ(less.planBudgetMins, 90);
    EXPECT_LE(Course::total(less), 30) << "the blocks fit the time the student has";
}

TEST(FakeLearningService, MoreWeeklyTimeMovesThePlanForward) {
    Course c;
    const CadraGoal g = c.goal(QStringLiteral("UPSC"), 200, 30);
    // Taken before the patch so that both previews come from the same student and differ only in
    // daily time, 30 minutes against 120.
    const CadraStudyPlan slow = waitTask(c.client.previewPlan(g.id, {}));
    CadraGoalPatch more;
    more.weekdayMins = 120;
    more.weekendMins = 120;
    waitTask(c.client.updateGoal(g.id, more));
    const CadraStudyPlan fast = waitTask(c.client.previewPlan(g.id, {}));
    ASSERT_FALSE(fast.days.empty());
    // Index 0 is today and index 1 tomorrow. The comparison is of the number of blocks, not their
    // minutes.
    EXPECT_GT(fast.days[1].blocks.size(), slow.days[1].blocks.size()) << "tomorrow holds more work";
}

TEST(FakeLearningService, ClosingTheDayMovesWhatWasNotDoneToTomorrow) {
    Course c;
    const CadraGoal g = c.goal(QStringLiteral("NEET"));
    const CadraToday today = waitTask(c.client.getToday(g.id, std::nullopt));
    const CadraPlanBlock* lesson = Course::firstNew(today.blocks);
    ASSERT_NE(lesson, nullptr);
    // Must be previewed before the day is closed; it shows that tomorrow starts with another
    // topic, so the match at the end can only come from the closing.
    const CadraStudyPlan before = waitTask(c.client.previewPlan(g.id, {}));
    const CadraPlanBlock* tomorrowBefore = Course::firstNew(before.days[1].blocks);
    ASSERT_NE(tomorrowBefore, nullptr);
    EXPECT_NE(tomorrowBefore->topicId, lesson->topicId) << "the plan expects today's lesson done today";

    waitTask(c.client.closeDay(g.id, 3, QString(), QString()));

    const CadraStudyPlan after = waitTask(c.client.previewPlan(g.id, {}));
    bool closed = false;
    for (const CadraPlanBlock& b : after.days[0].blocks)
        closed = closed || (b.kind == QLatin1String("close") && b.done);
    EXPECT_TRUE(closed);
    const CadraPlanBlock* tomorrow = Course::firstNew(after.days[1].blocks);
    ASSERT_NE(tomorrow, nullptr);
    // firstNew passes over blocks of other kinds, so this means the first new lesson of tomorrow,
    // not necessarily its first block. `lesson` still points into `today`, which was fetched
    // before the day was closed.
    EXPECT_EQ(tomorrow->topicId, lesson->topicId) << "the lesson left undone comes first tomorrow";
}

struct RevisionCase {
    const char* instruction;
    const char* lever;
    const char* rowLabel; // a row that answers it
};

TEST(FakeLearningService, ARevisionAnswersTheInstructionGiven) {
    // Two instructions share the lever "topics" and are told apart by the row that names their
    // subject or chapter.
    const RevisionCase cases[] = {
        {"I have exams at school next week", "reserve", "New material"},
        {"Give me more time on Biology", "topics", "Biology"},
        {"I have less time now", "minutes", "Time a day"},
        {"Skip Ecosystems", "topics", "Ecosystems"},
    };
    for (const RevisionCase& rc : cases) {
        SCOPED_TRACE(rc.instruction);
        // A fresh student for each instruction, so that no earlier proposal can colour the next
        // one.
        Course c;
        const CadraGoal g = c.goal(QStringLiteral("NEET"));
        const CadraRevision r = waitTask(c.client.proposeRevision(g.id, QString::fromUtf8(rc.instruction)));
        EXPECT_EQ(r.lever, QString::fromUtf8(rc.lever));
        bool answered = false;
        for (const CadraRevisionRow& row : r.rows) {
            answered = answered || row.label == QString::fromUtf8(rc.rowLabel);
            // Holds for the first instruction alone. It guards against reading a busy week as a
            // request for more of a subject, which is what the Biology row answers in the second
            // case.
            if (QString::fromUtf8(rc.instruction).contains(QStringLiteral("exams"))) {
                EXPECT_NE(row.label, QStringLiteral("Biology")) << "busy with exams asks for no more of anything";
            }
        }
        EXPECT_TRUE(answered);
    }
}

TEST(FakeLearningService, AnAppliedBusyWeekStopsNewMaterialButNotReview) {
    Course c;
    const CadraGoal g = c.goal(QStringLiteral("NEET"));
    const CadraRevision r = waitTask(c.client.proposeRevision(g.id, QStringLiteral("I have exams next week")));
    // A proposal changes nothing by itself as far as this test is concerned; it is applied by the
    // id that came back with it, so the two calls cannot be swapped.
    waitTask(c.client.applyRevision(g.id, r.id));
    const CadraToday today = waitTask(c.client.getToday(g.id, std::nullopt));
    // The flag and the blocks are checked separately, since a flag set over unchanged blocks would
    // still hand the student new lessons.
    EXPECT_TRUE(today.reviewOnly);
    EXPECT_EQ(Course::firstNew(today.blocks), nullptr);
}

TEST(FakeLearningService, ThePlacementCheckIsTheChosenExamsOwn) {
    Course c;
    const CadraGoal g = c.goal(QStringLiteral("JEE"));
    const std::vector<CadraQuestion> check = waitTask(c.client.getPreliminaryAssessment(*g.courseId));
    ASSERT_GE(check.size(), 6u);
    std::set<QString> subjects;
    for (const CadraQuestion& q : check) subjects.insert(q.subject);
    // Set equality works both ways: none of the three subjects may be absent and no foreign one
    // may appear. The extra parentheses stop the preprocessor from splitting the macro argument at
    // the commas inside the braces.
    EXPECT_EQ(subjects, (std::set<QString>{QStringLiteral("Mathematics"), QStringLiteral("Physics"),
                                           QStringLiteral("Chemistry")}));
}

} // namespace
} // namespace quirn
