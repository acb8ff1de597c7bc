/*
 * Makes the views of the home shell's windows and holds the table that gives a window kind its
 * name, frame, width and builder. A builder takes the shell and a Qt parent, reads the shared
 * AppState through the shell, and hands the view callbacks that hold a plain HomeShell pointer and
 * lead back to open(), back(), goTo() or signIn(). Text such as "exam:12" is split by
 * parseWindowRequest into a kind and an argument, and the lesson, exam and revise builders read
 * their argument back with requestArgument(). Some builders return nullptr when the goal or
 * controller they need is absent. Lookups index the table by the enum's value, so its rows must
 * keep the enum's order, which is checked at compile time.
 */
#include "app/window_routes.h"

#include "account/notifications_overlay.h"
#include "account/onboarding_overlay.h"
#include "account/todos_overlay.h"
#include "app/home_shell.h"
#include "app/lesson_experiments.h"
#include "app/recognition_chrome.h"
#include "app/version_label.h"
#include "desk/coach/coach_overlay.h"
#include "desk/dashboard_overlay.h"
#include "desk/declared_coverage.h"
#include "desk/encyclopedia_overlay.h"
#include "desk/exam/exam_overlay.h"
#include "desk/games/warm_up_overlay.h"
#include "desk/learn_overlay.h"
#include "desk/lesson/lesson_overlay.h"
#include "desk/notebook_labels.h"
#include "desk/notebook_library_view.h"
#include "desk/notebooks_overlay.h"
#include "desk/papers_overlay.h"
#include "desk/plan_proposal_overlay.h"
#include "desk/planning/catalog_overlay.h"
#include "desk/planning/diagnostic_overlay.h"
#include "desk/planning/goal_analytics_overlay.h"
#include "desk/planning/goals_overlay.h"
#include "desk/planning/syllabus_overlay.h"
#include "desk/planning/week_review_overlay.h"
#include "desk/preferences_overlay.h"
#include "desk/revise_overlay.h"
#include "desk/today_overlay.h"
#include "experiments/experiments_page.h"
#include "lab/handwriting_lab.h"
#include "lab/render_lab.h"
#include "lab/whiteboard_lab.h"
#include "lab/writing_lab.h"
#include "log/log.h"
#include "machines/machines_page.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_papers.h"
#include "state/app_state_settings.h"
#include "state/app_state_sync.h"
#include "state/app_state_todos.h"
#include "sync/views/pairing_overlay.h"
#include "sync/views/sync_overlay.h"

#include <QtCore/QPointer>

#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

QWidget* buildNotebooks(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    std::function<void()> create;
    // Without the right to create, the function stays empty and the window receives no create
    // action. The question is asked once, while the window is built.
    if (shell.canCreateNotebook()) create = [host] { host->createNotebook(); };
    return new NotebooksOverlay(
        shell.palette(), libraryViewOf(shell.state()),
        [host](const native::NotebookMetaDto& nb) { host->openNotebook(nb); }, std::move(create), parent);
}

QWidget* buildOnboarding(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    auto* window = new OnboardingOverlay(
        shell.palette(),
        [host](const QString& name, const QString& stage, const QString& goal) {
            host->finishOnboarding(name, stage, goal);
        },
        parent);
    // What the account already says (read after the service sign-in) fills the answers in.
    const AccountProfile& known = shell.state().settings().accountPrefill;
    // The account's name wins, then the name kept in the settings, then an empty string. Stage and
    // goal have no such fallback and are passed as the account left them.
    window->prefill(known.name.value_or(shell.state().settings().profileName.value_or(QString())), known.stage,
                    known.goal);
    return window;
}

