// AppStateCadra: plans and progress, the syllabus, the library and search, exam questions and
// the placement check.
#include "state/app_state_cadra.h"

#include "state/app_state.h"

namespace quirn {

// --- plans and progress ----------------------------------------------------------------------------

QCoro::Task<std::optional<CadraStudyPlan>> AppStateCadra::previewPlan(qint64 goalId, CadraDeclared declared) {
    // planError and planBusy are shared with acceptPlan, so either call clears the error the other
    // left.
    planError.reset();
    planBusy = true;
    state_.notifyListeners();
    // Declared outside the try so the flag is cleared and listeners are told before the plan is
    // returned; after a failure it is still nullopt.
    std::optional<CadraStudyPlan> plan;
    try {
        plan = co_await client().previewPlan(goalId, declared);
    } catch (const std::exception& error) {
        planError = cadraErrorText(error);
        failed("plan preview", error);
    }
    planBusy = false;
    state_.notifyListeners();
    co_return plan;
}

QCoro::Task<bool> AppStateCadra::acceptPlan(qint64 goalId, CadraDeclared declared) {
    planError.reset();
    planBusy = true;
    state_.notifyListeners();
    // Records only whether createPlan succeeded. Trouble in the follow-up load does not turn an
    // accepted plan into a failure.
    bool created = false;
    try {
        co_await client().createPlan(goalId, declared);
        created = true;
    } catch (const std::exception& error) {
        planError = cadraErrorText(error);
        failed("plan accept", error);
    }
    // planBusy stays set until this load is done. loadToday puts its own failure in todayError,
    // not planError.
    if (created) co_await loadToday(goalId);
    planBusy = false;
    state_.notifyListeners();
    co_return created;
}

QCoro::Task<void> AppStateCadra::loadToday(qint64 goalId, std::optional<qint64> budgetMins) {
    // A second call while one runs is dropped, even for another goal or budget. Otherwise the call
    // goes to the service, since a day already held is not treated as a cache.
    if (todayLoading) co_return;
    todayLoading = true;
    todayError.reset();
    state_.notifyListeners();
    try {
        today = co_await client().getToday(goalId, budgetMins);
    } catch (const std::exception& error) {
        todayError = cadraErrorText(error);
        // The old day is dropped, so a failed load for one goal does not leave another goal's
        // tasks on show.
        today.reset();
        failed("today load", error);
    }
    todayLoading = false;
    state_.notifyListeners();
}

// Has no busy flag, error field or notification: the caller learns the outcome from the result
// alone, and the failure text goes to the console.
QCoro::Task<bool> AppStateCadra::closeDay(qint64 goalId, qint64 effort, QString slipped, QString stuck) {
    try {
        co_await client().closeDay(goalId, effort, slipped, stuck);
        co_return true;
    } catch (const std::exception& error) {
        failed("close day", error);
    }
    co_return false;
}

QCoro::Task<void> AppStateCadra::loadPace(qint64 goalId) {
    if (paceLoading) co_return;
    paceLoading = true;
    paceError.reset();
    state_.notifyListeners();
    try {
        paceByGoal[goalId] = co_await client().getPace(goalId);
    } catch (const std::exception& error) {
        paceError = cadraErrorText(error);
        // Removes only this goal's entry; the pace of other goals stays usable. paceError, in
        // contrast, is one text for all goals.
        paceByGoal.erase(goalId);
        failed("pace load", error);
    }
    paceLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::loadMastery(qint64 goalId) {
    if (masteryLoading) co_return;
    masteryLoading = true;
    state_.notifyListeners();
    try {
        // Built aside and swapped in whole, so topics absent from the new reply disappear and a
        // failed load keeps the old map. The map holds one goal at a time: loading goal 2 replaces
        // what goal 1 had.
        std::map<qint64, CadraMastery> fresh;
        const std::vector<CadraMastery> items = co_await client().getMastery(goalId);
        // Should a topic come twice in the reply, the later entry wins.
        for (const CadraMastery& m : items) fresh[m.topicId] = m;
        masteryByTopic = std::move(fresh);
    } catch (const std::exception& error) {
        // Mastery has no error field, so a failure is only printed.
        failed("mastery load", error);
    }
    masteryLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::loadWeekReview(qint64 goalId, std::optional<QString> weekOf) {
    if (weekReviewLoading) co_return;
    weekReviewLoading = true;
    weekReviewError.reset();
    state_.notifyListeners();
    try {
        weekReview = co_await client().getWeekReview(goalId, weekOf);
    } catch (const std::exception& error) {
        weekReviewError = cadraErrorText(error);
        // Clears the review too, so an earlier week is not shown as the one just asked for.
        weekReview.reset();
        failed("week review load", error);
    }
    weekReviewLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::proposeRevision(qint64 goalId, QString instruction) {
    revisionBusy = true;
    revisionError.reset();
    // The old proposal goes before the request starts. While the new one is awaited applyRevision
    // finds nothing and returns false, so an outdated proposal cannot be applied.
    revision.reset();
    state_.notifyListeners();
    try {
        revision = co_await client().proposeRevision(goalId, instruction);
    } catch (const std::exception& error) {
        revisionError = cadraErrorText(error);
        failed("plan revision", error);
    }
    revisionBusy = false;
    state_.notifyListeners();
}

QCoro::Task<bool> AppStateCadra::applyRevision(qint64 goalId) {
    // The service is told which proposal to apply by its id, so without a held one there is
    // nothing to send.
    if (!revision) co_return false;
    revisionBusy = true;
    revisionError.reset();
    state_.notifyListeners();
    bool applied = false;
    try {
        co_await client().applyRevision(goalId, revision->id);
        applied = true;
    } catch (const std::exception& error) {
        revisionError = cadraErrorText(error);
        failed("apply revision", error);
    }
    // The proposal is dropped only on success; after a failure it stays and can be applied again.
    // Today and the pace are reloaded because the plan changed, one after the other, with
    // revisionBusy still set.
    if (applied) {
        revision.reset();
        co_await loadToday(goalId);
        co_await loadPace(goalId);
    }
    revisionBusy = false;
    state_.notifyListeners();
    co_return applied;
}

QCoro::Task<void> AppStateCadra::declineRevision(qint64 goalId) {
    // Moving from an optional leaves it engaged with a moved-from value, so the reset below is
    // what makes revision empty.
    const std::optional<CadraRevision> held = std::move(revision);
    revision.reset();
    // The proposal vanishes from the window before the service answers. A failed decline is
    // printed and does not bring it back.
    state_.notifyListeners();
    if (!held) co_return;
    try {
        co_await client().declineRevision(goalId, held->id);
    } catch (const std::exception& error) {
        failed("decline revision", error);
    }
}

// Purely local: it also clears the error, but unlike declineRevision it does not tell the service.
void AppStateCadra::clearRevision() {
    revision.reset();
    revisionError.reset();
    state_.notifyListeners();
}

// --- syllabus, library, search ---------------------------------------------------------------------

QCoro::Task<void> AppStateCadra::loadSyllabus(bool force) {
    if (syllabusLoading) co_return;
    // A held syllabus and a held error both count as an answer, so an unforced call after a
    // failure does not ask again. loadLesson relies on this to look up a first topic cheaply.
    if (!force && (syllabus || syllabusError)) co_return;
    syllabusLoading = true;
    syllabusError.reset();
    state_.notifyListeners();
    try {
        const std::optional<qint64> course = co_await resolveCourseId();
        if (!course) throw CadraRefusal(noCourseReason());
        // Assigned only once the reply is there, so during a forced reload, or after it fails, the
        // earlier syllabus remains.
        syllabus = co_await client().getSyllabus(*course);
    } catch (const std::exception& error) {
        syllabusError = cadraErrorText(error);
        failed("syllabus load", error);
    }
    syllabusLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::loadCatalog(bool force) {
    if (catalogLoading) co_return;
    // Only a filled catalog counts as loaded. After an error or an empty reply the next unforced
    // call asks again, unlike the syllabus.
    if (!force && !catalog.empty()) co_return;
    catalogLoading = true;
    catalogError.reset();
    state_.notifyListeners();
    try {
        catalog = co_await client().listPublicCourses();
    } catch (const std::exception& error) {
        catalogError = cadraErrorText(error);
        failed("catalog load", error);
    }
    catalogLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::loadCatalogCourse(qint64 courseId, bool force) {
    // There is no loading flag, so details of several courses may be fetched side by side; each
    // course is cached under its own id.
    if (!force && catalogCourses.count(courseId)) co_return;
    catalogCourseError.reset();
    state_.notifyListeners();
    try {
        CadraPublicCourseDetail detail = co_await client().getPublicCourse(courseId);
        std::map<qint64, CadraPublicCourseDetail> next = catalogCourses; // as it is now, with every load's entry
        next[courseId] = std::move(detail);
        catalogCourses = std::move(next);
    } catch (const std::exception& error) {
        catalogCourseError = cadraErrorText(error);
        failed("catalog course load", error);
    }
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::searchEncyclopedia(QString query) {
    // Each search takes the next number. If "cell" is 1 and "cell wall" is 2, a late reply to the
    // first compares 1 with 2 and is dropped. Searches are not blocked while one runs, as the
    // newest must win.
    const qint64 generation = ++searchGeneration_;
    encyclopediaQuery = query;
    encyclopediaSearching = true;
    encyclopediaError.reset();
    state_.notifyListeners();
    // Reply and error wait in locals until the number is checked, so an overtaken search changes
    // no field, though its failure is still printed.
    std::optional<std::vector<CadraEncyclopediaResult>> hits;
    std::optional<QString> error;
    try {
        hits = co_await client().searchEncyclopedia(query);
    } catch (const std::exception& e) {
        error = cadraErrorText(e);
        failed("encyclopedia search", e);
    }
    if (generation != searchGeneration_) co_return; // a later search owns the fields now
    // After a failed search the earlier hits stay beside the new error.
    if (hits) encyclopediaResults = std::move(*hits);
    encyclopediaError = error;
    encyclopediaSearching = false;
    state_.notifyListeners();
}

// --- exam questions --------------------------------------------------------------------------------

QCoro::Task<void> AppStateCadra::loadExamQuestions(bool force, std::optional<QString> subject) {
    // An open paper is served from memory, so force plays no part. This comes before the loading
    // guard, so the switch to a paper does not wait for a practice load.
    if (currentPaper && !currentPaper->questions.empty()) {
        ++examGeneration_; // any practice load still in flight must not replace these
        std::vector<CadraQuestion> picked;
        // An unset and an empty subject both mean the whole paper.
        for (const CadraQuestion& q : currentPaper->questions)
            if (!subject || subject->isEmpty() || q.subject == *subject) picked.push_back(q);
        examQuestions = std::move(picked);
        // A paper with questions can still have none for the chosen subject; otherwise any older
        // error is cleared here.
        examQuestionsError =
            examQuestions.empty() ? std::optional(QStringLiteral("No questions in this section.")) : std::nullopt;
        // Has to be cleared here, because the practice load being replaced returns early without
        // touching the flag.
        examQuestionsLoading = false;
        state_.notifyListeners();
        co_return;
    }
    if (examQuestionsLoading) co_return;
    // An error counts as an answer, and so do questions loaded for another subject: a change of
    // subject needs force.
    if (!force && (!examQuestions.empty() || examQuestionsError)) co_return;
    const qint64 generation = ++examGeneration_;
    examQuestionsLoading = true;
    examQuestionsError.reset();
    state_.notifyListeners();
    try {
        CadraQuestionsPage page = co_await client().getQuestions(30, subject.value_or(QString()));
        // Leaves the loading flag alone as well, since by now it belongs to whoever raised the
        // number.
        if (generation != examGeneration_) co_return; // the exam moved on to a paper meanwhile
        examQuestions = std::move(page.questions);
        if (examQuestions.empty()) examQuestionsError = QStringLiteral("No questions available yet.");
    } catch (const std::exception& error) {
        if (generation != examGeneration_) co_return;
        examQuestionsError = cadraErrorText(error);
        failed("questions load", error);
    }
    examQuestionsLoading = false;
    state_.notifyListeners();
}

QCoro::Task<std::optional<CadraGradeResult>> AppStateCadra::gradePaper(CadraAnswers answers,
                                                                       std::optional<QString> subject) {
    try {
        // The result is not looked at: the grading request follows either way, and an exception
        // from it ends in the catch.
        co_await ensureCadraAuth();
        CadraGradeResult result = co_await client().gradeQuestions(answers, subject);
        logJournal(QStringLiteral("final_submit"), QStringLiteral("exam"));
        // Refreshes the reminders only if some are on show. The reload is not awaited, so the
        // grade is returned without waiting for it.
        if (!notifications.empty()) {
            auto reloading = loadNotifications(true);
            (void)reloading;
        }
        co_return result;
    } catch (const std::exception& error) {
        line(QStringLiteral("[Cadra] grade failed: ") + cadraFailureText(error));
    }
    co_return std::nullopt;
}

// --- the placement check ---------------------------------------------------------------------------

bool AppStateCadra::diagnosticTaken() const {
    // No dashboard, or a level of blanks only, counts as not taken. Callers need the dashboard
    // loaded for a meaningful answer.
    return studyDashboard && !studyDashboard->overallLevel.trimmed().isEmpty();
}

QCoro::Task<void> AppStateCadra::loadDiagnostic(bool force) {
    if (diagnosticLoading) co_return;
    if (!force && (!diagnosticQuestions.empty() || diagnosticError)) co_return;
    diagnosticLoading = true;
    diagnosticError.reset();
    state_.notifyListeners();
    try {
        const std::optional<qint64> course = co_await resolveCourseId();
        if (!course) throw CadraRefusal(noCourseReason());
        const bool authorised = co_await ensureCadraAuth();
        if (!authorised) throw CadraRefusal(QStringLiteral("Sign in with Google to start the check."));
        // Must come before diagnosticTaken, which reads the dashboard. The history is then fetched
        // alongside, without holding up the questions.
        if (!studyDashboard) co_await loadStudyDashboard(false);
        if (diagnosticTaken()) {
            auto history = loadDiagnosticHistory();
            (void)history;
        }
        diagnosticQuestions = co_await client().getPreliminaryAssessment(*course);
        // An empty reply is stored as an error, so the window has a text and unforced calls stop
        // asking.
        if (diagnosticQuestions.empty()) diagnosticError = QStringLiteral("No placement check available yet.");
    } catch (const std::exception& error) {
        diagnosticError = cadraErrorText(error);
        failed("diagnostic load", error);
    }
    diagnosticLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::loadDiagnosticHistory() {
    try {
        const std::optional<qint64> course = co_await resolveCourseId();
        if (!course) co_return;
        const bool authorised = co_await ensureCadraAuth();
        if (!authorised) co_return;
        // Assigned only on success, so a failed load keeps the earlier history.
        diagnosticHistory = co_await client().getAssessmentHistory(*course);
        state_.notifyListeners();
    } catch (const std::exception& error) {
        line(QStringLiteral("[Cadra] history load failed: ") + cadraFailureText(error));
    }
}

QCoro::Task<bool> AppStateCadra::gradeDiagnostic(std::vector<CadraQuestion> questions,
                                                 std::vector<std::pair<int, qint64>> answers) {
    try {
        CadraAnswers byId;
        // Turns positions into question ids and skips positions outside the list. With 3
        // questions, the pairs (0, 2) and (3, 1) leave only choice 2 for the first question.
        for (const auto& [index, choice] : answers)
            if (index >= 0 && size_t(index) < questions.size()) byId.emplace_back(questions[size_t(index)].id, choice);
        const std::optional<qint64> course = co_await resolveCourseId();
        if (!course) co_return false;
        const CadraAssessmentResult result = co_await client().submitAssessment(*course, byId);
        diagnosticLevel = result.level;
        logJournal(QStringLiteral("assessment_complete"), QStringLiteral("assessment"));
        // Awaited, unlike the history below, because diagnosticTaken reads the level from the
        // dashboard and should see the new one when the caller resumes.
        co_await loadStudyDashboard(true);
        auto history = loadDiagnosticHistory();
        (void)history;
        if (!notifications.empty()) {
            auto reloading = loadNotifications(true);
            (void)reloading;
        }
        co_return true;
    } catch (const std::exception& error) {
        line(QStringLiteral("[Cadra] diagnostic submit failed: ") + cadraFailureText(error));
    }
    co_return false;
}

} // namespace quirn
