// The goals window against the learning-service fake: the list and each menu entry's request,
// the availability sheet's PATCH in its key order, a guest adding a goal, a custom plan from text
// and from a file (its MIME type reaches the builder, its name goes nowhere), the 20 MB cap, and
// one refine at a time. Pictures of the list, both form modes and the sheet, light and dark.
#include "desk/planning/add_goal_form.h"
#include "desk/planning/availability_sheet.h"
#include "desk/planning/goals_overlay.h"
#include "notebook/notebook_dialogs.h"
#include "planning_fixture.h"

#include "support/temp_dir.h"

#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <QtCore/QPointer>

#include <gtest/gtest.h>

using namespace quirn;
using namespace quirn::test;

namespace {

// Drives the goals window through its widgets and checks both what reaches the fake server and
// what the window shows afterwards. Each test builds a fixture, opens the window and waits for the
// goals to load, or for the load to fail for a guest. It then taps widgets or calls the window
// directly, and polls with settle() until the asynchronous result is there. Picker answers
// (nextDay, nextFile) and builder stubs must be set before the step that uses them. The fake's
// request log grows until clearReceived(), so each count is relative to the last clear.
struct GoalsFixture : PlanningFixture {
    using PlanningFixture::PlanningFixture;
    // Null until open() runs. It is a plain pointer that this struct never deletes, so tests hold
    // the widget returned by open() for as long as they use it.
    GoalsOverlay* window = nullptr;
    // Ids in the order the analytics callback fired, so a test can catch a wrong goal, a double
    // call or a wrong order with one comparison.
    std::vector<qint64> analytics;
    int signIns = 0;
    // The callbacks capture this, so the fixture must outlive the window. The tests declare the
    // fixture before the returned widget, which is therefore destroyed first.
    std::unique_ptr<QWidget> open(PalettePtr palette, int width = 760, int height = 900) {
        window = new GoalsOverlay(
            palette, state, [this] { ++signIns; }, [this](const CadraGoal& g) { analytics.push_back(g.id); });
        auto h = host(window, palette, width, height);
        return h;
    }
};

TEST(GoalsWindow, ListsTheGoalsAndEachMenuEntrySendsItsChange) {
    // Both themes check the texts and take a picture. The requests do not depend on the palette,
    // so the dark pass stops after its snapshot.
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        GoalsFixture f;
        auto h = f.open(resolvePalette(b, ThemeAccent::marigold));
        ASSERT_TRUE(f.goalsLoaded());
        f.turn();
        const QStringList texts = f.window->shownTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("NEET"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Primary")));
        EXPECT_TRUE(texts.contains(QStringLiteral("1 h weekdays · 2 h weekends · 1 day off")));
        // 90 weekend minutes read as "1 h 30 min", and this line has no days-off part. The lookup
        // matches whole strings, so an extra part would make it fail.
        EXPECT_TRUE(texts.contains(QStringLiteral("45 min weekdays · 1 h 30 min weekends")));
        EXPECT_FALSE(texts.contains(QStringLiteral("General notes")));
        snapshotWidget(*h, QStringLiteral("planning_goals_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;

        // The card opens the analytics; its availability line does not.
        tapWidget(named(f.window, QStringLiteral("goal:2")));
        EXPECT_EQ(f.analytics, std::vector<qint64>{2});

        // Drops the requests made while loading. The log is not cleared again in this test, so the
        // counts for goal 1 add up: 1 after the date is set, 2 after it is cleared.
        f.fake.clearReceived();
        f.window->chooseMenu(2, QStringLiteral("primary"));
        // Waits for goalsLoading to drop as well as for the request. With the count alone, the
        // next menu entry could be chosen while the goals are still loading.
        ASSERT_TRUE(f.settle([&] { return f.fake.count("PATCH", "/goals/2") == 1 && !f.cadra.goalsLoading; }));
        // Comparing the whole body also shows that no other field goes along with the change.
        EXPECT_EQ(f.body(f.fake.received("PATCH", "/goals/2").back()).dump(), R"({"isPrimary":true})");

        // The day the picker will hand back. It has to be set before the menu entry is chosen,
        // since that entry opens the picker.
        f.nextDay = QDate(2027, 2, 14);
        f.window->chooseMenu(1, QStringLiteral("date"));
        ASSERT_TRUE(f.settle([&] { return f.fake.count("PATCH", "/goals/1") == 1 && !f.cadra.goalsLoading; }));
        EXPECT_EQ(f.body(f.fake.received("PATCH", "/goals/1").back()).dump(), R"({"examDate":"2027-02-14"})");
        EXPECT_EQ(f.lastRange.initial, QDate(2027, 5, 2)) << "the picker opens on the stored date";

        f.nextDay.reset(); // closing the picker without a day sends nothing
        f.window->chooseMenu(1, QStringLiteral("date"));
        // Nothing is expected to arrive, so there is no condition to settle on. One turn gives a
        // stray request the chance to show up, and the count must stay at 1.
        f.turn();
        EXPECT_EQ(f.fake.count("PATCH", "/goals/1"), 1);

        f.window->chooseMenu(1, QStringLiteral("cleardate"));
        ASSERT_TRUE(f.settle([&] { return f.fake.count("PATCH", "/goals/1") == 2 && !f.cadra.goalsLoading; }));
        // Clearing sends an empty string instead of leaving the key out, so the request still
        // names the field it changes.
        EXPECT_EQ(f.body(f.fake.received("PATCH", "/goals/1").back()).dump(), R"({"examDate":""})");

        f.window->chooseMenu(2, QStringLiteral("remove"));
        ASSERT_TRUE(f.settle([&] { return f.fake.count("DELETE", "/goals/2") == 1 && !f.cadra.goalsLoading; }));
        // The card is waited for separately because it can leave the window later than the DELETE
        // reaches the fake.
        ASSERT_TRUE(f.settle([&] { return named(f.window, QStringLiteral("goal:2")) == nullptr; }));
    }
}

// A refresh after one goal changed builds that goal's card only; the others stay the same widgets
// and still open their own goal. A goal that went takes its card with it.
TEST(GoalsWindow, AChangeToOneGoalRebuildsOnlyItsCard) {
    GoalsFixture f;
    auto h = f.open(resolvePalette(Brightness::light, ThemeAccent::marigold));
    ASSERT_TRUE(f.goalsLoaded());
    f.turn();
    // Returns every widget with the card's name, so a leftover or doubled card shows up as a size
    // other than 1.
    const auto cards = [&](qint64 id) { return f.window->findChildren<QWidget*>(QStringLiteral("goal:%1").arg(id)); };
    QWidget* neet = named(f.window, QStringLiteral("goal:1"));
    // Guarded: the card made again may be allocated where the deleted one stood.
    const QPointer<QWidget> jee = named(f.window, QStringLiteral("goal:2"));
    ASSERT_TRUE(neet && jee);

    // Changes the loaded goal in memory and notifies, with no request involved. Index 1 holds goal
    // 2, whose weekday text goes from "45 min" to "2 h" for 120 minutes.
    f.cadra.goals[1].weekdayMins = 120;
    f.state.notifyListeners();
    f.turn();
    // Widgets released with deleteLater() die only when their DeferredDelete event is delivered,
    // which a nested event loop may hold back. Sending the events here keeps old cards out of the
    // counts below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(named(f.window, QStringLiteral("goal:1")), neet) << "the unchanged card is kept";
    ASSERT_EQ(cards(2).size(), 1) << "the changed card is replaced, not added";
    // Passes if the old card is already destroyed, or if it still lives but is not the one listed.
    EXPECT_TRUE(jee.isNull() || cards(2).front() != jee.data());
    EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("2 h weekdays · 1 h 30 min weekends")));
    EXPECT_FALSE(f.window->shownTexts().contains(QStringLiteral("45 min weekdays · 1 h 30 min weekends")));
    // Tapping the kept card first and the new one second must record 1 and then 2, which shows
    // that both are still tied to their own goal.
    tapWidget(neet);
    tapWidget(cards(2).front());
    EXPECT_EQ(f.analytics, (std::vector<qint64>{1, 2}));

    // Erasing the first goal moves goal 2 from index 1 to index 0, so its card has to be matched
    // by id and not by position.
    f.cadra.goals.erase(f.cadra.goals.begin());
    f.state.notifyListeners();
    f.turn();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cards(1).isEmpty());
    ASSERT_EQ(cards(2).size(), 1);
    EXPECT_TRUE(cards(2).front()->isVisible());
    f.cadra.goals.clear();
    f.state.notifyListeners();
    f.turn();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cards(2).isEmpty());
    EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("No goals yet — add your first one below.")));
}

