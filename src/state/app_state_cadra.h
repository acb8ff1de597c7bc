#pragma once
// AppStateCadra: the learning-service extension of AppState. It owns the one CadraClient, the
// auth gate with its single-flight token exchange and back-off, and every load of the learning
// desk with its value, loading flag and error text: goals, dashboards and custom plans, plans and
// progress, syllabus, library and search, exam questions and the placement check, lessons, and
// notifications with the journal.
//
// Members never fail to their windows: a failure becomes an error text (a CadraException's error,
// "Exception: {message}" for a refusal of the member's own, else the failure's text form) plus a
// console line "[Cadra] {what} failed: {failure}". Windows pick their panel from the text.
//
// Native operations (identity token, token store, course builder) and console lines go through
// replaceable hooks, so tests run the state against the loopback fake without the native core.
//
// UI thread only.
#include "bridge/records.h"
#include "cadra/cadra_client.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
class PendingFlag;

class AppStateCadra {
public:
    explicit AppStateCadra(AppState& state);
    ~AppStateCadra();

    // --- hooks (native by default) ---
    struct Native {
        std::function<QCoro::Task<QString>()> freshIdToken;
        std::function<void(const QString&)> saveToken;
        std::function<void()> clearToken;
        std::function<QCoro::Task<native::CurriculumResultDto>(QString goal, QString text, std::optional<QString> mime,
                                                               std::optional<QByteArray> file)>
            buildCurriculum;
        std::function<QCoro::Task<native::CurriculumResultDto>(quint64 courseId, QString instruction)> refineCurriculum;
    };
    Native native;
    std::function<void(const QString&)> print;            // console lines; debugPrint by default
    std::function<void(qint64 lessonId)> loadLessonMarks; // the lesson marks, once the lessons exist
    std::function<int()> undoneTodoCount;                 // the todos not done; from "local_todos" by default
    QString baseUrl;                                      // the client's address; from QUIRN_CADRA_API by default

    // --- the client and the gate ---
    CadraClient& client();
    QCoro::Task<bool> ensureCadraAuth(bool retryNow = false);
    bool exchangeInFlight() const { return exchange_ != nullptr; }
    static constexpr qint64 kFirstBackoffMs = 2'000;
    static constexpr qint64 kMaxBackoffMs = 300'000;

    // --- profile, courses, goals, dashboards ---
    std::optional<qint64> cadraCourseId;
    bool noCourseForGoal = false;
    std::vector<CadraGoal> goals;
    bool goalsLoading = false, goalsLoaded = false;
    std::optional<QString> goalsError, goalAddError;
    std::map<qint64, CadraStudyDashboard> goalDashboards;
    bool goalDashboardsLoading = false, goalDashboardsLoaded = false;
    bool customPlanBuilding = false;
    std::optional<QString> customPlanError;
    std::optional<qint64> refiningGoalId;
    std::optional<QString> refineError;
    std::optional<CadraStudyDashboard> studyDashboard;
    bool studyDashboardLoading = false;
    std::optional<QString> studyDashboardError;

    const CadraGoal* primaryGoal() const;
    bool isNotesMode() const;
    QString noCourseReason() const;
    QCoro::Task<std::optional<qint64>> resolveCourseId();
    static const CadraCourse* matchCourse(const std::vector<CadraCourse>& courses, const QString& goalName);
    QCoro::Task<bool> hasCourseForGoal();
    QCoro::Task<void> loadGoals(bool force = false);
    QCoro::Task<void> reloadGoals() { return loadGoals(true); }
    QCoro::Task<bool> addGoal(QString name, std::optional<QString> examDate);
    QCoro::Task<void> removeGoal(qint64 goalId);
    QCoro::Task<void> setPrimaryGoal(qint64 goalId);
    // Makes the exam chosen in onboarding the goal the desk follows: its goal is found or added
    // and made primary, and every cache of the old course is dropped. Nothing for a guest or a
    // notes-mode choice; failures only print, like the other goal edits.
    QCoro::Task<void> followOnboardingGoal(QString goal);
    QCoro::Task<void> setGoalDate(qint64 goalId, std::optional<QString> date);
    QCoro::Task<void> setGoalAvailability(qint64 goalId, QStringList blackouts, qint64 weekdayMins, qint64 weekendMins);
    QCoro::Task<void> loadStudyDashboard(bool force = false);
    QCoro::Task<void> reloadStudyDashboard() { return loadStudyDashboard(true); }
    QCoro::Task<void> loadGoalDashboards(bool force = false);
    std::vector<GoalTask> todayAcrossGoals() const;
    // A retry after a failed build reuses the goal the failed build created, instead of a second.
    QCoro::Task<bool> buildCustomPlan(QString name, QString sourceText, std::optional<QString> examDate,
                                      std::optional<QByteArray> fileBytes, std::optional<QString> mimeType);
    QCoro::Task<bool> refineCustomPlan(qint64 goalId, qint64 courseId, QString instruction);
    // The shell's sign-in follow-up: notifications, then (outside notes mode) the dashboard, forced.
    QCoro::Task<void> reloadAfterSignIn();

