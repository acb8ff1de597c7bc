// The desk's windows: the dashboard's layouts and taps, today's rules and window (with a close of
// the day that fails and is tried again), and the plan proposal against the fake learning service,
// whose first preview waits for the declarations to load. Pictures land in the artifacts folder.
#include "desk/dashboard_overlay.h"
#include "desk/declared_coverage.h"
#include "desk/games/warm_up_card.h"
#include "desk/plan_proposal_overlay.h"
#include "desk/today_overlay.h"
#include "notebook/notebook_dialogs.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "ui/shared_views.h"

#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/view_lookup.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>

#include <nlohmann/json.hpp>

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// Both brightnesses use the same accent, so the light and dark pictures of a test differ by
// brightness alone.
PalettePtr paletteOf(bool dark) {
    return resolvePalette(dark ? Brightness::dark : Brightness::light, ThemeAccent::marigold);
}
// Goes into the snapshot names, so the light and the dark round of one test do not share a picture
// name.
const char* look(bool dark) {
    return dark ? "dark" : "light";
}

using test::find;

// Lets queued refreshes, shows and deletions run.
void settle() {
    // Handling one event can post another, hence more than one round. processEvents leaves
    // deleteLater's events waiting here, so they are sent by hand; otherwise a widget replaced by
    // a refresh could still be found by a later lookup.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The first child of `root` of type T (these views have no meta-object of their own).
template <typename T> T* findKind(QWidget* root) {
    // The search goes through the whole tree below root, not just its direct children, and tells
    // types apart with dynamic_cast.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w)) return t;
    // No match gives null, so callers assert on the result before they use it.
    return nullptr;
}

// A null widget records a fatal failure and skips the click, but ASSERT_NE returns from this
// helper alone: the calling test goes on. Qt passes a press that the widget ignores up to its
// parent, which is how a row without a tap of its own can trigger its tile.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    settle();
}

// Sets just the fields that the rules read in most of these tests; partial and fromMiss keep their
// defaults until a test sets them.
CadraPlanBlock block(const QString& kind, const QString& title, qint64 mins, qint64 topic = 0) {
    CadraPlanBlock b;
    b.kind = kind;
    b.title = title;
    b.estMins = mins;
    b.topicId = topic;
    return b;
}

// --- today's rules ------------------------------------------------------------------------------

TEST(TodayRules, HoursAndMinutes) {
    // The rows cover the edges: a negative time reads as zero, whole hours drop the minutes (120
    // gives "2h"), and 125 splits into 2 hours and 5 minutes.
    const std::pair<qint64, const char*> rows[] = {{-5, "0m"},     {0, "0m"},      {45, "45m"}, {60, "1h"},
                                                   {90, "1h 30m"}, {125, "2h 5m"}, {120, "2h"}};
    for (const auto& [mins, text] : rows) EXPECT_EQ(hmText(mins), QString::fromUtf8(text)) << mins;
}

// A fixed budget is offered when it is strictly smaller than the plan. So 30 offers no "30m" but
// 31 does, and 120 stops at "1h 30m" because 2h would be the whole plan.
TEST(TodayRules, TheBudgetMenuOffersOnlyBudgetsBelowThePlan) {
    struct Row {
        qint64 plan;
        QStringList labels;
    };
    const Row rows[] = {
        {0, {"All of it (0m)"}},
        {30, {"All of it (30m)"}},
        {31, {"30m", "All of it (31m)"}},
        {100, {"30m", "45m", "1h", "1h 30m", "All of it (1h 40m)"}},
        {120, {"30m", "45m", "1h", "1h 30m", "All of it (2h)"}},
        {200, {"30m", "45m", "1h", "1h 30m", "2h", "All of it (3h 20m)"}},
    };
    for (const Row& row : rows) {
        QStringList labels;
        const auto items = budgetMenuItems(row.plan);
        for (const auto& [label, value] : items) labels << label;
        EXPECT_EQ(labels, row.labels) << row.plan;
        // "All of it" comes last and carries 0 instead of the plan's minutes, which keeps it
        // distinct from a fixed budget.
        EXPECT_EQ(items.back().second, 0);
    }
    // For a plan of 100 minutes the entry at index 3 is "1h 30m", and its value is in minutes.
    EXPECT_EQ(budgetMenuItems(100)[3].second, 90);
}

