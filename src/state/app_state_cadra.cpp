// AppStateCadra: the client, the auth gate and token exchange, profile wiring, goals, dashboards
// and custom plans. The other members are in app_state_cadra_study.cpp (plans, syllabus, library,
// questions) and app_state_cadra_lessons.cpp (lessons, notifications, journal).
#include "state/app_state_cadra.h"

#include "bridge/api/auth_api.h"
#include "bridge/api/curriculum_api.h"
#include "cadra/cadra_jwt.h"
#include "log/device_id.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_settings.h"
#include "state/pending_flag.h"

namespace quirn {

namespace {

// These two goal names stand for studying without a course: isNotesMode, loadGoals and
// followOnboardingGoal all treat them as no real exam goal. The list is built once, on the first
// call, and handed out by reference.
const QStringList& notesModeNames() {
    static const QStringList names{QStringLiteral("General notes"), QStringLiteral("Daily study help")};
    return names;
}

// Outer blanks are ignored but case is not: " General notes " matches and "general notes" does
// not.
bool isNotesModeName(const QString& name) {
    return notesModeNames().contains(name.trimmed());
}

// Anything unusable (no preference store, no stored list, text that isn't a JSON array) counts as
// zero. An entry is done only when its "d" is the boolean true, so an object without "d", or with
// a "d" of another type, still counts as undone. For example [{"d":true},{"d":false},{},3] gives
// 2: the first is done and the bare number is no object.
int countUndoneTodos(const AppState& state) {
    PreferenceStore* prefs = state.prefs();
    if (!prefs) return 0;
    const std::optional<QString> stored = prefs->getString(QStringLiteral("local_todos"));
    if (!stored) return 0;
    const CadraJson list = CadraJson::parse(stored->toStdString(), nullptr, false);
    if (!list.is_array()) return 0;
    int n = 0;
    for (const CadraJson& item : list)
        if (item.is_object() && !(item.contains("d") && item["d"].is_boolean() && item["d"].get<bool>())) ++n;
    return n;
}

} // namespace

AppStateCadra::AppStateCadra(AppState& state) : state_(state) {
    // Sign-in and curriculum building go through these replaceable members, so the methods below
    // never name the bridge functions themselves.
    native.freshIdToken = [] { return native::authGoogleFreshIdToken(); };
    native.saveToken = [](const QString& token) { native::authSaveCadraToken(token); };
    native.clearToken = [] { native::authClearCadraToken(); };
    native.buildCurriculum = [](QString goal, QString text, std::optional<QString> mime,
                                std::optional<QByteArray> file) {
        // The bridge takes the file and its type first, the reverse of this hook's order. Goal and
        // text are both strings, so swapping them here would still compile.
        return native::brioBuildCurriculum(file, mime, goal, text);
    };
    native.refineCurriculum = [](quint64 courseId, QString instruction) {
        return native::brioRefineCurriculum(courseId, instruction);
    };
    print = [](const QString& text) { debugPrint(text); };
    undoneTodoCount = [this] { return countUndoneTodos(state_); };
    baseUrl = CadraClient::baseUrlFromEnvironment();

    // Onboarding reads the account profile and writes it back through this client.
    // The service answers only with its own token, so the exchange comes first: reading the
    // profile before it only earns a 401 and onboarding would start blank.
    state_.settings().setAccountLookup([this](std::chrono::milliseconds timeout) -> QCoro::Task<AccountProfile> {
        // Passing true skips the retry delay left by an earlier failed exchange, because
        // onboarding is waiting for the answer now.
        const bool authorised = co_await ensureCadraAuth(true);
        if (!authorised) throw CadraRefusal(QStringLiteral("couldn't reach your account"));
        const CadraMe me = co_await client().me(timeout.count());
        co_return AccountProfile{me.name, me.goal.value_or(QString()), me.standard.value_or(QString())};
    });
    state_.settings().setAccountUpdate([this](QString goal, QString name, QString stage) -> QCoro::Task<void> {
        // Errors end here and are only logged, so the caller can't tell a failed update from a
        // completed one.
        try {
            const bool authorised = co_await ensureCadraAuth();
            if (!authorised) co_return;
            co_await client().updateProfile(goal, name, stage);
        } catch (const std::exception& error) {
            line(QStringLiteral("[Cadra] profile update failed: ") + cadraFailureText(error));
        }
    });
}

AppStateCadra::~AppStateCadra() = default;

void AppStateCadra::line(const QString& text) const {
    if (print) print(text);
}

void AppStateCadra::failed(const char* what, const std::exception& error) const {
    line(QStringLiteral("[Cadra] %1 failed: %2").arg(QLatin1String(what), cadraFailureText(error)));
}

// --- the client and the gate -----------------------------------------------------------------------

CadraClient& AppStateCadra::client() {
    // The client is built on first use and then kept, so baseUrl has to be set before the first
    // call; changing it later has no effect on this client. The token hook reads the token afresh
    // each time it runs, so a renewed token is picked up without rebuilding anything.
    if (!client_) {
        CadraClient::Hooks hooks;
        hooks.token = [this] { return state_.cadraToken(); };
        hooks.deviceId = [] { return DeviceId::cached(); };
        hooks.platform = [] { return DeviceId::platform(); };
        hooks.reauthenticate = [this] { return reexchangeCadraToken(); };
        client_ = std::make_unique<CadraClient>(std::move(hooks), baseUrl);
    }
    return *client_;
}

// Sync depends on the token being there, so the two are updated together.
void AppStateCadra::setToken(std::optional<QString> token) {
    state_.setCadraToken(std::move(token));
    state_.refreshSyncEnabled();
}

// Gives true at once while the token needs no refresh. Otherwise it drops the token, then either
// joins an exchange already running, gives up because the retry time hasn't come, or starts an
// exchange. The running exchange is checked before the retry time, so a caller can still share its
// result. With retryNow the retry time is ignored.
QCoro::Task<bool> AppStateCadra::ensureCadraAuth(bool retryNow) {
    Clock& clock = Clock::instance();
    if (!jwtNeedsRefresh(state_.cadraToken(), clock.wallMs())) co_return true;
    setToken(std::nullopt);
    if (exchange_) {
        // The local copy keeps the flag alive while waiting, since coalescedExchange lets go of
        // exchange_ before it completes the flag.
        auto flag = exchange_;
        co_return co_await flag->wait();
    }
    if (!retryNow && state_.cadraRetryAt() && clock.wallMs() < *state_.cadraRetryAt()) co_return false;
    co_return co_await coalescedExchange();
}

// Lets one exchange serve all callers that arrive while it runs: the first does the work and the
// others wait on its flag and get the same result.
QCoro::Task<bool> AppStateCadra::coalescedExchange() {
    if (exchange_) {
        auto flag = exchange_;
        co_return co_await flag->wait();
    }
    // The flag must be in exchange_ before the first suspension below, or a caller arriving
    // meanwhile would start a second exchange.
    auto flag = std::make_shared<PendingFlag>();
    exchange_ = flag;
    bool ok = false;
    try {
        ok = co_await exchangeCadraToken();
    } catch (...) {
        ok = false;
    }
    // Cleared before the waiters wake: one that asks for another exchange straight away then
    // starts a new one instead of finding this finished flag.
    exchange_.reset();
    flag->complete(ok);
    co_return ok;
}

// Trades a fresh Google ID token for the service's own token, then stores it in memory and through
// the native hook. A failure doesn't throw: it sets the next retry time and gives false. Call it
// through coalescedExchange, which keeps exchanges from overlapping.
QCoro::Task<bool> AppStateCadra::exchangeCadraToken() {
    std::optional<QString> failure;
    bool dead = false;
    try {
        const QString idToken = co_await native.freshIdToken();
        const QString token = co_await client().signInWithGoogle(idToken);
        setToken(token);
        native.saveToken(token);
        // Success wipes the delay, so the next failure starts again from kFirstBackoffMs.
        state_.setCadraBackoff(std::nullopt, 0);
        line(QStringLiteral("[Cadra] authenticated"));
        co_return true;
    } catch (const std::exception& error) {
        failure = cadraFailureText(error);
        dead = cadraCredentialIsDead(error);
    }
    // A dead credential signs the user out as well, since repeating the exchange with it can't
    // succeed. Other failures keep the user and only wait.
    if (dead) {
        state_.setUser(std::nullopt);
        state_.setCadraToken(std::nullopt);
        // An error while clearing the stored token is swallowed so that the sign-out in memory,
        // the sync refresh and the retry delay below still happen.
        try {
            native.clearToken();
        } catch (const std::exception&) {
        }
        state_.refreshSyncEnabled();
    }
    // Each failure in a row doubles the delay up to kMaxBackoffMs. After a delay of 30000 ms the
    // next is 60000 ms, if the maximum allows it, and the log line shows 60s.
    const qint64 previous = state_.cadraBackoffMs();
    const qint64 backoff = previous == 0 ? kFirstBackoffMs : std::min(previous * 2, kMaxBackoffMs);
    state_.setCadraBackoff(Clock::instance().wallMs() + backoff, backoff);
    line(QStringLiteral("[Cadra] auth skipped (anonymous): %1 (retry in %2s)").arg(*failure).arg(backoff / 1000));
    co_return false;
}

// The client's way to get a new token when the present one no longer serves, even if its expiry
// lies ahead. The token is dropped first, and the retry time isn't consulted; an exchange already
// running is joined.
QCoro::Task<bool> AppStateCadra::reexchangeCadraToken() {
    state_.setCadraToken(std::nullopt);
    try {
        native.clearToken();
    } catch (const std::exception&) {
    }
    co_return co_await coalescedExchange();
}

// --- courses and notes mode ------------------------------------------------------------------------

const CadraGoal* AppStateCadra::primaryGoal() const {
    // Without a marked primary the first goal stands in, and an empty list gives null. The pointer
    // leads into goals, so don't hold it across a co_await or a change to the list.
    for (const CadraGoal& g : goals)
        if (g.isPrimary) return &g;
    return goals.empty() ? nullptr : &goals.front();
}

// One goal on the desk is enough to leave notes mode, whatever the profile says. With none, the
// profile goal decides: blank or one of the notes names means notes mode.
bool AppStateCadra::isNotesMode() const {
    if (!goals.empty()) return false;
    const QString goal = state_.settings().profileGoal.value_or(QString()).trimmed();
    return goal.isEmpty() || isNotesModeName(goal);
}

// Reads the flag resolveCourseId leaves behind, so it describes the latest resolve and belongs
// right after it.
QString AppStateCadra::noCourseReason() const {
    const QString goal = state_.settings().profileGoal.value_or(QString()).trimmed();
    if (noCourseForGoal && !goal.isEmpty()) return QStringLiteral("No %1 content available yet.").arg(goal);
    return QStringLiteral("no course available");
}

// Compares the whole name without regard to case, and trims only the goal: " sat " finds the exam
// type "SAT" but not "SAT Math". A blank goal matches nothing. The result points into the caller's
// vector, which must outlive it.
const CadraCourse* AppStateCadra::matchCourse(const std::vector<CadraCourse>& courses, const QString& goalName) {
    const QString name = goalName.trimmed().toUpper();
    if (name.isEmpty()) return nullptr;
    for (const CadraCourse& c : courses)
        if (!c.examType.isEmpty() && c.examType.toUpper() == name) return &c;
    return nullptr;
}

// Tries, in order, the remembered id, the primary goal's own course, the course list matched by
// profile goal, and the first listed course. Notes mode stops the search before the list is
// fetched.
QCoro::Task<std::optional<qint64>> AppStateCadra::resolveCourseId() {
    // The remembered id wins over everything below, so code that changes the goal or its course
    // must reset cadraCourseId, or the old course stays in use.
    if (cadraCourseId) co_return cadraCourseId;
    if (const CadraGoal* primary = primaryGoal(); primary && primary->courseId && *primary->courseId > 0) {
        noCourseForGoal = false;
        cadraCourseId = primary->courseId;
        co_return cadraCourseId;
    }
    if (isNotesMode()) {
        noCourseForGoal = false;
        co_return std::nullopt;
    }
    std::vector<CadraCourse> courses;
    try {
        courses = co_await client().listCourses();
    } catch (const std::exception&) {
        // A failed request says nothing about whether the goal has content, so noCourseForGoal
        // keeps its value.
        co_return std::nullopt;
    }
    if (courses.empty()) co_return std::nullopt;
    const QString goal = state_.settings().profileGoal.value_or(QString()).trimmed();
    if (!goal.isEmpty()) {
        const CadraCourse* match = matchCourse(courses, goal);
        if (!match) {
            // Only here is the goal known to lack a course: the list arrived, isn't empty and has
            // no match. Falling back to the first course would show the student another exam.
            noCourseForGoal = true;
            co_return std::nullopt;
        }
        noCourseForGoal = false;
        cadraCourseId = match->id;
        co_return cadraCourseId;
    }
    // Reached when there are goals, the primary one has no course of its own and the profile goal
    // is blank, so there is no name to match.
    noCourseForGoal = false;
    cadraCourseId = courses.front().id;
    co_return cadraCourseId;
}

QCoro::Task<bool> AppStateCadra::hasCourseForGoal() {
    co_return (co_await resolveCourseId()).has_value();
}

// Makes the profile goal follow the primary goal's name. Name matching in resolveCourseId and the
// text in noCourseReason both read the profile goal.
void AppStateCadra::syncPrimaryGoal() {
    const CadraGoal* primary = primaryGoal();
    if (!primary || primary->goal.trimmed().isEmpty()) return;
    // An unchanged name returns early and so keeps the remembered course.
    if (state_.settings().profileGoal == primary->goal) return;
    state_.settings().profileGoal = primary->goal; // memory only: the stored profile goal stays
    cadraCourseId.reset();
}

// --- goals -----------------------------------------------------------------------------------------

QCoro::Task<void> AppStateCadra::followOnboardingGoal(QString goal) {
    goal = goal.trimmed();
    if (state_.isGuest() || goal.isEmpty() || isNotesModeName(goal)) co_return;
    try {
        const bool authorised = co_await ensureCadraAuth(true);
        if (!authorised) throw CadraRefusal(QStringLiteral("couldn't reach your account"));
        // The account's goals are fetched first so that an existing one is reused rather than
        // added twice. This load may itself add the profile goal to an account that has none, and
        // the search below then finds it.
        co_await loadGoals(true);
        const CadraGoal* chosen = nullptr;
        for (const CadraGoal& g : goals)
            if (g.goal.trimmed().compare(goal, Qt::CaseInsensitive) == 0) chosen = &g;
        qint64 id = 0;
        bool primary = false;
        if (chosen) {
            // Id and flag are copied out before the next co_await, because chosen points into
            // goals, which another task may replace during a suspension.
            id = chosen->id;
            primary = chosen->isPrimary;
        } else {
            const CadraGoal added = co_await client().addGoal(goal, std::nullopt);
            id = added.id;
            primary = added.isPrimary;
        }
        if (!primary) {
            CadraGoalPatch patch;
            patch.isPrimary = true;
            co_await client().updateGoal(id, patch);
        }
        // These results belong to the former goal. Clearing the error and loaded flags along with
        // them lets the next unforced load fetch again.
        cadraCourseId.reset();
        studyDashboard.reset();
        studyDashboardError.reset();
        notificationsLoaded = false;
        notificationsError.reset();
        // The second load brings in the new primary flag, from which syncPrimaryGoal sets the
        // profile goal.
        co_await loadGoals(true);
    } catch (const std::exception& error) {
        failed("follow the chosen goal", error);
    }
}

// A load already running wins even over force; the second caller returns at once without waiting
// for it. Errors don't leave this method: they end up in goalsError, so callers that need the
// outcome must look there.
QCoro::Task<void> AppStateCadra::loadGoals(bool force) {
    if (goalsLoading) co_return;
    // An earlier error also holds back unforced loads, so repeated calls don't repeat a failing
    // request; force is the way to retry.
    if (!force && (goalsLoaded || goalsError)) co_return;
    goalsLoading = true;
    goalsError.reset();
    state_.notifyListeners();
    try {
        const bool authorised = co_await ensureCadraAuth(force);
        if (!authorised)
            throw CadraRefusal(state_.isGuest() ? QStringLiteral("sign in to manage goals")
                                                : QStringLiteral("couldn't reach your account"));
        std::vector<CadraGoal> fetched = co_await client().getGoals();
        goalsLoaded = true;
        // Notes-mode goals stay off the desk but stay on the account: the student never asked
        // for them to go, and another device may still use them.
        std::vector<CadraGoal> kept;
        for (const CadraGoal& g : fetched)
            if (!isNotesModeName(g.goal)) kept.push_back(g);
        goals = std::move(kept);
        const QString profileGoal = state_.settings().profileGoal.value_or(QString()).trimmed();
        // Tested after the filter, so an account holding nothing but notes-mode goals also gets
        // the profile goal added.
        if (goals.empty() && !profileGoal.isEmpty() && !isNotesModeName(profileGoal)) {
            CadraGoal created = co_await client().addGoal(profileGoal, std::nullopt);
            goals.clear();
            goals.push_back(std::move(created));
        }
        // Only marks the dashboards stale. The old map stays readable until loadGoalDashboards
        // replaces it.
        goalDashboardsLoaded = false;
        syncPrimaryGoal();
    } catch (const std::exception& error) {
        goalsError = cadraErrorText(error);
        failed("goals load", error);
    }
    goalsLoading = false;
    state_.notifyListeners();
}

// The outcome comes back as the result, with the reason for a false in goalAddError. The new goal
// is appended without reloading the list.
QCoro::Task<bool> AppStateCadra::addGoal(QString name, std::optional<QString> examDate) {
    goalAddError.reset();
    const bool authorised = co_await ensureCadraAuth(true);
    if (!authorised) {
        goalAddError = state_.isGuest()
                           ? QStringLiteral("Sign in with Google to save goals.")
                           : QStringLiteral("Couldn't reach your account — check your connection and try again.");
        state_.notifyListeners();
        co_return false;
    }
    try {
        goals.push_back(co_await client().addGoal(name, examDate));
        goalDashboardsLoaded = false;
        // Matters when the list was empty: primaryGoal falls back to the first entry, so the new
        // goal takes over the profile goal even without a primary flag.
        syncPrimaryGoal();
        state_.notifyListeners();
        co_return true;
    } catch (const std::exception& error) {
        goalAddError = cadraErrorText(error);
        failed("add goal", error);
    }
    state_.notifyListeners();
    co_return false;
}

// The service deletes first and the list is then reloaded, so a refused delete leaves the goals on
// the desk untouched. The other goal edits below follow the same order.
QCoro::Task<void> AppStateCadra::removeGoal(qint64 goalId) {
    try {
        co_await client().deleteGoal(goalId);
    } catch (const std::exception& error) {
        failed("remove goal", error);
        co_return;
    }
    co_await loadGoals(true);
}

QCoro::Task<void> AppStateCadra::setPrimaryGoal(qint64 goalId) {
    try {
        CadraGoalPatch patch;
        patch.isPrimary = true;
        co_await client().updateGoal(goalId, patch);
    } catch (const std::exception& error) {
        failed("set primary goal", error);
        co_return;
    }
    // loadGoals changes the profile goal through syncPrimaryGoal. Comparing before and after shows
    // whether the goal really moved, and the dashboard and notifications are dropped only then.
    // The remembered course is reset by syncPrimaryGoal itself.
    const std::optional<QString> noted = state_.settings().profileGoal;
    co_await loadGoals(true);
    if (state_.settings().profileGoal != noted) {
        studyDashboard.reset();
        studyDashboardError.reset();
        notificationsLoaded = false;
        notificationsError.reset();
    }
}

QCoro::Task<void> AppStateCadra::setGoalDate(qint64 goalId, std::optional<QString> date) {
    try {
        CadraGoalPatch patch;
        // No date is sent as an empty string rather than leaving the field unset, which would look
        // like a patch that doesn't touch the date.
        patch.examDate = date.value_or(QString());
        co_await client().updateGoal(goalId, patch);
    } catch (const std::exception& error) {
        failed("set goal date", error);
        co_return;
    }
    co_await loadGoals(true);
}

QCoro::Task<void> AppStateCadra::setGoalAvailability(qint64 goalId, QStringList blackouts, qint64 weekdayMins,
                                                     qint64 weekendMins) {
    try {
        // Only the fields set here are filled in; the primary flag, date and course stay unset in
        // the patch.
        CadraGoalPatch patch;
        patch.weekdayMins = weekdayMins;
        patch.weekendMins = weekendMins;
        patch.blackouts = blackouts;
        co_await client().updateGoal(goalId, patch);
    } catch (const std::exception& error) {
        failed("set goal availability", error);
        co_return;
    }
    co_await loadGoals(true);
}

// --- dashboards ------------------------------------------------------------------------------------

QCoro::Task<void> AppStateCadra::loadStudyDashboard(bool force) {
    // force overrides an earlier result or error, but not a load in progress.
    if (studyDashboardLoading) co_return;
    if (!force && (studyDashboard || studyDashboardError)) co_return;
    studyDashboardLoading = true;
    studyDashboardError.reset();
    state_.notifyListeners();
    try {
        const std::optional<qint64> course = co_await resolveCourseId();
        // Thrown so that a missing course takes the same path as a failed request and ends up in
        // studyDashboardError. An earlier dashboard is not cleared on failure, so it can stand
        // beside the error.
        if (!course) throw CadraRefusal(noCourseReason());
        const bool authorised = co_await ensureCadraAuth(false);
        if (!authorised) throw CadraRefusal(QStringLiteral("sign in for your dashboard"));
        studyDashboard = co_await client().getStudyDashboard(*course);
    } catch (const std::exception& error) {
        studyDashboardError = cadraErrorText(error);
        failed("dashboard load", error);
    }
    studyDashboardLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::loadGoalDashboards(bool force) {
    if (goalDashboardsLoading || (goalDashboardsLoaded && !force)) co_return;
    goalDashboardsLoading = true;
    state_.notifyListeners();
    const bool authorised = co_await ensureCadraAuth(false);
    // Without authorisation the loaded flag stays as it was, so a first load refused here can be
    // tried again by the next unforced call.
    if (authorised) {
        try {
            if (goals.empty()) co_await loadGoals(false);
            const std::vector<CadraCourse> courses = co_await client().listCourses();
            // Filled aside and swapped in whole, so readers see the old set until the new one is
            // ready. A goal without a course, or whose request failed, is missing from the new
            // map.
            std::map<qint64, CadraStudyDashboard> fresh;
            const std::vector<CadraGoal> current = goals; // goals may change while a dashboard loads
            for (const CadraGoal& g : current) {
                std::optional<qint64> course;
                // An id below 1 counts as no course and falls through to matching by name.
                if (g.courseId && *g.courseId >= 1)
                    course = g.courseId;
                else if (const CadraCourse* match = matchCourse(courses, g.goal))
                    course = match->id;
                if (!course) continue;
                // Caught for each goal separately, so one failing dashboard doesn't cost the
                // others.
                try {
                    fresh[g.id] = co_await client().getStudyDashboard(*course);
                } catch (const std::exception& error) {
                    line(QStringLiteral("[Cadra] goal %1 dashboard failed: %2").arg(g.id).arg(cadraFailureText(error)));
                }
            }
            goalDashboards = std::move(fresh);
            goalDashboardsLoaded = true;
        } catch (const std::exception& error) {
            line(QStringLiteral("[Cadra] goal dashboards failed: ") + cadraFailureText(error));
            // Set after a failure too, so unforced calls don't keep repeating it; a forced call or
            // a change of goals loads again.
            goalDashboardsLoaded = true;
        }
    }
    goalDashboardsLoading = false;
    state_.notifyListeners();
}

// Works only from dashboards already loaded and follows the order of goals. Goals without a
// dashboard add nothing, and a dashboard whose goal has left the list is ignored.
std::vector<GoalTask> AppStateCadra::todayAcrossGoals() const {
    std::vector<GoalTask> out;
    for (const CadraGoal& g : goals) {
        const auto it = goalDashboards.find(g.id);
        if (it == goalDashboards.end()) continue;
        for (const CadraDashTask& t : it->second.today) out.push_back({g.id, t.itemId, t.title, t.subject, t.done});
    }
    return out;
}

// --- custom plans ----------------------------------------------------------------------------------

QCoro::Task<bool> AppStateCadra::buildCustomPlan(QString name, QString sourceText, std::optional<QString> examDate,
                                                 std::optional<QByteArray> fileBytes, std::optional<QString> mimeType) {
    // One build at a time: a second call returns false without touching the first one's error or
    // progress.
    if (customPlanBuilding) co_return false;
    customPlanBuilding = true;
    customPlanError.reset();
    state_.notifyListeners();
    const bool authorised = co_await ensureCadraAuth(false);
    if (!authorised) {
        customPlanError = QStringLiteral("Sign in to build a plan.");
        customPlanBuilding = false;
        state_.notifyListeners();
        co_return false;
    }
    try {
        const QString key = name.trimmed();
        CadraGoal goal;
        // A failed build leaves its goal on the account. Trying again under the same trimmed name
        // takes up that goal instead of adding a duplicate, provided it is still in the list.
        // Another name starts a new goal.
        const bool reuse = unfinishedPlanGoal_ && unfinishedPlanGoal_->first == key &&
                           std::any_of(goals.begin(), goals.end(),
                                       [&](const CadraGoal& g) { return g.id == unfinishedPlanGoal_->second.id; });
        if (reuse) {
            goal = unfinishedPlanGoal_->second;
        } else {
            goal = co_await client().addGoal(name, examDate);
            goals.push_back(goal);
            // Noted before the build starts, since the build is what may fail and need the goal
            // again.
            unfinishedPlanGoal_ = std::make_pair(key, goal);
            state_.notifyListeners();
        }
        const native::CurriculumResultDto built =
            co_await native.buildCurriculum(name, sourceText, mimeType, fileBytes);
        CadraGoalPatch patch;
        patch.isPrimary = true;
        patch.courseId = native::clampToInt64(built.courseId);
        co_await client().updateGoal(goal.id, patch);
        // Forgotten only once the course is attached, so a failure in the update above also lets
        // the next try reuse the goal.
        unfinishedPlanGoal_.reset();
        cadraCourseId.reset();
        studyDashboard.reset();
        studyDashboardError.reset();
        notificationsLoaded = false;
        notificationsError.reset();
        // Goals come first: the reload marks the dashboards stale and brings the new course id,
        // which the dashboard load then reads.
        co_await loadGoals(true);
        co_await loadGoalDashboards(true);
        customPlanBuilding = false;
        state_.notifyListeners();
        co_return true;
    } catch (const std::exception& error) {
        failed("build custom plan", error);
        customPlanError = cadraErrorText(error);
    }
    customPlanBuilding = false;
    state_.notifyListeners();
    co_return false;
}

QCoro::Task<bool> AppStateCadra::refineCustomPlan(qint64 goalId, qint64 courseId, QString instruction) {
    // refiningGoalId is both the busy mark and the goal being refined, so refinements of different
    // goals can't overlap either.
    if (refiningGoalId) co_return false;
    refiningGoalId = goalId;
    refineError.reset();
    state_.notifyListeners();
    bool ok = false;
    const bool authorised = co_await ensureCadraAuth(false);
    if (!authorised) {
        refineError = QStringLiteral("Sign in to refine a plan.");
    } else {
        try {
            // Clamped before the cast because a negative id would wrap: -1 would become
            // 18446744073709551615.
            co_await native.refineCurriculum(quint64(std::max<qint64>(0, courseId)), instruction);
            // The course's content has changed under the same id, so everything derived from it is
            // dropped, including the syllabus and lesson text.
            cadraCourseId.reset();
            studyDashboard.reset();
            studyDashboardError.reset();
            syllabus.reset();
            syllabusError.reset();
            lessonMarkdown.reset();
            // This load handles its own errors, so a dashboard that fails to reload doesn't turn
            // the finished refinement into a false.
            co_await loadGoalDashboards(true);
            ok = true;
        } catch (const std::exception& error) {
            failed("refine plan", error);
            refineError = cadraErrorText(error);
        }
    }
    refiningGoalId.reset();
    state_.notifyListeners();
    co_return ok;
}

// Notifications are reloaded in either mode. The dashboard needs a course, so notes mode skips it
// rather than store an error.
QCoro::Task<void> AppStateCadra::reloadAfterSignIn() {
    co_await loadNotifications(true);
    if (!isNotesMode()) co_await loadStudyDashboard(true);
}

} // namespace quirn