// The goals and today's tasks of the learning-service client, for the todos window.
TodosSources cadraTodosSources(AppState& state, TodosSources given) {
    // The lambdas below outlive this call, so they capture a pointer to the state, which must
    // outlive the window that holds them.
    AppState* s = &state;
    // A source the caller already set is kept; the learning-service client fills just the gaps.
    // The same test guards the other two sources.
    if (!given.goals)
        given.goals = [s] {
            // Reads the client's goals at the time of the call and returns copies, so a later
            // reload of the goals cannot invalidate a list already handed out. A goal without an
            // exam date gets an empty string.
            QList<GoalSummary> out;
            for (const CadraGoal& g : s->cadra().goals)
                out.append({g.id, g.goal, g.examDate.value_or(QString()), g.isPrimary});
            return out;
        };
    if (!given.tasksToday)
        given.tasksToday = [s] {
            QList<TaskSummary> out;
            for (const GoalTask& t : s->cadra().todayAcrossGoals())
                out.append({t.goalId, t.itemId, t.title, t.subject});
            return out;
        };
    if (!given.load)
        given.load = [s]() {
            // Not forced: a desk that loaded them already answers at once.
            [](AppState* state) -> QCoro::Task<void> {
                // The state comes in as a parameter, not a capture: the lambda object is gone once
                // the call expression ends, while its coroutine may still be suspended, and only
                // parameters are copied into the coroutine's frame. The goals are awaited first,
                // so the dashboards are requested once that load has finished.
                co_await state->cadra().loadGoals();
                co_await state->cadra().loadGoalDashboards();
            }(s);
        };
    return given;
}

// The shell's own sources go through cadraTodosSources first, so what the shell supplies takes
// precedence over the client's data.
QWidget* buildTodos(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    return new TodosOverlay(
        shell.palette(), shell.state(), [host](const GoalSummary& goal) { host->openGoalAnalytics(goal); },
        [host](const TaskSummary& task) { host->openGoalTask(task); }, [host] { host->open(WindowKind::goals); },
        cadraTodosSources(shell.state(), host->todosSources()), parent);
}

QWidget* buildAlerts(HomeShell& shell, QWidget* parent) {
    return new NotificationsOverlay(shell.palette(), shell.state(), shell.notificationsActions(), parent);
}

QWidget* buildPreferences(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    PreferencesHooks hooks = withRecognitionHooks(shell.preferencesHooks(), shell.state());
    // A label supplied by the shell is kept; the application's own version text is the fallback.
    if (!hooks.versionLabel) hooks.versionLabel = [] { return appVersionLabel(); };
    return new PreferencesOverlay(
        shell.palette(), shell.state(), [host] { host->open(WindowKind::alerts); },
        [host] { host->open(WindowKind::goals); }, std::move(hooks), parent);
}

QWidget* buildPapers(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    PapersOverlay::Actions actions;
    actions.back = [host] { host->back(); };
    // The reload is handed to signIn as its follow-up instead of being started here. QCoro tasks
    // start when called, so the reload runs on after the local handle goes out of scope; nothing
    // waits for its result.
    actions.signIn = [host, state] { host->signIn([state] { auto reload = state->papers().reloadPapers(); }); };
    actions.openCoach = [host] {
        host->state().papers().coachSubject.reset(); // the paper's own questions, not a subject's
        host->open(WindowKind::coach);
    };
    actions.openExam = [host] { host->open(WindowKind::exam); };
    return new PapersOverlay(shell.palette(), shell.state(), std::move(actions), parent);
}

QWidget* buildLesson(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    // "lesson:<item id>" points the window at an item (checks and trying it out before the desk does).
    bool isId = false;
    // An empty or non-numeric argument leaves isId false, so a plain "lesson" keeps the item the
    // state already points at.
    const qint64 item = host->requestArgument().toLongLong(&isId);
    // With "lesson:42" and 42 already the target, the setter is not called again; with another
    // target it is, before the overlay is built on the state.
    if (isId && state->cadra().lessonTargetItemId != item) state->cadra().setLessonTarget(item);
    lesson::LessonOverlay::Actions actions;
    actions.onBack = [host] { host->back(); };
    actions.onSignIn = [host](std::function<void()> followUp) { host->signIn(std::move(followUp)); };
    actions.onDesk = [host] { host->open(WindowKind::desk); };
    lesson::LessonCanvasOptions options;
    options.experiments = lessonExperiments();
    // An unset variable and an empty one are treated alike: the asset base the options start with
    // stays in place.
    if (const QString web = qEnvironmentVariable("QUIRN_CADRA_WEB"); !web.isEmpty()) options.assetBase = web;
    return new lesson::LessonOverlay(shell.palette(), shell.state(), std::move(actions), std::move(options), parent);
}

