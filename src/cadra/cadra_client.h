#pragma once
// CadraClient: the HTTP and JSON client of the learning service. Every request of the learning
// desk goes through send(): it builds the URL under "/api/v1", sets the client, device and bearer
// headers (read afresh from the getters on every attempt), encodes the body as JSON, turns every
// failure into a CadraException (status 0 for no reply) and re-sends once after a 401 on a held
// token, when the re-authentication callback says a new token is in place.
//
// A transfer that moves no byte for the transfer time-out (30 s unless set) is abandoned as
// "network error: timed out", so a stalled connection never leaves a window loading for good.
// The time-out runs on Clock, so tests drive it with a FakeClock.
//
// The base URL comes from QUIRN_CADRA_API (default https://api.quirn.app); plain http is accepted
// only for a loopback host: any other http address is refused before a byte is sent.
//
// UI thread only; several requests may be in flight at once.
#include "cadra/cadra_account_models.h"
#include "cadra/cadra_catalog_models.h"
#include "cadra/cadra_exception.h"
#include "cadra/cadra_json_text.h"
#include "cadra/cadra_lesson_models.h"
#include "cadra/cadra_notification_models.h"
#include "cadra/cadra_plan_models.h"
#include "cadra/cadra_question_models.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace quirn {

using CadraQuery = std::vector<std::pair<QString, QString>>;
// Question id to choice, in the order the caller gives (sent as {"questionId", "choice"} items).
using CadraAnswers = std::vector<std::pair<qint64, qint64>>;
// Topic id to declared level index (0 not started, 1 studied once, 2 solid), in order.
using CadraDeclared = std::vector<std::pair<qint64, int>>;

// The fields of a goal edit; each is sent only when set, in this order.
struct CadraGoalPatch {
    std::optional<QString> examDate;
    std::optional<bool> isPrimary;
    std::optional<qint64> courseId;
    std::optional<qint64> weekdayMins, weekendMins;
    std::optional<QStringList> blackouts;
};

class CadraClient {
public:
    struct Hooks {
        std::function<std::optional<QString>()> token;
        std::function<std::optional<QString>()> deviceId;
        std::function<QString()> platform;
        std::function<QCoro::Task<bool>()> reauthenticate;
    };

    static constexpr qint64 kDefaultTransferTimeoutMs = 30'000;

    explicit CadraClient(Hooks hooks, QString baseUrl = baseUrlFromEnvironment());
    ~CadraClient();
    CadraClient(const CadraClient&) = delete;
    CadraClient& operator=(const CadraClient&) = delete;

    // QUIRN_CADRA_API, else the maker's address.
    static QString baseUrlFromEnvironment();
    const QString& baseUrl() const { return baseUrl_; }
    void setTransferTimeoutMs(qint64 ms) { timeoutMs_ = ms; }

    // One request with the single re-send after a 401; the reply's body bytes (status 2xx).
    // `timeoutMs` replaces the transfer time-out for this request when not negative.
    QCoro::Task<QByteArray> send(QByteArray method, QString path, std::optional<CadraJsonText> body = std::nullopt,
                                 CadraQuery query = {}, qint64 timeoutMs = -1);

