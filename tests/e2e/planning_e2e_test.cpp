// The study desk's planning windows in the real quirn_app under Xvfb, against the learning-service
// fake started as its own program, which echoes every request it receives. The student is signed
// in: the check writes a Google session and a learning-service token into the data folder through
// the native core, as a sign-in leaves them. Each check opens its window with QUIRN_OPEN_WINDOW and
// drives it with xdotool as a student would; what reached the service is read from the fake's echo
// (bodies included), and every step's screenshot is saved for a look.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <algorithm>

#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace quirn::e2e;

namespace {

// One signed-in run of the app on `window`, with the fake beside it.
struct PlanningRun {
    VirtualDisplay screen;
    CheckFolders dirs;
    std::unique_ptr<FakeCadraProgram> cadra;
    std::unique_ptr<QuirnProcess> app;
    QImage shot;

    bool start(const QByteArray& window, const QStringList& serviceArguments = {}) {
        if (!screen.start()) return false;
        signInAsStudent(dirs.data());
        cadra = std::make_unique<FakeCadraProgram>(dirs.data() + "/fake", serviceArguments);
        if (cadra->endpoint.isEmpty()) return false;
        qputenv("QUIRN_CADRA_API", cadra->endpoint.toUtf8());
        qputenv("QUIRN_OPEN_WINDOW", window);
        app = std::make_unique<QuirnProcess>(screen, dirs.home(), dirs.data());
        qunsetenv("QUIRN_OPEN_WINDOW");
        qunsetenv("QUIRN_CADRA_API");
        if (!startShell(*app, shot)) return false;
        // The shell opens on the desk, and the asked window above it.
        return waitForTop(*app, QString::fromLatin1(window.split(':').front()), 2, 20000);
    }
    std::string console() { return app->console().toStdString(); }
    std::string requests() { return cadra->requests().toStdString(); }
    // Waits for the window to settle, then saves and returns what it shows.
    QImage look(const char* name) {
        QThread::msleep(300);
        shot = settledShot(*app);
        quirn::test::saveArtifact(shot, QString::fromLatin1(name));
        return shot;
    }
    bool clickAt(QPoint at) { return click(screen, *app, at); }
    // Moves the pointer off the window's controls, so that no hover tint shows in the next shot.
    bool hoverAway() {
        return xdotool(screen, {"mousemove", "--sync", "--window", QString::number(*app->window()), "4", "4"});
    }
    bool press(const char* key) { return keys(screen, *app, QString::fromLatin1(key)); }
    // Whether a request line matching `pattern` (method, path, query and body) reached the fake.
    bool receivedMatching(const QString& pattern, int timeoutMs = 10000) {
        const QRegularExpression re(QStringLiteral("> ") + pattern);
        return pollUntil(timeoutMs, [&] {
            cadra->received(QStringLiteral(" "), 20); // reads what the fake printed since
            return re.match(cadra->requests()).hasMatch();
        });
    }
    // The left edge of a centred pane `width` wide.
    int paneLeft(int width = 640) const { return (app->size().width() - width) / 2; }
    int width() const { return app->size().width(); }
    int height() const { return app->size().height(); }
};

#define START_OR_SKIP(run, window, ...)                                                                                \
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";                                                     \
    ASSERT_TRUE(run.start(window __VA_OPT__(, ) __VA_ARGS__))                                                          \
        << (run.app ? run.console() : std::string("no display"));                                                      \
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";                                               \
    ASSERT_TRUE(xdotoolReaches(run.screen)) << "xdotool could not reach the display"

// The middles of the runs, at least 20 px tall, of pixels within a few levels of `colour` down
// column `x`: rows of one fill, such as the options of a question.
std::vector<int> runsOf(const QImage& shot, int x, QRgb colour) {
    std::vector<int> middles;
    int start = -1;
    for (int y = 0; y <= shot.height(); ++y) {
        const bool like = y < shot.height() && !differs(shot.pixel(x, y), colour, 4);
        if (like && start < 0) start = y;
        if (!like && start >= 0) {
            if (y - start >= 20) middles.push_back((start + y) / 2);
            start = -1;
        }
    }
    return middles;
}

} // namespace