TEST(GoalsWindow, TheAvailabilitySheetSendsItsValuesInKeyOrder) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        GoalsFixture f;
        auto h = f.open(resolvePalette(b, ThemeAccent::teal), 760, 900);
        ASSERT_TRUE(f.goalsLoaded());
        f.turn();
        // The JEE goal holds 45 weekday minutes: none of the choices.
        tapWidget(named(named(f.window, QStringLiteral("goal:2")), QStringLiteral("availability")));
        // Searched from the host widget and not from the goals window.
        auto* sheet = h->findChild<AvailabilitySheet*>(QStringLiteral("availabilitySheet"));
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(f.analytics.empty()) << "the availability line takes the tap, not the card";
        // 45 minutes matches none of the offered choices, so no weekday choice may look selected.
        // The weekend check after the loop shows that a value which is offered does get marked.
        for (qint64 m : minuteChoices())
            EXPECT_FALSE(named(sheet, QStringLiteral("weekday:%1").arg(m))->property("selected").toBool()) << m;
        EXPECT_TRUE(named(sheet, QStringLiteral("weekend:90"))->property("selected").toBool());
        snapshotWidget(*h, QStringLiteral("planning_availability_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;

        // The later day is added first on purpose, so that the list check below also proves the
        // sorting.
        f.nextDay = QDate(2026, 12, 31);
        tapWidget(named(sheet, QStringLiteral("addDay")));
        f.nextDay = QDate(2026, 12, 1);
        sheet = h->findChild<AvailabilitySheet*>(QStringLiteral("availabilitySheet"));
        sheet->addBlackout();
        sheet->addBlackout(); // already listed: nothing changes
        // Added as 31, 1 and 1 December, the days come back sorted and without the duplicate. ISO
        // dates sort the same way as text and as dates.
        EXPECT_EQ(sheet->blackouts(), (QStringList{"2026-12-01", "2026-12-31"}));
        // The picker for a day off opens on the first day of its range.
        EXPECT_EQ(f.lastRange.first, f.lastRange.initial);
        sheet->setWeekend(60);
        f.fake.clearReceived();
        tapWidget(named(sheet, QStringLiteral("saveAvailability")));
        ASSERT_TRUE(f.settle([&] { return f.fake.count("PATCH", "/goals/2") == 1; }));
        // Compares the raw body, not a parsed one, so the key order counts. The 45 weekday minutes
        // go back unchanged although no choice offers them; only the weekend value went from 90 to
        // 60.
        EXPECT_EQ(f.fake.received("PATCH", "/goals/2").back().body,
                  R"({"weekdayMins":45,"weekendMins":60,"blackouts":["2026-12-01","2026-12-31"]})");
        ASSERT_TRUE(f.settle([&] {
            return f.window->shownTexts().contains(QStringLiteral("45 min weekdays · 1 h weekends · 2 days off"));
        }));
    }
}