GoalSummary summaryOf(const CadraGoal& g) {
    return {g.id, g.goal, g.examDate.value_or(QString()), g.isPrimary};
}

QWidget* buildGoals(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    auto* window = new GoalsOverlay(
        shell.palette(), shell.state(),
        [host, state] { host->signIn([state] { auto r = state->cadra().reloadGoals(); }); },
        [host](const CadraGoal& g) { host->openGoalAnalytics(summaryOf(g)); }, parent);
    // The shell may have been asked to open the time sheet along with this window. The call is
    // queued so that the window is first returned to the shell and the sheet opens from the event
    // loop afterwards. With the window as context object, Qt drops the call if the window is
    // destroyed before then.
    if (shell.takeGoalTimeRequest())
        QMetaObject::invokeMethod(
            window,
            [window, state] {
                // The primary goal is looked up when the queued call runs, not when it was queued,
                // so the pointer is fresh. Without a primary goal no sheet opens.
                if (const CadraGoal* primary = state->cadra().primaryGoal()) window->editAvailability(*primary);
            },
            Qt::QueuedConnection);
    return window;
}

QWidget* buildSyllabus(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    SyllabusOverlay::Actions a;
    a.close = [host] { host->back(); };
    a.openLesson = [host](qint64 topicId) { host->openLessonItem(topicId); };
    a.practise = [host, state](const QString& subject) {
        // The subject's questions are requested before the coach window opens, and not awaited, so
        // the window can appear while they are still loading.
        auto r = state->papers().reloadCoachQuestions(subject);
        host->open(WindowKind::coach);
    };
    a.signIn = [host, state] { host->signIn([state] { auto r = state->cadra().reloadSyllabus(); }); };
    return new SyllabusOverlay(shell.palette(), shell.state(), std::move(a), parent);
}

QWidget* buildCatalog(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    return new CatalogOverlay(
        shell.palette(), shell.state(),
        [host](qint64 courseId, qint64 itemId) { host->openCourseLesson(courseId, itemId); }, parent);
}

QWidget* buildDiagnostic(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    return new DiagnosticOverlay(
        shell.palette(), [host] { host->goTo(WindowKind::desk); }, shell.state(),
        [host, state] { host->signIn([state] { auto r = state->cadra().reloadDiagnostic(); }); }, parent);
}

QWidget* buildGoalAnalytics(HomeShell& shell, QWidget* parent) {
    // There is nothing to analyse until a goal has been chosen, so callers must be ready for a
    // null view although the kind has a builder.
    if (!shell.analyticsGoal()) return nullptr;
    HomeShell* host = &shell;
    // Copied, because the callbacks below keep the summary for as long as the window lives, while
    // the shell's chosen goal may change meanwhile.
    const GoalSummary summary = *shell.analyticsGoal();
    // Starts as a minimal goal with the summary's id and name, so the window can open before the
    // goals are loaded. If the client holds a goal with the same id, the full record replaces it
    // below.
    CadraGoal goal;
    goal.id = summary.id;
    goal.goal = summary.name;
    for (const CadraGoal& g : shell.state().cadra().goals)
        if (g.id == summary.id) goal = g;
    GoalAnalyticsOverlay::Actions a;
    a.onTakeCheck = [host, summary] { host->takeGoalCheck(summary); };
    a.onOpenSyllabus = [host, summary] { host->openGoal(summary); };
    a.onEditGoals = [host] { host->open(WindowKind::goals); };
    a.onBuildPlan = [host] { host->open(WindowKind::planProposal); };
    a.onTellBrio = [host] {
        // buildRevise falls back on the preset when its request has no argument, so an instruction
        // left from an earlier opening would show up again unless it is cleared first.
        host->setRevisePreset(QString());
        host->open(WindowKind::revise);
    };
    return new GoalAnalyticsOverlay(shell.palette(), shell.state(), goal, std::move(a), parent);
}

