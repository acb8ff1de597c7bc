// The routing table as one table: for each hand-over of the shell to a window, the kind, its
// condition, its frame and width hint, and where each callback leads. Kinds whose windows are not
// built get recording builders, so every hand-over can be followed to the window it opens.
#include "account/onboarding_overlay.h"
#include "account/todos_overlay.h"
#include "app/home_shell.h"
#include "app/window_routes.h"
#include "desk/dashboard_overlay.h"
#include "desk/games/warm_up_card.h"
#include "desk/preferences_overlay.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "ui/desk_header.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quirn;
using K = WindowKind;

namespace {

// Holds a complete shell with its state, preferences and fake storage for one test. Callbacks set
// up in start() keep a pointer to this object, so it has to stay where it was made. Members are
// destroyed in reverse order: the window, with the shell inside it, goes before the state the
// shell refers to, and the temporary folder goes last.
struct RoutesShell {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    std::unique_ptr<AppState> state;
    QWidget window;
    HomeShell* shell = nullptr;
    // Kinds in the order their recording builders ran; routed kinds never appear here.
    QList<K> built;
    int signIns = 0;
    bool signInSucceeds = true;

    // The shell's conversations are kept in the fixture's own folder, not beside other tests'.
    ~RoutesShell() { qunsetenv("QUIRN_DATA_DIR"); }
    void start() {
        // Set before the state and the shell are created, so that whatever they read from it while
        // starting already points to the fixture's folder.
        qputenv("QUIRN_DATA_DIR", temp.path().toUtf8());
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return &prefs; });
        test::waitTask(state->init(temp.file("data")));
        // Requests to the learning service are refused at the gate at once: no network here.
        state->cadra().native.freshIdToken = []() -> QCoro::Task<QString> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave at the call itself rather than through the task
            // when it is awaited.
            throw std::runtime_error("no Google session");
            co_return QString();
        };
        // Nothing listens there: a request that passes no gate is refused at once.
        state->cadra().baseUrl = QStringLiteral("http://127.0.0.1:1");
        window.resize(1280, 800);
        shell = new HomeShell(*state, false, &window);
        // Every kind without a window of its own records that the shell built it.
        for (const WindowRoute& row : windowRoutes()) {
            if (row.kind == K::none || isRouted(row.kind)) continue;
            // The kind is copied into the builder, because the builder runs long after the loop
            // has moved on.
            shell->setBuilder(row.kind, [this, k = row.kind](HomeShell&, QWidget* parent) {
                built << k;
                auto* w = new QWidget(parent);
                w->setObjectName(windowKindName(k));
                return w;
            });
        }
        // Counts each run, so a test can tell that a sign-in was asked for even when the windows
        // on show stay the same.
        shell->setSignInRunner([this]() -> QCoro::Task<bool> {
            ++signIns;
            co_return signInSucceeds;
        });
        // No layout sizes the shell, so it is given the window's 1280x800 by hand; the corner
        // positions tested further down are measured against that width.
        shell->setGeometry(window.rect());
        shell->show();
        window.show();
        test::settle(6);
        // The shell opens on the desk; each row starts from the bare canvas.
        shell->closeAll();
        test::settle(6);
    }
    // Gives null when the top view is of another type, so it also tells whether the expected
    // window is really the one on top.
    template <typename T> T* top() const { return dynamic_cast<T*>(shell->topView()); }
};

// Searches all descendants and returns the first button whose accessible name or visible text
// matches exactly, or null if there is none.
QAbstractButton* buttonNamed(QWidget* in, const QString& name) {
    for (auto* b : in->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name || b->text() == name) return b;
    return nullptr;
}

// A failed assertion leaves only this function, not the calling test, which goes on to its own
// checks. The settling afterwards lets the window opened by the click take its place before the
// stack is read.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    test::settle(6);
}

} // namespace