TEST(GoalsWindow, AGuestIsAskedToSignInAndNothingIsSent) {
    // The false argument makes this a guest session. Loading ends in an error, so the test waits
    // for goalsError where the others wait for loaded goals.
    GoalsFixture f(false);
    auto h = f.open(resolvePalette(Brightness::light, ThemeAccent::marigold));
    ASSERT_TRUE(f.settle([&] { return f.cadra.goalsError.has_value(); }));
    f.turn();
    auto* status = named<SurfaceStatus>(f.window, QStringLiteral("goalsStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->kind(), SurfaceStatusKind::signIn);
    tapWidget(named(f.window, QStringLiteral("addGoal")));
    AddGoalForm* form = f.window->form();
    ASSERT_TRUE(form->isOpen());
    EXPECT_EQ(form->preset(), QStringLiteral("JEE"));
    f.turn();
    EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("No target date")));
    tapWidget(named(form, QStringLiteral("preset:UPSC")));
    tapWidget(named(form, QStringLiteral("submitGoal")));
    // Waits for the error and for adding() to end, so the form is idle again before its sign-in
    // button is looked up.
    ASSERT_TRUE(f.settle([&] { return f.cadra.goalAddError.has_value() && !form->adding(); }));
    EXPECT_EQ(*f.cadra.goalAddError, QStringLiteral("Sign in with Google to save goals."));
    // The refusal happens before any request is made, so the fake sees no POST at all.
    EXPECT_EQ(f.fake.count("POST", "/goals"), 0);
    ASSERT_TRUE(f.settle([&] { return named(form, QStringLiteral("formSignIn")) != nullptr; }));
    tapWidget(named(form, QStringLiteral("formSignIn")));
    EXPECT_EQ(f.signIns, 1);
    EXPECT_TRUE(form->isOpen()) << "the form keeps its choices";
    EXPECT_EQ(form->preset(), QStringLiteral("UPSC"));
    snapshotWidget(*h, QStringLiteral("planning_goals_guest_light"));
    tapWidget(named(form, QStringLiteral("formCancel")));
    EXPECT_FALSE(form->isOpen());
    // Cancelling also clears the error, so it is not there when the form is opened again.
    EXPECT_FALSE(f.cadra.goalAddError);
}