// Adds a preset goal from the form, says how much time there is for it in its availability sheet,
// and opens the new goal's analytics from its card.
TEST(PlanningEndToEnd, AddAGoalSetItsTimeAndOpenItsAnalytics) {
    PlanningRun run;
    START_OR_SKIP(run, "goals");
    run.look("e2e_planning_goals");
    const int x0 = run.paneLeft();
    // "+ Add a goal" under the two cards, then the "UPSC" preset and "Add goal".
    ASSERT_TRUE(run.clickAt({x0 + 88, 404}));
    run.look("e2e_planning_goal_form");
    ASSERT_TRUE(run.clickAt({x0 + 199, 483}));
    ASSERT_TRUE(run.clickAt({x0 + 522, 571}));
    ASSERT_TRUE(run.receivedMatching(QRegularExpression::escape(R"(POST /goals {"goal":"UPSC"})"))) << run.requests();
    run.look("e2e_planning_goal_added");

    // The new card's availability line opens its sheet, which rises from the bottom, centred: an
    // hour on weekdays, today as a day away (the calendar opens on it), and "Save".
    ASSERT_TRUE(run.clickAt({x0 + 150, 445}));
    run.look("e2e_planning_availability");
    const int W = run.width(), H = run.height();
    ASSERT_TRUE(run.clickAt({W / 2 - 58, H - 287}));
    ASSERT_TRUE(run.clickAt({W / 2 - 175, H - 132}));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    ASSERT_TRUE(pollUntil(10000, [&] {
        return xdotool(run.screen, {"search", "--name", "Choose a day"});
    })) << "no calendar";
    // Return takes the day the calendar opened on. xdotool may say it failed though the key went
    // through (the dialog closes under it), so what counts is that the dialog has gone.
    ASSERT_TRUE(pollUntil(5000, [&] {
        xdotool(run.screen,
                {"search", "--onlyvisible", "--name", "Choose a day", "windowfocus", "--sync", "key", "Return"});
        return !xdotool(run.screen, {"search", "--onlyvisible", "--name", "Choose a day"});
    })) << "the calendar did not take the key";
    const std::optional<QPoint> save =
        lowestAccentButton(run.look("e2e_planning_availability_set"), QRect(0, H / 2, W, H / 2));
    ASSERT_TRUE(save) << "no Save in the sheet";
    ASSERT_TRUE(run.clickAt(*save));
    ASSERT_TRUE(run.receivedMatching(
        QStringLiteral(R"(PATCH /goals/\d+ )") +
        QRegularExpression::escape(
            QStringLiteral(R"({"weekdayMins":60,"weekendMins":90,"blackouts":["%1"]})").arg(today))))
        << run.requests();
    ASSERT_TRUE(run.receivedMatching(QStringLiteral(R"(PATCH /goals/\d+ [^\n]*\n[\s\S]*> GET /goals )")))
        << "the list reloads after the change";
    run.look("e2e_planning_availability_saved");

    // Its card opens its analytics.
    ASSERT_TRUE(run.clickAt({x0 + 290, 400}));
    EXPECT_TRUE(waitForTop(*run.app, QStringLiteral("goalAnalytics"), 3)) << run.console();
    run.look("e2e_planning_goal_analytics");
    EXPECT_EQ(run.app->close(), 0);
}

