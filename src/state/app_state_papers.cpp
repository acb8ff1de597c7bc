/*
 * Talks to the learning service for papers, tracked attempts and coach questions, and holds the
 * results for the windows. The loads follow one path: raise a loading flag, notify, await the
 * client, store rows or an error, lower the flag and notify again. Attempt history and autosave
 * run instead as loops that keep one newest waiting request, while later callers join a shared
 * drain flag. Opening a paper fills the slot (current paper, answers, tracked attempt id) that
 * saving and submitting then work from. Service failures become console lines and empty or error
 * state, except in submitTrackedAttempt, which lets them through.
 */
#include "state/app_state_papers.h"

#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_cadra.h"
#include "state/pending_flag.h"

namespace quirn {

namespace {

// A drain that waiters join: completes when the loop that owns it has nothing left to send.
struct DrainGuard {
    // The member that announces a running loop: while it holds a flag, later callers wait on that
    // flag instead of starting a second loop.
    std::shared_ptr<PendingFlag>& slot;
    // Shared, because a waiter keeps its own copy across its wait and the slot is emptied before
    // that waiter is done.
    std::shared_ptr<PendingFlag> flag = std::make_shared<PendingFlag>();
    explicit DrainGuard(std::shared_ptr<PendingFlag>& s) : slot(s) { slot = flag; }
    // Runs on every way out of the loop, exceptions included, so no waiter is left hanging. The
    // slot is emptied before the flag completes: a waiter that resumes at once, such as the loop
    // in submitTrackedAttempt, must find no drain there or it would wait on a finished one. The
    // comparison leaves a flag put there by somebody else alone.
    ~DrainGuard() {
        if (slot == flag) slot.reset();
        flag->complete(true);
    }
};

QString questionsEmptyText() {
    return QStringLiteral("No questions available yet.");
}

} // namespace

// The default hooks look up the tutor extension when they are called, not here, so building this
// object does not touch it.
AppStatePapers::AppStatePapers(AppState& state) : state_(state) {
    print = [](const QString& text) { debugPrint(text); };
    brioConnected = [this] { return state_.brio().brioConnected; };
    sendControl = [this](const QString& json) { state_.brio().sendControl(json); };
}

AppStatePapers::~AppStatePapers() = default;

void AppStatePapers::line(const QString& text) const {
    if (print) print(text);
}

const std::optional<CadraPaper>& AppStatePapers::currentPaper() const {
    return state_.cadra().currentPaper;
}

// An empty result has several causes: another paper's rows are held, a load is running, the load
// failed, or there are no attempts. Callers that must tell them apart read paperAttemptsLoading
// and paperAttemptsPaperId.
std::vector<CadraAttemptSummary> AppStatePapers::attemptsOf(qint64 paperId) const {
    if (paperAttemptsPaperId != paperId || paperAttemptsLoading) return {};
    return paperAttempts;
}

// --- papers ----------------------------------------------------------------------------------------

QCoro::Task<void> AppStatePapers::loadPapers(std::optional<QString> exam, std::optional<QString> subject,
                                             std::optional<qint64> year, bool force) {
    // A call made during a load is dropped with its filters, even when forced; the load already
    // running decides what is shown.
    if (papersLoading) co_return;
    // An error counts as an answer too, so after a failure or an empty list only a forced call
    // asks the service again.
    if (!force && (!papers.empty() || papersError)) co_return;
    papersLoading = true;
    papersError.reset();
    state_.notifyListeners();
    try {
        auto request = state_.cadra().client().listPapers(exam.value_or(QString()), subject.value_or(QString()), year);
        papers = co_await request;
        if (papers.empty()) papersError = QStringLiteral("No papers available yet.");
    } catch (const std::exception& error) {
        // The old list is still in place here, since papers is assigned only once the reply has
        // arrived. After a failed reload the windows can have both rows and an error text.
        papersError = cadraErrorText(error);
        line(QStringLiteral("[Papers] list failed: ") + cadraFailureText(error));
    }
    papersLoading = false;
    state_.notifyListeners();
}

// Drops the paper and everything tied to it together, so no attempt id outlives its paper. It does
// not notify; callers do that after their own changes.
void AppStatePapers::clearSlot() {
    state_.cadra().currentPaper.reset();
    paperAttempt.reset();
    trackedAttemptId.reset();
    reviewAttempt.reset();
    resumedAttempt.reset();
}

QCoro::Task<std::optional<CadraPaper>> AppStatePapers::openPaper(qint64 paperId, QString mode,
                                                                 std::optional<qint64> resumeAttemptId) {
    papersLoading = true;
    papersError.reset();
    state_.notifyListeners();
    std::optional<CadraPaper> paper;
    try {
        auto request = state_.cadra().client().getPaper(paperId);
        paper = co_await request;
    } catch (const std::exception& error) {
        papersError = cadraErrorText(error);
        line(QStringLiteral("[Papers] open %1 failed: %2").arg(paperId).arg(cadraFailureText(error)));
        papersLoading = false;
        state_.notifyListeners();
        co_return std::nullopt;
    }
    // Reached only with a paper in hand, so a failed fetch leaves the previous slot as it was. The
    // ids are reset along with the answers because saveAttemptProgress would otherwise send this
    // paper's answers to the previous paper's attempt.
    state_.cadra().currentPaper = *paper;
    paperAttempt = std::make_shared<PaperAttempt>();
    trackedAttemptId.reset();
    reviewAttempt.reset();
    resumedAttempt.reset();
    // In any other mode trackedAttemptId stays empty, which turns saving and submitting into calls
    // that return without a request.
    if (mode == QLatin1String("mock")) {
        auto begin = beginTrackedAttempt(paperId, resumeAttemptId);
        co_await begin;
    }
    papersLoading = false;
    state_.notifyListeners();
    co_return paper;
}

// Needs the fresh paperAttempt that openPaper has just made, because a resumed attempt's answers
// are restored into it. A refused sign-in or a failed request leaves trackedAttemptId empty and is
// not passed on, so the mock still opens, only untracked.
QCoro::Task<void> AppStatePapers::beginTrackedAttempt(qint64 paperId, std::optional<qint64> resumeAttemptId) {
    auto gate = state_.cadra().ensureCadraAuth(false);
    if (!co_await gate) co_return;
    try {
        CadraClient& client = state_.cadra().client();
        if (!resumeAttemptId) {
            auto create = client.createAttempt(paperId);
            const CadraAttempt attempt = co_await create;
            trackedAttemptId = attempt.id;
        } else {
            auto fetch = client.getAttempt(*resumeAttemptId);
            CadraAttempt attempt = co_await fetch;
            trackedAttemptId = attempt.id;
            if (paperAttempt) restoreAnswers(*paperAttempt, attempt);
            // Moved last: the id and the answers above are read from the attempt first.
            resumedAttempt = std::move(attempt);
        }
    } catch (const std::exception& error) {
        line(QStringLiteral("[Papers] tracked attempt begin skipped: ") + cadraFailureText(error));
    }
}

// Copies choices and marks in the order the questions were answered, skipping ids in answerOrder
// that have no stored answer. An answer without a result gets an unset mark, not a wrong one: with
// answers 7 to 2 and 9 to 0 and a correct result for 7 only, question 7 becomes choice 2 and
// correct, question 9 becomes choice 0 and unmarked. Text, confidence and questions absent from
// the source are left alone.
void AppStatePapers::restoreAnswers(PaperAttempt& target, const CadraAttempt& source) {
    const std::map<qint64, CadraGradeItem> results = source.resultsByQuestionId();
    for (const qint64 questionId : source.answerOrder) {
        const auto answer = source.answers.find(questionId);
        if (answer == source.answers.end()) continue;
        QuestionAttempt& record = target.attemptFor(questionId);
        record.choice = int(answer->second);
        const auto result = results.find(questionId);
        if (result != results.end())
            record.correct = result->second.isCorrect;
        else
            record.correct.reset();
    }
}

// Fetches both the paper and the attempt before touching the slot, so when either fails the paper
// that was open stays open with its answers, and only papersError tells of it.
QCoro::Task<std::optional<CadraPaper>> AppStatePapers::openAttemptForReview(qint64 paperId, qint64 attemptId) {
    papersLoading = true;
    papersError.reset();
    state_.notifyListeners();
    try {
        CadraClient& client = state_.cadra().client();
        auto fetchPaper = client.getPaper(paperId);
        CadraPaper paper = co_await fetchPaper;
        auto fetchAttempt = client.getAttempt(attemptId);
        CadraAttempt attempt = co_await fetchAttempt;
        state_.cadra().currentPaper = paper;
        paperAttempt = std::make_shared<PaperAttempt>();
        restoreAnswers(*paperAttempt, attempt);
        trackedAttemptId = attempt.id;
        // The marks and the id are taken from the attempt before this move empties it.
        reviewAttempt = std::move(attempt);
        resumedAttempt.reset();
        papersLoading = false;
        state_.notifyListeners();
        co_return paper;
    } catch (const std::exception& error) {
        papersError = cadraErrorText(error);
        line(QStringLiteral("[Papers] review %1 failed: %2").arg(attemptId).arg(cadraFailureText(error)));
    }
    papersLoading = false;
    state_.notifyListeners();
    co_return std::nullopt;
}

// Works through requests one at a time, keeping only the newest one waiting. With paper 3 loading
// and calls for 5 and then 8, the loop fetches 3, then 8, and never 5; the callers for 5 and 8
// both complete when the loop ends.
QCoro::Task<void> AppStatePapers::loadPaperAttempts(qint64 paperId) {
    if (paperAttemptsLoading) {
        // Another paper's history (or this one's) is on its way: ask again once it lands, for
        // the newest paper only, and complete when that one is held.
        queuedAttemptsPaperId_ = paperId;
        if (const std::shared_ptr<PendingFlag> drain = attemptsDrain_) co_await drain->wait();
        co_return;
    }
    DrainGuard guard(attemptsDrain_);
    std::optional<qint64> next = paperId;
    while (next) {
        const qint64 id = *next;
        queuedAttemptsPaperId_.reset();
        paperAttemptsLoading = true;
        // The id changes and the rows are emptied before listeners are told, so they never see one
        // paper's rows under another paper's id.
        paperAttemptsPaperId = id;
        paperAttempts.clear();
        state_.notifyListeners();
        auto gate = state_.cadra().ensureCadraAuth(false);
        if (co_await gate) {
            try {
                auto request = state_.cadra().client().listAttempts(id);
                std::vector<CadraAttemptSummary> rows = co_await request;
                // Rows are kept only if the history still belongs to the paper they were asked for
                // when the reply arrives.
                if (paperAttemptsPaperId == id) paperAttempts = std::move(rows);
            } catch (const std::exception& error) {
                line(QStringLiteral("[Papers] attempts history load skipped: ") + cadraFailureText(error));
            }
        }
        paperAttemptsLoading = false;
        next = queuedAttemptsPaperId_;
        // A repeat request for the paper just fetched starts no second round: with 3 loaded and 3
        // queued, next becomes empty and the loop ends.
        if (next == id) next.reset();
        queuedAttemptsPaperId_.reset();
        state_.notifyListeners();
    }
}

QCoro::Task<void> AppStatePapers::saveAttemptProgress(CadraAnswers answers, CadraJsonText annotations) {
    if (!trackedAttemptId) co_return;
    // The attempt id is stored with the answers, so a save that waits while another paper is
    // opened still goes to its own attempt. Overwriting is what merges saves: with set A in
    // flight, B and then C arriving, the service gets A and then C.
    pendingSave_ = PendingSave{*trackedAttemptId, std::move(answers), std::move(annotations)};
    if (const std::shared_ptr<PendingFlag> drain = saveDrain_) {
        // The save in flight sends these answers next (or a newer set), after its own reply.
        co_await drain->wait();
        co_return;
    }
    DrainGuard guard(saveDrain_);
    while (pendingSave_) {
        // Taken out and the slot emptied before the request, so a set that arrives during the wait
        // fills the slot again and keeps the loop going.
        PendingSave save = std::move(*pendingSave_);
        pendingSave_.reset();
        try {
            auto request = state_.cadra().client().saveAttempt(save.attemptId, std::move(save.answers),
                                                               std::move(save.annotations));
            co_await request;
        } catch (const std::exception& error) {
            // A failed set is not sent again; the loop goes on with a newer one if it is waiting.
            line(QStringLiteral("[Papers] autosave skipped: ") + cadraFailureText(error));
        }
    }
}

QCoro::Task<std::optional<CadraAttempt>> AppStatePapers::submitTrackedAttempt(CadraAnswers answers,
                                                                              CadraJsonText annotations) {
    if (!trackedAttemptId) co_return std::nullopt;
    // Copied because trackedAttemptId can change or be cleared during the waits below.
    const qint64 attemptId = *trackedAttemptId;
    // The submission carries the final answers: a save still waiting is superseded, and the one in
    // flight must land before the submission so it cannot overwrite the graded answers.
    if (pendingSave_ && pendingSave_->attemptId == attemptId) pendingSave_.reset();
    while (const std::shared_ptr<PendingFlag> drain = saveDrain_) co_await drain->wait();
    auto submit = state_.cadra().client().submitAttempt(attemptId, std::move(answers), std::move(annotations));
    // Nothing catches here: on failure the caller gets the exception and the answers on screen
    // keep their earlier marks.
    CadraAttempt graded = co_await submit;
    if (paperAttempt) restoreAnswers(*paperAttempt, graded);
    // Refreshes the history so that it includes this submission. Request failures in there are
    // only logged, so they do not cost the caller its graded result.
    auto history = loadPaperAttempts(graded.paperId);
    co_await history;
    co_return graded;
}

QCoro::Task<bool> AppStatePapers::deletePaperAttempt(qint64 attemptId) {
    try {
        auto request = state_.cadra().client().deleteAttempt(attemptId);
        co_await request;
    } catch (const std::exception& error) {
        line(QStringLiteral("[Papers] delete attempt failed: ") + cadraFailureText(error));
        co_return false;
    }
    // Only after the service has confirmed, so a failed delete leaves the row visible. When
    // another paper's rows are held, nothing matches and nothing is erased.
    std::erase_if(paperAttempts, [&](const CadraAttemptSummary& row) { return row.id == attemptId; });
    // Keeps later saves and submits from addressing the deleted attempt.
    if (trackedAttemptId == attemptId) trackedAttemptId.reset();
    state_.notifyListeners();
    co_return true;
}

// An autosave still waiting is not cancelled: it carries its own attempt id and is sent even
// though the slot is now empty.
void AppStatePapers::endPaperAttempt() {
    clearSlot();
    coachFocusQuestions.clear();
    state_.notifyListeners();
}

// --- coach -----------------------------------------------------------------------------------------

QCoro::Task<void> AppStatePapers::loadCoachQuestions(bool force, std::optional<QString> subject,
                                                     std::optional<QString> topic) {
    if (coachQuestionsLoading) co_return;
    // With questions or an error held, an unforced call returns without looking at subject or
    // topic; changing the subject therefore takes reloadCoachQuestions.
    if (!force && (!coachQuestions.empty() || coachError)) co_return;
    coachQuestionsLoading = true;
    coachError.reset();
    // A blank subject such as two spaces counts as none here, so the coach does not switch to
    // showing a single subject.
    coachSubject = subject && !subject->trimmed().isEmpty() ? subject : std::nullopt;
    state_.notifyListeners();
    try {
        auto request = state_.cadra().client().getQuestions(10, subject.value_or(QString()), topic.value_or(QString()));
        CadraQuestionsPage page = co_await request;
        coachQuestions = std::move(page.questions);
        if (coachQuestions.empty()) coachError = questionsEmptyText();
    } catch (const std::exception& error) {
        coachError = cadraErrorText(error);
        line(QStringLiteral("[Coach] questions load failed: ") + cadraFailureText(error));
    }
    coachQuestionsLoading = false;
    state_.notifyListeners();
}

// Sets no error text: a refused sign-in and a failed request both leave an empty list, which looks
// the same as nothing being due.
QCoro::Task<void> AppStatePapers::loadDueReviews() {
    if (dueReviewsLoading) co_return;
    dueReviewsLoading = true;
    state_.notifyListeners();
    auto gate = state_.cadra().ensureCadraAuth(false);
    if (!co_await gate) {
        dueReviews.clear();
    } else {
        try {
            auto request = state_.cadra().client().getDueReviews();
            dueReviews = co_await request;
        } catch (const std::exception& error) {
            line(QStringLiteral("[Coach] due reviews load skipped: ") + cadraFailureText(error));
            dueReviews.clear();
        }
    }
    dueReviewsLoading = false;
    state_.notifyListeners();
}

// Takes the questions by value, because they may come from the very paper that clearSlot drops.
// Closing the paper first leaves the focus questions as the ones the coach works on.
void AppStatePapers::startCoachFromMock(std::vector<CadraQuestion> questions) {
    clearSlot();
    coachSubject.reset();
    coachFocusQuestions = std::move(questions);
    coachError.reset();
    state_.notifyListeners();
}

void AppStatePapers::startCoachFromReviews() {
    // Without this check an empty list would still close the open paper. The call below passes a
    // copy, so dueReviews itself stays filled.
    if (dueReviews.empty()) return;
    startCoachFromMock(dueReviews);
}

QCoro::Task<std::optional<CadraGradeItem>> AppStatePapers::gradeCoachAnswer(qint64 questionId, qint64 choice) {
    try {
        auto request = state_.cadra().client().gradeQuestions({{questionId, choice}}, std::nullopt);
        const CadraGradeResult result = co_await request;
        for (const CadraGradeItem& row : result.results)
            if (row.questionId == questionId) co_return row;
        // Only one question was sent, so a reply whose ids do not match still yields its first
        // row.
        if (!result.results.empty()) co_return result.results.front();
    } catch (const std::exception& error) {
        line(QStringLiteral("[Coach] grade failed: ") + cadraFailureText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<void> AppStatePapers::recordCoachReview(CadraQuestion question, QuestionOutcome outcome,
                                                    std::optional<AttemptConfidence> confidence,
                                                    std::optional<bool> correct) {
    if (outcome == QuestionOutcome::none) co_return;
    try {
        // Inside the try, so an exception from the sign-in also ends as a console line and never
        // reaches the caller.
        auto gate = state_.cadra().ensureCadraAuth(false);
        if (!co_await gate) co_return;
        std::optional<QString> wireConfidence;
        if (confidence) wireConfidence = attemptConfidenceWire(*confidence);
        auto request =
            state_.cadra().client().recordReview(question.id, questionOutcomeWire(outcome), wireConfidence, correct);
        co_await request;
    } catch (const std::exception& error) {
        line(QStringLiteral("[Coach] review record skipped: ") + cadraFailureText(error));
    }
}

void AppStatePapers::logCoachOutcome(const CadraQuestion& question, QuestionOutcome outcome) {
    const std::optional<QString> event = questionOutcomeJournalEvent(outcome);
    if (!event) return;
    state_.cadra().logJournal(*event, QStringLiteral("question"), question.id);
}

// The assignments run in the order of the keys in the message, so moving one changes the message.
// Unset latex, solution, studentText and confidence are left out, while an unset choice or mark is
// sent as null.
QByteArray AppStatePapers::coachContext(const CadraQuestion& question, const QuestionAttempt& record) {
    CadraJson m = CadraJson::object();
    m["type"] = "coach";
    m["questionId"] = question.id;
    m["subject"] = question.subject.toStdString();
    m["topic"] = question.topic.toStdString();
    m["questionText"] = question.questionText.toStdString();
    if (question.latexContent) m["latex"] = question.latexContent->toStdString();
    CadraJson options = CadraJson::array();
    for (const CadraOption& o : question.options)
        options.push_back(
            {{"label", o.label.toStdString()}, {"text", o.text.toStdString()}, {"isCorrect", o.isCorrect}});
    m["options"] = std::move(options);
    if (question.solution) m["solution"] = question.solution->toStdString();
    m["studentChoice"] = record.choice ? CadraJson(*record.choice) : CadraJson(nullptr);
    if (record.text) m["studentText"] = record.text->toStdString();
    m["correct"] = record.correct ? CadraJson(*record.correct) : CadraJson(nullptr);
    // Choice -1 stands for "don't know": it gives studentChoice -1 and dontKnow true, while no
    // choice at all gives null and false.
    m["dontKnow"] = record.choice == -1;
    if (record.confidence) m["confidence"] = attemptConfidenceWire(*record.confidence).toStdString();
    return QByteArray::fromStdString(m.dump());
}

void AppStatePapers::forwardCoachContext(const CadraQuestion& question, const QuestionAttempt& record) {
    // A missing hook counts as not connected. The context is then dropped, not kept for later.
    if (!brioConnected || !brioConnected()) return;
    if (sendControl) sendControl(QString::fromUtf8(coachContext(question, record)));
}

} // namespace quirn
