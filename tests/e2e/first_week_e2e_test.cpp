// A student's first week in the real quirn_app under Xvfb, against the learning-service fake run as
// its own program, which keeps one model of the student for the run. A new student signs in with
// Google from the sign-in page (the test browser follows the address against the web API fake), is
// met by onboarding with the account's name already there, picks JEE, and gets a JEE placement
// check; from then the JEE goal leads the desk, the goals window and the syllabus. A returning
// student finishes a lesson from today and finds it done in today, on the desk, in the syllabus and
// in the analytics, with the same counts everywhere; closing the day changes tomorrow's plan. Quirn
// and the service closed and started again find the new student still signed in, on their JEE desk. The
// windows say what they show in the console; every step's screenshot is saved for a look.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

// The fields of the last console line "[<tag>] <what> {...}" after the first `from` characters,
// or an empty object.
QJsonObject lastShown(QuirnProcess& app, const QString& tag, const QString& what, qsizetype from = 0) {
    const QString marker = QStringLiteral("[%1] %2 {").arg(tag, what);
    const QString& console = app.console();
    const qsizetype at = console.lastIndexOf(marker);
    if (at < from || at < 0) return {};
    const qsizetype open = at + marker.size() - 1;
    const qsizetype end = console.indexOf(QLatin1Char('\n'), open);
    const QString json = console.mid(open, end < 0 ? -1 : end - open);
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Waits for a "[<tag>] <what>" line after `from` whose fields satisfy `holds`.
bool waitShown(QuirnProcess& app, const QString& tag, const QString& what, qsizetype from,
               const std::function<bool(const QJsonObject&)>& holds, int timeoutMs = 15000) {
    return pollUntil(timeoutMs, [&] {
        app.process().waitForReadyRead(20);
        const QJsonObject shown = lastShown(app, tag, what, from);
        return !shown.isEmpty() && holds(shown);
    });
}

// The position of the first request line holding `text`, or -1.
qsizetype requestAt(FakeCadraProgram& cadra, const QString& text) {
    cadra.received(QStringLiteral(" "), 20); // reads what the fake printed since
    return cadra.requests().indexOf(QStringLiteral("> ") + text);
}

void setServiceEnvironment(const FakeCadraProgram& cadra) {
    qputenv("QUIRN_CADRA_API", cadra.endpoint.toUtf8());
    qputenv("QUIRN_CADRA_WEB", cadra.endpoint.toUtf8());
    qputenv("QUIRN_WEB_API", cadra.webApi.toUtf8());
}

void clearServiceEnvironment() {
    for (const char* v : {"QUIRN_CADRA_API", "QUIRN_CADRA_WEB", "QUIRN_WEB_API", "QUIRN_OPEN_WINDOW"}) qunsetenv(v);
}

// A run of the app on the same service and folders, opened on `window` above the desk (on the
// desk alone when `window` is empty).
std::unique_ptr<QuirnProcess> reopen(VirtualDisplay& screen, CheckFolders& dirs, FakeCadraProgram& cadra,
                                     const QByteArray& window) {
    setServiceEnvironment(cadra);
    if (!window.isEmpty()) qputenv("QUIRN_OPEN_WINDOW", window);
    auto app = std::make_unique<QuirnProcess>(screen, dirs.home(), dirs.data());
    clearServiceEnvironment();
    QImage shot;
    if (!startShell(*app, shot)) return app;
    if (window.isEmpty())
        waitForTop(*app, QStringLiteral("desk"), 1, 20000);
    else
        waitForTop(*app, QString::fromLatin1(window.split(':').front()), 2, 20000);
    return app;
}

// The goals of the seeded student with the same time every day and no day off, so that today holds
// the same blocks whatever day of the week the check runs on.
const char* kSteadyGoals =
    R"([{"id":1,"goal":"NEET","courseId":11,"examDate":"2027-05-02","isPrimary":true,"position":0,)"
    R"("weekdayMins":60,"weekendMins":60,"blackouts":[]},)"
    R"({"id":2,"goal":"JEE","courseId":12,"examDate":"2027-01-20","isPrimary":false,"position":1,)"
    R"("weekdayMins":45,"weekendMins":45,"blackouts":[]}])";

} // namespace