// One CadraToday is changed step by step, so each expectation depends on the fields set before it;
// moving a step changes what the later ones test.
TEST(TodayRules, SubtitleAndNotes) {
    CadraToday t;
    t.date = QStringLiteral("2026-12-16");
    // Equal budgets mean nothing was cut, so there is no note. With phase and due cards still
    // unset, the subtitle is the date alone.
    t.planBudgetMins = 60;
    t.budgetMins = 60;
    EXPECT_EQ(todaySubtitle(t), QStringLiteral("Wednesday 16 December"));
    EXPECT_TRUE(todayNote(t).isEmpty());
    // The parts are joined in a fixed order: phase, due cards, date.
    t.phase = 3;
    t.dueCards = 4;
    EXPECT_EQ(todaySubtitle(t), QStringLiteral("Revision and mocks · 4 cards due · Wednesday 16 December"));
    // Half of the planned 60 minutes: the note names both budgets, 30m and 1h.
    t.budgetMins = 30;
    EXPECT_EQ(todayNote(t), QStringLiteral("Composed for 30m instead of 1h — new material waits, review does not."));
    // Review only: it leads the subtitle, and its note replaces the "Composed for" one.
    t.reviewOnly = true;
    EXPECT_TRUE(todaySubtitle(t).startsWith(QStringLiteral("Review only — you said you are busy · ")));
    EXPECT_TRUE(todayNote(t).startsWith(QStringLiteral("No new material while you are busy")));
    // Review only is cleared so that rest is tested by itself. The phase, the due cards and the
    // smaller budget stay set, which shows that a rest day replaces the whole subtitle and
    // suppresses the note.
    t.reviewOnly = false;
    t.status = QStringLiteral("rest");
    EXPECT_EQ(todaySubtitle(t), QStringLiteral("The plan leaves one day a week clear."));
    EXPECT_TRUE(todayNote(t).isEmpty());
    const MockPalette& pal = *paletteOf(false);
    EXPECT_EQ(blockStyleOf(QStringLiteral("practice"), pal).label, QStringLiteral("PRACTICE"));
    // The label is not simply the kind in capitals: "learn" gets the CLOSE label.
    EXPECT_EQ(blockStyleOf(QStringLiteral("learn"), pal).label, QStringLiteral("CLOSE"));
}

// --- the plan proposal's rules -----------------------------------------------------------------

TEST(PlanRules, PhaseBarShareAndDayRows) {
    struct Row {
        qint64 runway, reserve;
        double share;
    };
    // The share is the part of the runway left after the reserve: (60 - 15) / 60 = 0.75. A runway
    // of zero or less gives 1 and avoids the division. The result stays within 0 and 1: a reserve
    // of 40 in 10 days would give -3 and becomes 0, a reserve of -2 would give 1.2 and becomes 1.
    for (const Row& r : {Row{60, 15, 0.75}, Row{0, 0, 1.0}, Row{-3, 0, 1.0}, Row{10, 40, 0.0}, Row{10, -2, 1.0}})
        EXPECT_DOUBLE_EQ(newMaterialShare(r.runway, r.reserve), r.share) << r.runway << " " << r.reserve;
    CadraPlanDay day;
    // Algebra occurs twice but is named once, at its first place. The total is 30 + 45 + 15 = 90,
    // written in plain minutes here and not as "1h 30m".
    day.blocks = {block("new", "Algebra", 30), block("practice", "Optics", 45), block("revise", "Algebra", 15)};
    EXPECT_EQ(dayTitles(day), QStringLiteral("Algebra · Optics"));
    EXPECT_EQ(dayTotal(day), QStringLiteral("90m"));
    // The three blocks are still there, so this shows that the status alone turns the titles into
    // "Rest" and the total into a dash.
    day.status = QStringLiteral("rest");
    EXPECT_EQ(dayTitles(day), QStringLiteral("Rest"));
    EXPECT_EQ(dayTotal(day), QStringLiteral("—"));
}

// --- the dashboard -------------------------------------------------------------------------------

struct DeskFixture {
    // Members are built in this order and destroyed in reverse, so the fake clock is in place
    // before the state is built and until after it is gone. The storage has to stand before the
    // state too, as the state is built from it.
    test::ScopedFakeClock clock;
    test::FakeSecureStorage secure;
    AppState state{secure};
    // The dashboard gets these through a callback that returns a copy. A test changes them here
    // and then calls notifyListeners to have them read again.
    DashboardInputs inputs;
    // Log of the actions that were called. Tests check it with takeLast, which also removes the
    // entry, so a later isEmpty proves that nothing else was opened in between.
    QStringList opened;
    // Kept apart from `opened`, so a test can tell a tap on a task row from a tap that reached the
    // tile behind it.
    std::vector<GoalTask> tasksOpened;
    int loads = 0;