// In the syllabus the student marks two topics and presses "Done"; the marks land in the file, the
// map opens on the goal's mastery, and the plan preview opened next in the same run sends them.
TEST(PlanningEndToEnd, SyllabusMarksReachTheNextPlanPreview) {
    PlanningRun run;
    // A short syllabus of three topics set by hand, so that the rows stand where the check taps.
    const QString syllabus = QStringLiteral(
        R"({"11":{"courseId":11,"title":"NEET","examType":"NEET","level":"intermediate","hasProgress":true,"subjects":[{"id":1,"title":"Physics","completed":1,"topics":[{"id":501,"title":"Motion in a straight line","type":"lesson","position":1,"completed":true},{"id":502,"title":"Laws of motion","type":"lesson","position":2,"completed":false}]},{"id":2,"title":"Biology","completed":0,"topics":[{"id":503,"title":"The cell","type":"lesson","position":1,"completed":false}]}]}})");
    START_OR_SKIP(run, "syllabus", QStringList{"--state", "syllabi", syllabus});
    ASSERT_TRUE(run.receivedMatching(QStringLiteral("GET /courses/11/syllabus"))) << run.requests() << run.console();
    run.look("e2e_planning_syllabus");
    const int mid = run.width() / 2; // the body is centred
    // "Mark them" at the banner's right.
    ASSERT_TRUE(run.clickAt({mid + 490, 190}));
    run.look("e2e_planning_syllabus_marking");
    // Each row's three level dots (not started, studied once, solid) stand at the card's right:
    // "Motion in a straight line" is solid, "Laws of motion" studied once. Then "Done".
    ASSERT_TRUE(run.clickAt({mid - 41, 401}));
    ASSERT_TRUE(run.clickAt({mid - 76, 441}));
    const QImage marked = run.look("e2e_planning_syllabus_marked");
    const std::optional<QPoint> done = lowestAccentButton(marked, QRect(mid, 0, mid, 240)); // the banner's right
    ASSERT_TRUE(done) << "no Done";
    ASSERT_TRUE(run.clickAt(*done));
    QString file;
    ASSERT_TRUE(pollUntil(10000,
                          [&] {
                              file = fileUnder(run.dirs.home(), QStringLiteral("declared_coverage.json"));
                              QFile f(file);
                              return !file.isEmpty() && f.open(QIODevice::ReadOnly) &&
                                     f.readAll() == R"({"11":{"501":2,"502":1}})";
                          }))
        << "the marks are saved: " << file.toStdString();
    run.look("e2e_planning_syllabus_done");

    // The map of the primary goal's mastery.
    ASSERT_TRUE(run.clickAt({mid - 421, 257}));
    ASSERT_TRUE(run.receivedMatching(QStringLiteral("GET /goals/1/mastery "))) << run.requests();
    run.look("e2e_planning_coverage_map");

    // Back on the desk, its today's-plan tile opens today (the left column of the 1140-wide desk,
    // under the learn tile).
    ASSERT_TRUE(run.press("Escape"));
    ASSERT_TRUE(waitForTop(*run.app, QStringLiteral("desk"), 1)) << run.console();
    ASSERT_TRUE(run.clickAt({(run.width() - 1140) / 2 + 80, 366}));
    ASSERT_TRUE(waitForTop(*run.app, QStringLiteral("today"), 2)) << run.console();
    run.look("e2e_planning_today");
    // "The whole plan" below today's blocks: its preview is built from the marks just saved.
    ASSERT_TRUE(run.clickAt({run.width() / 2 - 216, 430}));
    ASSERT_TRUE(waitForTop(*run.app, QStringLiteral("planProposal"), 3)) << run.console();
    EXPECT_TRUE(run.receivedMatching(
        QRegularExpression::escape(QStringLiteral(R"(POST /goals/1/plan/preview {"declared":{"501":2,"502":1}})"))))
        << run.requests();
    run.look("e2e_planning_plan_from_marks");
    EXPECT_EQ(run.app->close(), 0);
}

// The catalog opens a course, and a topic of it opens its lesson.
TEST(PlanningEndToEnd, InTheCatalogATopicOpensItsLesson) {
    PlanningRun run;
    START_OR_SKIP(run, "catalog");
    ASSERT_TRUE(run.receivedMatching(QStringLiteral("GET /encyclopedia/courses "))) << run.requests();
    run.look("e2e_planning_catalog");
    const int x0 = run.paneLeft();
    // The language chip "தமிழ்" leaves the Tamil course alone in the list, first; its card opens it.
    ASSERT_TRUE(run.clickAt({x0 + 276, 169}));
    run.look("e2e_planning_catalog_tamil");
    ASSERT_TRUE(run.clickAt({x0 + 300, 323}));
    ASSERT_TRUE(run.receivedMatching(QStringLiteral("GET /encyclopedia/courses/22 "))) << run.requests();
    run.look("e2e_planning_catalog_course");
    // Its one topic opens the lesson window above the catalog, aimed at that library item.
    ASSERT_TRUE(run.clickAt({x0 + 150, 138}));
    ASSERT_TRUE(waitForTop(*run.app, QStringLiteral("lesson"), 3)) << run.console();
    EXPECT_TRUE(run.receivedMatching(QStringLiteral("GET /[^ ]*801[^ ]* "))) << run.requests();
    run.look("e2e_planning_catalog_lesson");
    EXPECT_EQ(run.app->close(), 0);
}

