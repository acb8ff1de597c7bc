// The syllabus window and the coverage map: the held syllabus with and without progress, marking
// (the dots only once the declarations were read; taps change marks and the count without a
// rebuild; "Done" saves), the marks reaching the next plan preview in the same run, the columns'
// width, and the map with its menu. Pictures: with progress, while marking, and the map.
#include "desk/planning/coverage_map.h"
#include "desk/planning/syllabus_overlay.h"
#include "planning_fixture.h"

#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

using namespace quirn;
using namespace quirn::test;

namespace {

// Adds a private home directory to the signed-in student, so that the file of declared marks is
// written there and not in the real home, and records what the window asks its owner to do.
struct SyllabusFixture : PlanningFixture {
    TempDir home;
    // Read while the members are initialised, before the constructor body replaces HOME.
    QByteArray oldHome = qgetenv("HOME");
    // Not owned here: host() makes it a child of the returned widget. A test has to keep that
    // widget, and drop it before the fixture whose state the window uses.
    SyllabusOverlay* window = nullptr;
    std::vector<qint64> lessons;
    QStringList practised;
    int closes = 0;
    SyllabusFixture() {
        qputenv("HOME", home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        // The path is asked for only after HOME and test mode are set, since both decide where
        // Qt's standard locations lie. Removing the file makes each fixture start without marks.
        QDir().mkpath(QFileInfo(DeclaredCoverage::filePath()).path());
        QFile::remove(DeclaredCoverage::filePath());
    }
    ~SyllabusFixture() {
        // The file goes first, while HOME still leads to the temporary directory. The directory
        // itself is a member and outlives this body.
        QFile::remove(DeclaredCoverage::filePath());
        qputenv("HOME", oldHome);
    }
    std::unique_ptr<QWidget> open(PalettePtr palette, int width = 1200, int height = 900) {
        // The callbacks capture the fixture and only record their arguments, so a test can compare
        // what was asked for without a lesson or a practice opening.
        SyllabusOverlay::Actions a;
        a.close = [this] { ++closes; };
        a.openLesson = [this](qint64 id) { lessons.push_back(id); };
        a.practise = [this](const QString& s) { practised << s; };
        window = new SyllabusOverlay(palette, state, std::move(a));
        return host(window, palette, width, height);
    }
};

// Builds a syllabus in memory, without the service. Its course id, 77, is the key under which the
// marks are later saved and looked up.
CadraSyllabus bigSyllabus(int subjects, int topics, bool progress) {
    CadraSyllabus s;
    s.courseId = 77;
    s.examType = QStringLiteral("NEET");
    s.level = QStringLiteral("intermediate");
    s.hasProgress = progress;
    // Ids run on through all subjects: with nine topics each, the first holds 1000 to 1008 and the
    // second starts at 1009.
    qint64 id = 1000;
    const char* names[] = {"Physics", "Chemistry", "Biology",   "Mathematics",
                           "English", "History",   "Geography", "Economics"};
    for (int i = 0; i < subjects; ++i) {
        CadraSubject sub;
        sub.title = QString::fromUtf8(names[i % 8]);
        for (int t = 0; t < topics; ++t) {
            CadraTopic topic;
            topic.id = id++;
            topic.title = QStringLiteral("%1 topic %2").arg(sub.title).arg(t + 1);
            // With progress, every third topic from the first is done: three of nine, or one of
            // two. The subject's own count is kept in step by adding the flag as 0 or 1.
            topic.completed = progress && t % 3 == 0;
            sub.completed += topic.completed;
            sub.topics.push_back(topic);
        }
        s.subjects.push_back(sub);
    }
    return s;
}

TEST(SyllabusWindow, ShowsTheServicesSyllabusWithItsProgress) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        SyllabusFixture f;
        ASSERT_TRUE(f.goalsLoaded()); // the course is the primary goal's
        auto h = f.open(resolvePalette(b, ThemeAccent::marigold));
        // Syllabus and declarations arrive separately, so the picture has to wait for both.
        ASSERT_TRUE(f.settle([&] { return f.cadra.syllabus.has_value() && f.window->coverage().loaded(); }));
        f.turn();
        const QStringList texts = f.window->shownTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Where you stand"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Practise Physics")));
        EXPECT_EQ(named<Eyebrow>(f.window, QStringLiteral("syllabusEyebrow"))->shownText(),
                  QStringLiteral("NEET · INTERMEDIATE · YOUR PATH"));
        snapshotWidget(*h, QStringLiteral("planning_syllabus_progress_%1").arg(shade(b)));
        // Only the picture depends on the shade; the taps are checked once, in light.
        if (b == Brightness::dark) continue;
        // A topic is reported by its id and a subject by its title; the two callbacks take
        // different kinds of argument.
        tapWidget(named(f.window, QStringLiteral("topic:502")));
        EXPECT_EQ(f.lessons, std::vector<qint64>{502});
        tapWidget(named<GhostButton>(f.window, QStringLiteral("practise")));
        EXPECT_EQ(f.practised, QStringList{"Physics"});
    }
}