    DeskFixture() {
        inputs.header.displayName = QStringLiteral("Asha");
        inputs.header.isGuest = false;
    }
    // Replaces the earlier list. Titles and covers repeat after five, so up to five notebooks have
    // distinct names, and lookups by name stay unambiguous.
    void notebooks(int n) {
        inputs.notebooks.clear();
        const QRgb covers[] = {0xFF6C8EF5, 0xFFE07A5F, 0xFF81B29A, 0xFFF2CC8F, 0xFF9B5DE5};
        const char* names[] = {"Physics", "organic chemistry", "Maths", "Biology notes", "History"};
        for (int i = 0; i < n; ++i) {
            DashboardNotebook nb;
            nb.title = QString::fromUtf8(names[i % 5]);
            nb.monogram = nb.title.left(2).toUpper();
            nb.cover = covers[i % 5];
            // The title is copied into the callback because nb ends with this round of the loop.
            // The fixture is held by pointer and so has to outlive the callbacks.
            nb.open = [this, t = nb.title] { opened << "notebook:" + t; };
            inputs.notebooks.push_back(nb);
        }
    }
    // The callbacks point back to this fixture, so it must outlive the dashboard. Tests declare
    // the fixture, the host and the dashboard in that order: the dashboard goes first and detaches
    // itself from its parent, so the host does not delete it again.
    std::unique_ptr<DashboardOverlay> make(const PalettePtr& palette, QWidget* parent) {
        DashboardActions a;
        // Builds an action that logs a fixed word. The inner lambda copies `this` and a pointer to
        // a string literal, so it stays valid after `note` itself is gone.
        auto note = [this](const char* what) { return [this, what] { opened << QString::fromUtf8(what); }; };
        a.openLearn = note("learn");
        a.openNotebooks = note("notebooks");
        a.openToday = note("today");
        a.openGoals = note("goals");
        a.openPapers = note("papers");
        a.openCatalog = note("catalog");
        a.chat = note("chat");
        a.practise = note("practise");
        a.openGoalTask = [this](const GoalTask& t) { tasksOpened.push_back(t); };
        a.openWarmUp = [this](const WarmUp& w) { opened << QStringLiteral("warmUp:") + w.id; };
        // The last callback just counts the load requests; the tests supply the data through
        // `inputs`.
        auto d = std::make_unique<DashboardOverlay>(
            palette, state, [this] { return inputs; }, std::move(a), [this] { ++loads; }, parent);
        return d;
    }
};

TEST(DashboardView, TwoColumnsFrom760AndOneBelow) {
    for (bool dark : {false, true}) {
        // One pixel on either side of the switch: 759 must give one column and 760 two.
        for (int width : {759, 760}) {
            DeskFixture f;
            f.notebooks(3);
            f.inputs.todos = {{QStringLiteral("Revise optics"), false}, {QStringLiteral("Buy graph paper"), true}};
            const PalettePtr palette = paletteOf(dark);
            auto h = test::paperHost(palette, {width, 1000});
            auto d = f.make(palette, h.get());
            // The dashboard fills the host, so the host's width is the width that picks the
            // layout. Positions are read after show and settle, when the layout has run.
            d->setGeometry(h->rect());
            h->show();
            settle();
            EXPECT_EQ(d->narrow(), width < 760) << width;
            QWidget* learn = d->tile(QStringLiteral("learn"));
            EXPECT_NE(find(learn, QStringLiteral("Books")), nullptr);
            // Chat and Practise disappear from the learn tile in the narrow layout, while Books
            // stays in both.
            EXPECT_EQ(find(learn, QStringLiteral("Chat")) != nullptr, width >= 760);
            EXPECT_EQ(find(learn, QStringLiteral("Practise")) != nullptr, width >= 760);
            QWidget* notebooks = d->tile(QStringLiteral("notebooks"));
            QWidget* today = d->tile(QStringLiteral("todayPlan"));
            if (width >= 760) {
                // Notebooks stand in the right column, beside the learn tile.
                EXPECT_GT(notebooks->x(), learn->x() + learn->width() / 2);
                // Equal tops show that the tiles share a row, and not just that one is further to
                // the right.
                EXPECT_EQ(notebooks->y(), learn->y());
            } else {
                EXPECT_EQ(notebooks->x(), learn->x());
                EXPECT_GT(notebooks->y(), learn->y());
                // In one column the today tile and the warm-up card have fixed heights, whatever
                // the host's height.
                EXPECT_EQ(today->height(), 300);
                EXPECT_EQ(d->warmUpCard()->height(), 220);
            }
            test::snapshotWidget(*h, QStringLiteral("dashboard_%1_%2").arg(width).arg(look(dark)));
        }
    }
}

