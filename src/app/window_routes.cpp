#include "app/window_routes.h"

#include "account/notifications_overlay.h"
#include "account/onboarding_overlay.h"
#include "account/todos_overlay.h"
#include "app/home_shell.h"
#include "app/recognition_chrome.h"
#include "app/version_label.h"
#include "desk/notebook_library_view.h"
#include "desk/notebooks_overlay.h"
#include "desk/papers_overlay.h"
#include "desk/preferences_overlay.h"
#include "experiments/experiments_page.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_papers.h"

namespace quirn {

namespace {

QWidget* buildNotebooks(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    std::function<void()> create;
    if (shell.canCreateNotebook()) create = [host] { host->createNotebook(); };
    return new NotebooksOverlay(
        shell.palette(), libraryViewOf(shell.state()),
        [host](const native::NotebookMetaDto& nb) { host->openNotebook(nb); }, std::move(create), parent);
}

QWidget* buildOnboarding(HomeShell& shell, QWidget* parent) {
    HomeShell* host = &shell;
    return new OnboardingOverlay(
        shell.palette(),
        [host](const QString& name, const QString& stage, const QString& goal) {
            host->finishOnboarding(name, stage, goal);
        },
        parent);
}

// The goals and today's tasks of the learning-service client, for the todos window.
TodosSources cadraTodosSources(AppState& state, TodosSources given) {
    AppState* s = &state;
    if (!given.goals)
        given.goals = [s] {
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
    return given;
}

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
    actions.signIn = [host, state] { host->signIn([state] { auto reload = state->papers().reloadPapers(); }); };
    actions.openCoach = [host] { host->open(WindowKind::coach); };
    actions.openExam = [host] { host->open(WindowKind::exam); };
    return new PapersOverlay(shell.palette(), shell.state(), std::move(actions), parent);
}

QWidget* buildExperiments(HomeShell& shell, QWidget* parent) {
    return new experiments::ExperimentsPage(shell.palette(), nullptr, parent);
}

using K = WindowKind;
using F = WindowFrame;

// One row per kind. A window's issue fills in its builder (and nothing else changes).
constexpr std::array<WindowRoute, kWindowKindCount> kRoutes{{
    {K::none, "none", F::nothing, 0, false, nullptr},
    {K::onboarding, "onboarding", F::strong, kFullWidth, true, &buildOnboarding},
    {K::desk, "desk", F::close, 1140, true, nullptr},
    {K::alerts, "alerts", F::back, kFullWidth, true, &buildAlerts},
    {K::syllabus, "syllabus", F::bare, kFullWidth, true, nullptr},
    {K::exam, "exam", F::bare, kFullWidth, true, nullptr},
    {K::papers, "papers", F::bare, kFullWidth, true, &buildPapers},
    {K::coach, "coach", F::bare, kFullWidth, true, nullptr},
    {K::diagnostic, "diagnostic", F::bare, kFullWidth, true, nullptr},
    {K::lesson, "lesson", F::bare, kFullWidth, true, nullptr},
    {K::preferences, "preferences", F::close, 640, true, &buildPreferences},
    {K::pairing, "pairing", F::close, 640, true, nullptr},
    {K::sync, "sync", F::close, 640, false, nullptr},
    {K::goals, "goals", F::close, 640, true, nullptr},
    {K::encyclopedia, "encyclopedia", F::close, 640, true, nullptr},
    {K::catalog, "catalog", F::close, 640, true, nullptr},
    {K::game, "game", F::close, 640, true, nullptr},
    {K::learn, "learn", F::close, 640, true, nullptr},
    {K::notebooks, "notebooks", F::close, 760, true, &buildNotebooks},
    {K::todos, "todos", F::close, 640, true, &buildTodos},
    {K::goalAnalytics, "goalAnalytics", F::close, 640, true, nullptr},
    {K::planProposal, "planProposal", F::close, 640, true, nullptr},
    {K::today, "today", F::close, 640, true, nullptr},
    {K::revise, "revise", F::close, 640, true, nullptr},
    {K::weekReview, "weekReview", F::close, 640, true, nullptr},
    {K::lab, "lab", F::panel, kFullWidth, false, nullptr},
    {K::experiments, "experiments", F::close, kFullWidth, false, &buildExperiments},
    {K::machines, "machines", F::close, kFullWidth, false, nullptr},
    {K::renderLab, "renderLab", F::close, kFullWidth, false, nullptr},
    {K::handwritingLab, "handwritingLab", F::close, kFullWidth, false, nullptr},
    {K::writingLab, "writingLab", F::close, kFullWidth, false, nullptr},
}};

constexpr bool rowsInOrder() {
    for (int i = 0; i < kWindowKindCount; ++i)
        if (static_cast<int>(kRoutes[i].kind) != i) return false;
    return true;
}
static_assert(rowsInOrder(), "routing rows must follow the WindowKind order");

} // namespace

const std::array<WindowRoute, kWindowKindCount>& windowRoutes() {
    return kRoutes;
}

const WindowRoute& routeOf(WindowKind kind) {
    return kRoutes[static_cast<int>(kind)];
}

bool isRouted(WindowKind kind) {
    return kind != WindowKind::none && routeOf(kind).build != nullptr;
}

QString windowKindName(WindowKind kind) {
    return QString::fromLatin1(routeOf(kind).name);
}

std::optional<WindowRequest> parseWindowRequest(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.indexOf(u':');
    const QString name = colon < 0 ? trimmed : trimmed.left(colon);
    const std::optional<WindowKind> kind = windowKindFromName(name);
    if (!kind || *kind == WindowKind::none) return std::nullopt;
    return WindowRequest{*kind, colon < 0 ? QString() : trimmed.mid(colon + 1)};
}

std::optional<WindowKind> windowKindFromName(const QString& name) {
    for (const auto& row : kRoutes)
        if (name == QLatin1String(row.name)) return row.kind;
    return std::nullopt;
}

} // namespace quirn