TEST(GoalsWindow, APresetGoalWithADateIsAddedAndTheFormCloses) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        GoalsFixture f;
        auto h = f.open(resolvePalette(b, ThemeAccent::marigold));
        ASSERT_TRUE(f.goalsLoaded());
        tapWidget(named(f.window, QStringLiteral("addGoal")));
        AddGoalForm* form = f.window->form();
        f.nextDay = QDate(2027, 3, 9);
        tapWidget(named(form, QStringLiteral("setDate")));
        // The preset is picked after the date to show that changing the preset keeps the date.
        tapWidget(named(form, QStringLiteral("preset:Board exam")));
        f.turn();
        EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("Target · 9 Mar 2027")));
        snapshotWidget(*h, QStringLiteral("planning_goals_preset_%1").arg(shade(b)));
        tapWidget(named(form, QStringLiteral("submitGoal")));
        ASSERT_TRUE(f.settle([&] { return !form->isOpen(); }));
        // The date is shown as "9 Mar 2027" but sent in ISO form, and the raw comparison fixes the
        // key order too.
        EXPECT_EQ(f.fake.received("POST", "/goals").back().body, R"({"goal":"Board exam","examDate":"2027-03-09"})");
        // The form object outlives its closing, so a date left in it would carry over to the next
        // goal.
        EXPECT_FALSE(form->targetDate());
        ASSERT_TRUE(f.settle([&] { return f.window->shownTexts().contains(QStringLiteral("Board exam")); }));
    }
}

// The arguments of one builder call. The optionals keep "no file" apart from an empty file.
struct BuiltPlan {
    QString goal, text;
    std::optional<QString> mime;
    std::optional<QByteArray> file;
};