TEST(DashboardView, TilesListWhatTheyShouldAndTapsGoWhereTheyShould) {
    DeskFixture f;
    f.notebooks(5);
    f.inputs.todos = {{QStringLiteral("Revise optics"), false}, {QStringLiteral("Buy graph paper"), true}};
    const PalettePtr palette = paletteOf(false);
    auto h = test::paperHost(palette, {1100, 900});
    auto d = f.make(palette, h.get());
    d->setGeometry(h->rect());
    h->show();
    settle();
    // Five notebooks: the first four.
    EXPECT_EQ(d->rowNames(QStringLiteral("notebooks")), (QStringList{"notebook:Physics", "notebook:organic chemistry",
                                                                     "notebook:Maths", "notebook:Biology notes"}));
    click(find(d->tile(QStringLiteral("notebooks")), QStringLiteral("notebook:Maths")));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("notebook:Maths"));
    // The tile's heading area opens the notebooks window.
    QWidget* nbTile = d->tile(QStringLiteral("notebooks"));
    // A point near the top right corner misses the rows, so the press lands on the tile itself.
    QTest::mouseClick(nbTile, Qt::LeftButton, {}, QPoint(nbTile->width() - 30, 10));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("notebooks"));

    // Todos without goal tasks; tapping a done todo opens today, not the todo.
    EXPECT_EQ(d->rowNames(QStringLiteral("todayPlan")), (QStringList{"todo:Revise optics", "todo:Buy graph paper"}));
    click(find(d->tile(QStringLiteral("todayPlan")), QStringLiteral("todo:Buy graph paper")));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("today"));
    // A todo row has no tap of its own: it shows the tile's pointer, as it gives the tile its press.
    QWidget* todo = find(d->tile(QStringLiteral("todayPlan")), QStringLiteral("todo:Revise optics"));
    ASSERT_NE(todo, nullptr);
    // Comparing with the tile as well as with the hand keeps the two together: if the tile's
    // pointer changes, the row has to follow.
    EXPECT_EQ(todo->cursor().shape(), d->tile(QStringLiteral("todayPlan"))->cursor().shape());
    EXPECT_EQ(todo->cursor().shape(), Qt::PointingHandCursor);

    // Goal tasks win over todos, at most four; a task row opens its lesson and not today.
    for (int i = 0; i < 6; ++i) f.inputs.goalTasks.push_back({1, 100 + i, QStringLiteral("Task %1").arg(i), "Physics"});
    // Changing the inputs does not by itself reach the view; the notification makes it read them
    // again, and settle lets the queued refresh run.
    f.state.notifyListeners();
    settle();
    EXPECT_EQ(d->rowNames(QStringLiteral("todayPlan")),
              (QStringList{"task:Task 0", "task:Task 1", "task:Task 2", "task:Task 3"}));
    click(find(d->tile(QStringLiteral("todayPlan")), QStringLiteral("task:Task 2")));
    ASSERT_EQ(f.tasksOpened.size(), 1u);
    // Item ids start at 100, so "Task 2" must arrive as 102. This checks that the row carries its
    // own task and not just any.
    EXPECT_EQ(f.tasksOpened[0].itemId, 102);
    // The earlier entries were all taken out, so an entry here would mean that the tap had also
    // reached the today tile.
    EXPECT_TRUE(f.opened.isEmpty());
    test::snapshotWidget(*h, QStringLiteral("dashboard_tasks_light"));

    // Nothing at all: "Nothing yet here" and no rows; no notebooks: "No notebooks yet".
    f.inputs.goalTasks.clear();
    f.inputs.todos.clear();
    f.inputs.notebooks.clear();
    f.state.notifyListeners();
    settle();
    EXPECT_TRUE(d->rowNames(QStringLiteral("todayPlan")).isEmpty());
    EXPECT_TRUE(d->rowNames(QStringLiteral("notebooks")).isEmpty());

    // The practice tile leads to the papers, not to the `practise` action.
    click(d->tile(QStringLiteral("practice")));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("papers"));
    click(find(d->tile(QStringLiteral("learn")), QStringLiteral("Chat")));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("chat"));
    click(find(d->tile(QStringLiteral("learn")), QStringLiteral("addGoal")));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("goals"));
    QWidget* learn = d->tile(QStringLiteral("learn"));
    // Close to the top right corner, away from the buttons inside, so the tile's own tap answers.
    QTest::mouseClick(learn, Qt::LeftButton, {}, QPoint(learn->width() - 20, 12));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("learn"));
}

// The desk's notebooks tile marks a notebook that could not be opened, with why and that its
// file is kept, and a tap on it still tries it.
TEST(DashboardView, TheNotebooksTileMarksADamagedNotebook) {
    DeskFixture f;
    f.notebooks(3);
    // Index 2 is "Maths" in the fixture's list; the other two stay undamaged for comparison.
    f.inputs.notebooks[2].damage = QStringLiteral("the file is damaged");
    const PalettePtr palette = paletteOf(true);
    auto h = test::paperHost(palette, {1100, 900});
    auto d = f.make(palette, h.get());
    d->setGeometry(h->rect());
    h->show();
    settle();
    QWidget* maths = find(d->tile(QStringLiteral("notebooks")), QStringLiteral("notebook:Maths"));
    ASSERT_NE(maths, nullptr);
    EXPECT_EQ(maths->toolTip(),
              QStringLiteral("This notebook can't be opened: the file is damaged. Its file is kept as it was."));
    EXPECT_TRUE(find(d->tile(QStringLiteral("notebooks")), QStringLiteral("notebook:Physics"))->toolTip().isEmpty());
    const QImage tile =
        test::snapshotWidget(*d->tile(QStringLiteral("notebooks")), QStringLiteral("dashboard_notebooks_damaged"));
    // The mark is painted in red under the name.
    const QRect row(maths->mapTo(d->tile(QStringLiteral("notebooks")), QPoint(40, 21)), QSize(200, 17));
    // The tile is pictured alone, so the row's position is mapped into the tile's coordinates
    // first. The area starts 40 pixels in and 21 down and is 200 by 17, the strip under the name.
    int red = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor c = tile.pixelColor(x, y);
            // Counts clearly red pixels instead of comparing exact colours, because smoothed text
            // edges blend with the background. More than 30 out of 3400 is enough to show a
            // painted mark.
            if (c.red() > 160 && c.green() < 120 && c.blue() < 120) ++red;
        }
    EXPECT_GT(red, 30) << "no red mark under the name";
    click(maths);
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("notebook:Maths"));
}