TEST(FirstWeekEndToEnd, ANewStudentSignsInWithGooglePicksJeeAndJeeLeadsFromThen) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    // A student the service has never seen: no goals, no history; it takes only its own tokens. It
    // keeps what it holds beside the data folder, as scripts/run starts it.
    const QString kept = dirs.home() + "/run-data.stand-ins";
    auto service = std::make_unique<FakeCadraProgram>(dirs.data() + "/fake", QStringList{"--new-student", "--keep", kept},
                                                      FakeCadraProgram::Access::tokenRequired);
    FakeCadraProgram& cadra = *service;
    ASSERT_FALSE(cadra.endpoint.isEmpty()) << "the fake learning service did not start";
    {
        SignInBrowser browser(dirs.home());
        setServiceEnvironment(cadra);
        QuirnProcess app(screen, dirs.home(), dirs.data(), {}, StartAs::freshInstall);
        clearServiceEnvironment();
        ASSERT_TRUE(app.waitForWindow(QStringLiteral("[Boot] first screen"))) << app.console().toStdString();
        pollUntil(10000, [&] { return app.size() == QSize(1536, 885); });
        const QSize size = app.size();
        const int W = size.width(), H = size.height();
        quirn::test::saveArtifact(settledShot(app, 1500), QStringLiteral("e2e_first_week_sign_in"));

        // "Sign in with Google" (260 x 48) stands above "Continue as Guest", 32 from the right edge.
        ASSERT_TRUE(click(screen, app, QPoint(W - 32 - 130, H - 32 - 38 - 10 - 24)));
        ASSERT_TRUE(browser.followed(20000)) << browser.log().toStdString() << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"onboarding\""), 20000))
            << app.console().toStdString() << cadra.requests().toStdString();
        // Onboarding starts from what the account holds: the name the Google account gave.
        ASSERT_TRUE(waitShown(app, "Onboarding", "step", 0, [](const QJsonObject& s) {
            return s.value("step").toInt() == 1 && s.value("name").toString() == QLatin1String("Ada Lovelace");
        })) << app.console().toStdString();
        // The identity exchange comes before any other call to the service, and the account
        // profile is read after it.
        const qsizetype exchange = requestAt(cadra, QStringLiteral("POST /auth/google"));
        const qsizetype me = requestAt(cadra, QStringLiteral("GET /users/me"));
        ASSERT_GE(exchange, 0) << cadra.requests().toStdString();
        ASSERT_GT(me, exchange) << cadra.requests().toStdString();
        const QString before = cadra.requests().left(exchange);
        EXPECT_FALSE(before.contains(QStringLiteral("> GET")) || before.contains(QStringLiteral("> POST")) ||
                     before.contains(QStringLiteral("> PUT")) || before.contains(QStringLiteral("> PATCH")))
            << cadra.requests().toStdString();
        QImage shot = settledShot(app);
        quirn::test::saveArtifact(shot, QStringLiteral("e2e_first_week_onboarding_you"));

        // Step 1 goes on with the name as it stands.
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Return")));
        ASSERT_TRUE(waitShown(app, "Onboarding", "step", 0, [](const QJsonObject& s) {
            return s.value("step").toInt() == 2;
        })) << app.console().toStdString();
        shot = settledShot(app);
        quirn::test::saveArtifact(shot, QStringLiteral("e2e_first_week_onboarding_goal"));
        // Step 2: the JEE tile, the second of the first row of purpose tiles in the card.
        const qsizetype beforeTile = app.console().size();
        ASSERT_TRUE(click(screen, app, QPoint(W / 2 + 2 + 72, 415)));
        ASSERT_TRUE(
            waitShown(app, "Onboarding", "step", beforeTile,
                      [](const QJsonObject& s) { return s.value("purpose").toString() == QLatin1String("JEE"); }))
            << app.console().toStdString() << (quirn::test::saveArtifact(app.grab(), "e2e_first_week_no_jee"), "");
        shot = settledShot(app);
        quirn::test::saveArtifact(shot, QStringLiteral("e2e_first_week_onboarding_jee"));
        // "Continue", then "Open my notebook".
        for (const char* step : {"e2e_first_week_onboarding_goal_chosen", "e2e_first_week_onboarding_ready"}) {
            shot = settledShot(app);
            quirn::test::saveArtifact(shot, QString::fromLatin1(step));
            const std::optional<QPoint> forward = lowestAccentButton(shot, QRect(QPoint(0, 0), size));
            ASSERT_TRUE(forward) << step;
            ASSERT_TRUE(click(screen, app, *forward)) << step;
            QThread::msleep(400);
        }
        // The placement check for the chosen exam.
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"diagnostic\""), 20000))
            << app.console().toStdString() << cadra.requests().toStdString();
        ASSERT_TRUE(cadra.received(QStringLiteral("GET /courses/12/preliminary-assessment"), 15000))
            << cadra.requests().toStdString();
        QThread::msleep(600);
        quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_first_week_placement_check"));
        // The profile says JEE, the JEE goal came to be and leads; nothing was deleted, and the
        // NEET course the app used to fall back on was never asked for.
        const QString& requests = cadra.requests();
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(> PUT /users/profile .*"JEE")")).match(requests).hasMatch())
            << requests.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(> POST /goals .*"JEE")")).match(requests).hasMatch())
            << requests.toStdString();
        EXPECT_FALSE(requests.contains(QStringLiteral("> DELETE"))) << requests.toStdString();
        EXPECT_FALSE(requests.contains(QStringLiteral("/courses/11/"))) << requests.toStdString();

        // Through the check with "Continue" to its "Finish": the grade is in, and the check closes
        // onto the desk, whose list of today's work is the JEE course's.
        const qsizetype beforeDesk = app.console().size();
        for (int q = 0; q < 16 && !cadra.received(QStringLiteral("POST /courses/12/preliminary-assessment"), 300);
             ++q) {
            shot = settledShot(app);
            if (q == 0) quirn::test::saveArtifact(shot, QStringLiteral("e2e_first_week_placement_question"));
            const std::optional<QPoint> next = lowestAccentButton(shot, QRect(QPoint(0, 0), size));
            ASSERT_TRUE(next) << "no Continue on question " << q + 1;
            ASSERT_TRUE(click(screen, app, *next)) << "question " << q + 1;
            // The pointer leaves the button: a move "--sync" to where it already is never ends.
            ASSERT_TRUE(xdotool(screen, {"mousemove", "--sync", "--window", QString::number(*app.window()), "4", "4"}));
        }
        ASSERT_TRUE(cadra.received(QStringLiteral("POST /courses/12/preliminary-assessment"), 5000))
            << cadra.requests().toStdString();
        ASSERT_TRUE(waitForTop(app, "desk", 1, 15000)) << app.console().toStdString();
        ASSERT_TRUE(cadra.received(QStringLiteral("GET /courses/12/dashboard"), 15000))
            << cadra.requests().toStdString();
        ASSERT_TRUE(waitShown(app, "Desk", "today tasks", beforeDesk, [](const QJsonObject& s) {
            return !s.value("tasks").toArray().isEmpty();
        })) << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_first_week_desk"));
        EXPECT_EQ(app.close(), 0);
    }
    // The goals window: one goal, JEE, starred.
    {
        auto app = reopen(screen, dirs, cadra, "goals");
        ASSERT_TRUE(waitShown(*app, "Goals", "shown", 0, [](const QJsonObject& s) {
            return !s.value("goals").toArray().isEmpty();
        })) << app->console().toStdString();
        const QJsonArray goals = lastShown(*app, "Goals", "shown").value("goals").toArray();
        ASSERT_EQ(goals.size(), 1) << app->console().toStdString();
        EXPECT_EQ(goals[0].toObject().value("goal").toString(), QStringLiteral("JEE"));
        EXPECT_TRUE(goals[0].toObject().value("primary").toBool());
        quirn::test::saveArtifact(settledShot(*app), QStringLiteral("e2e_first_week_goals"));
        EXPECT_EQ(app->close(), 0);
    }
    // The syllabus is JEE's.
    {
        auto app = reopen(screen, dirs, cadra, "syllabus");
        ASSERT_TRUE(waitShown(*app, "Syllabus", "shown", 0, [](const QJsonObject&) { return true; }))
            << app->console().toStdString();
        const QJsonObject syllabus = lastShown(*app, "Syllabus", "shown");
        EXPECT_EQ(syllabus.value("exam").toString(), QStringLiteral("JEE")) << app->console().toStdString();
        EXPECT_GE(syllabus.value("topics").toInt(), 30);
        EXPECT_EQ(syllabus.value("done").toInt(), 0) << "a new student has done nothing yet";
        quirn::test::saveArtifact(settledShot(*app), QStringLiteral("e2e_first_week_syllabus"));
        EXPECT_EQ(app->close(), 0);
    }
    // Quirn and its services closed and started again on the same folders, as scripts/run does the
    // next day: the student is still signed in, and the desk's plan is still JEE's.
    service.reset();
    service = std::make_unique<FakeCadraProgram>(dirs.data() + "/fake", QStringList{"--keep", kept},
                                                 FakeCadraProgram::Access::tokenRequired);
    ASSERT_FALSE(service->endpoint.isEmpty()) << "the fake learning service did not start again";
    {
        auto app = reopen(screen, dirs, *service, {});
        ASSERT_TRUE(waitShown(*app, "Desk", "today tasks", 0, [](const QJsonObject& s) {
            return !s.value("tasks").toArray().isEmpty();
        })) << app->console().toStdString() << service->requests().toStdString();
        EXPECT_TRUE(service->received(QStringLiteral("GET /courses/12/dashboard"), 15000))
            << service->requests().toStdString();
        EXPECT_FALSE(app->console().contains(QStringLiteral("✗ 401"))) << app->console().toStdString();
        quirn::test::saveArtifact(settledShot(*app), QStringLiteral("e2e_first_week_desk_after_restart"));
        EXPECT_EQ(app->close(), 0);
    }
}

