/*
 * Reads questions, papers, grading and attempts from JSON, and derives a few results from them:
 * lookups by question id, a question count and a grade result for a stored attempt. Model lists
 * here are read strictly, so a single item that is no object throws instead of being dropped. The
 * answers of an attempt are the exception: they are walked by hand into two containers. byId()
 * serves both types that hold grade items, and checkSubject() runs data that is checked but not
 * stored through the list reader.
 */
#include "cadra/cadra_question_models.h"

namespace quirn {

CadraOption CadraOption::read(const CadraJson& json) {
    JsonFields f(json, "CadraOption");
    // Filled by position in the member order label, text, isCorrect.
    return {f.text("label"), f.text("text"), f.flagTrueOnly("isCorrect")};
}

CadraQuestion CadraQuestion::read(const CadraJson& json) {
    JsonFields f(json, "CadraQuestion");
    CadraQuestion q;
    // Absent or null throws, since grades refer to questions by this id and a fallback of 0 would
    // make several questions collide.
    q.id = f.requiredInteger("id");
    q.subject = f.text("subject");
    q.topic = f.text("topic");
    f.dropNumber("year");
    f.dropOptText("level");
    q.marks = f.real("marks");
    q.questionType = f.text("questionType", QStringLiteral("MCQ"));
    q.questionText = f.text("questionText");
    // Optional, so a missing text differs from an empty one.
    q.latexContent = f.optText("latexContent");
    f.dropOptText("diagramUrl");
    q.solution = f.optText("solution");
    q.options = f.strict("options", CadraOption::read);
    return q;
}

CadraQuestionsPage CadraQuestionsPage::read(const CadraJson& json) {
    JsonFields f(json, "CadraQuestionsPage");
    CadraQuestionsPage p;
    p.questions = f.strict("questions", CadraQuestion::read);
    f.dropNumber("totalCount");
    f.dropNumber("page");
    f.dropNumber("limit");
    f.dropNumber("totalPages");
    return p;
}

CadraGradeItem CadraGradeItem::read(const CadraJson& json) {
    JsonFields f(json, "CadraGradeItem");
    CadraGradeItem g;
    g.questionId = f.requiredInteger("questionId");
    f.dropNumber("chosen");
    // The fallback of -1 keeps a missing index apart from index 0.
    g.correctIndex = f.integer("correctIndex", -1);
    g.isCorrect = f.flagTrueOnly("isCorrect");
    return g;
}

namespace {
std::map<qint64, CadraGradeItem> byId(const std::vector<CadraGradeItem>& items) {
    std::map<qint64, CadraGradeItem> out;
    // Assignment overwrites, so the last item of a repeated id wins: ids 4, 9, 4 give two entries,
    // with 4 taken from the third item.
    for (const CadraGradeItem& i : items) out[i.questionId] = i;
    return out;
}
} // namespace

std::map<qint64, CadraGradeItem> CadraGradeResult::byQuestionId() const {
    return byId(results);
}

CadraGradeResult CadraGradeResult::read(const CadraJson& json) {
    JsonFields f(json, "CadraGradeResult");
    CadraGradeResult r;
    r.total = f.integer("total", 0);
    r.answered = f.integer("answered", 0);
    r.correct = f.integer("correct", 0);
    r.score = f.real("score");
    r.maxScore = f.real("maxScore");
    r.results = f.strict("results", CadraGradeItem::read);
    return r;
}

CadraPaperSection CadraPaperSection::read(const CadraJson& json) {
    JsonFields f(json, "CadraPaperSection");
    CadraPaperSection s;
    f.dropText("name");
    s.questionIds = f.integers("questionIds");
    s.marksEach = f.real("marksEach");
    s.negMark = f.real("negMark");
    return s;
}

qint64 CadraPaper::questionCount() const {
    // Loaded questions take precedence over the section ids, and the two are not added: 12
    // questions give 12 whatever the sections list, while no questions and sections of 10 and 5
    // ids give 15. An id listed in two sections counts twice.
    if (!questions.empty()) return qint64(questions.size());
    qint64 n = 0;
    for (const CadraPaperSection& s : sections) n += qint64(s.questionIds.size());
    return n;
}

CadraPaper CadraPaper::read(const CadraJson& json) {
    JsonFields f(json, "CadraPaper");
    CadraPaper p;
    p.id = f.integer("id", 0);
    p.exam = f.text("exam");
    p.year = f.integer("year", 0);
    p.subject = f.text("subject");
    p.durationMins = f.integer("durationMins", 0);
    p.sections = f.strict("sections", CadraPaperSection::read);
    p.questions = f.strict("questions", CadraQuestion::read);
    return p;
}

std::map<qint64, CadraGradeItem> CadraAttempt::resultsByQuestionId() const {
    return byId(results);
}

CadraGradeResult CadraAttempt::gradeResult() const {
    CadraGradeResult r;
    r.total = total;
    r.correct = correct;
    r.score = score;
    r.maxScore = maxScore;
    r.results = results;
    // An attempt stores no answered count, so it is counted from the choices, starting at 0.
    // Choices 2, -1 and 0 give 2, since 0 is a real choice and -1 is not.
    for (const auto& [id, choice] : answers)
        if (choice >= 0) ++r.answered;
    return r;
}

CadraAttempt CadraAttempt::read(const CadraJson& json) {
    JsonFields f(json, "CadraAttempt");
    CadraAttempt a;
    for (const CadraJson& item : f.list("answers")) {
        // Skips what is no object, but an object without a questionId still throws.
        if (!item.is_object()) continue;
        JsonFields answer(item, "CadraAttempt.answers");
        const qint64 id = answer.requiredInteger("questionId");
        // The test must come before the assignment below, which inserts the id. Ids 7, 3, 7 with
        // choices 0, 2, 1 leave the order 7, 3 and the choice 1 for 7.
        if (!a.answers.count(id)) a.answerOrder.push_back(id);
        a.answers[id] = answer.integer("choice", -1);
    }
    a.id = f.integer("id", 0);
    a.paperId = f.integer("paperId", 0);
    a.status = f.text("status", QStringLiteral("in_progress"));
    a.score = f.real("score");
    a.maxScore = f.real("maxScore");
    a.correct = f.integer("correct", 0);
    a.total = f.integer("total", 0);
    a.results = f.strict("results", CadraGradeItem::read);
    a.annotations = f.object("annotations");
    f.dropText("startedAt");
    f.dropOptText("submittedAt");
    return a;
}

CadraAttemptSummary CadraAttemptSummary::read(const CadraJson& json) {
    JsonFields f(json, "CadraAttemptSummary");
    CadraAttemptSummary s;
    s.id = f.integer("id", 0);
    s.status = f.text("status", QStringLiteral("in_progress"));
    s.score = f.real("score");
    s.maxScore = f.real("maxScore");
    s.correct = f.integer("correct", 0);
    s.total = f.integer("total", 0);
    s.startedAt = f.text("startedAt");
    s.submittedAt = f.optText("submittedAt");
    return s;
}

void validateAssessmentSubject(const CadraJson& json) {
    JsonFields f(json, "CadraAssessmentSubject");
    f.dropText("subject");
    f.dropNumber("correct");
    f.dropNumber("total");
    f.dropText("level");
}

namespace {
// Returns a value because strict() collects its reader's results in a vector, which cannot hold
// void; a bad subject shows as an exception, not as false.
bool checkSubject(const CadraJson& json) {
    validateAssessmentSubject(json);
    return true;
}
} // namespace

CadraAssessmentAttempt CadraAssessmentAttempt::read(const CadraJson& json) {
    JsonFields f(json, "CadraAssessmentAttempt");
    f.dropNumber("id");
    CadraAssessmentAttempt a;
    a.correct = f.integer("correct", 0);
    a.total = f.integer("total", 0);
    a.level = f.text("level");
    a.takenAt = f.text("takenAt");
    f.dropStrict("subjects", checkSubject);
    return a;
}

CadraAssessmentResult CadraAssessmentResult::read(const CadraJson& json) {
    JsonFields f(json, "CadraAssessmentResult");
    f.dropNumber("courseId");
    CadraAssessmentResult r;
    r.correct = f.integer("correct", 0);
    r.total = f.integer("total", 0);
    r.level = f.text("level");
    f.dropStrict("subjects", checkSubject);
    return r;
}

} // namespace quirn