// Each row opens the "from" kinds in a new shell, runs one callback and compares the whole stack.
// Comparing the whole stack shows both that the right window opened and that the windows beneath
// it stayed.
TEST(RoutingTable, EveryHandOverLeadsWhereItsRowSays) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    struct Row {
        const char* what;
        QList<K> from;                         // the stack before
        std::function<void(RoutesShell&)> act; // runs one callback the shell handed over
        QList<K> to;                           // the stack after
    };
    // Asks the shell for its notification actions anew in each row, since every row has a shell of
    // its own.
    const auto alerts = [](RoutesShell& f) { return f.shell->notificationsActions(); };
    const Row rows[] = {
        {"alerts: onExam", {K::alerts}, [&](RoutesShell& f) { alerts(f).onExam(); }, {K::alerts, K::exam}},
        {"alerts: onLesson", {K::alerts}, [&](RoutesShell& f) { alerts(f).onLesson(42); }, {K::alerts, K::lesson}},
        {"alerts: onDiagnostic",
         {K::alerts},
         [&](RoutesShell& f) { alerts(f).onDiagnostic(); },
         {K::alerts, K::diagnostic}},
        {"alerts: onTodos", {K::alerts}, [&](RoutesShell& f) { alerts(f).onTodos(); }, {K::alerts, K::todos}},
        {"alerts: onSignIn signs in and reloads",
         {K::alerts},
         [&](RoutesShell& f) { alerts(f).onSignIn(); },
         {K::alerts}},
        {"preferences: Your goals",
         {K::preferences},
         [](RoutesShell& f) { click(f.top<PreferencesOverlay>()->controlOf(QStringLiteral("Your goals"))); },
         {K::preferences, K::goals}},
        {"preferences: Study reminders",
         {K::preferences},
         [](RoutesShell& f) { click(f.top<PreferencesOverlay>()->controlOf(QStringLiteral("Study reminders"))); },
         {K::preferences, K::alerts}},
        {"todos: manage goals", {K::todos}, [](RoutesShell& f) { f.shell->open(K::goals); }, {K::todos, K::goals}},
        {"todos: a goal's analytics",
         {K::todos},
         [](RoutesShell& f) {
             f.shell->openGoalAnalytics({7, "Physics", "2027-05-01", false});
         },
         {K::todos, K::goalAnalytics}},
        {"todos: a task's lesson",
         {K::todos},
         [](RoutesShell& f) {
             // The item to open is 42, the second number; 7 is the goal. Every row that ends on a
             // lesson uses 42, because one shared check after the run compares the lesson target
             // with it.
             f.shell->openGoalTask({7, 42, "Forces", "Physics"});
         },
         {K::todos, K::lesson}},
        {"today: a mock block",
         {K::today},
         [](RoutesShell& f) { f.shell->openPlanBlock("mock", 9); },
         {K::today, K::coach}},
        {"today: a practice block",
         {K::today},
         [](RoutesShell& f) { f.shell->openPlanBlock("practice", 0); },
         {K::today, K::coach}},
        {"today: a lesson block",
         {K::today},
         [](RoutesShell& f) { f.shell->openPlanBlock("lesson", 42); },
         {K::today, K::lesson}},
        {"today: a block without a topic",
         {K::today},
         [](RoutesShell& f) { f.shell->openPlanBlock("lesson", 0); },
         {K::today}},
        {"catalog: a topic",
         {K::catalog},
         [](RoutesShell& f) { f.shell->openCourseLesson(3, 42); },
         {K::catalog, K::lesson}},
        {"goal analytics: its syllabus",
         {K::goals},
         [](RoutesShell& f) {
             f.shell->openGoal({7, "Physics", "", true});
         },
         {K::goals, K::syllabus}},
        {"goal analytics: the placement check",
         {K::goals},
         [](RoutesShell& f) {
             f.shell->takeGoalCheck({7, "Physics", "", true});
         },
         {K::goals, K::diagnostic}},
        {"a blank topic to explain leaves every window",
         {K::learn},
         [](RoutesShell& f) { f.shell->askBrioToExplain("   "); },
         {K::learn}},
        {"onboarding: a guest's finish lands on the desk",
         {K::onboarding},
         [](RoutesShell& f) { f.shell->finishOnboarding("Ada", "GCSE", "exam"); },
         {K::desk}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RoutesShell f;
        f.start();
        // Opened from the bottom up, so the list reads in the same order as the stack.
        for (K k : r.from) ASSERT_TRUE(f.shell->open(k));
        test::settle(6);
        r.act(f);
        // The goal and task actions wait for the learning service (refused here) before moving.
        QElapsedTimer waited;
        // Polls for up to five seconds instead of sleeping for a fixed time, so a row goes on as
        // soon as its stack is right and a slow refusal does not fail it.
        waited.start();
        while (f.shell->stack() != r.to && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(f.shell->stack(), r.to);
        // Only a newly opened kind without a window of its own passes through a recording builder,
        // so other rows have nothing to look up. The call to last() needs a non-empty list, so
        // each row here must name at least one kind on both sides.
        if (r.to.last() != r.from.last() && !isRouted(r.to.last())) {
            EXPECT_TRUE(f.built.contains(r.to.last()));
        }
        if (r.to.last() == K::lesson) {
            EXPECT_EQ(f.state->cadra().lessonTargetItemId, 42);
        }
        // Chosen by the row's text, so renaming that row would silently drop the check. Its stack
        // does not change, which makes the count the only proof that the sign-in ran.
        if (QString::fromLatin1(r.what).contains("onSignIn")) {
            EXPECT_EQ(f.signIns, 1);
        }
    }
}

// Opens each kind alone in a new shell and checks whether a veil shows, which corner button it has
// and where that button stands.
TEST(RoutingTable, FramesHintsAndConditionsAsTheShellShowsThem) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    struct Row {
        K kind;
        const char* corner; // the corner button's name, "" for none
        // A 640 column centred in 1280 spans 320 to 960, and 10 further right gives 970. A button
        // 44 wide that ends 16 from the right edge starts at 1220.
        int cornerX;        // its left edge in a 1280-wide shell
        bool needsGoal;     // shown only with a primary goal (or, for analytics, a chosen goal)
    };
    // Close 640: the button stands 10 outside the 640 column; Close 1140 and Back: 16 from the edge.
    const Row rows[] = {
        {K::onboarding, "", 0, false},
        {K::desk, "Close", 1280 - 16 - 44, false},
        {K::alerts, "Back", 16, false},
        {K::syllabus, "", 0, false},
        {K::exam, "", 0, false},
        {K::papers, "", 0, false},
        {K::coach, "", 0, false},
        {K::diagnostic, "", 0, false},
        {K::lesson, "", 0, false},
        {K::preferences, "Close", 970, false},
        {K::pairing, "Close", 970, false},
        {K::sync, "Close", 970, false},
        {K::goals, "Close", 970, false},
        {K::encyclopedia, "Close", 970, false},
        {K::catalog, "Close", 970, false},
        {K::game, "Close", 970, false},
        {K::learn, "Close", 970, false},
        {K::notebooks, "Close", 1030, false},
        {K::todos, "Close", 970, false},
        {K::goalAnalytics, "Close", 970, true},
        {K::planProposal, "Close", 970, true},
        {K::today, "Close", 970, false},
        {K::revise, "Close", 970, true},
        {K::weekReview, "Close", 970, false}, // waits for the goals itself
        {K::experiments, "Close", 1280 - 16 - 44, false},
        {K::machines, "Close", 1280 - 16 - 44, false},
        {K::renderLab, "Close", 1280 - 16 - 44, false},
        {K::handwritingLab, "Close", 1280 - 16 - 44, false},
        {K::writingLab, "Close", 1280 - 16 - 44, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(windowKindName(r.kind).toStdString());
        RoutesShell f;
        f.start();
        ASSERT_TRUE(f.shell->open(r.kind));
        test::settle(6);
        // Such a kind is tried twice: first without a goal, where it is on the stack but shows
        // only a blank sheet that Escape can remove, then again once a goal exists.
        if (r.needsGoal) {
            EXPECT_EQ(f.shell->veil(), nullptr) << "without a goal only the blank sheet shows";
            EXPECT_TRUE(f.shell->blankSheet()->isVisible());
            EXPECT_TRUE(f.shell->escape());
            EXPECT_TRUE(f.shell->stack().isEmpty()) << "Escape removes the kind";
            CadraGoal goal;
            goal.id = 7;
            goal.goal = QStringLiteral("Physics");
            goal.isPrimary = true;
            // The goal is written straight into the state, since the learning service refuses
            // every request in this fixture.
            f.state->cadra().goals = {goal};
            // Analytics belongs to one chosen goal, so it is opened with that goal passed along;
            // the other kinds find the primary goal in the state.
            if (r.kind == K::goalAnalytics)
                f.shell->openGoalAnalytics({7, "Physics", "", true});
            else
                ASSERT_TRUE(f.shell->open(r.kind));
            test::settle(6);
        }
        ASSERT_NE(f.shell->veil(), nullptr);
        QWidget* corner = f.shell->cornerButton();
        if (!*r.corner) {
            EXPECT_EQ(corner, nullptr);
            continue;
        }
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(corner->accessibleName(), QString::fromLatin1(r.corner));
        EXPECT_EQ(corner->x(), r.cornerX);
    }
}

// One shell serves all the chips, unlike the tables above, so the stack is emptied after each
// chip. That is why each expected stack holds a single kind.
TEST(RoutingTable, TheChatChipsOpenTheirWindows) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    const QList<QPair<QString, K>> chips{{"What's due today?", K::todos},
                                         {"Open my syllabus", K::syllabus},
                                         {"Practise questions", K::coach},
                                         {"My goals", K::goals}};
    RoutesShell f;
    f.start();
    f.shell->setMode(AppMode::chat);
    test::settle(6);
    for (const auto& [label, kind] : chips) {
        SCOPED_TRACE(label.toStdString());
        // The search covers only the base layer, so a button with the same text inside an opened
        // window cannot be taken for the chip.
        QAbstractButton* chip = buttonNamed(f.shell->baseLayer(), label);
        ASSERT_NE(chip, nullptr);
        EXPECT_TRUE(chip->isEnabled());
        click(chip);
        EXPECT_EQ(f.shell->stack(), QList<K>{kind});
        f.shell->closeAll();
        test::settle(6);
    }
}