// Opened at start, before anything loaded the goals: it loads them for the primary goal's course
// instead of failing for want of one, or, when the desk below it already asked for them, waits for
// that load to end.
TEST(SyllabusWindow, OpenedBeforeTheGoalsLoadedItShowsThePrimaryGoalsCourse) {
    for (const bool deskLoading : {false, true}) {
        SyllabusFixture f;
        // The delay of 150 ms keeps the desk's request unanswered while the window opens, which is
        // the case where it has to wait for another caller's load.
        f.fake.script("GET", "/goals", {.status = 200, .body = std::nullopt, .delayMs = deskLoading ? 150 : 0});
        std::optional<QCoro::Task<void>> desk;
        // A QCoro task starts running when it is called, so the request is under way before the
        // window exists. The task object is held until the end of the round.
        if (deskLoading) desk.emplace(f.cadra.loadGoals());
        auto h = f.open(resolvePalette(Brightness::light, ThemeAccent::marigold));
        // An error also ends the wait, so a failed load is reported with its own text below
        // instead of as a timeout.
        ASSERT_TRUE(f.settle([&] { return (f.cadra.syllabus || f.cadra.syllabusError) && !f.cadra.syllabusLoading; }));
        EXPECT_FALSE(f.cadra.syllabusError) << f.cadra.syllabusError->toStdString() << " " << deskLoading;
        // A single request shows that the window joined the running load and did not send a second
        // one.
        EXPECT_EQ(f.fake.count("GET", "/goals"), 1) << deskLoading;
        EXPECT_EQ(f.fake.count("GET", "/courses/11/syllabus"), 1) << deskLoading;
    }
}

