/*
 * Value types for questions, papers and attempts, each built by its static read method. Question
 * ids tie them together: grade items and attempt answers carry the id of a question, and the
 * lookup methods turn a list of grade items into a map keyed by it. A paper and an attempt are
 * separate objects, linked by paperId.
 */
#pragma once
// Models of questions, grading, past papers, paper attempts and the placement check. Reading
// rules: json_fields.h.
#include "cadra/json_fields.h"

#include <QtCore/QString>

#include <map>
#include <optional>
#include <vector>

namespace quirn {

struct CadraOption {
    QString label, text;
    bool isCorrect = false;
    static CadraOption read(const CadraJson& json);
};

struct CadraQuestion {
    qint64 id = 0;
    QString subject, topic;
    double marks = 0;
    QString questionType = QStringLiteral("MCQ");
    QString questionText;
    std::optional<QString> latexContent, solution;
    std::vector<CadraOption> options;
    // Ignores case, so "mcq" counts too; a reply without a type reads as MCQ.
    bool isMcq() const { return questionType.toUpper() == QLatin1String("MCQ"); }
    static CadraQuestion read(const CadraJson& json);
};

struct CadraQuestionsPage {
    std::vector<CadraQuestion> questions;
    static CadraQuestionsPage read(const CadraJson& json);
};

struct CadraGradeItem {
    qint64 questionId = 0;
    qint64 correctIndex = -1;
    bool isCorrect = false;
    static CadraGradeItem read(const CadraJson& json);
};

struct CadraGradeResult {
    qint64 total = 0, answered = 0, correct = 0;
    double score = 0, maxScore = 0;
    std::vector<CadraGradeItem> results;
    // Builds a new map on each call, ordered by id rather than as in results; keep the returned
    // map when looking up several ids.
    std::map<qint64, CadraGradeItem> byQuestionId() const;
    static CadraGradeResult read(const CadraJson& json);
};

struct CadraPaperSection {
    std::vector<qint64> questionIds;
    double marksEach = 0, negMark = 0;
    static CadraPaperSection read(const CadraJson& json);
};

struct CadraPaper {
    qint64 id = 0;
    QString exam;
    qint64 year = 0;
    QString subject;
    qint64 durationMins = 0;
    // Either list can be empty; questionCount() prefers questions and falls back to the ids in
    // sections.
    std::vector<CadraPaperSection> sections;
    std::vector<CadraQuestion> questions;
    qint64 questionCount() const;
    static CadraPaper read(const CadraJson& json);
};

struct CadraAttempt {
    std::map<qint64, qint64> answers; // question id to choice (-1: none or "I don't know")
    std::vector<qint64> answerOrder;  // question ids in reply order, each once
    qint64 id = 0, paperId = 0;
    QString status = QStringLiteral("in_progress");
    double score = 0, maxScore = 0;
    qint64 correct = 0, total = 0;
    std::vector<CadraGradeItem> results;
    // Starts as an empty object because a default-built CadraJson would be null; read() gives the
    // same when the key is absent.
    CadraJson annotations = CadraJson::object();
    bool isSubmitted() const { return status == QLatin1String("submitted"); }
    std::map<qint64, CadraGradeItem> resultsByQuestionId() const;
    // Rebuilds the grade of a stored attempt from its own fields; answered is counted from
    // answers, so both answers and results must be filled first.
    CadraGradeResult gradeResult() const;
    static CadraAttempt read(const CadraJson& json);
};

struct CadraAttemptSummary {
    qint64 id = 0;
    QString status = QStringLiteral("in_progress");
    double score = 0, maxScore = 0;
    qint64 correct = 0, total = 0;
    QString startedAt;
    // No value when the key is absent or null; isSubmitted() goes by status and does not look at
    // it.
    std::optional<QString> submittedAt;
    bool isSubmitted() const { return status == QLatin1String("submitted"); }
    static CadraAttemptSummary read(const CadraJson& json);
};

struct CadraAssessmentAttempt {
    qint64 correct = 0, total = 0;
    QString level, takenAt;
    static CadraAssessmentAttempt read(const CadraJson& json);
};

struct CadraAssessmentResult {
    qint64 correct = 0, total = 0;
    QString level;
    static CadraAssessmentResult read(const CadraJson& json);
};

// Only checks its keys' kinds: subject, correct, total, level.
void validateAssessmentSubject(const CadraJson& json);

} // namespace quirn