    // --- plans and progress ---
    bool planBusy = false;
    std::optional<QString> planError;
    std::optional<CadraToday> today;
    bool todayLoading = false;
    std::optional<QString> todayError;
    std::map<qint64, CadraPace> paceByGoal;
    bool paceLoading = false;
    std::optional<QString> paceError;
    std::map<qint64, CadraMastery> masteryByTopic;
    bool masteryLoading = false;
    std::optional<CadraRevision> revision;
    bool revisionBusy = false;
    std::optional<QString> revisionError;
    std::optional<CadraWeekReview> weekReview;
    bool weekReviewLoading = false;
    std::optional<QString> weekReviewError;

    QCoro::Task<std::optional<CadraStudyPlan>> previewPlan(qint64 goalId, CadraDeclared declared);
    QCoro::Task<bool> acceptPlan(qint64 goalId, CadraDeclared declared);
    QCoro::Task<void> loadToday(qint64 goalId, std::optional<qint64> budgetMins = std::nullopt);
    // True when the service recorded the day.
    QCoro::Task<bool> closeDay(qint64 goalId, qint64 effort, QString slipped, QString stuck);
    QCoro::Task<void> loadPace(qint64 goalId);
    QCoro::Task<void> loadMastery(qint64 goalId);
    QCoro::Task<void> loadWeekReview(qint64 goalId, std::optional<QString> weekOf = std::nullopt);
    QCoro::Task<void> proposeRevision(qint64 goalId, QString instruction);
    QCoro::Task<bool> applyRevision(qint64 goalId);
    QCoro::Task<void> declineRevision(qint64 goalId);
    void clearRevision();

    // --- syllabus, library, search ---
    std::optional<CadraSyllabus> syllabus;
    bool syllabusLoading = false;
    std::optional<QString> syllabusError;
    std::vector<CadraPublicCourse> catalog;
    bool catalogLoading = false;
    std::optional<QString> catalogError;
    std::map<qint64, CadraPublicCourseDetail> catalogCourses;
    std::optional<QString> catalogCourseError;
    QString encyclopediaQuery;
    std::vector<CadraEncyclopediaResult> encyclopediaResults;
    bool encyclopediaSearching = false;
    std::optional<QString> encyclopediaError;

    QCoro::Task<void> loadSyllabus(bool force = false);
    QCoro::Task<void> reloadSyllabus() { return loadSyllabus(true); }
    QCoro::Task<void> loadCatalog(bool force = false);
    QCoro::Task<void> loadCatalogCourse(qint64 courseId, bool force = false);
    // Only the latest search's hits are kept: an older reply arriving later is dropped.
    QCoro::Task<void> searchEncyclopedia(QString query);

    // --- questions and the placement check ---
    // The past paper the study desk opened; the exam's questions come from it when it has any.
    std::optional<CadraPaper> currentPaper;
    std::vector<CadraQuestion> examQuestions;
    bool examQuestionsLoading = false;
    std::optional<QString> examQuestionsError;
    std::vector<CadraQuestion> diagnosticQuestions;
    bool diagnosticLoading = false;
    std::optional<QString> diagnosticError;
    std::optional<QString> diagnosticLevel;
    std::vector<CadraAssessmentAttempt> diagnosticHistory;