QWidget* buildWeekReview(HomeShell& shell, QWidget* parent) {
    // Opened before the goals loaded (at start, by QUIRN_OPEN_WINDOW), the window waits for them.
    const CadraGoal* primary = shell.state().cadra().primaryGoal();
    HomeShell* host = &shell;
    // Goal id 0 stands for "no primary goal yet"; buildRevise and buildToday use the same value.
    auto* review = new WeekReviewOverlay(
        shell.palette(), shell.state(), primary ? primary->id : 0,
        [host](const QString& instruction) {
            // The preset must be set before open(): buildRevise reads it while building its
            // window, and a later change would not reach that window.
            host->setRevisePreset(instruction);
            host->open(WindowKind::revise);
        },
        parent);
    review->setOnAddGoal([host] { host->open(WindowKind::goals); });
    return review;
}

// Kept apart from buildExam because openThenExam also needs it, later and with the holder as
// parent.
ExamOverlay* makeExam(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    ExamOverlay::Actions actions;
    actions.back = [host] { host->back(); };
    actions.signIn = [host, state] { host->signIn([state] { auto reload = state->cadra().reloadExamQuestions(); }); };
    actions.openCoach = [host] {
        host->state().papers().coachSubject.reset(); // the paper's own questions, not a subject's
        host->open(WindowKind::coach);
    };
    return new ExamOverlay(shell.palette(), shell.state(), std::move(actions), parent);
}

// Opens the paper (or the attempt under review) that a QUIRN_OPEN_WINDOW argument names, then
// puts the exam window in the holder; a paper that cannot be fetched leaves the exam's own state.
QCoro::Task<void> openThenExam(QPointer<QWidget> holder, QPointer<HomeShell> shell, AppState* state, qint64 paper,
                               std::optional<qint64> attempt) {
    // With an attempt number the submitted attempt is opened for review; without one the paper is
    // opened in "mock" mode.
    if (attempt) {
        auto opening = state->papers().openAttemptForReview(paper, *attempt);
        co_await opening;
    } else {
        auto opening = state->papers().openPaper(paper, QStringLiteral("mock"));
        co_await opening;
    }
    // The user may have closed the window, or the shell may be gone, while the paper was loading.
    // Both QPointers are then null and are checked before use; without this the code would touch
    // deleted widgets.
    if (!holder || !shell) co_return;
    holder->layout()->addWidget(makeExam(*shell, holder));
}

// "exam:<paper>" opens a timed mock of the paper; "exam:<paper>:<attempt>" (or "review:...") a
// submitted attempt for review.
QWidget* buildExam(HomeShell& shell, QWidget* parent) {
    // For "12:7" the parts are "12" and "7": paper 12, attempt 7. For "12" alone, value(1) yields
    // an empty string, which does not parse, so there is no attempt and paper 12 opens as a mock.
    // "12:x" ends the same way.
    const QStringList parts = shell.requestArgument().split(u':');
    bool ok = false;
    const qint64 paper = parts.value(0).toLongLong(&ok);
    // No paper number, as when a control opens the window without an argument: the exam is shown
    // at once over whatever the state holds.
    if (!ok) return makeExam(shell, parent);
    bool hasAttempt = false;
    const qint64 attempt = parts.value(1).toLongLong(&hasAttempt);
    // A builder must return its view immediately, but the paper arrives later. The shell therefore
    // gets an empty holder, and openThenExam adds the exam to its layout when loading ends. That
    // function relies on the layout being set here first.
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The returned task is dropped on purpose of running on its own; the holder and the shell are
    // passed as QPointers so that it notices when either is destroyed.
    openThenExam(holder, &shell, &shell.state(), paper, hasAttempt ? std::optional(attempt) : std::nullopt);
    return holder;
}

QWidget* buildCoach(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    return new CoachOverlay(
        shell.palette(), shell.state(), [host] { host->back(); },
        [host, state] { host->signIn([state] { auto reload = state->papers().reloadCoachQuestions(); }); }, parent);
}