TEST(SyllabusWindow, MarkingChangesMarksInPlaceAndDoneSavesForTheNextPlanPreview) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        SyllabusFixture f;
        // Placing a syllabus without progress in the state beforehand makes the window offer
        // marking, and gives the test known ids and a known total.
        f.cadra.syllabus = bigSyllabus(3, 9, false);
        auto h = f.open(resolvePalette(b, ThemeAccent::teal), 1200);
        ASSERT_TRUE(f.settle([&] { return f.window->coverage().loaded(); }));
        f.turn();
        ASSERT_NE(named(f.window, QStringLiteral("markThem")), nullptr);
        // Each subject shows six of its nine topics and sums up the other three in one line.
        EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("+ 3 more topics")));
        tapWidget(named(f.window, QStringLiteral("markThem")));
        f.turn();
        ASSERT_TRUE(f.window->marking());
        // The seventh topic of a subject has no row, but the total counts it.
        EXPECT_EQ(named(f.window, QStringLiteral("mark:1006")), nullptr);
        // Read after marking has begun, so that a rebuild on entering it does not count against
        // the taps.
        const int builds = f.window->bodyBuilds();
        // The names hold topic and level. Topics 1000 and 1001 keep their marks, while 1002 is set
        // to 0 and then cleared by the same tap again.
        tapWidget(named(f.window, QStringLiteral("level:1000:2")));
        tapWidget(named(f.window, QStringLiteral("level:1001:1")));
        tapWidget(named(f.window, QStringLiteral("level:1002:0")));
        tapWidget(named(f.window, QStringLiteral("level:1002:0")));     // the current level: cleared
        f.window->coverage().setLevel(77, 99999, DeclaredLevel::solid); // a topic no longer in the syllabus
        f.turn();
        EXPECT_EQ(f.window->bodyBuilds(), builds) << "a level tap repaints marks, it does not rebuild";
        // The three are 1000, 1001 and 99999: the count takes in the mark held for a topic outside
        // the syllabus, and the cleared 1002 is gone. The total is 3 subjects × 9 topics.
        EXPECT_TRUE(
            named<QLabel>(f.window, QStringLiteral("markedCount"))->text().endsWith(QStringLiteral("3 of 27 marked.")));
        snapshotWidget(*h, QStringLiteral("planning_syllabus_marking_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;

        tapWidget(named(f.window, QStringLiteral("doneMarking")));
        // The fixture removed the file at the start, so its appearance means that "Done" has
        // saved.
        ASSERT_TRUE(f.settle([&] { return QFile::exists(DeclaredCoverage::filePath()); }));
        QFile file(DeclaredCoverage::filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Marks are grouped by course id. A cleared topic leaves no entry, which keeps it apart
        // from one marked with level 0.
        EXPECT_EQ(file.readAll(), QByteArray(R"({"77":{"1000":2,"1001":1,"99999":2}})"));

        // The plan proposal reads a new instance in the same run, and its preview sends the marks.
        DeclaredCoverage shells;
        // The new instance holds nothing until it has loaded, so these marks can only come from
        // the saved file.
        waitTask(shells.load());
        CadraDeclared declared;
        for (const auto& [topic, level] : shells.seedFor(77)) declared.emplace_back(topic, level);
        waitTask(f.cadra.previewPlan(1, declared));
        ASSERT_EQ(f.fake.count("POST", "/goals/1/plan/preview"), 1);
        // The body is compared as text, so the order of the topics and the levels being sent as
        // numbers are checked as well.
        EXPECT_EQ(f.fake.received("POST", "/goals/1/plan/preview").back().body,
                  R"({"declared":{"1000":2,"1001":1,"99999":2}})");
    }
}

TEST(SyllabusWindow, ThreeSubjectsStandSideBySideFrom699Pixels) {
    // The window is 120 pixels wider than the space left for the columns. The two widths lie on
    // either side of the 699 that three columns need.
    for (const auto& [width, side] : {std::pair{699 + 56 + 64, true}, std::pair{698 + 56 + 64, false}}) {
        SyllabusFixture f;
        f.cadra.syllabus = bigSyllabus(3, 2, true);
        auto h = f.open(resolvePalette(Brightness::light, ThemeAccent::marigold), width);
        f.turn();
        QWidget* a = named(f.window, QStringLiteral("subject:Physics"));
        QWidget* c = named(f.window, QStringLiteral("subject:Biology"));
        ASSERT_TRUE(a && c);
        // The first and third subjects are compared because the third is the one that wraps. Both
        // positions are mapped to the window, as y alone is relative to each widget's parent.
        EXPECT_EQ(a->mapTo(f.window, QPoint()).y() == c->mapTo(f.window, QPoint()).y(), side) << width;
    }
}

TEST(SyllabusWindow, TheMapShowsMasteryAndItsMenuReadsOrPractises) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        SyllabusFixture f;
        ASSERT_TRUE(f.goalsLoaded());
        auto h = f.open(resolvePalette(b, ThemeAccent::rose));
        ASSERT_TRUE(f.settle([&] { return f.cadra.syllabus.has_value(); }));
        tapWidget(named(f.window, QStringLiteral("view:Map")));
        // The map is ready once the request has ended, records are held and the widget exists;
        // waiting for the end of loading alone could succeed before it had begun.
        ASSERT_TRUE(
            f.settle([&] { return !f.cadra.masteryLoading && !f.cadra.masteryByTopic.empty() && f.window->map(); }));
        EXPECT_EQ(f.fake.count("GET", "/goals/1/mastery"), 1) << "the primary goal's mastery";
        f.turn();
        snapshotWidget(*h, QStringLiteral("planning_coverage_map_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;
        CoverageMap* map = f.window->map();
        ASSERT_FALSE(map->cellRects().empty());
        // The number is the cell's place in the map, not a topic id. The second action practises
        // the cell's subject, and the first, used below on cell 0, opens that cell's lesson.
        QMenu* menu = map->openCellMenu(1);
        ASSERT_NE(menu, nullptr);
        menu->actions().at(1)->trigger();
        EXPECT_EQ(f.practised, QStringList{"Physics"});
        menu = map->openCellMenu(0);
        menu->actions().at(0)->trigger();
        EXPECT_EQ(f.lessons, std::vector<qint64>{501});
        // Triggering an action from code does not close the menu, so it is closed here before the
        // window goes.
        menu->close();
    }
}

} // namespace