// The placement check answered question by question, one of them "not sure", and finished: the
// answers reach the service and the desk comes back.
TEST(PlanningEndToEnd, ThePlacementCheckIsAnsweredAndFinished) {
    PlanningRun run;
    // A check of four questions set by hand, in place of the one the service composes.
    START_OR_SKIP(run, "diagnostic", QStringList{"--state", "assessment", "[103,104,106,108]"});
    run.look("e2e_planning_placement");
    // The four questions of the check: the second option, "not sure", the first, the third. The
    // option rows are found by their fill down the card's right side (a question's text takes one
    // line or two); "not sure" is the row under the last option; "Continue" (on the last question
    // "Finish") is the lowest accent button.
    const int mid = run.width() / 2;
    // The option fill is the colour down that side with the most rows of it in the card's middle
    // (the question's text may take one line or two, so no one point is sure to be on an option).
    const auto rowsInCard = [](const std::vector<int>& rows) {
        return std::count_if(rows.begin(), rows.end(), [](int y) { return y >= 230 && y <= 640; });
    };
    QRgb optionFill = run.shot.pixel(mid + 250, 355);
    auto most = rowsInCard(runsOf(run.shot, mid + 250, optionFill));
    for (int y = 250; y <= 520; y += 3) {
        const QRgb c = run.shot.pixel(mid + 250, y);
        if (const auto rows = rowsInCard(runsOf(run.shot, mid + 250, c)); rows > most) {
            optionFill = c;
            most = rows;
        }
    }
    const int answers[] = {1, -1, 0, 2};
    for (int q = 0; q < 4; ++q) {
        run.hoverAway();
        const std::vector<int> rows = runsOf(run.look("e2e_planning_placement_question"), mid + 250, optionFill);
        ASSERT_GE(rows.size(), 4u) << "question " << q + 1;
        ASSERT_TRUE(run.clickAt({mid, answers[q] < 0 ? rows[3] + 56 : rows[answers[q]]}));
        run.hoverAway();
        const QImage answered = run.look(QStringLiteral("e2e_planning_placement_q%1").arg(q + 1).toUtf8().constData());
        const std::optional<QPoint> next = lowestAccentButton(answered, QRect(0, 0, run.width(), run.height()));
        ASSERT_TRUE(next) << "no Continue on question " << q + 1;
        ASSERT_TRUE(run.clickAt(*next));
    }
    EXPECT_TRUE(run.receivedMatching(QRegularExpression::escape(QStringLiteral(
        R"(POST /courses/11/preliminary-assessment {"answers":[{"questionId":103,"choice":1},)"
        R"({"questionId":104,"choice":-1},{"questionId":106,"choice":0},{"questionId":108,"choice":2}]})"))))
        << run.requests();
    // The grade is in: the check closes onto the desk.
    EXPECT_TRUE(waitForTop(*run.app, QStringLiteral("desk"), 1)) << run.console();
    run.look("e2e_planning_placement_finished");
    EXPECT_EQ(run.app->close(), 0);
}

// The week review shows the service's week and steps back one.
TEST(PlanningEndToEnd, TheWeekReviewStepsBackAWeek) {
    PlanningRun run;
    START_OR_SKIP(run, "weekReview");
    ASSERT_TRUE(run.receivedMatching(QStringLiteral("GET /goals/1/plan/week-review "))) << run.requests();
    run.look("e2e_planning_week");
    // "The week before", the left of the two chevrons at the eyebrow's right.
    ASSERT_TRUE(run.clickAt({run.paneLeft(660) + 575, 66}));
    ASSERT_TRUE(run.receivedMatching(QStringLiteral("GET /goals/1/plan/week-review\\?weekOf=2026-12-07 ")))
        << run.requests();
    run.look("e2e_planning_week_before");
    EXPECT_EQ(run.app->close(), 0);
}
