// The study desk's planning windows in the real quirn_app under Xvfb, against the learning-service
// fake started as its own program. The student is signed in: the check writes a Google session and
// a learning-service token into the data folder through the native core, as a sign-in leaves them.
// Each window is opened with QUIRN_OPEN_WINDOW and driven with xdotool; what the student changed is
// read back from the fake over HTTP (or from the file the app keeps), and every step's screenshot
// is saved for a look.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace quirn::e2e;

namespace {

// The fake learning service as a program. "--open" serves without checking the token, so the
// token the check wrote (which the fake never minted) is taken.
struct FakeCadraProgram {
    QProcess process;
    QString endpoint;
    explicit FakeCadraProgram(const QString& folder) {
        QDir().mkpath(folder);
        const QString envFile = folder + "/cadra.env";
        process.start(QStringLiteral(QUIRN_FAKE_CADRA_EXE), {"--env-file", envFile, "--open"});
        pollUntil(10000, [&] { return QFile::exists(envFile); });
        QFile f(envFile);
        if (!f.open(QIODevice::ReadOnly)) return;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("QUIRN_CADRA_API=")) endpoint = QString::fromUtf8(line.mid(16));
    }
    ~FakeCadraProgram() {
        process.terminate();
        process.waitForFinished(5000);
    }
    // What the service now holds at `path` (under /api/v1), read as a student's client would.
    QJsonDocument get(const QString& path) const {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {"-s", "--max-time", "5", endpoint + "/api/v1" + path});
        curl.waitForFinished(10000);
        return QJsonDocument::fromJson(curl.readAllStandardOutput());
    }
};

// One signed-in run of the app on `window`, with the fake beside it.
struct PlanningRun {
    VirtualDisplay screen;
    CheckFolders dirs;
    std::unique_ptr<FakeCadraProgram> cadra;
    std::unique_ptr<QuirnProcess> app;
    QImage shot;

    bool start(const QByteArray& window) {
        if (!screen.start()) return false;
        signInAsStudent(dirs.data());
        cadra = std::make_unique<FakeCadraProgram>(dirs.data() + "/fake");
        if (cadra->endpoint.isEmpty()) return false;
        qputenv("QUIRN_CADRA_API", cadra->endpoint.toUtf8());
        qputenv("QUIRN_OPEN_WINDOW", window);
        app = std::make_unique<QuirnProcess>(screen, dirs.home(), dirs.data());
        qunsetenv("QUIRN_OPEN_WINDOW");
        qunsetenv("QUIRN_CADRA_API");
        if (!startShell(*app, shot)) return false;
        const QString kind = QString::fromLatin1(window.split(':').front());
        return app->consoleContains(QStringLiteral("\"top\":\"%1\"").arg(kind), 20000);
    }
    QString console() { return app->console(); }
    // Waits for the window to settle, then saves and returns what it shows.
    QImage look(const char* name) {
        QThread::msleep(400);
        shot = settledShot(*app);
        quirn::test::saveArtifact(shot, QString::fromLatin1(name));
        return shot;
    }
    bool clickAt(QPoint at) { return click(screen, *app, at); }
    // The left edge of a centred pane `width` wide (at most 640 for the goals-like windows).
    int paneLeft(int width = 640) const { return (app->size().width() - width) / 2; }
};

#define START_OR_SKIP(run, window)                                                                                     \
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";                                                     \
    ASSERT_TRUE(run.start(window)) << (run.app ? run.console().toStdString() : std::string("no display"))

} // namespace

// Adds a preset goal from the form (the service then holds it) and opens a goal's analytics from
// its card.
TEST(PlanningEndToEnd, AddAGoalAndOpenAGoalsAnalytics) {
    PlanningRun run;
    START_OR_SKIP(run, "goals");
    run.look("e2e_planning_goals");
    const int x0 = run.paneLeft();
    // "+ Add a goal" under the two cards, then the "UPSC" preset and "Add goal".
    ASSERT_TRUE(run.clickAt({x0 + 88, 404}));
    run.look("e2e_planning_goal_form");
    ASSERT_TRUE(run.clickAt({x0 + 199, 483}));
    ASSERT_TRUE(run.clickAt({x0 + 522, 571}));
    ASSERT_TRUE(pollUntil(10000, [&] {
        for (const QJsonValue g : run.cadra->get("/goals").array())
            if (g["goal"].toString() == "UPSC") return true;
        return false;
    })) << "the service holds the new goal";
    run.look("e2e_planning_goal_added");
    // Its card opens its analytics.
    ASSERT_TRUE(run.clickAt({x0 + 290, 305}));
    EXPECT_TRUE(run.app->consoleContains(QStringLiteral("\"top\":\"goalAnalytics\""), 10000))
        << run.console().toStdString();
    run.look("e2e_planning_goal_analytics");
    EXPECT_EQ(run.app->close(), 0);
}

// The syllabus, the catalog and the placement check open signed in on the service's data.
TEST(PlanningEndToEnd, TheSyllabusOpens) {
    PlanningRun run;
    START_OR_SKIP(run, "syllabus");
    run.look("e2e_planning_syllabus");
    EXPECT_EQ(run.app->close(), 0);
}

TEST(PlanningEndToEnd, TheCatalogOpens) {
    PlanningRun run;
    START_OR_SKIP(run, "catalog");
    run.look("e2e_planning_catalog");
    EXPECT_EQ(run.app->close(), 0);
}

TEST(PlanningEndToEnd, ThePlacementCheckOpens) {
    PlanningRun run;
    START_OR_SKIP(run, "diagnostic");
    run.look("e2e_planning_placement");
    EXPECT_EQ(run.app->close(), 0);
}