TEST(DashboardView, ARefreshWithNothingNewCreatesNoWidgetAndKeepsTheCardRotating) {
    DeskFixture f;
    f.notebooks(4);
    const PalettePtr palette = paletteOf(false);
    auto h = test::paperHost(palette, {1100, 900});
    auto d = f.make(palette, h.get());
    d->setGeometry(h->rect());
    h->show();
    settle();
    // The starting values are taken after settle, so the work of the first show is not counted as
    // caused by the notifications.
    WarmUpCard* card = d->warmUpCard();
    const int fills = d->fills();
    // The count covers the whole tree. As settle also runs the waiting deletions, a widget that
    // was merely replaced would not inflate it; the card's address and fills() catch a rebuild
    // that ends with the same count.
    const qsizetype widgets = d->findChildren<QWidget*>().size();
    const int loads = f.loads;
    const int refreshes = d->refreshes();
    // Settling after each notification lets a refresh run in between, so this repeats real
    // refreshes and does not collapse into a single one.
    for (int i = 0; i < 50; ++i) {
        f.state.notifyListeners();
        settle();
    }
    EXPECT_EQ(d->fills(), fills);
    EXPECT_EQ(d->findChildren<QWidget*>().size(), widgets);
    EXPECT_EQ(d->warmUpCard(), card);
    EXPECT_TRUE(card->rotating());
    // Notifications are coalesced, and the loads are asked for once per refresh.
    EXPECT_EQ(f.loads - loads, d->refreshes() - refreshes);
    // At least one refresh must have happened, or the unchanged counts above would prove nothing.
    EXPECT_GE(f.loads - loads, 1);
    EXPECT_LE(f.loads - loads, 50);
    // Play on the card goes to the shell with that warm-up.
    click(card->faceOf(card->shown())->findChild<QAbstractButton*>(QStringLiteral("play")));
    EXPECT_EQ(f.opened.takeLast(), QStringLiteral("warmUp:") + card->shown().id);
}

// --- the today window ----------------------------------------------------------------------------

struct TodayFixture {
    test::ScopedFakeClock clock;
    test::FakeSecureStorage secure;
    AppState state{secure};
    std::vector<CadraPlanBlock> openedBlocks;
    std::vector<TodayOverlay::CloseDraft> sent;
    // Read when a close is sent, so a test can switch between failure and success while the window
    // stays open.
    bool closeSucceeds = true;

    TodayFixture() {
        // A loopback address keeps a stray request on this machine; this fixture runs no fake
        // service.
        state.cadra().baseUrl = QStringLiteral("http://127.0.0.1:9");
        state.cadra().print = [](const QString&) {};
    }
    TodayOverlay::Actions actions(bool withGoal) {
        TodayOverlay::Actions a;
        a.openBlock = [this](const CadraPlanBlock& b) { openedBlocks.push_back(b); };
        // Without a goal the other callbacks stay empty. The window takes that as a sign to leave
        // out the buttons and to make the close block untappable.
        if (!withGoal) return a;
        a.buildPlan = [] {};
        a.wholePlan = [] {};
        a.somethingCameUp = [] {};
        a.lastWeek = [] {};
        // The texts are taken by value because a coroutine's frame keeps its own copies of such
        // parameters. The draft is logged before the result is given, so failed closes count in
        // `sent` too.
        a.closeDay = [this](QString stuck, QString slipped, qint64 effort) -> QCoro::Task<bool> {
            sent.push_back({stuck, slipped, effort});
            co_return closeSucceeds;
        };
        return a;
    }
};

// The blocks add up to 20 + 35 + 25 + 5 = 85 minutes, the "1h 25m" the window shows. The budget of
// 60 against a plan of 100 brings up the "Composed for" note, and the practice block has no title,
// so its row appears as a dash.
CadraToday normalDay() {
    CadraToday t;
    t.date = QStringLiteral("2026-12-16");
    t.dueCards = 3;
    t.planBudgetMins = 100;
    t.budgetMins = 60;
    t.blocks = {block("revise", "Newton's laws", 20, 41), block("new", "Work and energy", 35, 42),
                block("practice", "", 25, 43), block("close", "Close the day", 5)};
    t.blocks[1].partial = true;
    t.blocks[2].fromMiss = true;
    return t;
}