    // --- sign-in ---
    QCoro::Task<QString> signInWithGoogle(QString idToken);
    // --- profile, courses, goals, dashboards ---
    QCoro::Task<CadraMe> me(qint64 timeoutMs = -1);
    // Sends only what onboarding edits: the role, the name when not empty, the goal and standard.
    QCoro::Task<void> updateProfile(QString goal, QString name, QString standard);
    QCoro::Task<std::vector<CadraCourse>> listCourses();
    QCoro::Task<std::vector<CadraGoal>> getGoals();
    QCoro::Task<CadraGoal> addGoal(QString goal, std::optional<QString> examDate);
    QCoro::Task<CadraGoal> updateGoal(qint64 goalId, CadraGoalPatch patch);
    QCoro::Task<void> deleteGoal(qint64 goalId);
    QCoro::Task<CadraStudyDashboard> getStudyDashboard(qint64 courseId);
    // --- plans and progress ---
    QCoro::Task<CadraStudyPlan> previewPlan(qint64 goalId, CadraDeclared declared);
    QCoro::Task<CadraStudyPlan> createPlan(qint64 goalId, CadraDeclared declared);
    QCoro::Task<CadraToday> getToday(qint64 goalId, std::optional<qint64> budgetMins);
    QCoro::Task<void> closeDay(qint64 goalId, qint64 effort, QString slipped, QString stuck);
    QCoro::Task<CadraPace> getPace(qint64 goalId);
    QCoro::Task<std::vector<CadraMastery>> getMastery(qint64 goalId);
    QCoro::Task<CadraWeekReview> getWeekReview(qint64 goalId, std::optional<QString> weekOf);
    QCoro::Task<CadraRevision> proposeRevision(qint64 goalId, QString instruction);
    QCoro::Task<void> applyRevision(qint64 goalId, qint64 revisionId);
    QCoro::Task<void> declineRevision(qint64 goalId, qint64 revisionId);
    // --- syllabus, library, search ---
    QCoro::Task<CadraSyllabus> getSyllabus(qint64 courseId);
    QCoro::Task<std::vector<CadraPublicCourse>> listPublicCourses();
    QCoro::Task<CadraPublicCourseDetail> getPublicCourse(qint64 courseId);
    QCoro::Task<std::vector<CadraEncyclopediaResult>> searchEncyclopedia(QString query);
    // --- questions, papers, attempts, placement check ---
    QCoro::Task<CadraQuestionsPage> getQuestions(int limit, QString subject, QString topic = {});
    QCoro::Task<CadraGradeResult> gradeQuestions(CadraAnswers answers, std::optional<QString> subject);
    QCoro::Task<std::vector<CadraQuestion>> getDueReviews();
    QCoro::Task<void> recordReview(qint64 questionId, QString outcome, std::optional<QString> confidence,
                                   std::optional<bool> correct);
    QCoro::Task<std::vector<CadraPaper>> listPapers(QString exam = {}, QString subject = {},
                                                    std::optional<qint64> year = std::nullopt);
    QCoro::Task<CadraPaper> getPaper(qint64 paperId);
    QCoro::Task<std::vector<CadraAttemptSummary>> listAttempts(qint64 paperId);
    QCoro::Task<CadraAttempt> createAttempt(qint64 paperId);
    QCoro::Task<CadraAttempt> getAttempt(qint64 attemptId);
    QCoro::Task<void> saveAttempt(qint64 attemptId, CadraAnswers answers, CadraJsonText annotations);
    QCoro::Task<CadraAttempt> submitAttempt(qint64 attemptId, CadraAnswers answers, CadraJsonText annotations);
    QCoro::Task<void> deleteAttempt(qint64 attemptId);
    QCoro::Task<std::vector<CadraQuestion>> getPreliminaryAssessment(qint64 courseId);
    QCoro::Task<std::vector<CadraAssessmentAttempt>> getAssessmentHistory(qint64 courseId);
    QCoro::Task<CadraAssessmentResult> submitAssessment(qint64 courseId, CadraAnswers answers);
    // --- lessons ---
    QCoro::Task<CadraLessonItem> getCurriculumItem(qint64 courseId, qint64 itemId);
    QCoro::Task<CadraLesson> getLessonTrack(qint64 courseId, qint64 itemId);
    QCoro::Task<CadraLessonBoard> getLessonBoard(qint64 courseId, qint64 itemId, std::optional<QString> voice);
    // None for any CadraException (a network failure included); a reply of the wrong shape throws.
    QCoro::Task<std::optional<CadraEdition>> getItemEdition(qint64 itemId, QString language);
    QCoro::Task<void> completeItem(qint64 courseId, qint64 itemId);
    // --- notifications, journal, tutor history ---
    QCoro::Task<std::vector<CadraNotification>> getNotifications(qint64 courseId);
    QCoro::Task<void> logEvent(QString eventType, QString refType, std::optional<qint64> refId);
    QCoro::Task<std::vector<CadraTutorTurn>> getTutorSessionHistory(QString sessionId);

    // The body of an answer list: [{"questionId", "choice"}] in order.
    static CadraJson answerList(const CadraAnswers& answers);
    // The body of a save or submission, {"answers", "annotations"}: the annotations' text is placed
    // in as it is, never parsed or written again.
    static CadraJsonText attemptBody(const CadraAnswers& answers, const CadraJsonText& annotations);
    // The query merged into the URL's own (a given key replaces an equal key in place), written
    // with form encoding (a space becomes "+").
    static QString mergedQuery(const QString& ownQuery, const CadraQuery& query);

private:
    QCoro::Task<QByteArray> sendOnce(QByteArray method, QString path, std::optional<CadraJsonText> body,
                                     CadraQuery query, qint64 timeoutMs);

    Hooks hooks_;
    QString baseUrl_;
    QString refusedReason_; // set when the base URL may not be used
    qint64 timeoutMs_ = kDefaultTransferTimeoutMs;
    std::unique_ptr<QNetworkAccessManager> http_;
};

// Reads a reply that must be a JSON object into one model.
template <typename Read> auto readCadraObject(const QByteArray& bytes, Read read) {
    const CadraJson json = parseCadraJson(bytes);
    if (!json.is_object()) throw CadraFormatError(QStringLiteral("the reply is not a JSON object"));
    return read(json);
}

} // namespace quirn