TEST(GoalsWindow, ACustomPlanFromTextAndFromAFile) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        GoalsFixture f;
        TempDir dir;
        std::vector<BuiltPlan> built;
        // Stands in for the course builder and records its arguments. The course id comes from the
        // fake, so the requests that follow name a course the fake has added. Parameters are taken
        // by value so that the coroutine's frame holds its own copies.
        f.cadra.native.buildCurriculum =
            [&](QString goal, QString text, std::optional<QString> mime,
                std::optional<QByteArray> file) -> QCoro::Task<native::CurriculumResultDto> {
            built.push_back({goal, text, mime, file});
            native::CurriculumResultDto out;
            out.courseId = uint64_t(f.fake.addBuiltCourse(goal.toStdString()));
            out.title = goal;
            co_return out;
        };
        auto h = f.open(resolvePalette(b, ThemeAccent::violet));
        ASSERT_TRUE(f.goalsLoaded());
        tapWidget(named(f.window, QStringLiteral("addGoal")));
        AddGoalForm* form = f.window->form();
        tapWidget(named(form, QStringLiteral("mode:custom")));
        EXPECT_FALSE(form->planReady());
        QTest::keyClicks(form->goalNameField(), "Organic crash course");
        EXPECT_FALSE(form->planReady()) << "a name alone is not enough";
        QTest::keyClicks(form->sourceField(), "  Alkanes, alkenes, alkynes  ");
        EXPECT_TRUE(form->planReady());
        f.turn();
        snapshotWidget(*h, QStringLiteral("planning_goals_custom_text_%1").arg(shade(b)));

        // Upload mode with a chosen file: the pasted text stays in the form but is not sent.
        const QString path = dir.path() + QStringLiteral("/Syllabus.PDF");
        {
            // The inner scope closes the file, which flushes the 1500 bytes to disk before the
            // form reads them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1500, 'x'));
        }
        tapWidget(named(form, QStringLiteral("source:upload")));
        // The name and the pasted text are still there, but in upload mode only a chosen file
        // makes the plan ready.
        EXPECT_FALSE(form->planReady());
        f.nextFile = path;
        tapWidget(named(form, QStringLiteral("fileBox")));
        ASSERT_TRUE(f.settle([&] { return form->fileName().has_value(); }));
        // The content is just the letter x repeated, so the type can come only from the file's
        // ending, which is matched here in capitals.
        EXPECT_EQ(*form->fileMime(), QStringLiteral("application/pdf"));
        f.turn();
        EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("Syllabus.PDF  ·  2 KB")));
        snapshotWidget(*h, QStringLiteral("planning_goals_custom_file_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;

        f.fake.clearReceived();
        tapWidget(named(form, QStringLiteral("buildPlan")));
        ASSERT_TRUE(f.settle([&] { return !f.cadra.customPlanBuilding && !form->isOpen(); }));
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].goal, QStringLiteral("Organic crash course"));
        // The pasted alkanes text was typed earlier, yet upload mode sends an empty text along
        // with the file.
        EXPECT_EQ(built[0].text, QString());
        EXPECT_EQ(built[0].mime, QStringLiteral("application/pdf"));
        EXPECT_EQ(built[0].file, QByteArray(1500, 'x'));
        EXPECT_EQ(f.fake.received("POST", "/goals").back().body, R"({"goal":"Organic crash course"})");
        // Looks through every request since the last clear, so the file name may not turn up in
        // any body, not just in the goal's POST.
        for (const FakeCadra::Request& r : f.fake.received())
            EXPECT_EQ(r.body.find("Syllabus"), std::string::npos) << r.method << " " << r.path;
        EXPECT_TRUE(form->goalNameField()->text().isEmpty()) << "a successful build clears the form";

        // From pasted text: the text is trimmed and no MIME type goes with it.
        tapWidget(named(f.window, QStringLiteral("addGoal")));
        tapWidget(named(form, QStringLiteral("mode:custom")));
        QTest::keyClicks(form->goalNameField(), "Essay plan");
        // No source is chosen this time. That the text is sent without a file shows that the
        // successful build also switched the form back from upload.
        QTest::keyClicks(form->sourceField(), "  Week one: outlines  ");
        f.turn();
        tapWidget(named(form, QStringLiteral("buildPlan")));
        ASSERT_TRUE(f.settle([&] { return built.size() == 2 && !f.cadra.customPlanBuilding; }));
        EXPECT_EQ(built[1].text, QStringLiteral("Week one: outlines"));
        EXPECT_FALSE(built[1].mime);
        EXPECT_FALSE(built[1].file);
        const auto patches = f.fake.received();
        // Holds all requests despite its name. The search runs backwards because other requests
        // may follow the last PATCH, and the local copy keeps the iterators valid.
        const auto last = std::find_if(patches.rbegin(), patches.rend(),
                                       [](const FakeCadra::Request& r) { return r.method == "PATCH"; });
        ASSERT_NE(last, patches.rend());
        const auto patch = f.body(*last);
        // isPrimary comes first although courseId sorts before it, so this checks the order in
        // which the keys were sent.
        EXPECT_EQ(patch.begin().key(), "isPrimary");
        EXPECT_TRUE(patch["isPrimary"].get<bool>());
        EXPECT_TRUE(patch.contains("courseId"));
    }
}

