/*
 * Holds the answers, ink and clock of a timed paper: a student's move edits a map keyed by
 * question id and raises the dirty flag, and saveProgress() later sends answers and annotations
 * together through AppState. sync() must have seen the questions first, because the answers, the
 * annotations and the missed list walk paper_, not the filtered list. A result closes the paper to
 * saving, selecting, skipping and submitting. Submission runs as a coroutine that checks a weak
 * token after its waits before it touches members.
 */
#include "desk/exam/exam_session.h"

#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_papers.h"

#include <algorithm>
#include <set>

namespace quirn {

namespace {
// Handed out by reference for a question without an entry, so reading a state neither grows the
// map nor leaves a dangling reference.
const ExamQuestionState kEmptyState;
}

ExamSession::ExamSession(AppState& state, Clock& clock) : state_(state), clock_(clock) {}

// close() may already have run by hand; the flag keeps the destructor from saving a second time.
ExamSession::~ExamSession() {
    if (!closed_) close();
}

void ExamSession::changed() {
    if (onChanged) onChanged();
}

void ExamSession::start() {
    const auto& paper = state_.cadra().currentPaper;
    // A 90 minute paper starts at 5400 seconds. Without a paper, or with a duration of zero or
    // less, kPracticeSeconds stays, which reads 3:00:00.
    if (paper && paper->durationMins > 0) secondsLeft_ = int(paper->durationMins * 60);
    if (!reviewing()) ticker_ = clock_.every(kTickMs, [this] { tick(); });
    Log::i(QStringLiteral("Exam"), QStringLiteral("exam opened"),
           nlohmann::ordered_json{{"clock", clockText(secondsLeft_).toStdString()}, {"reviewing", reviewing()}});
}

void ExamSession::close() {
    closed_ = true;
    ticker_.reset();
    saveProgress();
}

bool ExamSession::reviewing() const {
    return state_.papers().reviewAttempt.has_value();
}

const std::vector<CadraQuestion>& ExamSession::shown() const {
    return state_.cadra().examQuestions;
}

void ExamSession::sync() {
    std::set<qint64> seen;
    for (const CadraQuestion& q : paper_) seen.insert(q.id);
    // insert().second is true only on first sight, so a paper with 1, 2, 3 and a list with 3, 4
    // give 1, 2, 3, 4, and repeated calls add nothing.
    const auto take = [&](const std::vector<CadraQuestion>& list) {
        for (const CadraQuestion& q : list)
            if (seen.insert(q.id).second) paper_.push_back(q);
    };
    if (const auto& paper = state_.cadra().currentPaper) take(paper->questions);
    const auto& list = shown();
    take(list);
    // The chips are gathered only while no filter is set: a filtered list would name just its own
    // subject, and the others could not be picked.
    if (!subject_ && subjects_.isEmpty() && !list.empty())
        for (const CadraQuestion& q : list)
            if (!q.subject.isEmpty() && !subjects_.contains(q.subject)) subjects_.append(q.subject);
    // restoreFromAttempt() drops answers to ids missing from paper_, so it waits until questions
    // have arrived. The flag is set even without an attempt, so later rebuilds cannot overwrite
    // newer answers.
    if (!attemptApplied_ && !list.empty()) {
        attemptApplied_ = true;
        restoreFromAttempt();
    }
    // A filter can shorten the list under the index: position 7 in a list of 5 becomes 4.
    index_ = list.empty() ? 0 : std::clamp(index_, 0, int(list.size()) - 1);
}

void ExamSession::restoreFromAttempt() {
    const auto& papers = state_.papers();
    // An attempt under review wins over a resumed one.
    const CadraAttempt* attempt = papers.reviewAttempt    ? &*papers.reviewAttempt
                                  : papers.resumedAttempt ? &*papers.resumedAttempt
                                                          : nullptr;
    if (!attempt) return;
    std::vector<qint64> ids;
    for (const CadraQuestion& q : paper_) ids.push_back(q.id);
    const std::set<qint64> known(ids.begin(), ids.end());
    for (const auto& [id, choice] : attempt->answers) {
        if (!known.count(id)) continue;
        ExamQuestionState& s = perQuestion_[id];
        // answersMap() writes -1 for no choice and a skip clears the choice, so a question skipped
        // earlier comes back as not tried.
        if (choice < 0) {
            s.choice.reset();
            s.status = QStatus::notTried;
        } else {
            s.choice = int(choice);
            s.status = QStatus::answered;
        }
    }
    if (attempt->isSubmitted()) result_ = attempt->gradeResult();
    QStringList problems;
    AttemptInk ink = readAttemptAnnotations(attempt->annotations, ids, &problems);
    for (const QString& p : problems) Log::w(QStringLiteral("Exam"), QStringLiteral("attempt annotations skipped"), p);
    for (auto& [id, list] : ink.underlines) perQuestion_[id].underlines = std::move(list);
    for (auto& [id, list] : ink.rough) perQuestion_[id].rough = std::move(list);
    for (auto& [id, list] : ink.textMarks) perQuestion_[id].textMarks = std::move(list);
    // Text cached before this point would lack the restored ink.
    annotationsCache_.forgetAll();
}

// The pointer leads into the state's own list, so it must not be kept across a reload of the
// questions.
const CadraQuestion* ExamSession::currentQuestion() const {
    const auto& list = shown();
    if (index_ < 0 || index_ >= int(list.size())) return nullptr;
    return &list[std::size_t(index_)];
}

const ExamQuestionState& ExamSession::stateOf(qint64 questionId) const {
    auto it = perQuestion_.find(questionId);
    return it == perQuestion_.end() ? kEmptyState : it->second;
}

// Adds an entry on first use. The reference outlives later additions, because std::map does not
// move its nodes.
ExamQuestionState& ExamSession::current() {
    static ExamQuestionState scratch; // only when there is no question; never read back
    const CadraQuestion* q = currentQuestion();
    if (!q) {
        scratch = {};
        return scratch;
    }
    return perQuestion_[q->id];
}

std::vector<QStatus> ExamSession::statuses() const {
    std::vector<QStatus> out;
    for (const CadraQuestion& q : shown()) out.push_back(stateOf(q.id).status);
    return out;
}

int ExamSession::answeredCount() const {
    const auto s = statuses();
    return int(std::count(s.begin(), s.end(), QStatus::answered));
}

// 5025 seconds read 1:23:45; the hours are not padded.
QString ExamSession::clockText(int seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int ExamSession::correctIndexOf(qint64 questionId) const {
    if (!result_) return -1;
    const auto items = result_->byQuestionId();
    auto it = items.find(questionId);
    return it == items.end() ? -1 : int(it->second.correctIndex);
}

std::vector<std::optional<bool>> ExamSession::grades() const {
    std::vector<std::optional<bool>> out;
    if (!result_) return out;
    const auto items = result_->byQuestionId();
    for (const CadraQuestion& q : shown()) {
        auto it = items.find(q.id);
        out.push_back(it == items.end() ? std::nullopt : std::optional<bool>(it->second.isCorrect));
    }
    return out;
}

std::vector<CadraQuestion> ExamSession::missedQuestions() const {
    std::vector<CadraQuestion> out;
    if (!result_) return out;
    const auto items = result_->byQuestionId();
    // Walks the whole paper, so missed questions hidden by the subject filter count too.
    for (const CadraQuestion& q : paper_) {
        auto it = items.find(q.id);
        if (it == items.end() || !it->second.isCorrect) out.push_back(q);
    }
    return out;
}

CadraAnswers ExamSession::answersMap() const {
    CadraAnswers out;
    for (const CadraQuestion& q : paper_) out.emplace_back(q.id, stateOf(q.id).choice.value_or(-1));
    return out;
}

CadraJsonText ExamSession::annotations() {
    std::vector<qint64> ids;
    ids.reserve(paper_.size());
    for (const CadraQuestion& q : paper_) ids.push_back(q.id);
    return annotationsCache_.annotations(ids, [this](qint64 id) {
        const ExamQuestionState& s = stateOf(id);
        return questionInkText(s.underlines, s.rough, s.textMarks);
    });
}

// Callers run this before they edit the ink. The order does not matter, since the text is rebuilt
// only when annotations() is next called.
void ExamSession::inkChanged(qint64 questionId) {
    annotationsCache_.forget(questionId);
    dirty_ = true;
}

// Out of range positions are clamped: 12 in a paper of 10 lands on index 9. Staying in place
// neither saves nor rebuilds.
void ExamSession::go(int position) {
    const int count = int(shown().size());
    if (count == 0) return;
    const int target = std::clamp(position, 0, count - 1);
    if (target == index_) return;
    saveProgress();
    index_ = target;
    changed();
}

void ExamSession::skip() {
    // A scored paper (and one under review) is marked as it was: nothing is skipped any more.
    if (result_ || !currentQuestion()) return;
    saveProgress(); // carries the state from before the skip
    // Raised after the save above, so the skip itself goes out with the next one.
    dirty_ = true;
    ExamQuestionState& s = current();
    s.status = QStatus::skipped;
    s.choice.reset();
    if (index_ + 1 < int(shown().size())) ++index_;
    changed();
}

void ExamSession::select(int option) {
    if (reviewing() || result_ || !currentQuestion()) return;
    dirty_ = true;
    ExamQuestionState& s = current();
    s.choice = option;
    s.status = QStatus::answered;
    changed();
    saveProgress();
}

// Ink is not sent at once; it waits for the next save, such as a move to another question or
// closing.
void ExamSession::commitInk(AnnotPtr annot) {
    const CadraQuestion* q = currentQuestion();
    if (!q || !annot) return;
    inkChanged(q->id);
    current().underlines.push_back(std::move(annot));
    changed();
}

void ExamSession::undoInk() {
    const CadraQuestion* q = currentQuestion();
    if (!q || current().underlines.empty()) return;
    inkChanged(q->id);
    current().underlines.pop_back();
    changed();
}

// Unlike commitInk(), this does not call changed(), so the window is not asked to rebuild.
void ExamSession::setRough(std::vector<StrokePtr> strokes) {
    const CadraQuestion* q = currentQuestion();
    if (!q) return;
    inkChanged(q->id);
    current().rough = std::move(strokes);
}

bool ExamSession::hasTextMark(const reading::StudentMark& mark) const {
    const CadraQuestion* q = currentQuestion();
    if (!q) return false;
    const auto& marks = stateOf(q->id).textMarks;
    return std::find(marks.begin(), marks.end(), mark) != marks.end();
}

void ExamSession::toggleTextMark(const reading::StudentMark& mark) {
    const CadraQuestion* q = currentQuestion();
    if (!q) return;
    inkChanged(q->id);
    auto& marks = current().textMarks;
    if (auto it = std::find(marks.begin(), marks.end(), mark); it != marks.end())
        marks.erase(it);
    else
        marks.push_back(mark);
    changed();
    saveProgress();
}

void ExamSession::setSubject(std::optional<QString> subject) {
    if (subject && subject->isEmpty()) subject.reset();
    if (subject == subject_) return;
    subject_ = subject;
    // The old position means nothing in another subject's list. The reload finishes later, so the
    // rebuild below can still see the previous questions.
    index_ = 0;
    changed();
    auto reloading = state_.cadra().reloadExamQuestions(subject_);
}

void ExamSession::saveProgress() {
    if (reviewing() || result_ || !dirty_ || !state_.papers().trackedAttemptId) return;
    // Cleared before the request starts, so an edit made while it runs raises the flag again and
    // is saved next time.
    dirty_ = false;
    auto saving = state_.papers().saveAttemptProgress(answersMap(), annotations());
}

void ExamSession::submit() {
    if (submitting_ || result_) return;
    submitting_ = true;
    changed();
    // The task object is dropped here, but a QCoro task goes on running without it; runSubmit()
    // therefore has to cope with the session being destroyed meanwhile.
    auto running = runSubmit();
}

QCoro::Task<void> ExamSession::runSubmit() {
    std::weak_ptr<Alive> alive = alive_;
    // Taken once before the first wait, so the tracked submission and the fallback below grade the
    // same answers.
    const CadraAnswers answers = answersMap();
    std::optional<CadraGradeResult> result;
    bool tracked = false;
    if (state_.papers().trackedAttemptId) {
        tracked = true;
        try {
            auto submitting = state_.papers().submitTrackedAttempt(answers, annotations());
            std::optional<CadraAttempt> reply = co_await submitting;
            if (alive.expired()) co_return;
            // An empty reply turns to gradePaper() below. An exception leaves tracked set, so
            // there is no second attempt and the student is told that scoring failed.
            if (reply)
                result = reply->gradeResult();
            else
                tracked = false;
        } catch (const std::exception& e) {
            if (alive.expired()) co_return;
            Log::w(QStringLiteral("Exam"), QStringLiteral("submission failed"), e);
        }
    }
    if (!tracked) {
        auto grading = state_.cadra().gradePaper(answers, subject_);
        result = co_await grading;
        if (alive.expired()) co_return;
    }
    // Released on failure as well, so the student can submit again; result_ then stays empty.
    submitting_ = false;
    result_ = result;
    if (!result_) {
        changed();
        if (onNotice) onNotice(kScoreFailed);
        co_return;
    }
    dirty_ = false;
    ticker_.reset();
    Log::i(QStringLiteral("Exam"), QStringLiteral("paper scored"),
           nlohmann::ordered_json{{"correct", result_->correct}, {"total", result_->total}});
    changed();
    if (onResult) onResult(*result_, missedQuestions());
}

void ExamSession::tick() {
    if (secondsLeft_ > 0) {
        --secondsLeft_;
        changed();
        return;
    }
    // Dropped before submitting, so an automatic submission that fails is not repeated by the
    // clock. If one is already running, the clock just stops.
    ticker_.reset();
    if (!result_ && !submitting_) submit();
}

} // namespace quirn