// The desk's own hand-overs: each control of its header and each tile leads where the desk's
// inputs say, from the desk standing first as at a start in app mode.
TEST(RoutingTable, TheDesksControlsAndTilesHandOverAsTheDeskSays) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    // The three helpers below differ only in how they find the control: by its name in the header,
    // by tile name, or by object name anywhere in the desk. They keep the bare pointer to the
    // name, which is enough because the names are string literals and last for the whole run.
    const auto header = [](const char* name) {
        return [name](DashboardOverlay& d) { click(d.header()->control(QString::fromLatin1(name))); };
    };
    const auto tile = [](const char* name) {
        return [name](DashboardOverlay& d) { click(d.tile(QString::fromLatin1(name))); };
    };
    // A name that is not found gives null, which click() reports as a failure.
    const auto named = [](const char* name) {
        return [name](DashboardOverlay& d) { click(d.findChild<QWidget*>(QString::fromLatin1(name))); };
    };
    struct Row {
        const char* what;
        std::function<void(DashboardOverlay&)> act;
        QList<K> to;
    };
    // Most rows add one kind above the desk. Signing in leaves the desk alone on the stack, and
    // Chat empties the stack altogether.
    const Row rows[] = {
        {"the bell", header("Notifications"), {K::desk, K::alerts}},
        {"Preferences", header("Preferences"), {K::desk, K::preferences}},
        {"Browse", header("Browse"), {K::desk, K::catalog}},
        {"Find", header("Find"), {K::desk, K::encyclopedia}},
        {"Sign in", header("Sign in with Google"), {K::desk}},
        {"the learn tile", tile("learn"), {K::desk, K::learn}},
        {"the practice tile", tile("practice"), {K::desk, K::papers}},
        {"the notebooks tile", tile("notebooks"), {K::desk, K::notebooks}},
        {"the today's-plan tile", tile("todayPlan"), {K::desk, K::today}},
        {"add a goal", named("addGoal"), {K::desk, K::goals}},
        {"Books", named("Books"), {K::desk, K::catalog}},
        {"the warm-up card's Play", [](DashboardOverlay& d) { d.warmUpCard()->play(); }, {K::desk, K::game}},
        {"Chat", named("Chat"), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new shell for each row keeps sign-in counts and seen marks from carrying over to the
        // next.
        RoutesShell f;
        f.start();
        // One unseen notification, so the bell has something to mark seen.
        f.state->cadra().notificationsLoading = true;
        CadraNotification n;
        n.id = QStringLiteral("n1");
        n.kind = QStringLiteral("tip");
        n.title = QStringLiteral("A tip");
        f.state->cadra().notifications = {n};
        ASSERT_TRUE(f.shell->open(K::desk));
        test::settle(6);
        auto* desk = f.top<DashboardOverlay>();
        ASSERT_NE(desk, nullptr);
        // Read before the click, because the bell itself changes the count.
        const int unread = f.state->cadra().unreadNotifications();
        r.act(*desk);
        test::settle(6);
        EXPECT_EQ(f.shell->stack(), r.to);
        const QString what = QString::fromLatin1(r.what);
        if (what == "the bell") {
            // Without this, the check for zero below would also pass if the notification had never
            // counted as unread.
            EXPECT_GT(unread, 0);
            EXPECT_EQ(f.state->cadra().unreadNotifications(), 0) << "the bell marks what it shows seen";
        }
        // Checked in every row, so a control that starts a sign-in by mistake fails too.
        EXPECT_EQ(f.signIns, what == "Sign in" ? 1 : 0);
        if (what == "Chat") {
            // An empty stack could also mean that the desk was merely closed; the mode shows that
            // the shell really went over to chat.
            EXPECT_EQ(f.shell->effectiveMode(), AppMode::chat);
        }
    }
}