// A build that fails keeps the form as it was with the builder's message; the retry builds for the
// goal the failed try created rather than adding a second one. A build asked while one runs is
// refused at once.
TEST(GoalsWindow, AFailedBuildKeepsTheFormAndItsRetryReusesTheGoal) {
    GoalsFixture f;
    int calls = 0;
    std::optional<bool> secondWhileBusy;
    f.cadra.native.buildCurriculum = [&](QString goal, QString, std::optional<QString>,
                                         std::optional<QByteArray>) -> QCoro::Task<native::CurriculumResultDto> {
        if (++calls == 1) {
            // Asks for a second build from inside the first, while the first is surely still
            // running. It must be refused without waiting: the first build cannot go on until this
            // call returns, so queueing would hang the test.
            secondWhileBusy = waitTask(f.cadra.buildCustomPlan(QStringLiteral("Other"), QStringLiteral("x"),
                                                               std::nullopt, std::nullopt, std::nullopt));
            // Thrown inside the coroutine, so it reaches whoever awaits the build. Its text is
            // what the form must show.
            throw std::runtime_error("The course builder is busy; try again in a minute.");
        }
        native::CurriculumResultDto out;
        out.courseId = uint64_t(f.fake.addBuiltCourse(goal.toStdString()));
        out.title = goal;
        co_return out;
    };
    auto h = f.open(resolvePalette(Brightness::light, ThemeAccent::marigold));
    ASSERT_TRUE(f.goalsLoaded());
    const size_t before = f.cadra.goals.size();
    tapWidget(named(f.window, QStringLiteral("addGoal")));
    AddGoalForm* form = f.window->form();
    tapWidget(named(form, QStringLiteral("mode:custom")));
    QTest::keyClicks(form->goalNameField(), "Organic crash course");
    QTest::keyClicks(form->sourceField(), "Alkanes, alkenes, alkynes");
    f.turn();
    f.fake.clearReceived();

    tapWidget(named(form, QStringLiteral("buildPlan")));
    ASSERT_TRUE(f.settle([&] { return calls == 1 && !f.cadra.customPlanBuilding; }));
    // An unset optional does not equal false, so this also proves that the nested call took place.
    EXPECT_EQ(secondWhileBusy, false) << "a second build while one runs is refused";
    f.turn();
    EXPECT_TRUE(form->isOpen());
    EXPECT_EQ(form->goalNameField()->text(), QStringLiteral("Organic crash course"));
    EXPECT_EQ(form->sourceField()->toPlainText(), QStringLiteral("Alkanes, alkenes, alkynes"));
    EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("The course builder is busy; try again in a minute.")));
    ASSERT_EQ(f.fake.count("POST", "/goals"), 1);
    EXPECT_EQ(f.fake.received("POST", "/goals")[0].body, R"({"goal":"Organic crash course"})");
    ASSERT_EQ(f.cadra.goals.size(), before + 1) << "the goal made before the failure stays listed";
    // The new goal is appended at the end of the list. Its id is kept to recognise the same goal
    // after the retry.
    const qint64 made = f.cadra.goals.back().id;

    tapWidget(named(form, QStringLiteral("buildPlan")));
    ASSERT_TRUE(f.settle([&] { return calls == 2 && !f.cadra.customPlanBuilding && !form->isOpen(); }));
    // The log was last cleared before the first try, so a count of 1 covers both tries together.
    EXPECT_EQ(f.fake.count("POST", "/goals"), 1) << "the retry builds for the goal it already made";
    const auto patches = f.fake.received("PATCH", "/goals/" + std::to_string(made));
    // Exactly one PATCH over both tries means that the failed build never tried to attach a course
    // to the goal.
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_TRUE(f.body(patches[0])["isPrimary"].get<bool>());
    ASSERT_TRUE(f.settle([&] {
        // Searches by id and not by position, as the list may be reloaded or reordered once the
        // goal becomes primary.
        const auto it =
            std::find_if(f.cadra.goals.begin(), f.cadra.goals.end(), [&](const CadraGoal& g) { return g.id == made; });
        return it != f.cadra.goals.end() && it->isPrimary && it->courseId;
    }));
    EXPECT_EQ(f.cadra.goals.size(), before + 1);
}