QWidget* buildLearn(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    return new LearnOverlay(
        shell.palette(), shell.state(),
        [host](const CadraEncyclopediaResult& r) { host->openCourseLesson(r.courseId, r.itemId); },
        [host](const QString& topic) { host->askBrioToExplain(topic); }, parent);
}

QWidget* buildEncyclopedia(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    return new EncyclopediaOverlay(
        shell.palette(), shell.state(),
        [host](const CadraEncyclopediaResult& r) { host->openCourseLesson(r.courseId, r.itemId); }, parent);
}

QWidget* buildRevise(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    // Read once while building; the window keeps the goal's id, or 0 when there is no primary
    // goal, and not this pointer.
    const CadraGoal* goal = shell.state().cadra().primaryGoal();
    // "revise:<instruction>" or, from the goals window's options, the preset it left.
    const QString instruction =
        shell.requestArgument().trimmed().isEmpty() ? shell.revisePreset() : shell.requestArgument();
    // A request argument wins over the preset. Blank text from either source becomes nullopt, so
    // the window can tell "no instruction" from a real one; text that is not blank is passed on
    // untrimmed.
    return new ReviseOverlay(
        shell.palette(), shell.state(), goal ? goal->id : 0,
        instruction.trimmed().isEmpty() ? std::nullopt : std::optional(instruction),
        // An applied revision lands on today in place of this window, not stacked over it, so
        // that Escape then steps back to where the student came from.
        [host] {
            host->back();
            // If back() has already uncovered today, opening it again is skipped, so that today
            // does not stand on the stack twice in a row.
            if (host->topKind() != WindowKind::today) host->open(WindowKind::today);
        },
        [host] { host->back(); }, parent);
}

QWidget* buildGame(HomeShell& shell, QWidget* parent) {
    return new WarmUpOverlay(shell.palette(), shell.selectedWarmUp(), parent);
}

// The shell comes as a QPointer held by value, since the coroutine can outlast it.
QCoro::Task<void> practiseThenClose(QPointer<HomeShell> shell, AppState* state) {
    // buildDesk drops the returned task, so nobody would see an exception that left this
    // coroutine. It is logged here, and the early return leaves the desk open.
    try {
        auto opening = state->pages().openBlankPage();
        co_await opening;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Shell"), QStringLiteral("opening a blank page failed"), e);
        co_return;
    }
    // The windows close only after the page has opened, so a failure does not drop the student out
    // of the desk. By then the shell may have been destroyed or hidden, hence both tests.
    if (shell && shell->isVisible()) shell->closeAll();
}

// What the desk shows, read afresh at each of its refreshes.
DashboardInputs deskInputs(HomeShell& shell) {
    // Everything below is a snapshot except the callbacks, which act on the shell or the state
    // when pressed.
    HomeShell* host = &shell;
    AppState& s = shell.state();
    DashboardInputs in;
    DeskHeaderArgs& h = in.header;
    h.mode = shell.effectiveMode();
    h.onModeChanged = [host](AppMode m) { host->setMode(m); };
    // A guest is greeted as "there", whatever name onboarding kept.
    h.isGuest = s.isGuest();
    h.displayName = h.isGuest ? QStringLiteral("there") : s.displayName();
    h.onSignIn = [host] { host->signIn(); };
    h.syncStatus = s.overallSyncStatus();
    h.syncPending = s.syncPendingCount();
    h.unread = s.cadra().unreadNotifications();
    AppState* st = &s;
    h.onNotifications = [host, st] {
        // Notifications are marked seen before the alerts window opens.
        st->cadra().markNotificationsSeen();
        host->open(WindowKind::alerts);
    };
    h.onBrowse = [host] { host->open(WindowKind::catalog); };
    h.onFind = [host] { host->open(WindowKind::encyclopedia); };
    h.onPreferences = [host] { host->open(WindowKind::preferences); };
    for (const native::NotebookMetaDto& nb : s.library().notebooks) {
        DashboardNotebook n;
        n.title = nb.name;
        // An empty subject is shown as the general word "Notebook", so the card has no blank line.
        n.subject = nb.subject.isEmpty() ? QStringLiteral("Notebook") : nb.subject;
        n.monogram = monogramOf(nb.name);
        n.cover = nb.color;
        n.damage = s.library().damageOf(nb.path);
        // Captures a copy of the notebook's record. The loop variable refers into the library's
        // list, which may change before the card is pressed.
        n.open = [host, nb] { host->openNotebook(nb); };
        in.notebooks.push_back(std::move(n));
    }
    in.goalTasks = s.cadra().todayAcrossGoals();
    in.todos = s.todos().todos();
    return in;
}

