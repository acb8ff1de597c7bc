#pragma once
// AppStatePapers: what the study desk knows about past papers and practice. The papers list, the
// open paper with its answers (a PaperAttempt) and its tracked attempt on the learning service,
// one paper's attempt history, the coach's practice and focus questions, the due reviews, and the
// coach's few service and tutor calls.
//
// The open paper itself is AppStateCadra::currentPaper, which the exam questions already read;
// this extension is the one that writes it.
//
// Two things are stricter than "send and forget":
//  - Autosave: one PUT in flight at a time, coalesced to the newest answers, and a submit waits
//    for the PUT in flight (dropping the superseded one), so an older save can never land after a
//    newer one and a resumed mock never restores stale answers.
//  - The attempt history remembers which paper its rows belong to; a request for another paper
//    while one loads is queued (the latest wins), never dropped, so rows are never shown or acted
//    on under the wrong paper.
//
// Failures never reach the windows except as the error texts below (and from submitTrackedAttempt,
// whose caller grades another way); each prints one console line "[Papers] ..." or "[Coach] ...".
//
// UI thread only.
#include "cadra/cadra_client.h"
#include "cadra/paper_attempt.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
class PendingFlag;

class AppStatePapers {
public:
    explicit AppStatePapers(AppState& state);
    ~AppStatePapers();

    // --- hooks ---
    std::function<void(const QString&)> print; // console lines; debugPrint by default
    // The tutor's connection and control channel, until the tutor session provides them.
    std::function<bool()> brioConnected;
    std::function<void(const QString&)> sendControl;

    // --- papers and the open paper ---
    std::vector<CadraPaper> papers;
    bool papersLoading = false;
    std::optional<QString> papersError;
    std::shared_ptr<PaperAttempt> paperAttempt;
    std::optional<qint64> trackedAttemptId;
    std::optional<CadraAttempt> reviewAttempt, resumedAttempt;
    const std::optional<CadraPaper>& currentPaper() const;

    // --- one paper's attempt history ---
    std::vector<CadraAttemptSummary> paperAttempts;
    std::optional<qint64> paperAttemptsPaperId; // the paper the rows belong to
    bool paperAttemptsLoading = false;
    // The rows of that paper; empty while another paper's history is held or loading.
    std::vector<CadraAttemptSummary> attemptsOf(qint64 paperId) const;

    // --- coach ---
    std::vector<CadraQuestion> coachQuestions;
    // Set while the coach was asked for one subject's questions ("Practise Physics"): the coach
    // then shows those, not an open paper's or a mock's.
    std::optional<QString> coachSubject;
    bool coachQuestionsLoading = false;
    std::optional<QString> coachError;
    std::vector<CadraQuestion> coachFocusQuestions;
    std::vector<CadraQuestion> dueReviews;
    bool dueReviewsLoading = false;

    QCoro::Task<void> loadPapers(std::optional<QString> exam = std::nullopt,
                                 std::optional<QString> subject = std::nullopt,
                                 std::optional<qint64> year = std::nullopt, bool force = false);
    QCoro::Task<void> reloadPapers(std::optional<QString> exam = std::nullopt,
                                   std::optional<QString> subject = std::nullopt,
                                   std::optional<qint64> year = std::nullopt) {
        return loadPapers(std::move(exam), std::move(subject), year, true);
    }
    // Mode "mock" begins (or, with `resumeAttemptId`, resumes) a tracked attempt; any other mode
    // opens the paper for learning. None when the paper could not be fetched (slot unchanged).
    QCoro::Task<std::optional<CadraPaper>> openPaper(qint64 paperId, QString mode,
                                                     std::optional<qint64> resumeAttemptId = std::nullopt);
    QCoro::Task<std::optional<CadraPaper>> openAttemptForReview(qint64 paperId, qint64 attemptId);
    // Completes once the history of this paper is held (after any request queued before it).
    QCoro::Task<void> loadPaperAttempts(qint64 paperId);
    // Completes once the newest answers given so far reached the service (or failed to).
    QCoro::Task<void> saveAttemptProgress(CadraAnswers answers, CadraJsonText annotations);
    bool autosaveInFlight() const { return saveDrain_ != nullptr; }
    // Failures reach the caller. None without a tracked attempt.
    QCoro::Task<std::optional<CadraAttempt>> submitTrackedAttempt(CadraAnswers answers, CadraJsonText annotations);
    QCoro::Task<bool> deletePaperAttempt(qint64 attemptId);
    void endPaperAttempt();

    QCoro::Task<void> loadCoachQuestions(bool force = false, std::optional<QString> subject = std::nullopt,
                                         std::optional<QString> topic = std::nullopt);
    QCoro::Task<void> reloadCoachQuestions(std::optional<QString> subject = std::nullopt,
                                           std::optional<QString> topic = std::nullopt) {
        return loadCoachQuestions(true, std::move(subject), std::move(topic));
    }
    QCoro::Task<void> loadDueReviews();
    void startCoachFromMock(std::vector<CadraQuestion> questions);
    void startCoachFromReviews();
    QCoro::Task<std::optional<CadraGradeItem>> gradeCoachAnswer(qint64 questionId, qint64 choice);
    QCoro::Task<void> recordCoachReview(CadraQuestion question, QuestionOutcome outcome,
                                        std::optional<AttemptConfidence> confidence, std::optional<bool> correct);
    void logCoachOutcome(const CadraQuestion& question, QuestionOutcome outcome);
    void forwardCoachContext(const CadraQuestion& question, const QuestionAttempt& record);
    // The coach context message: compact JSON in its fixed key order.
    static QByteArray coachContext(const CadraQuestion& question, const QuestionAttempt& record);

    static void restoreAnswers(PaperAttempt& target, const CadraAttempt& source);

private:
    QCoro::Task<void> beginTrackedAttempt(qint64 paperId, std::optional<qint64> resumeAttemptId);
    void clearSlot();
    void line(const QString& text) const;

    struct PendingSave {
        qint64 attemptId;
        CadraAnswers answers;
        CadraJsonText annotations;
    };

    AppState& state_;
    std::optional<PendingSave> pendingSave_;
    std::shared_ptr<PendingFlag> saveDrain_;
    std::optional<qint64> queuedAttemptsPaperId_;
    std::shared_ptr<PendingFlag> attemptsDrain_;
};

} // namespace quirn