TEST(GoalsWindow, AFileOverTwentyMegabytesIsRefusedWithAMessage) {
    GoalsFixture f;
    TempDir dir;
    auto h = f.open(resolvePalette(Brightness::light, ThemeAccent::marigold));
    ASSERT_TRUE(f.goalsLoaded());
    tapWidget(named(f.window, QStringLiteral("addGoal")));
    AddGoalForm* form = f.window->form();
    tapWidget(named(form, QStringLiteral("mode:custom")));
    tapWidget(named(form, QStringLiteral("source:upload")));
    const QString path = dir.path() + QStringLiteral("/scan.png");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused.
        ASSERT_TRUE(file.resize(AddGoalForm::kMaxFileBytes + 1)); // sparse: no 20 MB written
    }
    f.nextFile = path;
    // Awaits the pick directly. A refused file leaves no file name behind, so there would be
    // nothing in the form to settle on.
    waitTask(form->pickFile());
    f.turn();
    EXPECT_FALSE(form->fileName());
    EXPECT_TRUE(f.window->shownTexts().contains(AddGoalForm::kFileTooLarge));
    // An empty file counts as chosen.
    const QString empty = dir.path() + QStringLiteral("/empty.webp");
    {
        QFile file(empty);
        // Opening for writing is enough to create the file with a size of 0.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    f.nextFile = empty;
    waitTask(form->pickFile());
    f.turn();
    EXPECT_EQ(form->fileSize(), 0);
    // The next accepted file takes the earlier message away.
    EXPECT_FALSE(f.window->shownTexts().contains(AddGoalForm::kFileTooLarge));
    EXPECT_TRUE(f.window->shownTexts().contains(QStringLiteral("empty.webp  ·  0 KB")));
}

TEST(GoalsWindow, OneRefineRunsAtATimeAndAnEmptyInstructionSendsNothing) {
    GoalsFixture f;
    int refines = 0;
    f.cadra.native.refineCurriculum = [&](quint64 courseId, QString) -> QCoro::Task<native::CurriculumResultDto> {
        ++refines;
        native::CurriculumResultDto out;
        out.courseId = courseId;
        co_return out;
    };
    auto h = f.open(resolvePalette(Brightness::light, ThemeAccent::marigold));
    ASSERT_TRUE(f.goalsLoaded());
    f.window->chooseMenu(1, QStringLiteral("refine"));
    ASSERT_TRUE(f.settle([&] { return named(f.window, QStringLiteral("refineComposer")) != nullptr; }));
    auto* refine = named<HighlighterButton>(f.window, QStringLiteral("refineSubmit"));
    ASSERT_NE(refine, nullptr);
    EXPECT_FALSE(refine->isEnabled());
    QTest::keyClicks(f.window->refineField(), "   ");
    // Spaces alone do not count as an instruction, so the button stays disabled until real text is
    // typed.
    EXPECT_FALSE(refine->isEnabled());
    QTest::keyClicks(f.window->refineField(), "make it 4 weeks");
    EXPECT_TRUE(refine->isEnabled());
    // Moving the composer to another goal keeps the typed instruction.
    f.window->chooseMenu(2, QStringLiteral("refine"));
    f.turn();
    EXPECT_EQ(f.window->refineOpenFor(), 2);
    // The text includes the three spaces typed first, so it is carried over exactly as entered and
    // not trimmed.
    EXPECT_EQ(f.window->refineField()->toPlainText(), QStringLiteral("   make it 4 weeks"));
    // Sets the busy mark by hand in place of a slow refine. It must be reset before the submit
    // below, which would otherwise be refused as well.
    f.cadra.refiningGoalId = 1; // another refine is running
    EXPECT_FALSE(waitTask(f.cadra.refineCustomPlan(2, 12, QStringLiteral("x"))));
    f.cadra.refiningGoalId.reset();
    // The button is looked up again because moving the composer to goal 2 may have replaced the
    // earlier widget.
    tapWidget(named(f.window, QStringLiteral("refineSubmit")));
    ASSERT_TRUE(f.settle([&] { return !f.window->refineOpenFor(); }));
    // A total of 1 covers both attempts: the refused call never reached the builder, and the
    // submitted one reached it once.
    EXPECT_EQ(refines, 1);
    EXPECT_TRUE(f.window->refineField()->toPlainText().isEmpty());
}

} // namespace