QWidget* buildDesk(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    DashboardActions a;
    a.openLearn = [host] { host->open(WindowKind::learn); };
    a.openNotebooks = [host] { host->open(WindowKind::notebooks); };
    a.openToday = [host] { host->open(WindowKind::today); };
    a.openGoals = [host] { host->open(WindowKind::goals); };
    a.openPapers = [host] { host->open(WindowKind::papers); };
    a.openCatalog = [host] { host->open(WindowKind::catalog); };
    a.chat = [host] { host->setMode(AppMode::chat); };
    a.practise = [host, state] { practiseThenClose(QPointer<HomeShell>(host), state); };
    // Repacks the client's task into the summary the shell takes, with the same fields in the same
    // order as in cadraTodosSources.
    a.openGoalTask = [host](const GoalTask& t) { host->openGoalTask({t.goalId, t.itemId, t.title, t.subject}); };
    a.openWarmUp = [host](const WarmUp& w) { host->openWarmUp(w); };
    // The desk's loads: each returns at once while it runs or once its data (or an error) is held.
    auto loads = [state] {
        AppStateCadra& c = state->cadra();
        // These loads are started one after another without waiting for each other, and go on
        // after the local handles are released. This differs from cadraTodosSources, which awaits
        // the goals before it asks for the dashboards.
        auto goals = c.loadGoals();
        state->todos().loadTodos();
        auto notifications = c.loadNotifications();
        if (!c.isNotesMode()) {
            auto dashboard = c.loadStudyDashboard();
            auto dashboards = c.loadGoalDashboards();
        }
    };
    // The inputs are passed as a function, not a value, so a refresh calls deskInputs again and
    // sees the current state.
    return new DashboardOverlay(
        shell.palette(), shell.state(), [host] { return deskInputs(*host); }, std::move(a), std::move(loads), parent);
}

QWidget* buildToday(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    AppState* state = &shell.state();
    const CadraGoal* primary = state->cadra().primaryGoal();
    // Fixed while the window is built: closeDay keeps reporting on this goal even if another
    // becomes primary while the window is open.
    const qint64 goalId = primary ? primary->id : 0;
    TodayOverlay::Actions a;
    a.openBlock = [host](const CadraPlanBlock& b) { host->openPlanBlock(b.kind, b.topicId); };
    // Without a primary goal these actions stay unset, as there is no plan to build, revise or
    // close a day on. Opening a block is set in both cases.
    if (primary) {
        a.buildPlan = [host] { host->open(WindowKind::planProposal); };
        a.wholePlan = [host] { host->open(WindowKind::planProposal); };
        a.somethingCameUp = [host] {
            host->setRevisePreset(QString());
            host->open(WindowKind::revise);
        };
        a.lastWeek = [host] { host->open(WindowKind::weekReview); };
        // The window reports stuck, slipped, effort, while the client takes effort, slipped, stuck
        // after the goal id. Both texts are strings, so swapping them would still compile.
        a.closeDay = [state, goalId](QString stuck, QString slipped, qint64 effort) {
            return state->cadra().closeDay(goalId, effort, std::move(slipped), std::move(stuck));
        };
    }
    return new TodayOverlay(shell.palette(), shell.state(), goalId, std::move(a), parent);
}

QCoro::Task<void> loadDeclarations(std::shared_ptr<DeclaredCoverage> declared) {
    // The task holds the instance, so a window closed mid-read leaves nothing half-read behind.
    auto loading = declared->load();
    co_await loading;
}