TEST(FirstWeekEndToEnd, ALessonFinishedFromTodayShowsDoneEverywhereAndClosingTheDayMovesTomorrow) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    signInAsStudent(dirs.data());
    FakeCadraProgram cadra(dirs.data() + "/fake", {"--state", "goals", kSteadyGoals});
    ASSERT_FALSE(cadra.endpoint.isEmpty()) << "the fake learning service did not start";

    qint64 topics = -1;
    QString lessonTitle;
    {
        setServiceEnvironment(cadra);
        QuirnProcess app(screen, dirs.home(), dirs.data());
        clearServiceEnvironment();
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(waitForTop(app, "desk", 1)) << app.console().toStdString();
        shot = settledShot(app);
        const int W = shot.width();
        ASSERT_GE(W, 1140) << "the check expects the wide desk";

        // Today from the desk's today's-plan tile.
        ASSERT_TRUE(click(screen, app, QPoint((W - 1140) / 2 + 80, 366)));
        ASSERT_TRUE(waitForTop(app, "today", 2)) << app.console().toStdString();
        ASSERT_TRUE(waitShown(app, "Today", "shown", 0, [](const QJsonObject& s) {
            return s.value("blocks").toArray().size() == 3;
        })) << app.console().toStdString();
        QJsonArray blocks = lastShown(app, "Today", "shown").value("blocks").toArray();
        // The day: a practice, a new lesson and the close.
        ASSERT_EQ(blocks[1].toObject().value("kind").toString(), QStringLiteral("new")) << app.console().toStdString();
        EXPECT_FALSE(blocks[1].toObject().value("done").toBool());
        lessonTitle = blocks[1].toObject().value("title").toString();
        QImage today = settledShot(app);
        quirn::test::saveArtifact(today, "e2e_first_week_today");

        // The new lesson's row, the second: the lesson window opens on its topic.
        ASSERT_TRUE(click(screen, app, QPoint(W / 2, 363 - 70)));
        ASSERT_TRUE(waitForTop(app, "lesson", 3)) << app.console().toStdString();
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"view\":\"lesson\""), 15000)) << app.console().toStdString();
        QImage lesson = settledShot(app);
        quirn::test::saveArtifact(lesson, "e2e_first_week_lesson");
        // "Mark as done" at the header's right end, left of the caption buttons.
        ASSERT_TRUE(click(screen, app, QPoint(W - 124 - 50, 8 + 20)));
        ASSERT_TRUE(pollUntil(10000,
                              [&] {
                                  cadra.received(QStringLiteral("POST /courses/"), 50);
                                  return QRegularExpression(QStringLiteral(R"(> POST /courses/11/items/\d+/complete)"))
                                      .match(cadra.requests())
                                      .hasMatch();
                              }))
            << cadra.requests().toStdString()
            << (quirn::test::saveArtifact(app.grab(), "e2e_first_week_lesson_not_done"), "");
        QThread::msleep(800);
        quirn::test::saveArtifact(settledShot(app), "e2e_first_week_lesson_done");

        // Back on today, made afresh: the lesson is done there.
        const qsizetype beforeBack = app.console().size();
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
        ASSERT_TRUE(waitForTop(app, "today", 2)) << app.console().toStdString();
        ASSERT_TRUE(waitShown(app, "Today", "shown", beforeBack, [&](const QJsonObject& s) {
            for (const QJsonValue& b : s.value("blocks").toArray())
                if (b.toObject().value("title").toString() == lessonTitle) return b.toObject().value("done").toBool();
            return false;
        })) << app.console().toStdString();
        today = settledShot(app);
        quirn::test::saveArtifact(today, "e2e_first_week_today_after_lesson");

        // And on the desk.
        const qsizetype beforeDesk = app.console().size();
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
        ASSERT_TRUE(waitForTop(app, "desk", 1)) << app.console().toStdString();
        ASSERT_TRUE(waitShown(app, "Desk", "today tasks", 0, [&](const QJsonObject& s) {
            for (const QJsonValue& t : s.value("tasks").toArray())
                if (t.toObject().value("title").toString() == lessonTitle) return t.toObject().value("done").toBool();
            return false;
        })) << app.console().toStdString();
        (void)beforeDesk;
        quirn::test::saveArtifact(settledShot(app), "e2e_first_week_desk_after_lesson");
        EXPECT_EQ(app.close(), 0);
    }
    // The syllabus and the analytics count the same topics done out of the same number.
    qint64 syllabusDone = -1;
    {
        auto app = reopen(screen, dirs, cadra, "syllabus");
        ASSERT_TRUE(waitShown(*app, "Syllabus", "shown", 0, [](const QJsonObject&) { return true; }))
            << app->console().toStdString();
        const QJsonObject s = lastShown(*app, "Syllabus", "shown");
        EXPECT_EQ(s.value("exam").toString(), QStringLiteral("NEET"));
        syllabusDone = s.value("done").toInteger();
        topics = s.value("topics").toInteger();
        // The seeded history finished three NEET topics; the lesson just now is the fourth.
        EXPECT_EQ(syllabusDone, 4) << app->console().toStdString();
        quirn::test::saveArtifact(settledShot(*app), "e2e_first_week_syllabus_after_lesson");
        EXPECT_EQ(app->close(), 0);
    }
    {
        auto app = reopen(screen, dirs, cadra, "goals");
        ASSERT_TRUE(waitShown(*app, "Goals", "shown", 0, [](const QJsonObject& s) {
            return !s.value("goals").toArray().isEmpty();
        })) << app->console().toStdString();
        // The starred goal's card opens its analytics.
        QImage goals = settledShot(*app);
        quirn::test::saveArtifact(goals, "e2e_first_week_goals_returning");
        const int W = goals.width();
        // The first card stands under the window's heading and its line of help.
        ASSERT_TRUE(click(screen, *app, QPoint((W - 640) / 2 + 200, 262)));
        ASSERT_TRUE(waitForTop(*app, "goalAnalytics", 3))
            << app->console().toStdString()
            << (quirn::test::saveArtifact(app->grab(), "e2e_first_week_no_analytics"), "");
        ASSERT_TRUE(waitShown(*app, "Analytics", "shown", 0, [](const QJsonObject&) { return true; }))
            << app->console().toStdString();
        const QJsonObject a = lastShown(*app, "Analytics", "shown");
        EXPECT_EQ(a.value("goal").toString(), QStringLiteral("NEET"));
        EXPECT_EQ(a.value("done").toInteger(), syllabusDone) << app->console().toStdString();
        EXPECT_EQ(a.value("topics").toInteger(), topics) << app->console().toStdString();
        // The days to the exam and the pace's days left are the same days.
        if (a.contains("daysLeft")) {
            EXPECT_EQ(a.value("daysToExam").toInteger(), a.value("daysLeft").toInteger());
        }
        QThread::msleep(500);
        quirn::test::saveArtifact(settledShot(*app), "e2e_first_week_analytics");
        EXPECT_EQ(app->close(), 0);
    }
    // Closing the day: tomorrow's plan, as the whole plan shows it, changes.
    {
        // Today from the desk's tile, once the desk has the goals (opened at start, before them,
        // today would have no goal to ask about).
        auto app = reopen(screen, dirs, cadra, "");
        ASSERT_TRUE(waitShown(*app, "Desk", "today tasks", 0, [](const QJsonObject&) { return true; }))
            << app->console().toStdString();
        QImage today = settledShot(*app);
        const int W = today.width(), H = today.height();
        ASSERT_TRUE(click(screen, *app, QPoint((W - 1140) / 2 + 80, 366)));
        ASSERT_TRUE(waitForTop(*app, "today", 2)) << app->console().toStdString();
        ASSERT_TRUE(waitShown(*app, "Today", "shown", 0, [](const QJsonObject& s) {
            return s.value("blocks").toArray().size() >= 2;
        })) << app->console().toStdString();
        today = settledShot(*app);
        // The whole plan before the close.
        ASSERT_TRUE(click(screen, *app, QPoint(W / 2 - 216, 430)));
        ASSERT_TRUE(waitForTop(*app, "planProposal", 3)) << app->console().toStdString();
        ASSERT_TRUE(cadra.received("POST /goals/1/plan/preview", 10000)) << cadra.requests().toStdString();
        QThread::msleep(500);
        const QImage planBefore = settledShot(*app);
        quirn::test::saveArtifact(planBefore, "e2e_first_week_plan_before_close");
        ASSERT_TRUE(keys(screen, *app, QStringLiteral("Escape")));
        ASSERT_TRUE(waitForTop(*app, "today", 2)) << app->console().toStdString();
        today = settledShot(*app);
        // The close block, the day's last, and its sheet's "Done for today".
        ASSERT_TRUE(click(screen, *app, QPoint(W / 2, 363)));
        const QImage sheet = settledShot(*app);
        quirn::test::saveArtifact(sheet, "e2e_first_week_close_sheet");
        const std::optional<QPoint> done = lowestAccentButton(sheet, QRect(0, H / 2, W, H / 2));
        ASSERT_TRUE(done) << "no Done for today";
        ASSERT_TRUE(click(screen, *app, *done));
        ASSERT_TRUE(cadra.received("POST /goals/1/plan/close", 10000)) << cadra.requests().toStdString();
        QThread::msleep(500);
        // The whole plan after: the day closed, what was left of it moves to tomorrow.
        const qsizetype previews = cadra.requests().count(QStringLiteral("> POST /goals/1/plan/preview"));
        ASSERT_TRUE(click(screen, *app, QPoint(W / 2 - 216, 430)));
        ASSERT_TRUE(waitForTop(*app, "planProposal", 3)) << app->console().toStdString();
        ASSERT_TRUE(pollUntil(10000, [&] {
            cadra.received(QStringLiteral(" "), 20);
            return cadra.requests().count(QStringLiteral("> POST /goals/1/plan/preview")) > previews;
        })) << cadra.requests().toStdString();
        QThread::msleep(800);
        const QImage planAfter = settledShot(*app);
        quirn::test::saveArtifact(planAfter, "e2e_first_week_plan_after_close");
        EXPECT_GT(changedShare(planBefore, planAfter, QRect(0, 80, W, H - 160), 24), 0.002)
            << "the plan did not change with the closed day";
        EXPECT_EQ(app->close(), 0);
    }
}