TEST(TodayWindow, ANormalDayARestDayAndAReviewOnlyDay) {
    for (bool dark : {false, true}) {
        TodayFixture f;
        const PalettePtr palette = paletteOf(dark);
        auto h = test::paperHost(palette, {700, 900});
        f.state.cadra().today = normalDay();
        // The host owns the window through the parent link, so it is not deleted here. Goal id 0
        // means that nothing is loaded, and the day set by hand stays in place.
        auto* w = new TodayOverlay(palette, f.state, 0, f.actions(true), h.get());
        w->setGeometry(h->rect());
        h->show();
        settle();
        QStringList texts = w->shownTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("1h 25m")));
        EXPECT_TRUE(texts.contains(QStringLiteral("3 cards due · Wednesday 16 December")));
        EXPECT_TRUE(texts.contains(QStringLiteral("block:—")));
        EXPECT_TRUE(texts.contains(QStringLiteral("The whole plan")));
        EXPECT_TRUE(
            texts.contains(QStringLiteral("Composed for 1h instead of 1h 40m — new material waits, review does not.")));
        ASSERT_NE(find(w, QStringLiteral("budgetMenu")), nullptr);
        test::snapshotWidget(*h, QStringLiteral("today_normal_%1").arg(look(dark)));
        click(find(w, QStringLiteral("block:Work and energy")));
        ASSERT_EQ(f.openedBlocks.size(), 1u);
        // 42 is the topic of "Work and energy" in normalDay, so the row passes on its own block.
        EXPECT_EQ(f.openedBlocks[0].topicId, 42);

        // The rest day keeps the blocks of the normal one; their rows vanish because of the status
        // and not because the list is empty.
        CadraToday rest = normalDay();
        rest.status = QStringLiteral("rest");
        f.state.cadra().today = rest;
        f.state.notifyListeners();
        settle();
        texts = w->shownTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("A rest day")));
        EXPECT_TRUE(texts.contains(QStringLiteral("The plan leaves one day a week clear.")));
        EXPECT_FALSE(texts.contains(QStringLiteral("block:Work and energy")));
        EXPECT_EQ(find(w, QStringLiteral("budgetMenu")), nullptr);
        test::snapshotWidget(*h, QStringLiteral("today_rest_%1").arg(look(dark)));

        CadraToday busy = normalDay();
        // The budget is still smaller than the plan's, so the "Composed for" note would appear if
        // review only did not replace it.
        busy.reviewOnly = true;
        busy.blocks = {block("revise", "Newton's laws", 20, 41), block("revise", "Vectors", 15, 44)};
        f.state.cadra().today = busy;
        f.state.notifyListeners();
        settle();
        texts = w->shownTexts();
        EXPECT_TRUE(texts.contains(
            QStringLiteral("Review only — you said you are busy · 3 cards due · Wednesday 16 December")));
        EXPECT_FALSE(texts.filter(QStringLiteral("Composed for")).size());
        test::snapshotWidget(*h, QStringLiteral("today_review_only_%1").arg(look(dark)));
    }
}

TEST(TodayWindow, WithoutAGoalNothingLoadsAndTheEmptyPanelHasNoButtons) {
    TodayFixture f;
    const PalettePtr palette = paletteOf(false);
    auto h = test::paperHost(palette, {700, 600});
    auto* w = new TodayOverlay(palette, f.state, 0, f.actions(false), h.get());
    w->setGeometry(h->rect());
    h->show();
    settle();
    settle();
    EXPECT_FALSE(f.state.cadra().todayLoading);
    auto* status = findKind<SurfaceStatus>(w);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->shownTitle(), QStringLiteral("No plan yet"));
    // A button here would have no callback behind it, so none is offered.
    EXPECT_TRUE(status->buttonLabels().isEmpty());
    // A close block without a close-day callback cannot be tapped.
    f.state.cadra().today = normalDay();
    f.state.notifyListeners();
    settle();
    click(find(w, QStringLiteral("block:Close the day")));
    // Searches from the window down, so a sheet placed beside the today window would be found as
    // well.
    EXPECT_EQ(w->window()->findChild<NotebookOverlay*>(), nullptr);
}

TEST(TodayWindow, AFailedCloseKeepsWhatWasTypedAndTryAgainSendsIt) {
    TodayFixture f;
    const PalettePtr palette = paletteOf(false);
    auto h = test::paperHost(palette, {700, 900});
    f.state.cadra().today = normalDay();
    auto* w = new TodayOverlay(palette, f.state, 0, f.actions(true), h.get()); // no goal id: nothing loads
    w->setGeometry(h->rect());
    h->show();
    settle();

    // Nothing typed and no choice: two empty texts and effort 0.
    click(find(w, QStringLiteral("block:Close the day")));
    auto* sheet = h->findChild<NotebookOverlay*>(QStringLiteral("closeSheet"));
    ASSERT_NE(sheet, nullptr);
    click(find(sheet, QStringLiteral("doneForToday")));
    // Exactly one close per press; the counts further down build on this number.
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0], (TodayOverlay::CloseDraft{"", "", 0}));
    settle();
    EXPECT_FALSE(w->closeFailed());

    // From here on closes fail, while the window and its earlier state stay the same.
    f.closeSucceeds = false;
    sheet = w->openCloseSheet();
    // The spaces around the text check the trimming: "vectors" is what has to be sent.
    find<QPlainTextEdit>(sheet, QStringLiteral("stuck"))->setPlainText(QStringLiteral("  vectors  "));
    find<QPlainTextEdit>(sheet, QStringLiteral("slipped"))->setPlainText(QStringLiteral("torque"));
    click(find(sheet, QStringLiteral("effort:4")));
    test::snapshotWidget(*h, QStringLiteral("today_close_sheet_light"));
    click(find(sheet, QStringLiteral("doneForToday")));
    settle();
    // The failed close was still sent once; the second entry is the draft as it went out.
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(f.sent[1], (TodayOverlay::CloseDraft{"vectors", "torque", 4}));
    EXPECT_TRUE(w->closeFailed());
    ASSERT_TRUE(w->keptDraft());
    EXPECT_TRUE(w->shownTexts().contains(QStringLiteral("Try again")));
    test::snapshotWidget(*h, QStringLiteral("today_close_failed_light"));
    // The sheet opened again starts from what was kept.
    sheet = w->openCloseSheet();
    EXPECT_EQ(find<QPlainTextEdit>(sheet, QStringLiteral("slipped"))->toPlainText(), QStringLiteral("torque"));
    // Closes the sheet without sending. The next count depends on it: after Try again there are
    // three closes, not four.
    sheet->finish();
    settle();

    f.closeSucceeds = true;
    // Try again sends the kept draft directly, with no sheet in between.
    click(find(w, QStringLiteral("tryAgain")));
    settle();
    ASSERT_EQ(f.sent.size(), 3u);
    EXPECT_EQ(f.sent[2], f.sent[1]);
    EXPECT_FALSE(w->closeFailed());
    // A successful close drops the draft, so an old text cannot fill a later sheet.
    EXPECT_FALSE(w->keptDraft());
    EXPECT_FALSE(w->shownTexts().contains(QStringLiteral("Try again")));
}