QWidget* buildPlanProposal(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    const CadraGoal* primary = shell.state().cadra().primaryGoal();
    // A proposal needs a goal to plan for; without one there is no view.
    if (!primary) return nullptr;
    // A fresh instance each time, read from the file now: declarations saved since an earlier
    // opening (the syllabus window's "Done") are what this plan is built from.
    auto declared = std::make_shared<DeclaredCoverage>();
    // Must come before the std::move of the pointer below: the task takes its own shared reference
    // here. Reading is not awaited, so the overlay can receive the instance before its data is
    // complete.
    loadDeclarations(declared);
    PlanProposalOverlay::Actions a;
    a.afterStart = [host] { host->goTo(WindowKind::today); };
    // The time is set in the goals window's sheet: open it there rather than leave the student
    // to find it on the list.
    a.setMyTime = [host] { host->openGoalTime(); };
    return new PlanProposalOverlay(shell.palette(), shell.state(), *primary, std::move(declared), std::move(a), parent);
}

QWidget* buildExperiments(HomeShell& shell, QWidget* parent) {
    return new experiments::ExperimentsPage(shell.palette(), nullptr, parent);
}

QWidget* buildMachines(HomeShell& shell, QWidget* parent) {
    return new machines::MachinesPage(shell.palette(), nullptr, parent);
}

// No control opens either sync window: sync is kept switched off.
QWidget* buildSync(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    return new SyncOverlay(
        shell.palette(), shell.state(), [host] { host->open(WindowKind::pairing); }, parent);
}

QWidget* buildPairing(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    PairingController* pairing = shell.state().sync().pairing();
    // The overlay holds on to a reference to the controller, so without a controller there is no
    // window to build.
    if (!pairing) return nullptr;
    return new PairingOverlay(
        shell.palette(), *pairing, shell.state().canApprovePairing(), QStringLiteral("quirn on Windows"),
        [host] { host->back(); }, parent);
}

QWidget* buildLab(HomeShell& shell, QWidget* parent) {
    return new lab::WhiteboardLab(shell.palette(), shell.state(), parent);
}

QWidget* buildHandwritingLab(HomeShell& shell, QWidget* parent) {
    return new lab::HandwritingLabPage(shell.palette(), parent);
}

QWidget* buildRenderLab(HomeShell& shell, QWidget* parent) {
    return new lab::RenderLabPage(shell.palette(), parent);
}

QWidget* buildWritingLab(HomeShell& shell, QWidget* parent) {
    return new lab::WritingLabPage(shell.palette(), parent);
}

using K = WindowKind;
using F = WindowFrame;

// One row per kind; every kind but `none` has a window.
constexpr std::array<WindowRoute, kWindowKindCount> kRoutes{{
    {K::none, "none", F::nothing, 0, false, nullptr},
    {K::onboarding, "onboarding", F::strong, kFullWidth, true, &buildOnboarding},
    {K::desk, "desk", F::close, 1140, true, &buildDesk},
    {K::alerts, "alerts", F::back, kFullWidth, true, &buildAlerts},
    {K::syllabus, "syllabus", F::bare, kFullWidth, true, &buildSyllabus},
    {K::exam, "exam", F::bare, kFullWidth, true, &buildExam},
    {K::papers, "papers", F::bare, kFullWidth, true, &buildPapers},
    {K::coach, "coach", F::bare, kFullWidth, true, &buildCoach},
    {K::diagnostic, "diagnostic", F::bare, kFullWidth, true, &buildDiagnostic},
    {K::lesson, "lesson", F::bare, kFullWidth, true, &buildLesson},
    {K::preferences, "preferences", F::close, 640, true, &buildPreferences},
    {K::pairing, "pairing", F::close, 640, true, &buildPairing},
    {K::sync, "sync", F::close, 640, false, &buildSync},
    {K::goals, "goals", F::close, 640, true, &buildGoals},
    {K::encyclopedia, "encyclopedia", F::close, 640, true, &buildEncyclopedia},
    {K::catalog, "catalog", F::close, 640, true, &buildCatalog},
    {K::game, "game", F::close, 640, true, &buildGame},
    {K::learn, "learn", F::close, 640, true, &buildLearn},
    {K::notebooks, "notebooks", F::close, 760, true, &buildNotebooks},
    {K::todos, "todos", F::close, 640, true, &buildTodos},
    {K::goalAnalytics, "goalAnalytics", F::close, 640, true, &buildGoalAnalytics},
    {K::planProposal, "planProposal", F::close, 640, true, &buildPlanProposal},
    {K::today, "today", F::close, 640, true, &buildToday},
    {K::revise, "revise", F::close, 640, true, &buildRevise},
    {K::weekReview, "weekReview", F::close, 640, true, &buildWeekReview},
    {K::lab, "lab", F::panel, kFullWidth, false, &buildLab},
    {K::experiments, "experiments", F::close, kFullWidth, false, &buildExperiments},
    {K::machines, "machines", F::close, kFullWidth, false, &buildMachines},
    {K::renderLab, "renderLab", F::close, kFullWidth, false, &buildRenderLab},
    {K::handwritingLab, "handwritingLab", F::close, kFullWidth, false, &buildHandwritingLab},
    {K::writingLab, "writingLab", F::close, kFullWidth, false, &buildWritingLab},
}};