    // A practice load still in flight when the exam switches to a paper never replaces its questions.
    QCoro::Task<void> loadExamQuestions(bool force = false, std::optional<QString> subject = std::nullopt);
    QCoro::Task<void> reloadExamQuestions(std::optional<QString> subject = std::nullopt) {
        return loadExamQuestions(true, std::move(subject));
    }
    QCoro::Task<std::optional<CadraGradeResult>> gradePaper(CadraAnswers answers, std::optional<QString> subject);
    QCoro::Task<void> loadDiagnostic(bool force = false);
    QCoro::Task<void> reloadDiagnostic() { return loadDiagnostic(true); }
    QCoro::Task<void> loadDiagnosticHistory();
    bool diagnosticTaken() const;
    // True when the service graded the check (the level is then in diagnosticLevel).
    QCoro::Task<bool> gradeDiagnostic(std::vector<CadraQuestion> questions,
                                      std::vector<std::pair<int, qint64>> answers);

    // --- lessons ---
    std::optional<qint64> lessonTargetItemId, lessonTargetCourseId, lessonItemId;
    std::optional<QString> lessonTitle, lessonMarkdown;
    std::optional<CadraJson> lessonContent;
    bool lessonLoading = false;
    std::optional<QString> lessonError;
    bool lessonCompleted = false;
    std::optional<CadraLesson> lessonTrack;
    bool lessonTrackLoading = false;
    std::optional<QString> lessonVoice;

    void setLessonTarget(qint64 itemId);
    void setEncyclopediaLessonTarget(qint64 courseId, qint64 itemId);
    QCoro::Task<std::optional<qint64>> lessonCourseId();
    QCoro::Task<void> loadLesson(std::optional<qint64> itemId, bool force = false);
    QCoro::Task<void> reloadLesson() { return loadLesson(lessonTargetItemId, true); }
    QCoro::Task<void> loadLessonTrack(std::optional<qint64> itemId = std::nullopt);
    QCoro::Task<std::optional<CadraLessonBoard>> fetchLessonBoard(std::optional<qint64> itemId = std::nullopt,
                                                                  std::optional<QString> voice = std::nullopt);
    QCoro::Task<bool> openLessonEdition(QString language);
    QCoro::Task<bool> markLessonComplete();

    // --- notifications and the journal ---
    std::vector<CadraNotification> notifications;
    bool notificationsLoading = false, notificationsLoaded = false;
    std::optional<QString> notificationsError;
    QStringList seenNotificationIds, dismissedNotificationIds; // oldest first, capped
    bool notificationStateLoaded = false;
    static constexpr int kMaxRememberedIds = 500;

    QCoro::Task<void> loadNotifications(bool force = false);
    QCoro::Task<void> reloadNotifications() { return loadNotifications(true); }
    void markNotificationsSeen();
    void dismissNotification(const QString& id);
    // The bell's badge: shown notifications not seen yet, at most 99.
    int unreadNotifications() const;
    // Fire and forget: returns at once; nothing is sent when the gate refuses; failures are silent.
    void logJournal(QString eventType, QString refType, std::optional<qint64> refId = std::nullopt);

private:
    QCoro::Task<bool> coalescedExchange();
    QCoro::Task<bool> exchangeCadraToken();
    QCoro::Task<bool> reexchangeCadraToken();
    void syncPrimaryGoal();
    void setToken(std::optional<QString> token);
    void line(const QString& text) const;
    void failed(const char* what, const std::exception& error) const;
    void loadNotifState();
    std::vector<CadraNotification> generalNotifications() const;
    void storeIds(const char* key, const QStringList& ids);

    AppState& state_;
    std::unique_ptr<CadraClient> client_;
    std::shared_ptr<PendingFlag> exchange_;
    qint64 searchGeneration_ = 0;
    qint64 examGeneration_ = 0;
    // The goal a failed custom-plan build created, by its trimmed name, for the retry.
    std::optional<std::pair<QString, CadraGoal>> unfinishedPlanGoal_;
};

} // namespace quirn