// --- the plan proposal against the fake ----------------------------------------------------------

struct PlanFixture {
    test::ScopedFakeClock clock;
    // Declared before the state, so the fake service still runs while the state is being
    // destroyed.
    test::FakeCadra fake;
    test::FakeSecureStorage secure;
    AppState state{secure};
    int afterStart = 0, setMyTime = 0;

    PlanFixture() {
        // Static, so the fixtures of one run share a single home folder, which is removed when the
        // process ends. That is why the destructor has to delete the declarations file.
        static test::TempDir home;
        // The home folder and the test mode are set before filePath() is first asked for, which
        // keeps the tests away from the user's real files.
        qputenv("HOME", home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        // QFile does not create missing folders, so writeDeclarations would fail to open the file
        // without this.
        QDir().mkpath(QFileInfo(DeclaredCoverage::filePath()).path());
        state.cadra().baseUrl = QString::fromStdString(fake.endpoint());
        state.cadra().print = [](const QString&) {};
        // Hands out the same token that the fake is told to accept below, so a sign-in during a
        // test can succeed.
        state.cadra().native.freshIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("idt-good"); };
        state.cadra().native.saveToken = [](const QString&) {};
        state.cadra().native.clearToken = [] {};
        fake.acceptedIdTokens.insert("idt-good");
        state.setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        state.setCadraToken(QString::fromStdString(fake.mintToken(1'700'000'000 + 3600)));
    }
    ~PlanFixture() { QFile::remove(DeclaredCoverage::filePath()); }
    // Call it before make(), which starts the load. The file is flushed and closed when `file`
    // goes out of scope, so it is complete on return.
    static void writeDeclarations(const QByteArray& bytes) {
        QFile file(DeclaredCoverage::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The id has to match the key "1" in the fake's plans and the request paths; the course id
    // picks the entry "11" in the declarations file.
    CadraGoal goal() const {
        CadraGoal g;
        g.id = 1;
        g.goal = QStringLiteral("NEET");
        g.courseId = 11;
        return g;
    }
    // The window belongs to the parent, and its actions point to this fixture, so the host has to
    // go before the fixture does.
    PlanProposalOverlay* make(QWidget* parent, const PalettePtr& palette) {
        auto declared = std::make_shared<DeclaredCoverage>();
        auto loading = declared->load(); // as the shell does: started, not waited for
        PlanProposalOverlay::Actions a;
        a.afterStart = [this] { ++afterStart; };
        a.setMyTime = [this] { ++setMyTime; };
        return new PlanProposalOverlay(palette, state, goal(), declared, a, parent);
    }
    // Up to 10 s of real time: the fake answers from its own thread, later on a busy machine.
    template <typename Done> void pumpUntil(Done done) {
        // Each pass handles events for up to about 5 ms and then asks again. A timeout returns
        // silently, so the caller has to check the condition itself.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// Plan answer for the fake service. The key order is kept. The dates run from 16 December, so
// `days` must not exceed 16, or they would leave the month.
nlohmann::ordered_json plan(int unscheduled, int days) {
    nlohmann::ordered_json j = {
        {"examDate", "2027-05-02"},        {"newMaterialEnds", "2027-03-18"}, {"runwayDays", 60},
        {"revisionReserveDays", 15},       {"weeklyTargetTopics", 6},         {"scheduledTopics", 48},
        {"unscheduledTopics", unscheduled}};
    // An explicit array, so that a plan without days gives an empty list and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < days; ++i) {
        // The sixth day, index 5, is the rest day; a plan of five days or fewer has none.
        nlohmann::ordered_json d = {{"date", QStringLiteral("2026-12-%1").arg(16 + i).toStdString()},
                                    {"status", i == 5 ? "rest" : "planned"}};
        // Algebra appears twice and the minutes add up to 90, so a day row has to merge the titles
        // and sum the times, as in the rules test.
        d["blocks"] = nlohmann::ordered_json::array({{{"kind", "new"}, {"title", "Algebra"}, {"estMins", 30}},
                                                     {{"kind", "practice"}, {"title", "Optics"}, {"estMins", 45}},
                                                     {{"kind", "revise"}, {"title", "Algebra"}, {"estMins", 15}}});
        list.push_back(d);
    }
    j["days"] = list;
    return j;
}

TEST(PlanProposalWindow, TheFirstPreviewWaitsForTheDeclarationsAndStartSendsTheSame) {
    PlanFixture f;
    // Two courses on purpose: the goal belongs to course 11, so the entry of course 12 must not be
    // sent.
    PlanFixture::writeDeclarations(R"({"11":{"501":2,"502":1},"12":{"7":0}})");
    nlohmann::ordered_json plans = {{"1", plan(0, 10)}};
    f.fake.setState("plans", plans);
    const PalettePtr palette = paletteOf(false);
    auto h = test::paperHost(palette, {760, 1100});
    PlanProposalOverlay* w = f.make(h.get(), palette);
    w->setGeometry(h->rect());
    h->show();
    f.pumpUntil([&] { return w->plan().has_value(); });
    ASSERT_TRUE(w->plan());
    const auto previews = f.fake.received("POST", "/goals/1/plan/preview");
    // Exactly one request: an early preview without the declarations, followed by a corrected one,
    // would make two.
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].body, R"({"declared":{"501":2,"502":1}})");
    settle();
    QStringList texts = w->shownTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("60 days to 2 May 2027")));
    EXPECT_TRUE(texts.contains(QStringLiteral("New material to 18 Mar 2027")));
    EXPECT_TRUE(texts.contains(QStringLiteral("15 days revision + mocks")));
    // The plan has ten days, but the window shows seven rows at most.
    EXPECT_EQ(w->findChildren<QWidget*>(QStringLiteral("day")).size(), 7);
    // With no unscheduled topics the notice is absent altogether, not just empty.
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("doesNotFit")), nullptr);
    EXPECT_TRUE(texts.contains(QStringLiteral("Algebra · Optics")));
    EXPECT_TRUE(texts.contains(QStringLiteral("90m")));
    test::snapshotWidget(*h, QStringLiteral("plan_proposal_fits_light"));