// Compares a row's position with its enum value. With the desk and alerts rows swapped, index 2
// would hold alerts (3) and the check fails. A row left out at the end fails too, because the
// array's last element is then zero-filled and reads as none (0).
constexpr bool rowsInOrder() {
    for (int i = 0; i < kWindowKindCount; ++i)
        if (static_cast<int>(kRoutes[i].kind) != i) return false;
    return true;
}
// routeOf depends on this order. A new kind needs its row at the same position and
// kWindowKindCount raised with it, since the check covers just the positions below that count.
static_assert(rowsInOrder(), "routing rows must follow the WindowKind order");

} // namespace

const std::array<WindowRoute, kWindowKindCount>& windowRoutes() {
    return kRoutes;
}

// Indexes without a range check, so the kind must be one of the enumerators. The reference points
// into the constant table and stays valid for the program's life.
const WindowRoute& routeOf(WindowKind kind) {
    return kRoutes[static_cast<int>(kind)];
}

// True means that a builder exists, not that it will produce a view: goalAnalytics, planProposal
// and pairing can still return nullptr.
bool isRouted(WindowKind kind) {
    return kind != WindowKind::none && routeOf(kind).build != nullptr;
}

QString windowKindName(WindowKind kind) {
    return QString::fromLatin1(routeOf(kind).name);
}

std::optional<WindowRequest> parseWindowRequest(const QString& text) {
    const QString trimmed = text.trimmed();
    // Splits at the first colon only, so "exam:12:7" becomes the exam kind with the argument
    // "12:7", which buildExam splits further. Spaces around the whole text are dropped, but "exam
    // :12" gives the name "exam " and matches no kind.
    const qsizetype colon = trimmed.indexOf(u':');
    const QString name = colon < 0 ? trimmed : trimmed.left(colon);
    // "review:<paper>:<attempt>" is the exam window over a submitted attempt.
    if (name == QLatin1String("review"))
        return colon < 0 ? std::nullopt : std::optional(WindowRequest{WindowKind::exam, trimmed.mid(colon + 1)});
    const std::optional<WindowKind> kind = windowKindFromName(name);
    // The table has a row named "none", so the name lookup succeeds for it and it has to be
    // refused here.
    if (!kind || *kind == WindowKind::none) return std::nullopt;
    return WindowRequest{*kind, colon < 0 ? QString() : trimmed.mid(colon + 1)};
}

// The match is exact and case-sensitive, and "none" is found like the other names; callers that
// want a real window must exclude it, as parseWindowRequest does.
std::optional<WindowKind> windowKindFromName(const QString& name) {
    for (const auto& row : kRoutes)
        if (name == QLatin1String(row.name)) return row.kind;
    return std::nullopt;
}

} // namespace quirn