    // Start: "Saving…" and no second press; the same declarations; then the shell's after-start.
    w->accept();
    // The second call comes while the first is still being saved and must be ignored; the single
    // request checked below proves it.
    w->accept();
    settle();
    f.pumpUntil([&] { return f.afterStart > 0; });
    EXPECT_EQ(f.afterStart, 1);
    const auto starts = f.fake.received("POST", "/goals/1/plan");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].body, previews[0].body);
    // After the start, today's plan is fetched once, so the today window has the new plan.
    EXPECT_EQ(f.fake.count("GET", "/goals/1/plan/today"), 1);
}

TEST(PlanProposalWindow, WhatDoesNotFitAndAFailedPreview) {
    for (bool dark : {false, true}) {
        PlanFixture f;
        // No file at all: the preview must still go out, with an empty set of declarations, and
        // not wait forever.
        QFile::remove(DeclaredCoverage::filePath());
        f.fake.setState("plans", nlohmann::ordered_json{{"1", plan(7, 3)}});
        const PalettePtr palette = paletteOf(dark);
        auto h = test::paperHost(palette, {700, 1100});
        PlanProposalOverlay* w = f.make(h.get(), palette);
        w->setGeometry(h->rect());
        h->show();
        f.pumpUntil([&] { return w->plan().has_value(); });
        settle();
        EXPECT_EQ(f.fake.received("POST", "/goals/1/plan/preview")[0].body, R"({"declared":{}})");
        EXPECT_TRUE(w->shownTexts().contains(QStringLiteral("7 topics don't fit")));
        // Fewer than seven days give one row each, with no filler rows.
        EXPECT_EQ(w->findChildren<QWidget*>(QStringLiteral("day")).size(), 3);
        test::snapshotWidget(*h, QStringLiteral("plan_proposal_does_not_fit_%1").arg(look(dark)));
    }
    PlanFixture f;
    // The fake answers with a server error, so no plan arrives and waiting for plan() would run
    // into the timeout.
    f.fake.script("POST", "/goals/1/plan/preview", {.status = 500, .body = R"({"error":"no course"})"});
    const PalettePtr palette = paletteOf(false);
    auto h = test::paperHost(palette, {700, 700});
    PlanProposalOverlay* w = f.make(h.get(), palette);
    w->setGeometry(h->rect());
    h->show();
    // Both parts are needed: planBusy can also be false before the request starts, and the fake
    // counts the request before this thread has handled the answer.
    f.pumpUntil([&] { return f.fake.count("POST", "/goals/1/plan/preview") == 1 && !f.state.cadra().planBusy; });
    settle();
    settle();
    auto* status = findKind<SurfaceStatus>(w);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->shownTitle(), QStringLiteral("No plan can be built yet"));
    // A failed preview leaves two ways on: asking again, or changing the time that the plan is
    // built from.
    EXPECT_EQ(status->buttonLabels(), (QStringList{"Try again", "Set my time"}));
}

} // namespace
